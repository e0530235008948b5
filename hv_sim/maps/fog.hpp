// The map's nebula fog: a glowing gas that thins with distance from the camera, lit through light
// shafts, optionally thinner along the world X axis than towards a drum map's walls. Numbers are
// single precision; every key has a default.
#pragma once

#include <array>

#include "hv_json/tag.hpp"
#include "hv_sim/maps/check.hpp"

namespace hv::sim {

// Beyond this density a ship 600 m away is lost in the gas.
inline constexpr float kMaxFogDensity = 0.00066666666f;  // one fifteen-hundredth

struct FogDef {
  std::array<float, 3> colour{0.1f, 0.08f, 0.2f};  // light the gas gives off, linear
  float density = 0.000033333334f;                  // per metre near the camera, one thirty-thousandth
  float noise_scale = 600.0f;                       // metres per tile of the noise pattern
  float shaft_strength = 1.0f;
  float rim_radius_m = 0.0f;  // full density this far from the X axis; 0 turns the thinning off
  float axis_factor = 1.0f;   // share of the full density left on the X axis

  bool operator==(const FogDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<FogDef>);

// The fog's rules, first failure only ("map: fog...."). Changes nothing.
MapCheck validate_fog(const FogDef& fog);

}  // namespace hv::sim
