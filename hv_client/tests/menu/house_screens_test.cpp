#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "hv_client/menu/house_screens.hpp"
#include "hv_client/menu/menu_events.hpp"
#include "hv_client/menu/profile_screen.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/profile/pilot.hpp"
#include "hv_client/tests/ui/drawn_text.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_client/ui/house_widgets.hpp"
#include "hv_client/ui/widget.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::menu {
namespace menu_house_screens_test {
namespace {

using rating::testing::TempDir;
using ui::testing::has_glyphs_of;

constexpr int64_t kHouseOctober25 = 1'792'886'400;
int64_t g_house_now = kHouseOctober25;
int64_t house_test_clock() { return g_house_now; }

MenuFrame house_frame(Menu& m, std::initializer_list<std::string_view> keys = {}) {
  for (const std::string_view k : keys) menu_handle_key(m, std::nullopt, k, std::nullopt);
  return update_menu(m, 1920, 1080, 1.0f / 60.0f, std::nullopt);
}

std::string house_focus(const Menu& m) {
  const std::optional<std::string_view> label = focused_widget_label(m.ui);
  return label ? std::string(*label) : std::string();
}

bool has_panel(const Menu& m, std::string_view name) {
  for (const ui::UiHotspot& h : m.ui.hotspots) {
    if (h.name == name) return true;
  }
  return false;
}

// Colours are compared without alpha: a panel that is still opening fades what it holds.
bool house_rgb_is(const ui::UiQuad& q, const ui::Colour& colour) {
  return q.r == colour[0] && q.g == colour[1] && q.b == colour[2];
}

// Whether any quad is a solid disc (a ring as wide as its radius) in the colour.
bool has_disc_in(const std::vector<ui::UiQuad>& quads, const ui::Colour& colour) {
  for (const ui::UiQuad& q : quads) {
    if (q.kind == ui::kQuadRing && q.p1 >= (q.x1 - q.x0) / 2 && house_rgb_is(q, colour)) return true;
  }
  return false;
}

bool has_solid_in(const std::vector<ui::UiQuad>& quads, const ui::Colour& colour) {
  for (const ui::UiQuad& q : quads) {
    if (q.kind == ui::kQuadSolid && house_rgb_is(q, colour)) return true;
  }
  return false;
}

class HouseScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    client::clear_pilot_profile_slot();
    g_house_now = kHouseOctober25;
  }
  void TearDown() override { client::clear_pilot_profile_slot(); }

  void load(client::PilotProfile p) {
    p.key = std::string(64, 'b');
    ASSERT_TRUE(client::save_pilot_profile(dir.path() / "pilot.json", p));
    client::load_pilot_profile(dir.path(), std::nullopt);
  }
  client::PilotProfile stored() const {
    return client::read_pilot_profile_file(dir.path() / "pilot.json").value_or(client::PilotProfile{});
  }
  // A new menu on the pick as the main menu opens it for a pilot without a House: nothing under it.
  Menu pick_alone() {
    Menu m = new_menu(client::ClientSettings{}, client::Profile{}, std::nullopt);
    m.state.system_clock = &house_test_clock;
    m.state.screen = {kScreenHousePick, 0};
    house_frame(m);
    return m;
  }
  // Focuses the row with the label (drawn in the last frame) and presses Enter.
  static MenuFrame choose(Menu& m, std::string_view label) {
    ui::focus_widget_by_label(m.ui, label);
    EXPECT_TRUE(m.ui.focus) << label;
    return house_frame(m, {"Enter"});
  }
  TempDir dir;
};

TEST_F(HouseScreens, ANewMenuFocusesVentryWithItsSchoolPanel) {
  load(client::PilotProfile{});
  Menu m = pick_alone();
  const MenuFrame f = house_frame(m);
  EXPECT_EQ(house_focus(m), "house.ventry");
  EXPECT_TRUE(has_panel(m, "house.title"));
  EXPECT_TRUE(has_panel(m, "house.ventry"));
  EXPECT_TRUE(has_glyphs_of(m.ui, f.quads, "VENTRY"));
  EXPECT_TRUE(has_glyphs_of(m.ui, f.quads, "School: Bosons"));
  EXPECT_TRUE(has_glyphs_of(m.ui, f.quads, "Livery: periwinkle to indigo gradient."));
  EXPECT_TRUE(has_disc_in(f.quads, m.ui.theme.houses[0]));
  EXPECT_FALSE(has_disc_in(f.quads, m.ui.theme.houses[1]));
}

