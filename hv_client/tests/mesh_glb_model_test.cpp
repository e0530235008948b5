/*
 * Tests read_glb_model against hand-built .glb files. Helpers build the container, either with
 * glb_container or with glb_of_chunks for any chunk layout, fill the binary chunk with float
 * positions, and splice in JSON fragments for nodes, meshes, accessors, materials, textures and
 * images. fail_text turns each load into one string, "loaded" or the error text, so most tests
 * compare the exact message a fault gives. Other tests load a good file and check the decoded
 * vertices, indices, materials and RGBA8 texture pixels, and the last one writes a model and reads
 * it back. Limits are kGlbModelLimits unless a test lowers one field of a copy.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "hv_client/mesh/glb_model.hpp"
#include "hv_client/mesh/glb_writer.hpp"
#include "hv_client/ui/picture.hpp"

namespace hv::client {
namespace mesh_glb_model_test {
namespace {

// Copies the floats' in-memory bytes, so the binary chunk holds them in the machine's own byte
// order.
std::vector<std::byte> floats_bytes(const std::vector<float>& v) {
  const auto b = std::as_bytes(std::span(v));
  return {b.begin(), b.end()};
}

// `n` positions (x = i) along a fan, so three in a row never overlap.
std::vector<float> positions(size_t n) {
  std::vector<float> out;
  // Each position is (i, i % 3, i % 2); for n = 3 that gives (0,0,0), (1,1,1) and (2,2,0).
  for (size_t i = 0; i < n; ++i) out.insert(out.end(), {float(i), float(i % 3), float(i % 2)});
  return out;
}

// Success and failure become one string, so a test can compare the exact message with EXPECT_EQ
// and also assert success with the word "loaded".
std::string fail_text(const std::vector<std::byte>& file, const GlbLimits& limits = kGlbModelLimits) {
  auto model = read_glb_model(file, limits);
  return model ? std::string("loaded") : model.error();
}

// A model whose binary chunk holds `n` positions as accessor 0 (view 0) and then `bin` (view 1);
// `accessors` follow the first accessor, `extra` is spliced into the top-level object.
std::vector<std::byte> model_file(size_t n, const std::string& nodes, const std::string& meshes,
                                  const std::string& accessors = "", std::vector<std::byte> bin = {},
                                  const std::string& extra = "") {
  // With n = 3 the positions take 36 bytes, so view 0 is 36 bytes long and view 1 starts at
  // byteOffset 36 with bin.size() bytes; view 1 has length 0 when bin is empty.
  std::vector<std::byte> data = floats_bytes(positions(n));
  const size_t extra_at = data.size();
  data.insert(data.end(), bin.begin(), bin.end());
  // Doubled braces are literal braces for fmt. `nodes` and `meshes` go in raw, and `accessors` and
  // `extra` must each begin with a comma because they follow an existing entry or key.
  const std::string json = fmt::format(
      R"({{"scenes":[{{"nodes":[0]}}],"nodes":{},"meshes":{},"bufferViews":[{{"buffer":0,"byteLength":{}}},{{"buffer":0,"byteOffset":{},"byteLength":{}}}],)"
      R"("accessors":[{{"bufferView":0,"componentType":5126,"count":{},"type":"VEC3"}}{}]{}}})",
      nodes, meshes, n * 12, extra_at, bin.size(), n, accessors, extra);
  return glb_container(json, data);
}

// One primitive with only POSITION and no indices, so every three consecutive positions form a
// triangle.
const std::string kOneMesh = R"([{"primitives":[{"attributes":{"POSITION":0}}]}])";

TEST(GlbModel, ContainerFaultsAreNamed) {
  // 19 bytes is the 12-byte header plus seven of the first chunk's eight header bytes, so the cut
  // falls inside that header.
  std::vector<std::byte> short_file = glb_container("{}", {});
  short_file.resize(19);
  std::vector<std::byte> version1 = model_file(3, R"([{"mesh":0}])", kOneMesh);
  // Byte 4 is the low byte of the version field, which glb_of_chunks writes as 2, so this makes
  // the version 1.
  version1[4] = std::byte{1};
  std::vector<std::byte> runs_past = model_file(3, R"([{"mesh":0}])", kOneMesh);
  // Bytes 12 and 13 belong to the first chunk's length field, so the declared length goes far past
  // the file's end.
  runs_past[12] = std::byte{0xFF};
  runs_past[13] = std::byte{0xFF};
  std::vector<std::byte> no_json = model_file(3, R"([{"mesh":0}])", kOneMesh);
  // Bytes 16 to 19 are the first chunk's type, so the file keeps its layout but loses the JSON
  // type tag.
  std::memcpy(no_json.data() + 16, "XSON", 4);
  // The JSON is cut off mid-object; only the failure is checked, not its wording.
  std::vector<std::byte> bad_json = glb_container("{\"nodes\":", {});
  std::vector<std::byte> big = model_file(3, R"([{"mesh":0}])", kOneMesh);
  GlbLimits small = kGlbModelLimits;
  // One byte under the real size, so the size check alone decides this case.
  small.max_file_bytes = big.size() - 1;

  EXPECT_EQ(fail_text(short_file), "not a .glb file");
  EXPECT_EQ(fail_text(version1), "only glTF 2.0 is supported");
  EXPECT_EQ(fail_text(runs_past), "chunk runs past the end of the file");
  EXPECT_EQ(fail_text(no_json), "no JSON chunk");
  EXPECT_NE(fail_text(bad_json), "loaded");
  EXPECT_EQ(fail_text(big, small), fmt::format("file is over the {} byte limit", big.size() - 1));
  // The scene names node 0, but the node list is empty.
  EXPECT_EQ(fail_text(model_file(3, "[]", "[]")), "bad node index");
  // A node without a mesh passes the index checks, but the model then has no triangles.
  EXPECT_EQ(fail_text(model_file(3, R"([{}])", "[]")), "the file has no triangle meshes");
}

// A file of the given chunks (four type bytes and their data, padded to four bytes) after the header.
using Chunks = std::vector<std::pair<std::string_view, std::vector<std::byte>>>;
// Writes the magic and version 2 into the header, then each chunk as padded length, four type
// bytes and data. For example, 9 data bytes get a length field of 12 and three trailing spaces.
// The total size goes into bytes 8 to 11 last, once every chunk is in place.
std::vector<std::byte> glb_of_chunks(const Chunks& chunks) {
  std::vector<std::byte> out(12);
  std::memcpy(out.data(), "glTF\x02\0\0\0", 8);
  for (const auto& [type, data] : chunks) {
    const uint32_t padded = static_cast<uint32_t>((data.size() + 3) / 4 * 4);
    out.resize(out.size() + 8);
    std::memcpy(out.data() + out.size() - 8, &padded, 4);
    // Always copies four bytes of `type`, so each type view must be at least four characters long.
    std::memcpy(out.data() + out.size() - 4, type.data(), 4);
    out.insert(out.end(), data.begin(), data.end());
    out.resize(out.size() + padded - data.size(), std::byte{' '});
  }
  const uint32_t total = static_cast<uint32_t>(out.size());
  std::memcpy(out.data() + 8, &total, 4);
  return out;
}

// Copies the characters without a terminator, so the JSON chunk holds exactly the text.
std::vector<std::byte> text_bytes(std::string_view text) {
  const auto b = std::as_bytes(std::span(text.data(), text.size()));
  return {b.begin(), b.end()};
}

// One JSON document, first: a file that hides a second one (so that a broken first chunk would go
// unread) or puts another chunk before it is refused, whichever document is the good one.
TEST(GlbModel, TheJsonChunkIsOneAndFirst) {
  // A view with no "buffer" key, 36 bytes long: three float positions of 12 bytes each.
  const std::string good =
      R"({"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
      R"("bufferViews":[{"byteLength":36}],"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}]})";
  const std::vector<std::byte> bin = floats_bytes(positions(3));
  // The explicit length keeps the NUL as the fourth type byte.
  const std::string_view kBin{"BIN\0", 4};
  // This baseline shows the good document and binary load, so each case below fails only because
  // of how its chunks are arranged.
  ASSERT_EQ(fail_text(glb_of_chunks({{"JSON", text_bytes(good)}, {kBin, bin}})), "loaded");

  struct Case {
    Chunks chunks;
    std::string_view error;
  };
  // The first case expects the duplicate message even though its first document is broken JSON.
  // The last case puts an unknown chunk type ahead of the JSON.
  const Case cases[] = {
      {{{"JSON", text_bytes("{\"nodes\":")}, {"JSON", text_bytes(good)}, {kBin, bin}}, "more than one JSON chunk"},
      {{{"JSON", text_bytes(good)}, {kBin, bin}, {"JSON", text_bytes(good)}}, "more than one JSON chunk"},
      {{{kBin, bin}, {"JSON", text_bytes(good)}}, "the JSON chunk is not the first chunk"},
      {{{"XTRA", text_bytes("x")}, {"JSON", text_bytes(good)}, {kBin, bin}}, "the JSON chunk is not the first chunk"},
  };
  for (const Case& c : cases) EXPECT_EQ(fail_text(glb_of_chunks(c.chunks)), c.error);
}

// With no binary chunk, view 0 is empty and view 1 (36 bytes) is the first with data, so its range
// can't be met.
TEST(GlbModel, WithoutABinaryChunkTheFirstNonEmptyViewIsOutside) {
  const std::string json =
      R"({"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
      R"("bufferViews":[{"byteLength":0},{"byteLength":36}],"accessors":[{"bufferView":1,"componentType":5126,"count":3,"type":"VEC3"}]})";
  EXPECT_EQ(fail_text(glb_container(json, {})), "bufferView outside the binary chunk");
}

TEST(GlbModel, ZeroScaleFailsOnlyUnderAMesh) {
  // Node 0 scales by zero and holds node 1, which draws the mesh.
  const std::string flat_parent = R"([{"scale":[0,0,0],"children":[1]},{"mesh":0}])";
  EXPECT_EQ(fail_text(model_file(3, flat_parent, kOneMesh)), "a node's transform flattens the mesh (zero scale)");
  // The same flattened parent holding an empty node, beside a mesh root, loads.
  const std::vector<std::byte> file = glb_container(
      fmt::format(R"({{"scenes":[{{"nodes":[0,2]}}],"nodes":[{{"scale":[0,0,0],"children":[1]}},{{}},{{"mesh":0}}],"meshes":{},)"
                  R"("bufferViews":[{{"byteLength":36}}],"accessors":[{{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}}]}})",
                  kOneMesh),
      floats_bytes(positions(3)));
  EXPECT_EQ(fail_text(file), "loaded");
}

TEST(GlbModel, AMirroringNodeSwapsTheWindingAndTransformsNormals) {
  const std::string meshes =
      R"([{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1}}]}])";
  // Six normals: (2,0,0), (0,0,3), (1,1,0) and then (0,0,1) three times, so the first two also
  // test normalisation.
  std::vector<std::byte> normals = floats_bytes({2, 0, 0, 0, 0, 3, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1});
  const std::string normal = R"(,{"bufferView":1,"componentType":5126,"count":6,"type":"VEC3"})";
  // The plain file moves the mesh 5 along z; the mirrored one scales x by -1.
  auto plain = read_glb_model(model_file(6, R"([{"mesh":0,"translation":[0,0,5]}])", meshes, normal, normals),
                              kGlbModelLimits);
  auto mirrored =
      read_glb_model(model_file(6, R"([{"mesh":0,"scale":[-1,1,1]}])", meshes, normal, normals), kGlbModelLimits);
  ASSERT_TRUE(plain) << plain.error();
  ASSERT_TRUE(mirrored) << mirrored.error();
  // Without indices the two triangles are numbered in order. The mirror swaps the last two corners
  // of each triangle so they keep facing outward.
  EXPECT_EQ(plain->primitives[0].indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(mirrored->primitives[0].indices, (std::vector<uint32_t>{0, 2, 1, 3, 5, 4}));
  const PbrVertex& v = mirrored->primitives[0].vertices[1];
  // Vertex 1 at (1,1,1) becomes (-1,1,1) under the mirror, and (1,1,6) under the +5 z move.
  EXPECT_EQ(v.position, (std::array<float, 3>{-1, 1, 1}));
  EXPECT_EQ(plain->primitives[0].vertices[1].position, (std::array<float, 3>{1, 1, 6}));
  // Normals come out unit length, mirrored with the mesh.
  EXPECT_EQ(mirrored->primitives[0].vertices[0].normal, (std::array<float, 3>{-1, 0, 0}));
  // (2,0,0) mirrors to (-2,0,0) and is scaled to unit length; (0,0,3) becomes (0,0,1).
  EXPECT_EQ(mirrored->primitives[0].vertices[1].normal, (std::array<float, 3>{0, 0, 1}));
}

TEST(GlbModel, NodesMustFormATreeWithinTheLimits) {
  // The scene lists node 0 twice.
  EXPECT_EQ(fail_text(glb_container(
                R"({"scenes":[{"nodes":[0,0]}],"nodes":[{"mesh":0}],"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
                R"("bufferViews":[{"byteLength":36}],"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}]})",
                floats_bytes(positions(3)))),
            "a node is used twice (nodes must form a tree)");
  // Node 2 is reached from node 0 directly and again through node 1. The next case has node 0 as
  // its own child.
  EXPECT_EQ(fail_text(model_file(3, R"([{"children":[1,2]},{"children":[2]},{"mesh":0}])", kOneMesh)),
            "a node is used twice (nodes must form a tree)");
  EXPECT_EQ(fail_text(model_file(3, R"([{"children":[0]}])", kOneMesh)), "a node is used twice (nodes must form a tree)");
  EXPECT_EQ(fail_text(model_file(3, R"([{"children":1}])", kOneMesh)), "children must be a list");
  EXPECT_EQ(fail_text(model_file(3, R"([{"children":[-1]}])", kOneMesh)), "bad child index");
  EXPECT_EQ(fail_text(model_file(3, R"([{"mesh":4}])", kOneMesh)), "bad mesh index or mesh without primitives");
  EXPECT_EQ(fail_text(model_file(3, R"([{"rotation":[0,0,0,0],"mesh":0}])", kOneMesh)), "node rotation is not a rotation");
  EXPECT_EQ(fail_text(model_file(3, R"([{"matrix":[1,0,0],"mesh":0}])", kOneMesh)), "node matrix must be 16 numbers");
  // 1e39 is past the largest float, so the scale counts as invalid even though it has three
  // entries.
  EXPECT_EQ(fail_text(model_file(3, R"([{"scale":[1,1,1e39],"mesh":0}])", kOneMesh)), "node scale must be 3 numbers");

  // A chain of 18 nodes nests to level 17; a chain of 257 siblings passes the node count.
  std::string chain = "[";
  // Nodes 0 to 16 each hold the next one, and node 17 holds the mesh: 18 nodes, with the deepest
  // at level 17.
  for (int i = 0; i < 17; ++i) chain += fmt::format(R"({{"children":[{}]}},)", i + 1);
  chain += R"({"mesh":0}])";
  EXPECT_EQ(fail_text(model_file(3, chain, kOneMesh)), "nodes nest deeper than 16");
  // Node 0 holds 256 children, each drawing the mesh: 257 nodes, one past the limit.
  std::string wide = R"([{"children":[)";
  for (int i = 1; i <= 256; ++i) wide += fmt::format("{}{}", i > 1 ? "," : "", i);
  wide += "]}";
  for (int i = 1; i <= 256; ++i) wide += R"(,{"mesh":0})";
  wide += "]";
  EXPECT_EQ(fail_text(model_file(3, wide, kOneMesh)), "more than 256 nodes");
}

TEST(GlbModel, GeometryLimitsAreCheckedBeforeDecoding) {
  // 24001 positions are more than 3 × 8000; this per-primitive message comes before the
  // multiple-of-3 check.
  EXPECT_EQ(fail_text(model_file(24001, R"([{"mesh":0}])", kOneMesh)), "more than 8000 triangles");
  const std::string with_normal = R"([{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1}}]}])";
  // With 12 positions, 10 normal rows don't match, and 13 rows run past a limit equal to
  // POSITION's count.
  for (const auto& [rows, message] : std::vector<std::pair<size_t, std::string>>{
           {10, "NORMAL has 10 rows, POSITION has 12"}, {13, "accessor has 13 elements, over the limit of 12"}}) {
    const std::string normal =
        fmt::format(R"(,{{"bufferView":1,"componentType":5126,"count":{},"type":"VEC3"}})", rows);
    EXPECT_EQ(fail_text(model_file(12, R"([{"mesh":0}])", with_normal, normal, floats_bytes(positions(rows)))), message);
  }
  // Indices: a count over three times the triangle limit is refused before its values are read.
  const std::string indexed = R"([{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}])";
  // 24003 is over 3 × 8000, and view 1 is empty here, so the refusal must come from the count
  // alone.
  const std::string index_accessor = R"(,{"bufferView":1,"componentType":5125,"count":24003,"type":"SCALAR"})";
  EXPECT_EQ(fail_text(model_file(3, R"([{"mesh":0}])", indexed, index_accessor)),
            "model has more than 8000 triangles (the limit; see docs/PERFORMANCE.md)");
  // Index 3 with only three vertices (0 to 2).
  std::vector<uint32_t> bad = {0, 1, 3};
  const auto bad_bytes = std::as_bytes(std::span(bad));
  EXPECT_EQ(fail_text(model_file(3, R"([{"mesh":0}])", indexed,
                                 R"(,{"bufferView":1,"componentType":5125,"count":3,"type":"SCALAR"})",
                                 {bad_bytes.begin(), bad_bytes.end()})),
            "an index points past the last vertex");
  // Four positions without indices can't be split into triangles.
  EXPECT_EQ(fail_text(model_file(4, R"([{"mesh":0}])", kOneMesh)), "index count is not a multiple of 3");
  // Two nodes of one mesh: 6000 + 6000 triangles pass each primitive's check but not the model's.
  const std::vector<std::byte> twice = model_file(
      18000, R"([{"children":[1,2]},{"mesh":0},{"mesh":0}])", kOneMesh);
  EXPECT_EQ(fail_text(twice), "model has more than 8000 triangles (the limit; see docs/PERFORMANCE.md)");
  GlbLimits few = kGlbModelLimits;
  // Six positions against a vertex limit of 5.
  few.max_vertices = 5;
  EXPECT_EQ(fail_text(model_file(6, R"([{"mesh":0}])", kOneMesh), few), "accessor has 6 elements, over the limit of 5");
}

TEST(GlbModel, AccessorFaultsAreNamed) {
  // POSITION points at accessor 1, so each case's accessor follows a placeholder `{}` at index 0.
  const std::string mesh = R"([{"primitives":[{"attributes":{"POSITION":1}}]}])";
  struct Case {
    std::string accessor;
    std::string message;
  };
  // The views below give each case its fault. Views 0 and 1 are 36 bytes; view 2's stride of 8 is
  // under one 12-byte float VEC3; view 3's offset of 2^64 - 1 overflows when its length is added;
  // view 4 has no length. count 4 needs 48 bytes of a 36-byte view.
  const Case cases[] = {
      {R"({"bufferView":0,"componentType":5126,"type":"VEC3"})", "accessor without count"},
      {R"({"bufferView":0,"componentType":5126,"count":3})", "accessor without type"},
      {R"({"bufferView":0,"componentType":5126,"count":3,"type":"MAT4"})", "unsupported accessor type MAT4"},
      {R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC2"})", "accessor has 2 components, expected 3"},
      {R"({"bufferView":0,"count":3,"type":"VEC3"})", "accessor without componentType"},
      {R"({"bufferView":0,"componentType":5124,"count":3,"type":"VEC3"})", "unsupported component type 5124"},
      {R"({"componentType":5126,"count":3,"type":"VEC3"})", "sparse or empty accessors are not supported"},
      {R"({"bufferView":9,"componentType":5126,"count":3,"type":"VEC3"})", "bad bufferView index"},
      {R"({"bufferView":0,"componentType":5126,"count":4,"type":"VEC3"})", "accessor outside its view"},
      {R"({"bufferView":0,"byteOffset":18446744073709551615,"componentType":5126,"count":2,"type":"VEC3"})",
       "accessor range overflows"},
      {R"({"bufferView":2,"componentType":5126,"count":3,"type":"VEC3"})", "byteStride is smaller than one element"},
      {R"({"bufferView":3,"componentType":5126,"count":3,"type":"VEC3"})", "bufferView range overflows"},
      {R"({"bufferView":4,"componentType":5126,"count":3,"type":"VEC3"})", "bufferView without length"},
  };
  for (const Case& c : cases) {
    const std::string json = fmt::format(
        R"({{"scenes":[{{"nodes":[0]}}],"nodes":[{{"mesh":0}}],"meshes":{},)"
        R"("bufferViews":[{{"byteLength":36}},{{"byteLength":36}},{{"byteLength":36,"byteStride":8}},)"
        R"({{"byteOffset":18446744073709551615,"byteLength":2}},{{"byteOffset":0}}],)"
        R"("accessors":[{{}},{}]}})",
        mesh, c.accessor);
    EXPECT_EQ(fail_text(glb_container(json, floats_bytes(positions(3)))), c.message) << c.accessor;
  }
  // Non-finite values are refused; normalised shorts and strided bytes read as glTF defines them.
  std::vector<float> nan_positions = positions(3);
  // Index 4 is the y of the second position.
  nan_positions[4] = NAN;
  EXPECT_EQ(fail_text(glb_container(
                R"({"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
                R"("bufferViews":[{"byteLength":36}],"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}]})",
                floats_bytes(nan_positions))),
            "accessor holds a non-finite number");
  // 18 shorts fill 36 bytes. With a 12-byte stride each row reads 3 shorts and skips 3, so the
  // rows are shorts 0 to 2, 6 to 8 and 12 to 14.
  std::vector<int16_t> shorts = {-32768, 32767, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16384, 0, 0, 0, 0, 0};
  const auto sb = std::as_bytes(std::span(shorts));
  const std::string json =
      R"({"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
      R"("bufferViews":[{"byteLength":36,"byteStride":12}],)"
      R"("accessors":[{"bufferView":0,"componentType":5122,"normalized":true,"count":3,"type":"VEC3"}]})";
  auto model = read_glb_model(glb_container(json, std::vector<std::byte>(sb.begin(), sb.end())), kGlbModelLimits);
  ASSERT_TRUE(model) << model.error();
  // -32768 and 32767 both map to the ends of [-1, 1], and 16384 becomes 16384 / 32767.
  EXPECT_EQ(model->primitives[0].vertices[0].position, (std::array<float, 3>{-1, 1, 0}));
  EXPECT_EQ(model->primitives[0].vertices[2].position, (std::array<float, 3>{16384 / 32767.0f, 0, 0}));
}

// A model of one triangle whose primitive uses `material`, with `materials`, `textures` and
// `images` as given and `png` as view 1.
std::vector<std::byte> material_file(const std::string& materials, int material = 0, const std::string& textures = "[]",
                                     const std::string& images = "[]", const std::vector<std::byte>& png = {}) {
  // The primitive always uses 3 positions; `png` becomes view 1, and the three lists join the
  // top-level object through `extra`.
  return model_file(3, R"([{"mesh":0}])",
                    fmt::format(R"([{{"primitives":[{{"attributes":{{"POSITION":0}},"material":{}}}]}}])", material), "",
                    png, fmt::format(R"(,"materials":{},"textures":{},"images":{})", materials, textures, images));
}

std::vector<std::byte> png_file(uint32_t w, uint32_t h, ui::PngKind kind, uint8_t depth, std::vector<uint8_t> pixels,
                                std::vector<std::array<uint8_t, 3>> palette = {}, std::vector<uint8_t> alpha = {}) {
  // Passes the header fields (width, height, bit depth, kind), samples, palette and palette alpha
  // to ui::encode_png; the tests embed the result as an image.
  return ui::encode_png({{w, h, depth, kind}, pixels, palette, alpha});
}

TEST(GlbModel, MaterialsTakeTheirFactorsAndFlags) {
  // Material 2 shows the expected sums: emissive 0.5 times strength 4 gives 2, and the non-number
  // roughness "x" falls back to 1.
  auto model = read_glb_model(
      material_file(R"([{"name":"hull_glass","alphaMode":"OPAQUE"},)"
                    R"({"alphaMode":"BLEND","emissiveFactor":[1,0,0],"pbrMetallicRoughness":{"baseColorFactor":[1,1,1,1]}},)"
                    R"({"alphaMode":"BLEND","emissiveFactor":[0.5,0,0],"extensions":{"KHR_materials_emissive_strength":{"emissiveStrength":4}},)"
                    R"("pbrMetallicRoughness":{"baseColorFactor":[1,1,1,0.5],"metallicFactor":0.25,"roughnessFactor":"x"},"occlusionTexture":{"strength":0.5}},)"
                    R"({"name":"red_team"},{"name":"rock"},{"name":"deck_plating"},{"name":"glassy"}])",
                    7),
      kGlbModelLimits);
  ASSERT_TRUE(model) << model.error();
  ASSERT_EQ(model->materials.size(), 8u);
  // Material 0 is opaque yet expected to be glass; only its name sets it apart.
  EXPECT_TRUE(model->materials[0].glass);
  EXPECT_FALSE(model->materials[1].glass);  // glowing and opaque stays opaque even when blended
  const GlbMaterial& m = model->materials[2];
  EXPECT_TRUE(m.glass);
  EXPECT_EQ(m.emissive, (std::array<float, 3>{2, 0, 0}));
  EXPECT_EQ(m.metallic, 0.25f);
  EXPECT_EQ(m.roughness, 1.0f);
  EXPECT_EQ(m.occlusion_strength, 0.5f);
  EXPECT_TRUE(model->materials[3].livery);
  EXPECT_TRUE(model->materials[4].rock);
  EXPECT_TRUE(model->materials[5].plating);
  // The name "glassy" is expected to set neither flag.
  EXPECT_FALSE(model->materials[6].glass || model->materials[6].livery);
  // Material 7 of 7 is past the file's list: the default grey.
  EXPECT_EQ(model->primitives[0].material, 7u);
  EXPECT_EQ(model->materials[7], glb_default_material());
  EXPECT_EQ(model->materials[7].base_colour, (std::array<float, 4>{0.5f, 0.5f, 0.5f, 1.0f}));

  // Three numbers where four are needed, and below, 1e39 overflows a float.
  EXPECT_EQ(fail_text(material_file(R"([{"pbrMetallicRoughness":{"baseColorFactor":[1,1,1]}}])")),
            "baseColorFactor must be 4 numbers");
  EXPECT_EQ(fail_text(material_file(R"([{"emissiveFactor":[1,1e39,1]}])")), "emissiveFactor must be 3 numbers");
  std::string many = "[";
  // 33 empty materials, one past the limit.
  for (int i = 0; i < 33; ++i) many += i ? ",{}" : "{}";
  EXPECT_EQ(fail_text(material_file(many + "]")), "more than 32 materials");
}

TEST(GlbModel, TexturesAreEmbeddedPngsWithinTheirLimits) {
  const std::string base = R"([{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}])";
  const std::string texture = R"([{"source":0}])";
  // A 2 x 1 RGB picture: two pixels of three samples each.
  const std::vector<std::byte> small = png_file(2, 1, ui::PngKind::Rgb, 8, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(fail_text(material_file(base, 0, texture, R"([{"bufferView":1,"mimeType":"image/jpeg"}])", small)),
            "image/jpeg images are not supported (export PNG)");
  EXPECT_EQ(fail_text(material_file(base, 0, texture, R"([{"uri":"hull.png"}])", small)),
            "only images embedded in the .glb are supported");
  EXPECT_EQ(fail_text(material_file(base, 0, "[{}]", R"([{"bufferView":1}])", small)), "texture without source");
  // The texture list is empty, so index 0 is out of range; the next case has a texture but no
  // images.
  EXPECT_EQ(fail_text(material_file(base, 0, "[]", R"([{"bufferView":1}])", small)), "bad texture index");
  EXPECT_EQ(fail_text(material_file(base, 0, texture, "[]", small)), "bad image index");

  // Sizes come from the header: a 4096 x 4096 picture is refused without inflating its rows.
  const std::vector<std::byte> huge = png_file(4096, 4096, ui::PngKind::Grey, 1, std::vector<uint8_t>(512 * 4096));
  EXPECT_EQ(fail_text(material_file(base, 0, texture, R"([{"bufferView":1}])", huge)),
            "texture is 4096x4096, over the 2048x2048 limit");
  GlbLimits tight = kGlbModelLimits;
  // The 2 x 1 texture expands to 8 RGBA bytes, one over this limit.
  tight.max_texture_bytes = 7;
  EXPECT_EQ(fail_text(material_file(base, 0, texture, R"([{"bufferView":1}])", small), tight),
            "textures total over the 7 byte limit");

  auto model = read_glb_model(material_file(base, 0, texture, R"([{"bufferView":1}])", small), kGlbModelLimits);
  ASSERT_TRUE(model) << model.error();
  ASSERT_TRUE(model->materials[0].base_colour_texture);
  // Each RGB pixel gains alpha 255.
  EXPECT_EQ(model->materials[0].base_colour_texture->pixels, (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
}

TEST(GlbModel, EveryPngKindBecomesRgba8) {
  struct Case {
    std::vector<std::byte> png;
    std::vector<uint8_t> rgba;
  };
  // Each PNG goes in as a normal texture, and its decoded pixels are compared byte by byte.
  const Case cases[] = {
      // Palette with transparency: the transparent entry gets alpha 0, the others stay opaque.
      {png_file(3, 1, ui::PngKind::Palette, 8, {0, 1, 2}, {{{10, 20, 30}}, {{40, 50, 60}}, {{70, 80, 90}}}, {0, 128}),
       {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255}},
      {png_file(2, 1, ui::PngKind::Grey, 8, {7, 200}), {7, 7, 7, 255, 200, 200, 200, 255}},
      {png_file(2, 1, ui::PngKind::GreyAlpha, 8, {7, 9, 200, 0}), {7, 7, 7, 9, 200, 200, 200, 0}},
      // Two-bit grey is raised to eight bits; 16-bit samples keep their high byte.
      {png_file(2, 1, ui::PngKind::Grey, 2, {0b11'01'0000}), {255, 255, 255, 255, 85, 85, 85, 255}},
      {png_file(1, 1, ui::PngKind::Rgba, 16, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}), {0x12, 0x56, 0x9A, 0xDE}},
  };
  for (const Case& c : cases) {
    auto model = read_glb_model(material_file(R"([{"normalTexture":{"index":0}}])", 0, R"([{"source":0}])",
                                              R"([{"bufferView":1,"mimeType":"image/png"}])", c.png),
                                kGlbModelLimits);
    ASSERT_TRUE(model) << model.error();
    ASSERT_TRUE(model->materials[0].normal_texture);
    EXPECT_EQ(model->materials[0].normal_texture->pixels, c.rgba);
  }
}

TEST(GlbModel, PrimitiveNamesAreCutToWholeCharacters) {
  const std::string mesh = R"([{"name":"from_mesh","primitives":[{"attributes":{"POSITION":0}}]}])";
  // 63 ASCII bytes plus a two-byte character make 65 bytes, so a 64-byte cut would split the
  // character.
  const std::string accented = std::string(63, 'a') + "\xc3\xa9" + "tail";
  struct Case {
    std::string node;
    std::optional<std::string> name;
  };
  // An empty node name gives no name at all, while a missing or non-string node name falls back to
  // the mesh's name.
  const Case cases[] = {
      {fmt::format(R"([{{"mesh":0,"name":"{}"}}])", std::string(70, 'n')), std::string(64, 'n')},
      {fmt::format(R"([{{"mesh":0,"name":"{}"}}])", accented), std::string(63, 'a')},
      {R"([{"mesh":0,"name":""}])", std::nullopt},
      {R"([{"mesh":0}])", "from_mesh"},
      {R"([{"mesh":0,"name":5}])", "from_mesh"},
  };
  for (const Case& c : cases) {
    auto model = read_glb_model(model_file(3, c.node, mesh), kGlbModelLimits);
    ASSERT_TRUE(model) << model.error();
    EXPECT_EQ(model->primitives[0].name, c.name) << c.node;
  }
}

TEST(GlbModel, MissingAttributesGiveZerosAndGeneratedTangents) {
  // Two triangles facing +z, the second's texture mirrored along u.
  const std::vector<float> uv = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 1};
  // The same corners twice: (0,0,0), (1,0,0), (0,1,0).
  const std::vector<float> corners = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::vector<float> normal(18, 0.0f);
  std::vector<float> normals = normal;
  for (size_t i = 0; i < 6; ++i) normals[i * 3 + 2] = 1;
  // The binary is 72 bytes of normals, then 48 bytes of UVs at offset 72, then the corners at
  // offset 120, matching the accessor offsets below.
  std::vector<std::byte> bin = floats_bytes(normals);
  const auto uvb = floats_bytes(uv);
  bin.insert(bin.end(), uvb.begin(), uvb.end());
  const auto cb = floats_bytes(corners);
  bin.insert(bin.end(), cb.begin(), cb.end());
  const std::string meshes =
      R"([{"primitives":[{"attributes":{"POSITION":3,"NORMAL":1,"TEXCOORD_0":2}},{"attributes":{"POSITION":0}}]}])";
  const std::string accessors = R"(,{"bufferView":1,"componentType":5126,"count":6,"type":"VEC3"},)"
                                R"({"bufferView":1,"byteOffset":72,"componentType":5126,"count":6,"type":"VEC2"},)"
                                R"({"bufferView":1,"byteOffset":120,"componentType":5126,"count":6,"type":"VEC3"})";
  auto model = read_glb_model(model_file(6, R"([{"mesh":0}])", meshes, accessors, bin), kGlbModelLimits);
  ASSERT_TRUE(model) << model.error();
  ASSERT_EQ(model->primitives.size(), 2u);
  for (const ModelPrimitive& p : model->primitives) {
    for (const PbrVertex& v : p.vertices) {
      // Every tangent's handedness must be exactly ±1, even for the bare primitive. Unit length is
      // checked only where a normal exists.
      EXPECT_TRUE(v.tangent[3] == 1.0f || v.tangent[3] == -1.0f);
      const float len = std::hypot(v.tangent[0], v.tangent[1], v.tangent[2]);
      if (v.normal != std::array<float, 3>{}) {
        EXPECT_NEAR(len, 1.0f, 1e-5f);
      }
    }
  }
  const ModelPrimitive& bare = model->primitives[1];
  EXPECT_EQ(bare.vertices[0].normal, (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(bare.vertices[0].uv, (std::array<float, 2>{0, 0}));
  // The mirrored second triangle's texture runs the other way: its corners get w = -1.
  const ModelPrimitive& quad = model->primitives[0];
  // Triangle one gets tangent +x; triangle two's reversed u gives -x with w = -1.
  EXPECT_EQ(quad.vertices[0].tangent, (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(quad.vertices[3].tangent, (std::array<float, 4>{-1, 0, 0, -1}));
}

TEST(GlbModel, AWrittenModelReadsBackTheSame) {
  GlbModel model;
  GlbMaterial hull = glb_default_material();
  hull.plating = true;
  hull.metallic = 0.75f;
  // A 2 x 2 texture of 16 RGBA bytes, shared with the emissive slot.
  hull.base_colour_texture = GlbTexture{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 2, 2};
  hull.emissive_texture = hull.base_colour_texture;
  hull.emissive = {0.5f, 0.25f, 0};
  hull.occlusion_strength = 0.5f;
  // Default-constructed, unlike the other two materials, which start from glb_default_material.
  GlbMaterial canopy;
  canopy.glass = true;
  model.materials = {hull, canopy, glb_default_material()};
  ModelPrimitive p;
  p.vertices = {{{0, 0, 0}, {0, 0, 1}, {1, 0, 0, 1}, {0, 0}},
                {{1, 0, 0}, {0, 0, 1}, {1, 0, 0, -1}, {1, 0}},
                {{0, 1, -0.5f}, {0, 1, 0}, {0, 0, 1, 1}, {0.25f, 1}}};
  // The same three vertices in both windings, giving two triangles.
  p.indices = {0, 1, 2, 2, 1, 0};
  p.name = "hull";
  p.material = 0;
  // A copy with no name and the default material checks that an absent name survives the round
  // trip.
  ModelPrimitive q = p;
  q.name = std::nullopt;
  q.material = 2;
  model.primitives = {p, q};
  auto back = read_glb_model(write_glb_model(model), kGlbModelLimits);
  ASSERT_TRUE(back) << back.error();
  // The whole model must compare equal: vertices, indices, names, materials and textures.
  EXPECT_EQ(*back, model);
}

}  // namespace
}  // namespace mesh_glb_model_test
}  // namespace hv::client
