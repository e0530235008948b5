// Launch lanes: the lift's motion (shared with the launch rules' timing check), the pose along a
// lane over time, placing the ship on a moving capital, and the launch phase's release and
// cancellations.
#include "hv_sim/world/launch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "hv_sim/defs/capital.hpp"

namespace hv::sim {
namespace world_launch_test {
namespace {

// Two lanes: lane 0 with a lift from 4 m down to -6 m, lane 1 at -6 m without a lift; a 60 m run
// from table to portal at 90 m/s, which takes 2 x 60 / 90 = 1.333 s of push.
LaunchDef two_lanes() {
  LaunchDef d;
  d.lanes = {LaunchLaneDef{-24.0, -6.0, -150.0, -90.0, 4.0}, LaunchLaneDef{24.0, -6.0, -150.0, -90.0, std::nullopt}};
  d.exit_speed = 90.0;
  d.wake_s = 0.6;
  d.integrate_s = 1.5;
  d.rotate_s = 0.8;
  d.arm_s = 0.5;
  return d;
}

Vec3 nose_of(const Quat& q) { return quat_rotate(q, {0.0, 0.0, -1.0}); }

void expect_near(const Vec3& got, const Vec3& want, double tolerance, const std::string& what) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << what << " [" << k << "]";
}

// A world of one capital (ship 0, "carrier") and one fighter (ship 1) that is not launching yet.
// The capital flies along +X, turned a quarter about +Y so that its nose points along world -X.
struct LaunchWorld {
  SimWorld world;
  Quat capital_turn = quat_from_axis_angle({0.0, 1.0, 0.0}, kPi / 2.0);

  explicit LaunchWorld(const LaunchDef& launch = two_lanes()) {
    ShipDef carrier;
    carrier.id = "carrier";
    carrier.ship_class = hv::json::ShipClass::capital;
    carrier.capital = CapitalDef{};
    carrier.capital->launch = launch;
    world.defs.ships.emplace("carrier", carrier);
    ShipDef barge = carrier;  // a capital without launch lanes
    barge.id = "barge";
    barge.capital->launch.reset();
    world.defs.ships.emplace("barge", barge);

    ShipState capital;
    capital.class_name = "carrier";
    capital.alive = true;
    capital.motion.position = {1000.0, 50.0, -200.0};
    capital.motion.velocity = {-12.0, 0.0, 0.0};
    capital.motion.orientation = capital_turn;
    world.ships.push_back(capital);

    ShipState fighter;
    fighter.class_name = "fighter";  // never looked up by the launch phase
    fighter.alive = true;
    fighter.motion.position = {5.0, 5.0, 5.0};
    fighter.motion.velocity = {1.0, 2.0, 3.0};
    fighter.motion.angular_velocity = {0.5, 0.5, 0.5};
    world.ships.push_back(fighter);
  }

