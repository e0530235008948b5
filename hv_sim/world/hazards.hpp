// The map's two lethal hazards, each a phase of the step after the collisions: the black hole's
// crush, which wears down ships deep in its well and swallows those that cross its horizon, and
// the pylon beams, which destroy any ship that touches a beam or passes through the sheet of light
// between the two beams of a link.
//
// Only ships in free flight are at risk: alive, not landing or docked, not riding a launch lane,
// and not capital ships. A death is credited to the ship's last attacker when it still earns it
// (credited_killer, damage.hpp); otherwise it is reported as damage without an attacker.
#pragma once

#include <vector>

#include "hv_sim/world/world.hpp"

namespace hv::sim {

// The black hole phase; nothing without a black hole. Between crush_m and the horizon a ship loses
// hull at a rate rising linearly from 0 to crush_dps; at or inside the horizon it dies at once.
// Damage events for ships that live, kill or fatal damage events and a death event for those that
// die.
void apply_black_hole_crush(SimWorld& world, double dt, std::vector<StepEvent>& events);

// The pylon beam phase; nothing without beams. A ship dies when its hull radius plus 2 m reaches
// a beam line, or when it crossed or lies within that reach of a link's sheet; the crossing is
// judged over the last sixtieth of a second of its velocity, whatever the step's length.
void apply_pylon_beams(SimWorld& world, std::vector<StepEvent>& events);

}  // namespace hv::sim
