// Binary glTF 2.0 models (".glb"): one file turned into a flat list of triangle primitives already
// in model space, and materials with their textures decoded to RGBA8. Only a small subset of glTF
// is taken (embedded PNG images, triangle lists, no sparse accessors, skins or animation), and
// every count and size is held to limits the caller passes before anything large is allocated,
// so an oversized or broken model is refused with one plain message instead of reaching the GPU.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hv_client/mesh/ship_pack.hpp"

namespace hv::client {

struct GlbLimits {
  uint64_t max_file_bytes = 100'663'296;
  uint64_t max_triangles = 8000;
  uint64_t max_vertices = 65536;
  uint64_t max_materials = 32;
  uint64_t max_nodes = 256;
  uint64_t max_depth = 16;  // roots are level 0
  // The sum of width * height * 4 over every decoded texture.
  uint64_t max_texture_bytes = 67'108'864;
  uint32_t max_texture_side = 2048;
};

// The limits of the model catalog, start-up and headless shots, and those of cockpit models.
inline constexpr GlbLimits kGlbModelLimits{};
inline constexpr GlbLimits kGlbCockpitLimits{.max_triangles = 120000, .max_vertices = 262144};

struct GlbTexture {
  std::vector<uint8_t> pixels;  // RGBA8, rows top first, width * height * 4 bytes
  uint32_t width = 0;
  uint32_t height = 0;

  bool operator==(const GlbTexture&) const = default;
};

struct GlbMaterial {
  std::optional<GlbTexture> base_colour_texture;
  std::optional<GlbTexture> normal_texture;
  std::optional<GlbTexture> metallic_roughness_texture;
  std::optional<GlbTexture> emissive_texture;
  std::array<float, 4> base_colour{1.0f, 1.0f, 1.0f, 1.0f};
  float metallic = 1.0f;
  float roughness = 1.0f;
  std::array<float, 3> emissive{};  // the factor times the emissive strength
  float occlusion_strength = 1.0f;
  bool livery = false;
  bool glass = false;
  bool rock = false;
  bool plating = false;

  bool operator==(const GlbMaterial&) const = default;
};

// The material a primitive gets when it names none, or one the file does not have.
GlbMaterial glb_default_material();

struct GlbModel {
  std::vector<ModelPrimitive> primitives;  // roots in scene order, depth first
  std::vector<GlbMaterial> materials;      // the file's, then the default one

  bool operator==(const GlbModel&) const = default;
};

inline constexpr size_t kMaxGlbPrimitiveName = 64;

// The bytes of one .glb file. Pure: no file access, no logging.
std::expected<GlbModel, std::string> read_glb_model(std::span<const std::byte> file, const GlbLimits& limits);
// One model file: its size is checked against the limits before anything is allocated for it; a
// file that cannot be read gives the system's text.
std::expected<GlbModel, std::string> read_glb_model_file(const std::filesystem::path& path, const GlbLimits& limits);

// Tangents from the texture coordinates' directions, w the bitangent's handedness (+1 or -1);
// a vertex whose triangles give no direction gets one perpendicular to its normal.
void generate_glb_tangents(std::span<PbrVertex> vertices, std::span<const uint32_t> indices);

}  // namespace hv::client
