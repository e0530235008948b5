#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hv_client/mesh/ship_pack.hpp"
#include "hv_client/mesh/wreck_shape.hpp"

namespace hv::client {
namespace mesh_wreck_shape_test {
namespace {

// One primitive per group of positions, with indices for its whole triangles.
std::vector<ModelPrimitive> model_of(const std::vector<std::vector<std::array<float, 3>>>& groups) {
  std::vector<ModelPrimitive> model;
  for (const auto& positions : groups) {
    ModelPrimitive p;
    for (const auto& position : positions) {
      PbrVertex v;
      v.position = position;
      p.vertices.push_back(v);
    }
    for (uint32_t i = 0; i + 3 <= positions.size(); ++i) p.indices.push_back(i);
    model.push_back(std::move(p));
  }
  return model;
}

std::array<size_t, 3> cells_of(const std::vector<PartBox>& boxes) {
  // Cells per axis are the distinct lower faces on it.
  std::array<size_t, 3> cells{};
  for (size_t a = 0; a < 3; ++a) {
    std::vector<float> faces;
    for (const PartBox& b : boxes) {
      if (std::find(faces.begin(), faces.end(), b.min[a]) == faces.end()) faces.push_back(b.min[a]);
    }
    cells[a] = faces.size();
  }
  return cells;
}

// Every box is ordered, the faces are finite, the grid reaches at least the outer faces, and
// neighbouring cells share their face: together the boxes cover all of space without gaps.
void expect_sound_grid(const std::vector<PartBox>& boxes, const std::array<size_t, 3>& cells) {
  ASSERT_EQ(boxes.size(), cells[0] * cells[1] * cells[2]);
  for (size_t k = 0; k < boxes.size(); ++k) {
    const size_t index[3] = {k / (cells[1] * cells[2]), (k / cells[2]) % cells[1], k % cells[2]};
    for (size_t a = 0; a < 3; ++a) {
      const PartBox& b = boxes[k];
      EXPECT_TRUE(std::isfinite(b.min[a]) && std::isfinite(b.max[a])) << k;
      EXPECT_LT(b.min[a], b.max[a]) << "box " << k << " axis " << a;
      if (index[a] == 0) {
        EXPECT_LE(b.min[a], -kPartGridReach) << k;
      }
      if (index[a] + 1 == cells[a]) {
        EXPECT_GE(b.max[a], kPartGridReach) << k;
      }
      // The next cell along this axis starts where this one ends.
      const size_t step = a == 0 ? cells[1] * cells[2] : a == 1 ? cells[2] : 1;
      if (index[a] + 1 < cells[a]) {
        EXPECT_EQ(boxes[k + step].min[a], b.max[a]) << k;
      }
    }
  }
}

TEST(PartBoxGrid, CellsFollowEachAxisAgainstTheLongest) {
  struct Case {
    std::array<float, 3> extent;
    std::array<size_t, 3> cells;
  };
  const Case cases[] = {
      {{10, 10, 10}, {5, 5, 5}},     {{100, 50, 30}, {5, 2, 2}},
      {{100, 10, 5}, {5, 1, 1}},     {{100, 20, 20.1f}, {5, 1, 2}},  // exactly a fifth is not above it
      {{99.95f, 100, 1}, {5, 5, 1}},                                 // within 0.999 of the longest
      {{0, 0, 7}, {1, 1, 5}},                                        // a flat model along one axis
      {{0, 0, 0}, {5, 5, 5}},                                        // one point: every extent is the least one
  };
  for (const Case& c : cases) {
    const auto boxes =
        model_part_box_grid(model_of({{{-1, 2, 3}, {-1 + c.extent[0], 2 + c.extent[1], 3 + c.extent[2]}}}));
    EXPECT_EQ(cells_of(boxes), c.cells) << c.extent[0] << " " << c.extent[1] << " " << c.extent[2];
    expect_sound_grid(boxes, c.cells);
  }
}

TEST(PartBoxGrid, BoxesRunXOutermostWithEvenInnerFaces) {
  // Bounds (0, -2, 5) to (10, 3, 6) over two primitives: 5 x 2 x 1 cells.
  const auto boxes = model_part_box_grid(model_of({{{0, 3, 5.5f}, {4, -2, 6}, {10, 0, 5}}, {{1, 1, 5}}}));
  ASSERT_EQ(boxes.size(), 10u);
  const float g = kPartGridReach;
  EXPECT_EQ(boxes[0], (PartBox{{-g, -g, -g}, {2, 0.5f, g}}));
  EXPECT_EQ(boxes[1], (PartBox{{-g, 0.5f, -g}, {2, g, g}}));
  EXPECT_EQ(boxes[2], (PartBox{{2, -g, -g}, {4, 0.5f, g}}));
  EXPECT_EQ(boxes[7], (PartBox{{6, 0.5f, -g}, {8, g, g}}));
  EXPECT_EQ(boxes[9], (PartBox{{8, 0.5f, -g}, {g, g, g}}));
}

TEST(PartBoxGrid, UnusableInputStillGivesAGridOverAllOfSpace) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float big = std::numeric_limits<float>::max();
  const std::vector<PartBox> reference = model_part_box_grid(model_of({{{0, 0, 0}, {10, 5, 1}}}));

