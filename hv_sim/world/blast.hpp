// Area damage around a detonation, and whether a ship is hidden in cover.
#pragma once

#include <optional>
#include <vector>

#include "hv_sim/world/world.hpp"

namespace hv::sim {

// A cover density at which a ship counts as hidden in the cloud.
inline constexpr double kConcealedCoverDensity = 0.7;

// The blast of `weapon` (owned by ship `owner`) going off at `centre`: every live ship but the
// owner and `excluded` (the ship a direct hit already struck) whose hull sphere comes within
// blast_radius_m takes the weapon's damage, full with the centre inside the sphere and falling
// linearly to nothing at blast_radius_m beyond its edge, on the side facing the centre. Team-mates
// of the owner are spared unless the world has friendly fire; ships of team 0 never are. Ships in
// index order; the hits and kills go to `events` (kill weapon texts left for the caller).
void apply_blast_damage(SimWorld& world, const WeaponDef& weapon, ShipIndex owner, std::optional<ShipIndex> excluded,
                        const Vec3& centre, std::vector<StepEvent>& events);

// Whether ship n sits in sight-blocking cover: inside a crack column or a blocking vapour cloud,
// or where the cover clouds are at least 0.7 dense. n must be a ship index of the world.
bool ship_concealed(const SimWorld& world, ShipIndex n);

}  // namespace hv::sim
