/*
 * Tests the four scope pages drawn from a sim world: the search page's contact list, the jammed
 * page's static and notice, the target page's readouts for a targeted fighter, and the capital
 * page's part rows and facing shields. Each test builds its world with the fixture and draws into
 * a fresh quad list while a TextTap collects the texts. Readouts are located by their text, their
 * right edge at 202 units and their baseline. The fixtures reset reduce motion and the HUD pilot
 * names in TearDown, so settings do not carry from one test to the next.
 */
#include "hv_client/hud/scope_pages.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "hv_client/hud/state.hpp"
#include "hv_client/session/hud_records.hpp"
#include "hv_client/tests/hud/scope_fixture.hpp"
#include "hv_net/unicode_text.hpp"

namespace hv::client {
namespace hud_scope_pages_test {
namespace {

using test::add_ship;
using test::find_rect;
using test::find_text;
using test::has_text;

// ---- the search page ----

TEST(ScopeSearchPage, BearingAndRangeOfOneContactInTheOwnShipsFrame) {
  struct Case {
    sim::Vec3 at;
    double yaw;  // the own ship's turn about +y, radians
    const char* bearing;
    const char* range;
  };
  // The own ship faces −z, so a contact straight ahead reads bearing 000 and one toward +x reads
  // 090. Bearings wrap, so 1 m left of ahead at 500 m reads 359, and a range of 999.6 prints as
  // 1000 m. Turned −π/2 about +y, the ship faces +x, so (500, 0, 1) is ahead at 000 and a contact
  // toward world −z lies to its left at 270.
  const Case cases[] = {
      {{0, 0, -500}, 0.0, "000", "500 m"},     {{500, 0, 0}, 0.0, "090", "500 m"},
      {{0, 0, 500}, 0.0, "180", "500 m"},      {{-1, 0, -500}, 0.0, "359", "500 m"},
      {{0, 0, -999.6}, 0.0, "000", "1000 m"},  {{500, 0, 1}, -M_PI / 2, "000", "500 m"},
      {{1, 0, -500}, -M_PI / 2, "270", "500 m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bearing) + " " + c.range);
    sim::SimWorld world = test::scope_world();
    world.ships[0].motion.orientation = sim::quat_from_axis_angle({0, 1, 0}, c.yaw);
    add_ship(world, "fighter", c.at, 2);
    ui::TextTap tap;
    std::vector<ui::UiQuad> quads;
    scope_search_page(world, quads);
    const auto bearing = find_text(tap, c.bearing);
    const auto range = find_text(tap, c.range);
    ASSERT_TRUE(bearing && range);
    // Bearings are right-aligned at 150 units and ranges at 202, with the first row's baseline at
    // 52.1.
    EXPECT_NEAR(test::right_edge(*bearing), 150.0f, 1e-3f);
    EXPECT_NEAR(test::right_edge(*range), 202.0f, 1e-3f);
    EXPECT_NEAR(test::label_y(*range), 52.1f, 1e-3f);
    EXPECT_TRUE(has_text(tap, "LANCE"));
    EXPECT_TRUE(has_text(tap, "1 CONTACT"));
  }
}

TEST(ScopeSearchPage, ListsOnlyContactsWithinRangeAndCountsBeyondTheRows) {
  struct Case {
    std::vector<sim::Vec3> contacts;
    std::size_t rows;
    const char* count;
  };
  // The in-range test uses the exact distance: 1000.4 m is out even though it would print as 1000
  // m, while 1000.0 m is in. In the last case five of the six contacts are within range (2000 m is
  // not). Only three rows are drawn, but the count line still reads 5.
  const Case cases[] = {
      {{}, 0, "0 CONTACTS"},
      {{{0, 0, -1000.4}}, 0, "0 CONTACTS"},
      {{{0, 0, -1000.0}}, 1, "1 CONTACT"},
      {{{0, 0, -900}, {0, 0, 100}, {0, 0, -400}, {300, 0, 0}, {0, 700, 0}, {0, 0, -2000}}, 3, "5 CONTACTS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    sim::SimWorld world = test::scope_world();
    for (const sim::Vec3& at : c.contacts) add_ship(world, "fighter", at, 2);
    add_ship(world, "fighter", {0, 0, -50}, 1);  // a team-mate is no contact
    ui::TextTap tap;
    std::vector<ui::UiQuad> quads;
    scope_search_page(world, quads);
    std::vector<test::ScopeText> names;
    for (const test::ScopeText& t : test::scope_texts(tap)) {
      if (t.text == "LANCE") names.push_back(t);
    }
    ASSERT_EQ(names.size(), c.rows);
    for (std::size_t k = 0; k < names.size(); ++k) {
      // Rows step 18 units down from the first baseline at 52.1.
      EXPECT_NEAR(test::label_y(names[k]), 52.1f + 18.0f * static_cast<float>(k), 1e-3f);
    }
    EXPECT_TRUE(has_text(tap, c.count));
    EXPECT_TRUE(has_text(tap, "SCOPE 1000 m"));
    EXPECT_TRUE(has_text(tap, "NO LOCK"));
  }
  // Nearest first: the rows of the five read 100, 300 and 400 m.
  sim::SimWorld world = test::scope_world();
  for (const sim::Vec3& at : cases[3].contacts) add_ship(world, "fighter", at, 2);
  ui::TextTap tap;
  std::vector<ui::UiQuad> quads;
  scope_search_page(world, quads);
  EXPECT_NEAR(test::label_y(*find_text(tap, "100 m")), 52.1f, 1e-3f);
  EXPECT_NEAR(test::label_y(*find_text(tap, "300 m")), 70.1f, 1e-3f);
  EXPECT_NEAR(test::label_y(*find_text(tap, "400 m")), 88.1f, 1e-3f);
}

TEST(ScopeSearchPage, ContactsWithinRangeKeepTheirOrderInPlace) {
  sim::SimWorld world = test::scope_world();
  add_ship(world, "fighter", {0, 0, -1000}, 2);
  add_ship(world, "fighter", {0, 0, std::nan("")}, 2);
  add_ship(world, "fighter", {0, 0, 1e300}, 2);
  add_ship(world, "fighter", {0, 0, 10}, 2);
  std::vector<sim::ShipIndex> contacts{4, 3, 2, 1, 99};
  // The filter keeps the input order. It keeps ship 1 at exactly 1000 m and ship 4 at 10 m, and
  // drops ship 2 (NaN distance), ship 3 (1e300 m) and index 99, which has no ship.
  EXPECT_EQ(scope_contacts_within_range(contacts, world, 0), (std::vector<sim::ShipIndex>{4, 1}));
}

// ---- the jammed page ----

class ScopeJammedPage : public ::testing::Test {
 protected:
  // Reduce motion is reset after each test so the setting does not carry into later tests.
  void TearDown() override { set_reduce_motion(false); }

  // The page takes its time from world.time_s, so setting the clock is how a test picks the
  // animation frame.
  std::vector<ui::UiQuad> page_at(double clock, bool reduce_motion) {
    world.time_s = clock;
    std::vector<ui::UiQuad> quads;
    scope_jammed_page(world, reduce_motion, quads);
    return quads;
  }
  sim::SimWorld world = test::scope_world();
};

// The static and tears come first: 140 specks and nine pairs.
constexpr std::size_t kStaticQuads = 140 + 18;

TEST_F(ScopeJammedPage, ReduceMotionHoldsTheWholePageStillWithItsNoticeAndTheSweepAtTheTop) {
  // With reduce motion, clocks far apart, huge and NaN must all give the same quad list as clock
  // 3, and the notice must stay shown.
  const auto first = page_at(3.0, true);
  for (const double clock : {3.3, 17.77, 1e12, std::nan("")}) {
    SCOPED_TRACE(clock);
    ui::TextTap tap;
    EXPECT_EQ(page_at(clock, true), first);
    EXPECT_TRUE(has_text(tap, "NO SIGNAL"));
    EXPECT_TRUE(has_text(tap, "STATUS: JAMMED"));
  }
  // The sweep is a 2.4-unit bar across the full 210-unit width, held at y 0 with alpha 0.55.
  const auto sweep = find_rect(first, 0.0f, 0.0f, 210.0f, 2.4f);
  ASSERT_TRUE(sweep);
  EXPECT_FLOAT_EQ(sweep->colour[3], 0.55f);
}

TEST_F(ScopeJammedPage, StaticChangesTwentyFourTimesASecondOfWorldClock) {
  // At 24 steps a second, 10.0 and 10.04 both fall in step 240 while 10.05 falls in step 241. Only
  // the last therefore changes the static.
  const auto a = page_at(10.0, false);
  const auto same_step = page_at(10.04, false);
  const auto next_step = page_at(10.05, false);
  const auto head = [](const std::vector<ui::UiQuad>& q) {
    return std::vector<ui::UiQuad>(q.begin(), q.begin() + kStaticQuads);
  };
  EXPECT_EQ(head(a), head(same_step));
  EXPECT_NE(head(a), head(next_step));
  // The sweep runs 55 units a second down 124 units of screen.
  EXPECT_TRUE(find_rect(page_at(1.0, false), 0.0f, 55.0f, 210.0f, 57.4f));
  // The sweep wraps: at 1 s it sits at 55, and at 3 s the 165 units of travel wrap past 124 to 41.
  EXPECT_TRUE(find_rect(page_at(3.0, false), 0.0f, 41.0f, 210.0f, 43.4f));
}

TEST_F(ScopeJammedPage, NoticeFlickersInEighthsOfASecond) {
  bool shown = false;
  bool hidden = false;
  // Each group of three 1/24 s steps is one eighth of a second. Sampling mid-step at (step + k +
  // 0.5)/24 over 100 s, the notice must agree within every group and be both shown and hidden
  // somewhere.
  for (int step = 0; step < 2400; step += 3) {
    std::array<bool, 3> seen{};
    for (int k = 0; k < 3; ++k) {
      ui::TextTap tap;
      page_at((step + k + 0.5) / 24.0, false);
      seen[static_cast<std::size_t>(k)] = has_text(tap, "NO SIGNAL");
    }
    EXPECT_TRUE(seen[0] == seen[1] && seen[1] == seen[2]) << step;
    (seen[0] ? shown : hidden) = true;
  }
  EXPECT_TRUE(shown && hidden);
}

// ---- the target page ----

class ScopeTargetPage : public ::testing::Test {
 protected:
  void SetUp() override {
    // The target is a hostile fighter 500 m straight ahead, set as the pilot's target.
    target = add_ship(world, "fighter", {0, 0, -500}, 2);
    world.pilot_target = target;
  }
  void TearDown() override {
    // Pilot names are cleared so names a test sets do not reach later tests.
    set_hud_pilot_names({});
    set_reduce_motion(false);
  }
  ui::TextTap& draw(bool reduce_motion = false) {
    tap.clear();
    quads.clear();
    scope_target_page(world, target, kScopeRed, reduce_motion, quads);
    return tap;
  }
  std::string value_of_row(int i) {
    // The value is the right-aligned text on the row's value line.
    const float y = 40.0f + 18.0f * static_cast<float>(i) - 3.858f;
    for (const test::ScopeText& t : test::scope_texts(tap)) {
      if (std::abs(test::label_y(t) - y) < 1e-3f && std::abs(test::right_edge(t) - 202.0f) < 1e-3f) return t.text;
    }
    // A placeholder returned when no text matches, so a missing row fails the comparison instead
    // of crashing.
    return "(none)";
  }

  sim::SimWorld world = test::scope_world();
  sim::ShipIndex target = 0;
  ui::TextTap tap;
  std::vector<ui::UiQuad> quads;
};

TEST_F(ScopeTargetPage, PilotNamesAreCutToTwelveCharactersNotBytes) {
  struct Case {
    std::string name;
    std::string shown;
  };
  // The first name of 15 letters keeps 12, upper-cased. The second holds multi-byte characters, so
  // the cut must count characters, not bytes.
  const Case cases[] = {
      {"Abcdefghijklmno", "ABCDEFGHIJKL"},
      {"\xD0\xB6\xD0\xB0\xD0\xBD\xD0\xBD\xD0\xB0-\xD0\xBA\xD0\xB0\xD1\x82\xD0\xB5\xD1\x80\xD0\xB8\xD0\xBD\xD0\xB0",
       "\xD0\x96\xD0\x90\xD0\x9D\xD0\x9D\xD0\x90-\xD0\x9A\xD0\x90\xD0\xA2\xD0\x95\xD0\xA0\xD0\x98"},
      {"Wren", "WREN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    // Entry 1 of the names list goes with ship 1, the target, and entry 0 with the own ship.
    set_hud_pilot_names({"me", c.name});
    draw();
    const auto name = find_text(tap, c.shown);
    ASSERT_TRUE(name);
    EXPECT_NEAR(name->size, 14.0f, 1e-4f);
    EXPECT_EQ(name->colour, kScopeRed.bright);
    const auto ship = find_text(tap, "LANCE");
    ASSERT_TRUE(ship);
    EXPECT_NEAR(ship->size, 9.0f, 1e-4f);
    EXPECT_EQ(ship->colour, kScopeRed.muted);
  }
}

TEST_F(ScopeTargetPage, WithoutAPilotNameTheShipNameIsDrawnLarger) {
  // An empty name, and a list too short to reach the target's index, both count as no pilot name.
  for (const std::vector<std::string>& names : {std::vector<std::string>{"me", ""}, std::vector<std::string>{"me"}}) {
    set_hud_pilot_names(names);
    draw();
    const auto ship = find_text(tap, "LANCE");
    ASSERT_TRUE(ship);
    EXPECT_NEAR(ship->size, 14.0f, 1e-4f);
    EXPECT_NEAR(ship->left, 8.0f, 1e-4f);
    EXPECT_EQ(ship->colour, kScopeRed.bright);
  }
}

TEST_F(ScopeTargetPage, LockShowsOnceTheLockIsComplete) {
  // The dart's lock_time_s is 2.0, so LOCK shows only once the own ship's lock timer reaches it.
  // At 1.999 the page still reads TRACK, in muted.
  for (const auto& [timer, text] : {std::pair{2.0, "LOCK"}, std::pair{1.999, "TRACK"}}) {
    world.ships[0].lock_timer_s = timer;
    draw();
    const auto lock = find_text(tap, text);
    ASSERT_TRUE(lock) << text;
    EXPECT_EQ(lock->colour, std::string(text) == "LOCK" ? kScopeRed.bright : kScopeRed.muted);
  }
}

TEST_F(ScopeTargetPage, RowsReadRangeAndClosingWithTheirSigns) {
  world.ships[target].shield = 55.0;
  // A hull below the warning share and an opening rate are both drawn in warning red.
  world.ships[target].hull = 40.0;  // a fifth of 200: a warning
  world.ships[target].motion.position = {0, 0, -1500};
  // The target is 1500 m ahead and moving further along −z at 20 m/s, so the closing rate reads
  // −20.
  world.ships[target].motion.velocity = {0, 0, -20};  // flying away
  draw();
  EXPECT_EQ(value_of_row(0), "55");
  EXPECT_EQ(value_of_row(1), "20");
  EXPECT_EQ(value_of_row(2), "1500 m");
  EXPECT_EQ(value_of_row(3), "-20 m/s");
  EXPECT_EQ(find_text(tap, "-20 m/s")->colour, kScopeWarningRed);
  EXPECT_EQ(find_text(tap, "20")->colour, kScopeWarningRed);
  // 1500 m fills the range bar to its last segment.
  const auto last = find_rect(quads, 34.0f + 19.0f * 5.8f, 71.5f, 34.0f + 19.0f * 5.8f + 0.8f * 5.8f, 80.5f);
  ASSERT_TRUE(last);
  EXPECT_NE(last->colour, kScopeRed.dark);

  world.ships[target].motion.velocity = {0, 0, 3};  // closing at 3 m/s
  draw();
  // Closing rates carry a plus sign and use the bright colour.
  EXPECT_EQ(value_of_row(3), "+3 m/s");
  EXPECT_EQ(find_text(tap, "+3 m/s")->colour, kScopeRed.bright);
}

TEST_F(ScopeTargetPage, InterferenceHidesTheValuesAndJogsRowsUnlessMotionIsReduced) {
  sim::CoverCloud cloud;
  // A cover cloud of 200 m radius centred on the target puts its readings under interference.
  cloud.position = {0, 0, -500};
  cloud.radius_m = 200.0;
  world.cover_clouds.push_back(cloud);
  const auto label_lefts = [&] {
    std::vector<float> lefts;
    for (const char* label : {"SHD", "HUL", "RNG", "CLS"}) lefts.push_back(find_text(tap, label)->left);
    return lefts;
  };
  // With reduce motion every value reads "- -" and every label stays at x 8.
  draw(true);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(value_of_row(i), "- -") << i;
  EXPECT_EQ(label_lefts(), (std::vector<float>{8.0f, 8.0f, 8.0f, 8.0f}));
  // At clock 0 both jogged rows are the first.
  draw(false);
  // The jog moves the first row's label 3 units right, to 11, and leaves the second at 8.
  const auto lefts = label_lefts();
  EXPECT_NEAR(lefts[0], 11.0f, 1e-4f);
  EXPECT_NEAR(lefts[1], 8.0f, 1e-4f);
  // Out of the cloud the readings come back.
  world.cover_clouds.clear();
  draw(false);
  EXPECT_EQ(value_of_row(2), "500 m");
}

TEST_F(ScopeTargetPage, PowerPipsFollowTheTargetsLevels) {
  world.ships[target].power_engines = 4;
  world.ships[target].power_shields = 0;
  world.ships[target].power_weapons = 2;
  draw();
  // Each group's four pips sit 22 units right of the group's x, 9 units apart and 7 square,
  // between y 113.5 and 120.5. The groups at 8, 74 and 140 show engines, shields and weapons.
  const auto lit = [&](float x) {
    int n = 0;
    for (int j = 0; j < 4; ++j) {
      const float x0 = x + 22.0f + 9.0f * static_cast<float>(j);
      const auto pip = find_rect(quads, x0, 113.5f, x0 + 7.0f, 120.5f);
      if (pip && pip->colour == kScopeRed.bright) ++n;
    }
    return n;
  };
  EXPECT_EQ(lit(8.0f), 4);
  EXPECT_EQ(lit(74.0f), 0);
  EXPECT_EQ(lit(140.0f), 2);
}

// ---- the capital page ----

sim::PartDef part(std::string id, sim::PartKind kind, sim::Vec3 offset = {}) {
  // Every part gets 100 hp, so a part_hp entry of 0 or below reads as destroyed in the tests
  // below.
  sim::PartDef p;
  p.id = std::move(id);
  p.kind = kind;
  p.hp = 100.0;
  p.offset_m = offset;
  return p;
}

class ScopeCapitalPage : public ::testing::Test {
 protected:
  // Rebuilds the world so each call starts over. It adds the carrier 600 m ahead at full hull,
  // builds its part state from the definition, and then targets it.
  void use_parts(std::vector<sim::PartDef> parts) {
    world = test::scope_world();
    world.defs.ships["carrier"] = test::scope_capital_def(std::move(parts));
    target = add_ship(world, "carrier", {0, 0, -600}, 2);
    world.ships[target].hull = 5000.0;
    world.ships[target].capital = sim::build_capital_part_state(*world.defs.ships["carrier"].capital);
    world.pilot_target = target;
  }
  void draw() {
    tap.clear();
    quads.clear();
    scope_capital_page(world, target, kScopeRed, false, quads);
  }
  // The value drawn on row i's value line.
  std::optional<test::ScopeText> value_of_row(int i) {
    const float y = 42.0f + 21.0f * static_cast<float>(i) - 3.858f;
    for (const test::ScopeText& t : test::scope_texts(tap)) {
      if (std::abs(test::label_y(t) - y) < 1e-3f && std::abs(test::right_edge(t) - 202.0f) < 1e-3f) return t;
    }
    return std::nullopt;
  }
  bool row_lit(int i) {
    const float y = 42.0f + 21.0f * static_cast<float>(i);
    // A row counts as lit when its chip at x 108..129, 12 units tall around the row centre, is
    // filled in bright.
    const auto quad = find_rect(quads, 108.0f, y - 6.0f, 129.0f, y + 6.0f);
    return quad && quad->colour == kScopeRed.bright;
  }
  // Segment k of row i's bar.
  ui::Colour segment(int i, int k) {
    // Bar segments start at x 134 with a pitch of 4.6, each 0.8 of the pitch wide and 9 tall
    // around the row centre. A missing segment returns −1 in every channel so that comparisons
    // fail.
    const float y = 42.0f + 21.0f * static_cast<float>(i) - 4.5f;
    const float x = 134.0f + 4.6f * static_cast<float>(k);
    const auto r = find_rect(quads, x, y, x + 0.8f * 4.6f, y + 9.0f);
    return r ? r->colour : ui::Colour{-1, -1, -1, -1};
  }

  sim::SimWorld world;
  sim::ShipIndex target = 0;
  ui::TextTap tap;
  std::vector<ui::UiQuad> quads;
};

TEST_F(ScopeCapitalPage, EngineAndTurretRowsCountTheStandingParts) {
  use_parts({part("eng_l", sim::PartKind::engine), part("eng_r", sim::PartKind::engine),
             part("bridge", sim::PartKind::bridge)});
  draw();
  EXPECT_TRUE(has_text(tap, "BASTION"));
  // Row 0 is hull, 1 engines, 2 turrets and 3 bridge. With both engines standing, row 1 reads OK
  // in bright.
  EXPECT_EQ(value_of_row(1)->text, "OK");
  EXPECT_EQ(value_of_row(1)->colour, kScopeRed.bright);
  // No turrets: 0/0 in bright over an empty bar.
  EXPECT_EQ(value_of_row(2)->text, "0/0");
  EXPECT_EQ(value_of_row(2)->colour, kScopeRed.bright);
  EXPECT_EQ(segment(2, 0), kScopeRed.dark);
  EXPECT_EQ(value_of_row(3)->text, "OK");

  // eng_r at 0 hp and the bridge at −5 hp both count as down. The engines then read 1/2 in amber
  // with half the bar lit, and the bridge reads OUT.
  world.ships[target].capital->part_hp[1] = 0.0;
  world.ships[target].capital->part_hp[2] = -5.0;
  draw();
  EXPECT_EQ(value_of_row(1)->text, "1/2");
  EXPECT_EQ(value_of_row(1)->colour, kScopeAmber);
  EXPECT_EQ(segment(1, 4), kScopeAmber);  // half of ten segments
  EXPECT_NE(segment(1, 5), kScopeAmber);
  EXPECT_EQ(value_of_row(3)->text, "OUT");
  EXPECT_EQ(value_of_row(3)->colour, kScopeAmber);
}

TEST_F(ScopeCapitalPage, WithoutPartsTheBridgeReadsOkOverAnEmptyBar) {
  use_parts({});
  draw();
  // Row 0 shows hull as a percentage, so 5000 of 5000 reads 100.
  EXPECT_EQ(value_of_row(0)->text, "100");
  EXPECT_EQ(value_of_row(3)->text, "OK");
  EXPECT_EQ(value_of_row(3)->colour, kScopeRed.bright);
  EXPECT_EQ(segment(3, 0), kScopeRed.dark);
  // With no part selected, the status reads TRACK.
  EXPECT_TRUE(has_text(tap, "TRACK"));
}

TEST_F(ScopeCapitalPage, SelectedPartLightsTheRowOfItsKind) {
  struct Case {
    sim::PartKind kind;
    int lit_row;  // -1: none
  };
  // Vents count on the engine row, lances on the turret row and bridges on the bridge row, while a
  // generator lights no row.
  for (const Case& c : {Case{sim::PartKind::vent, 1}, Case{sim::PartKind::lance, 2},
                        Case{sim::PartKind::bridge, 3}, Case{sim::PartKind::generator, -1}}) {
    SCOPED_TRACE(c.lit_row);
    // The selected part is at (10, 0, −50) m. The engine at z 100 gets the small mark 31 units
    // below the centre (52, 79), at 0.31 units per metre.
    use_parts({part("eng", sim::PartKind::engine, {0, 0, 100}), part("sel", c.kind, {10, 0, -50})});
    world.pilot_target_part = 1;
    draw();
    EXPECT_TRUE(has_text(tap, "SEL"));
    EXPECT_FALSE(has_text(tap, "TRACK"));
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(row_lit(i), i == c.lit_row) << i;
      EXPECT_EQ(find_text(tap, std::array{"HUL", "ENG", "TUR", "BRG"}[static_cast<std::size_t>(i)])->colour,
                i == c.lit_row ? kScopeRed.background : kScopeRed.muted);
    }
    // The selected part's mark is the larger one, in bright.
    const float cx = 52.0f + 0.31f * 10.0f;
    const float cy = 79.0f + 0.31f * -50.0f;
    const auto mark = find_rect(quads, cx - 2.0f, cy - 2.0f, cx + 2.0f, cy + 2.0f);
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->colour, kScopeRed.bright);
    EXPECT_TRUE(find_rect(quads, 52.0f - 1.1f, 79.0f + 31.0f - 1.1f, 52.0f + 1.1f, 79.0f + 31.0f + 1.1f));
  }
}

TEST_F(ScopeCapitalPage, PartStateOutOfStepWithTheDefinitionReadsNothingOutOfRange) {
  use_parts({part("eng_a", sim::PartKind::engine), part("eng_b", sim::PartKind::engine)});
  // A snapshot with a third entry selected past the definition's two parts ...
  world.ships[target].capital->part_hp = {100.0, 100.0, 100.0};
  // Index 2 has hp in the snapshot but no definition, so no row lights and the status falls back
  // to TRACK.
  world.pilot_target_part = 2;
  draw();
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(row_lit(i)) << i;
  EXPECT_TRUE(has_text(tap, "TRACK"));
  // ... and one that lacks the second part's entry: that part counts as destroyed.
  world.ships[target].capital->part_hp = {100.0};
  world.pilot_target_part.reset();
  draw();
  EXPECT_EQ(value_of_row(1)->text, "1/2");
  // A target whose definition has no capital block is read out as a fighter.
  world.defs.ships["carrier"].capital.reset();
  draw();
  // Without a capital block the page shows the fighter rows, including range, and no turret row.
  EXPECT_TRUE(has_text(tap, "RNG"));
  EXPECT_FALSE(has_text(tap, "TUR"));
}

TEST_F(ScopeCapitalPage, FacingShieldsWarnInAmberBelowAQuarter) {
  use_parts({});
  // Facings in the order fore, aft, port, starboard against 400 each are full, 0.2, half and
  // empty. Fore and port share the tinted bright colour, aft turns amber, and starboard's first
  // segment stays dark.
  world.ships[target].capital->facing_shield = {400.0, 80.0, 200.0, 0.0};
  draw();
  // Bars: fore (42, 44), aft (42, 109.5), port (10, 84), starboard (74, 84); 5 segments of 4 units.
  const auto first_segment = [&](float x, float y) { return find_rect(quads, x, y, x + 3.2f, y + 5.0f); };
  const ui::Colour tinted = first_segment(42.0f, 44.0f)->colour;
  EXPECT_NE(tinted, kScopeAmber);
  EXPECT_EQ(first_segment(42.0f, 109.5f)->colour, kScopeAmber);  // 0.2 of the facing
  EXPECT_EQ(first_segment(10.0f, 84.0f)->colour, tinted);
  EXPECT_EQ(first_segment(74.0f, 84.0f)->colour, kScopeRed.dark);
  for (const char* letter : {"F", "A", "P", "S"}) EXPECT_TRUE(has_text(tap, letter)) << letter;
}

}  // namespace
}  // namespace hud_scope_pages_test
}  // namespace hv::client
