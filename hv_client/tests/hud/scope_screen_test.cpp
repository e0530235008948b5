/*
 * Tests the cockpit scope. choose_scope_state picks the page (Target, CapitalTarget, Jammed,
 * SignalLost or Search) from the world and a ScopeTargetMemory that records the last target seen
 * and when it went down. hud_scope draws that page as quads, and draw_scope_panel draws the whole
 * cockpit screen, bar labels included. Each test shares one world and one memory, so successive
 * state_at calls carry the memory forward in time order. Drawn text is checked through a
 * ui::TextTap created before drawing, which collects the text drawn while it is alive.
 */
#include "hv_client/hud/scope_screen.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/hud/cockpit_set.hpp"
#include "hv_client/hud/state.hpp"
#include "hv_client/tests/hud/scope_fixture.hpp"

namespace hv::client {
namespace hud_scope_screen_test {
namespace {

using test::add_ship;
using test::find_rect;
using test::find_text;
using test::has_text;

class ScopeScreen : public ::testing::Test {
 protected:
  // Reduce-motion is global state, so it is reset after every test to keep later tests from
  // inheriting it.
  void TearDown() override { set_reduce_motion(false); }

  // Returns only the chosen state and drops the ScopeChoice's target, but `memory` is still
  // updated by the call.
  ScopeState state_at(double now) { return choose_scope_state(world, memory, now).state; }
  std::vector<ui::UiQuad> screen(double now = 0.0) {
    std::vector<ui::UiQuad> out;
    hud_scope(world, out, memory, now);
    return out;
  }

