// The round gauge of the cockpit (speed and throttle): a 270-degree scale with its face, ticks, red
// zone and numerals, a target band, a marker, the needle and the hub, as cockpit mesh instances.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "hv_client/hud/hud_meshes.hpp"
#include "hv_client/mesh/flat_vertex.hpp"
#include "hv_client/render/frame.hpp"

namespace hv::client {

inline constexpr uint8_t kDialBandNormal = 0;
inline constexpr uint8_t kDialBandBright = 1;
inline constexpr uint8_t kDialBandNone = 2;

// Scale positions are fractions of the sweep, 0 at its start (lower left), 1 at its end (lower
// right); anything outside 0..1 (NaN too) is pinned to the nearer end, NaN to the start.
struct DialParams {
  std::optional<double> redline;  // where the red zone starts; none: no red zone, ticks or numerals
  std::optional<double> marker;   // a short green tick
  std::optional<Vec3f> facing;    // the way the face looks; none: toward the eye
  Vec4f needle_colour{};          // the counterweight takes 0.6 of it
  double band_lo = 0.0;
  double band_hi = 0.0;
  uint8_t band = kDialBandNone;
  double value = 0.0;  // the needle
  Vec3f centre{};
  float radius = 0.0f;
  bool baked_face = false;  // the cockpit model carries face, ticks, red zone and numerals
};

// The dial's angle for scale position t: 0 at the top of the scale (local -z), 135 degrees either side.
float dial_angle(double t);

// The dial's own frame: frame x T(centre) x Q, Q turning +y (the face normal) onto the facing.
Mat4f dial_frame(const Mat4f& frame, const DialParams& params);

// Appends the dial's 27 to 263 instances to `out` (which it only grows).
void hud_dial(std::vector<MeshInstance>& out, const HudMeshes& set, const Mat4f& frame, const DialParams& params);

}  // namespace hv::client
