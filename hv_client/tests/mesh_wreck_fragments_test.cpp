#include "hv_client/mesh/wreck_fragments.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

namespace hv::client {
namespace mesh_wreck_fragments_test {
namespace {

using P3 = std::array<float, 3>;

// A small triangle around `c`, tinted fully, coloured `colour`.
void add_triangle(FlatTriangles& out, const P3& c, float colour = 0.8f, float size = 0.1f) {
  const std::array<P3, 3> corners{{{c[0] - size, c[1], c[2]}, {c[0] + size, c[1], c[2]}, {c[0], c[1] + size, c[2]}}};
  for (const P3& p : corners) out.push_back({p, {0.0f, 0.0f, 1.0f}, {colour, colour, colour, 1.0f}});
}

// `n` small triangles spread along x, 1 m apart.
FlatTriangles row_of(std::size_t n) {
  FlatTriangles out;
  for (std::size_t i = 0; i < n; ++i) add_triangle(out, {static_cast<float>(i), 0.0f, 0.0f});
  return out;
}

// A lumpy shell of triangles: a few hundred centroids over a ship-like ellipsoid.
FlatTriangles shell(std::size_t n, std::uint32_t seed) {
  FlatTriangles out;
  std::uint32_t s = seed;
  const auto next = [&s] {
    s = s * 1664525u + 1013904223u;
    return static_cast<float>(s >> 8) / 16777216.0f;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const float u = 6.2831853f * next();
    const float v = 2.0f * next() - 1.0f;
    const float r = std::sqrt(1.0f - v * v);
    add_triangle(out, {12.0f * r * std::cos(u), 3.0f * r * std::sin(u), 5.0f * v}, next(), 0.3f);
  }
  return out;
}

std::size_t triangle_total(const std::vector<WreckFragmentMesh>& fragments) {
  std::size_t n = 0;
  for (const auto& f : fragments) n += f.vertices.size() / 3;
  return n;
}

TEST(WreckFragments, TooFewTrianglesOrSeedsGiveNone) {
  struct Case {
    std::size_t vertices;
    std::size_t count;
    bool some;
  };
  const Case cases[] = {
      {3 * 17, 9, false},  // fewer than twice the seeds
      {3 * 18, 9, true},   // exactly twice: it runs
      {55, 9, true},       // 18 whole triangles and one vertex left over
      {53, 9, false},      // 17 whole triangles
      {3 * 40, 1, false},  // one seed is no cut
      {3 * 40, 0, false},
  };
  for (const Case& c : cases) {
    const FlatTriangles all = row_of(40);
    const auto fragments = build_wreck_fragments(std::span(all).first(c.vertices), c.count);
    EXPECT_EQ(!fragments.empty(), c.some) << c.vertices << " vertices, " << c.count << " seeds";
  }
  // The leftover vertex of 55 is ignored: the cut is that of the 18 whole triangles.
  const FlatTriangles all = row_of(40);
  const auto cut = build_wreck_fragments(std::span(all).first(55), 9);
  EXPECT_EQ(cut, build_wreck_fragments(std::span(all).first(54), 9));
  EXPECT_NE(cut, build_wreck_fragments(std::span(all).first(57), 9));
}

TEST(WreckFragments, SeedsWithOneTriangleGiveNoFragment) {
  // Groups 100 m apart: three-triangle clusters and lone triangles. Nine seeds land one in each
  // group; the lone triangles' seeds give no fragment.
  const auto groups = [](std::size_t clusters, std::size_t singles) {
    FlatTriangles mesh;
    for (std::size_t g = 0; g < clusters; ++g) {
      for (float dx : {0.0f, 0.2f, 0.4f}) add_triangle(mesh, {100.0f * static_cast<float>(g) + dx, 0.0f, 0.0f});
    }
    for (std::size_t g = 0; g < singles; ++g) add_triangle(mesh, {0.0f, 1000.0f * static_cast<float>(g + 1), 0.0f});
    return mesh;
  };
  const auto seven = build_wreck_fragments(groups(7, 2), 9);
  EXPECT_EQ(seven.size(), 7u);
  EXPECT_EQ(triangle_total(seven), 21u);
  const auto eight = build_wreck_fragments(groups(8, 1), 9);
  EXPECT_EQ(eight.size(), 8u);
  for (const auto& f : eight) EXPECT_EQ(f.vertices.size(), 9u);
}

TEST(WreckFragments, VerticesAreRelativeToTheCentreWithASharedNudge) {
  const FlatTriangles mesh = shell(300, 7);
  const auto fragments = build_wreck_fragments(mesh, 9);
  ASSERT_EQ(fragments.size(), 9u);
  // Every source vertex appears once, moved into its fragment's frame by its own nudge: adding the
  // centre back and taking the nudge away gives the source position again.
  std::map<std::array<float, 3>, int> seen;
  for (const FlatVertex& v : mesh) ++seen[v.position];
  std::size_t matched = 0;
  for (const auto& f : fragments) {
    for (const FlatVertex& v : f.vertices) {
      bool found = false;
      for (const auto& [p, count] : seen) {
        const P3 j = wreck_vertex_jitter(p);
        bool same = true;
        for (std::size_t a = 0; a < 3; ++a) same = same && v.position[a] == (p[a] - f.centre[a]) + j[a] * 0.7f;
        if (same) {
          found = true;
          break;
        }
      }
      matched += found;
    }
  }
  EXPECT_EQ(matched, mesh.size());
  EXPECT_EQ(triangle_total(fragments), 300u);
  // The nudge depends on the position alone and stays within half a unit.
  const P3 p{1.25f, -3.5f, 0.0625f};
  EXPECT_EQ(wreck_vertex_jitter(p), wreck_vertex_jitter(P3{1.25f, -3.5f, 0.0625f}));
  for (float j : wreck_vertex_jitter(p)) EXPECT_TRUE(j >= -0.5f && j < 0.5f);
  // The same mesh always cuts the same way.
  EXPECT_EQ(build_wreck_fragments(mesh, 9), fragments);
}

TEST(WreckFragments, BrokenEdgesAreScorchedAndInteriorsKeepTheirColour) {
  // Twenty triangles 0.1 m apart cut in two halves (0 to 0.9 m and 1.0 to 1.9 m). With every
  // centroid within sqrt(0.5) of its seed, the reach is sqrt(0.35 x 0.5) ~ 0.418 m: triangles from
  // 0.6 m on see the other half and are scorched, those at 0.5 m and below keep their colour.
  FlatTriangles mesh;
  const float colour = 0.6f;
  for (int i = 0; i < 20; ++i) add_triangle(mesh, {0.1f * static_cast<float>(i), 0.0f, 0.0f}, colour, 0.02f);
  const auto fragments = build_wreck_fragments(mesh, 2);
  ASSERT_EQ(fragments.size(), 2u);
  const WreckFragmentMesh& first = fragments[0];
  ASSERT_EQ(first.vertices.size(), 30u);
  EXPECT_NEAR(first.centre[0], 0.45f, 1e-5f);
  for (std::size_t t = 0; t < 10; ++t) {
    const FlatVertex& v = first.vertices[3 * t];
    if (t <= 5) {
      EXPECT_EQ(v.color, (std::array<float, 4>{colour, colour, colour, 1.0f})) << t;
    } else {
      EXPECT_FLOAT_EQ(v.color[0], 0.35f * colour + 0.07f) << t;
      EXPECT_FLOAT_EQ(v.color[1], 0.35f * colour + 0.05f) << t;
      EXPECT_FLOAT_EQ(v.color[2], 0.35f * colour + 0.045f) << t;
      EXPECT_FLOAT_EQ(v.color[3], 0.3f) << t;
    }
  }
}

TEST(WreckFragments, GridEdgeTestMatchesEveryPairComparison) {
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    for (const std::size_t n : {70u, 200u, 600u}) {
      const FlatTriangles mesh = shell(n, seed);
      std::vector<P3> centroids;
      for (std::size_t t = 0; t < n; ++t) {
        P3 c{};
        for (std::size_t a = 0; a < 3; ++a) {
          c[a] = (mesh[3 * t].position[a] + mesh[3 * t + 1].position[a] + mesh[3 * t + 2].position[a]) / 3.0f;
        }
        centroids.push_back(c);
      }
      // Owners by octant of a few seeds, so fragments meet along planes.
      const std::vector<P3> seeds{{-6, 0, 0}, {6, 0, 0}, {0, 2, 3}, {0, -2, -3}, {0, 0, 0}};
      std::vector<std::uint32_t> owner;
      for (const P3& c : centroids) {
        std::uint32_t best = 0;
        float d = 1e30f;
        for (std::uint32_t s = 0; s < seeds.size(); ++s) {
          const float dx = c[0] - seeds[s][0], dy = c[1] - seeds[s][1], dz = c[2] - seeds[s][2];
          if (dx * dx + dy * dy + dz * dz < d) {
            d = dx * dx + dy * dy + dz * dz;
            best = s;
          }
        }
        owner.push_back(best);
      }
      const auto grid = wreck_edge_triangles(centroids, owner, seeds);
      EXPECT_EQ(grid, wreck_edge_triangles_all_pairs(centroids, owner, seeds)) << seed << " " << n;
      EXPECT_GT(std::count(grid.begin(), grid.end(), true), 0);
      EXPECT_GT(std::count(grid.begin(), grid.end(), false), 0);
    }
  }
}

TEST(WreckFragments, DebrisChunkIsAClosedOutwardFacingLump) {
  const FlatTriangles chunk = build_debris_chunk_mesh();
  ASSERT_EQ(chunk.size(), 60u);
  for (std::size_t t = 0; t < chunk.size(); t += 3) {
    P3 c{};
    for (std::size_t a = 0; a < 3; ++a) {
      c[a] = (chunk[t].position[a] + chunk[t + 1].position[a] + chunk[t + 2].position[a]) / 3.0f;
    }
    const P3& n = chunk[t].normal;
    EXPECT_GT(c[0] * n[0] + c[1] * n[1] + c[2] * n[2], 0.0f) << "face " << t / 3 << " faces inward";
    EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5f);
    for (std::size_t k = 0; k < 3; ++k) {
      for (float p : chunk[t + k].position) EXPECT_LE(std::fabs(p), 0.55f);
      EXPECT_GT(chunk[t + k].color[3], 0.0f);
    }
  }
}

}  // namespace
}  // namespace mesh_wreck_fragments_test
}  // namespace hv::client
