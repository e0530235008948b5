// Area damage around a detonation, and whether a ship is hidden in cover.
#pragma once

#include "hv_sim/world/world.hpp"

namespace hv::sim {

// A cover density at which a ship counts as hidden in the cloud.
inline constexpr double kConcealedCoverDensity = 0.7;

// Whether ship n sits in sight-blocking cover: inside a crack column or a blocking vapour cloud,
// or where the cover clouds are at least 0.7 dense. n must be a ship index of the world.
bool ship_concealed(const SimWorld& world, ShipIndex n);

}  // namespace hv::sim
