/*
 * C++ versions of the surface shader's helper functions, each written to follow the GLSL operation
 * for operation. They are two floating-point hashes, a smoothed value noise built on hash21, an
 * integer hash with a [0, 1] float form, an analytic (scale, bias) pair for F0, the GGX
 * distribution, the Smith visibility term and a nine-coefficient irradiance sum. The functions
 * share no state. Their only internals are pi and fract and mix helpers written the way GLSL
 * defines them.
 */
#include "hv_client/render/pbr_shading.hpp"

#include <algorithm>
#include <cmath>

namespace hv::client::pbr_shading {
namespace {

constexpr float kPbrPi = 3.14159265f;

// The result is in [0, 1) for negative input too: -0.25 gives 0.75, as GLSL fract does.
float pbr_fract(float x) { return x - std::floor(x); }
float pbr_mix(float a, float b, float t) { return a * (1.0f - t) + b * t; }

}  // namespace

float hash21(V2 p) {
  V2 q = {pbr_fract(p[0] * 123.34f), pbr_fract(p[1] * 456.21f)};
  const float d = q[0] * (q[0] + 45.32f) + q[1] * (q[1] + 45.32f);
  q = {q[0] + d, q[1] + d};
  return pbr_fract(q[0] * q[1]);
}

float value_noise(V2 p) {
  const V2 i = {std::floor(p[0]), std::floor(p[1])};
  const V2 f = {pbr_fract(p[0]), pbr_fract(p[1])};
  // Smoothstep weight 3f² − 2f³: f = 0.5 gives 0.5, and the slope is zero at both cell edges, so
  // the noise has no creases at lattice lines.
  const V2 u = {f[0] * f[0] * (3.0f - 2.0f * f[0]), f[1] * f[1] * (3.0f - 2.0f * f[1])};
  // The four corner hashes of the cell are blended along x first and then along y.
  const float a = hash21(i);
  const float b = hash21({i[0] + 1.0f, i[1]});
  const float c = hash21({i[0], i[1] + 1.0f});
  const float d = hash21({i[0] + 1.0f, i[1] + 1.0f});
  return pbr_mix(pbr_mix(a, b, u[0]), pbr_mix(c, d, u[0]), u[1]);
}

uint32_t hash_i_bits(int32_t x, int32_t y) {
  // Negative coordinates wrap through the unsigned cast, and all arithmetic wraps modulo 2^32.
  uint32_t h = static_cast<uint32_t>(x) * 747796405u + static_cast<uint32_t>(y) * 2891336453u + 277803737u;
  // The shift amount is taken from the top four bits, so it ranges from 4 to 19.
  h = ((h >> ((h >> 28u) + 4u)) ^ h) * 277803737u;
  return (h >> 22u) ^ h;
}

// Dividing by 2^32 − 1 maps the full unsigned range onto [0, 1].
float hash_i(int32_t x, int32_t y) { return static_cast<float>(hash_i_bits(x, y)) * (1.0f / 4294967295.0f); }

V2 env_dfg(float rough, float n_dot_v) {
  const std::array<float, 4> c0 = {-1.0f, -0.0275f, -0.572f, 0.022f};
  const std::array<float, 4> c1 = {1.0f, 0.0425f, 1.04f, -0.04f};
  std::array<float, 4> r{};
  // Each coefficient is linear in roughness: rough = 0 gives c1 and rough = 1 gives c0 + c1.
  for (int i = 0; i < 4; ++i) r[i] = rough * c0[i] + c1[i];
  const float a004 = std::min(r[0] * r[0], std::exp2(-9.28f * n_dot_v)) * r[0] + r[1];
  return {-1.04f * a004 + r[2], 1.04f * a004 + r[3]};
}

float ggx(float n_dot_h, float a) {
  const float a2 = a * a;
  const float d = n_dot_h * n_dot_h * (a2 - 1.0f) + 1.0f;
  return a2 / (kPbrPi * d * d);
}

float smith(float n_dot_v, float n_dot_l, float a) {
  const float k = a / 2.0f;
  return (n_dot_v / (n_dot_v * (1.0f - k) + k)) * (n_dot_l / (n_dot_l * (1.0f - k) + k));
}

V3 sh_irradiance(const std::array<V3, 9>& sh, V3 n) {
  const std::array<float, 9> basis = {0.282095f,
                                      0.488603f * n[1],
                                      0.488603f * n[2],
                                      0.488603f * n[0],
                                      1.092548f * n[0] * n[1],
                                      1.092548f * n[1] * n[2],
                                      0.315392f * (3.0f * n[2] * n[2] - 1.0f),
                                      1.092548f * n[0] * n[2],
                                      0.546274f * (n[0] * n[0] - n[1] * n[1])};
  V3 e{};
  for (int c = 0; c < 3; ++c) {
    // The basis order is constant, then y, z, x for band one, then the five band-two terms; the
    // coefficients in `sh` must use that same order.
    for (int i = 0; i < 9; ++i) e[c] += sh[i][c] * basis[i];
  }
  return e;
}

}  // namespace hv::client::pbr_shading
