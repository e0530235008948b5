// The shadow state the scene group binds, and the shadow-lookup text the lit shaders put in front
// of their own source. Until the cascades are drawn the state is the "off" quality: 1 x 1 maps and
// a uniform whose flags make every lookup report full light.
#pragma once

#include "hv_client/gpu/gpu.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace hv::client {

struct ShadowState {
  gpu::TextureView far_map, near_map, mid_map;
  gpu::Sampler sampler;     // "shadow sampler": comparison less-or-equal
  gpu::Buffer uniform;      // "shadow uniform": 256 bytes of ShadowU
  float far_half_size = 250.0f;
  float far_depth = 600.0f;
  uint8_t quality = 0;      // the level the maps were made for
  uint8_t requested = 2;    // the level the settings ask for
};

inline constexpr uint64_t kShadowUniformBytes = 256;

std::expected<ShadowState, std::string> create_shadow_state(gpu::Device& device, uint8_t quality);

// Declares ShadowU, the maps and their sampler in group 0 (bindings 3, 4, 5, 6 and 8) and
// `shadow_factor(world, n, l, px)`.
std::string_view shadow_lookup_source();

}  // namespace hv::client
