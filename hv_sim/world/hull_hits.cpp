#include "hv_sim/world/hull_hits.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace hv::sim {

namespace {

// A direction component smaller than this runs parallel to that pair of faces: the segment is
// either between them for its whole length or never.
constexpr double kParallel = 1e-12;

// Turrets sit in the hull: the first stretch of their sight line never counts as blocked.
constexpr double kSightClearanceM = 4.0;

// Segments shorter than 1e-6 m are points.
constexpr double kPointLengthSq = 1e-12;

using Range = std::array<double, 2>;

// Two f64 side by side. Arithmetic on them is lane by lane with IEEE rounding, the same bits as
// two scalar operations, but one instruction each; and a lane-wise choice is never a branch.
typedef double Lanes __attribute__((vector_size(16)));

// Lane by lane, the smaller and the larger of two numbers that are not NaN: nan_min and nan_max to
// the bit for such operands, ties included (the first operand wins).
inline Lanes lesser(Lanes a, Lanes b) { return b < a ? b : a; }
inline Lanes greater(Lanes a, Lanes b) { return a < b ? b : a; }

// The same lanes as bits, for the sign bit.
typedef int64_t LaneBits __attribute__((vector_size(16)));
constexpr LaneBits kSignBits{INT64_MIN, INT64_MIN};

inline Lanes abs_lanes(Lanes v) { return reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(v) & ~kSignBits); }

// v with its sign flipped where `sign` is negative: v times ±1, which is exact.
inline Lanes times_sign_of(Lanes v, Lanes sign) {
  return reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(v) ^ (reinterpret_cast<LaneBits>(sign) & kSignBits));
}

// The box x × y × z against the segment s + t·d, t in 0..1, step by step; every face included.
//
// Each pair of faces narrows the interval [tmin, tmax] of t inside the box, and the block is
// missed as soon as it is empty. A pair the segment runs parallel to (|d| < 1e-12) leaves the
// interval as it is, but misses when s lies outside it. min and max ignore a NaN operand.
[[gnu::noinline]] SegmentHit slab_test_stepwise(const Vec3& s, const Vec3& d, Range x, Range y, Range z) {
  double tmin = 0.0;
  double tmax = 1.0;
  if (std::fabs(d[0]) < kParallel) {
    if (s[0] > x[1] || s[0] < x[0]) return {};
  } else {
    const double t1 = (x[0] - s[0]) / d[0];
    const double t2 = (x[1] - s[0]) / d[0];
    tmin = nan_max(nan_min(t1, t2), 0.0);
    tmax = nan_min(nan_max(t1, t2), 1.0);
    if (tmin > tmax) return {};
  }
  const Range* ranges[] = {&y, &z};
  for (size_t axis = 1; axis < 3; ++axis) {
    const Range& r = *ranges[axis - 1];
    if (std::fabs(d[axis]) < kParallel) {
      if (s[axis] < r[0] || s[axis] > r[1]) return {};
      continue;
    }
    const double t1 = (r[0] - s[axis]) / d[axis];
    const double t2 = (r[1] - s[axis]) / d[axis];
    tmin = nan_max(tmin, nan_min(t1, t2));
    tmax = nan_min(tmax, nan_max(t1, t2));
    if (tmin > tmax) return {};
  }
  return {true, tmin};
}

