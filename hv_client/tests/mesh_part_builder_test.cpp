/*
 * Drives build_mesh_parts on JSON part lists and checks both its error messages and the triangles
 * it emits. Each test parses a literal and runs it through build with a fresh MeshBuildState for
 * the chosen class. It then reads the result, the flat vertex list and the state left behind.
 * Error messages carry the mesh name and a path such as parts[0].parts[0], so the table cases pin
 * where in the walk each check fires. Later tests probe the colour alpha encoding, mirroring,
 * per-shape triangle counts, the per-class triangle ceiling and the part limit that counts nested
 * parts.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "hv_client/mesh/part_builder.hpp"
#include "hv_json/value.hpp"

namespace hv::client {
namespace mesh_part_builder_test {
namespace {

// Holds everything one build call leaves behind, so tests can inspect the vertices and the build
// state even when the call failed.
struct Built {
  MeshResult<void> result;
  FlatTriangles list;
  MeshBuildState state;
};

// Parses parts_json, then builds it under mesh class c (capital by default) into b.list. The
// context is named m.json, so every expected message starts with "mesh m.json". The state comes
// from mesh_build_state(c), so the limits follow the class.
Built build(std::string_view parts_json, MeshClass c = MeshClass::capital) {
  MeshReadContext ctx;
  ctx.name = "m.json";
  Built b{{}, {}, mesh_build_state(c)};
  auto parts = json::parse_value(parts_json);
  // A parse failure is recorded as a non-fatal test failure and returns b without building, so a
  // bad literal shows up as its own error rather than as a confusing mismatch.
  if (!parts) {
    ADD_FAILURE() << parts.error();
    return b;
  }
  // The walk starts at the path "parts" with 0 as its last start argument; messages extend this
  // path with [index] and .field.
  b.result = build_mesh_parts(ctx, b.state, c, *parts, "parts", 0, b.list);
  return b;
}

// Turns success into a fixed marker string, so EXPECT_EQ against an expected message prints both
// sides as readable text.
std::string error_of(const Built& b) { return b.result ? "<no error>" : b.result.error(); }

// Each case pairs a part list with the exact message build_mesh_parts must return. Where a part
// has two bad fields, as the box with a negative half and a numeric color, the expected message
// shows that half is checked before color.
TEST(PartBuilder, ErrorsOfTheWalk) {
  struct Case {
    const char* parts;
    const char* error;
  } cases[] = {
      {R"({})", "mesh m.json: parts: must be a list of parts"},
      {R"([5])", "mesh m.json: parts[0]: must be an object with an `op`"},
      {R"([{"op": 5}])", "mesh m.json: parts[0]: missing string field `op`"},
      {R"([{"op": null}])", "mesh m.json: parts[0]: missing string field `op`"},
      {R"([{"op": "Box"}])",
       "mesh m.json: parts[0]: unknown op `Box` (tri, quad, box, slab, beam, prism, loft, plate, tri_plate, dome, "
       "frame, backdrop, mirror_x)"},
      {R"([{"op": "box", "half": [1, -1, 1], "color": 3}])", "mesh m.json: parts[0].half: sizes cannot be negative"},
      {R"([{"op": "box", "half": [1, 1, 1], "at": [0, 0, 0], "color": [1, 0, 0], "tint": 1.5}])",
       "mesh m.json: parts[0].tint: 1.5 is outside 0 to 1"},
      {R"([{"op": "slab", "half": [1, 1, 1], "rotation": [0, 0, 0, 1.02]}])",
       "mesh m.json: parts[0].rotation: must be a unit quaternion"},
      {R"([{"op": "slab", "half": [1, 1, 1], "rotation": [0, 0, 1]}])",
       "mesh m.json: parts[0].rotation: must be a quaternion [x, y, z, w]"},
      {R"([{"op": "loft", "sections": [[0, 1, 1, 0]]}])", "mesh m.json: parts[0].sections: needs 2 to 64 sections"},
      {R"([{"op": "loft", "sections": 1}])",
       "mesh m.json: parts[0].sections: must be a list of [z, half_width, half_height, centre_height]"},
      {R"([{"op": "loft", "sections": [[0, 1, 1, 0], [1, 1, -1, 0]]}])",
       "mesh m.json: parts[0].sections[1]: half sizes cannot be negative"},
      {R"([{"op": "loft", "sections": [[0, 1, 1, 0], [1, 1, 0]]}])",
       "mesh m.json: parts[0].sections[1]: must be [z, half_width, half_height, centre_height]"},
      {R"([{"op": "frame", "lines": []}])", "mesh m.json: parts[0].lines: needs 1 to 64 polylines"},
      {R"([{"op": "frame", "lines": [[[0, 0, 0]]]}])", "mesh m.json: parts[0].lines[0]: needs 2 to 64 points"},
      {R"([{"op": "frame", "lines": [5]}])", "mesh m.json: parts[0].lines[0]: must be a list of [x, y, z] points"},
      {R"([{"op": "mirror_x", "parts": [{"op": "frame"}]}])",
       "mesh m.json: parts[0].parts[0]: a frame cannot sit inside a mirror_x group"},
      {R"([{"op": "mirror_x", "parts": [{"op": "mirror_x", "parts": [{"op": "mirror_x", "parts": []}]}]}])",
       "mesh m.json: parts[0].parts[0].parts[0]: mirror_x groups nest at most 2 deep"},
      {R"([{"op": "mirror_x"}])", "mesh m.json: parts[0]: missing field `parts`"},
      {R"([{"op": "backdrop"}])", "mesh m.json: parts[0]: a backdrop part belongs in a `backdrop` mesh"},
      {R"([{"op": "tri", "points": [[0,0,0],[1,0,0],[0,1,0]], "color": [1,1,1], "unlit": "yes"}])",
       "mesh m.json: parts[0].unlit: must be true or false"},
      {R"([{"op": "dome", "radii": [1, 1, 1], "at": [0,0,0], "longitudes": 2}])",
       "mesh m.json: parts[0].longitudes: 2 is outside 3 to 64"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(build(c.parts)), c.error) << c.parts;
  // Under the backdrop class a backdrop part passes the class check, so the mirror_x rule is the
  // one reported.
  EXPECT_EQ(error_of(build(R"([{"op": "mirror_x", "parts": [{"op": "backdrop"}]}])", MeshClass::backdrop)),
            "mesh m.json: parts[0].parts[0]: a backdrop cannot sit inside a mirror_x group");
  // The context sets only a name, so the backdrop has no sun_direction to use and fails on that
  // instead.
  EXPECT_EQ(error_of(build(R"([{"op": "backdrop"}])", MeshClass::backdrop)),
            "mesh m.json: parts[0]: a backdrop needs the file's `sun_direction`");
}

TEST(PartBuilder, BoxTintAndOpacity) {
  // An empty list is valid and emits nothing.
  const Built empty = build("[]");
  EXPECT_TRUE(empty.result.has_value());
  EXPECT_TRUE(empty.list.empty());

  const Built box = build(R"([{"op": "box", "half": [1, 1, 1], "at": [0, 0, 0], "color": [1, 0, 0]}])");
  ASSERT_TRUE(box.result.has_value()) << box.result.error();
  // A box is 12 triangles of 3 vertices each; with no tint given, its alpha is 0.
  ASSERT_EQ(box.list.size(), 36u);
  for (const FlatVertex& v : box.list) EXPECT_EQ(v.color, (std::array<float, 4>{1, 0, 0, 0}));

  // The two tris differ only in unlit and opacity, so the first three vertices show the unlit
  // encoding and the next three the lit one.
  const Built tri = build(
      R"([{"op": "tri", "points": [[0,0,0],[1,0,0],[0,1,0]], "color": [1,1,1], "tint": 0.3, "opacity": 0.5, "unlit": true},
          {"op": "tri", "points": [[0,0,0],[1,0,0],[0,1,0]], "color": [1,1,1], "tint": 0.3}])");
  ASSERT_TRUE(tri.result.has_value()) << tri.result.error();
  for (size_t k = 0; k < 3; ++k) {
    // The unlit, half-opaque tri carries alpha 2.5 in place of its 0.3 tint, and a zero normal.
    EXPECT_EQ(tri.list[k].color[3], 2.5f);
    EXPECT_EQ(tri.list[k].normal, (Vec3f{0, 0, 0}));
  }
  for (size_t k = 3; k < 6; ++k) {
    EXPECT_EQ(tri.list[k].color[3], 0.3f);
    // The lit tri keeps its tint as alpha and its face normal: (1,0,0) × (0,1,0) = +z.
    EXPECT_EQ(tri.list[k].normal, (Vec3f{0, 0, 1}));
  }

  // A w of 1.005 is accepted while 1.02 in the error table is refused, so the unit-length check
  // allows a tolerance somewhere between the two.
  const Built slab = build(R"([{"op": "slab", "half": [1, 1, 1], "rotation": [0, 0, 0, 1.005], "at": [0,0,0], "color": [1,1,1]}])");
  EXPECT_TRUE(slab.result.has_value());
}

TEST(PartBuilder, MirrorWritesNegativeZerosAndSwapsWinding) {
  const Built b = build(
      R"([{"op": "mirror_x", "unlit": true, "parts": [{"op": "tri", "points": [[0,0,0],[1,0,0],[0,1,0]], "color": [1,1,1]}]},
          {"op": "mirror_x", "parts": [{"op": "tri", "points": [[0,0,0],[1,0,0],[0,1,0]], "color": [1,1,1], "tint": 0.4}]}])");
  ASSERT_TRUE(b.result.has_value()) << b.result.error();
  // Each group emits its tri and a mirrored copy: 2 groups × 2 triangles × 3 vertices = 12.
  ASSERT_EQ(b.list.size(), 12u);
  for (size_t k = 0; k < 6; ++k) EXPECT_EQ(b.list[k].normal, (Vec3f{0, 0, 0}));  // unlit reaches both halves
  // Vertex 9 starts the mirrored copy in the second group; vertices 6 to 8 are its original.
  const FlatVertex* m = &b.list[9];
  // Negating x turns 0 into -0.0f, whose bits are 0x80000000. Comparing bits tells it apart from
  // +0, which == would accept.
  EXPECT_EQ(std::bit_cast<uint32_t>(m[0].position[0]), 0x80000000u);
  EXPECT_EQ(std::bit_cast<uint32_t>(m[1].position[0]), 0x80000000u);
  // The mirrored order is (0,0,0), (0,1,0), (-1,0,0): the last two points swap, so the winding
  // still faces +z after the flip.
  EXPECT_EQ(m[1].position[1], 1.0f);
  EXPECT_EQ(m[2].position, (Vec3f{-1, 0, 0}));
  for (size_t k = 0; k < 3; ++k) {
    // The mirrored normal's x is -0 as well and z stays 1, while the group's tint 0.4 reaches the
    // copy as its alpha.
    EXPECT_EQ(std::bit_cast<uint32_t>(m[k].normal[0]), 0x80000000u);
    EXPECT_EQ(m[k].normal[2], 1.0f);
    EXPECT_EQ(m[k].color[3], 0.4f);
  }
}

TEST(PartBuilder, TriangleCountsOfShapes) {
  struct Case {
    const char* part;
    size_t triangles;
  } cases[] = {
      {R"({"op": "quad", "points": [[0,0,0],[1,0,0],[1,1,0],[0,1,0]], "color": [1,1,1]})", 2},
      {R"({"op": "beam", "from": [0,0,0], "to": [0,0,1], "half_width": 0.1, "color": [1,1,1]})", 8},
      {R"({"op": "prism", "from": [0,0,0], "to": [0,0,1], "radius_from": 1, "radius_to": 0, "sides": 5, "color": [1,1,1]})", 20},
      {R"({"op": "loft", "sections": [[0,1,1,0],[1,1,1,0],[2,0.5,0.5,0]], "top": [1,1,1], "bottom": [0,0,0], "centre_x": 0, "sides": 6, "seed": 3})", 36},
      {R"({"op": "plate", "corners": [[0,0,0],[1,0,0],[1,0,1],[0,0,1]], "thickness": 0.1, "color": [1,1,1]})", 12},
      {R"({"op": "tri_plate", "corners": [[0,0,0],[1,0,0],[1,0,1]], "thickness": 0.1, "color": [1,1,1]})", 8},
      {R"({"op": "dome", "radii": [1, 1, 1], "at": [0,0,0], "longitudes": 3, "latitudes": 2, "color": [1,1,1]})", 9},
      {R"({"op": "frame", "lines": [[[0,0,0],[0,0,1]]], "half_width": 0.1, "joint": 0, "color": [1,1,1]})", 32},
  };
  // Each part is built alone, so the vertex count is 3 per triangle. For the loft, two bands of 6
  // sides at 2 triangles each, plus a 6-triangle fan at each end, make 36.
  for (const Case& c : cases) {
    const Built b = build(fmt::format("[{}]", c.part));
    ASSERT_TRUE(b.result.has_value()) << b.result.error();
    EXPECT_EQ(b.list.size(), 3 * c.triangles) << c.part;
  }
}

TEST(PartBuilder, ShapeDetails) {
  const Built plate = build(R"([{"op": "plate", "corners": [[0,0,0],[0,0,1],[1,0,1],[1,0,0]], "thickness": 0.1, "color": [1,1,1], "tint": 0.5}])");
  ASSERT_TRUE(plate.result.has_value());
  EXPECT_EQ(plate.list[6].position[1], -0.1f);  // bottom hangs straight down
  EXPECT_EQ(plate.list[0].color[3], 0.5f);
  // Only the top face takes the tint; vertex 6, on the bottom face, has alpha 0.
  EXPECT_EQ(plate.list[6].color[3], 0.0f);

  // A y radius of 0 flattens the dome into a disc in the plane y = 2 of its centre.
  const Built disc = build(R"([{"op": "dome", "radii": [1, 0, 1], "at": [0, 2, 0], "longitudes": 4, "latitudes": 3, "color": [1,1,1]}])");
  ASSERT_TRUE(disc.result.has_value());
  for (const FlatVertex& v : disc.list) EXPECT_EQ(v.position[1], 2.0f);

  const Built frame = build(R"([{"op": "frame", "lines": [[[0,0,0],[0,0,1],[0,1,1]], [[1,1,1],[1,1,1]]], "half_width": 0.1, "joint": 0.2, "color": [1,1,1]}])");
  ASSERT_TRUE(frame.result.has_value());
  // The builder records each frame polyline in the state with its points, the degenerate second
  // one included.
  ASSERT_EQ(frame.state.frame_lines.size(), 2u);
  EXPECT_EQ(frame.state.frame_lines[0].size(), 3u);
  for (const FlatVertex& v : frame.list) {
    for (float f : v.normal) EXPECT_TRUE(std::isfinite(f));  // the second line's beam has coinciding ends
  }

  const Built loft = build(R"([{"op": "loft", "sections": [[0,1,1,0],[1,1,1,0]], "top": [1,1,1], "bottom": [0,0,0], "centre_x": 0, "sides": 4, "seed": 0}])");
  ASSERT_TRUE(loft.result.has_value());
  EXPECT_EQ(loft.list[0].color[3], 0.7f);                    // default top tint
  EXPECT_EQ(loft.list[0].color[0], 0.9f);                    // seed 0: factor 1 - default jitter
}

// Builds a JSON list of n identical boxes, each 12 triangles, to approach the triangle ceiling.
std::string boxes(size_t n) {
  std::string parts = "[";
  for (size_t k = 0; k < n; ++k) {
    if (k) parts += ",";
    parts += R"({"op": "box", "half": [1, 1, 1], "at": [0, 0, 0], "color": [1, 1, 1]})";
  }
  return parts + "]";
}

TEST(PartBuilder, TriangleCeilingOfTheClass) {
  // 666 boxes make 7992 triangles; a quad then reaches 7994, and each further tri adds one.
  const std::string base = boxes(666);
  // Appends a quad and tris to the boxes by reopening the closing bracket of base.
  auto with_tris = [&](size_t tris) {
    std::string parts = base.substr(0, base.size() - 1);
    parts += R"(, {"op": "quad", "points": [[0,0,0],[1,0,0],[1,1,0],[0,1,0]], "color": [1,1,1]})";
    for (size_t k = 0; k < tris; ++k) parts += R"(, {"op": "tri", "points": [[0,0,0],[1,0,0],[0,1,0]], "color": [1,1,1]})";
    return parts + "]";
  };
  // Six tris land on exactly 8000 triangles, the fighter ceiling, which still succeeds.
  const Built at_ceiling = build(with_tris(6), MeshClass::fighter);
  EXPECT_TRUE(at_ceiling.result.has_value());
  EXPECT_EQ(at_ceiling.list.size(), 3u * 8000);
  // The seventh tri is element 673: the boxes take 0 to 665, the quad 666 and the tris 667 onward,
  // and that tri is the part that crosses the ceiling.
  EXPECT_EQ(error_of(build(with_tris(7), MeshClass::fighter)),
            "mesh m.json: parts[673]: the mesh passes 8000 triangles, the ceiling for class `fighter`");
}

TEST(PartBuilder, PartCountCoversNestedParts) {
  const std::string tri = R"({"op": "tri", "points": [[0,0,0],[1,0,0],[0,1,0]], "color": [1,1,1]})";
  // The group counts as one part and each nested tri as another, so 1 + 99 + (total − 100)
  // top-level tris gives total parts.
  auto parts = [&](size_t total) {
    // One group of 99 tris, then tris up to `total` elements in all.
    std::string s = R"([{"op": "mirror_x", "parts": [)";
    for (size_t k = 0; k < 99; ++k) s += (k ? "," : "") + tri;
    s += "]}";
    for (size_t k = 100; k < total; ++k) s += "," + tri;
    return s + "]";
  };
  // Exactly 20000 parts passes, and part_count counts the nested parts as well as the top-level
  // ones.
  const Built ok = build(parts(20000));
  EXPECT_TRUE(ok.result.has_value()) << ok.result.error();
  EXPECT_EQ(ok.state.part_count, 20000u);
  // With 20001 parts, the last top-level element, index 20001 − 100 = 19901, is the one that
  // pushes the count past the limit.
  EXPECT_EQ(error_of(build(parts(20001))), "mesh m.json: parts[19901]: more than 20000 parts");
}

}  // namespace
}  // namespace mesh_part_builder_test
}  // namespace hv::client
