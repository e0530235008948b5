// Soft billboards: camera-facing quads of light (discs, rings, broken flashes) and cloud puffs,
// drawn in the glow pass. Each reads the scene depth under it and fades out where a hull meets it,
// the particle taken as a sphere facing the camera, so no hard line cuts through a surface.
#include "hv_client/render/effects.hpp"

#include "hv_client/gpu/shader_source.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace hv::client {
namespace {

using namespace hv::gpu;

// Sent to the fragment shader as size.z, this sets the fade distance as a fraction of the
// particle's half width. A particle of half width 4 fades over the 3 units just in front of a
// surface.
constexpr float kSoftness = 0.75f;  // of the half width

// Std140 block at binding 0, bound through the caller's globals layout as group 0. The vertex
// shader uses view_proj to place corners and cam_right and cam_up to span the quad.
constexpr std::string_view kGlobalsBlock = R"(
layout(std140, binding = 0) uniform GlobalsBlock {
  mat4 view_proj;
  vec4 light_dir;
  vec4 sky;
  vec4 cam_right;
  vec4 cam_up;
} g;
)";

// Instance attributes 1 to 4 are the four float4 fields of Billboard. Corners are scaled by the
// half width (pos_size.w), so the shape's unit disc fills the quad. With axis_len.w > 0 the quad
// becomes a strip of half length axis_len.w along the axis. Crossing the axis with the direction
// to the centre keeps it facing the eye. The cam_right fallback covers an axis pointing straight
// at the eye, where that cross product is zero. v_reach passes the centre's distance from the eye
// and the half width for the soft fade.
constexpr std::string_view kVertex = R"(
layout(location = 0) in vec2 corner;
layout(location = 1) in vec4 pos_size;
layout(location = 2) in vec4 axis_len;
layout(location = 3) in vec4 colour;
layout(location = 4) in vec4 shape;
layout(location = 0) out vec2 v_uv;
layout(location = 1) flat out vec4 v_colour;
layout(location = 2) flat out vec4 v_shape;
layout(location = 3) flat out vec2 v_reach;

void main() {
  vec3 centre = pos_size.xyz;
  vec3 right = g.cam_right.xyz * pos_size.w;
  vec3 up = g.cam_up.xyz * pos_size.w;
  if (axis_len.w > 0.0) {
    // Long side along the axis, turned to face the eye (at the origin) as well as a strip can.
    vec3 a = normalize(axis_len.xyz);
    vec3 r = cross(a, normalize(centre));
    if (length(r) < 0.0001) r = g.cam_right.xyz;
    right = normalize(r) * pos_size.w;
    up = a * axis_len.w;
  }
  gl_Position = g.view_proj * vec4(centre + right * corner.x + up * corner.y, 1.0);
  v_uv = corner;
  v_colour = colour;
  v_shape = shape;
  v_reach = vec2(length(centre), pos_size.w);
}
)";

// The fragment shader multiplies colour by a shape profile and a depth fade. v_shape.w selects the
// shape: 0 to 1 is a noisy ring that thick, 1 to 10 a noise-mottled disc, 10 and up a cloud puff,
// anything else a plain edge-plus-core disc. The fade rebuilds the scene point from depth through
// inv_vp and compares its distance with the sphere's front. Example: centre 100 away, half width
// 4, at r = 0 the front is at 96. A surface at 98 gives t = 2 / 3 and fade 0.74. A surface nearer
// than the front gives t = 0, which hides the particle. Depth 0 leaves fade at 1.
constexpr std::string_view kFragment = R"(
layout(std140, binding = 16) uniform SoftU {
  mat4 inv_vp;
  vec4 size;  // viewport width, height, softness as a fraction of the half width
} soft;
layout(binding = 17) uniform DEPTH_TEXTURE depth_tex;
layout(location = 0) in vec2 v_uv;
layout(location = 1) flat in vec4 v_colour;
layout(location = 2) flat in vec4 v_shape;
layout(location = 3) flat in vec2 v_reach;
layout(location = 0) out vec4 frag;

float hash2(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
float vnoise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  vec2 s = f * f * (3.0 - 2.0 * f);
  float a = mix(hash2(i), hash2(i + vec2(1.0, 0.0)), s.x);
  float b = mix(hash2(i + vec2(0.0, 1.0)), hash2(i + vec2(1.0, 1.0)), s.x);
  return mix(a, b, s.y);
}
float fbm(vec2 p) { return (0.5 * vnoise(p) + 0.25 * vnoise(2.03 * p) + 0.125 * vnoise(4.1 * p)) / 0.875; }

