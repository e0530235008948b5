#include "hv_client/render/chunked_terrain.hpp"
#include "hv_client/render/renderer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace hv::client::test {
namespace render_chunked_terrain_test {
namespace {

constexpr ChunkSwitches kNoSwitches{};

// One chunk whose box is the unit cube at the origin, with three levels.
ChunkedTerrain one_chunk(std::vector<float> lod_distances = {3500.0f, 7000.0f}) {
  ChunkedTerrain t;
  t.params = default_chunk_lod_params();
  t.params.lod_distances = std::move(lod_distances);
  TerrainChunk c;
  c.lods = {{0, 30}, {30, 42}, {42, 48}};
  c.bounds_min = {0, 0, 0};
  c.bounds_max = {1, 1, 1};
  t.chunks.push_back(c);
  t.lod_memory.assign(1, kChunkLodUnset);
  return t;
}

// The level drawn with the eye `distance` metres from the box along x.
int drawn_level(ChunkedTerrain& t, float distance, const ChunkCullMode& mode, const ChunkSwitches& sw = kNoSwitches) {
  std::vector<ChunkRange> out;
  cull_terrain_chunks(t, {1.0f + distance, 0.5f, 0.5f}, {0, 0, 0}, mode, out, sw);
  if (out.empty()) return -1;
  for (size_t k = 0; k < t.chunks[0].lods.size(); ++k) {
    if (t.chunks[0].lods[k] == out[0]) return static_cast<int>(k);
  }
  return -2;
}

ChunkCullMode shadow_mode(bool limited = false, float radius = 0.0f) {
  ChunkCullMode m;
  m.shadow = true;
  m.limited = limited;
  m.radius = radius;
  return m;
}

FlatVertex ground_vertex(std::array<float, 3> p, std::array<float, 3> n = {0, 1, 0}) {
  return {p, n, {0.4f, 0.4f, 0.4f, 0.0f}};
}

// A grid of squares, two triangles each, from `at(i, j)` over i < nx, j < nz.
template <class At>
std::vector<FlatVertex> grid(int nx, int nz, At&& at) {
  std::vector<FlatVertex> tris;
  for (int i = 0; i < nx; ++i) {
    for (int j = 0; j < nz; ++j) {
      const FlatVertex a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      for (const FlatVertex& v : {a, b, c, a, c, d}) tris.push_back(v);
    }
  }
  return tris;
}

std::set<uint32_t> used_vertices(const ChunkedTerrain& t, ChunkRange r) {
  return std::set<uint32_t>(t.indices.begin() + r.first, t.indices.begin() + r.second);
}

std::array<float, 3> face_normal(const ChunkedTerrain& t, uint32_t a, uint32_t b, uint32_t c) {
  const auto& pa = t.vertices[a].position;
  const auto& pb = t.vertices[b].position;
  const auto& pc = t.vertices[c].position;
  const std::array<float, 3> u = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
  const std::array<float, 3> v = {pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
  return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

}  // namespace

TEST(ChunkedTerrain, CameraLevelsFollowDistanceWithHysteresis) {
  const ChunkCullMode camera;
  struct Case {
    float distance;
    int level;
  };
  // Fresh chunks: a chunk must come 8 % past a threshold to coarsen.
  for (const Case c : {Case{3000, 0}, {5000, 1}, {8000, 2}, {3700, 0}, {3779, 0}, {3780, 1}, {7559, 1}, {7560, 2}}) {
    ChunkedTerrain t = one_chunk();
    EXPECT_EQ(drawn_level(t, c.distance, camera), c.level) << c.distance;
    EXPECT_EQ(t.lod_memory[0], c.level) << c.distance;
  }
  // Walking away and back: level 1 holds until 8 % inside the threshold.
  ChunkedTerrain t = one_chunk();
  for (const Case c : {Case{3700, 0}, {3790, 1}, {3300, 1}, {3221, 1}, {3219, 0}, {3700, 0}, {7600, 2}, {6500, 2},
                       {6439, 1}}) {
    EXPECT_EQ(drawn_level(t, c.distance, camera), c.level) << c.distance;
  }
}

TEST(ChunkedTerrain, ShadowLevelsAreOneCoarserLimitedByRadiusAndLeaveTheMemory) {
  ChunkedTerrain t = one_chunk();
  EXPECT_EQ(drawn_level(t, 3000, shadow_mode()), 1);
  EXPECT_EQ(drawn_level(t, 3600, shadow_mode()), 2);  // no hysteresis
  EXPECT_EQ(drawn_level(t, 8000, shadow_mode()), 2);  // the coarsest there is
  EXPECT_EQ(t.lod_memory[0], kChunkLodUnset);
  // The near cascade: only chunks within 40 m.
  EXPECT_EQ(drawn_level(t, 30, shadow_mode(true, 40)), 1);
  EXPECT_EQ(drawn_level(t, 40, shadow_mode(true, 40)), 1);
  EXPECT_EQ(drawn_level(t, 41, shadow_mode(true, 40)), -1);
  EXPECT_EQ(drawn_level(t, 200, shadow_mode(true, 250)), 1);
  // Without thresholds: camera level 0, shadows level 1.
  ChunkedTerrain flat = one_chunk({});
  EXPECT_EQ(drawn_level(flat, 9000, ChunkCullMode{}), 0);
  EXPECT_EQ(flat.lod_memory[0], 0);
  EXPECT_EQ(drawn_level(flat, 9000, shadow_mode()), 1);
}

TEST(ChunkedTerrain, SwitchesReadTheirVariablesStrictly) {
  struct Case {
    const char* max_lod;
    const char* lod0;
    const char* no_cull;
    uint32_t want_max;
    bool want_no_cull;
  };
  const uint32_t kAny = kChunkLodUnlimited;
  for (const Case c : {Case{nullptr, nullptr, nullptr, kAny, false},
                       {"1", nullptr, nullptr, 1, false},
                       {"+2", nullptr, nullptr, 2, false},
                       {"+", nullptr, nullptr, kAny, false},
                       {"two", nullptr, nullptr, kAny, false},
                       {"1x", nullptr, nullptr, kAny, false},
                       {"-1", nullptr, nullptr, kAny, false},
                       {"", "1", nullptr, 0, false},
                       {"abc", "1", nullptr, 0, false},
                       {"2", "1", nullptr, 2, false},
                       {nullptr, "true", nullptr, kAny, false},
                       {"99999999999999999999", nullptr, nullptr, kAny, false},
                       {nullptr, nullptr, "1", kAny, true},
                       {nullptr, nullptr, "true", kAny, false},
                       {nullptr, nullptr, "01", kAny, false}}) {
    const ChunkSwitches s = parse_chunk_switches(c.max_lod, c.lod0, c.no_cull);
    EXPECT_EQ(s.max_lod, c.want_max) << (c.max_lod ? c.max_lod : "-") << " " << (c.lod0 ? c.lod0 : "-");
    EXPECT_EQ(s.no_cull, c.want_no_cull) << (c.no_cull ? c.no_cull : "-");
  }
  // A cap of 1 holds the camera at 1 or finer and shadows at 2; level 0 only gives shadows 1.
  ChunkedTerrain t = one_chunk();
  const ChunkSwitches cap1 = parse_chunk_switches("1", nullptr, nullptr);
  EXPECT_EQ(drawn_level(t, 8000, ChunkCullMode{}, cap1), 1);
  EXPECT_EQ(drawn_level(t, 8000, shadow_mode(), cap1), 2);
  const ChunkSwitches lod0 = parse_chunk_switches(nullptr, "1", nullptr);
  EXPECT_EQ(drawn_level(t, 8000, ChunkCullMode{}, lod0), 0);
  EXPECT_EQ(drawn_level(t, 8000, shadow_mode(), lod0), 1);
}

TEST(ChunkedTerrain, ChunksBehindTheCameraAreCulledUnlessCullingIsOff) {
  // Looking down -z from the origin: a chunk at z = -100 is seen, one at z = +100 is behind.
  const float c = 1.0f, n = 0.1f, f = 20000.0f;
  const Mat4f view_proj = {{{c, 0, 0, 0}, {0, c, 0, 0}, {0, 0, n / (f - n), -1}, {0, 0, f * n / (f - n), 0}}};
  ChunkCullMode camera;
  camera.planes = frustum_planes(view_proj);
  for (const float z : {-100.0f, 100.0f}) {
    ChunkedTerrain t = one_chunk();
    std::vector<ChunkRange> out;
    // The offset moves the unit box to z; the eye sits at the origin of camera space.
    cull_terrain_chunks(t, {0.5f, 0.5f, -z}, {-0.5f, -0.5f, z}, camera, out, kNoSwitches);
    EXPECT_EQ(out.size(), z < 0 ? 1u : 0u) << z;
    EXPECT_EQ(t.lod_memory[0], 0) << "the level is remembered also for a culled chunk";
    cull_terrain_chunks(t, {0.5f, 0.5f, -z}, {-0.5f, -0.5f, z}, camera, out, parse_chunk_switches(nullptr, nullptr, "1"));
    EXPECT_EQ(out.size(), 1u) << z;
  }
}

TEST(ChunkedTerrain, OnlyAPureTranslationIsCulledPerChunk) {
  ChunkedTerrain t = one_chunk();
  RenderInstance moved;
  moved.m0 = {1, 0, 0, 0};
  moved.m1 = {0, 1, 0, 0};
  moved.m2 = {0, 0, 1, 0};
  moved.m3 = {-9001.0f, 0, 0, 1};  // the chunk lies 9000 m from the eye
  std::vector<ChunkRange> out;
  select_instance_chunks(t, moved, ChunkCullMode{}, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], t.chunks[0].lods[2]);
  for (const auto& [column, entry, value] : {std::tuple{0, 1, 0.5f}, {0, 0, 2.0f}, {2, 2, 1.001f},
                                             {1, 1, std::numeric_limits<float>::quiet_NaN()}}) {
    RenderInstance turned = moved;
    std::array<Vec4f*, 3> cols = {&turned.m0, &turned.m1, &turned.m2};
    (*cols[column])[entry] = value;
    t.lod_memory[0] = 7;
    select_instance_chunks(t, turned, ChunkCullMode{}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], t.chunks[0].lods[0]) << column << " " << entry;
    EXPECT_EQ(t.lod_memory[0], 7) << "full detail leaves the memory alone";
  }
  RenderInstance nearly = moved;
  nearly.m0[0] = 1.00009f;
  select_instance_chunks(t, nearly, ChunkCullMode{}, out);
  EXPECT_EQ(out[0], t.chunks[0].lods[2]);
}

TEST(ChunkedTerrain, TrianglesGoToTheChunkOfTheirCentroid) {
  auto tri = [](float cx) {
    return std::vector<FlatVertex>{ground_vertex({cx - 1, 0, 0}), ground_vertex({cx + 2, 0, 0}),
                                   ground_vertex({cx - 1, 0, 3})};
  };
  std::vector<FlatVertex> list;
  for (const float cx : {500.0f, 499.5f, -0.5f}) {
    auto t = tri(cx);
    list.insert(list.end(), t.begin(), t.end());
  }
  // The centroid's z is 1: every chunk key is (x, 0, 0).
  const ChunkedTerrain t = build_chunked_terrain(list, default_chunk_lod_params());
  ASSERT_EQ(t.chunks.size(), 3u);
  EXPECT_FLOAT_EQ(t.chunks[0].bounds_min[0], -1.5f);  // chunk -1 first
  EXPECT_FLOAT_EQ(t.chunks[1].bounds_min[0], 498.5f);
  EXPECT_FLOAT_EQ(t.chunks[2].bounds_min[0], 499.0f);  // x = 500 belongs to chunk 1
  for (const TerrainChunk& c : t.chunks) EXPECT_EQ(c.lods.size(), 3u);
  // Positions no float can place in a chunk still get one, without overflow.
  std::vector<FlatVertex> wild = {ground_vertex({NAN, 0, 0}), ground_vertex({1, 0, 0}), ground_vertex({0, 0, 1}),
                                  ground_vertex({3e38f, 0, 0}), ground_vertex({3e38f, 1, 0}), ground_vertex({3e38f, 0, 1})};
  EXPECT_EQ(build_chunked_terrain(wild, default_chunk_lod_params()).chunks.size(), 2u);
  EXPECT_TRUE(build_chunked_terrain({}, default_chunk_lod_params()).chunks.empty());
}

// A 480 m square of a drum's floor (radius 300 m round the x axis), one vertex every 10 m, the
// floor a little lower toward +x and +arc so each cell has one lowest vertex; past x = 245 m it
// drops 2 m in one step.
std::vector<FlatVertex> drum_floor(bool with_step) {
  return grid(48, 24, [&](int i, int j) {
    const float x = 10.0f * static_cast<float>(i);
    const float radius = 300.0f - 0.001f * static_cast<float>(i + j) + ((with_step && x > 245.0f) ? 2.0f : 0.0f);
    const float a = 10.0f * static_cast<float>(j) / 300.0f;
    const std::array<float, 3> p = {x, -radius * std::cos(a), radius * std::sin(a)};
    return ground_vertex(p, {0, std::cos(a), -std::sin(a)});
  });
}

TEST(ChunkedTerrain, AFlatDrumFloorCollapsesToOneVertexPerCellButAStepKeepsItsCells) {
  for (const bool with_step : {false, true}) {
    const ChunkedTerrain t = build_chunked_terrain(drum_floor(with_step), default_chunk_lod_params());
    ASSERT_EQ(t.chunks.size(), 1u);
    const TerrainChunk& c = t.chunks[0];
    for (size_t level = 1; level < 3; ++level) {
      const float s = level == 1 ? 60.0f : 120.0f;
      auto cell_of = [&](uint32_t v) {
        const auto& p = t.vertices[v].position;
        return std::array<int, 3>{static_cast<int>(std::floor(p[0] / s)), static_cast<int>(std::floor(p[1] / s)),
                                  static_cast<int>(std::floor(p[2] / s))};
      };
      std::map<std::array<int, 3>, std::set<uint32_t>> all, used;
      for (const uint32_t v : used_vertices(t, c.lods[0])) all[cell_of(v)].insert(v);
      for (const uint32_t v : used_vertices(t, c.lods[level])) used[cell_of(v)].insert(v);
      int stepped = 0;
      for (const auto& [cell, members] : all) {
        float lo = INFINITY, hi = -INFINITY;
        for (const uint32_t v : members) {
          const float r = std::hypot(t.vertices[v].position[1], t.vertices[v].position[2]);
          lo = std::min(lo, r);
          hi = std::max(hi, r);
        }
        if (hi - lo > 2.0f) {
          // Across the 2 m step: every vertex stays.
          EXPECT_EQ(used[cell], members) << "level " << level << " cell x " << cell[0];
          ++stepped;
        } else {
          EXPECT_LT(hi - lo, 0.1f);
          EXPECT_EQ(used[cell].size(), 1u) << "level " << level << " cell x " << cell[0] << " step " << with_step;
        }
      }
      EXPECT_EQ(stepped > 0, with_step);
      if (!with_step) {
        EXPECT_LT(c.lods[level].second - c.lods[level].first, (c.lods[0].second - c.lods[0].first) / 10);
      }
    }
  }
}

TEST(ChunkedTerrain, BorderAndUnlitVerticesKeepTheirPlaceAtEveryLevel) {
  // A plane 1000 m long across two chunks, with a line of unlit (zero-normal) vertices across it
  // and one along it.
  ChunkLodParams params = default_chunk_lod_params();
  params.radial = false;
  const auto tris = grid(50, 20, [](int i, int j) {
    const bool unlit = i == 13 || j == 7;
    return ground_vertex({20.0f * static_cast<float>(i), 1.0f, 20.0f * static_cast<float>(j)},
                         unlit ? std::array<float, 3>{0, 0, 0} : std::array<float, 3>{0, 1, 0});
  });
  const ChunkedTerrain t = build_chunked_terrain(tris, params);
  ASSERT_EQ(t.chunks.size(), 2u);
  for (const TerrainChunk& c : t.chunks) {
    const std::set<uint32_t> full = used_vertices(t, c.lods[0]);
    for (size_t level = 1; level < c.lods.size(); ++level) {
      const std::set<uint32_t> coarse = used_vertices(t, c.lods[level]);
      EXPECT_LT(coarse.size(), full.size());
      for (const uint32_t v : full) {
        const FlatVertex& fv = t.vertices[v];
        const bool border = fv.position[0] == 500.0f;
        const bool unlit = fv.normal == std::array<float, 3>{0, 0, 0};
        if (border || unlit) {
          EXPECT_TRUE(coarse.contains(v)) << "level " << level << " x " << fv.position[0];
        }
      }
      // Nothing of a coarser level turns over.
      const float facing = face_normal(t, t.indices[c.lods[0].first], t.indices[c.lods[0].first + 1],
                                       t.indices[c.lods[0].first + 2])[1];
      for (uint32_t k = c.lods[level].first; k + 2 < c.lods[level].second; k += 3) {
        EXPECT_GE(face_normal(t, t.indices[k], t.indices[k + 1], t.indices[k + 2])[1] * facing, 0.0f);
      }
    }
  }
}

TEST(ChunkedTerrain, ACollapseThatTurnsATriangleOverKeepsItsCells) {
  // In cell (0, 0) of 10 m, vertex a lies off the centre and a2 near it: collapsing a onto a2 would
  // carry the triangle (a, b, c) across its edge b-c. b and c are unlit, so they never move.
  ChunkLodParams params = default_chunk_lod_params();
  params.radial = false;
  params.cell_sizes = {10.0f};
  const std::array<float, 3> up = {0, 1, 0}, unlit = {0, 0, 0};
  const FlatVertex a = ground_vertex({9, 0, 1}, up), a2 = ground_vertex({9.5f, 0, 4.5f}, up);
  const FlatVertex b = ground_vertex({11, 0, 1}, unlit), c = ground_vertex({10, 0, 3}, unlit);
  const FlatVertex d = ground_vertex({20, 0, 20}, unlit), e = ground_vertex({25, 0, 20}, unlit);
  const std::vector<FlatVertex> list = {a, c, b, a2, d, e};
  const ChunkedTerrain t = build_chunked_terrain(list, params);
  ASSERT_EQ(t.chunks.size(), 1u);
  const auto& lods = t.chunks[0].lods;
  ASSERT_EQ(lods.size(), 2u);
  const std::vector<uint32_t> level0(t.indices.begin() + lods[0].first, t.indices.begin() + lods[0].second);
  const std::vector<uint32_t> level1(t.indices.begin() + lods[1].first, t.indices.begin() + lods[1].second);
  EXPECT_EQ(level1, level0);
}

}  // namespace render_chunked_terrain_test
}  // namespace hv::client::test
