/*
 * Cuts a triangle list into fragments by clustering triangle centroids. build_wreck_fragments
 * seeds the clusters by farthest-point selection, starting from the centroid of smallest z, and
 * refines them with six rounds of nearest-seed assignment and recentring. It then asks
 * wreck_edge_triangles which triangles face another fragment, and copies each cluster's vertices
 * relative to its seed, adding wreck_vertex_jitter of the absolute position and darkening edge
 * triangles. wreck_edge_triangles buckets centroids on a grid and passes over cells held wholly by
 * the triangle's own fragment; for small or non-finite input it falls back to
 * wreck_edge_triangles_all_pairs. build_debris_chunk_mesh stands apart and builds a fixed, uneven
 * icosahedron.
 */
#include "hv_client/mesh/wreck_fragments.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace hv::client {
namespace {

using P3 = std::array<float, 3>;

// Each round assigns every triangle to its nearest seed and then moves each seed to the mean of
// its triangles. After the last round, owner and members match the final assignment, and each seed
// with members is the mean of its own centroids.
constexpr int kRefineIterations = 6;
// A triangle is on a broken edge when another fragment's centroid lies within this share of its
// squared distance from the seed (never less than half a square metre of it).
constexpr float kEdgeShare = 0.35f;
constexpr float kEdgeFloor = 0.5f;
// Scales each jitter component into [-0.35, 0.35).
constexpr float kJitterScale = 0.7f;

float wreck_dist2(const P3& a, const P3& b) {
  const float dx = a[0] - b[0];
  const float dy = a[1] - b[1];
  const float dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// Example: a triangle 10 m from its seed gets reach2 = 0.35 x 100 = 35, a reach of about 5.9 m. A
// triangle at the seed still gets 0.35 x 0.5 = 0.175.
float wreck_edge_reach2(const P3& centroid, const P3& seed) {
  return kEdgeShare * std::max(wreck_dist2(seed, centroid), kEdgeFloor);
}

// Whether any triangle of another fragment lies within the reach of triangle t, looked for in
// the triangles listed by `candidates`.
template <typename Range>
bool wreck_near_other(std::size_t t, std::span<const P3> centroids, std::span<const std::uint32_t> owner,
                      float reach2, const Range& candidates) {
  for (const std::size_t u : candidates) {
    // Triangle t itself shares its owner and is passed over. The test is strict, so a centroid
    // exactly at the reach does not count.
    if (owner[u] != owner[t] && wreck_dist2(centroids[u], centroids[t]) < reach2) return true;
  }
  return false;
}

float wreck_fract(float v) { return v - std::floor(v); }

// The indices 0 .. n - 1, for the plain comparison against every triangle.
struct WreckIndexRange {
  std::size_t n;
  struct It {
    std::size_t i;
    std::size_t operator*() const { return i; }
    It& operator++() {
      ++i;
      return *this;
    }
    bool operator!=(const It& o) const { return i != o.i; }
  };
  It begin() const { return {0}; }
  It end() const { return {n}; }
};

}  // namespace

// Rounding to the nearest eighth makes the nudge a function of the rounded position, so a corner
// shared by two fragments moves alike in both (x = 0.26 rounds to rx = 2). The three components
// use one sine hash at three phase offsets.
std::array<float, 3> wreck_vertex_jitter(const std::array<float, 3>& position) {
  const float rx = std::round(position[0] * 8.0f);
  const float ry = std::round(position[1] * 8.0f);
  const float rz = std::round(position[2] * 8.0f);
  const float h = (78.233f * ry + 12.9898f * rx) + 37.719f * rz;
  return {wreck_fract(std::sin(h) * 43758.5453f) - 0.5f, wreck_fract(std::sin(h + 1.7f) * 43758.5453f) - 0.5f,
          wreck_fract(std::sin(h + 3.1f) * 43758.5453f) - 0.5f};
}

// Makes n squared distance tests. The grid form falls back to this below 64 triangles or when the
// centroids are not all finite.
std::vector<bool> wreck_edge_triangles_all_pairs(std::span<const P3> centroids, std::span<const std::uint32_t> owner,
                                                 std::span<const P3> seeds) {
  std::vector<bool> edge(centroids.size(), false);
  const WreckIndexRange all{centroids.size()};
  for (std::size_t t = 0; t < centroids.size(); ++t) {
    edge[t] = wreck_near_other(t, centroids, owner, wreck_edge_reach2(centroids[t], seeds[owner[t]]), all);
  }
  return edge;
}

std::vector<bool> wreck_edge_triangles(std::span<const P3> centroids, std::span<const std::uint32_t> owner,
                                       std::span<const P3> seeds) {
  const std::size_t n = centroids.size();
  P3 low{}, high{};
  bool finite = true;
  // Builds the bounding box of the centroids and notes whether every coordinate is finite; low and
  // high start from the first centroid.
  for (std::size_t t = 0; t < n; ++t) {
    for (std::size_t a = 0; a < 3; ++a) {
      const float v = centroids[t][a];
      finite = finite && std::isfinite(v);
      low[a] = t == 0 ? v : std::min(low[a], v);
      high[a] = t == 0 ? v : std::max(high[a], v);
    }
  }
  const float longest = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
  // Centroids the grid cannot place (or a grid of one cell) leave only the plain comparison.
  if (n < 64 || !finite || !std::isfinite(longest) || !(longest > 0.0f)) {
    return wreck_edge_triangles_all_pairs(centroids, owner, seeds);
  }

  // About one centroid a cell: cbrt(n) cells along the longest axis, square cells.
  const float cell = longest / std::max(1.0f, std::cbrt(static_cast<float>(n)));
  std::array<std::size_t, 3> cells{};
  for (std::size_t a = 0; a < 3; ++a) {
    // Example: 1000 centroids spanning 50 m give 5 m cells, and an axis spanning 20 m gets 4 + 1 =
    // 5 cells. The +1 keeps the high end inside the grid, and 4096 bounds the count on each axis.
    cells[a] = static_cast<std::size_t>(std::min((high[a] - low[a]) / cell, 4096.0f)) + 1;
  }
  // Clamps to a valid cell: values at or below low, NaN included, give 0, and values past the box
  // give the last cell. The 1e7 bound keeps the cast to size_t in range.
  const auto cell_of = [&](std::size_t a, float v) {
    const float c = std::floor((v - low[a]) / cell);
    if (!(c > 0.0f)) return std::size_t{0};
    return std::min(static_cast<std::size_t>(std::min(c, 1e7f)), cells[a] - 1);
  };
  // Row-major index, with z varying fastest.
  const auto flat = [&](std::size_t x, std::size_t y, std::size_t z) { return (x * cells[1] + y) * cells[2] + z; };

  // The triangles bucketed by cell, each bucket in triangle order.
  const std::size_t total = cells[0] * cells[1] * cells[2];
  // A counting sort: each bucket's count goes in start[c + 1], and the prefix sums turn start into
  // offsets. Bucket c is then bucketed[start[c] .. start[c + 1]).
  std::vector<std::uint32_t> start(total + 1, 0);
  std::vector<std::size_t> home(n);
  for (std::size_t t = 0; t < n; ++t) {
    home[t] = flat(cell_of(0, centroids[t][0]), cell_of(1, centroids[t][1]), cell_of(2, centroids[t][2]));
    ++start[home[t] + 1];
  }
  for (std::size_t c = 0; c < total; ++c) start[c + 1] += start[c];
  std::vector<std::size_t> bucketed(n);
  // fill holds each bucket's next free slot; walking t upwards keeps each bucket in triangle
  // order.
  std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
  for (std::size_t t = 0; t < n; ++t) bucketed[fill[home[t]]++] = t;
  // The one fragment a cell's triangles all belong to (kMixedCell for several): most cells of a
  // search lie inside the triangle's own fragment and are passed over without a look inside.
  constexpr std::uint32_t kMixedCell = 0xffffffffu;
  std::vector<std::uint32_t> cell_owner(total, kMixedCell);
  for (std::size_t c = 0; c < total; ++c) {
    // Empty cells stay kMixedCell, which is why the search tests emptiness separately.
    if (start[c] == start[c + 1]) continue;
    const std::uint32_t first = owner[bucketed[start[c]]];
    bool single = true;
    for (std::uint32_t k = start[c] + 1; k < start[c + 1] && single; ++k) single = owner[bucketed[k]] == first;
    if (single) cell_owner[c] = first;
  }

  std::vector<bool> edge(n, false);
  for (std::size_t t = 0; t < n; ++t) {
    const float reach2 = wreck_edge_reach2(centroids[t], seeds[owner[t]]);
    const float reach = std::sqrt(reach2);
    // When the reach overflows float (a triangle very far from its seed), the grid bounds are
    // meaningless, so this triangle is checked against every triangle.
    if (!std::isfinite(reach)) {
      edge[t] = wreck_near_other(t, centroids, owner, reach2, WreckIndexRange{n});
      continue;
    }
    // One cell of slack on each side covers the rounding of the cell arithmetic.
    std::array<std::size_t, 3> lo{}, hi{};
    for (std::size_t a = 0; a < 3; ++a) {
      lo[a] = cell_of(a, centroids[t][a] - reach);
      lo[a] = lo[a] == 0 ? 0 : lo[a] - 1;
      hi[a] = std::min(cell_of(a, centroids[t][a] + reach) + 1, cells[a] - 1);
    }
    bool found = false;
    // The search stops at the first triangle of another fragment found within reach, since one is
    // enough.
    for (std::size_t x = lo[0]; x <= hi[0] && !found; ++x) {
      for (std::size_t y = lo[1]; y <= hi[1] && !found; ++y) {
        for (std::size_t z = lo[2]; z <= hi[2] && !found; ++z) {
          const std::size_t c = flat(x, y, z);
          // A cell holding only t's own fragment cannot contain another fragment's centroid, and
          // an empty cell has nothing to test.
          if (cell_owner[c] == owner[t] || start[c] == start[c + 1]) continue;
          const std::span<const std::size_t> in(bucketed.data() + start[c], start[c + 1] - start[c]);
          found = wreck_near_other(t, centroids, owner, reach2, in);
        }
      }
    }
    edge[t] = found;
  }
  return edge;
}

std::vector<WreckFragmentMesh> build_wreck_fragments(std::span<const FlatVertex> vertices, std::size_t count) {
  const std::size_t tris = vertices.size() / 3;
  // With kWreckFragmentSeeds = 9, a mesh needs at least 18 whole triangles.
  if (count < 2 || tris < 2 * count) return {};

  std::vector<P3> centroids(tris);
  for (std::size_t t = 0; t < tris; ++t) {
    for (std::size_t a = 0; a < 3; ++a) {
      centroids[t][a] =
          (vertices[3 * t].position[a] + vertices[3 * t + 1].position[a] + vertices[3 * t + 2].position[a]) / 3.0f;
    }
  }

  // Seeds: the lowest centroid, then each time the centroid farthest from every seed so far.
  std::vector<P3> seeds;
  seeds.reserve(count);
  // The first seed is the centroid of smallest z; ties keep the earliest triangle.
  std::size_t first = 0;
  for (std::size_t t = 1; t < tris; ++t) {
    if (centroids[t][2] < centroids[first][2]) first = t;
  }
  seeds.push_back(centroids[first]);
  // nearest holds each centroid's squared distance to the closest seed so far. It is updated after
  // every new seed, so choosing the next seed takes one pass.
  std::vector<float> nearest(tris);
  for (std::size_t t = 0; t < tris; ++t) nearest[t] = wreck_dist2(centroids[t], seeds[0]);
  while (seeds.size() < count) {
    std::size_t pick = 0;
    // Starting below zero lets the first triangle win even when every distance is 0.
    float best = -1.0f;
    for (std::size_t t = 0; t < tris; ++t) {
      if (nearest[t] >= best) {  // the last of equal distances wins
        best = nearest[t];
        pick = t;
      }
    }
    seeds.push_back(centroids[pick]);
    for (std::size_t t = 0; t < tris; ++t) nearest[t] = std::min(nearest[t], wreck_dist2(centroids[t], seeds.back()));
  }

  std::vector<std::uint32_t> owner(tris, 0);
  std::vector<P3> sums(count);
  std::vector<std::size_t> members(count);
  for (int iteration = 0; iteration < kRefineIterations; ++iteration) {
    for (std::size_t t = 0; t < tris; ++t) {
      // Ties go to the lower seed index, because only a strictly smaller distance replaces the
      // best.
      std::uint32_t best = 0;
      float best_d = wreck_dist2(centroids[t], seeds[0]);
      for (std::uint32_t s = 1; s < count; ++s) {
        const float d = wreck_dist2(centroids[t], seeds[s]);
        if (d < best_d) {
          best_d = d;
          best = s;
        }
      }
      owner[t] = best;
    }
    std::fill(sums.begin(), sums.end(), P3{});
    std::fill(members.begin(), members.end(), 0);
    for (std::size_t t = 0; t < tris; ++t) {
      for (std::size_t a = 0; a < 3; ++a) sums[owner[t]][a] += centroids[t][a];
      ++members[owner[t]];
    }
    for (std::size_t s = 0; s < count; ++s) {
      // A seed that gathered no triangles keeps its place.
      if (members[s] == 0) continue;
      for (std::size_t a = 0; a < 3; ++a) seeds[s][a] = sums[s][a] / static_cast<float>(members[s]);
    }
  }

  // The reach is measured from the recentred seeds, the same centres the fragments are built
  // around.
  const std::vector<bool> edge = wreck_edge_triangles(centroids, owner, seeds);
  std::vector<WreckFragmentMesh> fragments;
  for (std::size_t s = 0; s < count; ++s) {
    if (members[s] < 2) continue;
    WreckFragmentMesh f;
    f.centre = seeds[s];
    f.vertices.reserve(3 * members[s]);
    for (std::size_t t = 0; t < tris; ++t) {
      if (owner[t] != s) continue;
      for (std::size_t k = 0; k < 3; ++k) {
        FlatVertex v = vertices[3 * t + k];
        const P3 j = wreck_vertex_jitter(v.position);
        // The vertex becomes relative to the fragment's centre. The jitter comes from its absolute
        // position, so neighbouring fragments nudge shared corners alike.
        for (std::size_t a = 0; a < 3; ++a) v.position[a] = (v.position[a] - seeds[s][a]) + j[a] * kJitterScale;
        if (edge[t]) {
          // Darkens the colour to 35 percent with a small warm offset and cuts the fourth
          // component to 0.3 of its value: (0.5, 0.5, 0.5, 1) becomes (0.245, 0.225, 0.22, 0.3).
          v.color = {0.35f * v.color[0] + 0.07f, 0.35f * v.color[1] + 0.05f, 0.35f * v.color[2] + 0.045f,
                     v.color[3] * 0.3f};
        }
        f.vertices.push_back(v);
      }
    }
    fragments.push_back(std::move(f));
  }
  return fragments;
}

FlatTriangles build_debris_chunk_mesh() {
  // An icosahedron whose corners sit at uneven distances, so no two chunks look round.
  const float g = 0.5f * (1.0f + std::sqrt(5.0f));
  const std::array<P3, 12> dirs{{{-1, g, 0}, {1, g, 0}, {-1, -g, 0}, {1, -g, 0},
                                 {0, -1, g}, {0, 1, g}, {0, -1, -g}, {0, 1, -g},
                                 {g, 0, -1}, {g, 0, 1}, {-g, 0, -1}, {-g, 0, 1}}};
  // Each corner's distance from the origin, between 0.31 and 0.55, which makes the lump uneven and
  // roughly a metre across.
  constexpr std::array<float, 12> kReach{0.5f, 0.38f, 0.44f, 0.52f, 0.33f, 0.47f,
                                         0.41f, 0.55f, 0.36f, 0.49f, 0.43f, 0.31f};
  // Each face lists three indices into dirs; the order of the three sets the sign of the
  // cross-product normal below.
  constexpr std::array<std::array<std::uint8_t, 3>, 20> kFaces{{
      {0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
      {11, 10, 2}, {10, 7, 6}, {7, 1, 8}, {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8},
      {3, 8, 9}, {4, 9, 5}, {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1},
  }};
  std::array<P3, 12> corners{};
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const float len = std::sqrt(wreck_dist2(dirs[i], P3{}));
    for (std::size_t a = 0; a < 3; ++a) corners[i][a] = dirs[i][a] / len * kReach[i];
  }
  FlatTriangles out;
  out.reserve(3 * kFaces.size());
  for (std::size_t f = 0; f < kFaces.size(); ++f) {
    const P3& a = corners[kFaces[f][0]];
    const P3& b = corners[kFaces[f][1]];
    const P3& c = corners[kFaces[f][2]];
    const P3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const P3 v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    // One face normal is shared by all three vertices, which is what makes the chunk flat-shaded.
    P3 n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const float len = std::sqrt(wreck_dist2(n, P3{}));
    for (float& x : n) x /= len;
    // Scorched metal, a little lighter on every other face.
    const float shade = f % 2 == 0 ? 0.3f : 0.36f;
    for (const P3* p : {&a, &b, &c}) out.push_back({*p, n, {shade, shade * 0.97f, shade * 0.92f, 0.8f}});
  }
  return out;
}

}  // namespace hv::client
