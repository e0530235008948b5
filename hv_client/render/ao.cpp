// Contact shading: each half-resolution pixel rebuilds its eye-relative position and normal from
// depth, looks along four turned screen directions reaching half a metre in the world, and darkens
// for what rises above its surface close by; the result is upsampled with depth-aware weights and
// multiplied onto the resolved scene. Also the pieces every depth-reading effect shares.
#include "hv_client/render/bloom.hpp"
#include "hv_client/render/effects.hpp"

#include "hv_client/gpu/shader_source.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace hv::client {
namespace {

using namespace hv::gpu;

// Packed in this order into the shader's params: the reach of a pixel's search and the distance at
// which a neighbour stops counting, the strength applied to summed occlusion, and the distances
// between which shading fades out, full up to 30 and none from 80.
constexpr float kAoRadius = 0.5f;
constexpr float kAoStrength = 3.2f;
constexpr float kAoFadeStart = 30.0f;
constexpr float kAoFadeEnd = 80.0f;

// One oversized triangle from gl_VertexID alone, with no vertex buffer: IDs 0, 1, 2 give (x, y) =
// (0, 0), (2, 0), (0, 2), so positions (-1, -1), (3, -1), (-1, 3), which cover the whole viewport;
// hence the draw(3, 1) calls below.
constexpr std::string_view kFullscreenVertex = R"(
void main() {
  float x = float((gl_VertexID << 1) & 2);
  float y = float(gl_VertexID & 2);
  gl_Position = vec4(2.0 * x - 1.0, 2.0 * y - 1.0, 0.0, 1.0);
}
)";

// One source for both passes: without AO_APPLY it measures occlusion into the half-resolution
// texture, reading depth at twice its pixel, and with it it upsamples that texture onto the scene.
// DEPTH_TEXTURE is replaced before compiling; texelFetch with a last argument of 0 reads level 0
// of a sampler2D and sample 0 of a sampler2DMS, so the same calls serve both. In eye_pos, pixel
// row 0 maps to y near +1, the top of clip space.
constexpr std::string_view kAoFragment = R"(
layout(std140, binding = 0) uniform AoU {
  mat4 inv_vp;
  vec4 screen;  // width, height, projection scale, taps per direction
  vec4 params;  // radius, strength, fade start, fade end
} u;
layout(binding = 1) uniform DEPTH_TEXTURE depth_tex;
layout(location = 0) out vec4 frag;

ivec2 clamp_px(ivec2 p) { return clamp(p, ivec2(0), ivec2(u.screen.xy) - 1); }
float depth_at(ivec2 p) { return texelFetch(depth_tex, clamp_px(p), 0).r; }

// Depth 0 or less: nothing was drawn there (open space, the sky).
vec3 eye_pos(ivec2 p) {
  ivec2 q = clamp_px(p);
  float d = texelFetch(depth_tex, q, 0).r;
  vec2 ndc = (vec2(q) + 0.5) / u.screen.xy * vec2(2.0, -2.0) + vec2(-1.0, 1.0);
  vec4 h = u.inv_vp * vec4(ndc, d, 1.0);
  return h.xyz / h.w;
}

#if defined(AO_APPLY)
layout(binding = 2) uniform sampler2D ao_tex;

