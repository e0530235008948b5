// Sun shadows: three depth maps (far, mid, near) drawn each frame from the sun's direction around
// the eye, their per-frame uniforms, which instances cast into which map, the depth-only pipelines,
// and the shadow-lookup text the lit shaders put in front of their own source.
#pragma once

#include "hv_client/gpu/gpu.hpp"
#include "hv_client/render/frame.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hv::client {

inline constexpr uint64_t kShadowUniformBytes = 304;
inline constexpr uint64_t kShadowLightBytes = 64;

// The boxes of the two finer maps; the far one comes from the state (a crack world widens it).
inline constexpr float kShadowMidHalfSize = 40.0f;
inline constexpr float kShadowMidDepth = 200.0f;
inline constexpr float kShadowNearHalfSize = 4.0f;
inline constexpr float kShadowNearDepth = 20.0f;
inline constexpr float kShadowFarHalfSize = 250.0f;
inline constexpr float kShadowFarDepth = 600.0f;
// Flat casters within this distance of the eye go into the mid and the near map.
inline constexpr float kShadowMidCasterRadius = 250.0f;
inline constexpr float kShadowNearCasterRadius = 40.0f;

// Map edges in texels for a quality (0 off, 1 low, 2 high; above 2 counts as high).
struct ShadowMapSizes {
  uint32_t far = 1, mid = 1, near = 1;
};
ShadowMapSizes shadow_map_sizes(uint8_t quality);

// The shader's ShadowU block, byte for byte (std140).
struct ShadowUniform {
  Mat4f far_vp{};
  Mat4f near_vp{};
  Vec4f far{};    // x: far texel in metres; y: far depth range in metres
  Vec4f near{};   // x: near texel in metres; y: near depth range in metres
  Vec4f flags{};  // x: 1 while shadows are on; y: 1, the step of the lookup's loop over the maps
  Mat4f mid_vp{};
  Vec4f mid{};    // x: mid texel in metres; y: mid depth range in metres
  // Where each map lies in the one texture of all three: x, y its first texel, z its edge.
  Vec4f place_far{};
  Vec4f place_mid{};
  Vec4f place_near{};
};
static_assert(sizeof(ShadowUniform) == kShadowUniformBytes);

// One cascade's order in the lists below, which follow the pass order.
enum ShadowCascade : uint8_t { kShadowFar = 0, kShadowMid = 1, kShadowNear = 2 };

struct ShadowState {
  // "shadow maps": the far map, with the mid and near maps side by side below it, in one texture,
  // so the lookup can take any of them through one binding.
  gpu::TextureView maps;
  gpu::Sampler sampler;  // "shadow sampler": comparison less-or-equal
  gpu::Buffer uniform;                          // "shadow uniform": ShadowU
  std::array<gpu::Buffer, 3> lights;            // "shadow light far", "... mid", "... near", by cascade
  std::array<gpu::BindGroup, 3> light_groups;   // "shadow light", by cascade
  gpu::BindGroupLayout light_layout;            // "shadow light layout"
  gpu::PipelineLayout pipeline_layout;          // "shadow pipeline layout"
  gpu::ShaderModule shader;                     // "hv shadow shader"
  gpu::RenderPipeline flat_pipeline;            // "shadow flat"
  gpu::RenderPipeline pbr_pipeline;             // "shadow pbr"
  float far_half_size = kShadowFarHalfSize;
  float far_depth = kShadowFarDepth;
  uint8_t quality = 0;  // the level the maps were made for
  ShadowMapSizes sizes;
  // Caster ranges of the cascade being drawn, kept so a steady frame does not allocate.
  std::vector<std::pair<uint32_t, uint32_t>> caster_ranges;
  // Shadow passes encoded so far (three a frame while on), for the tests and frame statistics.
  uint64_t passes_encoded = 0;
};

std::expected<ShadowState, std::string> create_shadow_state(gpu::Device& device, uint8_t quality);
std::expected<gpu::TextureView, std::string> create_shadow_map(gpu::Device& device, const char* label, uint32_t width,
                                                               uint32_t height);
// Where a map lies in "shadow maps": its first texel and its edge.
struct ShadowMapPlace {
  uint32_t x = 0, y = 0, edge = 1;
};
ShadowMapPlace shadow_map_place(const ShadowMapSizes& sizes, ShadowCascade cascade);
// The extent of "shadow maps" for `sizes`: width, height.
std::array<uint32_t, 2> shadow_maps_extent(const ShadowMapSizes& sizes);
// New maps only when the level changes (true then); the same level keeps the maps it has.
std::expected<bool, std::string> resize_shadow_maps(ShadowState& state, gpu::Device& device, uint8_t quality);

// The light's view-projection of one map: orthographic along `light_dir` (the way sunlight travels)
// around the eye, its origin snapped to whole texels of the absolute `eye` so shadow edges stay put
// while the camera moves. Depth runs 0 (toward the sun) to 1, the eye at 0.5.
Mat4f light_view_proj(std::array<float, 3> light_dir, std::array<double, 3> eye, float half_size, float depth,
                      uint32_t map_size);
ShadowUniform shadow_uniform(const ShadowState& state, std::array<float, 3> light_dir, std::array<double, 3> eye);
// Every frame, shadows on or off: ShadowU and the three light buffers.
std::expected<void, std::string> update_shadow_uniforms(ShadowState& state, gpu::Queue& queue,
                                                        std::array<float, 3> light_dir, std::array<double, 3> eye);

// The casters among instances [first, end) as runs of neighbouring indices (end exclusive), into
// `out` (cleared first). Decals and glowing instances never cast; when `limited`, only those whose
// position lies within `radius` of the eye.
void select_shadow_casters(std::span<const RenderInstance> instances, uint32_t first, uint32_t end, bool limited,
                           float radius, std::vector<std::pair<uint32_t, uint32_t>>& out);

// The depth-only vertex shader of both caster pipelines.
std::string shadow_vertex_shader();

// Declares ShadowU, the maps and their sampler in group 0 (bindings 3, 4, 5, 6 and 8, and the raw
// reads of the mid and near maps at 9 and 10), `shadow_factor(world, n, l, px)` and
// `shadow_point(world)`.
std::string_view shadow_lookup_source();

}  // namespace hv::client
