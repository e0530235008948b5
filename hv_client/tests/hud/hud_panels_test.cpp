/*
 * Tests the HUD panels: the spawn card, the kill feed, the announcer subtitle, and the heaviest
 * full cockpit build. The panels read process-wide HUD state through setters, so the fixture
 * resets every piece before and after each test. Results are read back from the HUD label queue.
 * panels_at clears that queue before each build, so label checks see only the latest frame. The
 * budget test builds without the fixture and cleans up after itself.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>

#include "hv_client/hud/cockpit_hud.hpp"
#include "hv_client/hud/kill_feed.hpp"
#include "hv_client/hud/label_queue.hpp"
#include "hv_client/hud/spawn_card.hpp"
#include "hv_client/hud/state.hpp"
#include "hv_client/tests/hud/hud_fixture.hpp"
#include "hv_client/tests/hud/overlay_scene.hpp"

namespace hv::client {
namespace hud_hud_panels_test {
namespace {

using test::has_label;
using test::labels_named;

class HudPanels : public ::testing::Test {
 protected:
  // Resets every global the panels read, since an earlier test may have left a pause menu, motion
  // setting, feed or subtitle behind.
  void SetUp() override {
    set_hud_scale(1.0f);
    set_reduce_motion(false);
    set_announcer_text(true);
    set_hud_pause_menu_open(false);
    reset_spawn_card_tracker();
    clear_kill_feed();
    clear_announcer_subtitle();
  }
  // Clears again, including the label queue, so later suites start without this suite's entries or
  // labels.
  void TearDown() override {
    set_reduce_motion(false);
    set_hud_pause_menu_open(false);
    clear_kill_feed();
    clear_announcer_subtitle();
    clear_hud_label_queue();
  }
  // The panels alone at world clock `clock` and HUD-record time `now`.
  std::vector<HudInstance> panels_at(double clock, double now = 100.0) {
    world.time_s = clock;
    // Cleared first so that has_label and labels_named see only this call's labels.
    clear_hud_label_queue();
    std::vector<HudInstance> out;
    const auto c = cockpit_hud_context(world, camera, set, {0, 0});
    // A failed context is reported and yields an empty list instead of a crash.
    EXPECT_TRUE(c);
    if (c) hud_panels(*c, out, now);
    return out;
  }

  sim::SimWorld world = test::overlay_world();
  CockpitSet set = test::overlay_set();
  CameraRig camera = test::overlay_camera();
};

TEST_F(HudPanels, TheCardListsTheLoadoutWithTheSelectedWeaponBright) {
  // Alternate fire marks the gun line as selected and shows it as "laser ALT".
  world.ships[0].alternate_fire = true;
  const SpawnCardLines card = spawn_card_lines(world);
  ASSERT_EQ(card.count, 3u);
  EXPECT_EQ(card.lines[0], (SpawnCardLine{"laser", "laser ALT", true}));
  EXPECT_EQ(card.lines[1], (SpawnCardLine{"dart", "dart X4", false}));
  EXPECT_EQ(card.lines[2], (SpawnCardLine{"chaff", "CHAFF X3", false}));
}

TEST_F(HudPanels, ANewLifeRestartsTheCardAndThePauseMenuHidesItWhileItsAgeRuns) {
  struct Step {
    double clock;
    uint32_t life;
    bool alive;
    double age;
  };
  // Age counts from the clock at which a life was first seen: a new life at 13.5 restarts it, it
  // keeps running while dead (1.5 at 15.0), coming alive again at 16.0 restarts it, and the
  // earlier clock 15.0 also reads 0.
  for (const Step& s : {Step{10.0, 0, true, 0.0}, Step{13.0, 0, true, 3.0}, Step{13.5, 1, true, 0.0},
                        Step{14.0, 1, true, 0.5}, Step{15.0, 1, false, 1.5}, Step{16.0, 1, true, 0.0},
                        Step{15.0, 1, true, 0.0}}) {
    world.ships[0].lives_used = s.life;
    world.ships[0].alive = s.alive;
    world.time_s = s.clock;
    EXPECT_DOUBLE_EQ(spawn_card_age(world), s.age) << s.clock;
  }
  // The reset starts the card afresh at clock 20.
  reset_spawn_card_tracker();
  panels_at(20.0);
  EXPECT_TRUE(has_label("laser"));
  set_hud_pause_menu_open(true);
  // With the pause menu open the panels draw nothing and queue no labels.
  EXPECT_TRUE(panels_at(22.0).empty());
  EXPECT_FALSE(has_label("laser"));
  set_hud_pause_menu_open(false);
  panels_at(23.0);
  // At clock 23 the card, started at 20, is 3 s old, still before its fade, so it returns at full
  // alpha.
  ASSERT_EQ(labels_named("laser").size(), 1u);
  EXPECT_EQ(labels_named("laser")[0].alpha, 1.0f);
}

TEST_F(HudPanels, TheCardFadesOverItsSixthSecond) {
  // Starts the card at clock 0, so each later clock equals the card's age.
  panels_at(0.0);
  struct Case {
    double age;
    float selected;  // the gun line's alpha; the others show at half of it
  };
  // Linear fade from 5 to 6 s: 5.5 gives 0.5 and 5.75 gives 0.25; 4.9 is still full.
  for (const Case& k : {Case{4.9, 1.0f}, Case{5.5, 0.5f}, Case{5.75, 0.25f}}) {
    panels_at(k.age);
    ASSERT_EQ(labels_named("laser").size(), 1u) << k.age;
    EXPECT_NEAR(labels_named("laser")[0].alpha, k.selected, 1e-6) << k.age;
    EXPECT_NEAR(labels_named("CHAFF X3")[0].alpha, 0.5f * k.selected, 1e-6) << k.age;
  }
  EXPECT_TRUE(panels_at(6.0).empty());
}

TEST_F(HudPanels, KillFeedRowsFadeOverTheirSeventhSecondAndSlideUnderALeavingEntry) {
  set_hud_pause_menu_open(true);  // the card aside
  // Pushed with 6.5 and read at its own time 100, the entry is halfway through the fade and shows
  // at 0.5.
  killfeed_push(kill_feed_demo_entry("ace", false, "laser_cannon", "old", true, false, 6.5, 100.0), 100.0);
  panels_at(0.0, 100.0);
  ASSERT_EQ(labels_named("OLD").size(), 1u);
  EXPECT_NEAR(labels_named("OLD")[0].alpha, 0.5f, 1e-6);

  clear_kill_feed();
  // Seven entries overflow the feed, so V0 becomes the leaving row and V1 the first kept row.
  for (int i = 0; i < 7; ++i) {
    killfeed_push(kill_feed_demo_entry("ace", false, "laser_cannon", fmt::format("v{}", i), true, false, 0.0, 200.0),
                  200.0);
  }
  panels_at(0.0, 200.1);
  const auto leaving = labels_named("V0");
  const auto first = labels_named("V1");
  ASSERT_EQ(leaving.size(), 1u);
  ASSERT_EQ(first.size(), 1u);
  // t = tan 40 degrees, about 0.839; u = 0.12 * 2 * t * 0.01, about 0.00201; a row is 2.2 u. At
  // 200.1 the rows have slid up 0.4 row, so V1 is 0.6 row below the top, V0 is 0.4 row above it,
  // and V0's alpha is 1 - 0.4.
  const double t = std::tan(40.0 * sim::kDegToRad);
  const double m = 0.12;
  const double u = m * 2.0 * t * 0.01;
  const double top = 0.9 * t * m;
  EXPECT_NEAR(first[0].anchor[1], top - 0.6 * 2.2 * u, 1e-6);
  EXPECT_NEAR(leaving[0].anchor[1], top + 0.4 * 2.2 * u, 1e-6);
  EXPECT_NEAR(leaving[0].alpha, 0.6f, 1e-6);
}

TEST_F(HudPanels, TheSubtitleFadesInAndOutOverAFractionOfASecond) {
  set_hud_pause_menu_open(true);
  // 1.6 s spoken and 0.4 s held: 2 s on screen.
  const auto alpha_at = [&](double elapsed) {
    show_announcer_subtitle("announcer", "all ships engage", 1.6, 50.0);
    panels_at(0.0, 50.0 + elapsed);
    const auto line = labels_named("all ships engage");
    // Divided by the subtitle's own 0.97 alpha; -1 stands for "no line drawn".
    return line.empty() ? -1.0f : line.back().alpha / 0.97f;
  };
  // Fades in over the first 0.15 s, so 0.075 s gives half, and fades out over the last 0.15 s of
  // the 2 s.
  EXPECT_NEAR(alpha_at(0.075), 0.5f, 1e-5);
  EXPECT_NEAR(alpha_at(1.0), 1.0f, 1e-5);
  EXPECT_NEAR(alpha_at(1.925), 0.5f, 1e-5);
  // At exactly 2 s the line is gone.
  EXPECT_EQ(alpha_at(2.0), -1.0f);
  set_reduce_motion(true);
  // With reduce motion on, there is no fade-in and the line is full from the start.
  EXPECT_NEAR(alpha_at(0.0), 1.0f, 1e-5);
  // The speaker's name appears as its own label, upper-cased.
  EXPECT_TRUE(has_label("ANNOUNCER"));
}

}  // namespace
}  // namespace hud_hud_panels_test
}  // namespace hv::client

namespace hv::client {
namespace hud_hud_panels_test {
namespace {

TEST(HudBudget, TheHeaviestSceneStaysWithin2048InstancesPerList) {
  reset_spawn_card_tracker();
  set_hud_pause_menu_open(false);
  test::HeavyHudScene h = test::heavy_hud_scene(hud_clock_s());
  CockpitHudOutput out;
  // Builds the full cockpit at an aim offset, filling both the cockpit and the overlay lists that
  // are checked below.
  hud_build_cockpit(out, h.world, h.camera, h.set, {0.2f, -0.1f});
  EXPECT_LE(out.cockpit.size(), 2048u);
  EXPECT_LE(out.overlay.size(), 2048u);
  // Every part of the scene is in the frame: the lock, three names, the leaving kill, the
  // subtitle, the card and the missile's time.
  EXPECT_TRUE(test::has_label("LOCK"));
  std::size_t enemy_names = 0;
  // Adds 1 per label that starts with "PILOT " and isn't "PILOT 1", so exactly three enemy names
  // must appear.
  for (const std::string& t : test::label_texts()) enemy_names += t.starts_with("PILOT ") && t != "PILOT 1";
  EXPECT_EQ(enemy_names, 3u);
  EXPECT_TRUE(test::has_label("PILOT 1"));
  EXPECT_TRUE(test::has_label("VICTIM 0"));
  EXPECT_TRUE(test::has_label("ANNOUNCER"));
  EXPECT_TRUE(test::has_label("dart X4"));
  bool time = false;
  for (const std::string& t : test::label_texts()) time = time || t.ends_with(" S");
  EXPECT_TRUE(time);
  for (const HudInstance& m : out.overlay) ASSERT_TRUE(test::all_finite(m));
  // Without a fixture, the test clears its own global state so that later tests aren't affected.
  clear_kill_feed();
  clear_announcer_subtitle();
  set_hud_pilot_names({});
  clear_hud_label_queue();
}

}  // namespace
}  // namespace hud_hud_panels_test
}  // namespace hv::client