  sim::SimWorld world = test::scope_world();
  ScopeTargetMemory memory;
};

TEST_F(ScopeScreen, ConcealedOwnShipIsJammedAndLeavesTheMemoryAlone) {
  const sim::ShipIndex t = add_ship(world, "fighter", {0, 0, -300}, 2);
  world.pilot_target = t;
  EXPECT_EQ(state_at(1.0), ScopeState::Target);
  sim::CoverCloud cloud;
  // A cover cloud left at its default position surrounds the own ship, which jams the scope.
  cloud.radius_m = 200.0;  // around the own ship
  world.cover_clouds.push_back(cloud);
  world.ships[t].alive = false;
  EXPECT_EQ(state_at(2.0), ScopeState::Jammed);
  // The target dies while the scope is jammed. The memory keeps t as the last target and starts no
  // down notice, because the death was never seen.
  EXPECT_EQ(memory.last_target, t);
  EXPECT_FALSE(memory.target_down_at);
  ui::TextTap tap;
  screen();
  EXPECT_TRUE(has_text(tap, "STATUS: JAMMED"));
}

TEST_F(ScopeScreen, TargetBehindCoverLosesTheSignal) {
  const sim::ShipIndex t = add_ship(world, "fighter", {0, 0, -400}, 2);
  world.pilot_target = t;
  // The cloud sits at z = -200, halfway along the sight line to the target at -400, so the target
  // is never seen.
  sim::VapourCloud rock;  // a long-lived cloud that blinds the sight line between the two
  rock.position = {0, 0, -200};
  rock.radius_m = 20.0;
  rock.sight_s = 30.0;
  rock.sensor_s = 30.0;
  world.vapour_clouds.push_back(rock);
  EXPECT_EQ(state_at(1.0), ScopeState::SignalLost);
  // No target has been recorded because the scope never had a signal.
  EXPECT_FALSE(memory.last_target);
  ui::TextTap tap;
  screen();
  EXPECT_TRUE(has_text(tap, "NO SIGNAL"));
  EXPECT_TRUE(has_text(tap, "TARGET DOWN"));
}

TEST_F(ScopeScreen, DestroyedTargetShowsTheNoticeForTwoSecondsUnlessANewTargetShows) {
  const sim::ShipIndex t = add_ship(world, "fighter", {0, 0, -300}, 2);
  const sim::ShipIndex other = add_ship(world, "fighter", {100, 0, -300}, 2);
  world.pilot_target = t;
  EXPECT_EQ(state_at(100.0), ScopeState::Target);
  world.ships[t].alive = false;
  // The death is first seen at 100.5. By 102.4 (1.9 s later) the notice is still up, and by 102.6
  // (2.1 s later) the scope has returned to search.
  EXPECT_EQ(state_at(100.5), ScopeState::SignalLost);
  EXPECT_EQ(state_at(102.4), ScopeState::SignalLost);
  EXPECT_EQ(state_at(102.6), ScopeState::Search);

  // Again, with a new target picked inside the two seconds.
  world.ships[t].alive = true;
  // Reviving the target lets it be recorded again as the last target at 200.
  EXPECT_EQ(state_at(200.0), ScopeState::Target);
  world.ships[t].alive = false;
  EXPECT_EQ(state_at(200.1), ScopeState::SignalLost);
  world.pilot_target = other;
  const ScopeChoice now = choose_scope_state(world, memory, 200.2);
  EXPECT_EQ(now.state, ScopeState::Target);
  EXPECT_EQ(now.target, other);
  // The new target shows at once, and the down time of the old target stays at 200.1, when its
  // death was seen.
  EXPECT_EQ(memory.target_down_at, 200.1);
}

// Giving the ship capital part state is enough to select the capital page, which labels the bridge
// "BRG".
TEST_F(ScopeScreen, TargetWithPartStateGetsTheCapitalPage) {
  sim::PartDef bridge;
  bridge.id = "bridge";
  bridge.hp = 100.0;
  world.defs.ships["carrier"] = test::scope_capital_def({bridge});
  const sim::ShipIndex t = add_ship(world, "carrier", {0, 0, -600}, 2);
  world.ships[t].capital = sim::build_capital_part_state(*world.defs.ships["carrier"].capital);
  world.pilot_target = t;
  EXPECT_EQ(state_at(0.0), ScopeState::CapitalTarget);
  ui::TextTap tap;
  screen();
  EXPECT_TRUE(has_text(tap, "BRG"));
}

TEST_F(ScopeScreen, PaletteFollowsTheTeams) {
  struct Case {
    uint8_t own, theirs;
    const ScopePalette* palette;
  };
  // The expected palettes come straight from this table: a team-0 viewer sees red even against
  // team 0, team 1 sees team 0 as blue, its own team as green, and team 2 as red.
  for (const Case& c : {Case{0, 3, &kScopeRed}, Case{0, 0, &kScopeRed}, Case{1, 0, &kScopeBlue},
                        Case{1, 1, &kScopeGreen}, Case{1, 2, &kScopeRed}}) {
    SCOPED_TRACE(::testing::Message() << int(c.own) << " sees " << int(c.theirs));
    // The world is rebuilt for each case so that every case adds its target to a fresh ship list.
    world = test::scope_world();
    world.ships[0].team = c.own;
    world.pilot_target = add_ship(world, "fighter", {0, 0, -300}, c.theirs);
    EXPECT_EQ(&scope_target_palette(world, *world.pilot_target), c.palette);
    const auto quads = screen();
    ASSERT_FALSE(quads.empty());
    // The first quad is the page background, which is filled with the palette's background colour.
    EXPECT_EQ((ui::Colour{quads[0].r, quads[0].g, quads[0].b, quads[0].a}), c.palette->background);
  }
  // Without a target the search page is green, even in a free-for-all.
  world = test::scope_world();
  world.ships[0].team = 0;
  const auto quads = screen();
  EXPECT_EQ((ui::Colour{quads[0].r, quads[0].g, quads[0].b, quads[0].a}), kScopeGreen.background);
}

TEST_F(ScopeScreen, WeaponsStripShowsTheSelectedGroupGunStateAndOrdnance) {
  world.ships[0].missile_mode = true;
  world.ships[0].missiles_left = 3;
  world.ships[0].chaff_left = 2;
  world.ships[0].chaff_cooldown_s = 2.5;
  world.ships[0].capacitor_locked = true;
  ui::TextTap tap;
  const auto quads = screen();
  EXPECT_EQ(find_text(tap, "GUN")->colour, kScopeGreen.muted);
  // The selected group, missiles here, is drawn in the background colour, and the unselected chips
  // are muted.
  EXPECT_EQ(find_text(tap, "MSL")->colour, kScopeGreen.background);
  EXPECT_EQ(find_text(tap, "CHF")->colour, kScopeGreen.muted);
  EXPECT_EQ(find_text(tap, "LOCKED")->colour, kScopeAmber);
  EXPECT_FALSE(has_text(tap, "READY"));
  // Half the cooldown left: half of the bar under the six chaff pips.
  const auto bar = find_rect(quads, 165.0f, 151.5f, 165.0f + 0.5f * (8.5f * 6.0f - 3.5f), 153.5f);
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->colour, kScopeAmber);