void main() {
  ivec2 px = ivec2(gl_FragCoord.xy);
  if (depth_at(px) <= 0.0) { frag = vec4(1.0); return; }
  float dist = length(eye_pos(px));
  vec2 f = gl_FragCoord.xy * 0.5 - 0.5;
  vec2 base = floor(f);
  vec2 t = f - base;
  ivec2 hs = textureSize(ao_tex, 0);
  float sum = 0.0;
  float wsum = 0.0;
  for (int k = 0; k < 4; ++k) {
    ivec2 o = ivec2(k & 1, k >> 1);
    ivec2 tex = clamp(ivec2(base) + o, ivec2(0), hs - 1);
    // A texel over open space has no surface to compare with: it gets no say.
    if (depth_at(2 * tex) <= 0.0) continue;
    float bw = (o.x == 1 ? t.x : 1.0 - t.x) * (o.y == 1 ? t.y : 1.0 - t.y);
    float dq = length(eye_pos(2 * tex));
    float w = (bw + 0.001) * exp(-abs(dq - dist) / (0.03 * dist + 0.01));
    sum += w * texelFetch(ao_tex, tex, 0).r;
    wsum += w;
  }
  // With no neighbour at this pixel's depth (a sliver against the sky) nothing is known: no shading.
  float v = wsum > 0.00001 ? sum / wsum : 1.0;
  frag = vec4(vec3(v), 1.0);
}
#else
void main() {
  ivec2 p = 2 * ivec2(gl_FragCoord.xy);
  if (depth_at(p) <= 0.0) { frag = vec4(1.0); return; }
  vec3 c = eye_pos(p);
  float dist = length(c);
  float fade = 1.0 - wgsl_smoothstep(u.params.z, u.params.w, dist);
  if (!(fade > 0.0)) { frag = vec4(1.0); return; }

  // The nearer neighbour on each axis, so an edge does not bend the normal.
  vec3 r = eye_pos(p + ivec2(1, 0));
  vec3 l = eye_pos(p - ivec2(1, 0));
  vec3 dn = eye_pos(p + ivec2(0, 1));
  vec3 up = eye_pos(p - ivec2(0, 1));
  vec3 dx = abs(r.z - c.z) < abs(l.z - c.z) ? r - c : l - c;
  vec3 dy = abs(dn.z - c.z) < abs(up.z - c.z) ? dn - c : up - c;
  vec3 cr = cross(dx, dy);
  float cl = length(cr);
  vec3 n = cl > 0.0 ? cr / cl : -c / max(dist, 0.0001);
  if (dot(n, c) > 0.0) n = -n;

  float ppm = u.screen.y * 0.5 * u.screen.z / max(dist, 0.05);
  float reach = clamp(u.params.x * ppm, 3.0, 96.0);
  float noise = fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715))));
  int taps = int(u.screen.w);
  float occ = 0.0;
  for (int i = 0; i < 4; ++i) {
    float a = (float(i) + noise) * 1.5707963;
    vec2 dir = vec2(cos(a), sin(a));
    for (int j = 1; j <= taps; ++j) {
      float s = (float(j) - 0.5 + 0.5 * noise) / float(taps);
      ivec2 q = p + ivec2(roundEven(dir * s * reach));
      if (depth_at(q) <= 0.0) continue;  // open space occludes nothing
      vec3 v = eye_pos(q) - c;
      float lv = length(v);
      float above = max(dot(n, v) / max(lv, 0.0001) - 0.06, 0.0);
      float near = 1.0 - clamp(lv / u.params.x, 0.0, 1.0);
      occ += above * near * near;
    }
  }
  float ao = 1.0 - clamp(u.params.y * occ / (4.0 * float(taps)), 0.0, 0.9);
  frag = vec4(vec3(mix(1.0, ao, fade)), 1.0);
}
#endif
)";

// Prefixes a failure with what was being made, as in "ao half: <message>", and passes a success
// through unchanged.
template <class T>
std::expected<T, std::string> ao_labelled(std::expected<T, std::string> r, std::string_view what) {
  if (!r) return std::unexpected(fmt::format("{}: {}", what, r.error()));
  return r;
}