// The same test, shaped for the stream of shots of a real step, in which no pair of faces is
// parallel and no face parameter is NaN; anything else goes to slab_test_stepwise. Its answers
// are the stepwise test's, bit for bit.
//
// Most blocks lie wholly ahead of a shot's short path, or wholly behind it, along some axis (along
// z most often: a capital's blocks are slices along its keel, and one step of a shot crosses few
// of them, so z is asked first and alone), and that is settled before dividing. When both
// numerators of an axis exceed the divisor in magnitude, both face parameters round to more than
// 1 if they share its sign (for doubles n > d > 0, n is at least the next double after d, so
// n / d exceeds 1 by more than half an ulp of 1) and to less than -1 if not. Either way tmin > 1
// or tmax < 0 at that axis, and the interval only narrows after it. An infinite divisor is never
// exceeded, so its NaN quotients never meet this shortcut; the numerators are the very ones the
// divisions use.
//
// Then, with no NaN about, lesser and greater are the helpers' min and max, and the answer does
// not depend on stopping early: tmin only grows and tmax only shrinks, so an interval once empty
// stays empty, and one look after all three pairs answers as stopping at the first empty one
// would, without a branch per pair that random shots keep mispredicting. tmin and -tmax ride in
// the two lanes of one vector, so one lane-wise `greater` narrows both ends (lesser(a, b) is
// exactly -greater(-a, -b)).
[[gnu::always_inline]] inline SegmentHit slab_test(const Vec3& s, const Vec3& d, const Range& x, const Range& y,
                                                   const Range& z) {
  const double n_z_lower = z[0] - s[2];
  const double n_z_upper = z[1] - s[2];
  const double abs_d_z = std::fabs(d[2]);
  const double along_z_lower = std::copysign(1.0, d[2]) * n_z_lower;
  const double along_z_upper = std::copysign(1.0, d[2]) * n_z_upper;
  if ((abs_d_z >= kParallel) & (((along_z_lower > abs_d_z) & (along_z_upper > abs_d_z)) |
                                ((along_z_lower < -abs_d_z) & (along_z_upper < -abs_d_z)))) {
    return {};
  }

  const Lanes s_xy{s[0], s[1]};
  const Lanes d_xy{d[0], d[1]};
  const Lanes n_lower_xy = Lanes{x[0], y[0]} - s_xy;
  const Lanes n_upper_xy = Lanes{x[1], y[1]} - s_xy;
  const Lanes abs_d_xy = abs_lanes(d_xy);
  const Lanes along_lower_xy = times_sign_of(n_lower_xy, d_xy);
  const Lanes along_upper_xy = times_sign_of(n_upper_xy, d_xy);
  const auto far_xy = (abs_d_xy >= kParallel) &
                      (((along_lower_xy > abs_d_xy) & (along_upper_xy > abs_d_xy)) |
                       ((along_lower_xy < -abs_d_xy) & (along_upper_xy < -abs_d_xy)));
  if ((far_xy[0] | far_xy[1]) != 0) return {};

  const Lanes d_z{d[2], d[2]};
  const Lanes n_z{n_z_lower, n_z_upper};
  const Lanes t_lower_xy = n_lower_xy / d_xy;
  const Lanes t_upper_xy = n_upper_xy / d_xy;
  const Lanes t_z = n_z / d_z;
  const auto unusual = (t_lower_xy != t_lower_xy) | (t_upper_xy != t_upper_xy) | (t_z != t_z) |
                       (abs_d_xy < kParallel) | (Lanes{abs_d_z, abs_d_z} < kParallel);
  if ((unusual[0] | unusual[1]) != 0) [[unlikely]] return slab_test_stepwise(s, d, x, y, z);

  const Lanes low_xy = lesser(t_lower_xy, t_upper_xy);
  const Lanes high_xy = greater(t_lower_xy, t_upper_xy);
  const Lanes z_swapped{t_z[1], t_z[0]};
  const Lanes low_z = lesser(t_z, z_swapped);
  const Lanes high_z = greater(t_z, z_swapped);

  Lanes interval = greater(Lanes{low_xy[0], -high_xy[0]}, Lanes{0.0, -1.0});  // (tmin, -tmax)
  interval = greater(interval, Lanes{low_xy[1], -high_xy[1]});
  interval = greater(interval, Lanes{low_z[0], -high_z[0]});
  const double tmin = interval[0];
  const double tmax = -interval[1];
  return {!(tmin > tmax), tmin};
}

inline bool proper_range(const Range& r) { return r[0] < r[1]; }

// The first t in 0..1 at which m + t·n (m: the start relative to the centre) lies within radius
// r of the centre. The root is taken as c / (-b + √disc), which stays accurate when the path
// barely moves, where the textbook (-b - √disc) / a cancels to noise.
inline SegmentHit sphere_entry(const Vec3& m, const Vec3& n, double r) {
  const double a = vdot(n, n);
  const double b = vdot(m, n);
  const double c = vdot(m, m) - r * r;
  if (c <= 0.0) return {true, 0.0};
  if (!(b < 0.0)) return {};  // not closing in
  const double disc = b * b - a * c;
  if (!(disc >= 0.0)) return {};
  const double t = c / (-b + std::sqrt(disc));
  if (!(t >= 0.0 && t <= 1.0)) return {};
  return {true, t};
}

}  // namespace

SegmentHit segment_vs_hull_block(const HullBlock& block, const Vec3& p0, const Vec3& p1) {
  const Range x{-block.half_width, block.half_width};
  return slab_test(p0, vsub(p1, p0), x, block.y, block.z);
}