TEST_F(HouseScreens, ThePanelFollowsTheFocusInTheSameFrameAndDecideLaterKeepsIt) {
  load(client::PilotProfile{});
  Menu m = pick_alone();
  MenuFrame f = house_frame(m, {"Down"});
  EXPECT_EQ(house_focus(m), "house.strand");
  EXPECT_EQ(m.state.focused_house, 1u);
  EXPECT_TRUE(has_panel(m, "house.strand"));
  EXPECT_FALSE(has_panel(m, "house.ventry"));
  EXPECT_TRUE(has_glyphs_of(m.ui, f.quads, "School: Gluons"));
  EXPECT_FALSE(has_glyphs_of(m.ui, f.quads, "School: Bosons"));
  EXPECT_TRUE(has_disc_in(f.quads, m.ui.theme.houses[1]));

  ui::focus_widget_by_label(m.ui, "house.decide_later");
  f = house_frame(m);
  EXPECT_EQ(house_focus(m), "house.decide_later");
  EXPECT_EQ(m.state.focused_house, 1u);
  EXPECT_TRUE(has_glyphs_of(m.ui, f.quads, "School: Gluons"));

  // A focus that strays off the roll (as from the screen before) comes back to the previewed House.
  m.ui.focus.reset();
  house_frame(m);
  EXPECT_EQ(house_focus(m), "house.strand");
}

TEST_F(HouseScreens, TesselAloneShowsThePatchworkBand) {
  load(client::PilotProfile{});
  const ui::Colour patch{0.878f, 0.478f, 0.188f, 1.0f};
  for (uint64_t house = 0; house < 5; ++house) {
    Menu m = pick_alone();
    ui::focus_widget_by_label(m.ui, house_name_key(house));
    const MenuFrame f = house_frame(m);
    EXPECT_EQ(m.state.focused_house, house);
    EXPECT_EQ(has_solid_in(f.quads, patch), house == 2) << house;
  }
}

// The roll and the school panel side by side at the smallest window the game opens and at the two
// usual sizes: each inside the window, apart from the other, and the roll's rows (the mottos reach
// its right edge) drawn inside the roll. The larger sizes keep the reference placements.
TEST_F(HouseScreens, ThePanelsStayApartAndInsideTheWindow) {
  load(client::PilotProfile{});
  for (const auto& [w, h] : {std::pair{640u, 360u}, std::pair{1280u, 720u}, std::pair{1920u, 1080u}}) {
    SCOPED_TRACE(fmt::format("{}x{}", w, h));
    Menu m = pick_alone();
    ui::focus_widget_by_label(m.ui, "house.tessel");
    // The first frames settle each panel's height and so where a panel too tall for the window stands.
    for (int i = 0; i < 3; ++i) update_menu(m, w, h, 1.0f / 60.0f, std::nullopt);
    ui::TextTap tap;
    update_menu(m, w, h, 1.0f / 60.0f, std::nullopt);
    std::optional<ui::UiRect> roll, school;
    for (const ui::UiHotspot& spot : m.ui.hotspots) {
      if (spot.name == "house.title") roll = spot.rect;
      if (spot.name == "house.tessel") school = spot.rect;
    }
    ASSERT_TRUE(roll && school);
    for (const ui::UiRect& r : {*roll, *school}) {
      EXPECT_GE(r.x, 0.0f);
      EXPECT_GE(r.y, 0.0f);
      EXPECT_LE(r.x + r.w, static_cast<float>(w));
      EXPECT_LE(r.y + r.h, static_cast<float>(h));
    }
    EXPECT_LT(roll->x + roll->w, school->x) << "the school panel lies over the roll";
    size_t roll_texts = 0;
    for (const ui::TappedText& t : tap.texts()) {
      if (t.x < roll->x || t.x >= roll->x + roll->w || t.y < roll->y || t.y >= roll->y + roll->h) continue;
      ++roll_texts;
      EXPECT_LE(t.x + ui::measure_text_width(m.ui.font, t.text, t.size), roll->x + roll->w) << t.text;
    }
    EXPECT_GT(roll_texts, 10u);
    if (w >= 1280u) {
      const float s = static_cast<float>(w) / 1920.0f;
      EXPECT_NEAR(roll->x, 110 * s, 0.01f);
      EXPECT_NEAR(roll->w, 1000 * s, 0.01f);
      EXPECT_NEAR(school->x, 1160 * s, 0.01f);
      EXPECT_NEAR(school->w, 650 * s, 0.01f);
      EXPECT_NEAR(school->y, 190 * s, 0.01f);
    }
  }
}

