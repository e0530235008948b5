/*
 * Tests for the ship pack file format. A file is a 12-byte preamble (magic, version, header
 * length), a JSON header, zero padding to a 16-byte boundary, then a data area that header
 * sections address by offset and length. raw_pack assembles files by hand so a single field can be
 * broken, while pack::write_header and write_ship_pack produce valid ones. The tests fix the order
 * in which checks run, where the data area starts, and the limits on header records, textures,
 * materials, emissive glow, primitives and per-class geometry. They also cover round trips and
 * reading from disk.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hv_client/mesh/pack_writer.hpp"
#include "hv_client/mesh/ship_pack.hpp"

namespace hv::client {
namespace mesh_ship_pack_test {
namespace {

namespace fs = std::filesystem;

// A file of the preamble, `header` (its length given as `length` when set), zero padding to the
// data area and `data_bytes` zero bytes of data.
std::vector<std::byte> raw_pack(const std::string& header, size_t data_bytes = 0,
                                std::optional<uint32_t> length = std::nullopt, uint32_t version = 1) {
  // Bytes 0–3 hold the magic, 4–7 the version and 8–11 the header length. Both numbers are copied
  // in host byte order.
  std::vector<std::byte> file(12);
  std::memcpy(file.data(), "HVPK", 4);
  // An explicit length lets a test claim a header size that differs from the bytes actually
  // written.
  const uint32_t h = length.value_or(static_cast<uint32_t>(header.size()));
  std::memcpy(file.data() + 4, &version, 4);
  std::memcpy(file.data() + 8, &h, 4);
  for (const char c : header) file.push_back(static_cast<std::byte>(c));
  // Rounds the end of the header up to a multiple of 16, then appends data_bytes. resize fills
  // with zeros. Example: a 20-byte header ends at 32, which is already aligned, while a 25-byte
  // one ends at 37 and pads to 48.
  file.resize((file.size() + 15) / 16 * 16 + data_bytes);
  return file;
}

// Only provenance is set, so the header has no primitives, materials or textures to check.
pack::Header empty_header(std::string model_class = "fighter") {
  pack::Header h;
  h.provenance = {std::move(model_class), "0123", "abc", "test"};
  return h;
}

// Roughness and occlusion strength are set to 1. Other fields keep their defaults, so texture
// indices are unset.
pack::HeaderMaterial plain_material(std::array<float, 4> base_colour = {1, 1, 1, 1},
                                    std::array<float, 3> emissive = {0, 0, 0}) {
  pack::HeaderMaterial m;
  m.base_colour = base_colour;
  m.roughness = 1;
  m.emissive = emissive;
  m.occlusion_strength = 1;
  return m;
}

// "read" stands for success, so success and failure compare as strings alike.
std::string error_of(std::span<const std::byte> bytes) {
  auto pack = read_ship_pack(bytes);
  return pack ? std::string("read") : pack.error();
}

std::string error_of(const pack::Header& header, size_t data_bytes) {
  return error_of(raw_pack(pack::write_header(header), data_bytes));
}

TEST(ShipPack, PreambleChecksComeFirstAndInOrder) {
  const std::string ok = pack::write_header(empty_header());
  // Exactly the limit: a valid header padded out with data the header never names.
  std::vector<std::byte> at_limit = raw_pack(ok);
  // Pads a valid pack to exactly kMaxShipPackBytes. Trailing bytes that no section names are
  // accepted.
  at_limit.resize(kMaxShipPackBytes);
  EXPECT_EQ(error_of(at_limit), "read");
  at_limit.push_back(std::byte{0});
  // One byte over the limit is rejected, and the size check's message quotes 96 MB.
  EXPECT_EQ(error_of(at_limit), "ship pack: file is larger than 96 MB");

  std::vector<std::byte> eleven = raw_pack(ok);
  // Eleven bytes cannot hold the 12-byte preamble.
  eleven.resize(11);
  // The header length is 1 but the file ends right after the preamble, so 12 + 1 runs past the
  // end.
  std::vector<std::byte> bare = raw_pack("", 0, 1);
  bare.resize(12);
  std::vector<std::byte> wrong_magic = raw_pack(ok);
  wrong_magic[3] = std::byte{'Q'};
  struct Case {
    std::vector<std::byte> bytes;
    std::string error;
  };
  const Case cases[] = {
      {eleven, "ship pack: not a ship pack"},
      {{}, "ship pack: not a ship pack"},
      {wrong_magic, "ship pack: not a ship pack"},
      {raw_pack(ok, 0, std::nullopt, 2), "ship pack: version 2, this game reads 1"},
      {raw_pack(ok, 0, kMaxPackHeaderBytes + 1), "ship pack: header length is wrong"},
      {raw_pack(ok, 0, 0xFFFFFFFFu), "ship pack: header length is wrong"},
      // 12 + H one past the end of the file.
      {bare, "ship pack: header length is wrong"},
      {raw_pack(""), "ship pack: header: EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.bytes), c.error);

  // The largest header length, all of it read: white space after the object is allowed.
  std::string padded = ok;
  // Spaces after the object fill the header out to its largest allowed length and still parse.
  padded.resize(kMaxPackHeaderBytes, ' ');
  EXPECT_EQ(error_of(raw_pack(padded)), "read");
  padded.back() = 'x';
  // Only a 39-character prefix is compared, because the rest of the message carries a position.
  EXPECT_EQ(error_of(raw_pack(padded)).substr(0, 39), "ship pack: header: trailing characters ");
}

TEST(ShipPack, DataAreaStartsAtTheNextMultipleOf16AfterTheHeader) {
  // The start is 12 + H rounded up to 16, capped at the file size. For H = 20, 32 is already
  // aligned. For H = 4, 16 is aligned. For a 30-byte file, min(32, 30) gives 30.
  EXPECT_EQ(ship_pack_data_start(20, 1000), 32u);
  EXPECT_EQ(ship_pack_data_start(4, 1000), 16u);
  EXPECT_EQ(ship_pack_data_start(20, 30), 30u);  // the file ends first: the area is empty

  // A primitive at [0, 48] reads the 48 bytes just after the padding, whatever the header's length.
  PbrVertex v{{1, 2, 3}, {0, 1, 0}, {1, 0, 0, 1}, {0.25f, 0.5f}};
  pack::Header h = empty_header();
  h.materials.push_back(plain_material());
  h.primitives.push_back({0, {0, 48}, {0, 0}, "p"});
  // Trailing newlines change H, and so the amount of padding, without changing the parsed header.
  for (const size_t extra : {0u, 3u, 15u}) {
    std::string text = pack::write_header(h) + std::string(extra, '\n');
    std::vector<std::byte> file = raw_pack(text);
    const size_t start = file.size();
    // A file size of ~0 keeps the cap from taking effect, so only the rounding is compared.
    EXPECT_EQ(start, ship_pack_data_start(static_cast<uint32_t>(text.size()), ~size_t{0}));
    file.resize(start + 48);
    std::memcpy(file.data() + start, &v, 48);
    auto pack = read_ship_pack(file);
    ASSERT_TRUE(pack.has_value()) << pack.error();
    EXPECT_EQ(pack->primitives[0].vertices, std::vector<PbrVertex>{v});
  }
  // A file that ends inside the padding has an empty area: [0, 0] lies inside it, [0, 1] does not.
  h.primitives[0].vertices = {0, 0};
  std::vector<std::byte> cut = raw_pack(pack::write_header(h));
  cut.resize(12 + pack::write_header(h).size());
  // Only when 12 + H is not a multiple of 16 does cutting the file at the header's end leave it
  // inside the padding.
  if (cut.size() % 16 != 0) {
    EXPECT_EQ(error_of(cut), "read");
    // A 12-byte index section cannot fit in an empty data area, unlike the zero-length vertex
    // section.
    h.primitives[0].indices = {0, 12};
    cut = raw_pack(pack::write_header(h));
    cut.resize(12 + pack::write_header(h).size());
    EXPECT_EQ(error_of(cut), "ship pack: a section lies outside the file");
  }
}

TEST(ShipPack, HeaderFailuresNameTheRecordAndThePlace) {
  const std::string prov = R"({"class": "fighter", "source_sha256": "", "script_commit": "", "encoder": ""})";
  auto with = [&](const std::string& rest) {
    // Builds a header with the four required keys and appends `rest` before the closing brace.
    return R"({"provenance": )" + prov + R"(, "primitives": [], "materials": [], "textures": [])" + rest + "}";
  };
  struct Case {
    std::string header;
    std::string error;  // the start of it
  };
  // The "[]" and array-shaped rows show that records may also be written as arrays of their
  // fields, checked by element count. f32 fields reject values beyond float range, such as 1e300
  // or -1e39.
  const Case cases[] = {
      {"[]", "ship pack: header: invalid length 0, expected struct Header with 6 elements"},
      {"5", "ship pack: header: invalid type: integer `5`, expected struct Header"},
      {R"({"provenance": ["fighter"], "primitives": [], "materials": [], "textures": []})",
       "ship pack: header: invalid length 1, expected struct Provenance with 4 elements"},
      {with(R"(, "textures": [])"), "ship pack: header: duplicate field `textures`"},
      {R"({"provenance": )" + prov + R"(, "primitives": [], "materials": []})",
       "ship pack: header: missing field `textures`"},
      {R"({"provenance": )" + prov + R"(, "primitives": [], "materials": [], "textures": [[4, 4, "Bc6", []]]})",
       "ship pack: header: unknown variant `Bc6`"},
      {R"({"provenance": )" + prov + R"(, "primitives": [], "materials": [], "textures": [[4, 4]]})",
       "ship pack: header: invalid length 2, expected struct HeaderTexture with 4 elements"},
      {R"({"provenance": )" + prov +
           R"(, "primitives": [], "materials": [[[1, 1, 1, 1], 0, 1, [0, 0, 0], 1]], "textures": []})",
       "ship pack: header: invalid length 8, expected struct HeaderMaterial with 14 elements"},
      {R"({"provenance": )" + prov + R"(, "primitives": [[0, [0, 0]]], "materials": [], "textures": []})",
       "ship pack: header: invalid length 2, expected struct HeaderPrimitive with 4 elements"},
      {R"({"provenance": )" + prov +
           R"(, "primitives": [], "materials": [{"base_colour": [1, 1, 1, 1], "metallic": 0, )"
           R"("roughness": 1, "emissive": [1e300, 0, 0], "occlusion_strength": 1, "emissive_in_alpha": false}], "textures": []})",
       "ship pack: header: invalid value: a number out of range, expected f32"},
      {with(R"(, "anchors": {"exhaust_0": [1, 2]})"),
       "ship pack: header: invalid length 2, expected an array of length 3"},
      {with(R"(, "anchors": {"exhaust_0": [1, 2, -1e39]})"),
       "ship pack: header: invalid value: a number out of range, expected f32"},
      {"{\"provenance\": \"\xff\"}", "ship pack: header: "},
  };
  for (const Case& c : cases) {
    const std::string error = error_of(raw_pack(c.header));
    // Only the expected prefix is compared, so the position details may vary.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.header;
    // Every header error carries a location containing " line ".
    EXPECT_NE(error.find(" line "), std::string::npos) << error;
  }
  // Unknown keys are passed over in every record, null instruments are none, and the later of two
  // anchors of one name is kept.
  auto pack = read_ship_pack(raw_pack(with(R"(, "instruments": null, "future": {"x": 1}, )"
                                           R"("anchors": {"b": [1, 2, 3], "a": [4, 5, 6], "b": [7, 8, 9]})")));
  ASSERT_TRUE(pack.has_value()) << pack.error();
  EXPECT_FALSE(pack->instruments.has_value());
  // The later "b" wins, and anchors compare in the order a, then b.
  EXPECT_EQ(pack->anchors, (pack::Anchors{{"a", {4, 5, 6}}, {"b", {7, 8, 9}}}));
  EXPECT_TRUE(pack->primitives.empty() && pack->materials.empty() && pack->textures.empty());
  EXPECT_EQ(pack->provenance.model_class, "fighter");
}

TEST(ShipPack, TexturesNeedAFullChainOfWholeBlocksInsideTheFile) {
  // The count is log2 of the larger side plus one: 4×4 has 3 levels, 8×4 has 4 and 8192×8192 has
  // 14.
  EXPECT_EQ(pack_full_mip_count(4, 4), 3u);
  EXPECT_EQ(pack_full_mip_count(8, 4), 4u);
  EXPECT_EQ(pack_full_mip_count(8192, 8192), 14u);
  // Sizes are counted in 16-byte 4×4 blocks. For 8×4, level 0 is 2×1 blocks = 32 bytes. Levels 1
  // and 3 still take one whole block of 16 bytes.
  EXPECT_EQ(pack_level_bytes(8, 4, 0), 32u);
  EXPECT_EQ(pack_level_bytes(8, 4, 1), 16u);
  EXPECT_EQ(pack_level_bytes(8, 4, 3), 16u);

  auto texture = [](uint32_t w, uint32_t h, std::vector<pack::Section> levels) {
    return pack::HeaderTexture{w, h, PackTextureFormat::Bc7Unorm, std::move(levels)};
  };
  struct Case {
    pack::HeaderTexture texture;
    std::string error;
  };
  // Level sections may overlap, since all of them start at offset 0 here. Both 0 and 8196 are out
  // of range. A side of 6 is not a multiple of 4. Too few levels for the size fail, and 32 bytes
  // for a one-block level is the wrong length. Offset 17 + 16 = 33 runs past the 32 data bytes,
  // and ~0 - 4 + 16 would wrap, yet is still outside.
  const std::vector<Case> cases = {
      {texture(4, 4, {{0, 16}, {0, 16}, {16, 16}}), "read"},
      {texture(8, 4, {{0, 32}, {0, 16}, {0, 16}, {0, 16}}), "read"},
      {texture(8196, 4, {}), "ship pack: texture size out of range"},
      {texture(0, 4, {}), "ship pack: texture size out of range"},
      {texture(6, 4, {}), "ship pack: texture size is not a multiple of 4"},
      {texture(4, 4, {{0, 16}, {0, 16}}), "ship pack: texture does not have a full mip chain"},
      {texture(8192, 8192, std::vector<pack::Section>(13, {0, 16})),
       "ship pack: texture does not have a full mip chain"},
      {texture(8, 4, {{0, 32}, {0, 32}, {0, 16}, {0, 16}}), "ship pack: a mip level has the wrong length"},
      // The length is checked before the place.
      {texture(4, 4, {{0, 16}, {1000, 17}, {0, 16}}), "ship pack: a mip level has the wrong length"},
      {texture(4, 4, {{0, 16}, {17, 16}, {0, 16}}), "ship pack: a section lies outside the file"},
      {texture(4, 4, {{0, 16}, {~uint64_t{0} - 4, 16}, {0, 16}}), "ship pack: a section lies outside the file"},
  };
  for (const Case& c : cases) {
    pack::Header h = empty_header();
    h.textures.push_back(c.texture);
    // 32 data bytes are enough for every section in the rows that should read.
    EXPECT_EQ(error_of(h, 32), c.error) << c.texture.width << "x" << c.texture.height;
  }
}

// Overlapping sections let a 64 MiB file name any total of levels; the budget is counted in level
// bytes, not in file bytes, and the refusal comes before anything is copied.
TEST(ShipPack, TextureLevelsMayTakeExactly128MiB) {
  auto chain = [](uint32_t w, uint32_t h) {
    pack::HeaderTexture t{w, h, PackTextureFormat::Bc7Srgb, {}};
    // Every level starts at offset 0 with its exact length, so the file needs only the largest
    // level's bytes.
    for (uint32_t i = 0; i < pack_full_mip_count(w, h); ++i) t.levels.push_back({0, pack_level_bytes(w, h, i)});
    return t;
  };
  // Level 0 of an 8192×8192 texture is 2048 × 2048 blocks × 16 bytes = 64 MiB, enough for every
  // overlapping level.
  const size_t area = pack_level_bytes(8192, 8192, 0);
  pack::Header exact = empty_header();
  exact.textures = {chain(8192, 8192), chain(4096, 8188), chain(16, 740)};
  auto pack = read_ship_pack(raw_pack(pack::write_header(exact), area));
  ASSERT_TRUE(pack.has_value()) << pack.error();
  uint64_t total = 0;
  for (const PackTexture& t : pack->textures) {
    for (const auto& level : t.levels) total += level.size();
  }
  // The three chains were sized so their level bytes total exactly kPackTextureBudget, which is
  // accepted.
  EXPECT_EQ(total, kPackTextureBudget);

  pack::Header over = empty_header();
  over.textures = {chain(8192, 8192), chain(8192, 4312), chain(32, 5932)};
  // A total over the budget is reported in MB with one decimal place.
  EXPECT_EQ(error_of(over, area), "ship pack: textures take 130.5 MB, over the 128 MB class budget");
}

TEST(ShipPack, MaterialsNameTexturesOfTheirRole) {
  pack::Header h = empty_header();
  for (const PackTextureFormat f :
       {PackTextureFormat::Bc7Srgb, PackTextureFormat::Bc7Unorm, PackTextureFormat::Bc5Unorm}) {
    // Texture 0 is Bc7Srgb, 1 is Bc7Unorm and 2 is Bc5Unorm, each a full 4×4 chain of three
    // 16-byte levels.
    h.textures.push_back({4, 4, f, {{0, 16}, {0, 16}, {0, 16}}});
  }
  auto material = [](std::optional<uint64_t> base, std::optional<uint64_t> normal, std::optional<uint64_t> orm) {
    pack::HeaderMaterial m = plain_material();
    m.base = base;
    m.normal = normal;
    m.orm = orm;
    return m;
  };
  struct Case {
    pack::HeaderMaterial material;
    std::string error;
  };
  const Case cases[] = {
      {material(0, 2, 1), "read"},
      {material(std::nullopt, std::nullopt, std::nullopt), "read"},
      {material(0, 1, std::nullopt), "ship pack: a material uses a texture in the wrong role"},
      {material(2, std::nullopt, std::nullopt), "ship pack: a material uses a texture in the wrong role"},
      {material(std::nullopt, std::nullopt, 0), "ship pack: a material uses a texture in the wrong role"},
      // Every index is checked before any role.
      {material(1, std::nullopt, 3), "ship pack: a material names a texture that is not there"},
      {material(~uint64_t{0}, std::nullopt, std::nullopt), "ship pack: a material names a texture that is not there"},
  };
  for (const Case& c : cases) {
    pack::Header with = h;
    with.materials = {c.material};
    // 16 data bytes cover every {0, 16} level section.
    EXPECT_EQ(error_of(with, 16), c.error);
  }
}

TEST(ShipPack, GlowOfUntexturedOpaqueMaterialsIsCappedAndEndsGlass) {
  struct Case {
    std::array<float, 3> emissive;
    float alpha;
    bool textured;
    std::array<float, 3> expected;
    bool glass;
  };
  // Per the rows, only an untextured material with alpha of at least 0.999 is changed. {2, 1, 1}
  // becomes {1.6, 0.8, 0.8}, {1, 1, 1} becomes 0.9 each, and {0, 0, 3} becomes 1.6 in blue. 0.5
  // keeps its values but loses glass, while 0.05 keeps both its values and glass. Alpha 0.99 and
  // textured materials are left as they are.
  const Case cases[] = {
      {{2, 1, 1}, 1, false, {1.6f, 0.8f, 0.8f}, false},
      {{1, 1, 1}, 1, false, {0.9f, 0.9f, 0.9f}, false},
      {{0.5f, 0.5f, 0.5f}, 1, false, {0.5f, 0.5f, 0.5f}, false},
      {{0.05f, 0.05f, 0.05f}, 1, false, {0.05f, 0.05f, 0.05f}, true},
      {{2, 1, 1}, 0.99f, false, {2, 1, 1}, true},
      {{2, 1, 1}, 1, true, {2, 1, 1}, true},
      {{0, 0, 3}, 0.999f, false, {0, 0, 1.6f}, false},
  };
  for (const Case& c : cases) {
    pack::HeaderMaterial m = plain_material({1, 1, 1, c.alpha}, c.emissive);
    m.glass = true;
    if (c.textured) m.base = 0;
    // Returns the adjusted material, which the loop compares with the row's expectation.
    const pack::HeaderMaterial out = adjust_pack_emissive(m);
    for (size_t k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(out.emissive[k], c.expected[k]) << c.emissive[0];
    EXPECT_EQ(out.glass, c.glass) << c.emissive[0];
  }
  // The reader keeps the adjusted material.
  pack::Header h = empty_header();
  pack::HeaderMaterial m = plain_material({1, 1, 1, 1}, {2, 1, 1});
  m.glass = true;
  h.materials = {m};
  auto pack = read_ship_pack(raw_pack(pack::write_header(h)));
  ASSERT_TRUE(pack.has_value()) << pack.error();
  // The reader applies the same adjustment, so 2 becomes 1.6 and glass is cleared.
  EXPECT_FLOAT_EQ(pack->materials[0].emissive[0], 1.6f);
  EXPECT_FALSE(pack->materials[0].glass);
}

TEST(ShipPack, PrimitivesAreCheckedAgainstTheirMaterialsSectionsAndClassLimits) {
  pack::Header base = empty_header();
  base.materials.push_back(plain_material());
  auto primitive = [](uint64_t material, pack::Section v, pack::Section i, std::optional<std::string> name = {}) {
    return pack::HeaderPrimitive{material, v, i, std::move(name)};
  };
  std::string two_byte_32;
  // 32 repeats of a two-byte sequence give a 64-byte name.
  for (int k = 0; k < 32; ++k) two_byte_32 += "\xc3\xa9";
  struct Case {
    std::vector<pack::HeaderPrimitive> primitives;
    std::string error;
  };
  // Names are limited by byte count. 64 bytes pass, whether they are 64 letters or the 32 two-byte
  // repeats, and 65 bytes fail either way. Vertex sections must be multiples of 48 bytes, and
  // index sections multiples of 12: three 4-byte indices per triangle. Offset 1000 lies past the
  // 256 data bytes.
  const std::vector<Case> cases = {
      {{primitive(0, {0, 144}, {0, 12}, std::string(64, 'n'))}, "read"},
      {{primitive(0, {0, 144}, {0, 12}, two_byte_32)}, "read"},
      {{primitive(0, {0, 144}, {0, 12}, std::string(65, 'n'))}, "ship pack: a primitive name is too long"},
      {{primitive(0, {0, 144}, {0, 12}, two_byte_32 + "x")}, "ship pack: a primitive name is too long"},
      {{primitive(1, {0, 144}, {0, 12})}, "ship pack: a primitive names a material that is not there"},
      {{primitive(0, {0, 47}, {0, 12})}, "ship pack: geometry length is not a whole number of vertices or triangles"},
      {{primitive(0, {0, 48}, {0, 8})}, "ship pack: geometry length is not a whole number of vertices or triangles"},
      {{primitive(0, {1000, 48}, {0, 12})}, "ship pack: a section lies outside the file"},
      {{primitive(0, {0, 48}, {1000, 12})}, "ship pack: a section lies outside the file"},
      // The index bytes hold 0, 1, 2 and 3 (see below): 3 is past the first primitive's three vertices
      // even though the second has more.
      {{primitive(0, {0, 144}, {4, 12}), primitive(0, {0, 192}, {4, 12})},
       "ship pack: an index points past the vertices"},
      {{primitive(0, {0, 192}, {4, 12}), primitive(0, {0, 144}, {0, 12})}, "read"},
  };
  for (const Case& c : cases) {
    pack::Header h = base;
    h.primitives = c.primitives;
    // 256 zero bytes of data area, enough for 192 bytes of vertices at offset 0.
    std::vector<std::byte> file = raw_pack(pack::write_header(h), 256);
    const uint32_t indices[4] = {0, 1, 2, 3};
    // The data area is the last 256 bytes. Index section {4, 12} reads 1, 2, 3 and {0, 12} reads
    // 0, 1, 2.
    std::memcpy(file.data() + file.size() - 256, indices, sizeof indices);
    EXPECT_EQ(error_of(file), c.error);
  }
}

TEST(ShipPack, GeometryTotalsStopAtTheClassLimits) {
  struct Case {
    std::string model_class;
    uint64_t vertices;
    uint64_t indices;
    bool fits;
  };
  // The limits for ordnance are 65536 vertices and 24000 indices, inclusive. Fighter allows at
  // least 65537 and 24003, and scenery 131072 and 240000. Prop fails at 131073 vertices.
  const Case cases[] = {
      {"ordnance", 65536, 24000, true}, {"ordnance", 65537, 24000, false}, {"ordnance", 65536, 24003, false},
      {"Fighter", 65537, 3, false},  // classes match exactly: any other gets the smallest limits
      {"fighter", 65537, 24003, true},  {"scenery", 131072, 240000, true}, {"prop", 131073, 3, false},
  };
  for (const Case& c : cases) {
    pack::Header h = empty_header(c.model_class);
    h.materials.push_back(plain_material());
    // Split over two primitives, so the limit holds for the running totals.
    const uint64_t v1 = c.vertices / 2, i1 = c.indices / 6 * 3;
    h.primitives.push_back({0, {0, v1 * 48}, {0, i1 * 4}, std::nullopt});
    h.primitives.push_back({0, {0, (c.vertices - v1) * 48}, {0, (c.indices - i1) * 4}, std::nullopt});
    // vertices × 48 data bytes cover both vertex sections, since each starts at offset 0.
    const std::string error = error_of(h, c.vertices * 48);
    EXPECT_EQ(error, c.fits ? "read" : "ship pack: more geometry than the model limits allow") << c.model_class;
  }
}

TEST(ShipPack, WrittenPacksReadBackAsTheyWere) {
  ShipPack pack;
  pack.provenance = {"ordnance", "ab", "cd", "ef"};
  pack.materials.push_back(plain_material({0.5f, 0.25f, 1, 1}));
  pack.materials.back().metallic = 0.5f;
  pack.materials.back().base = 0;
  pack.materials.back().normal = 1;
  pack.materials.back().livery = true;
  // An 8×4 image with every RGBA byte set to 200, encoded once as a base-colour format and once as
  // a normal format.
  RgbaImage image{8, 4, std::vector<uint8_t>(8 * 4 * 4, 200)};
  pack.textures.push_back(encode_pack_texture(image, PackTextureFormat::Bc7Srgb));
  pack.textures.push_back(encode_pack_texture(image, PackTextureFormat::Bc5Unorm));
  ModelPrimitive prim;
  prim.vertices = {{{1, 2, 3}, {0, 0, 1}, {1, 0, 0, -1}, {0, 1}},
                   {{4, 5, 6}, {0, 1, 0}, {0, 1, 0, 1}, {1, 1}},
                   {{7, 8, 9}, {1, 0, 0}, {0, 0, 1, 1}, {0.5f, 0}}};
  prim.indices = {0, 1, 2, 2, 1, 0};
  prim.name = "ordnance_lod0";
  pack.primitives = {prim, prim};
  // The second primitive has no name, so an absent name must also survive the round trip.
  pack.primitives[1].name.reset();
  pack.anchors = {{"exhaust_0", {0, 0, 1.5f}}};
  pack.instruments = json::parse_value(R"({"dials": [1, 2]})").value();
  // Writes the whole pack, then reads it back. Every field is compared by equality afterwards.
  const std::vector<std::byte> bytes = write_ship_pack(pack);
  auto back = read_ship_pack(bytes);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->provenance, pack.provenance);
  EXPECT_EQ(back->primitives, pack.primitives);
  EXPECT_EQ(back->materials, pack.materials);
  EXPECT_EQ(back->textures, pack.textures);
  EXPECT_EQ(back->anchors, pack.anchors);
  EXPECT_EQ(back->instruments, pack.instruments);
}

TEST(ShipPack, PackFilesAreSizedBeforeTheyAreRead) {
  // The directory name includes the process id.
  const fs::path dir = fs::temp_directory_path() / ("hv_ship_pack_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Sparse files: nothing of them is on disk, and nothing of the large one is read.
  auto sparse = [&](const char* name, uint64_t size) {
    const fs::path p = dir / name;
    // ftruncate makes sparse files of the wanted size without writing any data.
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
    return p;
  };
  EXPECT_EQ(read_ship_pack_file(sparse("over.hvpack", kMaxShipPackBytes + 1)).error(),
            "ship pack: file is larger than 96 MB");
  // A 1 TiB sparse file is refused by its size alone, before any of it is read.
  EXPECT_EQ(read_ship_pack_file(sparse("huge.hvpack", uint64_t{1} << 40)).error(),
            "ship pack: file is larger than 96 MB");
  // A file exactly at the limit passes the size check and fails on its all-zero magic.
  EXPECT_EQ(read_ship_pack_file(sparse("limit.hvpack", kMaxShipPackBytes)).error(), "ship pack: not a ship pack");
  // A missing file reports the operating system's message text.
  EXPECT_EQ(read_ship_pack_file(dir / "missing.hvpack").error(), "No such file or directory");
  EXPECT_EQ(read_ship_pack_file(dir).error(), "Is a directory");
  // A FIFO is not a regular file and is refused before any read is attempted.
  ASSERT_EQ(::mkfifo((dir / "pipe.hvpack").c_str(), 0600), 0);
  EXPECT_EQ(read_ship_pack_file(dir / "pipe.hvpack").error(), "not a regular file");

  ShipPack pack;
  pack.provenance = {"bomber", "", "", ""};
  const std::vector<std::byte> bytes = write_ship_pack(pack);
  {
    const int fd = ::open((dir / "ok.hvpack").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The pack holds only provenance, so the bytes are small and written in one call.
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  auto read = read_ship_pack_file(dir / "ok.hvpack");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->provenance.model_class, "bomber");
  // Removes the directory and every file made by this test.
  fs::remove_all(dir);
}

}  // namespace
}  // namespace mesh_ship_pack_test
}  // namespace hv::client
