/*
 * Declares how fog is read from JSON, with every key optional so that a missing key keeps the
 * FogDef default, and checks a loaded fog rule by rule, returning the text of the first failure.
 */
#include "hv_sim/maps/fog.hpp"

#include <fmt/format.h>

#include <string>

#include "hv_json/record.hpp"
#include "hv_sim/number_rules.hpp"
#include "hv_sim/maps/check.hpp"

namespace hv::sim {

using hv::json::field;
using hv::json::RecordSpec;
using hv::json::Tag;

const RecordSpec& json_record(Tag<FogDef>) {
  static const RecordSpec spec("FogDef", {
      field<&FogDef::colour>("colour"),
      field<&FogDef::density>("density"),
      field<&FogDef::noise_scale>("noise_scale"),
      field<&FogDef::shaft_strength>("shaft_strength"),
      field<&FogDef::rim_radius_m>("rim_radius_m"),
      field<&FogDef::axis_factor>("axis_factor"),
  });
  return spec;
}

MapCheck validate_fog(const FogDef& f) {
  // -0.0 counts as 0.
  if (!within(f.colour[0], 0.0f, 20.0f) || !within(f.colour[1], 0.0f, 20.0f) || !within(f.colour[2], 0.0f, 20.0f)) {
    return fail("map: fog.colour must be three numbers from 0 to 20");
  }
  if (!within(f.density, 0.0f, kMaxFogDensity)) {
    // The limit is printed with six decimals, so the text shows 0.000667.
    return fail(fmt::format("map: fog.density must be from 0 to {:.6f} (the most that keeps a ship readable at 600 m)",
                            kMaxFogDensity));
  }
  // Each remaining rule tests one number against its range in turn; the first one out of range
  // returns, and the later ones are never read.
  if (!within(f.noise_scale, 50.0f, 5000.0f)) return fail("map: fog.noise_scale must be from 50 to 5000");
  if (!within(f.shaft_strength, 0.0f, 4.0f)) return fail("map: fog.shaft_strength must be from 0 to 4");
  if (!within(f.rim_radius_m, 0.0f, 20000.0f)) return fail("map: fog.rim_radius_m must be from 0 to 20000");
  if (!within(f.axis_factor, 0.0f, 1.0f)) return fail("map: fog.axis_factor must be from 0 to 1");
  return {};
}

}  // namespace hv::sim
