// Ship packs: one binary file holding a finished, GPU-ready model. A 12-byte preamble ("HVPK",
// version, header length H), H bytes of JSON header describing primitives, materials, textures,
// named points and origin, padding to the next multiple of 16, then the data area of raw vertex,
// index and block-compressed texture bytes that the header's sections point into.
//
// `read_ship_pack` turns the bytes of one file into a `ShipPack`, checking every limit of the
// format in a fixed order and stopping at the first failure with one text behind "ship pack: ".
// Nothing in the result refers to the input bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_json/tag.hpp"
#include "hv_json/value.hpp"

namespace hv::json {
class RecordSpec;
}

namespace hv::client {

// The whole file: 96 MiB, so that no pack can cost more than that to hold before it is read.
inline constexpr uint64_t kMaxShipPackBytes = 96ull * 1048576;
inline constexpr uint32_t kShipPackVersion = 1;
inline constexpr uint32_t kMaxPackHeaderBytes = 1048576;
inline constexpr size_t kPackPreambleBytes = 12;
// The level bytes of all textures of one pack together, whatever its class.
inline constexpr uint64_t kPackTextureBudget = 128ull * 1048576;
inline constexpr uint32_t kMaxPackTextureSize = 8192;
inline constexpr size_t kMaxPackTextures = 96;
inline constexpr size_t kMaxPackMaterials = 32;
inline constexpr size_t kMaxPackPrimitives = 256;
inline constexpr size_t kMaxPackPrimitiveName = 64;

// One vertex of every physically based model, 48 bytes, and the vertex buffer layout of the
// physically based pipeline (attributes 0 to 3 in this order). The tangent's w is the bitangent
// sign: bitangent = cross(normal, tangent.xyz) * w.
struct PbrVertex {
  std::array<float, 3> position{};
  std::array<float, 3> normal{};
  std::array<float, 4> tangent{};
  std::array<float, 2> uv{};

  bool operator==(const PbrVertex&) const = default;
};
static_assert(sizeof(PbrVertex) == 48);

// One triangle list of a loaded model: three indices a triangle, each below the vertex count.
struct ModelPrimitive {
  std::vector<PbrVertex> vertices;
  std::vector<uint32_t> indices;
  std::optional<std::string> name;  // from a pack, at most 64 bytes
  uint64_t material = 0;            // into the owning model's material list

  bool operator==(const ModelPrimitive&) const = default;
};

// The number is also the role code a material's texture slot must match (base, orm, normal).
enum class PackTextureFormat : uint8_t { Bc7Srgb = 0, Bc7Unorm = 1, Bc5Unorm = 2 };
std::span<const std::string_view> json_names(json::Tag<PackTextureFormat>);

struct PackTexture {
  uint32_t width = 0;
  uint32_t height = 0;
  PackTextureFormat format = PackTextureFormat::Bc7Srgb;
  std::vector<std::vector<uint8_t>> levels;  // level 0 first, each exactly its level's length

  bool operator==(const PackTexture&) const = default;
};

// Blocks of 16 bytes per 4 x 4 texels at level `level` of a width x height texture.
uint64_t pack_level_bytes(uint32_t width, uint32_t height, uint32_t level);
// floor(log2(max(width, height))) + 1; 0 for an empty texture.
uint32_t pack_full_mip_count(uint32_t width, uint32_t height);

// The records of the JSON header, by the names its messages use.
namespace pack {

// [offset, length] into the data area.
using Section = std::array<uint64_t, 2>;

struct Provenance {
  std::string model_class;  // "class"
  std::string source_sha256;
  std::string script_commit;
  std::string encoder;

  bool operator==(const Provenance&) const = default;
};

struct HeaderTexture {
  uint32_t width = 0;
  uint32_t height = 0;
  PackTextureFormat format = PackTextureFormat::Bc7Srgb;
  std::vector<Section> levels;
};

struct HeaderMaterial {
  std::array<float, 4> base_colour{};
  float metallic = 0.0f;
  float roughness = 0.0f;
  std::array<float, 3> emissive{};
  float occlusion_strength = 0.0f;
  std::optional<uint64_t> base;
  std::optional<uint64_t> normal;
  std::optional<uint64_t> orm;
  bool emissive_in_alpha = false;
  bool emissive_hue = false;
  bool livery = false;
  bool glass = false;
  bool rock = false;
  bool plating = false;

  bool operator==(const HeaderMaterial&) const = default;
};

struct HeaderPrimitive {
  uint64_t material = 0;
  Section vertices{};
  Section indices{};
  std::optional<std::string> name;
};

using Anchors = std::map<std::string, std::array<float, 3>>;

struct Header {
  Provenance provenance;
  std::vector<HeaderPrimitive> primitives;
  std::vector<HeaderMaterial> materials;
  std::vector<HeaderTexture> textures;
  std::optional<json::Value> instruments;  // null reads as none
  Anchors anchors;
};

const json::RecordSpec& json_record(json::Tag<Provenance>);
const json::RecordSpec& json_record(json::Tag<HeaderTexture>);
const json::RecordSpec& json_record(json::Tag<HeaderMaterial>);
const json::RecordSpec& json_record(json::Tag<HeaderPrimitive>);
const json::RecordSpec& json_record(json::Tag<Header>);

// The compact JSON text of a header, as a pack writer stores it.
std::string write_header(const Header& header);

}  // namespace pack

struct ShipPack {
  pack::Provenance provenance;
  std::vector<ModelPrimitive> primitives;
  std::vector<pack::HeaderMaterial> materials;  // after the emissive adjustment
  std::vector<PackTexture> textures;
  std::optional<json::Value> instruments;
  pack::Anchors anchors;
};

// The geometry a pack of `model_class` may hold over all its primitives (an exact match; any
// class not listed gets the smallest limits).
struct PackGeometryLimits {
  uint64_t vertices = 0;
  uint64_t indices = 0;
};
PackGeometryLimits pack_geometry_limits(std::string_view model_class);

// The emissive adjustment of an untextured, opaque material (no `base`, base colour alpha at
// least 0.999): a glowing colour is capped so bloom does not wash it out, and such a surface is
// no longer glass. Any other material is returned as it is.
pack::HeaderMaterial adjust_pack_emissive(pack::HeaderMaterial material);

// Where the data area starts: 12 + H rounded up to a multiple of 16, but not past the file's end.
size_t ship_pack_data_start(uint32_t header_length, size_t file_size);

// The complete content of one pack file, of any length. The error text begins "ship pack: ".
std::expected<ShipPack, std::string> read_ship_pack(std::span<const std::byte> bytes);

// Reads a pack file for every caller: the size is checked before anything is allocated for it
// (and at most one byte past the limit is ever read, for a file that grows meanwhile), then the
// bytes go through `read_ship_pack`. A file that cannot be read gives the system's text.
std::expected<ShipPack, std::string> read_ship_pack_file(const std::filesystem::path& path);

// The pack files of `folder` (not below it): entries whose extension is exactly "hvpack", sorted by
// path, so the load order does not depend on how the system lists the folder. Entries that cannot
// be read are passed over; a folder that cannot be listed gives none.
std::vector<std::filesystem::path> list_pack_files(const std::filesystem::path& folder);

// A pack's file stem without its tag: a lower-case letter, at least one digit and "_" in front of
// the name proper ("a16_asteroid_v4" gives "asteroid_v4"). Any other stem stays whole.
std::string strip_pack_tag_prefix(std::string_view stem);

}  // namespace hv::client
