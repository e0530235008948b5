/*
 * Moves and reads the match camera rig. camera_rig_update follows the ship each frame according to
 * the mode, while camera_world_pose, camera_view_rotation and camera_view_axes only derive
 * orientations from the rig's fields and change nothing. In the cockpit the eye is placed from
 * shake, view_offset and eye in ship axes, and the head eases towards a target taken from the
 * ship's spin. In chase the orientation slerps towards the ship's by an exponential blend. The
 * input helpers clamp look angles and field of view, and camera_toggle_view flips the mode and
 * re-seats the rig.
 */
#include "hv_client/camera/camera_rig.hpp"

#include <cmath>

#include "hv_sim/world/world.hpp"

namespace hv::client {
namespace {

// The head leans against the spin: 1 rad/s of ship rotation gives a head target of 0.07 rad with
// the opposite sign.
constexpr double kHeadGain = -0.07;          // head target per rad/s of ship rotation
constexpr double kHeadMax = 0.09;            // longest head turn, radians
constexpr double kHeadTimeS = 0.09;          // head lag time constant
// Each mouse count turns the free look by 0.0035 rad, sign reversed; 100 counts make 0.35 rad.
constexpr double kFreeLookPerCount = -0.0035;
// Just under pi, so free look turns almost all the way round. Pitch reaches 1.45 rad one way but
// only 1.2 rad the other.
constexpr double kYawLimit = 3.05;
constexpr double kPitchMin = -1.45;
constexpr double kPitchMax = 1.2;
// The same eye as CameraRig's default; camera_toggle_view falls back to it when the ship gives
// none.
constexpr sim::Vec3 kDefaultEye{0.0, 0.4, 0.8};

// The orientation the view axes come from: the chase view's is tilted down.
sim::Quat view_basis(const CameraRig& rig) {
  return rig.mode == CameraMode::Chase ? sim::quat_mul(rig.orientation, kChaseTilt) : rig.orientation;
}

std::array<float, 3> to_f32(const sim::Vec3& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

}  // namespace

// Seated 6 m up and 24 m back in ship axes, which match the default chase_height and
// chase_distance. A first chase update without shake therefore leaves the rig where it is.
CameraRig camera_rig_new(const sim::ShipMotion& ship) {
  CameraRig rig;
  rig.orientation = ship.orientation;
  rig.position = sim::vadd(ship.position, sim::quat_rotate(ship.orientation, {0.0, 6.0, 24.0}));
  return rig;
}

void camera_rig_update(CameraRig& rig, const sim::ShipMotion& ship, double dt) {
  // A dt of exactly 0 passes: both blends become 0, so the cockpit position is refreshed while
  // head and chase orientation stay put.
  if (!(dt >= 0.0) || !std::isfinite(dt)) return;
  switch (rig.mode) {
    case CameraMode::Cockpit: {
      rig.orientation = ship.orientation;
      // The offset is in ship axes. With the default eye and no shake or view offset, the camera
      // sits 0.4 m up and 0.8 m back from the ship's origin.
      const sim::Vec3 offset = sim::vadd(sim::vadd(rig.shake, rig.view_offset), rig.eye);
      rig.position = sim::vadd(ship.position, sim::quat_rotate(ship.orientation, offset));
      sim::Vec3 target{};
      if (rig.head_motion) {
        target = sim::vscale(ship.angular_velocity, kHeadGain);
        const double len_sq = sim::vlength_sq(target);
        // Cut by length, not per axis, so the direction of the turn is kept: a 2 rad/s spin gives
        // 0.14 rad, scaled down to 0.09.
        if (len_sq > kHeadMax * kHeadMax) target = sim::vscale(target, kHeadMax / std::sqrt(len_sq));
      }
      // A frame-rate independent ease. At dt 1/60 s the blend is 1 - e^(-0.185) ≈ 0.17 of the gap,
      // and two half steps toward a fixed target land where one full step does.
      const double blend = 1.0 - std::exp(-dt / kHeadTimeS);
      rig.head = sim::vadd(rig.head, sim::vscale(sim::vsub(target, rig.head), blend));
      break;
    }
    case CameraMode::Chase: {
      // The same ease with smoothing_s: at 1/60 s and 0.12 s the blend is about 0.13. With dt
      // above 0 and smoothing_s of 0, exp(-inf) is 0, the blend is 1, and the rig snaps to the
      // ship.
      const double blend = 1.0 - std::exp(-dt / rig.smoothing_s);
      // Normalized each frame so rounding from repeated slerps does not build up.
      rig.orientation = sim::quat_normalize(sim::slerp_short(rig.orientation, ship.orientation, blend));
      // Rotated by the lagging rig orientation rather than the ship's, so the camera swings round
      // behind the ship with a delay.
      const sim::Vec3 offset = sim::vadd(rig.shake, {0.0, rig.chase_height, rig.chase_distance});
      rig.position = sim::vadd(ship.position, sim::quat_rotate(rig.orientation, offset));
      break;
    }
    case CameraMode::Detached:
      break;
  }
}

sim::Quat camera_world_pose(const CameraRig& rig) {
  switch (rig.mode) {
    case CameraMode::Cockpit: {
      sim::Quat q = rig.orientation;
      const double turn = sim::vlength(rig.head);
      // The rotation vector becomes axis and angle, turned by minus its length. Below 1e-9 rad the
      // axis division would blow up, so the turn is skipped. Yaw and then pitch are applied in the
      // already turned frame.
      if (turn > 1e-9) q = sim::quat_mul(q, sim::quat_from_axis_angle(sim::vdiv(rig.head, turn), -turn));
      q = sim::quat_mul(q, sim::quat_from_axis_angle({0.0, 1.0, 0.0}, rig.look_yaw));
      return sim::quat_mul(q, sim::quat_from_axis_angle({1.0, 0.0, 0.0}, rig.look_pitch));
    }
    case CameraMode::Chase:
      return sim::quat_mul(rig.orientation, kChaseTilt);
    case CameraMode::Detached:
      break;
  }
  // Reached by detached mode, whose pose is whatever was last written into the rig.
  return rig.orientation;
}

// Returned column by column: the three rotated axes with w 0, then the translation with w 1.
std::array<std::array<float, 4>, 4> camera_view_rotation(const CameraRig& rig) {
  const sim::Quat q = view_basis(rig);
  const sim::Vec3 x = sim::quat_rotate(q, {1.0, 0.0, 0.0});
  const sim::Vec3 y = sim::quat_rotate(q, {0.0, 1.0, 0.0});
  const sim::Vec3 z = sim::quat_rotate(q, {0.0, 0.0, 1.0});
  const sim::Vec3 t = sim::vneg(sim::quat_rotate(q, rig.view_offset));
  const auto column = [](const sim::Vec3& v, float w) {
    return std::array<float, 4>{static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]), w};
  };
  return {column(x, 0.0f), column(y, 0.0f), column(z, 0.0f), column(t, 1.0f)};
}

