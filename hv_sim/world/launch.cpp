#include "hv_sim/world/launch.hpp"

#include <cmath>

#include "hv_json/fatal.hpp"

namespace hv::sim {

namespace {

// Half the lift's 4.9 m/s² acceleration: the distance covered after t seconds of ramp is 2.45 t².
constexpr double kHalfLiftAccel = 2.45;

// The capital's launch lanes, or none when it cannot launch anything.
const LaunchDef* launch_def_of(const SimWorld& world, const ShipState& capital) {
  const ShipDef& def = ship_def_of(world, capital);
  if (!def.capital || !def.capital->launch) return nullptr;
  return &*def.capital->launch;
}

// Ends the launch without a release: the protection it carried starts now.
void cancel_launch(ShipState& ship) {
  ship.protection_s = ship.launch->protection_s;
  ship.launch.reset();
}

}  // namespace

double launch_lane_ease(double t, double h) {
  const LaneLift lift = lane_lift(h);
  if (lift.total_s == 0.0) return 1.0;  // too short a drop to move at all
  const double drop = std::fabs(h);
  const double tc = clamp(t, 0.0, lift.total_s);
  double distance = 0.0;
  if (tc < lift.ramp_s) {
    distance = kHalfLiftAccel * (tc * tc);
  } else if (tc < lift.ramp_s + lift.cruise_s) {
    distance = lift.cruise_speed * (tc - lift.ramp_s) + kHalfLiftAccel * (lift.ramp_s * lift.ramp_s);
  } else {
    const double left = lift.total_s - tc;
    distance = drop - kHalfLiftAccel * (left * left);
  }
  return clamp(distance / drop, 0.0, 1.0);
}

LanePose launch_lane_pose(const LaunchState& launch, const LaunchDef& def) {
  if (launch.lane >= def.lanes.size()) hv::fatal("a launch names a lane its capital does not have");
  const LaunchLaneDef& lane = def.lanes[launch.lane];
  const double t = launch.elapsed_s;

  // The lift starts moving when the table wakes.
  double y = lane.y;
  if (lane.start_y) {
    const double start_y = *lane.start_y;
    y = start_y + launch_lane_ease(t - def.wake_s, start_y - lane.y) * (lane.y - start_y);
  }

  // The turn from facing port (a quarter turn about +Y) to facing forward, eased in and out.
  const double turn_at = def.wake_s + def.integrate_s;
  const double f = clamp((t - turn_at) / nan_max(def.rotate_s, 1e-9), 0.0, 1.0);
  const double angle = 90.0 * kDegToRad * (1.0 - f * f * (3.0 - 2.0 * f));
  const Quat orientation{0.0, std::sin(angle / 2.0), 0.0, std::cos(angle / 2.0)};

  // The catapult: constant acceleration over the lane's length, reaching exit_speed at the portal.
  const double push_s = nan_max(t - (def.wake_s + def.integrate_s + def.rotate_s + def.arm_s), 0.0);
  const double accel = def.exit_speed * def.exit_speed / (2.0 * (lane.table_z - lane.portal_z));
  const double z = nan_max(lane.table_z - accel * (push_s * push_s) / 2.0, lane.portal_z);
  const double speed = nan_min(accel * push_s, def.exit_speed);

  return {orientation, {lane.x, y, z}, {0.0, 0.0, -speed}};
}

double launch_duration_s(const LaunchDef& def, const LaunchLaneDef& lane) {
  return def.wake_s + def.integrate_s + def.rotate_s + def.arm_s + 2.0 * (lane.table_z - lane.portal_z) / def.exit_speed;
}

uint8_t launch_phase(const LaunchDef& def, double t) {
  const double w = def.wake_s;
  const double i = w + def.integrate_s;
  const double r = i + def.rotate_s;
  const double a = r + def.arm_s;
  return t < w ? 0 : t < i ? 1 : t < r ? 2 : t < a ? 3 : 4;
}

bool apply_launch_pose(SimWorld& world, ShipIndex index) {
  if (index >= world.ships.size() || !world.ships[index].launch) return false;
  const LaunchState launch = *world.ships[index].launch;
  if (launch.capital >= world.ships.size()) hv::fatal("a launch names a capital ship that is not in the world");

  const ShipState& capital = world.ships[launch.capital];
  const LaunchDef* def = capital.alive ? launch_def_of(world, capital) : nullptr;
  if (def == nullptr || launch.lane >= def->lanes.size()) {
    cancel_launch(world.ships[index]);
    return false;
  }

  const LanePose pose = launch_lane_pose(launch, *def);
  const ShipMotion& carrier = capital.motion;
  ShipMotion& motion = world.ships[index].motion;
  // The capital's motion is read whole before the ship's is written: a ship may in principle name
  // itself as its capital.
  const Quat q = carrier.orientation;
  const Vec3 p = carrier.position;
  const Vec3 v = carrier.velocity;
  motion.orientation = quat_mul(q, pose.orientation);
  motion.position = vadd(p, quat_rotate(q, pose.position));
  motion.velocity = vadd(v, quat_rotate(q, pose.velocity));
  motion.angular_velocity = {0.0, 0.0, 0.0};
  return true;
}

bool start_ship_launch(SimWorld& world, ShipIndex ship, ShipIndex capital, uint64_t lane, double protection_s) {
  if (ship >= world.ships.size()) return false;
  world.ships[ship].launch = LaunchState{capital, lane, 0.0, protection_s};
  return apply_launch_pose(world, ship);
}

void step_launches(SimWorld& world, double dt) {
  const size_t count = world.ships.size();
  for (size_t i = 0; i < count; ++i) {
    ShipState& ship = world.ships[i];
    if (!ship.launch) continue;
    if (!ship.alive) {
      ship.launch.reset();
      continue;
    }
    ship.launch->elapsed_s += dt;
    if (!apply_launch_pose(world, i)) continue;

    // Placed, so the capital is alive and has this lane.
    const LaunchState launch = *ship.launch;
    const ShipState& capital = world.ships[launch.capital];
    const LaunchDef& def = *launch_def_of(world, capital);
    if (!(launch.elapsed_s >= launch_duration_s(def, def.lanes[launch.lane]))) continue;

    // Released at the portal, where the lane left it.
    const Quat q = capital.motion.orientation;
    const Vec3 v = capital.motion.velocity;
    ship.launch.reset();
    ship.motion.orientation = q;
    ship.motion.velocity = vadd(v, quat_rotate(q, {0.0, 0.0, -def.exit_speed}));
    ship.protection_s = launch.protection_s;
    ship.throttle = 1.0;
  }
}

}  // namespace hv::sim
