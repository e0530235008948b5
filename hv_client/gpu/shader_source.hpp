// GLSL 4.50 sources as the client composes them: the version line, the variant's defines, the
// shared helpers, then the body. The layer knows no shader of the game: the renderer lists its own
// variants (render/shader_variants.hpp), and the build runs them all through glslangValidator.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hv::gpu {

// Helpers whose meaning differs between the formulas' shading language and GLSL, so shaders can
// keep those formulas as written:
//   wgsl_smoothstep(e0, e1, x)  also with e0 > e1 (GLSL leaves that undefined)
//   wgsl_rem(x, y)              x - y * trunc(x / y): the sign of x (GLSL's mod floors)
//   wgsl_irem(a, b)             integer remainder with the sign of a, for negative a too
//   wgsl_round(x)               halves to even
//   wgsl_atan2(y, x)            the two-argument arc tangent
std::string_view shader_helpers();

std::string compose_shader(std::string_view body, std::span<const std::string_view> defines = {});

struct ShaderVariant {
  std::string name;   // unique, a plain file name without extension
  uint32_t stage;     // one of ShaderStage
  std::string source;
};

// The shared helpers alone, in each stage, so an error in them fails the build even before a shader
// uses them.
std::vector<ShaderVariant> helper_shader_variants();

}  // namespace hv::gpu
