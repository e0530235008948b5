// The black hole's accretion sheet and polar jets: one full-screen march per pixel from the eye to
// the scene's depth, stopped by the horizon sphere, adding what the gas glows with and dimming the
// scene behind it by what remains. Everything is analytic; nothing carries over between frames.
#pragma once

#include "hv_client/gpu/gpu.hpp"
#include "hv_client/render/frame.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace hv::sim {
struct BlackHoleDef;
}

namespace hv::client {

class PassTimer;

struct BlackHoleParams {
  std::array<double, 3> position{};  // world metres
  float horizon_radius = 0.0f;
  std::array<float, 3> axis{0.0f, 1.0f, 0.0f};  // spin axis, any length
  uint32_t streamers = 0;
  float sheet_inner = 0.0f, sheet_outer = 0.0f;
  float half_height_inner = 0.0f, half_height_outer = 0.0f;
  float jet_length = 0.0f;
  float jet_base_width = 0.0f, jet_tip_width = 0.0f;
  float spin_angle = 0.0f;  // radians
  float sheet_flare = 0.0f;
  float clock = 0.0f;  // match clock, seconds
};

// The effect of a map's well at world time `clock_s`: its values as f32, the axis normalised (or
// (0, 1, 0)), the sheet turned by the torus's spin, flare 0.6.
BlackHoleParams black_hole_params(const sim::BlackHoleDef& well, double clock_s);
// Unit length, or (0, 1, 0) when 1/length is not a finite positive number.
std::array<float, 3> hole_axis_or_up(std::array<float, 3> axis);

inline constexpr uint64_t kHoleUniformBytes = 160;

struct HoleUniform {
  Mat4f inv_vp{};
  Vec4f centre{};  // hole minus eye (in double, then narrowed), horizon radius
  Vec4f axis{};    // unit axis, streamer count
  Vec4f disc{};    // inner, outer, half height inner, half height outer
  Vec4f jets{};    // length, base width, tip width, spin angle
  Vec4f sizes{};   // width, height, gain, flare
  Vec4f extra{};   // clock
};
static_assert(sizeof(HoleUniform) == kHoleUniformBytes);

struct HoleFrame {
  const gpu::TextureView* scene = nullptr;
  const gpu::TextureView* depth = nullptr;
  uint64_t depth_generation = 0;
  bool msaa = false;
  uint32_t width = 1, height = 1;
  Mat4f view_proj{};
  std::array<double, 3> eye{};
};

HoleUniform hole_uniform(const HoleFrame& frame, const BlackHoleParams& params);

struct HoleVariant {
  gpu::BindGroupLayout layout;    // "hole layout"
  gpu::RenderPipeline pipeline;   // "hv hole"
};

struct HolePass {
  std::optional<gpu::Buffer> uniform;  // "hole uniform", made the first time the pass runs
  std::array<std::optional<HoleVariant>, 2> variants;
  std::optional<gpu::BindGroup> group;  // "hole group"
  size_t group_variant = 0;
  const void* group_depth = nullptr;
  uint64_t group_generation = 0;
  uint32_t passes_encoded = 0;
};

std::expected<void, std::string> run_black_hole(HolePass& hole, gpu::Device& device, gpu::Queue& queue,
                                                gpu::CommandEncoder& encoder, const HoleFrame& frame,
                                                const BlackHoleParams& params, PassTimer* timer);

std::string hole_fragment_source(bool msaa);

}  // namespace hv::client
