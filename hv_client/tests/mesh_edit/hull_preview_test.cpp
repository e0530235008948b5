// The hull preview: cells of the surface nearest the viewer in the top and side views.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "hv_client/mesh/flat_vertex.hpp"
#include "hv_client/mesh_edit/hull_preview.hpp"

namespace hv::client {
namespace mesh_edit_hull_preview_test {
namespace {

FlatVertex vertex(float x, float y, float z, const Colour& c) {
  FlatVertex v;
  v.position = {x, y, z};
  v.color = {c[0], c[1], c[2], 1.0f};
  return v;
}

// A flat triangle at height y covering x and -z from 0 to `size` in the top view.
void add_flat(std::vector<FlatVertex>& out, float y, float size, const Colour& c) {
  out.push_back(vertex(0.0f, y, 0.0f, c));
  out.push_back(vertex(size, y, 0.0f, c));
  out.push_back(vertex(0.0f, y, -size, c));
}

bool sorted_by_u_then_v(const std::vector<SurfaceCell>& cells) {
  return std::is_sorted(cells.begin(), cells.end(),
                        [](const SurfaceCell& a, const SurfaceCell& b) { return a.u < b.u || (a.u == b.u && a.v < b.v); });
}

constexpr Colour kRed{1.0f, 0.0f, 0.0f};
constexpr Colour kBlue{0.0f, 0.0f, 1.0f};

TEST(HullPreview, NoWholeTriangleGivesNoCells) {
  std::vector<FlatVertex> tris;
  EXPECT_TRUE(sample_mesh_surface_cells(tris, HullView::top, 1.0f).empty());
  tris.push_back(vertex(0, 0, 0, kRed));
  tris.push_back(vertex(1, 0, 0, kRed));
  EXPECT_TRUE(sample_mesh_surface_cells(tris, HullView::side, 1.0f).empty());
}

TEST(HullPreview, ASmallTriangleSamplesItsCornersOnlyWithItsMeanColour) {
  // Corners in three cells of a 1 m grid, every edge well under a cell: one step, three samples.
  const std::vector<FlatVertex> tris = {vertex(0.9f, 0.0f, -0.9f, {0.0f, 0.0f, 0.0f}),
                                        vertex(1.1f, 0.0f, -0.9f, {0.3f, 0.3f, 0.3f}),
                                        vertex(0.9f, 0.0f, -1.1f, {0.6f, 0.0f, 0.9f})};
  const std::vector<SurfaceCell> cells = sample_mesh_surface_cells(tris, HullView::top, 1.0f);
  const float r = (0.0f + 0.3f + 0.6f) / 3.0f;
  const float g = (0.0f + 0.3f + 0.0f) / 3.0f;
  const float b = (0.0f + 0.3f + 0.9f) / 3.0f;
  const std::vector<SurfaceCell> expected = {{0.5f, 0.5f, r, g, b}, {0.5f, 1.5f, r, g, b}, {1.5f, 0.5f, r, g, b}};
  EXPECT_EQ(cells, expected);
}

TEST(HullPreview, ACellBelowTheSmallestCountsAsTheSmallest) {
  std::vector<FlatVertex> tris;
  add_flat(tris, 0.0f, 0.0004f, kRed);
  const std::vector<SurfaceCell> at_min = sample_mesh_surface_cells(tris, HullView::top, kHullPreviewMinCell);
  ASSERT_EQ(at_min.size(), 1u);
  EXPECT_FLOAT_EQ(at_min[0].u, 0.0005f);
  for (const float size : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_EQ(sample_mesh_surface_cells(tris, HullView::top, size), at_min) << size;
  }
}

TEST(HullPreview, TheTopViewShowsTheHigherOfTwoOverlappingTriangles) {
  for (const bool high_first : {false, true}) {
    std::vector<FlatVertex> tris;
    add_flat(tris, high_first ? 2.0f : 1.0f, 10.0f, high_first ? kBlue : kRed);
    add_flat(tris, high_first ? 1.0f : 2.0f, 10.0f, high_first ? kRed : kBlue);
    const std::vector<SurfaceCell> cells = sample_mesh_surface_cells(tris, HullView::top, 0.5f);
    ASSERT_GT(cells.size(), 150u);  // half of the 20 x 20 cells the triangle spans, and its diagonal
    for (const SurfaceCell& c : cells) EXPECT_EQ(Colour({c.r, c.g, c.b}), kBlue) << c.u << "," << c.v;
    EXPECT_TRUE(sorted_by_u_then_v(cells));
  }
}

TEST(HullPreview, AWallOfConstantXIsAFaceFromTheSideAndALineFromAbove) {
  // In the plane x = 0.2, spanning 4 m of z and 2 m of y.
  const std::vector<FlatVertex> tris = {vertex(0.2f, 0.0f, 0.0f, kRed), vertex(0.2f, 0.0f, 4.0f, kRed),
                                        vertex(0.2f, 2.0f, 0.0f, kRed)};
  const std::vector<SurfaceCell> side = sample_mesh_surface_cells(tris, HullView::side, 0.25f);
  const std::vector<SurfaceCell> top = sample_mesh_surface_cells(tris, HullView::top, 0.25f);
  EXPECT_GE(side.size(), 64u);  // half of the 16 x 8 cells of its bounds
  ASSERT_FALSE(top.empty());
  for (const SurfaceCell& c : top) EXPECT_EQ(c.u, 0.125f);
  EXPECT_LE(top.size(), 17u);  // one column over the 4 m of z
  EXPECT_TRUE(sorted_by_u_then_v(side));
  EXPECT_TRUE(sorted_by_u_then_v(top));
}

// A few dozen triangles of distinct heights and colours, tilted and overlapping.
std::vector<FlatVertex> scattered_triangles() {
  std::vector<FlatVertex> tris;
  for (int k = 0; k < 40; ++k) {
    const float f = static_cast<float>(k);
    const Colour c{f / 40.0f, 1.0f - f / 40.0f, 0.5f};
    tris.push_back(vertex(std::sin(f) * 3.0f, f * 0.1f, std::cos(f) * 3.0f, c));
    tris.push_back(vertex(std::sin(f) * 3.0f + 2.0f, f * 0.1f + 0.5f, std::cos(f * 1.3f) * 3.0f, c));
    tris.push_back(vertex(std::sin(f * 0.7f) * 3.0f, f * 0.1f + 1.0f, std::cos(f) * 3.0f + 2.5f, c));
  }
  return tris;
}

TEST(HullPreview, OutputIsTheSameOnEveryCallAndInEveryTriangleOrder) {
  const std::vector<FlatVertex> tris = scattered_triangles();
  std::vector<FlatVertex> reversed;
  for (size_t k = tris.size(); k >= 3; k -= 3) reversed.insert(reversed.end(), tris.begin() + (k - 3), tris.begin() + k);
  for (const HullView view : {HullView::top, HullView::side}) {
    const std::vector<SurfaceCell> first = sample_mesh_surface_cells(tris, view, 0.2f);
    EXPECT_TRUE(sorted_by_u_then_v(first));
    EXPECT_EQ(sample_mesh_surface_cells(tris, view, 0.2f), first);
    // No two samples of this mesh tie on depth in a cell, so even the colours agree.
    EXPECT_EQ(sample_mesh_surface_cells(reversed, view, 0.2f), first);
  }
}

TEST(HullPreview, FarApartTrianglesOnATinyGridAgreeWithEachAlone) {
  // Bounds of a million cells across, too wide for one grid: the same cells as each triangle alone.
  std::vector<FlatVertex> near;
  add_flat(near, 1.0f, 0.01f, kRed);
  std::vector<FlatVertex> far = near;
  for (FlatVertex& v : far) v.position[0] += 1000.0f;
  std::vector<FlatVertex> both = near;
  both.insert(both.end(), far.begin(), far.end());
  std::vector<SurfaceCell> expected = sample_mesh_surface_cells(near, HullView::top, 0.001f);
  const std::vector<SurfaceCell> far_cells = sample_mesh_surface_cells(far, HullView::top, 0.001f);
  expected.insert(expected.end(), far_cells.begin(), far_cells.end());
  EXPECT_EQ(sample_mesh_surface_cells(both, HullView::top, 0.001f), expected);
}

TEST(HullPreview, ExtremeCoordinatesStillGiveASortedList) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float corners[][3] = {{nan, 0, 0}, {inf, 0, 0}, {-inf, 1e30f, 0}, {1e30f, -1e30f, 3e38f}, {0, 0, 0}};
  for (const float (&a)[3] : corners) {
    const std::vector<FlatVertex> tris = {vertex(a[0], a[1], a[2], kRed), vertex(1, 0, 0, kRed), vertex(0, 0, -1, kRed)};
    for (const HullView view : {HullView::top, HullView::side}) {
      const std::vector<SurfaceCell> cells = sample_mesh_surface_cells(tris, view, 0.5f);
      EXPECT_FALSE(cells.empty());
      EXPECT_LE(cells.size(), 2145u);  // never more cells than samples
      EXPECT_TRUE(sorted_by_u_then_v(cells));
    }
  }
}

}  // namespace
}  // namespace mesh_edit_hull_preview_test
}  // namespace hv::client
