#include "hv_client/render/shadow.hpp"

#include <array>
#include <vector>

namespace hv::client {
namespace {

std::expected<gpu::TextureView, std::string> create_off_map(gpu::Device& device, const char* label) {
  gpu::TextureDescriptor d;
  d.label = label;
  d.size = {1, 1, 1};
  d.format = gpu::TextureFormat::Depth16Unorm;
  d.usage = gpu::TextureUsage::kTextureBinding | gpu::TextureUsage::kRenderAttachment;
  auto tex = device.create_texture(d);
  if (!tex) return std::unexpected(tex.error());
  return tex->create_view();
}

}  // namespace

std::expected<ShadowState, std::string> create_shadow_state(gpu::Device& device, uint8_t quality) {
  ShadowState s;
  s.requested = quality;
  auto far = create_off_map(device, "shadow far");
  auto near = create_off_map(device, "shadow near");
  auto mid = create_off_map(device, "shadow mid");
  if (!far) return std::unexpected(far.error());
  if (!near) return std::unexpected(near.error());
  if (!mid) return std::unexpected(mid.error());
  s.far_map = *far;
  s.near_map = *near;
  s.mid_map = *mid;
  gpu::SamplerDescriptor sd;
  sd.label = "shadow sampler";
  sd.mag_filter = gpu::FilterMode::Linear;
  sd.min_filter = gpu::FilterMode::Linear;
  sd.mipmap_filter = gpu::FilterMode::Nearest;
  sd.compare = gpu::CompareFunction::LessEqual;
  s.sampler = device.create_sampler(sd);
  // New buffers read as zeros: flags.x 0 is "no shadows".
  auto u = device.create_buffer(
      {"shadow uniform", kShadowUniformBytes, gpu::BufferUsage::kUniform | gpu::BufferUsage::kCopyDst, false});
  if (!u) return std::unexpected(u.error());
  s.uniform = *u;
  return s;
}

std::string_view shadow_lookup_source() {
  static constexpr std::string_view kSource = R"(
layout(std140, binding = 3) uniform ShadowBlock {
  mat4 far_vp;
  mat4 near_vp;
  vec4 far;
  vec4 near;
  vec4 flags;
  mat4 mid_vp;
  vec4 mid;
} shadow_u;
layout(binding = 4) uniform sampler2DShadow shadow_far;
layout(binding = 5) uniform sampler2DShadow shadow_near;
layout(binding = 8) uniform sampler2DShadow shadow_mid;

float shadow_pcf_r(sampler2DShadow tex, vec2 uv, float z, vec2 px, float radius) {
  vec2 d = 1.0 / vec2(textureSize(tex, 0));
  float rot = 6.2831853 * fract(52.9829189 * fract(dot(px, vec2(0.06711056, 0.00583715))));
  float sum = 0.0;
  for (int i = 0; i < 8; ++i) {
    float r = sqrt((float(i) + 0.5) / 8.0) * radius;
    float a = float(i) * 2.39996323 + rot;
    sum += textureLod(tex, vec3(uv + vec2(cos(a), sin(a)) * r * d, z), 0.0);
  }
  return sum / 8.0;
}

float shadow_pcf(sampler2DShadow tex, vec2 uv, float z, vec2 px) { return shadow_pcf_r(tex, uv, z, px, 1.5); }

vec2 shadow_cascade(sampler2DShadow tex, mat4 vp, vec4 params, vec3 world, vec3 n, float ndl, vec2 px) {
  float texel = params.x;
  vec3 p = world + n * (texel * 1.5 * sqrt(max(1.0 - ndl * ndl, 0.0)));
  vec4 c = vp * vec4(p, 1.0);
  float w = 1.0 - wgsl_smoothstep(0.85, 1.0, max(abs(c.x), abs(c.y)));
  float z = c.z - texel * 0.75 / params.y;
  vec2 uv = vec2(c.x * 0.5 + 0.5, 0.5 - c.y * 0.5);
  float lit = shadow_pcf(tex, uv, z, px);
  return vec2(lit, (c.z >= 0.0 && c.z <= 1.0) ? w : 0.0);
}

vec2 shadow_far_lookup(vec3 world, vec3 n, float ndl, vec2 px) {
  return shadow_cascade(shadow_far, shadow_u.far_vp, shadow_u.far, world, n, ndl, px);
}
vec2 shadow_mid_lookup(vec3 world, vec3 n, float ndl, vec2 px) {
  return shadow_cascade(shadow_mid, shadow_u.mid_vp, shadow_u.mid, world, n, ndl, px);
}
vec2 shadow_near_lookup(vec3 world, vec3 n, float ndl, vec2 px) {
  return shadow_cascade(shadow_near, shadow_u.near_vp, shadow_u.near, world, n, ndl, px);
}

// l points at the sun. All three maps are read outside any branch, so sampling stays in uniform
// control flow; the finest map with a say wins.
float shadow_factor(vec3 world, vec3 n, vec3 l, vec2 px) {
  float ndl = clamp(dot(n, l), 0.0, 1.0);
  vec2 far = shadow_far_lookup(world, n, ndl, px);
  vec2 mid = shadow_mid_lookup(world, n, ndl, px);
  vec2 near = shadow_near_lookup(world, n, ndl, px);
  float far_lit = mix(1.0, far.x, far.y);
  float mid_lit = mix(far_lit, mid.x, mid.y);
  float lit = mix(mid_lit, near.x, near.y);
  return shadow_u.flags.x > 0.5 ? lit : 1.0;
}
)";
  return kSource;
}

}  // namespace hv::client