void main() {
  vec2 uv = v_uv;
  float r = length(uv);
  // Every shape lives inside the unit disc, so a bad value can never fill the quad.
  if (!(r < 1.0)) discard;
  float edge = pow(max(1.0 - r, 0.0), max(v_shape.x, 0.01));
  float cr = max(1.0 - r / max(v_shape.y, 0.01), 0.0);
  float core = v_shape.z * cr * cr;

  // Fade where the scene's surface comes close behind the particle's front.
  float fade = 1.0;
  float d = texelFetch(depth_tex, ivec2(gl_FragCoord.xy), 0).r;
  if (d > 0.0) {
    vec2 ndc = vec2(2.0 * gl_FragCoord.x / soft.size.x - 1.0, 1.0 - 2.0 * gl_FragCoord.y / soft.size.y);
    vec4 h = soft.inv_vp * vec4(ndc, d, 1.0);
    float surface = abs(h.w) > 1e-9 ? length(h.xyz / h.w) : 1e9;
    float front = max(v_reach.x - v_reach.y * sqrt(max(1.0 - r * r, 0.0)), 0.0);
    float t = clamp((surface - front) / max(v_reach.y * soft.size.z, 0.01), 0.0, 1.0);
    fade = t * t * (3.0 - 2.0 * t);
  }
  if (!(fade >= 0.0 && fade <= 1.0)) fade = 0.0;

  float kind = v_shape.w;
  float profile;
  float alpha = 0.0;
  if (kind > 0.0 && kind < 1.0) {
    // A ring of that thickness, its band broken by noise.
    float rn = fbm(5.0 * uv + vec2(3.7, 9.1));
    float band = (r - 0.86 + 0.07 * (rn - 0.5)) / max(kind, 0.01);
    profile = exp(-band * band) * (1.0 - wgsl_smoothstep(0.94, 1.0, r)) * clamp(0.25 + 1.5 * rn, 0.0, 1.4) * v_shape.z;
  } else if (kind >= 1.0 && kind < 10.0) {
    profile = (edge + core) * clamp(0.45 + 1.1 * fbm(4.0 * uv + vec2(11.3, 2.9)), 0.0, 1.5);
  } else if (kind >= 10.0) {
    // A cloud puff; y is its seed. Past 10 it also covers what lies behind it.
    float an = v_shape.y * 6.2832;
    float ca = cos(an), sa = sin(an);
    vec2 ru = vec2(ca * uv.x - sa * uv.y, sa * uv.x + ca * uv.y);
    vec2 offset = vec2(31.0 * v_shape.y, 17.0 * v_shape.y);
    float n = fbm(2.4 * ru + offset);
    float broken = pow(max(1.0 - r * (0.7 + 0.65 * n), 0.0), max(v_shape.x, 0.01));
    float mottle = 0.55 + 0.9 * fbm(5.0 * ru + offset + 7.3);
    profile = broken * mottle * (1.0 - wgsl_smoothstep(0.75, 1.0, r));
    alpha = clamp(kind - 10.0, 0.0, 1.0) * profile * fade;
  } else {
    profile = edge + core;
  }
  vec3 c = v_colour.rgb * v_colour.w * profile * fade;
  // Premultiplied: light adds, a puff's alpha dims the scene behind. Nothing bad reaches the scene.
  bool bad = any(isnan(c)) || any(lessThan(c, vec3(0.0))) || isnan(alpha) || alpha < 0.0;
  frag = bad ? vec4(0.0) : vec4(min(c, vec3(64.0)), min(alpha, 1.0));
}
)";

}  // namespace

// The globals block is placed before the vertex body so that main can refer to g.
std::string soft_billboard_vertex_source() { return compose_shader(std::string(kGlobalsBlock) + std::string(kVertex)); }

// create_soft_billboard_pass passes samples > 1 as msaa, so the fragment source is built to match
// the depth target it will read.
std::string soft_billboard_fragment_source(bool msaa) { return compose_shader(depth_texture_source(kFragment, msaa)); }

