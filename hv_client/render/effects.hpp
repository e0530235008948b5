// The screen effects over the drawn scene: contact shading from the depth buffer, the soft
// billboards of the glow pass and the sun's lens flare, with the full-screen pipeline builder and
// the depth-type substitution that every depth-reading effect shares.
#pragma once

#include "hv_client/gpu/gpu.hpp"
#include "hv_client/render/frame.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace hv::client {

class PassTimer;

// The inverse of a view-projection, taken in double; a singular matrix gives all zeros (every
// rebuilt point then lands on the eye, which no effect mistakes for a surface in front of it).
Mat4f inverse_matrix(const Mat4f& m);

// `source` with every DEPTH_TEXTURE made the scene depth's sampler type: a plain 2-D sampler, or a
// multisampled one when MSAA is on. Shaders read it with texelFetch(tex, p, 0), which is mip 0 of
// the one and sample 0 of the other.
std::string depth_texture_source(std::string_view source, bool msaa);

// A full-screen triangle pipeline over one group: no vertex buffers, no culling, no depth, one
// sample, red, green and blue written (alpha untouched). GLSL keeps one stage a module, so the
// vertex and fragment modules come separately.
std::expected<gpu::RenderPipeline, std::string> create_fullscreen_pipeline(
    gpu::Device& device, const gpu::ShaderModule& vertex, const gpu::ShaderModule& fragment, const std::string& label,
    const gpu::BindGroupLayout& layout, gpu::TextureFormat format, std::optional<gpu::BlendState> blend);

// ---- Contact shading ----

inline constexpr uint64_t kAoUniformBytes = 96;

struct AoVariant {
  gpu::BindGroupLayout gen_layout;    // "ao gen layout"
  gpu::BindGroupLayout apply_layout;  // "ao apply layout"
  gpu::RenderPipeline gen;            // "hv ao"
  gpu::RenderPipeline apply;          // "hv ao apply"
};

struct AoPass {
  std::optional<gpu::Buffer> uniform;                 // "ao uniform", made the first time shading runs
  std::array<std::optional<AoVariant>, 2> variants;   // single-sample and multisampled depth
  std::optional<gpu::Texture> half;                   // "ao half"
  gpu::TextureView half_view;
  uint32_t half_width = 0, half_height = 0;
  // The frame's groups, kept while they would be made the same again (a new group a frame would
  // allocate every frame).
  gpu::BindGroup gen_group, apply_group;
  const void* groups_depth = nullptr;
  uint64_t groups_generation = 0;
  size_t groups_variant = 0;
  // Counters for the tests and the frame statistics.
  uint32_t half_creations = 0;
  uint32_t variant_builds = 0;
  uint32_t passes_encoded = 0;
};

// Taps per direction: 2 at level 1, 4 at 2 and above.
uint32_t ao_taps(uint8_t level);

struct AoFrame {
  const gpu::TextureView* scene = nullptr;  // resolved scene colour, single-sample Rgba16Float
  const gpu::TextureView* depth = nullptr;  // scene depth
  uint64_t depth_generation = 0;            // changes whenever the depth target is made again
  bool msaa = false;
  uint32_t width = 1, height = 1;
  Mat4f view_proj{};
};

// Builds what is missing (the uniform, the variant, "ao half") and encodes "ao measure" and
// "ao apply". Level 0 encodes nothing.
std::expected<void, std::string> ao_pass_setup(AoPass& ao, gpu::Device& device, gpu::Queue& queue,
                                               gpu::CommandEncoder& encoder, const AoFrame& frame, uint8_t level,
                                               PassTimer* timer);

// ---- Soft billboards ----

inline constexpr uint64_t kSoftUniformBytes = 80;

struct SoftBillboardPass {
  gpu::Buffer uniform;        // "soft billboard uniform"
  gpu::BindGroupLayout layout;
  gpu::RenderPipeline pipeline;  // "hv soft billboard pipeline"
  uint32_t samples = 1;
  std::optional<gpu::BindGroup> group;  // "soft billboard group"
  const void* group_depth = nullptr;
  uint64_t group_generation = 0;
};

std::expected<SoftBillboardPass, std::string> create_soft_billboard_pass(gpu::Device& device,
                                                                         const gpu::BindGroupLayout& globals_layout,
                                                                         gpu::TextureFormat colour_format,
                                                                         gpu::TextureFormat depth_format,
                                                                         uint32_t samples);
std::expected<void, std::string> update_soft_billboards(SoftBillboardPass& pass, gpu::Device& device,
                                                        gpu::Queue& queue, const gpu::TextureView& depth,
                                                        uint64_t depth_generation, uint32_t width, uint32_t height,
                                                        const Mat4f& view_proj);
void draw_soft_billboards(const SoftBillboardPass& pass, gpu::RenderPass& rp, const gpu::BindGroup& globals,
                          const gpu::Buffer& quad, const gpu::Buffer& instances, uint32_t count);

// ---- Sun flare ----

inline constexpr uint64_t kFlareUniformBytes = 112;
inline constexpr uint64_t kFlareVisibilityBytes = 16;

struct FlareVisibilityVariant {
  gpu::BindGroupLayout layout;     // "flare compute layout"
  gpu::ComputePipeline pipeline;   // "hv flare visibility"
  std::optional<gpu::BindGroup> group;
  const void* group_depth = nullptr;
  uint64_t group_generation = 0;
};

struct FlarePass {
  gpu::Buffer uniform;     // "flare uniform"
  gpu::Buffer visibility;  // "flare visibility": factor, latest target, 2 spare
  gpu::BindGroupLayout render_layout;
  gpu::BindGroup render_group;
  gpu::RenderPipeline pipeline;  // "hv flare"
  std::array<std::optional<FlareVisibilityVariant>, 2> variants;
  bool first_frame_done = false;
  uint32_t passes_encoded = 0;
};

struct FlareFrame {
  const gpu::TextureView* scene = nullptr;
  const gpu::TextureView* depth = nullptr;
  uint64_t depth_generation = 0;
  bool msaa = false;
  uint32_t width = 1, height = 1;
  Mat4f view_proj{};
  std::array<float, 3> sun_direction{0, 1, 0};  // toward the sun, world axes
  std::array<float, 3> sun_colour{1, 1, 1};
};

// What the flare's uniform holds for a frame (the step is the caller's: 1 on the first frame).
struct FlareUniform {
  Mat4f inv_vp{};
  Vec4f sun{};     // ndc x, y; 1 in front else 0; aspect
  Vec4f colour{};  // tint; peak per channel
  Vec4f sizes{};   // width, height, step, sample radius in pixels
};
static_assert(sizeof(FlareUniform) == kFlareUniformBytes);
FlareUniform flare_uniform(const FlareFrame& frame, float step);

std::expected<FlarePass, std::string> create_flare_pass(gpu::Device& device, gpu::Queue& queue);
std::expected<void, std::string> run_sun_flare(FlarePass& flare, gpu::Device& device, gpu::Queue& queue,
                                               gpu::CommandEncoder& encoder, const FlareFrame& frame,
                                               PassTimer* timer);

// The GLSL of the effects, for the build's shader check.
std::string fullscreen_vertex_source();
std::string ao_fragment_source(bool apply, bool msaa);
std::string soft_billboard_vertex_source();
std::string soft_billboard_fragment_source(bool msaa);
std::string flare_visibility_source(bool msaa);
std::string flare_vertex_source();
std::string flare_fragment_source();

}  // namespace hv::client
