// What a collision does to the ship that was struck. The collision phases have already moved the
// ship out of what it hit; this decides whether the contact only stops the motion into the surface
// (a graze off a raised shield) or bounces the ship back, and deals the collision damage to the
// shield half that faces the contact or to the bare hull. It is the only place where collisions
// damage or kill ships, and the only source of damage and death events with the collision cause.
#pragma once

#include <vector>

#include "hv_sim/world/world.hpp"

namespace hv::sim {

// Strikes ship `ship_index` against a surface with unit normal `normal` (from the struck thing
// toward the ship). `velocity` is the ship's velocity relative to what it struck, `closing_ms` the
// closing speed (positive when closing in). Bounces or grazes the ship's own velocity, then, unless
// it grazed, the ship is in collision cooldown, untargetable or a capital ship, deals damage and
// appends a damage event, followed by a death event when the hull reaches 0.
void apply_collision_impact(SimWorld& world, ShipIndex ship_index, const Vec3& normal, Vec3 velocity,
                            double closing_ms, std::vector<StepEvent>& events);

}  // namespace hv::sim
