// A capital's lance: a forward beam that waits for an enemy in its field ahead of the ship,
// charges for its telegraph time (long enough for the target to see it coming and get out), then
// fires for beam_s, striking every enemy in the field once, and cools down. Against a ship without
// capital parts the beam is lethal unless the hit is refused or sheltered.
#pragma once

#include <span>
#include <vector>

#include "hv_sim/world/world.hpp"

namespace hv::sim {

// Whether ship `ship` is in the lance field of capital `capital`, and how far inside: for a
// cylinder field the distance from its axis (m), for a cone the angle off the nose (radians).
struct LanceFieldHit {
  bool in_field = false;
  double measure = 0.0;

  bool operator==(const LanceFieldHit&) const = default;
};

// The field runs from the capital's centre along its nose, out to range_m: a cylinder of
// cylinder_radius_m when the lance has one, else a cone of half_angle_deg. A ship at the centre is
// never in a cone. Both indices must be ships of the world.
LanceFieldHit lance_target_in_field(std::span<const ShipState> ships, ShipIndex capital, ShipIndex ship,
                                    const LanceDef& lance);

// One step of capital `capital`'s lance (its first lance part; others do nothing). Called by the
// capital weapons phase; does nothing without a lance block or a lance part.
void step_capital_lance(SimWorld& world, ShipIndex capital, double dt, std::vector<StepEvent>& events);

}  // namespace hv::sim
