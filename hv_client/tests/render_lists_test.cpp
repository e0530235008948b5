/*
 * Tests for the mesh and frame-list builders. They cover welding triangle soups into indexed
 * meshes, choosing between indexed and plain vertex data, index width and padding, transparency
 * and shadow flags, the ordering of batched instances, sorting and dropping billboards, projecting
 * world labels to screen quads, and parsing a fixed frame time. Small helpers build vertices,
 * instances and billboards that carry a marker value, so the tests can trace the output order back
 * to the input list.
 */
#include "hv_client/mesh/weld.hpp"
#include "flat_cube.hpp"
#include "hv_client/render/frame.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/ui/font.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace hv::client {
namespace render_lists_test {
namespace {

FlatVertex vtx(float x, float y, float z, float alpha = 0.0f, std::array<float, 3> n = {0, 0, 1}) {
  // Position, then normal, then an RGBA colour. Its fourth component is the alpha argument, which
  // the builders below read as the glass and tint weight.
  return FlatVertex{{x, y, z}, n, {0.5f, 0.5f, 0.5f, alpha}};
}

std::vector<FlatVertex> cube() { return test::flat_cube({0.8f, 0.3f, 0.2f, 0.0f}); }

TEST(Weld, SharedCornersMergeInOrderOfFirstAppearance) {
  const auto a = vtx(0, 0, 0), b = vtx(1, 0, 0), c = vtx(1, 1, 0), d = vtx(0, 1, 0);
  const std::vector<FlatVertex> tris = {a, b, c, a, c, d};
  // Vertices are deduplicated in order of first appearance: a, b and c get 0 to 2, the second a
  // reuses 0, and d becomes 3.
  const WeldedMesh w = weld_mesh_vertices(tris);
  EXPECT_EQ(w.vertices, (std::vector<FlatVertex>{a, b, c, d}));
  EXPECT_EQ(w.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));

  const WeldedMesh empty = weld_mesh_vertices({});
  EXPECT_TRUE(empty.vertices.empty());
  EXPECT_TRUE(empty.indices.empty());
}

TEST(Weld, OnlyByteEqualVerticesMerge) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The six inputs are +0, -0, two NaNs with one bit pattern, one with alpha 1e-7, and +0 again.
  // That makes four distinct vertices, with the last input mapped back to index 0.
  const std::vector<FlatVertex> tris = {vtx(0, 0, 0), vtx(-0.0f, 0, 0), vtx(nan, 0, 0), vtx(nan, 0, 0),
                                        vtx(0, 0, 0, 1e-7f), vtx(0, 0, 0)};
  const WeldedMesh w = weld_mesh_vertices(tris);
  // -0 is not +0 and a different tint weight is a different vertex; equal NaN patterns are one.
  EXPECT_EQ(w.vertices.size(), 4u);
  EXPECT_EQ(w.indices, (std::vector<uint32_t>{0, 1, 2, 2, 3, 0}));
}

TEST(FlatMesh, IndexedOnlyWhenCheaperThanThePlainList) {
  const auto c = build_flat_mesh_data(cube());
  // The cube welds 36 vertices to 24, which is 24 x 40 + 36 x 2 = 1032 bytes against 36 x 40 =
  // 1440 bytes plain.
  ASSERT_TRUE(c.index_bytes.has_value());  // 1032 bytes for 12 triangles: 86 a triangle
  EXPECT_EQ(c.index_format, gpu::IndexFormat::Uint16);
  EXPECT_EQ(c.element_count, 36u);
  EXPECT_EQ(c.vertex_bytes.size(), 24u * 40u);
  EXPECT_EQ(c.index_bytes->size(), 72u);

  std::vector<FlatVertex> soup;
  for (int i = 0; i < 30; ++i) soup.push_back(vtx(static_cast<float>(i), 0, 0));
  // Thirty distinct vertices give 30 x 40 + 30 x 2 = 1260 bytes, more than the plain 1200, so the
  // plain list is kept byte for byte.
  const auto s = build_flat_mesh_data(soup);  // 126 bytes a triangle
  EXPECT_FALSE(s.index_bytes.has_value());
  EXPECT_EQ(s.element_count, 30u);
  EXPECT_EQ(s.vertex_bytes.size(), 30u * 40u);
  EXPECT_EQ(std::memcmp(s.vertex_bytes.data(), soup.data(), s.vertex_bytes.size()), 0);
}

