#include "hv_client/teaser/playback.hpp"

#include <cmath>
#include <utility>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/camera/look.hpp"
#include "hv_sim/world/spawn.hpp"

namespace hv::client::teaser {
namespace {

constexpr double kDegToRad = 0.017453292519943295;
// A turn rate below this (radians per second) flies straight: the circle's radius would be beyond
// any map, and v / c beyond what a double keeps exact.
constexpr double kStraightTurnRad = 1e-9;
// The half-width of the window that velocities and turn rates are measured over.
constexpr double kRateHalfWindowS = 0.05;
// The chase camera looks this far ahead of the anchor.
constexpr double kChaseLookAheadM = 20.0;
// How fast the fixed camera's gaze catches up with the moving anchor (per second).
constexpr double kFixedGazeRate = 4.0;
// The cockpit head's easing time constant.
constexpr double kHeadEaseS = 0.3;
// The head turns no further than a pilot's neck does; the free look's own limits hold beyond.
constexpr double kHeadYawMax = 1.92;
constexpr double kHeadPitchMin = -0.87;
constexpr double kHeadPitchMax = 1.05;
constexpr double kFreeLookYawMax = 3.05;
constexpr double kFreeLookPitchMin = -1.45;
constexpr double kFreeLookPitchMax = 1.2;
// The last shot holds its final placement just short of its end.
constexpr double kEndSlackS = 0.000001;

const sim::ShipMotion kNoMotion{};

sim::Vec3 forward(double h) { return {-std::sin(h), 0.0, -std::cos(h)}; }
sim::Vec3 right(double h) { return {std::cos(h), 0.0, -std::sin(h)}; }

struct PathPoint {
  sim::Vec3 centre{};
  double heading = 0.0;
};

PathPoint path_centre(const Script& s, double t) {
  const double h0 = s.heading_deg * kDegToRad;
  const double c = s.turn_dps * kDegToRad;
  const double v = s.speed_mps;
  if (std::abs(c) < kStraightTurnRad) {
    return {{s.start[0] - std::sin(h0) * v * t, s.start[1], s.start[2] - std::cos(h0) * v * t}, h0};
  }
  const double h = h0 + c * t;
  return {{s.start[0] + (std::cos(h) - std::cos(h0)) * v / c, s.start[1],
           s.start[2] - (std::sin(h) - std::sin(h0)) * v / c},
          h};
}

// The formation's turn: yaw by the heading, then the bank about the ship's own length axis. The
// bank tests the script's rate for exactly zero, so a rate too small to curve the path still banks.
sim::Quat formation_orientation(const Script& s, double h) {
  double r = 0.0;
  if (s.turn_dps != 0.0) r = std::abs(s.bank_deg * kDegToRad) * (s.turn_dps > 0.0 ? 1.0 : -1.0);
  const double ch = std::cos(h / 2.0);
  const double sh = std::sin(h / 2.0);
  const double cr = std::cos(r / 2.0);
  const double sr = std::sin(r / 2.0);
  return {sh * sr, sh * cr, ch * sr, ch * cr};
}

sim::Vec3 slot_offset(const Script& s, TeaserLook slot) {
  switch (slot) {
    case TeaserLook::lead: return {0.0, s.lead_up_m, 0.0};
    case TeaserLook::left_in: return {-s.lateral_m, 0.0, s.back_m};
    case TeaserLook::right_in: return {s.lateral_m, 0.0, s.back_m};
    case TeaserLook::left_out: return {-2.0 * s.lateral_m, 0.0, 2.0 * s.back_m};
    case TeaserLook::right_out: return {2.0 * s.lateral_m, 0.0, 2.0 * s.back_m};
  }
  return {};
}

const sim::ShipMotion& ship_motion(const sim::SimWorld& world, sim::ShipIndex n) {
  return n < world.ships.size() ? world.ships[n].motion : kNoMotion;
}

void place_detached(CameraRig& rig, const sim::Vec3& position, const sim::Vec3& look_at, float fov_deg) {
  rig.mode = CameraMode::Detached;
  rig.position = position;
  rig.orientation = look_at_rotation(position, look_at);
  rig.fov_deg[0] = fov_deg;
}

void chase_shot(TeaserRun& run, CameraRig& rig, const ChaseShot& shot, double tau, double start) {
  const double h = teaser_heading(run.script, tau);
  const sim::Vec3 a = teaser_camera_anchor(run, tau);
  const double d = shot.back_m + sim::clamp((tau - start) / shot.secs, 0.0, 1.0) * (shot.back_end_m - shot.back_m);
  const sim::Vec3 position = sim::vadd(sim::vsub(a, sim::vscale(forward(h), d)), {0.0, shot.up_m, 0.0});
  place_detached(rig, position, sim::vadd(a, sim::vscale(forward(h), kChaseLookAheadM)), shot.fov_deg);
}

void fixed_shot(TeaserRun& run, CameraRig& rig, const FixedShot& shot, double tau, double start, bool cut,
                double frame_dt) {
  const double reference = start + shot.ref_s;
  const double h = teaser_heading(run.script, reference);
  const sim::Vec3 a_ref = teaser_camera_anchor(run, reference);
  const sim::Vec3 position = sim::vadd(
      sim::vadd(sim::vadd(a_ref, sim::vscale(forward(h), shot.ahead_m)), sim::vscale(right(h), shot.right_m)),
      {0.0, shot.up_m, 0.0});
  const sim::Vec3 a = teaser_camera_anchor(run, tau);
  if (cut) {
    run.target_smooth = a;
  } else {
    const double k = 1.0 - std::exp(-kFixedGazeRate * frame_dt);
    run.target_smooth = sim::vadd(run.target_smooth, sim::vscale(sim::vsub(a, run.target_smooth), k));
  }
  place_detached(rig, position, run.target_smooth, shot.fov_deg);
}

void cockpit_shot(TeaserRun& run, CameraRig& rig, bool& hold_free_look, const sim::SimWorld& world,
                  const CockpitShot& shot, bool cut, double frame_dt) {
  const sim::ShipMotion& own = ship_motion(world, 0);
  if (rig.mode != CameraMode::Cockpit) {
    rig.mode = CameraMode::Cockpit;
    rig.head = {0.0, 0.0, 0.0};
    // A whole second's follow seats the camera at once.
    camera_rig_update(rig, own, 1.0);
  }
  rig.fov_deg[1] = static_cast<float>(sim::clamp(run.script.cockpit_fov_deg, kMinFovDeg, kMaxFovDeg));

  double yaw = 0.0;
  double pitch = 0.0;
  const auto slot = static_cast<std::size_t>(shot.look_at);
  if (slot < run.ships.size()) {
    const sim::Vec3 offset = sim::vsub(ship_motion(world, run.ships[slot]).position, own.position);
    const sim::Vec3 local = sim::quat_rotate(sim::quat_conjugate(own.orientation), offset);
    const sim::Vec3 l = sim::vnormalize_or(local, {});
    // Looking at the own slot there is no direction: the head stays straight ahead rather than
    // taking the angle of a zero vector.
    if (l[0] != 0.0 || l[1] != 0.0 || l[2] != 0.0) {
      yaw = std::atan2(-l[0], -l[2]);
      pitch = std::atan2(l[1], std::sqrt(l[0] * l[0] + l[2] * l[2]));
    }
  }
  yaw = sim::clamp(yaw, -kHeadYawMax, kHeadYawMax);
  pitch = sim::clamp(pitch, kHeadPitchMin, kHeadPitchMax);
  if (cut) run.look_smooth = {0.0, 0.0};
  const double k = 1.0 - std::exp(-frame_dt / kHeadEaseS);
  run.look_smooth[0] += k * (yaw - run.look_smooth[0]);
  run.look_smooth[1] += k * (pitch - run.look_smooth[1]);
  rig.look_yaw = sim::clamp(run.look_smooth[0], -kFreeLookYawMax, kFreeLookYawMax);
  rig.look_pitch = sim::clamp(run.look_smooth[1], kFreeLookPitchMin, kFreeLookPitchMax);
  hold_free_look = true;
}

}  // namespace

TeaserRun teaser_run_new(Script script) {
  TeaserRun run;
  run.elapsed_s = -sim::nan_max(script.lead_in_s, 0.0);
  run.script = std::move(script);
  return run;
}

double teaser_heading(const Script& script, double t) { return path_centre(script, t).heading; }

SlotPose teaser_formation_pose(const TeaserRun& run, TeaserLook slot, double t) {
  const PathPoint p = path_centre(run.script, t);
  const sim::Quat q = formation_orientation(run.script, p.heading);
  return {sim::vadd(p.centre, sim::quat_rotate(q, slot_offset(run.script, slot))), q};
}

sim::Vec3 teaser_camera_anchor(const TeaserRun& run, double t) {
  const PathPoint p = path_centre(run.script, t);
  const sim::Quat q = formation_orientation(run.script, p.heading);
  return sim::vadd(p.centre, sim::quat_rotate(q, {0.0, 0.2 * run.script.lead_up_m, run.script.back_m}));
}

std::vector<sim::ShipIndex> assign_formation_ships(TeaserLook rear, const std::array<sim::ShipIndex, 4>& others) {
  std::vector<sim::ShipIndex> ships;
  ships.reserve(kFormationSlots);
  std::size_t next = 0;
  for (std::size_t slot = 0; slot < kFormationSlots; ++slot) {
    if (slot == static_cast<std::size_t>(rear)) {
      ships.push_back(0);
    } else {
      ships.push_back(others[next++]);
    }
  }
  return ships;
}

void teaser_fly_step(TeaserRun& run, sim::SimWorld& world, double dt) {
  if (run.ships.size() != kFormationSlots) {
    // The formation needs the player's ship and a first other one; a world without them gets
    // fighters in their place rather than a formation with holes.
    while (world.ships.size() < 2) sim::spawn_ship(world, "fighter", {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 1.0});
    std::array<sim::ShipIndex, 4> others{1, 0, 0, 0};
    for (std::size_t k = 1; k < others.size(); ++k) {
      others[k] = sim::spawn_ship(world, "fighter", {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 1.0});
    }
    run.ships = assign_formation_ships(run.script.rear, others);
  }
  run.elapsed_s += dt;
  world.time_s += dt;
  const double t = run.elapsed_s;
  const double yaw_rate = (teaser_heading(run.script, t + kRateHalfWindowS) -
                           teaser_heading(run.script, t - kRateHalfWindowS)) /
                          (2.0 * kRateHalfWindowS);
  for (std::size_t slot = 0; slot < kFormationSlots; ++slot) {
    const sim::ShipIndex n = run.ships[slot];
    // Something may have emptied the world since the slots were fixed: a ship that is gone is skipped.
    if (n >= world.ships.size()) continue;
    const auto look = static_cast<TeaserLook>(slot);
    const SlotPose pose = teaser_formation_pose(run, look, t);
    const SlotPose ahead = teaser_formation_pose(run, look, t + kRateHalfWindowS);
    const SlotPose behind = teaser_formation_pose(run, look, t - kRateHalfWindowS);
    sim::ShipState& ship = world.ships[n];
    ship.motion.position = pose.position;
    ship.motion.orientation = pose.orientation;
    ship.motion.velocity = sim::vscale(sim::vsub(ahead.position, behind.position), 1.0 / (2.0 * kRateHalfWindowS));
    ship.motion.angular_velocity = sim::quat_rotate(sim::quat_conjugate(pose.orientation), {0.0, yaw_rate, 0.0});
    ship.alive = true;
    ship.untargetable = true;
    ship.team = 1;
  }
}

void teaser_camera_step(TeaserRun& run, CameraRig& rig, bool& hold_free_look, const sim::SimWorld& world,
                        double extra_s, double frame_dt) {
  const Script& s = run.script;
  if (s.shots.empty()) return;  // a loaded script always has shots
  const double total = teaser_total_seconds(s);
  const double playback = extra_s + run.elapsed_s;
  if (playback >= total) run.finished = true;
  const double tau = sim::nan_min(playback, total - kEndSlackS);

  // The last shot whose start (the sum of the shots before it) is not after the playback time;
  // shot 0 while none is, as in the lead-in.
  std::size_t index = 0;
  double start = 0.0;
  double e = 0.0;
  for (std::size_t k = 0; k < s.shots.size(); ++k) {
    if (e <= tau) {
      index = k;
      start = e;
    }
    e += shot_secs(s.shots[k]);
  }
  const bool cut = run.shot_index != index;
  run.shot_index = index;

  const Shot& shot = s.shots[index];
  if (const auto* chase = std::get_if<ChaseShot>(&shot)) {
    chase_shot(run, rig, *chase, tau, start);
  } else if (const auto* fixed = std::get_if<FixedShot>(&shot)) {
    fixed_shot(run, rig, *fixed, tau, start, cut, frame_dt);
  } else {
    cockpit_shot(run, rig, hold_free_look, world, std::get<CockpitShot>(shot), cut, frame_dt);
  }
}

}  // namespace hv::client::teaser