// Builds the layouts, shaders and both pipelines for one depth kind; msaa only changes the sampler
// type the fragment shaders declare. Any failure returns at once with its label and the partial
// AoVariant is dropped.
std::expected<AoVariant, std::string> build_variant(Device& device, bool msaa) {
  using BT = BindingType;
  constexpr uint32_t kFs = ShaderStage::kFragment;
  const std::array<BindGroupLayoutEntry, 2> gen = {{{0, kFs, BT::UniformBuffer, false, std::nullopt},
                                                    {1, kFs, BT::Texture, false, std::nullopt}}};
  const std::array<BindGroupLayoutEntry, 3> apply = {{{0, kFs, BT::UniformBuffer, false, std::nullopt},
                                                      {1, kFs, BT::Texture, false, std::nullopt},
                                                      {2, kFs, BT::Texture, false, std::nullopt}}};
  AoVariant v;
  auto gl = ao_labelled(device.create_bind_group_layout(gen), "ao gen layout");
  if (!gl) return std::unexpected(gl.error());
  v.gen_layout = *gl;
  auto al = ao_labelled(device.create_bind_group_layout(apply), "ao apply layout");
  if (!al) return std::unexpected(al.error());
  v.apply_layout = *al;
  auto vs = ao_labelled(device.create_shader_module({"hv ao shader", ShaderStage::kVertex, fullscreen_vertex_source()}),
                     "hv ao shader");
  if (!vs) return std::unexpected(vs.error());
  auto fs = ao_labelled(
      device.create_shader_module({"hv ao shader", ShaderStage::kFragment, ao_fragment_source(false, msaa)}),
      "hv ao shader");
  if (!fs) return std::unexpected(fs.error());
  auto fs_apply = ao_labelled(
      device.create_shader_module({"hv ao shader", ShaderStage::kFragment, ao_fragment_source(true, msaa)}),
      "hv ao shader");
  if (!fs_apply) return std::unexpected(fs_apply.error());
  auto gen_p = create_fullscreen_pipeline(device, *vs, *fs, "hv ao", v.gen_layout, TextureFormat::R8Unorm, std::nullopt);
  if (!gen_p) return std::unexpected(gen_p.error());
  v.gen = *gen_p;
  // The scene's colour times the output; its alpha stays.
  const BlendState multiply{{BlendOperation::Add, BlendFactor::Zero, BlendFactor::Src},
                            {BlendOperation::Add, BlendFactor::One, BlendFactor::Zero}};
  auto apply_p = create_fullscreen_pipeline(device, *vs, *fs_apply, "hv ao apply", v.apply_layout,
                                            TextureFormat::Rgba16Float, multiply);
  if (!apply_p) return std::unexpected(apply_p.error());
  v.apply = *apply_p;
  return v;
}

}  // namespace

// Computed in double precision. A pivot that is not finite or is below 1e-300 in size makes m
// count as singular, and a value-initialised Mat4f comes back instead of an inverse.
Mat4f inverse_matrix(const Mat4f& m) {
  // Gauss-Jordan on [M | I] with partial pivoting, rows of the mathematical matrix (m[col][row]).
  double a[4][8] = {};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) a[r][c] = m[c][r];
    a[r][4 + r] = 1.0;
  }
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 4; ++r) {
      // Partial pivoting: of rows c to 3 the largest entry in column c leads, so column values
      // 0.001 and 5 pick the 5 and no division by a tiny pivot magnifies rounding.
      if (std::abs(a[r][c]) > std::abs(a[pivot][c])) pivot = r;
    }
    const double p = a[pivot][c];
    if (!std::isfinite(p) || std::abs(p) < 1e-300) return Mat4f{};
    if (pivot != c) std::swap(a[pivot], a[c]);
    for (double& x : a[c]) x /= p;
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      const double f = a[r][c];
      for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
    }
  }
  Mat4f out{};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) out[c][r] = static_cast<float>(a[r][4 + c]);
  }
  return out;
}

// Replaces every occurrence of the token, not only the first: "uniform DEPTH_TEXTURE depth_tex;"
// with msaa becomes "uniform sampler2DMS depth_tex;". A source without the token comes back
// unchanged.
std::string depth_texture_source(std::string_view source, bool msaa) {
  constexpr std::string_view kToken = "DEPTH_TEXTURE";
  const std::string_view type = msaa ? "sampler2DMS" : "sampler2D";
  std::string out;
  out.reserve(source.size() + 8);
  size_t at = 0;
  for (size_t hit; (hit = source.find(kToken, at)) != std::string_view::npos; at = hit + kToken.size()) {
    out.append(source.substr(at, hit - at));
    out.append(type);
  }
  out.append(source.substr(at));
  return out;
}