TEST(FlatMesh, MoreThan65536WeldedVerticesTake32BitIndices) {
  std::vector<FlatVertex> tris;
  for (int i = 0; i < 65537; ++i) {
    const auto p = vtx(static_cast<float>(i), 0, 0);
    // Each triangle repeats p and adds the next point, so welding leaves 65538 vertices. That is
    // more than 16-bit indices can address, and the last index refers to vertex 65537.
    tris.insert(tris.end(), {p, p, vtx(static_cast<float>(i + 1), 0, 0)});
  }
  const auto m = build_flat_mesh_data(tris);
  ASSERT_TRUE(m.index_bytes.has_value());
  EXPECT_EQ(m.vertex_bytes.size(), 65538u * 40u);
  EXPECT_EQ(m.index_format, gpu::IndexFormat::Uint32);
  EXPECT_EQ(m.index_bytes->size(), tris.size() * 4);
  uint32_t last = 0;
  std::memcpy(&last, m.index_bytes->data() + m.index_bytes->size() - 4, 4);
  EXPECT_EQ(last, 65537u);
}

TEST(FlatMesh, OddSixteenBitIndexCountIsPaddedWithZeros) {
  const auto p = vtx(1, 2, 3);
  // Three equal vertices weld to one, giving three 16-bit zero indices, or 6 bytes, padded up to
  // 8.
  const auto m = build_flat_mesh_data(std::vector<FlatVertex>{p, p, p});
  ASSERT_TRUE(m.index_bytes.has_value());
  EXPECT_EQ(m.element_count, 3u);
  const std::vector<std::byte> expected(8, std::byte{0});
  EXPECT_EQ(*m.index_bytes, expected);  // three zero indices and two bytes of padding

  const auto empty = build_flat_mesh_data({});
  ASSERT_TRUE(empty.index_bytes.has_value());
  EXPECT_EQ(empty.index_format, gpu::IndexFormat::Uint16);
  EXPECT_EQ(empty.element_count, 0u);
  EXPECT_FALSE(empty.transparent || empty.casts_shadow);
}

TEST(FlatMesh, GlassAndNormalsDecideTransparencyAndShadows) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float alpha;
    std::array<float, 3> normal;
    bool transparent, casts;
  } cases[] = {
      {2.5f, {0, 0, 1}, true, false},   // glass
      {3.0f, {0, 0, 1}, false, true},   // past the glass range
      {1.5f, {0, 0, 1}, false, true},   // the range is open at both ends
      {0.5f, {0, 0, 0}, false, false},  // unlit
      {0.5f, {0, nan, 0}, false, true}, // NaN counts as not zero
  };
  for (const auto& c : cases) {
    // Every normal is zeroed and only vertex 7 is changed, so one vertex alone decides both flags.
    // In the glass case a transparent mesh casts no shadow even though its normal is lit.
    auto tris = cube();
    for (auto& v : tris) v.normal = {0, 0, 0};
    tris[7].color[3] = c.alpha;
    tris[7].normal = c.normal;
    const auto m = build_flat_mesh_data(tris);
    EXPECT_EQ(m.transparent, c.transparent) << c.alpha;
    EXPECT_EQ(m.casts_shadow, c.casts) << c.alpha;
  }
}

MeshInstance inst(uint64_t mesh, float z, float marker = 0.0f) {
  MeshInstance m;
  m.mesh = mesh;
  // The instance sits z units along -z, so a larger z is farther away. tint[0] carries the marker
  // that the tests read back.
  m.instance.m3 = {0, 0, -z, 1};
  m.instance.tint = {marker, 0, 0, 0};
  return m;
}

