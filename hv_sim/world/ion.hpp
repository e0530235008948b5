// A capital's ion cannons: each intact ion part watches a cone ahead of the ship from its own
// seat, charges for its telegraph time while any enemy is in that cone, and then fires a burst of
// ion bolts at once toward the nearest one's lead point, each bolt with its own scatter.
#pragma once

#include <vector>

#include "hv_sim/world/world.hpp"

namespace hv::sim {

// One step of capital `capital`'s ion parts, in part order; `weapon` is the ion block's weapon.
// Called by the capital weapons phase; does nothing without an ion block. Two draws from the
// world's generator per bolt, one weapon-fired event per burst (also for a burst of 0).
void step_capital_ion(SimWorld& world, ShipIndex capital, const WeaponDef& weapon, double dt,
                      std::vector<StepEvent>& events);

}  // namespace hv::sim
