// A static bounding-volume tree over a map's obstacle spheres. A map can hold 16000 liners and a
// column of spheres for each of 64 pylons, and every shot asks every step whether its path meets
// one of them: scanning them all is far too slow, so the tree is built once when a map is applied
// and each query tests only the spheres whose boxes the path comes near.
//
// The answers are segment_hits_spheres' own, bit for bit: the spheres that survive the tree are
// handed to that very function, and the tree only drops spheres that no rounding of it could
// report as met (its boxes are widened by far more than its arithmetic can err).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hv_sim/geometry.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::sim {

class ObstacleIndex {
 public:
  ObstacleIndex() = default;  // no spheres
  explicit ObstacleIndex(std::span<const ObstacleSphere> spheres);

  // The number of spheres it was built from.
  size_t size() const { return spheres_.size() + loose_.size(); }

 private:
  friend bool segment_hits_indexed(const ObstacleIndex& index, std::span<const ObstacleCapsule> capsules,
                                   const Vec3& p0, const Vec3& p1, std::optional<double> limit);

  // A leaf holds `count` spheres from `first`; an inner node's children are the next node and
  // `first`.
  struct Node {
    Vec3 lo{};
    Vec3 hi{};
    uint32_t first = 0;
    uint32_t count = 0;
  };

  uint32_t build(std::span<ObstacleSphere> part, size_t offset, size_t depth);

  std::vector<ObstacleSphere> spheres_;  // in tree order: each leaf's spheres side by side
  std::vector<Node> nodes_;              // depth first, the root at 0
  std::vector<ObstacleSphere> loose_;    // not finite or beyond the tree's range: tested every time
  double extent_ = 0.0;                  // the largest |coordinate| + |radius| in the tree
};

// Exactly segment_hits_spheres(spheres, capsules, p0, p1, limit) for the spheres the index was
// built from, in any order. Allocates nothing.
bool segment_hits_indexed(const ObstacleIndex& index, std::span<const ObstacleCapsule> capsules, const Vec3& p0,
                          const Vec3& p1, std::optional<double> limit);

}  // namespace hv::sim
