#include "hv_sim/maps/obstacle_index.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "hv_json/fatal.hpp"
#include "hv_sim/world/hull_hits.hpp"

namespace hv::sim {

namespace {

// Spheres per leaf: few enough that a leaf the path only grazes costs little, enough to keep the
// tree shallow.
constexpr size_t kLeafSpheres = 4;

// Coordinates and radii beyond this stay out of the tree (and a path beyond it scans every
// sphere): within it the squares and products of the hit test neither overflow nor lose the
// error bound below.
constexpr double kTreeRange = 1e60;

// How far the hit test may report a sphere met that the path misses. Rounding in its quadratic
// lets a path that passes a sphere by a hair still count, by at most a few 1e-8 of the
// magnitudes involved (the square root of the error of the discriminant); boxes are widened by
// 1e-5 of them, hundreds of times that, plus a little for numbers near zero.
constexpr double kRelativeSlack = 1e-5;
constexpr double kAbsoluteSlack = 1e-9;

// Directions shorter than this along an axis leave that axis to the box test alone: their
// reciprocal would overflow.
constexpr double kSlabMinDirection = 1e-300;

// Deeper than this a median split of 2^32 spheres cannot go.
constexpr size_t kMaxDepth = 64;

bool in_tree_range(double v) { return std::fabs(v) <= kTreeRange; }  // false for NaN

bool ordinary(const Vec3& p) { return in_tree_range(p[0]) && in_tree_range(p[1]) && in_tree_range(p[2]); }

double max_abs(const Vec3& p) { return std::max({std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])}); }

}  // namespace

ObstacleIndex::ObstacleIndex(std::span<const ObstacleSphere> spheres) {
  for (const ObstacleSphere& s : spheres) {
    const bool fits = ordinary(s.centre) && in_tree_range(s.radius_m);
    (fits ? spheres_ : loose_).push_back(s);
    if (fits) extent_ = std::max(extent_, max_abs(s.centre) + std::fabs(s.radius_m));
  }
  if (spheres_.size() > std::numeric_limits<uint32_t>::max()) hv::fatal("obstacle index: too many spheres");
  if (spheres_.empty()) return;
  nodes_.reserve(2 * (spheres_.size() / kLeafSpheres) + 64);
  build(spheres_, 0, 1);
}

uint32_t ObstacleIndex::build(std::span<ObstacleSphere> part, size_t offset, size_t depth) {
  if (depth > kMaxDepth) hv::fatal("obstacle index: tree too deep");
  const auto at = static_cast<uint32_t>(nodes_.size());
  nodes_.push_back({});

  Vec3 lo = part[0].centre;
  Vec3 hi = part[0].centre;
  Vec3 centre_lo = lo;
  Vec3 centre_hi = hi;
  for (const ObstacleSphere& s : part) {
    const double r = std::fabs(s.radius_m);
    for (size_t a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], s.centre[a] - r);
      hi[a] = std::max(hi[a], s.centre[a] + r);
      centre_lo[a] = std::min(centre_lo[a], s.centre[a]);
      centre_hi[a] = std::max(centre_hi[a], s.centre[a]);
    }
  }
  nodes_[at].lo = lo;
  nodes_[at].hi = hi;
  if (part.size() <= kLeafSpheres) {
    nodes_[at].first = static_cast<uint32_t>(offset);
    nodes_[at].count = static_cast<uint32_t>(part.size());
    return at;
  }

  // Halve the spheres along the axis their centres spread most on, the first half a whole number
  // of leaves so that leaves come out full.
  size_t axis = 0;
  for (size_t a = 1; a < 3; ++a) {
    if (centre_hi[a] - centre_lo[a] > centre_hi[axis] - centre_lo[axis]) axis = a;
  }
  const size_t half = std::max(kLeafSpheres, part.size() / 2 / kLeafSpheres * kLeafSpheres);
  std::nth_element(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(half), part.end(),
                   [axis](const ObstacleSphere& a, const ObstacleSphere& b) { return a.centre[axis] < b.centre[axis]; });
  build(part.first(half), offset, depth + 1);
  nodes_[at].first = build(part.subspan(half), offset + half, depth + 1);
  return at;
}

bool segment_hits_indexed(const ObstacleIndex& index, std::span<const ObstacleCapsule> capsules, const Vec3& p0,
                          const Vec3& p1, std::optional<double> limit) {
  if (!index.loose_.empty() && segment_hits_spheres(index.loose_, {}, p0, p1, limit)) return true;
  if (!capsules.empty() && segment_hits_spheres({}, capsules, p0, p1, limit)) return true;
  if (index.nodes_.empty()) return false;
  // A path the slack cannot be sized for is tested against every sphere.
  if (!ordinary(p0) || !ordinary(p1)) return segment_hits_spheres(index.spheres_, {}, p0, p1, limit);

  const double slack = kRelativeSlack * (std::max(max_abs(p0), max_abs(p1)) + index.extent_) + kAbsoluteSlack;
  Vec3 box_lo{};
  Vec3 box_hi{};
  Vec3 from_lo{};  // where the widened lower face is measured from
  Vec3 from_hi{};
  Vec3 inv{};
  bool slab[3] = {};
  for (size_t a = 0; a < 3; ++a) {
    box_lo[a] = std::min(p0[a], p1[a]) - slack;
    box_hi[a] = std::max(p0[a], p1[a]) + slack;
    from_lo[a] = p0[a] + slack;
    from_hi[a] = p0[a] - slack;
    const double d = p1[a] - p0[a];
    slab[a] = std::fabs(d) > kSlabMinDirection;
    inv[a] = slab[a] ? 1.0 / d : 0.0;
  }

  // A node's box, widened by the slack, against the path's box and then the path itself.
  const auto near_path = [&](const ObstacleIndex::Node& node) {
    double t_in = 0.0;
    double t_out = 1.0;
    for (size_t a = 0; a < 3; ++a) {
      if (node.hi[a] < box_lo[a] || node.lo[a] > box_hi[a]) return false;
      if (!slab[a]) continue;
      double t1 = (node.lo[a] - from_lo[a]) * inv[a];
      double t2 = (node.hi[a] - from_hi[a]) * inv[a];
      if (inv[a] < 0.0) std::swap(t1, t2);
      t_in = std::max(t_in, t1);
      t_out = std::min(t_out, t2);
    }
    return t_in <= t_out;
  };

  uint32_t stack[kMaxDepth + 1];
  size_t top = 0;
  stack[top++] = 0;
  while (top > 0) {
    const ObstacleIndex::Node& node = index.nodes_[stack[--top]];
    if (!near_path(node)) continue;
    if (node.count > 0) {
      const std::span<const ObstacleSphere> leaf(index.spheres_.data() + node.first, node.count);
      if (segment_hits_spheres(leaf, {}, p0, p1, limit)) return true;
      continue;
    }
    const auto self = static_cast<uint32_t>(&node - index.nodes_.data());
    stack[top++] = node.first;
    stack[top++] = self + 1;
  }
  return false;
}

}  // namespace hv::sim