  ShipState& capital() { return world.ships[0]; }
  ShipState& fighter() { return world.ships[1]; }
  // A capital-frame point in world space, where the capital is now.
  Vec3 world_point(const Vec3& local) {
    return vadd(capital().motion.position, quat_rotate(capital().motion.orientation, local));
  }
};

TEST(LaunchLaneEase, LiftsAccelerateCruiseAndBrakeSymmetrically) {
  // A drop of 4.9 m: one second accelerating at 4.9 m/s², one second braking, no cruise.
  const LaneLift short_lift = lane_lift(4.9);
  EXPECT_DOUBLE_EQ(short_lift.ramp_s, 1.0);
  EXPECT_DOUBLE_EQ(short_lift.cruise_s, 0.0);
  EXPECT_DOUBLE_EQ(short_lift.total_s, 2.0);

  // A drop of 19.6 m: the ramp is capped at 1.2 s and 5.88 m/s, then about 2.13 s of cruise.
  const LaneLift long_lift = lane_lift(-19.6);
  EXPECT_DOUBLE_EQ(long_lift.ramp_s, 1.2);
  EXPECT_DOUBLE_EQ(long_lift.cruise_speed, 5.88);
  EXPECT_NEAR(long_lift.cruise_s, (19.6 - 5.88 * 1.2) / 5.88, 1e-12);
  EXPECT_NEAR(long_lift.cruise_s, 2.1333, 1e-4);
  EXPECT_NEAR(long_lift.total_s, 4.5333, 1e-4);

  struct Case {
    double t;
    double h;
    double want;
  };
  const double end = long_lift.total_s;
  const Case cases[] = {
      {-1.0, 4.9, 0.0},  {0.0, 4.9, 0.0},  {0.5, 4.9, 0.125}, {1.0, 4.9, 0.5},
      {1.5, 4.9, 0.875}, {2.0, 4.9, 1.0},  {9.0, 4.9, 1.0},
      {1.0, -4.9, 0.5},  // the sign of the drop only says which way the table moves
      {1.2, 19.6, 2.45 * 1.44 / 19.6},
      {2.2, 19.6, (3.528 + 5.88) / 19.6},                    // one second into the cruise
      {end - 0.6, 19.6, 1.0 - 2.45 * 0.36 / 19.6},           // braking mirrors the ramp
      {end, 19.6, 1.0},
      {0.0, 0.0, 1.0},   {0.0, 1e-10, 1.0},  // no drop to speak of is already done
  };
  for (const Case& c : cases) EXPECT_NEAR(launch_lane_ease(c.t, c.h), c.want, 1e-12) << "t " << c.t << " h " << c.h;
  EXPECT_LT(launch_lane_ease(1.999, 4.9), 1.0);
  EXPECT_LT(launch_lane_ease(end - 1e-6, 19.6), 1.0);

  // Continuous where the phases meet, and the cruise runs at 5.88 m/s.
  for (double at : {long_lift.ramp_s, long_lift.ramp_s + long_lift.cruise_s}) {
    EXPECT_NEAR(launch_lane_ease(at - 1e-9, 19.6), launch_lane_ease(at + 1e-9, 19.6), 1e-9) << at;
  }
  EXPECT_NEAR((launch_lane_ease(3.0, 19.6) - launch_lane_ease(2.0, 19.6)) * 19.6, 5.88, 1e-12);
}

TEST(LaunchLaneEase, TheLaunchRulesTimeTheSameLift) {
  // Lane 0 drops 10 m after waking at 0.6 s: the rules see it down exactly when the pose reaches y.
  LaunchDef d = two_lanes();
  const double down_s = d.wake_s + lane_lift(10.0).total_s;
  d.integrate_s = 0.1;
  d.rotate_s = 0.1;
  d.arm_s = down_s + 0.3 - (d.wake_s + d.integrate_s + d.rotate_s) - 0.01;  // kick 0.01 s too early
  const auto message = validate_launch(d);
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(*message, "launch.lanes[0]: the lift is down at 3.50 s, too late to lock in before the kick at 3.79 s");

  LaunchState at_down{0, 0, down_s, 0.0};
  EXPECT_DOUBLE_EQ(launch_lane_pose(at_down, d).position[1], -6.0);
  at_down.elapsed_s = down_s - 0.01;
  EXPECT_GT(launch_lane_pose(at_down, d).position[1], -6.0);
}

TEST(LaunchLanePose, HeightTurnAndPushFollowTheClock) {
  const LaunchDef d = two_lanes();
  const double kick = d.wake_s + d.integrate_s + d.rotate_s + d.arm_s;  // 3.4 s
  const double push_s = 2.0 * 60.0 / 90.0;
  EXPECT_DOUBLE_EQ(launch_duration_s(d, d.lanes[0]), kick + push_s);

  auto pose_at = [&](uint64_t lane, double t) { return launch_lane_pose(LaunchState{0, lane, t, 0.0}, d); };

  // Height: the lift waits for the wake, then comes down to the lane; a lane without a lift
  // holds its height throughout.
  EXPECT_EQ(pose_at(0, 0.0).position, (Vec3{-24.0, 4.0, -90.0}));
  EXPECT_EQ(pose_at(0, d.wake_s).position[1], 4.0);
  EXPECT_NEAR(pose_at(0, d.wake_s + 1.0).position[1], 4.0 - 2.45 * 1.0 / 1.0, 1e-12);
  EXPECT_EQ(pose_at(0, d.wake_s + lane_lift(10.0).total_s).position[1], -6.0);
  for (double t : {0.0, 1.0, 2.5, 4.0, 10.0}) EXPECT_EQ(pose_at(1, t).position[1], -6.0) << t;

  // Turn: nose to port until the turn starts at 2.1 s, forward from 2.9 s, halfway at 2.5 s.
  expect_near(nose_of(pose_at(1, 0.0).orientation), {-1.0, 0.0, 0.0}, 1e-15, "at the start");
  expect_near(nose_of(pose_at(1, 2.1).orientation), {-1.0, 0.0, 0.0}, 1e-15, "turn starts");
  const double half = std::sqrt(0.5);
  expect_near(nose_of(pose_at(1, 2.5).orientation), {-half, 0.0, -half}, 1e-12, "halfway");
  EXPECT_EQ(pose_at(1, 2.9).orientation, (Quat{0.0, 0.0, 0.0, 1.0}));
  EXPECT_EQ(pose_at(1, 20.0).orientation, (Quat{0.0, 0.0, 0.0, 1.0}));

  // Push: still on the table and at rest until the kick, at half speed a quarter of the way down
  // the lane halfway through the push, at the portal at exactly exit_speed at its end, and held
  // there afterwards.
  EXPECT_EQ(pose_at(1, kick).position[2], -90.0);
  EXPECT_EQ(pose_at(1, kick).velocity, (Vec3{0.0, 0.0, -0.0}));
  EXPECT_NEAR(pose_at(1, kick + push_s / 2.0).position[2], -105.0, 1e-9);
  EXPECT_NEAR(pose_at(1, kick + push_s / 2.0).velocity[2], -45.0, 1e-9);
  EXPECT_NEAR(pose_at(1, kick + push_s).position[2], -150.0, 1e-9);
  EXPECT_NEAR(pose_at(1, kick + push_s).velocity[2], -90.0, 1e-9);
  EXPECT_EQ(pose_at(1, kick + push_s + 5.0).position, (Vec3{24.0, -6.0, -150.0}));
  EXPECT_EQ(pose_at(1, kick + push_s + 5.0).velocity, (Vec3{0.0, 0.0, -90.0}));
}

TEST(LaunchLanePose, WithoutATurnTimeTheShipSnapsForward) {
  LaunchDef d = two_lanes();
  d.rotate_s = 0.0;
  const double turn_at = d.wake_s + d.integrate_s;
  expect_near(nose_of(launch_lane_pose(LaunchState{0, 1, turn_at, 0.0}, d).orientation), {-1.0, 0.0, 0.0}, 1e-15,
              "at the turn");
  EXPECT_EQ(launch_lane_pose(LaunchState{0, 1, turn_at + 1e-6, 0.0}, d).orientation, (Quat{0.0, 0.0, 0.0, 1.0}));
}

TEST(ApplyLaunchPose, PlacesTheShipOnTheMovingCapital) {
  LaunchWorld w;
  ASSERT_TRUE(start_ship_launch(w.world, 1, 0, 1, 3.0));
  EXPECT_EQ(w.fighter().launch, (LaunchState{0, 1, 0.0, 3.0}));

  // On the table of lane 1, nose to the capital's port; the capital's nose is world -X, so its
  // port side is world +Z.
  const ShipMotion& m = w.fighter().motion;
  expect_near(m.position, w.world_point({24.0, -6.0, -90.0}), 1e-12, "position");
  expect_near(m.position, {1000.0 - 90.0, 44.0, -200.0 - 24.0}, 1e-12, "position by hand");
  expect_near(nose_of(m.orientation), {0.0, 0.0, 1.0}, 1e-12, "nose");
  EXPECT_EQ(m.velocity, w.capital().motion.velocity);
  EXPECT_EQ(m.angular_velocity, (Vec3{0.0, 0.0, 0.0}));
  EXPECT_EQ(w.fighter().protection_s, 0.0);  // the protection waits for the end of the launch

  // Mid-push the lane's speed is added along the capital's nose.
  w.fighter().launch->elapsed_s = 3.4 + 2.0 / 3.0;
  ASSERT_TRUE(apply_launch_pose(w.world, 1));
  expect_near(m.velocity, {-12.0 - 45.0, 0.0, 0.0}, 1e-9, "mid-push velocity");

  // A ship that is not launching, or not in the world, is left alone.
  const ShipState capital_before = w.capital();
  EXPECT_FALSE(apply_launch_pose(w.world, 0));
  EXPECT_EQ(w.capital(), capital_before);
  EXPECT_FALSE(apply_launch_pose(w.world, 7));
  EXPECT_FALSE(start_ship_launch(w.world, 7, 0, 0, 3.0));
}

TEST(StepLaunches, ReleasesAtThePortalAtExitSpeedWithFullThrottleAndProtection) {
  LaunchWorld w;
  ASSERT_TRUE(start_ship_launch(w.world, 1, 0, 0, 2.5));
  const double dt = 1.0 / 60.0;
  const double duration = launch_duration_s(two_lanes(), two_lanes().lanes[0]);  // 4.733 s

  int steps = 0;
  double elapsed_before = 0.0;
  while (w.fighter().launch && steps < 1000) {
    elapsed_before = w.fighter().launch->elapsed_s;
    // The capital keeps flying; the ship rides along with it.
    w.capital().motion.position = vadd(w.capital().motion.position, vscale(w.capital().motion.velocity, dt));
    w.fighter().throttle = 0.0;
    step_launches(w.world, dt);
    ++steps;
    if (w.fighter().launch) {
      EXPECT_EQ(w.fighter().protection_s, 0.0) << steps;
      EXPECT_EQ(w.fighter().throttle, 0.0) << steps;
    }
  }
  // Released in the first step whose elapsed time reached the duration.
  EXPECT_LT(elapsed_before, duration);
  EXPECT_GE(elapsed_before + dt, duration);
  EXPECT_NEAR(steps, duration / dt, 1.0);

  const ShipState& f = w.fighter();
  EXPECT_FALSE(f.launch.has_value());
  expect_near(f.motion.position, w.world_point({-24.0, -6.0, -150.0}), 1e-9, "at the portal");
  EXPECT_EQ(f.motion.orientation, w.capital().motion.orientation);
  expect_near(f.motion.velocity, {-12.0 - 90.0, 0.0, 0.0}, 1e-12, "exit velocity");
  EXPECT_EQ(f.motion.angular_velocity, (Vec3{0.0, 0.0, 0.0}));
  EXPECT_EQ(f.protection_s, 2.5);
  EXPECT_EQ(f.throttle, 1.0);

  // Once released, the phase no longer touches the ship.
  const ShipState after = f;
  step_launches(w.world, dt);
  EXPECT_EQ(w.fighter(), after);
}

TEST(StepLaunches, CancelsWhenTheCapitalCannotLaunchAndDropsDeadShips) {
  const double dt = 1.0 / 60.0;
  struct Case {
    const char* what;
    void (*change)(LaunchWorld&);
    bool protection_starts;
  };
  const Case cases[] = {
      {"capital destroyed", [](LaunchWorld& w) { w.capital().alive = false; }, true},
      {"capital now of a class without lanes", [](LaunchWorld& w) { w.capital().class_name = "barge"; }, true},
      {"lane beyond the capital's lanes", [](LaunchWorld& w) { w.fighter().launch->lane = 2; }, true},
      {"launching ship destroyed", [](LaunchWorld& w) { w.fighter().alive = false; }, false},
  };
  for (const Case& c : cases) {
    LaunchWorld w;
    ASSERT_TRUE(start_ship_launch(w.world, 1, 0, 0, 2.5));
    for (int k = 0; k < 230; ++k) step_launches(w.world, dt);  // 0.43 s into the push
    ASSERT_TRUE(w.fighter().launch.has_value()) << c.what;
    const ShipMotion last = w.fighter().motion;
    ASSERT_LT(last.velocity[0], -12.0) << c.what;  // moving along the lane

    c.change(w);
    w.capital().motion.position = {0.0, 0.0, 0.0};  // a capital that moved would drag a placed ship
    step_launches(w.world, dt);
    EXPECT_FALSE(w.fighter().launch.has_value()) << c.what;
    EXPECT_EQ(w.fighter().motion, last) << c.what << ": keeps its place and its last velocity";
    EXPECT_EQ(w.fighter().protection_s, c.protection_starts ? 2.5 : 0.0) << c.what;
    EXPECT_EQ(w.fighter().throttle, 0.0) << c.what;
  }
}

TEST(StartShipLaunch, ALaneBeyondTheCapitalsLanesCancelsAtOnce) {
  LaunchWorld w;
  const ShipMotion before = w.fighter().motion;
  EXPECT_FALSE(start_ship_launch(w.world, 1, 0, 2, 4.0));
  EXPECT_FALSE(w.fighter().launch.has_value());
  EXPECT_EQ(w.fighter().protection_s, 4.0);
  EXPECT_EQ(w.fighter().motion, before);
}

}  // namespace
}  // namespace world_launch_test
}  // namespace hv::sim
