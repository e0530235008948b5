// Where a straight path meets the solid things of the world: a capital's hull blocks (in the
// capital's own frame) and the world's obstacle spheres and capsules (in world space). Shots ask
// these every step, so each test takes its inputs by reference, allocates nothing and stops at the
// first decisive shape. Pure functions; every figure is metres and every sum is f64.
//
// A segment runs from p0 to p1; its point at parameter t is p0 + t·(p1 − p0), t from 0 to 1. The
// entry parameter of a segment and a shape is the smallest t at which the segment is inside the
// shape; a segment that starts inside enters at 0. Touching a surface counts as meeting it.
#pragma once

#include <optional>
#include <span>

#include "hv_sim/defs/capital.hpp"
#include "hv_sim/geometry.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::sim {

// Whether a segment meets a shape, and its entry parameter; `t` means something only on a hit,
// and then lies in 0..1.
struct SegmentHit {
  bool hit = false;
  double t = 0.0;

  bool operator==(const SegmentHit&) const = default;
};

// A shot's path p0..p1 (capital frame) against one block of the shape shots strike.
//
// Along x this always tests -half_width..half_width and ignores the block's explicit `x`, unlike
// clear_of_hull_blocks, and it skips no block for an empty range (a block flat in y still stops a
// shot that crosses it). The difference is deliberate, and the game's capital data is authored
// for it: a block that shots strike (from `hit_blocks`, or from `hull_blocks` when a capital has
// no `hit_blocks`) needs a half_width that covers all the hull it stands for, off-centre parts
// included, because its explicit `x` is never consulted here.
SegmentHit segment_vs_hull_block(const HullBlock& block, const Vec3& p0, const Vec3& p1);

// Whether the sight line from a (a point on the capital, such as a turret) to b is free of the
// capital's `hull_blocks`, both in the capital's frame. The first 4 m from a never block, so a
// turret seated in the hull can see out of it; blocks with an empty or inverted range never block.
bool clear_of_hull_blocks(const CapitalDef& capital, const Vec3& a, const Vec3& b);

// Whether the segment p0..p1 meets one of the spheres, or else one of the capsules; with a limit,
// only an entry strictly before that parameter counts (the step passes the parameter of the
// nearest ship struck, to learn whether an obstacle stops the shot first).
bool segment_hits_spheres(std::span<const ObstacleSphere> spheres, std::span<const ObstacleCapsule> capsules,
                          const Vec3& p0, const Vec3& p1, std::optional<double> limit);

// The segment p0..p1 against the capsule of radius r around the segment a..b: whether some point
// of it comes within r of a..b, and the smallest such t ((true, 0) when p0 already does). Ends
// closer than 1e-6 m make a sphere of radius r around a.
SegmentHit swept_sphere_vs_capsule(const Vec3& p0, const Vec3& p1, const Vec3& a, const Vec3& b, double r);

}  // namespace hv::sim