  // Nothing to bound: no primitives, or primitives without vertices; the grid lies around the origin.
  for (const auto& model : {std::vector<ModelPrimitive>{}, model_of({{}, {}})}) {
    const auto boxes = model_part_box_grid(model);
    expect_sound_grid(boxes, {5, 5, 5});
    for (float face : boxes[62].min) EXPECT_NEAR(face, 0.0004f, 1e-9f);
  }
  // Degenerate triangles (all corners on one point, or on one line) bound like any other vertices.
  const auto line =
      model_part_box_grid(model_of({{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}}}));
  expect_sound_grid(line, {5, 1, 1});
  EXPECT_EQ(line[1].min[0], 2.0f);

  // Positions that are not finite are left out of the bounds instead of spoiling every face.
  EXPECT_EQ(model_part_box_grid(model_of({{{0, 0, 0}, {nan, 1, 1}, {10, 5, 1}}, {{inf, -inf, 0}, {0, 0, nan}}})),
            reference);
  expect_sound_grid(model_part_box_grid(model_of({{{nan, nan, nan}}, {{1, 1, 1}}})), {5, 5, 5});

  // Bounds at the ends of the float range: the extent overflows, yet the faces stay finite and in order.
  const auto huge = model_part_box_grid(model_of({{{-big, 0, 0}, {big, 1e30f, 0}}}));
  expect_sound_grid(huge, {5, 1, 1});
  EXPECT_EQ(huge[3].min[0], static_cast<float>(-double{big} + 3 * (2.0 * big) / 5));
  EXPECT_EQ(huge[0].min[0], -big);
  EXPECT_EQ(huge[4].max[0], big);
  // A model lying past the usual reach pushes the outer faces out to its bounds: no vertex is
  // outside every box and no box is turned inside out.
  const auto far = model_part_box_grid(model_of({{{2e9f, 0, 0}, {3e9f, 0, 0}}}));
  expect_sound_grid(far, {5, 1, 1});
  EXPECT_EQ(far[0].min[0], -kPartGridReach);
  EXPECT_EQ(far[0].max[0], 2.2e9f);
  EXPECT_EQ(far[4].max[0], 3e9f);
}

TEST(WreckShapeRegistry, ANameRegisteredAgainKeepsOneEntryWithTheSecondList) {
  reset_wreck_shape_registry_for_tests();
  const std::vector<ShapePiece> first{{{1, 2, 3}, 10}};
  const std::vector<ShapePiece> second{{{4, 5, 6}, 20}, {{7, 8, 9}, 30}};
  register_wreck_shape("alpha", first);
  register_wreck_shape("beta", {});
  register_wreck_shape("gamma", first);
  register_wreck_shape("beta", second);
  EXPECT_EQ(wreck_shape_names(), (std::vector<std::string>{"alpha", "gamma", "beta"}));
  EXPECT_EQ(lookup_wreck_shape("beta"), second);
  EXPECT_EQ(lookup_wreck_shape("alpha"), first);
  // Names compare byte for byte; an unknown one looks up as nothing.
  EXPECT_TRUE(lookup_wreck_shape("Alpha").empty());
  EXPECT_TRUE(lookup_wreck_shape("").empty());
  reset_wreck_shape_registry_for_tests();
  EXPECT_TRUE(lookup_wreck_shape("alpha").empty());
}

TEST(WreckShape, CentroidAndTrianglesOfAPartModel) {
  // Index counts 7 and 8 count 2 + 2 triangles; the centroid weighs every vertex once.
  auto model = model_of({{{0, 0, 0}, {2, 0, 0}, {0, 4, 0}}, {{0, 0, 6}}});
  model[0].indices = {0, 1, 2, 0, 1, 2, 0};
  model[1].indices = {0, 0, 0, 0, 0, 0, 0, 0};
  const ModelCentroid c = model_centroid_and_triangles(17, model);
  EXPECT_EQ(c.model, 17u);
  EXPECT_EQ(c.triangles, 4u);
  EXPECT_EQ(c.centroid, (std::array<float, 3>{0.5f, 1.0f, 1.5f}));
  EXPECT_EQ(model_centroid_and_triangles(3, {}), (ModelCentroid{3, 0, {0, 0, 0}}));
  EXPECT_EQ(sample_shape_points(model), model_part_box_grid(model));
}

}  // namespace
}  // namespace mesh_wreck_shape_test
}  // namespace hv::client
