// Nebula fog and light shafts: a low-resolution march along each pixel's view ray gathers the gas's
// glow and the sunlight it scatters (broken into shafts by the sun's far shadow map) and records
// how much of the scene is left; a depth-aware full-resolution composite then makes the scene
// scene x remaining + gathered. Weapon vapour clouds (at most four a frame) are marched finely,
// each only inside its own sphere, in front of the map's gas.
#pragma once

#include "hv_client/gpu/gpu.hpp"
#include "hv_client/render/frame.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hv::sim {
struct FogDef;
}

namespace hv::client {

class PassTimer;

// The renderer's copy of a map's fog.
struct FogSettings {
  std::array<float, 3> colour{};  // the gas's glow, linear
  float density = 0.0f;           // per metre, 0 to kMaxFogSettingsDensity
  float noise_scale = 1000.0f;    // metres per noise tile
  float shaft_strength = 0.0f;
  float rim_radius = 0.0f;  // metres; 0: no thinning toward the X axis
  float axis_factor = 1.0f;
  bool operator==(const FogSettings&) const = default;
};
static_assert(sizeof(FogSettings) == 32);

inline constexpr float kMaxFogSettingsDensity = 1.0f / 1500.0f;
// What a frame with vapour clouds and no map fog runs with.
inline constexpr FogSettings kVapourOnlyFog{};

// The map's fog as the renderer draws it: none without one; the density clamped into
// 0..1/1500 (a NaN density counts as 0), the rest as the map gives it.
std::optional<FogSettings> map_fog_settings(const std::optional<sim::FogDef>& fog);

inline constexpr uint32_t kFogNoiseSide = 64;
inline constexpr size_t kFogNoiseBytes = size_t{kFogNoiseSide} * kFogNoiseSide * kFogNoiseSide;
inline constexpr uint64_t kFogUniformBytes = 320;
inline constexpr float kFogRange = 2500.0f;

// The tiling noise volume, x fastest, one byte a texel. Deterministic.
std::vector<uint8_t> generate_fog_noise();

// Divisor 4 at level 1, 2 at level 2 (and above); gas steps 16 or 24; steps through a cloud 96 or 104.
struct FogLevelConstants {
  uint32_t divisor = 4;
  uint32_t gas_steps = 16;
  uint32_t cloud_steps = 96;
};
FogLevelConstants fog_level_constants(uint8_t level);
// ceil(max(n, 1) / divisor).
uint32_t fog_march_extent(uint32_t n, uint32_t divisor);
// fract(eye / tile) in double, in 0..1 also for negative coordinates; 0 for a tile that is not a
// positive finite length.
float fog_tile_fraction(double eye, double tile);

struct FogUniform {
  Mat4f inv_vp{};
  Vec4f params{};   // gas steps, range, density, shaft strength
  Vec4f colour{};   // glow rgb, noise tile
  Vec4f sun_dir{};  // toward the sun
  Vec4f sun_col{};
  Vec4f eye_frac{};  // fract(eye / tile) xyz, march divisor
  Vec4f sizes{};     // W, H, march width, march height
  std::array<Vec4f, 4> vap_pos{};  // camera-relative centre, radius
  std::array<Vec4f, 4> vap_a{};    // density, age, seed, 0
  Vec4f vap_n{};                   // count, steps through each cloud
  Vec4f axis{};                    // eye y, eye z, rim radius, axis factor
};
static_assert(sizeof(FogUniform) == kFogUniformBytes);

struct FogFrame {
  const gpu::TextureView* scene = nullptr;  // resolved scene colour
  const gpu::TextureView* depth = nullptr;
  uint64_t depth_generation = 0;
  bool msaa = false;
  uint32_t width = 1, height = 1;
  uint8_t level = 2;
  FogSettings settings;
  std::span<const VapourCloud> clouds;  // the first four are marched
  Mat4f view_proj{};
  std::array<double, 3> eye{};
  std::array<float, 3> sun_direction{0, 1, 0};  // toward the sun
  std::array<float, 3> sun_colour{1, 1, 1};
  bool debug_light = false;  // the map's gas and shafts removed, vapour kept
};

FogUniform fog_uniform(const FogFrame& frame);

struct FogVariant {
  gpu::BindGroupLayout march_layout;      // "fog march layout"
  gpu::BindGroupLayout composite_layout;  // "fog composite layout"
  gpu::RenderPipeline march;              // "hv fog march"
  gpu::RenderPipeline composite;          // "hv fog composite"
};

struct FogPass {
  gpu::Buffer uniform;  // "fog uniform"
  gpu::Texture noise;   // "fog noise"
  gpu::TextureView noise_view;
  gpu::Sampler noise_sampler;
  gpu::BindGroupLayout scene_layout;  // the renderer's group 0
  std::array<std::optional<FogVariant>, 2> variants;
  std::optional<gpu::Texture> march_colour, march_distance;
  gpu::TextureView march_colour_view, march_distance_view;
  std::array<uint32_t, 3> targets_key{};  // W, H, divisor
  gpu::BindGroup march_group, composite_group;
  bool groups_made = false;
  size_t groups_variant = 0;
  const void* groups_depth = nullptr;
  uint64_t groups_generation = 0;
  std::array<uint32_t, 3> groups_key{};
  uint32_t passes_encoded = 0;
};

std::expected<FogPass, std::string> create_fog_pass(gpu::Device& device, gpu::Queue& queue,
                                                    const gpu::BindGroupLayout& scene_layout);
std::expected<void, std::string> run_fog(FogPass& fog, gpu::Device& device, gpu::Queue& queue,
                                         gpu::CommandEncoder& encoder, const gpu::BindGroup& scene_group,
                                         const FogFrame& frame, PassTimer* timer);

// The GLSL of the two fragment stages for the build's shader check.
std::string fog_fragment_source(bool composite, bool msaa);

}  // namespace hv::client