TEST_F(HouseScreens, BlurbsShowOnlyWhenEveryHouseHasOne) {
  load(client::PilotProfile{});
  const std::string tessel_blurb = "The youngest House.";
  Menu m = pick_alone();
  ui::focus_widget_by_label(m.ui, "house.tessel");
  MenuFrame f = house_frame(m);
  EXPECT_FALSE(house_blurbs_complete(m.ui));
  EXPECT_FALSE(has_glyphs_of(m.ui, f.quads, tessel_blurb));

  for (const std::string_view id : {"ventry", "strand", "lumen", "nul"}) {
    m.ui.strings[fmt::format("house.blurb.{}", id)] = fmt::format("Blurb of {}.", id);
  }
  f = house_frame(m);
  EXPECT_TRUE(has_glyphs_of(m.ui, f.quads, tessel_blurb));
  EXPECT_FALSE(has_glyphs_of(m.ui, f.quads, "Blurb of"));
  house_frame(m, {"Down"});
  f = house_frame(m);
  EXPECT_TRUE(has_glyphs_of(m.ui, f.quads, "Blurb of lumen."));

  m.ui.strings.erase("house.blurb.ventry");
  f = house_frame(m);
  EXPECT_FALSE(has_glyphs_of(m.ui, f.quads, "Blurb of lumen."));
}

TEST_F(HouseScreens, DecideLaterAndBackRecordADeferralEveryTime) {
  client::PilotProfile p;
  p.house = 3;
  p.card = client::RatingCard{};
  p.card->matches = 4;
  load(p);
  Menu m = pick_alone();
  choose(m, "house.decide_later");
  EXPECT_EQ(m.state.screen.id, kScreenMain);
  EXPECT_EQ(stored().house_deferred_at, 4u);

  // From the profile, Back goes back there, and records the deferral again at the new count.
  client::RatingCard card{};
  card.matches = 9;
  client::apply_rating_card(card);
  m.state.screen = {kScreenHousePick, 0};
  m.state.back_stack = {{kScreenMain, 0}, {kScreenProfile, 0}};
  house_frame(m);
  house_frame(m, {"Escape"});
  EXPECT_EQ(m.state.screen.id, kScreenProfile);
  EXPECT_EQ(m.state.back_stack, (std::vector<MenuScreen>{{kScreenMain, 0}}));
  EXPECT_EQ(stored().house_deferred_at, 9u);
  EXPECT_EQ(stored().house, 3);
}

