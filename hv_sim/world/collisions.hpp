// The collision phases of the step, run in this order: ships against the map's obstacle spheres
// and the wreck's solids, against the habitat and crack terrain, small ships against the solid
// hulls of capital ships, and small ships against each other. Each phase moves fighters and
// corvettes out of what they overlap and hands every contact to apply_collision_impact, which
// bounces and damages; frigates and capital ships are never moved by collisions.
#pragma once

#include <span>
#include <vector>

#include "hv_sim/world/world.hpp"

namespace hv::sim {

// Obstacles within this depth of the ship count as not penetrated when a wedged ship is placed.
inline constexpr double FEASIBLE_DEPTH_M = 1e-4;

// The speed, shared by mass, at which two overlapping ships are pushed apart.
inline constexpr double SEPARATION_KICK_MS = 10.0;

// Fighters and corvettes against `obstacle_spheres` and `wreck_capsules`: ski suction within the
// ski band, a push-out and impact for each obstacle run into, and for a ship wedged between
// several, the nearest position that penetrates none, with its velocity made to slide along them.
// `start_positions` holds each ship's position at the start of the step, before flight (by ship
// index; a ship beyond it uses its current position): a wedged ship that cannot be placed backs
// up toward it.
void step_obstacle_collisions(SimWorld& world, double dt, std::span<const Vec3> start_positions,
                              std::vector<StepEvent>& events);

// Fighters and corvettes (as spheres of their hit radius) against the habitat surface, or, only
// when the habitat does not touch them, the crack surface.
void step_surface_collisions(SimWorld& world, std::vector<StepEvent>& events);

// Free-flying fighters and corvettes against the hull boxes of every live capital ship with a solid
// hull; also clears a ship's spawn grace once it overlaps no solid hull.
void step_hull_collisions(SimWorld& world, std::vector<StepEvent>& events);

// Overlapping pairs of fighters and corvettes are pushed apart (the lighter one further), kicked
// apart, and struck when they were closing; only when the world's `ship_collisions` is set.
void step_ship_collisions(SimWorld& world, std::vector<StepEvent>& events);

}  // namespace hv::sim
