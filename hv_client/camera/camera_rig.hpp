// The match camera: it follows the pilot's ship behind and above it (chase), from the pilot's eye
// with a head that lags the ship's turns and a free look (cockpit), or stays where it was
// (detached). Its position is the origin every match-view draw is placed relative to.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "hv_sim/sim_math.hpp"

namespace hv::sim {
struct ShipMotion;
}

namespace hv::client {

enum class CameraMode : std::uint8_t { Chase = 0, Cockpit = 1, Detached = 2 };

struct CameraRig {
  sim::Quat orientation{};
  sim::Vec3 position{};             // world position: the frame's origin
  double chase_distance = 24.0;     // metres behind the ship (local +z)
  double chase_height = 6.0;        // metres above the ship (local +y)
  double smoothing_s = 0.12;        // chase time constant
  sim::Vec3 shake{};                // offset in ship or rig axes, set by the match update
  sim::Vec3 head{};                 // head turn as a rotation vector (axis times angle, radians)
  double look_yaw = 0.0;            // free look, radians
  double look_pitch = 0.0;
  sim::Vec3 view_offset{};          // extra eye offset set by the match update
  sim::Vec3 eye{0.0, 0.4, 0.8};     // the pilot's eye in ship axes
  std::array<float, 2> fov_deg{75.0f, 80.0f};  // [chase, cockpit]
  float fov_offset_deg = 0.0f;      // added to the active field of view
  float near_m = 0.5f;              // chase and detached views; the cockpit view uses kCockpitNearM
  float far_m = 20000.0f;
  CameraMode mode = CameraMode::Chase;
  bool head_motion = true;          // the head turn follows the ship
  bool clean_hud = false;           // hides the off-screen target arrow, for a clear look around
};

inline constexpr float kCockpitNearM = 0.05f;
inline constexpr float kMinFovDeg = 50.0f;
inline constexpr float kMaxFovDeg = 120.0f;
// The chase view looks down: the rig orientation followed by this rotation about x. These are the
// sine and cosine of 2.5 degrees, so the quaternion turns the view 5 degrees; the framing of every
// chase shot depends on the value, so it is kept exactly.
inline constexpr sim::Quat kChaseTilt{-0.043619387365336, 0.0, 0.0, 0.9990482215818578};

// A rig in chase mode seated behind and above the ship.
CameraRig camera_rig_new(const sim::ShipMotion& ship);

// The per-frame follow. A non-finite or negative dt moves nothing, so one bad frame time cannot
// leave the camera at NaN for the rest of the match.
void camera_rig_update(CameraRig& rig, const sim::ShipMotion& ship, double dt);

// The camera's world orientation: with head turn and free look in the cockpit, with the chase tilt
// in chase mode, the rig's own when detached. The position is `rig.position`.
sim::Quat camera_world_pose(const CameraRig& rig);

// Columns: the rig orientation's rotated x, y and z axes (chase tilt in chase mode; no head turn
// or free look), and a translation of minus view_offset turned by that rotation. The HUD and the
// frame builder place camera-fixed geometry with it.
std::array<std::array<float, 4>, 4> camera_view_rotation(const CameraRig& rig);

struct CameraAxes {
  std::array<float, 3> right{};
  std::array<float, 3> up{};
};
// The right and up axes for camera-facing billboards (chase tilt in chase mode only).
CameraAxes camera_view_axes(const CameraRig& rig);

// The active field of view (the cockpit one in cockpit mode, else the chase one) stepped and held
// to 50..120 degrees.
void camera_adjust_fov(CameraRig& rig, float step_deg);
// Mouse free look, in cockpit mode only.
void camera_free_look_mouse(CameraRig& rig, double dx, double dy);
// Both look angles set and held to their ranges, in any mode.
void camera_set_look_angles(CameraRig& rig, double yaw, double pitch);

// The rig half of switching views: cockpit from chase, chase from cockpit or detached. The eye
// becomes the own ship's `eye_m` (the default eye when it has none); with a ship the rig is
// re-seated at once by a one-second update.
void camera_toggle_view(CameraRig& rig, const std::optional<sim::Vec3>& eye_m, const sim::ShipMotion* own_ship);

}  // namespace hv::client
