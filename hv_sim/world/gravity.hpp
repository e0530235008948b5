// The two map features that move through the step without being ships: the black hole's pull on
// ships and ordnance, and the orbiting wreck, whose solids are posed in world space at the start
// of every step so that collisions and shots meet them where the wreck is now.
#pragma once

#include <vector>

#include "hv_sim/world/world.hpp"

namespace hv::sim {

// The black hole's acceleration (m/s²) at `point`, toward its centre. Zero at or beyond reach_m
// and within 1e-6 m of the centre; constant inside the horizon; in between it follows the knots
// 0 at reach_m, pull_ms2 at pull_m, no_return_ms2 at no_return_m, crush_ms2 at crush_m and
// horizon_ms2 at horizon_m: eased in from nothing across the outer zone (with the square of the
// depth), with the cube of the depth across the others. Radii out of order or NaN pull nothing.
Vec3 black_hole_pull_at(const BlackHoleDef& black_hole, const Vec3& point);

// velocity += pull at the current position × dt. The position is not moved: the pulled velocity
// carries the ship from the next step on.
void apply_black_hole_pull(const BlackHoleDef& black_hole, ShipMotion& motion, double dt);

// The pull as the ship control phase applies it after a ship flew: nothing without a black hole,
// and nothing for capital ships, which are too massive to be drawn in.
void pull_ship_toward_black_hole(const std::optional<BlackHoleDef>& black_hole, const ShipDef& def,
                                 ShipMotion& motion, double dt);

// The wreck's solids in world space at time_s, replacing what `out` held: one capsule per capsule
// solid, `segments` capsules of radius tube_m around each ring, or, when the wreck has no solids,
// max(1, proxy_count) spheres along its own X axis. Reuses `out`'s storage.
void pose_wreck_solids(const WreckDef& wreck, double time_s, std::vector<ObstacleCapsule>& out);

// The step's first act: empties wreck_capsules and, when the world has a wreck, poses its solids
// for the world's current time.
void pose_world_wreck(SimWorld& world);

}  // namespace hv::sim
