/*
 * Moves each rig part's value toward a target taken from the frame's animation inputs, then turns
 * the values into one matrix per part. update_ship_anim_drivers makes two passes: the first reads
 * every part to learn the interlock state (outer wings fully out, any pylon out, skids matching
 * the gear, any door short of open), and the second picks each part's target, overrides it for the
 * sequenced parts and steps the value at the part's rate. rig_part_matrices eases the values where
 * a part asks, rotates each part about its pivot and chains it onto its parent's matrix.
 */
#include "hv_client/game/ship_rig.hpp"

#include <fmt/format.h>

#include <cmath>

#include "hv_client/hud/placement.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {
namespace {

// A part value at or past this counts as all the way out (or in, below 1 - it).
constexpr float kRigSettled = 0.99f;
// A value at or below this counts as fully in; it is also how close a skid must be to the gear
// input to count as settled.
constexpr float kRigNear = 0.01f;
// A frame longer than this moves the parts no further: a hitch never snaps a part across.
constexpr float kRigMaxStepS = 0.25f;
constexpr float kRigDegToRad = 0.017453292f;

float rig_min(float a, float b) { return static_cast<float>(sim::nan_min(a, b)); }
float rig_max(float a, float b) { return static_cast<float>(sim::nan_max(a, b)); }
float rig_clamp(float v, float lo, float hi) { return static_cast<float>(sim::clamp(v, lo, hi)); }

// Parts are grouped by name prefix, so every part whose name starts with the prefix, such as one
// per side, joins the same sequence.
bool rig_prefix(const RigPart& p, std::string_view prefix) { return p.name.starts_with(prefix); }

}  // namespace

void update_ship_anim_drivers(std::span<float> values, const ShipRig& rig, const ShipAnimInput& input, float dt) {
  // Only as many parts as both the values and the rig hold are touched; extra entries on either
  // side are left as they are.
  const std::size_t n = std::min(values.size(), rig.parts.size());
  const float gear = rig_clamp(input.gear, 0.0f, 1.0f);
  // The flags start at what holds for a rig without those parts: wings out, skids settled, no
  // pylon out, no door short of open.
  bool wings_out = true, pylon_out = false, skids_settled = true, doors_not_open = false;
  for (std::size_t i = 0; i < n; ++i) {
    const RigPart& p = rig.parts[i];
    const float v = values[i];
    if (rig_prefix(p, "wing_outer") && v < kRigSettled) wings_out = false;  // a NaN value is passed over
    if (rig_prefix(p, "cannon_pylon") && v > kRigNear) pylon_out = true;
    // Written as !(<=) so that a NaN skid value counts as not settled.
    if ((rig_prefix(p, "skid_nose") || rig_prefix(p, "skid_main")) && !(std::fabs(v - gear) <= kRigNear))
      skids_settled = false;
    if (rig_prefix(p, "skid_door") && v < kRigSettled) doors_not_open = true;
  }
  // A fold input of half or more counts as folding; both the pylon and the wing sequence read it.
  const bool folding = input.wing_fold >= 0.5f;
  // A negative dt moves nothing, and a long frame counts as 0.25 s.
  const float step_dt = rig_clamp(dt, 0.0f, kRigMaxStepS);
  for (std::size_t i = 0; i < n; ++i) {
    const RigPart& p = rig.parts[i];
    // Right-hand parts take the roll mirrored, so the two sides deflect opposite ways.
    const float s = p.left ? 1.0f : -1.0f;
    float target = 0.0f;
    switch (p.driver) {
      // Elevon mix: roll 0.5 and pitch 0.3 give the left part 0.2 and the right part -0.8.
      case RigDriver::pitch_roll: target = rig_max(s * input.roll - input.pitch, -1.0f); break;
      case RigDriver::roll_flap: target = rig_max(s * input.roll, -1.0f); break;
      case RigDriver::yaw: target = rig_max(input.yaw, -1.0f); break;
      case RigDriver::drift: target = rig_max(input.yaw * (input.drift ? 1.0f : 0.4f), -1.0f); break;
      // One-sided drivers have their lower bound at 0; the upper bound of 1 is applied for every
      // driver just below.
      case RigDriver::brake: target = rig_max(input.brake, 0.0f); break;
      case RigDriver::wing_fold: target = rig_max(input.wing_fold, 0.0f); break;
      case RigDriver::canopy: target = rig_max(input.canopy, 0.0f); break;
      case RigDriver::missile_bay: target = rig_max(input.missile_bay, 0.0f); break;
      case RigDriver::chaff: target = rig_max(input.chaff, 0.0f); break;
      case RigDriver::gear: target = rig_max(input.gear, 0.0f); break;
    }
    target = rig_min(target, 1.0f);
    float& value = values[i];
    if (rig_prefix(p, "skid_nose") || rig_prefix(p, "skid_main")) {
      // A skid holds its place while any door is still opening, unless every skid already matches
      // the gear.
      if (doors_not_open && !skids_settled) target = value;  // the skids wait for their doors
    } else if (rig_prefix(p, "skid_door")) {
      // The doors open while any skid is travelling and close once all skids match the gear.
      target = skids_settled ? 0.0f : 1.0f;
    } else if (rig_prefix(p, "cannon_pylon")) {
      // Pylons come out only while folding and with every outer wing fully out; otherwise they
      // retract.
      target = folding && wings_out ? 1.0f : 0.0f;
    } else if (rig_prefix(p, "wing_outer")) {
      // When unfolding, the wings wait until every pylon is back within 0.01 of in.
      if (pylon_out && !folding) target = value;  // the wings wait until the pylons are in
    }
    const float turn = std::fabs(p.deg);
    // A part with no travel has nothing to pace, so it takes its target at once.
    if (turn < 0.001f) {
      value = target;
      continue;
    }
    // The step is a share of the full travel: a 90 deg/s part turning 45 deg over a 0.1 s frame
    // moves 0.2, so 0 to 1 takes five frames.
    const float step = p.rate_deg_s * step_dt / turn;
    // The clamp stops the value exactly on its target instead of passing it.
    value = value + rig_clamp(target - value, -step, step);
  }
}