TEST_F(HouseScreens, ConfirmNamesThePilotAndCountsTheTermOnTheMenusClock) {
  struct Case {
    int64_t now;
    uint64_t house;
    const char* callsign;
    const char* name_line;
    const char* term_line;
  };
  const Case cases[] = {
      {kHouseOctober25, 2, "", "pilot, House Tessel", "Term 1 ends in 22 days."},
      {1'794'787'200, 0, "Vex", "Vex, House Ventry", "Term 2 ends in 28 days."},
      {1'794'787'199, 9, "Vex", "Vex, House Nul", "Term 1 ends in 1 days."},
  };
  for (const Case& c : cases) {
    client::PilotProfile p;
    p.callsign = c.callsign;
    load(p);
    g_house_now = c.now;
    Menu m = pick_alone();
    m.state.confirm_house = c.house;
    m.state.screen = {kScreenHouseConfirm, 0};
    m.state.back_stack = {{kScreenHousePick, 0}};
    house_frame(m);
    const MenuFrame f = house_frame(m);
    EXPECT_TRUE(has_glyphs_of(m.ui, f.quads, c.name_line)) << c.name_line;
    EXPECT_TRUE(has_glyphs_of(m.ui, f.quads, c.term_line)) << c.term_line;
    EXPECT_EQ(house_focus(m), "house.confirm");
  }
}

TEST_F(HouseScreens, ConfirmReturnsWhereThePickWasOpenedFrom) {
  load(client::PilotProfile{});
  // Opened from the profile: back to the profile, which shows the new House.
  Menu m = new_menu(client::ClientSettings{}, client::Profile{}, std::nullopt);
  m.state.system_clock = &house_test_clock;
  m.state.screen = {kScreenProfile, 0};
  m.state.back_stack = {{kScreenMain, 0}};
  house_frame(m);
  choose(m, "profile.house_change");
  house_frame(m);
  choose(m, "house.tessel");
  EXPECT_EQ(m.state.screen.id, kScreenHouseConfirm);
  EXPECT_EQ(m.state.confirm_house, 2u);
  house_frame(m);
  choose(m, "house.confirm");
  EXPECT_EQ(m.state.screen.id, kScreenProfile);
  EXPECT_EQ(m.state.back_stack, (std::vector<MenuScreen>{{kScreenMain, 0}}));
  EXPECT_EQ(stored().house, 2);
  const MenuFrame f = house_frame(m);
  EXPECT_TRUE(has_glyphs_of(m.ui, f.quads, "Tessel"));
  EXPECT_FALSE(has_glyphs_of(m.ui, f.quads, "Unassigned"));

  // Opened by the main menu with nothing under it: back to the main menu.
  Menu alone = pick_alone();
  choose(alone, "house.lumen");
  house_frame(alone);
  choose(alone, "house.confirm");
  EXPECT_EQ(alone.state.screen.id, kScreenMain);
  EXPECT_TRUE(alone.state.back_stack.empty());
  EXPECT_EQ(stored().house, 3);
}

TEST_F(HouseScreens, BackOnConfirmReturnsToThePickWithTheSameHouse) {
  load(client::PilotProfile{});
  Menu m = pick_alone();
  choose(m, "house.lumen");
  house_frame(m);
  EXPECT_EQ(house_focus(m), "house.confirm");
  house_frame(m, {"Escape"});
  EXPECT_EQ(m.state.screen.id, kScreenHousePick);
  const MenuFrame f = house_frame(m);
  EXPECT_EQ(house_focus(m), "house.lumen");
  EXPECT_EQ(m.state.focused_house, 3u);
  EXPECT_TRUE(has_glyphs_of(m.ui, f.quads, "School: Photons"));
  EXPECT_EQ(stored().house, std::nullopt);

  // The Back row does the same.
  choose(m, "house.lumen");
  house_frame(m);
  choose(m, "house.back");
  EXPECT_EQ(m.state.screen.id, kScreenHousePick);
}

// A lock that began while the screens were open refuses the choice: the House stays, the screens
// are left all the same, and the log says why.
TEST_F(HouseScreens, ARefusedConfirmLeavesAndIsLogged) {
  TempDir logs;
  client::open_client_log(logs.path());
  client::PilotProfile p;
  p.house = 0;
  p.house_locked = true;
  p.house_term = client::current_house_term();
  load(p);
  Menu m = pick_alone();
  choose(m, "house.tessel");
  house_frame(m);
  choose(m, "house.confirm");
  EXPECT_EQ(m.state.screen.id, kScreenMain);
  EXPECT_EQ(stored().house, 0);
  EXPECT_NE(client::client_log_tail(1 << 16).find("house: Tessel was not taken"), std::string::npos);
  client::open_client_log(std::nullopt);
}

}  // namespace
}  // namespace menu_house_screens_test
}  // namespace hv::menu
