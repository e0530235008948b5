// The HDR composite: auto exposure measured from the scene into a 1 x 1 state texture, bloom down
// and back up a pyramid of half-size levels, then one pass that adds the glow, applies exposure, a
// hue-preserving roll-off, the grade table, vignette, grain, chromatic aberration and a fixed
// dither, and writes the output view. Built once; driven once per 3-D frame.
#pragma once

#include "hv_client/gpu/gpu.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hv::client {

inline constexpr uint32_t kMaxBloomLevels = 6;
inline constexpr uint32_t kBloomParamsBuffers = 13;  // 0 prefilter, 1..L-1 down, L..2L-2 up, 12 composite

// Per-frame values from the frame encoder.
struct CompositeInputs {
  float exposure = 1.0f;  // linear multiplier
  float vignette = 0.0f;
  float grain = 0.0f;
  float ca = 0.0f;
  float dt = 0.0f;  // seconds since the previous 3-D frame
  float key = 0.016f;
  float strength = 0.5f;
  float min_stops = -1.0f;
  float max_stops = 0.75f;
  float brighten = 0.7f;
  float darken = 2.0f;
  bool enabled = false;
  bool snap = false;
};

// Hands out timestamp writes for one timed pass, or nothing once the frame's scopes are used up.
class PassTimer {
 public:
  virtual ~PassTimer() = default;
  virtual std::optional<gpu::PassTimestampWrites> scope(std::string_view label) = 0;
};

struct BloomPyramid {
  gpu::Texture texture;
  std::vector<gpu::TextureView> levels;
  std::vector<gpu::BindGroup> groups;  // 2L: prefilter, downs, ups, composite
  uint32_t width = 0;                  // the scene size it was built for
  uint32_t height = 0;
};

struct AutoExposureState {
  gpu::Buffer params;
  std::optional<gpu::BindGroup> group;
  uint64_t group_generation = 0;
  gpu::RenderPipeline pipeline;
  gpu::BindGroupLayout layout;
  gpu::Texture state;
  gpu::Texture next;
  gpu::TextureView state_view;
  gpu::TextureView next_view;
};

// What a composite variant leaves out, as bits: the bloom's glow (bloom off), the colour fringes
// (no chromatic aberration), the grain.
inline constexpr uint32_t kCompositeNoBloom = 1;
inline constexpr uint32_t kCompositeNoCa = 2;
inline constexpr uint32_t kCompositeNoGrain = 4;
inline constexpr uint32_t kCompositeVariants = 8;

struct BloomPass {
  std::array<gpu::Buffer, kBloomParamsBuffers> params;
  std::optional<BloomPyramid> pyramid;
  AutoExposureState auto_exposure;
  gpu::BindGroupLayout layout;
  gpu::Sampler sampler;
  gpu::RenderPipeline prefilter;
  gpu::RenderPipeline down;
  gpu::RenderPipeline up;
  gpu::RenderPipeline composite;  // every part in: the fallback of a variant that could not be made
  // The composite without what is off this frame (indexed by the left-out bits), made on first use;
  // what it needs to be made.
  std::array<std::optional<gpu::RenderPipeline>, kCompositeVariants> composite_variants;
  std::array<bool, kCompositeVariants> composite_variant_failed{};
  gpu::ShaderModule composite_vertex;
  gpu::PipelineLayout composite_layout;
  gpu::TextureFormat output_format = gpu::TextureFormat::Rgba8UnormSrgb;
  bool encode_srgb = false;
  gpu::BindGroupLayout grade_layout;
  gpu::Buffer grade_params;
  gpu::Sampler grade_sampler;
  gpu::BindGroup grade_group;
  uint32_t frame = 0;
  uint64_t generation = 0;
};

// Levels for a W x H scene: 1 when the short half side is below 16, then one more per doubling up
// to 6 (reached at a 512-pixel short side).
uint32_t bloom_level_count(uint32_t width, uint32_t height);

// True when views of `format` take linear values and encode them on write.
bool format_encodes_srgb(gpu::TextureFormat format);

// `output_format` is the format of the views the composite writes; one without sRGB encoding gets
// the encoding done in the shader. Starts with the neutral grade table.
std::expected<BloomPass, std::string> create_bloom_pass(gpu::Device& device, gpu::Queue& queue,
                                                        gpu::TextureFormat output_format);

// The "grade group" over a 32 x 32 x 32 RGBA8 table (exactly 131,072 bytes).
std::expected<gpu::BindGroup, std::string> create_grade_lut(gpu::Device& device, gpu::Queue& queue,
                                                            const gpu::BindGroupLayout& grade_layout,
                                                            const gpu::Buffer& grade_params,
                                                            const gpu::Sampler& grade_sampler,
                                                            const gpu::TextureView& exposure_state,
                                                            std::span<const uint8_t> table);

// Replaces the pass's grade group with one over `table`.
std::expected<void, std::string> set_bloom_grade(BloomPass& bloom, gpu::Device& device, gpu::Queue& queue,
                                                 std::span<const uint8_t> table);

// The frame's CPU side: the pyramid made or kept, the uniforms written (the level passes' only with
// a new pyramid, as they depend on nothing else). Allocates only when the pyramid is (re)built.
std::expected<void, std::string> prepare_bloom_frame(BloomPass& bloom, gpu::Device& device, gpu::Queue& queue,
                                                     const gpu::TextureView& scene, uint32_t width, uint32_t height,
                                                     bool bloom_on, bool targets_rebuilt,
                                                     const CompositeInputs& inputs);

// Encodes auto exposure, bloom (when on) and the composite from `scene` (single-sample Rgba16Float,
// W x H) into `output`. Nothing is submitted.
std::expected<void, std::string> run_bloom_and_composite(BloomPass& bloom, gpu::Device& device, gpu::Queue& queue,
                                                         gpu::CommandEncoder& encoder, const gpu::TextureView& scene,
                                                         const gpu::TextureView& output, uint32_t width,
                                                         uint32_t height, bool bloom_on, bool targets_rebuilt,
                                                         PassTimer* timer, const CompositeInputs& inputs);

// The left-out bits of the frame's composite, and its pipeline (made the first time it is asked for;
// the full one when it cannot be made).
uint32_t composite_left_out(bool bloom_on, const CompositeInputs& inputs);
const gpu::RenderPipeline& composite_pipeline(BloomPass& bloom, gpu::Device& device, bool bloom_on,
                                              const CompositeInputs& inputs);

// The GLSL of the passes, for the build's shader check.
std::string bloom_vertex_source();
std::string bloom_fragment_source(std::string_view entry, bool encode_srgb = false, uint32_t left_out = 0);
std::string auto_exposure_vertex_source();
std::string auto_exposure_fragment_source();

}  // namespace hv::client
