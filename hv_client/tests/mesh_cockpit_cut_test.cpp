#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "hv_client/mesh/cockpit_cut.hpp"
#include "hv_client/mesh/ship_lods.hpp"
#include "hv_client/mesh/ship_pack.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::client {
namespace mesh_cockpit_cut_test {
namespace {

// The fighter's eye: the box runs x -0.8..0.8, y -0.7..1.4, z -1.4..1.8.
constexpr std::array<float, 3> kEye{0.0f, 0.4f, 0.8f};

using P3 = std::array<float, 3>;

ModelPrimitive cut_triangle(const P3& a, const P3& b, const P3& c) {
  ModelPrimitive p;
  for (const P3& at : {a, b, c}) p.vertices.push_back({at, {0, 0, 1}, {1, 0, 0, 1}, {at[0], at[1]}});
  p.indices = {0, 1, 2};
  return p;
}

ShipPack cut_pack(std::vector<ModelPrimitive> primitives) {
  ShipPack pack;
  pack.primitives = std::move(primitives);
  return pack;
}

double cut_area(const ModelPrimitive& p) {
  double sum = 0.0;
  for (std::size_t i = 0; i + 2 < p.indices.size(); i += 3) {
    const P3& a = p.vertices[p.indices[i]].position;
    const P3& b = p.vertices[p.indices[i + 1]].position;
    const P3& c = p.vertices[p.indices[i + 2]].position;
    const double u[3] = {double{b[0]} - a[0], double{b[1]} - a[1], double{b[2]} - a[2]};
    const double v[3] = {double{c[0]} - a[0], double{c[1]} - a[1], double{c[2]} - a[2]};
    const double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2], z = u[0] * v[1] - u[1] * v[0];
    sum += 0.5 * std::sqrt(x * x + y * y + z * z);
  }
  return sum;
}

bool cut_in_box(const P3& p, const PartBox& box) {
  for (std::size_t a = 0; a < 3; ++a) {
    if (p[a] <= box.min[a] || p[a] >= box.max[a]) return false;
  }
  return true;
}

TEST(CockpitCut, TheBoxSitsAboutTheEye) {
  const PartBox box = cockpit_box(kEye);
  EXPECT_EQ(box.min, (P3{-0.8f, 0.4f - 1.1f, 0.8f - 2.2f}));
  EXPECT_EQ(box.max, (P3{0.8f, 0.4f + 1.0f, 0.8f + 1.0f}));
}

TEST(CockpitCut, TrianglesInsideGoAndTrianglesWhoseBoundsMissStayAsTheyWere) {
  const ModelPrimitive inside = cut_triangle({-0.2f, 0.0f, 0.0f}, {0.2f, 0.0f, 0.0f}, {0.0f, 0.3f, 0.0f});
  const ModelPrimitive away = cut_triangle({5.0f, 0.0f, 0.0f}, {6.0f, 0.0f, 0.0f}, {5.0f, 1.0f, 0.0f});
  // One primitive holding both: the far one keeps its indices and vertices, nothing new is made.
  ModelPrimitive both = away;
  both.vertices.insert(both.vertices.end(), inside.vertices.begin(), inside.vertices.end());
  both.indices = {3, 4, 5, 0, 1, 2};
  const ShipPack cut = cut_cockpit_box(cut_pack({inside, both}), kEye);
  // The primitive wholly inside the box is removed.
  ASSERT_EQ(cut.primitives.size(), 1u);
  EXPECT_EQ(cut.primitives[0].indices, (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(cut.primitives[0].vertices, both.vertices);
}

TEST(CockpitCut, ATriangleCrossingOnlyTheXMaximumLeavesItsPartBeyondAsAFan) {
  const ShipPack cut =
      cut_cockpit_box(cut_pack({cut_triangle({0.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f})}), kEye);
  ASSERT_EQ(cut.primitives.size(), 1u);
  const ModelPrimitive& p = cut.primitives[0];
  // The piece beyond x = 0.8 is the triangle (0.8, 0), (2, 0), (0.8, 0.6): one fan triangle of three
  // new vertices after the original three.
  ASSERT_EQ(p.indices, (std::vector<std::uint32_t>{3, 4, 5}));
  ASSERT_EQ(p.vertices.size(), 6u);
  for (std::size_t i = 3; i < 6; ++i) EXPECT_GE(p.vertices[i].position[0], 0.8f - 1e-6f);
  EXPECT_NEAR(cut_area(p), 0.5 * 1.2 * 0.6, 1e-6);
  // Everything of the vertex moves with the cut: the texture coordinate follows the position.
  for (std::size_t i = 3; i < 6; ++i) {
    EXPECT_FLOAT_EQ(p.vertices[i].uv[0], p.vertices[i].position[0]);
    EXPECT_FLOAT_EQ(p.vertices[i].uv[1], p.vertices[i].position[1]);
  }
}

TEST(CockpitCut, ALargeTriangleOutsideTheBoxKeepsItsWholeAreaEvenWhenItsBoundsOverlap) {
  // The region x + y >= 3 with x, y <= 6 in the plane z = 0 passes by the box's corner
  // (0.8, 1.4), whose sum is 2.2; its bounds overlap the box.
  const ModelPrimitive big = cut_triangle({-3.0f, 6.0f, 0.0f}, {6.0f, -3.0f, 0.0f}, {6.0f, 6.0f, 0.0f});
  const ShipPack cut = cut_cockpit_box(cut_pack({big}), kEye);
  ASSERT_EQ(cut.primitives.size(), 1u);
  const ModelPrimitive& p = cut.primitives[0];
  EXPECT_GT(p.indices.size(), 3u);  // cut into pieces along the faces it crosses
  for (const std::uint32_t i : p.indices) EXPECT_GE(i, 3u);  // rebuilt from new vertices
  EXPECT_NEAR(cut_area(p), 40.5, 1e-4);
}

TEST(CockpitCut, WhatLiesOutsideTheBoxIsKeptExactlyAndNothingInside) {
  // A triangle through the middle of the box, reaching out of it on several faces.
  const ModelPrimitive through = cut_triangle({-3.0f, -2.0f, 0.5f}, {3.0f, -1.0f, 0.0f}, {0.5f, 4.0f, 1.0f});
  const ShipPack cut = cut_cockpit_box(cut_pack({through}), kEye);
  ASSERT_EQ(cut.primitives.size(), 1u);
  const PartBox box = cockpit_box(kEye);
  // Sample the original triangle on a fine grid: every sample outside the box is covered by the cut
  // primitive's area; the areas agree with what a fine count of the inside gives.
  const ModelPrimitive& p = cut.primitives[0];
  for (std::size_t i = 0; i < p.indices.size(); i += 3) {
    P3 c{};
    for (std::size_t k = 0; k < 3; ++k) {
      for (std::size_t a = 0; a < 3; ++a) c[a] += p.vertices[p.indices[i + k]].position[a] / 3.0f;
    }
    EXPECT_FALSE(cut_in_box(c, box)) << "piece " << i / 3 << " lies in the box";
  }
  const int n = 600;
  int inside = 0, total = 0;
  const P3& a = through.vertices[0].position;
  const P3& b = through.vertices[1].position;
  const P3& c = through.vertices[2].position;
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; i + j <= n; ++j) {
      const float s = static_cast<float>(i) / n, t = static_cast<float>(j) / n;
      P3 q{};
      for (std::size_t k = 0; k < 3; ++k) q[k] = a[k] + s * (b[k] - a[k]) + t * (c[k] - a[k]);
      ++total;
      inside += cut_in_box(q, box) ? 1 : 0;
    }
  }
  const double whole = cut_area(through);
  EXPECT_NEAR(cut_area(p), whole * (1.0 - static_cast<double>(inside) / total), whole * 0.01);
}

TEST(CockpitCut, LevelZeroKeepsTheHullsAndPartsOfLevelZeroInPackOrder) {
  ShipPack pack;
  pack.provenance.model_class = "fighter";
  for (const char* name : {"fighter_lod1", "fighter.fin_lod0", "fighter_lod0", "fighter.fin_lod1", "fighter_far"}) {
    ModelPrimitive p = cut_triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    p.name = name;
    pack.primitives.push_back(p);
  }
  auto lods = build_ship_lods(pack);
  ASSERT_TRUE(lods && *lods);
  const ShipPack level0 = level0_pack(pack, **lods);
  ASSERT_EQ(level0.primitives.size(), 2u);
  EXPECT_EQ(level0.primitives[0].name, "fighter.fin_lod0");
  EXPECT_EQ(level0.primitives[1].name, "fighter_lod0");
  EXPECT_EQ(level0.provenance, pack.provenance);
}

TEST(PackFiles, TagPrefixesComeOffOnlyWhenTheyAreTags) {
  const std::pair<const char*, const char*> cases[] = {
      {"a16_asteroid_v4", "asteroid_v4"}, {"x16_frigate", "frigate"}, {"x_rock", "x_rock"},
      {"ab_rock", "ab_rock"},             {"A16_rock", "A16_rock"},   {"a16_", "a16_"},
      {"carrier", "carrier"},             {"", ""},                   {"z9_a_b", "a_b"},
  };
  for (const auto& [stem, name] : cases) EXPECT_EQ(strip_pack_tag_prefix(stem), name) << stem;
}

TEST(PackFiles, OnlyExactHvpackFilesAreListedInNameOrder) {
  rating::testing::TempDir dir;
  for (const char* name : {"b.hvpack", "a.hvpack", "c.HVPACK", "d.hvpack.bak", "e.glb"}) {
    std::ofstream(dir.path() / name) << "x";
  }
  std::filesystem::create_directory(dir.path() / "sub.hvpack");
  EXPECT_EQ(list_pack_files(dir.path()),
            (std::vector<std::filesystem::path>{dir.path() / "a.hvpack", dir.path() / "b.hvpack"}));
  EXPECT_TRUE(list_pack_files(dir.path() / "missing").empty());
}

}  // namespace
}  // namespace mesh_cockpit_cut_test
}  // namespace hv::client
