/*
 * Turns the bytes of one ship pack into a `ShipPack`. The 12-byte preamble gives the magic,
 * version and header length, the JSON header is parsed through the record specs defined here, and
 * the header's sections are cut from the data area that follows. `read_ship_pack` checks in a
 * fixed order: counts, then every texture and their total bytes, then each material's texture
 * slots and roles, then each primitive's geometry against its class limits. Geometry is copied
 * only once its primitive has passed, and textures only after every primitive has passed.
 * `pack_level_bytes` and `pack_full_mip_count` set what a valid texture chain must be, and
 * `read_ship_pack_file` and `list_pack_files` find and load packs on disk.
 */
#include "hv_client/mesh/ship_pack.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "hv_json/record.hpp"
#include "hv_json/text_file.hpp"

namespace hv::client {

// The preamble words, vertex floats and index words are copied from the file straight into native
// integers and floats, so they only mean the right thing on a little-endian host; this assertion
// stops a build anywhere else.
static_assert(std::endian::native == std::endian::little, "pack bytes are copied as they stand");

namespace {

// In the order of the enum values Bc7Srgb = 0, Bc7Unorm = 1, Bc5Unorm = 2, handed to the JSON
// layer by `json_names`.
constexpr std::string_view kFormatNames[] = {"Bc7Srgb", "Bc7Unorm", "Bc5Unorm"};

// The overloads let `finite<>` check a single float, a float array or an anchor map with the same
// call.
bool all_finite(float v) { return std::isfinite(v); }
template <size_t N>
bool all_finite(const std::array<float, N>& v) {
  return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}
// An anchor map passes only when each point's three coordinates are finite.
bool all_finite(const pack::Anchors& anchors) {
  return std::all_of(anchors.begin(), anchors.end(), [](const auto& a) { return all_finite(a.second); });
}

// A float field whose numbers must fit a 32-bit float: the JSON layer rounds a larger one to
// infinity, which would reach the renderer as a NaN after the emissive scaling.
template <auto Member>
json::FieldSpec finite(std::string_view key) {
  using R = typename json::detail::member_of<decltype(Member)>::record;
  using T = typename json::detail::member_of<decltype(Member)>::type;
  // Starts from the plain field spec, so the key and any `required()` or `skip_if_empty()` set on
  // the result act as for `field`; only the reader is replaced.
  json::FieldSpec f = json::field<Member>(key);
  // The replacement first decodes with the type's own codec, so a malformed value still fails with
  // that codec's message, and only then rejects an infinity or NaN in what was decoded.
  f.read = [](json::Parser& p, void* r) {
    T& value = static_cast<R*>(r)->*Member;
    if (!json::Codec<T>::read(p, value)) return false;
    if (!all_finite(value)) return p.fail("invalid value: a number out of range, expected f32");
    return true;
  };
  return f;
}

// Shared by all five record specs below.
const json::RecordSpec::Options kSkipUnknown{.skip_unknown = true};

// Every error of `read_ship_pack` goes through here, so each message begins with "ship pack: ".
std::unexpected<std::string> fail(std::string_view message) {
  return std::unexpected(fmt::format("ship pack: {}", message));
}

// The caller must keep `at + 4` within `bytes`; `read_ship_pack` reads only offsets 4 and 8, after
// checking that the 12-byte preamble is present.
uint32_t read_u32(std::span<const std::byte> bytes, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

// The section's bytes, when they lie inside the data area (an end past 64 bits counts as outside).
std::optional<std::span<const std::byte>> section_bytes(std::span<const std::byte> area, const pack::Section& s) {
  const uint64_t offset = s[0];
  const uint64_t length = s[1];
  // Testing `length > size - offset` rather than `offset + length > size` means no sum can wrap
  // past 64 bits, and testing `offset` first keeps the subtraction from going below zero. Example:
  // with a 100-byte area, [90, 20] fails because 20 > 10, and [100, 0] gives an empty span at the
  // end.
  if (offset > area.size() || length > area.size() - offset) return std::nullopt;
  return area.subspan(static_cast<size_t>(offset), static_cast<size_t>(length));
}

// Counts the 4-texel blocks along one side, and never fewer than one: 0 or 1 texels give 1, 4
// gives 1, 5 gives 2, 8 gives 2.
uint64_t blocks_along(uint32_t texels) { return (static_cast<uint64_t>(std::max(texels, 1u)) + 3) / 4; }


}  // namespace

std::span<const std::string_view> json_names(json::Tag<PackTextureFormat>) { return kFormatNames; }

uint64_t pack_level_bytes(uint32_t width, uint32_t height, uint32_t level) {
  // A shift of 32 or more is undefined for a 32-bit value, so such a level counts as size zero,
  // and `blocks_along` still rounds that up to one block.
  const uint32_t w = level < 32 ? width >> level : 0;
  const uint32_t h = level < 32 ? height >> level : 0;
  // Example: for 1024 x 512, level 0 is 256 x 128 blocks = 524288 bytes, and level 9 is 2 x 1
  // texels = one block = 16 bytes.
  return blocks_along(w) * blocks_along(h) * 16;
}

uint32_t pack_full_mip_count(uint32_t width, uint32_t height) {
  const uint32_t largest = std::max(width, height);
  // `bit_width` of the larger side is floor(log2) + 1, so the chain runs until that side reaches
  // 1: 1024 gives 11 levels, 1000 gives 10.
  return largest == 0 ? 0 : static_cast<uint32_t>(std::bit_width(largest));
}

namespace pack {

const json::RecordSpec& json_record(json::Tag<Provenance>) {
  using json::field;
  // Built once, on the first call, and the same spec is returned by reference after that; the
  // other record specs follow the same pattern.
  static const json::RecordSpec spec("Provenance",
                                     {
                                         field<&Provenance::model_class>("class").required(),
                                         field<&Provenance::source_sha256>("source_sha256").required(),
                                         field<&Provenance::script_commit>("script_commit").required(),
                                         field<&Provenance::encoder>("encoder").required(),
                                     },
                                     kSkipUnknown);
  return spec;
}

const json::RecordSpec& json_record(json::Tag<HeaderTexture>) {
  using json::field;
  static const json::RecordSpec spec("HeaderTexture",
                                     {
                                         field<&HeaderTexture::width>("width").required(),
                                         field<&HeaderTexture::height>("height").required(),
                                         field<&HeaderTexture::format>("format").required(),
                                         field<&HeaderTexture::levels>("levels").required(),
                                     },
                                     kSkipUnknown);
  return spec;
}

const json::RecordSpec& json_record(json::Tag<HeaderMaterial>) {
  using json::field;
  using json::written_when_true;
  // The five numeric fields go through `finite`, so an overflowing float fails while the header is
  // read. The three texture slots are optional, and the last five flags use `written_when_true`
  // without `required`.
  static const json::RecordSpec spec("HeaderMaterial",
                                     {
                                         finite<&HeaderMaterial::base_colour>("base_colour").required(),
                                         finite<&HeaderMaterial::metallic>("metallic").required(),
                                         finite<&HeaderMaterial::roughness>("roughness").required(),
                                         finite<&HeaderMaterial::emissive>("emissive").required(),
                                         finite<&HeaderMaterial::occlusion_strength>("occlusion_strength").required(),
                                         field<&HeaderMaterial::base>("base"),
                                         field<&HeaderMaterial::normal>("normal"),
                                         field<&HeaderMaterial::orm>("orm"),
                                         field<&HeaderMaterial::emissive_in_alpha>("emissive_in_alpha").required(),
                                         written_when_true<&HeaderMaterial::emissive_hue>("emissive_hue"),
                                         written_when_true<&HeaderMaterial::livery>("livery"),
                                         written_when_true<&HeaderMaterial::glass>("glass"),
                                         written_when_true<&HeaderMaterial::rock>("rock"),
                                         written_when_true<&HeaderMaterial::plating>("plating"),
                                     },
                                     kSkipUnknown);
  return spec;
}

const json::RecordSpec& json_record(json::Tag<HeaderPrimitive>) {
  using json::field;
  static const json::RecordSpec spec("HeaderPrimitive",
                                     {
                                         field<&HeaderPrimitive::material>("material").required(),
                                         field<&HeaderPrimitive::vertices>("vertices").required(),
                                         field<&HeaderPrimitive::indices>("indices").required(),
                                         field<&HeaderPrimitive::name>("name"),
                                     },
                                     kSkipUnknown);
  return spec;
}

const json::RecordSpec& json_record(json::Tag<Header>) {
  using json::field;
  static const json::RecordSpec spec("Header",
                                     {
                                         field<&Header::provenance>("provenance").required(),
                                         field<&Header::primitives>("primitives").required(),
                                         field<&Header::materials>("materials").required(),
                                         field<&Header::textures>("textures").required(),
                                         field<&Header::instruments>("instruments"),
                                         finite<&Header::anchors>("anchors").skip_if_empty(),
                                     },
                                     kSkipUnknown);
  return spec;
}

// Uses the same `Header` spec that reading uses.
std::string write_header(const Header& header) { return json::write_compact(header); }

}  // namespace pack

PackGeometryLimits pack_geometry_limits(std::string_view model_class) {
  struct Row {
    std::string_view name;
    PackGeometryLimits limits;
  };
  // Each row is the vertex limit, then the index limit, summed over all primitives of one pack.
  // The limit counts indices, not triangles, so the fighter's 441000 indices allow 147000
  // triangles.
  static constexpr Row kRows[] = {
      {"wreck", {400000, 2400000}},  {"bomber", {600000, 352500}},  {"fighter", {600000, 441000}},
      {"cockpit", {262144, 360000}}, {"capital", {589824, 600000}}, {"prop", {131072, 240000}},
      {"scenery", {131072, 240000}},
  };
  // The match is exact and case-sensitive. Any other class, the empty one included, falls through
  // to {65536, 24000}.
  for (const Row& row : kRows) {
    if (row.name == model_class) return row.limits;
  }
  return {65536, 24000};
}

pack::HeaderMaterial adjust_pack_emissive(pack::HeaderMaterial m) {
  // Returns the material unchanged when it has a base texture or a base alpha below 0.999.
  if (m.base || !(m.base_colour[3] >= 0.999f)) return m;
  std::array<float, 3>& e = m.emissive;
  // A material counts as glowing when any channel is above 0.05. A dimmer emissive is left as it
  // is, and its glass flag stays.
  const bool glowing = e[0] > 0.05f || e[1] > 0.05f || e[2] > 0.05f;
  if (glowing) {
    const float hi = std::max({e[0], e[1], e[2]});
    const float lo = std::min({e[0], e[1], e[2]});
    // A strongly tinted glow may run brighter than a white one before bloom flattens its hue.
    const float cap = hi * 0.6f > lo ? 1.6f : 0.9f;
    // Every channel is scaled by one factor, so the hue is kept. Example: (3, 0.5, 0.2) is tinted,
    // since 1.8 > 0.2, so its cap is 1.6 and the colour scales by about 0.533 to (1.6, 0.27,
    // 0.11). A white (2, 2, 2) has 1.2 < 2, so its cap is 0.9 and it becomes (0.9, 0.9, 0.9).
    if (hi > cap) {
      const float scale = cap / hi;
      for (float& c : e) c *= scale;
    }
    // Applies to every glowing material that reaches this point, including those already under the
    // cap.
    m.glass = false;
  }
  return m;
}

size_t ship_pack_data_start(uint32_t header_length, size_t file_size) {
  // Rounds 12 + H up to 16: H = 100 gives 112, and H = 101 gives 128. The `min` means a file that
  // ends inside the padding gives an empty data area, not a start past its end.
  return std::min((kPackPreambleBytes + header_length + 15) / 16 * 16, file_size);
}

std::expected<ShipPack, std::string> read_ship_pack(std::span<const std::byte> bytes) {
  // The whole-size check comes first. The message's 96 MB is `kMaxShipPackBytes`.
  if (bytes.size() > kMaxShipPackBytes) return fail("file is larger than 96 MB");
  // The length is tested before `memcmp`, so a file under 12 bytes is never read past its end.
  if (bytes.size() < kPackPreambleBytes || std::memcmp(bytes.data(), "HVPK", 4) != 0) return fail("not a ship pack");
  const uint32_t version = read_u32(bytes, 4);
  if (version != kShipPackVersion)
    return fail(fmt::format("version {}, this game reads {}", version, kShipPackVersion));
  const uint32_t header_length = read_u32(bytes, 8);
  // The header cap is tested first, so the sum that follows stays small.
  if (header_length > kMaxPackHeaderBytes || kPackPreambleBytes + header_length > bytes.size()) {
    return fail("header length is wrong");
  }
  // The view points into the input. It is parsed here and not kept, so the result holds no
  // reference to the input bytes.
  const std::string_view header_text(reinterpret_cast<const char*>(bytes.data()) + kPackPreambleBytes, header_length);
  auto read = json::read_document<pack::Header>(header_text);
  if (!read) return fail(fmt::format("header: {}", read.error()));
  pack::Header& header = *read;

  // Every section offset in the header is measured from this start, not from the file's start.
  const std::span<const std::byte> area = bytes.subspan(ship_pack_data_start(header_length, bytes.size()));

  // The counts are capped before any per-item loop, so the loops and the reserves below stay
  // bounded.
  if (header.textures.size() > kMaxPackTextures || header.materials.size() > kMaxPackMaterials ||
      header.primitives.size() > kMaxPackPrimitives) {
    return fail("too many textures, materials or primitives");
  }

  // Every texture is checked, and the budget with them, before any level is copied: sections may
  // overlap, so a small file could otherwise name many times its size in levels.
  uint64_t texture_bytes = 0;
  for (const pack::HeaderTexture& t : header.textures) {
    // Sizes are checked before the mip count, so `pack_full_mip_count` sees a side of 1 to 8192
    // and a chain of at most 14 levels.
    if (t.width == 0 || t.height == 0 || t.width > kMaxPackTextureSize || t.height > kMaxPackTextureSize) {
      return fail("texture size out of range");
    }
    // A multiple of 4 keeps level 0 in whole blocks; smaller levels are still rounded up to whole
    // blocks by `pack_level_bytes`.
    if (t.width % 4 != 0 || t.height % 4 != 0) return fail("texture size is not a multiple of 4");
    if (t.levels.size() != pack_full_mip_count(t.width, t.height))
      return fail("texture does not have a full mip chain");
    for (size_t i = 0; i < t.levels.size(); ++i) {
      // Each level's length must equal exactly what its size implies; only after that is its place
      // in the area checked.
      if (t.levels[i][1] != pack_level_bytes(t.width, t.height, static_cast<uint32_t>(i))) {
        return fail("a mip level has the wrong length");
      }
      if (!section_bytes(area, t.levels[i])) return fail("a section lies outside the file");
      texture_bytes += t.levels[i][1];
    }
  }
  // The total is printed in MiB with one decimal against the budget in whole MiB, 128.
  if (texture_bytes > kPackTextureBudget) {
    return fail(fmt::format("textures take {:.1f} MB, over the {} MB class budget",
                            static_cast<double>(texture_bytes) / 1048576.0, kPackTextureBudget / 1048576));
  }

  const size_t texture_count = header.textures.size();
  for (pack::HeaderMaterial& m : header.materials) {
    // Every slot index is checked against the texture count before the role loop indexes
    // `header.textures`, so the lookup there is in range.
    for (const std::optional<uint64_t>& slot : {m.base, m.normal, m.orm}) {
      if (slot && *slot >= texture_count) return fail("a material names a texture that is not there");
    }
    // The format each slot requires: base Bc7Srgb, normal Bc5Unorm, orm Bc7Unorm.
    const std::pair<const std::optional<uint64_t>*, PackTextureFormat> roles[] = {
        {&m.base, PackTextureFormat::Bc7Srgb},
        {&m.normal, PackTextureFormat::Bc5Unorm},
        {&m.orm, PackTextureFormat::Bc7Unorm}};
    for (const auto& [slot, format] : roles) {
      if (*slot && header.textures[static_cast<size_t>(**slot)].format != format) {
        return fail("a material uses a texture in the wrong role");
      }
    }
    // The adjustment runs after the checks, so `ShipPack::materials` holds the adjusted values.
    m = adjust_pack_emissive(std::move(m));
  }

  const PackGeometryLimits limits = pack_geometry_limits(header.provenance.model_class);
  ShipPack out;
  out.primitives.reserve(header.primitives.size());
  uint64_t vertex_total = 0;
  uint64_t index_total = 0;
  for (pack::HeaderPrimitive& p : header.primitives) {
    if (p.material >= header.materials.size()) return fail("a primitive names a material that is not there");
    if (p.name && p.name->size() > kMaxPackPrimitiveName) return fail("a primitive name is too long");
    // Vertices come in 48-byte records, and indices in 12-byte triangles of three 4-byte words.
    if (p.vertices[1] % sizeof(PbrVertex) != 0 || p.indices[1] % 12 != 0) {
      return fail("geometry length is not a whole number of vertices or triangles");
    }
    const uint64_t vertex_count = p.vertices[1] / sizeof(PbrVertex);
    const uint64_t index_count = p.indices[1] / 4;
    // Comparing each count with the room left, rather than adding first, keeps the running totals
    // from ever passing the limit or overflowing. Example: a fighter with 599000 vertices already
    // used fails on a primitive of 2000, since 2000 > 1000.
    if (vertex_count > limits.vertices - vertex_total || index_count > limits.indices - index_total) {
      return fail("more geometry than the model limits allow");
    }
    vertex_total += vertex_count;
    index_total += index_count;
    // The sections are placed only after the counts pass the limits, so the resizes below are
    // bounded by the class limits.
    const auto vertex_bytes = section_bytes(area, p.vertices);
    if (!vertex_bytes) return fail("a section lies outside the file");
    const auto index_bytes = section_bytes(area, p.indices);
    if (!index_bytes) return fail("a section lies outside the file");
    ModelPrimitive prim;
    prim.vertices.resize(static_cast<size_t>(vertex_count));
    // The copy is skipped for an empty section, because `data()` of an empty vector may be null,
    // and passing null to `memcpy` is undefined even for zero bytes.
    if (!vertex_bytes->empty()) std::memcpy(prim.vertices.data(), vertex_bytes->data(), vertex_bytes->size());
    prim.indices.resize(static_cast<size_t>(index_count));
    if (!index_bytes->empty()) std::memcpy(prim.indices.data(), index_bytes->data(), index_bytes->size());
    // A single index at or past the vertex count fails the whole pack, including any index into a
    // primitive with no vertices.
    for (const uint32_t index : prim.indices) {
      if (index >= vertex_count) return fail("an index points past the vertices");
    }
    prim.name = std::move(p.name);
    prim.material = p.material;
    out.primitives.push_back(std::move(prim));
  }

  out.textures.reserve(texture_count);
  for (const pack::HeaderTexture& t : header.textures) {
    PackTexture texture{t.width, t.height, t.format, {}};
    texture.levels.reserve(t.levels.size());
    for (const pack::Section& s : t.levels) {
      // Dereferenced without a test: every level section was already placed inside `area` in the
      // texture loop above.
      const std::span<const std::byte> level = *section_bytes(area, s);
      const auto* first = reinterpret_cast<const uint8_t*>(level.data());
      // The bytes are copied, so the texture does not refer to the input.
      texture.levels.emplace_back(first, first + level.size());
    }
    out.textures.push_back(std::move(texture));
  }
  // `header` is local and is not read after this, so its parts are moved rather than copied.
  out.provenance = std::move(header.provenance);
  out.materials = std::move(header.materials);
  out.instruments = std::move(header.instruments);
  out.anchors = std::move(header.anchors);
  return out;
}

std::expected<ShipPack, std::string> read_ship_pack_file(const std::filesystem::path& path) {
  // Passes the pack's byte limit and the same message that `read_ship_pack` uses for an oversized
  // file.
  const auto bytes = read_whole_file(path, kMaxShipPackBytes, "ship pack: file is larger than 96 MB");
  if (!bytes) return std::unexpected(bytes.error());
  return read_ship_pack(std::as_bytes(std::span(*bytes)));
}

std::vector<std::filesystem::path> list_pack_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  // The `error_code` overloads keep the listing from throwing: a folder that cannot be opened
  // gives an empty list.
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return out;
  // An error while advancing ends the listing, keeping what was found so far.
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    // Directories, and entries whose type cannot be read, are passed over.
    if (it->is_directory(entry_ec) || entry_ec) continue;
    // `extension()` includes the dot, and the comparison is case-sensitive, so ".HVPACK" is not
    // listed.
    if (it->path().extension() == ".hvpack") out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string strip_pack_tag_prefix(std::string_view stem) {
  const std::size_t cut = stem.find('_');
  // A stem stays whole when it has no '_', when fewer than two characters come before the '_', or
  // when nothing follows it: "a_x" and "a16_" stay whole.
  if (cut == std::string_view::npos || cut < 2 || cut + 1 >= stem.size()) return std::string(stem);
  if (stem[0] < 'a' || stem[0] > 'z') return std::string(stem);
  for (std::size_t i = 1; i < cut; ++i) {
    if (stem[i] < '0' || stem[i] > '9') return std::string(stem);
  }
  // Example: "a16_asteroid_v4" has its cut at 3, 'a' is lower case and "16" are digits, so it
  // gives "asteroid_v4"; "A16_x" and "ab_x" stay whole.
  return std::string(stem.substr(cut + 1));
}

}  // namespace hv::client
