/*
 * Builds GLSL 4.50 source text from fixed parts. compose_shader lays them out as the version line,
 * one #define per entry, the shared helper block, a #line reset, then the body.
 * helper_shader_variants feeds three minimal main functions, one per stage, through that same
 * composer, so the helper block is compiled on its own in every stage.
 */
#include "hv_client/gpu/shader_source.hpp"

#include "hv_client/gpu/types.hpp"

namespace hv::gpu {

std::string_view shader_helpers() {
  // A worked case: wgsl_irem(-7, 3) takes q = 7 / 3 = 2 and r = 7 - 6 = 1, and returns -1.
  // wgsl_rem(-7.0, 3.0) gives -7 - 3 * trunc(-2.33) = -1 too, where GLSL's mod would give 2.
  static constexpr std::string_view kHelpers = R"(
float wgsl_smoothstep(float e0, float e1, float x) {
  float t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}
vec2 wgsl_smoothstep(vec2 e0, vec2 e1, vec2 x) {
  vec2 t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}
vec3 wgsl_smoothstep(vec3 e0, vec3 e1, vec3 x) {
  vec3 t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}
vec4 wgsl_smoothstep(vec4 e0, vec4 e1, vec4 x) {
  vec4 t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}
float wgsl_rem(float x, float y) { return x - y * trunc(x / y); }
vec2 wgsl_rem(vec2 x, vec2 y) { return x - y * trunc(x / y); }
vec3 wgsl_rem(vec3 x, vec3 y) { return x - y * trunc(x / y); }
vec4 wgsl_rem(vec4 x, vec4 y) { return x - y * trunc(x / y); }
int wgsl_irem(int a, int b) {
  int q = abs(a) / abs(b);
  int r = abs(a) - q * abs(b);
  return a < 0 ? -r : r;
}
float wgsl_round(float x) { return roundEven(x); }
vec2 wgsl_round(vec2 x) { return roundEven(x); }
vec3 wgsl_round(vec3 x) { return roundEven(x); }
vec4 wgsl_round(vec4 x) { return roundEven(x); }
float wgsl_atan2(float y, float x) { return atan(y, x); }
vec2 wgsl_atan2(vec2 y, vec2 x) { return atan(y, x); }
vec3 wgsl_atan2(vec3 y, vec3 x) { return atan(y, x); }
vec4 wgsl_atan2(vec4 y, vec4 x) { return atan(y, x); }
)";
  return kHelpers;
}

std::string compose_shader(std::string_view body, std::span<const std::string_view> defines) {
  // GLSL requires the version directive before anything else, so the defines can only follow it.
  std::string s = "#version 450 core\n";
  for (const auto d : defines) {
    s += "#define ";
    s += d;
    s += '\n';
  }
  // The defines come before the helpers, so they are already in force when the helpers are
  // preprocessed.
  s += shader_helpers();
  // Compiler messages then count lines from the body's first.
  s += "#line 1\n";
  s += body;
  return s;
}

std::vector<ShaderVariant> helper_shader_variants() {
  std::vector<ShaderVariant> v;
  // The helpers in each stage, so an error in them fails the build even before a shader uses them.
  v.push_back({"helpers_vertex", ShaderStage::kVertex, compose_shader("void main() { gl_Position = vec4(0.0); }\n")});
  v.push_back({"helpers_fragment", ShaderStage::kFragment,
               compose_shader("layout(location = 0) out vec4 frag;\nvoid main() { frag = vec4(0.0); }\n")});
  // A compute shader must declare its workgroup size to compile, so even this empty one sets
  // local_size_x.
  v.push_back({"helpers_compute", ShaderStage::kCompute,
               compose_shader("layout(local_size_x = 1) in;\nvoid main() {}\n")});
  return v;
}

}  // namespace hv::gpu
