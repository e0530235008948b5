// Shield regeneration, once per step for every ship in free flight. An ordinary ship keeps one pool
// split into a front and a rear half that the pilot biases with the shield focus, and refills it
// after a quiet spell at a pace set by the shields power level. A capital keeps four facings that
// regrow on their own clocks while the bridge stands, and a facing whose generators are all lost
// stays down.
#pragma once

#include "hv_sim/world/world.hpp"

namespace hv::sim {

// One step of an ordinary ship's shield (a definition without a capital block): the pool held to
// 0..max_shield, the halves moved toward the focus's split, and regeneration once the delay for
// the power level has passed (none at level 0; faster while the shield restarts from empty).
void update_ship_shields(ShipState& ship, const ShipDef& def, double dt);

// One step of a capital's facings; does nothing without a capital block or a capital state.
// `shield` ends as the sum of the four facings.
void update_capital_facing_shields(ShipState& ship, const ShipDef& def, double dt);

}  // namespace hv::sim
