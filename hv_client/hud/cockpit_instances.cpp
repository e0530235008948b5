/*
 * Makes the own ship's cockpit draw records. The shell and planet display are placed by copying
 * the camera's view rotation into the instance rows. A moving part's pose chains one axis-angle
 * turn per motion, each scaled by a clamped control input, and wraps the result about the part's
 * pivot. A named model is drawn only when its name maps to an entry in the model table.
 */
#include "hv_client/hud/cockpit_instances.hpp"

#include <cmath>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/hud/cockpit_set.hpp"

namespace hv::client {
namespace {

using Mat3f = std::array<std::array<float, 3>, 3>;  // [row][column]

// The view rotation's four rows become the instance's four rows unchanged; tint and material keep
// their defaults.
MeshInstance view_fixed_instance(const CameraRig& camera, std::uint64_t mesh) {
  const Mat4f m = camera_view_rotation(camera);
  MeshInstance out;
  out.instance.m0 = m[0];
  out.instance.m1 = m[1];
  out.instance.m2 = m[2];
  out.instance.m3 = m[3];
  out.mesh = mesh;
  return out;
}

// The control value a motion follows, held to -1..1; NaN leaves the part at rest.
float motion_input(MotionInput input, const std::array<float, 3>& pitch_roll_yaw, float throttle) {
  float v = 0.0f;
  switch (input) {
    case MotionInput::pitch: v = pitch_roll_yaw[0]; break;
    case MotionInput::roll: v = pitch_roll_yaw[1]; break;
    case MotionInput::yaw: v = pitch_roll_yaw[2]; break;
    // Throttle runs 0..1 and is centred: 0.75 becomes 0.5, 0 becomes -1.
    case MotionInput::throttle: v = (throttle - 0.5f) * 2.0f; break;
  }
  if (std::isnan(v)) return 0.0f;
  // Clamped to full deflection: 1.7 becomes 1 and -3 becomes -1.
  return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
}

// The right-handed turn by `angle` about the unit `axis` (Rodrigues).
Mat3f axis_angle(const Vec3f& n, float angle) {
  // `n` must be unit length; with n = (0,0,1) and angle 90° this gives the rotation taking x to y.
  const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  return {{{c + t * n[0] * n[0], t * n[0] * n[1] - s * n[2], t * n[0] * n[2] + s * n[1]},
           {t * n[1] * n[0] + s * n[2], c + t * n[1] * n[1], t * n[1] * n[2] - s * n[0]},
           {t * n[2] * n[0] - s * n[1], t * n[2] * n[1] + s * n[0], c + t * n[2] * n[2]}}};
}

Mat3f multiply(const Mat3f& a, const Mat3f& b) {
  Mat3f out{};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  }
  return out;
}

}  // namespace

std::optional<MeshInstance> planet_display_instance(const CameraRig& camera, const CockpitSet& set,
                                                    std::string_view name) {
  const CockpitLayout& cockpit = cockpit_by_name(set, name);
  // Only a cockpit without a 3-D model shows the flat planet display.
  if (camera.mode != CameraMode::Cockpit || cockpit.has_model) return std::nullopt;
  return view_fixed_instance(camera, cockpit.planet_display);
}

std::optional<MeshInstance> cockpit_shell_instance(const CameraRig& camera, const CockpitSet& set,
                                                   std::string_view name) {
  const CockpitLayout& cockpit = cockpit_by_name(set, name);
  if (camera.mode != CameraMode::Cockpit || !cockpit.shell) return std::nullopt;
  return view_fixed_instance(camera, *cockpit.shell);
}

Mat4f cockpit_moving_part_pose(const CockpitPart& part, const std::array<float, 3>& pitch_roll_yaw, float throttle) {
  Mat3f r{{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
  // Each turn multiplies on the right, so it acts in the frame the earlier turns left. A motion of
  // 0.5 rad driven by pitch 0.4 turns 0.2 rad.
  for (const PartMotion& motion : part.motions) {
    const float turn = motion_input(motion.input, pitch_roll_yaw, throttle) * motion.angle;
    r = multiply(r, axis_angle(motion.axis, turn));
  }
  // translation(pivot) x R x translation(-pivot): the pivot stays where it is.
  const Vec3f& p = part.pivot;
  Mat4f out{};
  // `out[j]` receives column j of R, and `out[3]` is the translation p − R·p. For R a half turn
  // about z and pivot (1,0,0), that translation is (2,0,0), so the pivot maps to itself.
  for (std::size_t j = 0; j < 3; ++j) out[j] = {r[0][j], r[1][j], r[2][j], 0.0f};
  for (std::size_t i = 0; i < 3; ++i) out[3][i] = p[i] - (r[i][0] * p[0] + r[i][1] * p[1] + r[i][2] * p[2]);
  out[3][3] = 1.0f;
  return out;
}

std::optional<ModelDraw> named_model_instance(const std::map<std::string, std::uint64_t, std::less<>>& models,
                                              std::optional<std::string_view> name, const Mat4f& transform,
                                              const Vec4f& colour) {
  // No name, or a name absent from `models`, draws nothing rather than failing.
  if (!name) return std::nullopt;
  const auto it = models.find(*name);
  if (it == models.end()) return std::nullopt;
  return ModelDraw{transform, colour, it->second};
}

}  // namespace hv::client