TEST(FlatBatch, OpaqueMeshesGroupAndTransparentRunsFollowBackToFront) {
  std::vector<MeshFlags> flags(10);
  flags[3].transparent = true;  // A
  flags[4].transparent = true;  // B
  const std::vector<MeshInstance> list = {inst(5, 1, 0), inst(3, 10, 1), inst(2, 1, 2), inst(4, 20, 3),
                                          inst(5, 1, 4), inst(3, 30, 5)};
  const auto b = build_flat_instance_batch(flags, list);
  // Ranges are {mesh, first, end, transparent}. Opaque meshes come out grouped by mesh id with
  // list order kept inside each group. Transparent instances are sorted farthest first, at 30, 20
  // and then 10, and each run of one mesh becomes its own range.
  EXPECT_EQ(b.ranges, (std::vector<FlatDrawRange>{{2, 0, 1, false},
                                                   {5, 1, 3, false},
                                                   {3, 3, 4, true},
                                                   {4, 4, 5, true},
                                                   {3, 5, 6, true}}));
  std::vector<float> order;
  for (const auto& r : b.instances) order.push_back(r.tint[0]);
  EXPECT_EQ(order, (std::vector<float>{2, 0, 4, 5, 3, 1}));

  const auto empty = build_flat_instance_batch(flags, {});
  EXPECT_TRUE(empty.instances.empty());
  EXPECT_TRUE(empty.ranges.empty());
}

TEST(FlatBatch, DrawFirstMeshesLeadAndEqualKeysKeepListOrder) {
  std::vector<MeshFlags> flags(8);
  flags[7].draw_first = true;
  flags[6].transparent = true;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<MeshInstance> list = {inst(2, 1, 0), inst(7, 1, 1), inst(6, 5, 2), inst(6, 5, 3),
                                          inst(2, 1, 4), inst(6, nan, 5)};
  FlatInstanceBatch b;
  // This overload fills a batch owned by the caller instead of returning a new one.
  build_flat_instance_batch(flags, list, b);
  ASSERT_GE(b.ranges.size(), 2u);
  EXPECT_EQ(b.ranges[0], (FlatDrawRange{7, 0, 1, false}));
  EXPECT_EQ(b.ranges[1], (FlatDrawRange{2, 1, 3, false}));
  std::vector<float> order;
  for (const auto& r : b.instances) order.push_back(r.tint[0]);
  // A NaN distance sorts consistently: its total-order key is the largest, so it counts as farthest.
  EXPECT_EQ(order, (std::vector<float>{1, 0, 4, 5, 2, 3}));
}

Billboard bb(float dist, float kind, float marker) {
  Billboard b;
  b.pos_size = {0, 0, -dist, 1};
  b.colour = {marker, 0, 0, 1};
  // shape[3] is the kind. Negative kinds become blast lights, as the partition below shows.
  b.shape = {0, 0, 0, kind};
  return b;
}

TEST(Billboards, NonFiniteDroppedLightsNearestFirstDrawnInListOrder) {
  auto broken = bb(3, 0, 9);
  broken.axis_len[2] = std::numeric_limits<float>::infinity();
  auto nan_light = bb(1, -1, 8);
  nan_light.pos_size[0] = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Billboard> list = {bb(50, -1, 0), bb(5, 0.5f, 1), broken, bb(10, -2, 2), nan_light,
                                       bb(10, -1, 3), bb(2, 12, 4)};
  EXPECT_FALSE(billboard_is_finite(broken));
  EXPECT_TRUE(billboard_is_finite(list[0]));
  const auto p = partition_billboards(list);
  ASSERT_EQ(p.blast_lights.size(), 3u);
  EXPECT_EQ(p.blast_lights[0].colour[0], 0.0f);  // before the sort: list order

  // Lights with kinds -1, -2 and -1 (markers 0, 2, 3) are sorted nearest first, and the two at
  // distance 10 keep list order. The infinite and NaN billboards appear in neither list.
  const auto s = split_billboards(list);
  std::vector<float> lights, drawn;
  for (const auto& b : s.blast_lights) lights.push_back(b.colour[0]);
  for (const auto& b : s.drawn) drawn.push_back(b.colour[0]);
  EXPECT_EQ(lights, (std::vector<float>{2, 3, 0}));
  EXPECT_EQ(drawn, (std::vector<float>{1, 4}));
}

