#include "hv_client/hud/missile_panel.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "hv_client/hud/label_queue.hpp"
#include "hv_client/hud/state.hpp"
#include "hv_client/tests/hud/overlay_scene.hpp"

namespace hv::client {
namespace hud_missile_panel_test {
namespace {

using test::count_instances;
using test::has_label;
using test::labels_named;

constexpr Vec4f kAlarm{1.0f, 0.12f, 0.08f, 1.0f};
constexpr Vec4f kGrey{0.45f, 0.45f, 0.45f, 1.0f};

class MissilePanel : public ::testing::Test {
 protected:
  void SetUp() override { set_hud_scale(1.0f); }
  void TearDown() override { clear_hud_label_queue(); }
  // A second ship locking the own ship.
  void lock_on_own() {
    world.ships.push_back(test::overlay_ship("fighter", {0, 0, -800}, 2));
    world.ships.back().lock_target = 0;
    world.ships.back().lock_timer_s = 0.5;
  }
  void missile(sim::Vec3 at, sim::Vec3 velocity) {
    sim::Projectile p;
    p.homing_target = 0;
    p.weapon_id = "dart";
    p.owner = 1;
    p.position = at;
    p.velocity = velocity;
    world.projectiles.push_back(p);
  }
  std::vector<MeshInstance> panel() { return build_missile_panel(world, camera, set); }
  // The alarm bars of the warning and the arrow's strokes are the panel's only alarm quads.
  std::size_t alarm_quads(const std::vector<MeshInstance>& list) {
    return count_instances(list, set.hud_quad, kAlarm);
  }

