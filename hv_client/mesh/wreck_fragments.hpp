// Cutting a flat-shaded ship mesh into the fragments it breaks into when the ship is destroyed:
// its triangles clustered around seed points, each cluster an independent mesh around its own
// centre, with the broken edges scorched and every vertex nudged by a function of its position
// alone, so that neighbouring fragments still fit where they broke apart. Fully deterministic.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "hv_client/mesh/flat_vertex.hpp"

namespace hv::client {

// The fragments the model catalog cuts every ship mesh into.
inline constexpr std::size_t kWreckFragmentSeeds = 9;

// One fragment: its triangles (three vertices each) relative to `centre`, the fragment's place in
// the source mesh's space.
struct WreckFragmentMesh {
  FlatTriangles vertices;
  std::array<float, 3> centre{};

  bool operator==(const WreckFragmentMesh&) const = default;
};

// Cuts the triangle list `vertices` (trailing vertices that make no whole triangle are ignored)
// into at most `count` fragments. Fewer than 2 seeds, or fewer than 2 x `count` triangles, give
// none; a seed that gathers fewer than 2 triangles gives no fragment.
std::vector<WreckFragmentMesh> build_wreck_fragments(std::span<const FlatVertex> vertices, std::size_t count);

// Which triangles lie on a broken edge: a triangle is on one when a centroid of another
// fragment's triangle is nearer to its own centroid than sqrt(0.35 x max(d, 0.5)), d being the
// squared distance from its seed. `owner[t]` is triangle t's seed. The first form buckets the
// centroids on a uniform grid; the second compares all pairs. Both give the same answer.
std::vector<bool> wreck_edge_triangles(std::span<const std::array<float, 3>> centroids,
                                       std::span<const std::uint32_t> owner,
                                       std::span<const std::array<float, 3>> seeds);
std::vector<bool> wreck_edge_triangles_all_pairs(std::span<const std::array<float, 3>> centroids,
                                                 std::span<const std::uint32_t> owner,
                                                 std::span<const std::array<float, 3>> seeds);

// The nudge of a vertex at `position` (before it is scaled by 0.7): each component in [-0.5, 0.5).
std::array<float, 3> wreck_vertex_jitter(const std::array<float, 3>& position);

// The generic chunk a ship without a wreck shape breaks into: a battered twenty-faced lump about a
// metre across, centred on the origin, flat-shaded, its hull colour mostly given over to the tint.
FlatTriangles build_debris_chunk_mesh();

}  // namespace hv::client
