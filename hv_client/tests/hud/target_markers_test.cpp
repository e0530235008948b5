/*
 * Builds whole cockpit HUD frames from a small scene and checks the target markers: the distance
 * readout, enemy brackets, pilot names, jitter in cloud, the missile lock, the off-screen arrow
 * and the lead pip. Ship 0 is the player's own ship, and each test adds ships behind it, setting
 * pilot_target to one of them. Options, the kill feed, the subtitle and the label queue are shared
 * across tests, so SetUp and TearDown reset them. The pause menu is kept open to keep the spawn
 * card out of the overlay counts. Strokes are counted by mesh and exact tint.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "hv_client/hud/cockpit_hud.hpp"
#include "hv_client/hud/label_queue.hpp"
#include "hv_client/hud/ship_status.hpp"
#include "hv_client/hud/spawn_card.hpp"
#include "hv_client/hud/state.hpp"
#include "hv_client/tests/hud/hud_fixture.hpp"
#include "hv_client/tests/hud/overlay_scene.hpp"

namespace hv::client {
namespace hud_target_markers_test {
namespace {

using test::count_instances;
using test::has_label;
using test::labels_named;

constexpr Vec4f kWhite{1, 1, 1, 1};
constexpr Vec4f kAlarm{1.0f, 0.12f, 0.08f, 1.0f};

class TargetMarkers : public ::testing::Test {
 protected:
  void SetUp() override {
    set_reduce_motion(false);
    set_hud_scale(1.0f);
    set_name_labels(true);
    concealment_memory().clear();
    // The panels have tests of their own: the pause menu keeps the spawn card out of these scenes.
    set_hud_pause_menu_open(true);
    clear_kill_feed();
    clear_announcer_subtitle();
    world.time_s = 5.0;
  }
  void TearDown() override {
    set_reduce_motion(false);
    set_hud_pause_menu_open(false);
    set_hud_pilot_names({});
    clear_hud_label_queue();
  }
  // Returns the new ship's index. In these scenes team 2 is hostile and team 1 is a wingman.
  std::size_t add(sim::Vec3 at, uint8_t team = 2) {
    world.ships.push_back(test::overlay_ship("fighter", at, team));
    return world.ships.size() - 1;
  }
  // Each call rebuilds the overlay into out, and labels go to the shared label queue.
  void build() { hud_build_cockpit(out, world, camera, set, {0, 0}); }

  sim::SimWorld world = test::overlay_world();
  CockpitSet set = test::overlay_set();
  CameraRig camera = test::overlay_camera();
  CockpitHudOutput out;
};

TEST_F(TargetMarkers, TheTargetsDistanceIsShownInWholeMetresUpTo9999) {
  // 12000 m shows as 9999 and 450.4 m as 450.
  for (const auto& [z, want] : {std::pair{-12000.0, "9999"}, std::pair{-450.4, "450"}}) {
    // Shrinking to one ship drops the previous case's ships and keeps the player's own.
    world.ships.resize(1);
    world.pilot_target = add({0, 0, z});
    build();
    EXPECT_TRUE(has_label(want)) << want;
  }
}

TEST_F(TargetMarkers, EnemiesAreBracketedWithinAKilometreBrighteningAsTheyNear) {
  struct Case {
    double distance;
    std::optional<float> s;  // the bracket's red, none for no bracket
  };
  // Without a bracket at 1050 m; at 950 m red is 0.5; at 800 m it is 1.0.
  for (const Case& k : {Case{1050, std::nullopt}, Case{950, 0.5f}, Case{800, 1.0f}}) {
    world.ships.resize(1);
    world.pilot_target = add({0, 0, -3000});
    add({0, 0, -k.distance});
    build();
    std::size_t bracket_strokes = 0;
    for (const HudInstance& m : out.overlay) {
      const Vec4f& t = m.instance.tint;
      // Bracket strokes are found by their tint, where green is 0.35 × red.
      if (m.mesh == set.hud_quad && t[1] > 0.0f && std::abs(t[1] - 0.35f * t[0]) < 1e-6f) {
        ++bracket_strokes;
        if (k.s) {
          EXPECT_FLOAT_EQ(t[0], *k.s) << k.distance;
        }
      }
    }
    // A bracket has 8 strokes. The target at 3000 m is too far to get one.
    EXPECT_EQ(bracket_strokes, k.s ? 8u : 0u) << k.distance;
  }
}

TEST_F(TargetMarkers, NamesGoToTheThreeNearestEnemiesWithin500MetresNearestFirst) {
  // Names are indexed by ship: 0 is the player, 1 the target, then the ships in the order they are
  // added.
  set_hud_pilot_names({"own", "target", "far", "fourth", "second", "first", "third"});
  world.pilot_target = add({0, 0, -3000});
  add({30, 0, -600});   // beyond the name range
  // At 400 m this ship is within range but fourth nearest, so only three names are shown.
  add({-30, 0, -400});  // the fourth nearest
  add({30, 0, -200});
  add({-30, 0, -100});
  add({20, 10, -300});
  build();
  std::vector<std::string> names;
  for (const std::string& t : test::label_texts()) {
    if (t == "FIRST" || t == "SECOND" || t == "THIRD" || t == "FOURTH" || t == "FAR") names.push_back(t);
  }
  // Labels are upper-cased and ordered from nearest (100 m) to 300 m. The target gets its name
  // regardless.
  EXPECT_EQ(names, (std::vector<std::string>{"FIRST", "SECOND", "THIRD"}));
  EXPECT_TRUE(has_label("TARGET"));
}

TEST_F(TargetMarkers, ATargetPartlyInCloudJittersUnlessMotionIsReduced) {
  // A cloud just beyond the target: density 0.5 at the target, the sight line's densest point.
  world.pilot_target = add({0, 0, -300});
  world.cover_clouds.push_back({{0.0, 0.0, -300.0 - 67.5}, 100.0, 1.0, 0});
  const auto frame_at = [&](double t) {
    world.time_s = t;
    build();
    return test::dump_instances(out.overlay, test::test_hud_meshes());
  };
  // At 5.0 s and 5.2 s the marker is drawn differently while the target is partly hidden.
  EXPECT_NE(frame_at(5.0), frame_at(5.2));
  EXPECT_TRUE(has_label("- - -"));  // the distance is unknown through the cloud
  set_reduce_motion(true);
  EXPECT_EQ(frame_at(5.0), frame_at(5.2));
}

TEST_F(TargetMarkers, ACompleteLockReplacesTheCornersByAlarmArcsAndLock) {
  const std::size_t t = add({0, 0, -300});
  world.pilot_target = t;
  sim::ShipState& own = world.ships[0];
  own.missile_mode = true;
  // With no seeker ring, the only white or alarm strokes are the bracket and the lock arcs.
  own.missiles_left = 0;  // no seeker ring: only the bracket and the arcs are strokes
  own.lock_target = t;
  // A lock completes when lock_timer_s reaches 2.0; 1.98 is still in progress.
  for (const auto& [timer, complete] : {std::pair{1.98, false}, std::pair{2.0, true}}) {
    own.lock_timer_s = timer;
    build();
    const std::size_t white = count_instances(out.overlay, set.hud_quad, kWhite);
    const std::size_t alarm = count_instances(out.overlay, set.hud_quad, kAlarm);
    if (complete) {
      EXPECT_EQ(white, 0u);
      // 1.37 / 0.25 = 5.48, rounded up to 6 strokes per arc.
      EXPECT_EQ(alarm, 4u * 6u);  // four arcs of 1.37 rad, in strokes of at most 0.25 rad
      EXPECT_TRUE(has_label("LOCK"));
    } else {
      EXPECT_EQ(alarm, 0u);
      EXPECT_EQ(white, 8u + 4u * 6u);  // the corners, and the arcs in white
      EXPECT_FALSE(has_label("LOCK"));
    }
    // The boresight cross gives way to the lock.
    EXPECT_EQ(count_instances(out.overlay, set.crosshair), 0u);
  }
}

TEST_F(TargetMarkers, TheCleanHudFlagSuppressesOnlyTheOffScreenArrow) {
  world.pilot_target = add({0, 0, 300});  // behind
  add({20, 0, -200});
  add({-20, 0, -150}, 1);
  build();
  const std::size_t with_arrow = out.overlay.size();
  const std::size_t labels = peek_hud_label_queue().size();
  // Only the arrow for the target behind is dropped. Its 8 instances and its distance label go,
  // and every other marker stays.
  camera.clean_hud = true;
  build();
  EXPECT_EQ(with_arrow - out.overlay.size(), 8u);  // four outlined chevron strokes
  EXPECT_EQ(labels - peek_hud_label_queue().size(), 1u);  // and the distance beside it
  EXPECT_EQ(count_instances(out.overlay, set.crosshair), 2u);
}

TEST_F(TargetMarkers, TheLeadPipIsAlarmRedOnTheNoseAndHiddenLowInChaseView) {
  struct Case {
    CameraMode mode;
    sim::Vec3 target;
    std::size_t pips;  // rim and pip
    bool alarm;
  };
  // Offsets at 300 m: 10° below the nose, and 1° to the side.
  const double below = std::tan(10.0 * sim::kDegToRad) * 300.0;
  const double aside = std::tan(1.0 * sim::kDegToRad) * 300.0;
  // Each case gives the view, the target position, the expected count of hud_pip instances (rim
  // and pip) and whether one is alarm red. The pip turns red within about a degree of the nose but
  // not at 0.1 rad up, and chase view hides it when it is 10° low.
  for (const Case& k : {Case{CameraMode::Cockpit, {aside, 0, -300}, 2, true},
                        Case{CameraMode::Cockpit, {0, 0.1 * 300, -300}, 2, false},
                        Case{CameraMode::Cockpit, {0, -below, -300}, 2, false},
                        Case{CameraMode::Chase, {0, -below, -300}, 0, false},
                        Case{CameraMode::Chase, {0, 0, -300}, 2, true}}) {
    world.ships.resize(1);
    world.pilot_target = add(k.target);
    camera.mode = k.mode;
    build();
    ASSERT_EQ(count_instances(out.overlay, set.hud_pip), k.pips);
    if (k.pips > 0) {
      EXPECT_EQ(count_instances(out.overlay, set.hud_pip, kAlarm), k.alarm ? 1u : 0u);
    }
  }
}

TEST_F(TargetMarkers, WingmenGetBlueBracketsAndNoNames) {
  set_hud_pilot_names({"own", "mate"});
  add({10, 0, -100}, 1);
  build();
  // A wingman's bracket has the same 8 strokes in blue, and wingmen get no name label.
  EXPECT_EQ(count_instances(out.overlay, set.hud_quad, Vec4f{0.2f, 0.55f, 1.0f, 1.0f}), 8u);
  EXPECT_FALSE(has_label("MATE"));
  for (const HudInstance& m : out.overlay) ASSERT_TRUE(test::all_finite(m));
}

}  // namespace
}  // namespace hud_target_markers_test
}  // namespace hv::client