  // A launcher of nine shows its count as a number and no cooldown bar.
  world.defs.ships["fighter"].chaff->count = 9;
  world.ships[0].capacitor_locked = false;
  tap.clear();
  const auto nine = screen();
  EXPECT_EQ(find_text(tap, "READY")->colour, kScopeGreen.bright);
  // With nine chaff the two rounds left are shown as the text "2", at the x where the pips would
  // start.
  const auto count = find_text(tap, "2");
  ASSERT_TRUE(count);
  EXPECT_NEAR(count->left, 165.0f, 1e-3f);
  // No plain rect may lie on the cooldown bar's y band, which shows that the bar is gone.
  for (const test::DesignRect& r : test::plain_rects(nine)) {
    EXPECT_FALSE(test::near(r.y0, 151.5f) && test::near(r.y1, 153.5f)) << r.x0;
  }
}

TEST_F(ScopeScreen, ShipWithoutOrdnanceShowsOnlyTheGunChip) {
  world.defs.ships["fighter"].missiles.reset();
  world.defs.ships["fighter"].chaff.reset();
  ui::TextTap tap;
  screen();
  // With only the gun left, the gun chip is drawn as the selected one.
  EXPECT_EQ(find_text(tap, "GUN")->colour, kScopeGreen.background);
  EXPECT_FALSE(has_text(tap, "MSL"));
  EXPECT_FALSE(has_text(tap, "CHF"));
}

TEST_F(ScopeScreen, GlassIsTheSameOnEveryFrameAndLiesOverThePage) {
  set_reduce_motion(false);
  sim::CoverCloud cloud;
  cloud.radius_m = 200.0;
  // The jamming cloud brings up static, which changes with world.time_s, so the two frames must
  // differ.
  world.cover_clouds.push_back(cloud);
  world.time_s = 1.0;
  const auto a = screen();
  world.time_s = 7.3;
  const auto b = screen();
  ASSERT_NE(a, b);  // the static moved
  // Four times four edge bands, three glare bands, 140 grains and 9 streaks close the screen.
  constexpr std::size_t kGlass = 16 + 3 + 140 + 9;
  ASSERT_GT(a.size(), kGlass);
  ASSERT_GT(b.size(), kGlass);
  EXPECT_TRUE(std::equal(a.end() - kGlass, a.end(), b.end() - kGlass, b.end()));
  const test::DesignRect first_glass = test::design_rect(*(a.end() - kGlass));
  EXPECT_TRUE(test::near(first_glass.y1, 1.0f) && test::near(first_glass.colour[3], 0.24f));
  // The last 149 quads are the 140 grains and the 9 streaks, skipping the 19 band quads. They must
  // all lie within the 210 by 165.25 page.
  for (auto it = a.end() - 149; it != a.end(); ++it) {
    const test::DesignRect r = test::design_rect(*it);
    EXPECT_TRUE(r.x0 >= 0.0f && r.x1 <= 210.0f && r.y0 >= 0.0f && r.y1 <= 165.25f);
  }
}

// ---- the whole cockpit screen ----

CockpitSet set_with_chips(bool chips) {
  CockpitSet set;
  if (chips) set.cockpits["cockpit"].instruments.target_chips = XzPair{0.3f, 0.185f};
  // The "cockpit" entry is created even without chips, so the set always holds that cockpit.
  set.cockpits["cockpit"];
  return set;
}

TEST_F(ScopeScreen, BarLabelsAlwaysAndTheScopeOnlyInCockpitViewWithAChipPanel) {
  const ui::FontAtlas& font = ui::shared_font_atlas();
  struct Case {
    CameraMode mode;
    bool chips;
    bool scope;
  };
  for (const Case& c : {Case{CameraMode::Chase, true, false}, Case{CameraMode::Cockpit, false, false},
                        Case{CameraMode::Cockpit, true, true}}) {
    SCOPED_TRACE(::testing::Message() << int(c.mode) << c.chips);
    CameraRig camera;
    camera.mode = c.mode;
    ui::TextTap tap;
    const auto quads = draw_scope_panel(world, camera, set_with_chips(c.chips), 0.0);
    ASSERT_GE(tap.texts().size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
      const ui::TappedText& t = tap.texts()[i];
      EXPECT_EQ(t.text, kScopeBarLabels[i]);
      // The labels sit in a 4 by 2 grid of 256 by 64 cells below y 1024, 8 in from each cell's
      // left and with a baseline 46 down. For i = 5 that gives x = 264 and a baseline at 1134. t.y
      // is the top, so the baseline is t.y plus the ascent at size 40.
      EXPECT_FLOAT_EQ(t.x, 256.0f * static_cast<float>(i % 4) + 8.0f);
      EXPECT_FLOAT_EQ(t.y + 40.0f * font.ascent, 1024.0f + 64.0f * static_cast<float>(i / 4) + 46.0f);
      EXPECT_FLOAT_EQ(t.size, 40.0f);
      EXPECT_EQ(t.colour, (ui::Colour{0.75f, 1.0f, 0.65f, 1.0f}));
    }
    EXPECT_EQ(tap.texts().size() > 8, c.scope);
    EXPECT_EQ(has_text(tap, "NO LOCK"), c.scope);
    const bool only_glyphs =
        std::all_of(quads.begin(), quads.end(), [](const ui::UiQuad& q) { return q.kind == ui::kQuadGlyph; });
    // Without the scope the panel holds nothing but the label glyphs.
    EXPECT_EQ(only_glyphs, !c.scope);
  }
}

TEST_F(ScopeScreen, ShipsCockpitIsUsedAndAnUnknownOneFallsBackToTheDefault) {
  CockpitSet set = set_with_chips(false);
  set.cockpits["cockpit_wide"].instruments.target_chips = XzPair{0.3f, 0.185f};
  CameraRig camera;
  camera.mode = CameraMode::Cockpit;
  // cockpit_wide has chips and shows the scope. An unknown name shows none, since the only other
  // cockpit in the set has no chips.
  for (const auto& [name, scope] : {std::pair{"cockpit_wide", true}, std::pair{"no_such", false}}) {
    world.defs.ships["fighter"].cockpit = name;
    ui::TextTap tap;
    draw_scope_panel(world, camera, set, 0.0);
    EXPECT_EQ(has_text(tap, "NO LOCK"), scope) << name;
  }
  // Match data without an own ship of a known class draws the labels only.
  world.ships[0].class_name = "unknown";
  ui::TextTap tap;
  draw_scope_panel(world, camera, set_with_chips(true), 0.0);
  EXPECT_EQ(tap.texts().size(), 8u);
}

}  // namespace
}  // namespace hud_scope_screen_test
}  // namespace hv::client