// One bind group at index 0, no vertex buffers, no culling so the triangle's winding does not
// matter, and a single-sample target written in red, green and blue only. Errors carry the given
// label.
std::expected<RenderPipeline, std::string> create_fullscreen_pipeline(Device& device, const ShaderModule& vertex,
                                                                     const ShaderModule& fragment,
                                                                     const std::string& label,
                                                                     const BindGroupLayout& layout,
                                                                     TextureFormat format,
                                                                     std::optional<BlendState> blend) {
  const std::array<BindGroupLayout, 1> groups = {layout};
  RenderPipelineDescriptor d;
  d.label = label;
  d.layout = device.create_pipeline_layout(groups);
  d.vertex = vertex;
  d.fragment = fragment;
  d.topology = PrimitiveTopology::TriangleList;
  d.cull_mode = CullMode::None;
  d.sample_count = 1;
  d.targets.push_back({format, blend, ColorWrite::kRed | ColorWrite::kGreen | ColorWrite::kBlue});
  return ao_labelled(device.create_render_pipeline(d), label);
}

// 4 taps per direction at level 2 and above, otherwise 2, so 16 or 8 samples a pixel. With 4 taps
// and summed occlusion 2.0 the shader gives 1 - clamp(3.2 * 2 / 16, 0, 0.9) = 0.6; the 0.9 cap
// leaves any pixel at least 0.1 of its light.
uint32_t ao_taps(uint8_t level) { return level >= 2 ? 4 : 2; }

