// The moving sun of a crack map: its azimuth sweeps linearly from `from_deg` to `to_deg` over
// `over_s` seconds at a fixed elevation, and the scene light may take its own elevation.
// Directions are unit vectors from the scene towards the sun; azimuth 0 points along +x and 90
// along +z.
#pragma once

#include <optional>

#include "hv_sim/maps/crack.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::sim {

// The sun seen in the sky at time `t_s` of the match; none when the crack has no sun.
std::optional<Vec3> sun_path_direction(const CrackDef& crack, double t_s);
// The light falling on the scene: the same sweep at `light_elevation_deg` when the sun gives one.
std::optional<Vec3> sun_path_light_direction(const CrackDef& crack, double t_s);

}  // namespace hv::sim
