// C++ twins of the surface shader's helpers (pbr_shader.cpp), written operation for operation as
// the GLSL does them, so the CPU can reason about what the GPU shades and a probe can hold the two
// to each other.
#pragma once

#include <array>
#include <cstdint>

namespace hv::client::pbr_shading {

using V2 = std::array<float, 2>;
using V3 = std::array<float, 3>;

float hash21(V2 p);
float value_noise(V2 p);
uint32_t hash_i_bits(int32_t x, int32_t y);
float hash_i(int32_t x, int32_t y);
// (scale, bias) of F0.
V2 env_dfg(float rough, float n_dot_v);
float ggx(float n_dot_h, float a);
float smith(float n_dot_v, float n_dot_l, float a);
// Nine coefficients, rgb each.
V3 sh_irradiance(const std::array<V3, 9>& sh, V3 n);

}  // namespace hv::client::pbr_shading