// Makes the uniform buffer, the group-1 layout, both shader modules and the pipeline, stopping at
// the first failure. The bind group is not made here: update_soft_billboards builds it once a
// depth view exists.
std::expected<SoftBillboardPass, std::string> create_soft_billboard_pass(Device& device,
                                                                         const BindGroupLayout& globals_layout,
                                                                         TextureFormat colour_format,
                                                                         TextureFormat depth_format, uint32_t samples) {
  // Each error is prefixed with the failing step's label, giving for example "soft billboard
  // layout: " followed by the device's message.
  auto fail = [](std::string_view what, const std::string& e) { return std::unexpected(fmt::format("{}: {}", what, e)); };
  SoftBillboardPass p;
  p.samples = samples;
  auto u = device.create_buffer(
      {"soft billboard uniform", kSoftUniformBytes, BufferUsage::kUniform | BufferUsage::kCopyDst, false});
  if (!u) return fail("soft billboard uniform", u.error());
  p.uniform = *u;
  // Entry 0 is the SoftU uniform and entry 1 the scene depth texture, both read only in the
  // fragment stage. The bind group built in update_soft_billboards fills the same two slots.
  const std::array<BindGroupLayoutEntry, 2> entries = {
      {{0, ShaderStage::kFragment, BindingType::UniformBuffer, false, std::nullopt},
       {1, ShaderStage::kFragment, BindingType::Texture, false, std::nullopt}}};
  auto layout = device.create_bind_group_layout(entries);
  if (!layout) return fail("soft billboard layout", layout.error());
  p.layout = *layout;
  auto vs = device.create_shader_module({"hv billboard shader", ShaderStage::kVertex, soft_billboard_vertex_source()});
  if (!vs) return fail("hv billboard shader", vs.error());
  auto fs = device.create_shader_module(
      {"hv billboard shader", ShaderStage::kFragment, soft_billboard_fragment_source(samples > 1)});
  if (!fs) return fail("hv billboard shader", fs.error());
  // Group 0 carries the shared globals (view_proj and camera axes). Group 1 carries this pass's
  // uniform and the depth texture.
  const std::array<BindGroupLayout, 2> groups = {globals_layout, p.layout};
  RenderPipelineDescriptor d;
  d.label = "hv soft billboard pipeline";
  d.layout = device.create_pipeline_layout(groups);
  d.vertex = *vs;
  d.fragment = *fs;
  // Buffer 0 advances per vertex: 8 bytes holding one float2 corner at location 0.
  d.buffers.push_back({8, VertexStepMode::Vertex, {{VertexFormat::Float32x2, 0, 0}}});
  // Buffer 1 advances per instance, one Billboard each, read as float4s at offsets 0, 16, 32 and
  // 48. Billboard's layout must keep these offsets and its size.
  d.buffers.push_back({sizeof(Billboard),
                       VertexStepMode::Instance,
                       {{VertexFormat::Float32x4, 0, 1},
                        {VertexFormat::Float32x4, 16, 2},
                        {VertexFormat::Float32x4, 32, 3},
                        {VertexFormat::Float32x4, 48, 4}}});
  // Axis strips are turned by the shader, so their winding seen from the eye can go either way;
  // culling would drop some of them.
  d.cull_mode = CullMode::None;
  DepthStencilState ds;
  ds.format = depth_format;
  // Depth is neither written nor tested. Occlusion comes only from the shader's fade, which reads
  // the same depth as a texture.
  ds.depth_write_enabled = false;
  ds.depth_compare = CompareFunction::Always;
  d.depth_stencil = ds;
  d.sample_count = samples;
  // Premultiplied blending matches the shader's output: rgb adds light, and a puff's alpha dims
  // what is behind it.
  d.targets.push_back({colour_format, BlendState::premultiplied(), ColorWrite::kAll});
  auto pipeline = device.create_render_pipeline(d);
  if (!pipeline) return fail("hv soft billboard pipeline", pipeline.error());
  p.pipeline = *pipeline;
  return p;
}

// Call this each frame before draw_soft_billboards. It always rewrites the uniform with the
// inverse view_proj and the viewport size. It rebuilds the bind group only when the depth view or
// its generation changes.
std::expected<void, std::string> update_soft_billboards(SoftBillboardPass& pass, Device& device, Queue& queue,
                                                        const TextureView& depth, uint64_t depth_generation,
                                                        uint32_t width, uint32_t height, const Mat4f& view_proj) {
  struct {
    Mat4f inv_vp;
    Vec4f size;
  } u{};
  // This struct is uploaded byte for byte, so it must match SoftU's std140 layout: a mat4 then a
  // vec4.
  static_assert(sizeof(u) == kSoftUniformBytes);
  u.inv_vp = inverse_matrix(view_proj);
  // Clamping width and height to at least 1 keeps the shader's division by size.x and size.y
  // finite when the viewport is zero sized.
  u.size = {static_cast<float>(std::max(width, 1u)), static_cast<float>(std::max(height, 1u)), kSoftness, 0.0f};
  if (auto w = queue.write_buffer(pass.uniform, 0, std::as_bytes(std::span(&u, 1))); !w) {
    return std::unexpected("soft billboard uniform: " + w.error());
  }
  // The view's underlying object identifies the texture. The generation also forces a rebuild when
  // a new texture reuses the same address.
  const void* id = depth.impl().get();
  if (!pass.group || pass.group_depth != id || pass.group_generation != depth_generation) {
    const std::array<BindGroupEntry, 2> entries = {{{0, pass.uniform, 0, 0, {}, {}}, {1, {}, 0, 0, {}, depth}}};
    auto g = device.create_bind_group(pass.layout, entries);
    if (!g) return std::unexpected("soft billboard group: " + g.error());
    pass.group = *g;
    pass.group_depth = id;
    pass.group_generation = depth_generation;
  }
  return {};
}

void draw_soft_billboards(const SoftBillboardPass& pass, RenderPass& rp, const BindGroup& globals, const Buffer& quad,
                          const Buffer& instances, uint32_t count) {
  // Drawing is skipped when there are no instances, or when update_soft_billboards has not yet
  // produced a bind group.
  if (count == 0 || !pass.group) return;
  rp.set_pipeline(pass.pipeline);
  rp.set_bind_group(0, globals);
  rp.set_bind_group(1, *pass.group);
  rp.set_vertex_buffer(0, quad);
  rp.set_vertex_buffer(1, instances);
  // Six vertices, two triangles, for each of count instances.
  rp.draw(6, count);
}

}  // namespace hv::client