FrameCamera label_camera() {
  // 60 degrees vertical, 16:9, looking along -z.
  const float c = 1.0f / std::tan(0.5236f);
  const float n = 0.1f, f = 1000.0f;
  FrameCamera cam;
  cam.view_proj = {{{c / (16.0f / 9.0f), 0, 0, 0}, {0, c, 0, 0}, {0, 0, n / (f - n), -1}, {0, 0, f * n / (f - n), 0}}};
  cam.view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  return cam;
}

WorldLabel label(std::array<float, 3> anchor, std::array<float, 3> size_point, float alpha = 1.0f) {
  // The colour components 2, 0.25 and -1 exercise clamping above 1, the display curve and clamping
  // below 0. The size point sets the projected capital height.
  return WorldLabel{"HV", 2.0f, 0.25f, -1.0f, alpha, anchor, size_point};
}

TEST(WorldLabels, CentredOnTheAnchorWithTheCapitalHeightAcrossIt) {
  const auto cam = label_camera();
  const std::vector<WorldLabel> labels = {label({0, 0, -10}, {0, 0.5f, -10})};
  // An anchor straight ahead at depth 10 projects to the screen centre, (640, 360) on a 1280 x 720
  // target.
  const auto quads = build_world_label_quads(labels, cam, 1280, 720);
  ASSERT_EQ(quads.size(), 2u);
  float x0 = quads[0].x0, x1 = quads[1].x1;
  // Cells reach a little past the advances; the text as a whole stays centred.
  EXPECT_NEAR((x0 + x1) / 2.0f, 640.0f, 6.0f);
  // Colour: above 1 clamps to 1, below 0 to 0, the rest takes the display curve.
  EXPECT_FLOAT_EQ(quads[0].r, 1.0f);
  EXPECT_NEAR(quads[0].g, std::pow(0.25f, 1.0f / 2.2f), 1e-6);
  EXPECT_FLOAT_EQ(quads[0].b, 0.0f);
  EXPECT_FLOAT_EQ(quads[0].a, 1.0f);
  // The glyph of H spans the anchor row vertically.
  EXPECT_LT(quads[0].y0, 360.0f);
  EXPECT_GT(quads[0].y1, 360.0f);
}

TEST(WorldLabels, HiddenBehindOrTooSmallGiveNoQuads) {
  const auto cam = label_camera();
  const std::vector<WorldLabel> labels = {
      label({0, 0, 0}, {0, 0.5f, 0}),              // at the eye: clip w is 0
      label({0, 0, 10}, {0, 0.5f, 10}),            // behind
      label({0, 0, -10}, {0, 0, -10}),             // both points on one pixel
      label({0, 0, -10}, {0, 0.001f, -10}),        // under a pixel tall
      label({0, 0, -10}, {0, 0.5f, -10}, 0.0f),    // hidden
      label({std::numeric_limits<float>::quiet_NaN(), 0, -10}, {0, 0.5f, -10}),
  };
  // Each label fails on its own, so not one quad comes back.
  EXPECT_TRUE(build_world_label_quads(labels, cam, 1280, 720).empty());
}

TEST(FixedFrameDt, OnlyFiniteDecimalNumbersCount) {
  EXPECT_EQ(parse_fixed_frame_dt("0.0166"), 0.0166f);
  // The parser rejects empty text, non-numbers, trailing units, leading spaces, infinities, NaN
  // and values that overflow float.
  for (const char* bad : {"", "abc", "0.1s", " 0.1", "inf", "nan", "-inf", "1e999"}) {
    EXPECT_FALSE(parse_fixed_frame_dt(bad).has_value()) << bad;
  }
  EXPECT_FALSE(parse_fixed_frame_dt(nullptr).has_value());
}

}  // namespace
}  // namespace render_lists_test
}  // namespace hv::client