// Matrices are built in part order, so a parent must come before its children to be used.
void rig_part_matrices(std::span<const float> values, const ShipRig& rig, std::vector<Mat4f>& out) {
  out.clear();
  for (std::size_t i = 0; i < rig.parts.size(); ++i) {
    const RigPart& p = rig.parts[i];
    // A part with no value entry is drawn at rest.
    float v = i < values.size() ? values[i] : 0.0f;
    // Smoothstep after clamping to 0..1: a value of 0.25 becomes 0.15625, and 0.5 stays 0.5.
    if (p.eased && !p.surface) {
      v = rig_clamp(v, 0.0f, 1.0f);
      v = v * v * (3.0f - 2.0f * v);
    }
    const float angle = v * p.deg * kRigDegToRad;
    Mat4f local{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    // A zero axis or a zero angle leaves the part at its rest place.
    const bool has_axis = p.axis != std::array<float, 3>{0.0f, 0.0f, 0.0f};
    if (angle != 0.0f && has_axis) {
      const float h = angle * 0.5f;
      const float sh = std::sin(h);
      const float x = p.axis[0] * sh, y = p.axis[1] * sh, z = p.axis[2] * sh, w = std::cos(h);
      // The rotation's columns from the quaternion.
      local[0] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0};
      local[1] = {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0};
      local[2] = {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0};
      const auto& c = p.pivot;
      // Translation t = c - R·c keeps the pivot fixed while the rest of the part turns about it.
      for (std::size_t r = 0; r < 3; ++r) {
        local[3][r] = c[r] - (local[0][r] * c[0] + local[1][r] * c[1] + local[2][r] * c[2]);
      }
    }
    // The parent's matrix is applied after the part's own turn; a parent index not yet built gives
    // the part its local matrix alone.
    out.push_back(p.parent && *p.parent < out.size() ? hud_mul(out[*p.parent], local) : local);
  }
}

// Allocating form of the overload above, sized for one matrix per part.
std::vector<Mat4f> rig_part_matrices(std::span<const float> values, const ShipRig& rig) {
  std::vector<Mat4f> out;
  out.reserve(rig.parts.size());
  rig_part_matrices(values, rig, out);
  return out;
}

}  // namespace hv::client