bool clear_of_hull_blocks(const CapitalDef& capital, const Vec3& a, const Vec3& b) {
  const Vec3 ab = vsub(b, a);
  const double length = vlength(ab);
  if (length <= kSightClearanceM) return true;
  if (capital.hull_blocks.empty()) return true;
  const Vec3 s = vadd(a, vscale(ab, kSightClearanceM / length));
  const Vec3 d = vsub(b, s);
  for (const HullBlock& block : capital.hull_blocks) {
    const Range x = block.x ? *block.x : Range{-block.half_width, block.half_width};
    if (!proper_range(x) || !proper_range(block.y) || !proper_range(block.z)) continue;
    if (slab_test(s, d, x, block.y, block.z).hit) return false;
  }
  return true;
}

bool segment_hits_spheres(std::span<const ObstacleSphere> spheres, std::span<const ObstacleCapsule> capsules,
                          const Vec3& p0, const Vec3& p1, std::optional<double> limit) {
  const Vec3 c = vsub(p1, p0);
  const double len_sq = vdot(c, c);
  const auto before_limit = [&](double t) { return !limit || *limit > t; };

  if (len_sq < kPointLengthSq) {
    // A point is inside a sphere or not; with a limit it counts only when the limit lets t = 0 in.
    if (before_limit(0.0)) {
      for (const ObstacleSphere& sphere : spheres) {
        const double r = sphere.radius_m;
        if (r * r >= vlength_sq(vsub(p0, sphere.centre))) return true;
      }
    }
  } else {
    for (const ObstacleSphere& sphere : spheres) {
      const double r = sphere.radius_m;
      const Vec3 m = vsub(p0, sphere.centre);
      const double h = vdot(m, m) - r * r;
      double t = 0.0;
      if (!(h <= 0.0)) {
        const double k = 2.0 * vdot(m, c);
        const double disc = k * k - 4.0 * len_sq * h;
        if (disc < 0.0) continue;
        t = (-k - std::sqrt(disc)) / (2.0 * len_sq);
        if (!(t >= 0.0 && t <= 1.0)) continue;
      }
      if (before_limit(t)) return true;
    }
  }

  for (const ObstacleCapsule& capsule : capsules) {
    const SegmentHit hit = swept_sphere_vs_capsule(p0, p1, capsule.a, capsule.b, capsule.radius_m);
    if (hit.hit && before_limit(hit.t)) return true;
  }
  return false;
}

SegmentHit swept_sphere_vs_capsule(const Vec3& p0, const Vec3& p1, const Vec3& a, const Vec3& b, double r) {
  const Vec3 n = vsub(p1, p0);
  const Vec3 m = vsub(p0, a);
  const Vec3 axis = vsub(b, a);
  const double axis_sq = vdot(axis, axis);
  const double r_sq = r * r;
  if (!(r >= 0.0)) return {};  // nothing lies within a negative distance

  if (axis_sq < kPointLengthSq) return sphere_entry(m, n, r);

  // Already within reach of the axis segment: the nearest axis point to p0 decides.
  const double along = clamp(vdot(m, axis) / axis_sq, 0.0, 1.0);
  if (vlength_sq(vsub(m, vscale(axis, along))) <= r_sq) return {true, 0.0};

  // From outside, the capsule is entered through its side (the finite cylinder) or through one of
  // its end caps. Every point of a cap lies within the infinite cylinder, so a side entry, when the
  // segment makes one, comes first; otherwise the earlier cap entry is the answer.
  //
  // Side: the distance to the axis line at t is |u + t·w| / |axis|, with u = axis × m and
  // w = axis × n; solve |u + t·w|² = |axis|²·r² for the first root, in the form that stays exact
  // as w shrinks toward a path parallel to the axis.
  const Vec3 u = vcross(axis, m);
  const Vec3 w = vcross(axis, n);
  const double qa = vdot(w, w);
  const double qb = vdot(u, w);
  const double qc = vdot(u, u) - axis_sq * r_sq;
  if (qc > 0.0 && qb < 0.0) {
    const double disc = qb * qb - qa * qc;
    if (disc >= 0.0) {
      const double t = qc / (-qb + std::sqrt(disc));
      const double foot = vdot(m, axis) + t * vdot(n, axis);  // where along the axis it enters
      if (t >= 0.0 && t <= 1.0 && foot >= 0.0 && foot <= axis_sq) return {true, t};
    }
  }
  const SegmentHit cap_a = sphere_entry(m, n, r);
  const SegmentHit cap_b = sphere_entry(vsub(p0, b), n, r);
  if (cap_a.hit && (!cap_b.hit || cap_a.t <= cap_b.t)) return cap_a;
  return cap_b;
}

}  // namespace hv::sim
