/*
 * Checks the low-level emitters that append flat, unindexed triangles to a FlatTriangles list.
 * Each vertex carries a position, a face normal and an RGBA colour whose alpha holds the tint. The
 * tests pin vertex order, face order, the normals of degenerate shapes and the deterministic hash
 * used for colour jitter.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "hv_client/mesh/primitives.hpp"

namespace hv::client {
namespace mesh_primitives_test {
namespace {

// True only when every position, normal and colour component is finite; this catches NaN normals
// from degenerate faces.
bool all_finite(const FlatTriangles& list) {
  for (const FlatVertex& v : list) {
    for (float f : v.position) if (!std::isfinite(f)) return false;
    for (float f : v.normal) if (!std::isfinite(f)) return false;
    for (float f : v.color) if (!std::isfinite(f)) return false;
  }
  return true;
}

void expect_near3(const std::array<float, 3>& got, const std::array<float, 3>& want, float tol = 1e-5f) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tol) << "component " << k;
}

TEST(UnitHash, PinnedValues) {
  // Compared as bits, so a -0.0f result would fail.
  EXPECT_EQ(std::bit_cast<uint32_t>(unit_hash(0)), std::bit_cast<uint32_t>(0.0f));
  EXPECT_EQ(unit_hash(1), 9015488.0f * 5.9604645e-8f);
  EXPECT_EQ(unit_hash(1), 0.53736496f);
  // Extreme inputs, such as the top bit alone and all bits set, must still land in [0, 1).
  for (uint32_t x : {2u, 77u, 0xffffffffu, 0x80000000u}) {
    const float h = unit_hash(x);
    EXPECT_GE(h, 0.0f);
    EXPECT_LT(h, 1.0f);
  }
}

TEST(EmitTriangle, FaceNormalAndDegenerate) {
  FlatTriangles list;
  emit_triangle(list, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.1f, 0.2f, 0.3f}, 0.5f);
  ASSERT_EQ(list.size(), 3u);
  for (const FlatVertex& v : list) {
    // The normal is (b − a) × (c − a) = (1,0,0) × (0,1,0) = (0,0,1), and the last argument becomes
    // alpha.
    EXPECT_EQ(v.normal, (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ(v.color, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.5f}));
  }
  EXPECT_EQ(list[1].position, (std::array<float, 3>{1, 0, 0}));
  // Two equal points give zero area, and the normal comes out as zeros rather than NaN.
  emit_triangle(list, {2, 2, 2}, {2, 2, 2}, {0, 1, 0}, {1, 1, 1}, 0.0f);
  for (size_t k = 3; k < 6; ++k) EXPECT_EQ(list[k].normal, (std::array<float, 3>{0, 0, 0}));
}

TEST(EmitBox, CornerOrderAndFaceNormals) {
  FlatTriangles list;
  emit_box(list, {0, 0, 0}, {1, 1, 1}, {1, 0, 0}, 0.25f);
  ASSERT_EQ(list.size(), 36u);
  EXPECT_EQ(list[0].position, (std::array<float, 3>{-1, 1, -1}));
  // The first face is the top one: its corners run clockwise seen from above.
  EXPECT_EQ(list[0].normal, (std::array<float, 3>{0, -1, 0}));
  // Faces come in the order -y, +y, +z, -z, +x, -x, six vertices each.
  const std::array<std::array<float, 3>, 6> face_normals{{{0, -1, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}}};
  for (size_t f = 0; f < 6; ++f) {
    for (size_t k = 0; k < 6; ++k) EXPECT_EQ(list[f * 6 + k].normal, face_normals[f]) << "face " << f;
  }
  for (const FlatVertex& v : list) EXPECT_EQ(v.color[3], 0.25f);

  FlatTriangles flat;
  // A zero-size box keeps all 36 vertices, but every face is degenerate, so every normal is zero.
  emit_box(flat, {1, 2, 3}, {0, 0, 0}, {1, 1, 1}, 0.0f);
  ASSERT_EQ(flat.size(), 36u);
  for (const FlatVertex& v : flat) EXPECT_EQ(v.normal, (std::array<float, 3>{0, 0, 0}));
}

TEST(EmitSlab, IdentityIsTheBoxAndQuarterTurnAboutY) {
  FlatTriangles box, slab;
  emit_box(box, {1, 2, 3}, {0.5f, 1, 2}, {0.2f, 0.4f, 0.6f}, 0.0f);
  emit_slab(slab, {1, 2, 3}, {0.5f, 1, 2}, {0, 0, 0, 1}, {0.2f, 0.4f, 0.6f});
  // With the identity quaternion the slab matches, vertex for vertex, a box of the same size with
  // alpha 0.
  EXPECT_EQ(slab, box);

  FlatTriangles turned;
  emit_slab(turned, {10, 0, 0}, {1, 2, 3}, {0, 0.70710677f, 0, 0.70710677f}, {1, 1, 1});
  ASSERT_EQ(turned.size(), 36u);
  // The box's first corner relative to its centre is (-1, 2, -3). A quarter turn about +y maps (x,
  // y, z) to (z, y, -x), giving (-3, 2, 1), which is then offset by the centre (10, 0, 0).
  expect_near3(turned[0].position, {10 - 3, 2, 1});
  expect_near3(turned[0].normal, {0, -1, 0});
}

TEST(EmitBeam, AxesAndOpenEnds) {
  FlatTriangles list;
  emit_beam(list, {0, 0, 0}, {0, 0, 10}, 1, {1, 1, 1});
  // Four side faces of two triangles each make 24 vertices.
  ASSERT_EQ(list.size(), 24u);
  // u = (-1, 0, 0), v = (0, -1, 0): the first corner A(+,+) is from + u + v.
  EXPECT_EQ(list[0].position, (std::array<float, 3>{-1, -1, 0}));
  for (const FlatVertex& v : list) {
    EXPECT_EQ(v.color[3], 0.0f);
    EXPECT_FLOAT_EQ(v.normal[2], 0.0f);  // only side faces: the ends stay open
  }
  FlatTriangles vertical;
  emit_beam(vertical, {0, 0, 0}, {0, 5, 0}, 0.5f, {1, 1, 1});
  ASSERT_EQ(vertical.size(), 24u);
  EXPECT_TRUE(all_finite(vertical));
  // A beam along y still gets a perpendicular frame, so each side normal lies in the xz plane with
  // unit length.
  for (const FlatVertex& v : vertical) EXPECT_NEAR(std::fabs(v.normal[0]) + std::fabs(v.normal[2]), 1.0f, 1e-6f);
}

TEST(EmitBeamAndPrism, CoincidingEndsStayFinite) {
  FlatTriangles list;
  emit_beam(list, {3, 3, 3}, {3, 3, 3}, 2, {1, 1, 1});
  emit_beam(list, {0, 0, 0}, {0, 0, 1}, 0, {1, 1, 1});
  emit_prism(list, {1, 1, 1}, {1, 1, 1}, 1, 1, 5, {1, 1, 1});
  // Degenerate inputs keep the full vertex counts, 8 triangles per beam and 4 per prism side.
  // Every face has zero area, though, and so a zero normal.
  EXPECT_EQ(list.size(), 3u * (8 + 8 + 20));
  EXPECT_TRUE(all_finite(list));
  for (const FlatVertex& v : list) EXPECT_EQ(v.normal, (std::array<float, 3>{0, 0, 0}));
}

TEST(EmitPrism, ConeHasZeroAreaTriangles) {
  FlatTriangles list;
  // Each of the 3 sides emits 4 triangles in order: two side triangles, one in the fan at from and
  // one in the fan at to.
  emit_prism(list, {0, 0, 0}, {0, 0, 4}, 1, 0, 3, {1, 1, 1});
  ASSERT_EQ(list.size(), 36u);
  for (size_t k = 0; k < 3; ++k) {
    const size_t side = k * 12;
    EXPECT_NE(list[side].normal, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(list[side + 3].normal, (std::array<float, 3>{0, 0, 0}));  // second side triangle
    EXPECT_NEAR(list[side + 6].normal[2], -1.0f, 1e-6f);                 // the fan at `from` faces back
    EXPECT_EQ(list[side + 9].normal, (std::array<float, 3>{0, 0, 0}));   // the fan at the tip
  }
  FlatTriangles none;
  // Zero sides emit nothing.
  emit_prism(none, {0, 0, 0}, {0, 0, 1}, 1, 1, 0, {1, 1, 1});
  EXPECT_TRUE(none.empty());
}

TEST(EmitLoft, CountsColoursAndJitter) {
  const std::vector<LoftSection> sections{{0, 1, 1, 0}, {5, 2, 1, 1}};
  // Holds the top colour, bottom colour, top tint 0.7 and jitter 0, so colours come out
  // unjittered.
  LoftColours colours{{1, 0, 0}, {0, 0, 1}, 0.7f, 0.0f};
  FlatTriangles list;
  emit_loft(list, 0.5f, sections, 4, 9, colours);
  ASSERT_EQ(list.size(), 3u * 16);
  for (size_t t = 0; t < 8; ++t) {
    // With 4 sides, each side band has 2 triangles. The first two sides take the top colour with
    // the top tint as alpha; the rest take the bottom colour with alpha 0.
    const bool top = (t / 2) < 2;
    EXPECT_EQ(list[t * 3].color, top ? (std::array<float, 4>{1, 0, 0, 0.7f}) : (std::array<float, 4>{0, 0, 1, 0}))
        << "side triangle " << t;
  }
  // The 8 cap triangles, four at each end, all take the bottom colour.
  for (size_t t = 8; t < 16; ++t) EXPECT_EQ(list[t * 3].color, (std::array<float, 4>{0, 0, 1, 0}));
  // Section points: x from the centre line, y about the centre height, z the section's own.
  EXPECT_EQ(list[0].position, (std::array<float, 3>{1.5f, 0, 0}));
  EXPECT_EQ(list[2].position[2], 5.0f);
  EXPECT_EQ(list[24].position, (std::array<float, 3>{0.5f, 0, 0}));  // first cap's centre

  // Seed 0: the first cell hashes to 0, so it gets the factor 1 - jitter.
  FlatTriangles jittered;
  colours.jitter = 0.25f;
  emit_loft(jittered, 0, sections, 4, 0, colours);
  EXPECT_EQ(jittered[0].color[0], 0.75f);
  EXPECT_EQ(jittered[0].color[3], 0.7f);
}

}  // namespace
}  // namespace mesh_primitives_test
}  // namespace hv::client