  sim::SimWorld world = test::overlay_world();
  CockpitSet set = test::overlay_set();
  CameraRig camera = test::overlay_camera();
};

TEST_F(MissilePanel, TheWarningIsSteadyWhenLockedAndBlinksFourTimesASecondWithAMissile) {
  lock_on_own();
  for (const double t : {0.1, 0.2, 0.35}) {
    world.time_s = t;
    EXPECT_EQ(alarm_quads(panel()), 2u) << t;
    EXPECT_TRUE(has_label("MISSILE")) << t;
  }
  missile({0, 0, -500}, {0, 0, 100});  // in view: no arrow
  struct Case {
    double t;
    bool shown;
  };
  // Shown for the first 60 % of each quarter second.
  for (const Case& k : {Case{0.1, true}, Case{0.149, true}, Case{0.2, false}, Case{0.35, true}, Case{0.49, false}}) {
    world.time_s = k.t;
    EXPECT_EQ(alarm_quads(panel()), k.shown ? 2u : 0u) << k.t;
    EXPECT_EQ(has_label("MISSILE"), k.shown) << k.t;
  }
}

TEST_F(MissilePanel, ChaffCountsAreLimitedToNineAndGreyWhenEmpty) {
  lock_on_own();
  world.ships[0].chaff_left = 14;
  panel();
  ASSERT_EQ(labels_named("CHF 9").size(), 1u);
  EXPECT_EQ(labels_named("CHF 9")[0].r, 1.0f);
  world.ships[0].chaff_left = 0;
  panel();
  ASSERT_EQ(labels_named("CHF 0").size(), 1u);
  EXPECT_EQ(labels_named("CHF 0")[0].r, kGrey[0]);
  world.defs.ships["fighter"].chaff.reset();
  panel();
  EXPECT_TRUE(labels_named("CHF 0").empty());
}

TEST_F(MissilePanel, TheChaffCountBlinksFiveTimesASecondInTheFirstSecondAfterALaunch) {
  world.ships[0].chaff_cooldown_s = 4.5;  // launched half a second ago
  for (const auto& [t, shown] : {std::pair{0.1, true}, std::pair{0.15, false}, std::pair{0.3, true}}) {
    world.time_s = t;
    panel();
    EXPECT_EQ(has_label("CHF 3"), shown) << t;
  }
  world.ships[0].chaff_cooldown_s = 3.5;  // over a second ago, no threat and no lock
  world.time_s = 0.1;
  panel();
  EXPECT_FALSE(has_label("CHF 3"));
}

TEST_F(MissilePanel, AMissileStraightBelowPutsTheArrowJustBelowTheCentre) {
  camera.mode = CameraMode::Chase;  // no placement: the arrow stays where its rule puts it
  const sim::Quat q = kChaseTilt;
  missile(sim::quat_rotate(q, {0, -500, 0}), sim::quat_rotate(q, {0, 100, 0}));
  world.time_s = 0.2;
  const std::vector<MeshInstance> list = panel();
  EXPECT_EQ(alarm_quads(list), 4u);  // the arrow; the warning blinks off at this time
  const auto time = labels_named("5 S");
  ASSERT_EQ(time.size(), 1u);
  // The time label sits 1.4 arrow units above the arrow, which stands 12 % of the half height low.
  const double t = std::tan(37.5 * sim::kDegToRad);
  const double k = 0.038401961815447;
  const sim::Vec3 a = sim::quat_rotate(sim::quat_conjugate(q), {time[0].anchor[0], time[0].anchor[1], time[0].anchor[2]});
  EXPECT_NEAR(a[1], -0.12 * t + 1.4 * k, 1e-6);
  EXPECT_NEAR(a[0], 0.0, 1e-6);
  EXPECT_NEAR(a[2], -1.0, 1e-6);
}

TEST_F(MissilePanel, TheTimeToImpactIsShownInWholeSecondsUpTo99) {
  for (const auto& [z, want] : {std::pair{1200.0, "99 S"}, std::pair{2.0, "1 S"}}) {
    world.projectiles.clear();
    missile({0, 0, z}, {0, 0, -10});
    panel();
    EXPECT_TRUE(has_label(want)) << want;
  }
}

TEST_F(MissilePanel, TheArrowIsMovedClearOfTheCockpitOnlyInCockpitView) {
  // A missile to the lower left; the cockpit's clear box covers the lower left of the screen.
  missile({-400, -300, -200}, {40, 30, 20});
  CockpitInstruments& ins = set.cockpits["cockpit"].instruments;
  ins.hud_clear = HudClearBox{{-0.5f, -0.4f, -0.5f}, {0.0f, -0.05f, -0.4f}};
  const auto time_anchor = [&] {
    panel();
    for (const WorldLabel& l : peek_hud_label_queue()) {
      if (l.text.ends_with(" S")) return l.anchor;
    }
    return std::array<float, 3>{};
  };
  const std::array<float, 3> moved = time_anchor();
  ins.hud_clear = HudClearBox{{-0.5f, -0.4f, 0.1f}, {0.0f, -0.05f, 0.4f}};  // behind the eye
  const std::array<float, 3> unmoved = time_anchor();
  EXPECT_GT(std::abs(moved[0] - unmoved[0]) + std::abs(moved[1] - unmoved[1]), 1e-4f);
  // In chase view the placement never runs, whatever the cockpit.
  ins.hud_clear = HudClearBox{{-0.5f, -0.4f, -0.5f}, {0.0f, -0.05f, -0.4f}};
  camera.mode = CameraMode::Chase;
  const std::array<float, 3> chase_a = time_anchor();
  ins.hud_clear.reset();
  ins.dials_normal = Vec3f{0.0f, 0.0f, -1.0f};
  EXPECT_EQ(time_anchor(), chase_a);
}

TEST_F(MissilePanel, TheClearRegionBoundsThePointsAheadOfTheEye) {
  CockpitLayout layout;
  layout.instruments.hud_clear = HudClearBox{{-0.2f, -0.3f, -0.5f}, {0.1f, -0.1f, -0.25f}};
  const std::optional<HudRect> r = hud_clear_region(layout);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->x0, -0.2 / 0.25 - 0.009, 1e-6);
  EXPECT_NEAR(r->x1, 0.1 / 0.25 + 0.009, 1e-6);
  EXPECT_NEAR(r->y0, -0.3 / 0.25 - 0.009, 1e-6);
  EXPECT_NEAR(r->y1, -0.1 / 0.5 + 0.009, 1e-6);
  layout.instruments.hud_clear = HudClearBox{{-0.2f, -0.3f, 0.0f}, {0.1f, -0.1f, 0.5f}};
  EXPECT_FALSE(hud_clear_region(layout));
  // Without a box, four points around the dials; a normal along x falls back to the up axis.
  layout.instruments.hud_clear.reset();
  layout.instruments.dial_radius = 0.05f;
  layout.instruments.speed_dial = {-0.2f, -0.3f, -0.6f};
  layout.instruments.throttle_dial = {0.2f, -0.3f, -0.6f};
  layout.instruments.dials_normal = Vec3f{1.0f, 0.0f, 0.0f};
  const HudClearPoints pts = hud_clear_points(layout);
  ASSERT_EQ(pts.count, 4u);
  EXPECT_NEAR(pts.points[0][0], -0.155f, 1e-6f);  // h = 0.2 - 0.045
  EXPECT_NEAR(pts.points[0][1], -0.3f - 0.03f, 1e-6f);
  EXPECT_NEAR(pts.points[1][1], -0.3f + 0.0675f, 1e-6f);
  EXPECT_NEAR(pts.points[3][0], 0.155f, 1e-6f);
}

TEST_F(MissilePanel, NothingIsDrawnForADeadShipAndTheConvergencePointIsOnTheNose) {
  lock_on_own();
  world.ships[0].alive = false;
  EXPECT_TRUE(panel().empty());
  EXPECT_TRUE(peek_hud_label_queue().empty());
  EXPECT_EQ(convergence_point(world, camera), (HudOffset{0.0, 0.0}));
  world.ships[0].motion.orientation = sim::quat_from_axis_angle({0, 1, 0}, 0.1);
  const HudOffset p = convergence_point(world, camera);
  EXPECT_NEAR(p[0], -std::tan(0.1), 1e-9);
  world.ships[0].motion.orientation = sim::quat_from_axis_angle({0, 1, 0}, sim::kPi);
  EXPECT_EQ(convergence_point(world, camera), (HudOffset{0.0, 0.0}));
}

}  // namespace
}  // namespace hud_missile_panel_test
}  // namespace hv::client