CameraAxes camera_view_axes(const CameraRig& rig) {
  const sim::Quat q = view_basis(rig);
  return {to_f32(sim::quat_rotate(q, {1.0, 0.0, 0.0})), to_f32(sim::quat_rotate(q, {0.0, 1.0, 0.0}))};
}

void camera_adjust_fov(CameraRig& rig, float step_deg) {
  // Slot 1 is the cockpit field of view and slot 0 the chase one; detached mode also steps slot 0.
  float& fov = rig.fov_deg[rig.mode == CameraMode::Cockpit ? 1 : 0];
  // Held in double and cast back: 118 plus a 5 degree step gives 120.
  fov = static_cast<float>(sim::clamp(static_cast<double>(fov + step_deg), kMinFovDeg, kMaxFovDeg));
}

void camera_free_look_mouse(CameraRig& rig, double dx, double dy) {
  if (rig.mode != CameraMode::Cockpit) return;
  // Routed through camera_set_look_angles so the sum is clamped to the yaw and pitch ranges.
  camera_set_look_angles(rig, rig.look_yaw + dx * kFreeLookPerCount, rig.look_pitch + dy * kFreeLookPerCount);
}

void camera_set_look_angles(CameraRig& rig, double yaw, double pitch) {
  rig.look_yaw = sim::clamp(yaw, -kYawLimit, kYawLimit);
  rig.look_pitch = sim::clamp(pitch, kPitchMin, kPitchMax);
}

void camera_toggle_view(CameraRig& rig, const std::optional<sim::Vec3>& eye_m, const sim::ShipMotion* own_ship) {
  // Every mode other than chase becomes chase, so detached goes to chase, not cockpit.
  rig.mode = rig.mode == CameraMode::Chase ? CameraMode::Cockpit : CameraMode::Chase;
  rig.eye = eye_m.value_or(kDefaultEye);
  // One second makes the chase blend 1 - e^(-8.3), almost 1, so the rig lands on the ship's pose
  // instead of easing away from the old view.
  if (own_ship != nullptr) camera_rig_update(rig, *own_ship, 1.0);
}

}  // namespace hv::client