// Level 0 encodes nothing. Resources live in ao across frames: the uniform is made once, each
// variant once, and the half texture and groups only when their inputs change, with counters for
// each. Any failure returns before either pass is encoded.
std::expected<void, std::string> ao_pass_setup(AoPass& ao, Device& device, Queue& queue, CommandEncoder& encoder,
                                               const AoFrame& frame, uint8_t level, PassTimer* timer) {
  if (level == 0) return {};
  // A zero size is raised to 1 so the half texture and the shader's clamps never get an empty
  // range.
  const uint32_t w = std::max(frame.width, 1u), h = std::max(frame.height, 1u);
  if (!ao.uniform) {
    auto b = ao_labelled(device.create_buffer({"ao uniform", kAoUniformBytes, BufferUsage::kUniform | BufferUsage::kCopyDst,
                                            false}),
                      "ao uniform");
    if (!b) return std::unexpected(b.error());
    ao.uniform = *b;
  }
  // 1. The variant for this depth.
  const size_t vi = frame.msaa ? 1 : 0;
  if (!ao.variants[vi]) {
    auto v = build_variant(device, frame.msaa);
    if (!v) return std::unexpected(v.error());
    ao.variants[vi] = std::move(*v);
    ++ao.variant_builds;
  }
  const AoVariant& variant = *ao.variants[vi];
  // 2. "ao half" at half the scene's size.
  const uint32_t hw = std::max(w / 2, 1u), hh = std::max(h / 2, 1u);
  const bool new_half = !ao.half || ao.half_width != hw || ao.half_height != hh;
  if (new_half) {
    TextureDescriptor td;
    td.label = "ao half";
    td.size = {hw, hh, 1};
    td.format = TextureFormat::R8Unorm;
    td.usage = TextureUsage::kTextureBinding | TextureUsage::kRenderAttachment;
    auto t = ao_labelled(device.create_texture(td), "ao half");
    if (!t) return std::unexpected(t.error());
    auto view = ao_labelled(t->create_view(), "ao half");
    if (!view) return std::unexpected(view.error());
    ao.half = *t;
    ao.half_view = *view;
    ao.half_width = hw;
    ao.half_height = hh;
    ++ao.half_creations;
  }
  // 3. The uniform.
  struct {
    Mat4f inv_vp;
    Vec4f screen, params;
  } u{};
  // The shader's std140 block is a mat4 and two vec4s; the assert keeps this struct and the buffer
  // size in step.
  static_assert(sizeof(u) == kAoUniformBytes);
  const Mat4f& vp = frame.view_proj;
  u.inv_vp = inverse_matrix(vp);
  // Length of vp's y row over its first three columns, used as projection scale: pixels per unit
  // at distance d are height * 0.5 * scale / d. At height 1080, scale 1.2 and d 10 that is 64.8,
  // so the 0.5 radius reaches about 32 pixels, inside the shader's 3-to-96 clamp.
  const float scale = std::sqrt(vp[0][1] * vp[0][1] + vp[1][1] * vp[1][1] + vp[2][1] * vp[2][1]);
  u.screen = {static_cast<float>(w), static_cast<float>(h), scale, static_cast<float>(ao_taps(level))};
  u.params = {kAoRadius, kAoStrength, kAoFadeStart, kAoFadeEnd};
  if (auto wr = queue.write_buffer(*ao.uniform, 0, std::as_bytes(std::span(&u, 1))); !wr) {
    return std::unexpected("ao uniform: " + wr.error());
  }
  // 4. The groups, made again only when what they hold changed: a group a frame would allocate.
  const void* depth_id = frame.depth->impl().get();
  // The depth is recognised by its implementation pointer together with depth_generation; the half
  // view changes only when new_half is set.
  if (new_half || ao.groups_depth != depth_id || ao.groups_generation != frame.depth_generation ||
      ao.groups_variant != vi || !ao.gen_group.impl()) {
    const std::array<BindGroupEntry, 2> ge = {{{0, *ao.uniform, 0, 0, {}, {}}, {1, {}, 0, 0, {}, *frame.depth}}};
    auto g = ao_labelled(device.create_bind_group(variant.gen_layout, ge), "ao gen group");
    if (!g) return std::unexpected(g.error());
    const std::array<BindGroupEntry, 3> ae = {{{0, *ao.uniform, 0, 0, {}, {}},
                                               {1, {}, 0, 0, {}, *frame.depth},
                                               {2, {}, 0, 0, {}, ao.half_view}}};
    auto a = ao_labelled(device.create_bind_group(variant.apply_layout, ae), "ao apply group");
    if (!a) return std::unexpected(a.error());
    ao.gen_group = *g;
    ao.apply_group = *a;
    ao.groups_depth = depth_id;
    ao.groups_generation = frame.depth_generation;
    ao.groups_variant = vi;
  }
  // 5. "ao measure" into the half texture.
  {
    RenderPassDescriptor rp;
    rp.label = "ao measure";
    // Cleared to 1, no shading, and stored for the apply pass to read.
    rp.color_attachments.push_back({ao.half_view, {}, LoadOp::Clear, StoreOp::Store, Color{1, 1, 1, 1}});
    if (timer) rp.timestamp_writes = timer->scope("ao");
    auto pass = encoder.begin_render_pass(rp);
    pass.set_pipeline(variant.gen);
    pass.set_bind_group(0, ao.gen_group);
    pass.draw(3, 1);
    pass.end();
  }
  // 6. "ao apply" onto the scene.
  {
    RenderPassDescriptor rp;
    rp.label = "ao apply";
    // Loads the scene so the multiply blend darkens what was rendered, not a cleared target.
    rp.color_attachments.push_back({*frame.scene, {}, LoadOp::Load, StoreOp::Store, Color{}});
    if (timer) rp.timestamp_writes = timer->scope("ao apply");
    auto pass = encoder.begin_render_pass(rp);
    pass.set_pipeline(variant.apply);
    pass.set_bind_group(0, ao.apply_group);
    pass.draw(3, 1);
    pass.end();
  }
  ++ao.passes_encoded;
  return {};
}

std::string fullscreen_vertex_source() { return compose_shader(kFullscreenVertex); }

// In apply, a half texel 1 unit farther than a pixel at distance 10 keeps exp(-1 / 0.31), about
// 0.04, of its bilinear weight, so shading does not bleed across depth edges.
std::string ao_fragment_source(bool apply, bool msaa) {
  const std::string body = depth_texture_source(kAoFragment, msaa);
  if (!apply) return compose_shader(body);
  const std::array<std::string_view, 1> defines = {"AO_APPLY"};
  return compose_shader(body, defines);
}

}  // namespace hv::client
