// The sun's lens flare. One GPU thread looks at 16 depth texels in a small disc around the sun's
// pixel and steps a stored visibility factor toward what it saw, so a hull sliding over the sun
// fades the flare over about six frames; then six additive quads (glare, streak, ring and three
// ghosts along the line through the middle of the screen) are drawn scaled by that factor. The
// factor never leaves the GPU.
#include "hv_client/render/bloom.hpp"
#include "hv_client/render/effects.hpp"

#include "hv_client/gpu/shader_source.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace hv::client {
namespace {

using namespace hv::gpu;

// The most any channel of the flare adds; it goes out as the uniform's colour.w, and the fragment
// shader clamps its output per channel to it.
constexpr float kFlarePeak = 0.6f;
// The largest change of the stored visibility factor in one frame, so a full swing from 0 to 1
// takes six frames.
constexpr float kFlareStep = 1.0f / 6.0f;
// The sample disc's radius in pixels is this times the view height: 0.015 x 720 gives 10.8 px.
constexpr float kSampleRadius = 0.015f;  // of the height

// One std140 block put in front of all three shaders, so each reads the same layout; it must match
// FlareUniform, 64 bytes of matrix plus three vec4s, 112 bytes in all.
constexpr std::string_view kFlareUniform = R"(
layout(std140, binding = 0) uniform FlareU {
  mat4 inv_vp;
  vec4 sun;     // ndc x, y; 1 in front of the camera else 0; aspect
  vec4 colour;  // tint; peak per channel
  vec4 sizes;   // width, height, step per frame, sample radius in pixels
} fu;
)";

// The 16 taps lie on a golden-angle spiral (2.39996 rad apart), at radius sqrt((i + 0.5) / 16)
// times the disc radius, which spreads them evenly over its area. A tap off screen, or with depth
// <= 0, counts as seen. The target fades to 0 as the sun's larger NDC coordinate goes from 1 to
// 1.3, and is 0 behind the camera. Example: 8 of 16 seen, in front, edge 1, gives a target of 0.5;
// from 0, steps of 1/6 reach 0.167, 0.333 and then 0.5.
constexpr std::string_view kVisibility = R"(
layout(local_size_x = 1) in;
layout(binding = 1) uniform DEPTH_TEXTURE depth_tex;
layout(std430, binding = 2) buffer Visibility { float v[4]; } vis;

void main() {
  vec2 size = fu.sizes.xy;
  vec2 centre = vec2(fu.sun.x * 0.5 + 0.5, 0.5 - fu.sun.y * 0.5) * size;
  float seen = 0.0;
  for (int i = 0; i < 16; ++i) {
    float angle = float(i) * 2.39996;
    float radius = sqrt((float(i) + 0.5) / 16.0) * fu.sizes.w;
    vec2 p = centre + vec2(cos(angle), sin(angle)) * radius;
    if (!(p.x >= 0.0 && p.y >= 0.0 && p.x < size.x && p.y < size.y)) { seen += 1.0; continue; }
    float d = texelFetch(depth_tex, ivec2(p), 0).r;
    if (d <= 0.0) { seen += 1.0; continue; }
    // The backdrop writes depth too, 15 km out; anything nearer stands in front of the sun.
    vec4 h = fu.inv_vp * vec4(2.0 * p.x / size.x - 1.0, 1.0 - 2.0 * p.y / size.y, d, 1.0);
    if (length(h.xyz / h.w) > 10000.0) seen += 1.0;
  }
  float edge = 1.0 - wgsl_smoothstep(1.0, 1.3, max(abs(fu.sun.x), abs(fu.sun.y)));
  float target = seen / 16.0 * fu.sun.z * edge;
  float step_max = fu.sizes.z;
  float factor = vis.v[0];
  factor = factor + clamp(target - factor, -step_max, step_max);
  vis.v[0] = factor;
  vis.v[1] = target;
}
)";

// Six vertices make each quad (two triangles) and the instance index picks its kind. Dividing half
// widths by the aspect keeps round shapes round; the streak, kind 1, is not divided. The ghosts
// sit at -0.55, -1.0 and 0.45 times the sun's NDC position, on the line through the middle of the
// screen.
constexpr std::string_view kFlareVertex = R"(
layout(location = 0) out vec2 v_uv;
layout(location = 1) flat out int v_kind;

const vec2 kCorners[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0),
                                 vec2(-1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, 1.0));

void main() {
  vec2 corner = kCorners[gl_VertexID];
  int kind = gl_InstanceID;
  float a = fu.sun.w;
  vec2 s = fu.sun.xy;
  vec2 centre = s;
  vec2 half_size;
  if (kind == 0) half_size = vec2(0.3 / a, 0.3);
  else if (kind == 1) half_size = vec2(0.9, 0.03);
  else if (kind == 2) half_size = vec2(0.5 / a, 0.5);
  else if (kind == 3) { centre = -0.55 * s; half_size = vec2(0.10 / a, 0.10); }
  else if (kind == 4) { centre = -1.0 * s; half_size = vec2(0.17 / a, 0.17); }
  else { centre = 0.45 * s; half_size = vec2(0.06 / a, 0.06); }
  gl_Position = vec4(centre + corner * half_size, 0.0, 1.0);
  v_uv = corner;
  v_kind = kind;
}
)";

// Reads the factor the compute pass just stored and discards below 0.0005, so a hidden sun blends
// nothing. Alpha is written as 0, which additive blending leaves as it was.
constexpr std::string_view kFlareFragment = R"(
layout(std430, binding = 4) readonly buffer Visibility { float v[4]; } vis;
layout(location = 0) in vec2 v_uv;
layout(location = 1) flat in int v_kind;
layout(location = 0) out vec4 frag;

void main() {
  float seen = vis.v[0];
  if (!(seen > 0.0005)) discard;
  vec2 uv = v_uv;
  float r = length(uv);
  vec3 tint = fu.colour.rgb;
  float v;
  if (v_kind == 0) {
    v = exp(-7.0 * r * r) * 0.55 + exp(-3.0 * r) * 0.12;
  } else if (v_kind == 1) {
    v = exp(-2.2 * abs(uv.x)) * exp(-6.0 * abs(uv.y)) * 0.12;
  } else if (v_kind == 2) {
    float d = 9.0 * (r - 0.82);
    v = exp(-d * d) * 0.012;
  } else if (v_kind == 3) {
    v = (1.0 - wgsl_smoothstep(0.5, 1.0, r)) * 0.10;
    tint *= vec3(0.7, 1.0, 1.2);
  } else if (v_kind == 4) {
    v = (1.0 - wgsl_smoothstep(0.6, 1.0, r)) * 0.07;
    tint *= vec3(1.2, 0.8, 0.7);
  } else {
    float d = 5.0 * (r - 0.7);
    v = exp(-d * d) * 0.14;
    tint *= vec3(0.8, 1.1, 0.9);
  }
  // Ghosts show only as the sun moves away from the middle of the screen.
  if (v_kind >= 3) v *= 0.4 * wgsl_smoothstep(0.1, 0.7, length(fu.sun.xy));
  // A hint of lens: the sky draws the disc itself. No square edge may show.
  v *= 0.3 * (1.0 - wgsl_smoothstep(0.8, 1.0, max(abs(uv.x), abs(uv.y))));
  frag = vec4(min(tint * v * seen, vec3(fu.colour.w)), 0.0);
}
)";

// The compute side for one depth type: the layout binds the uniform at 0, the depth texture at 1
// and the visibility buffer at 2, and the shader gets its DEPTH_TEXTURE type from `msaa`. Any
// failing step returns its label with the error.
std::expected<FlareVisibilityVariant, std::string> flare_build_variant(Device& device, bool msaa) {
  constexpr uint32_t kCs = ShaderStage::kCompute;
  const std::array<BindGroupLayoutEntry, 3> entries = {{{0, kCs, BindingType::UniformBuffer, false, std::nullopt},
                                                        {1, kCs, BindingType::Texture, false, std::nullopt},
                                                        {2, kCs, BindingType::StorageBuffer, false, std::nullopt}}};
  FlareVisibilityVariant v;
  auto layout = device.create_bind_group_layout(entries);
  if (!layout) return std::unexpected("flare compute layout: " + layout.error());
  v.layout = *layout;
  auto cs = device.create_shader_module(
      {"hv flare shader (visibility)", ShaderStage::kCompute, flare_visibility_source(msaa)});
  if (!cs) return std::unexpected("hv flare shader (visibility): " + cs.error());
  const std::array<BindGroupLayout, 1> groups = {v.layout};
  ComputePipelineDescriptor d;
  d.label = "hv flare visibility";
  d.layout = device.create_pipeline_layout(groups);
  d.compute = *cs;
  auto p = device.create_compute_pipeline(d);
  if (!p) return std::unexpected("hv flare visibility: " + p.error());
  v.pipeline = *p;
  return v;
}

}  // namespace

// The same uniform block heads all three sources; only the compute source needs the depth type
// substituted.
std::string flare_visibility_source(bool msaa) {
  return compose_shader(std::string(kFlareUniform) + depth_texture_source(kVisibility, msaa));
}
std::string flare_vertex_source() { return compose_shader(std::string(kFlareUniform) + std::string(kFlareVertex)); }
std::string flare_fragment_source() {
  return compose_shader(std::string(kFlareUniform) + std::string(kFlareFragment));
}

// Fills the uniform from the frame; the caller passes 1 on the first frame so the factor jumps
// straight to its target.
FlareUniform flare_uniform(const FlareFrame& frame, float step) {
  FlareUniform u;
  u.inv_vp = inverse_matrix(frame.view_proj);
  const Mat4f& m = frame.view_proj;
  const auto& d = frame.sun_direction;
  // A direction: w 0, so the sun sits at infinity whatever the eye's position.
  std::array<float, 4> clip{};
  // Only the first three columns are used, leaving out the translation column m[3].
  for (int r = 0; r < 4; ++r) clip[r] = m[0][r] * d[0] + m[1][r] * d[1] + m[2][r] * d[2];
  // Sizes below 1 are raised to 1, so the aspect and the pixel sizes never divide by zero.
  const float w = static_cast<float>(std::max(frame.width, 1u));
  const float h = static_cast<float>(std::max(frame.height, 1u));
  // A clip w at or below 0.0001 means the sun is behind the camera or on the eye plane: sun.z goes
  // to 0, which makes the target 0, and the NDC position is parked at the middle.
  if (clip[3] > 0.0001f) {
    u.sun = {clip[0] / clip[3], clip[1] / clip[3], 1.0f, w / h};
  } else {
    u.sun = {0.0f, 0.0f, 0.0f, w / h};
  }
  const auto& c = frame.sun_colour;
  // The tint is the colour over its brightest channel, so (3.2, 2.976, 2.56) becomes (1, 0.93,
  // 0.8); a colour that is not finite or is near black falls back to white.
  const float peak = std::max({c[0], c[1], c[2]});
  const bool finite = std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]);
  if (finite && peak > 0.0001f) {
    u.colour = {c[0] / peak, c[1] / peak, c[2] / peak, kFlarePeak};
  } else {
    u.colour = {1.0f, 1.0f, 1.0f, kFlarePeak};
  }
  // The sample radius is turned from a fraction of the height into pixels here.
  u.sizes = {w, h, step, kSampleRadius * h};
  return u;
}

// The visibility buffer starts at zero, so the factor grows from nothing. The render group binds
// the uniform to both stages at 0 and the factor read-only to the fragment stage at 4. The
// pipeline adds into an Rgba16Float target with no culling.
std::expected<FlarePass, std::string> create_flare_pass(Device& device, Queue& queue) {
  FlarePass f;
  auto u = device.create_buffer({"flare uniform", kFlareUniformBytes, BufferUsage::kUniform | BufferUsage::kCopyDst,
                                 false});
  if (!u) return std::unexpected("flare uniform: " + u.error());
  f.uniform = *u;
  auto vis = device.create_buffer({"flare visibility", kFlareVisibilityBytes,
                                   BufferUsage::kStorage | BufferUsage::kCopyDst | BufferUsage::kCopySrc, false});
  if (!vis) return std::unexpected("flare visibility: " + vis.error());
  f.visibility = *vis;
  // Four zero floats fill the 16-byte buffer: the factor, the latest target and the two spare
  // slots.
  const std::array<float, 4> zero{};
  if (auto w = queue.write_buffer(f.visibility, 0, std::as_bytes(std::span(zero))); !w) {
    return std::unexpected("flare visibility: " + w.error());
  }
  const std::array<BindGroupLayoutEntry, 2> entries = {
      {{0, ShaderStage::kVertex | ShaderStage::kFragment, BindingType::UniformBuffer, false, std::nullopt},
       {4, ShaderStage::kFragment, BindingType::ReadOnlyStorageBuffer, false, std::nullopt}}};
  auto layout = device.create_bind_group_layout(entries);
  if (!layout) return std::unexpected("flare render layout: " + layout.error());
  f.render_layout = *layout;
  const std::array<BindGroupEntry, 2> group = {{{0, f.uniform, 0, 0, {}, {}}, {4, f.visibility, 0, 0, {}, {}}}};
  auto g = device.create_bind_group(f.render_layout, group);
  if (!g) return std::unexpected("flare render group: " + g.error());
  f.render_group = *g;
  auto vs = device.create_shader_module({"hv flare shader (render)", ShaderStage::kVertex, flare_vertex_source()});
  if (!vs) return std::unexpected("hv flare shader (render): " + vs.error());
  auto fs = device.create_shader_module({"hv flare shader (render)", ShaderStage::kFragment, flare_fragment_source()});
  if (!fs) return std::unexpected("hv flare shader (render): " + fs.error());
  const std::array<BindGroupLayout, 1> groups = {f.render_layout};
  RenderPipelineDescriptor d;
  d.label = "hv flare";
  d.layout = device.create_pipeline_layout(groups);
  d.vertex = *vs;
  d.fragment = *fs;
  d.cull_mode = CullMode::None;
  // One plus One on colour and alpha: every quad adds light onto the scene.
  const BlendState add{{BlendOperation::Add, BlendFactor::One, BlendFactor::One},
                       {BlendOperation::Add, BlendFactor::One, BlendFactor::One}};
  d.targets.push_back({TextureFormat::Rgba16Float, add, ColorWrite::kAll});
  auto p = device.create_render_pipeline(d);
  if (!p) return std::unexpected("hv flare: " + p.error());
  f.pipeline = *p;
  return f;
}

// The steps must run in this order: the uniform is written before the compute pass reads it, and
// the compute pass is encoded before the render pass, so the quads read this frame's factor.
std::expected<void, std::string> run_sun_flare(FlarePass& flare, Device& device, Queue& queue,
                                               CommandEncoder& encoder, const FlareFrame& frame, PassTimer* timer) {
  // 1. The visibility variant for this depth.
  const size_t vi = frame.msaa ? 1 : 0;
  // Built the first time each depth type is met; slot 1 holds the multisampled one, slot 0 the
  // single-sample one.
  if (!flare.variants[vi]) {
    auto v = flare_build_variant(device, frame.msaa);
    if (!v) return std::unexpected(v.error());
    flare.variants[vi] = std::move(*v);
  }
  FlareVisibilityVariant& variant = *flare.variants[vi];
  // 2. The uniform; the first frame jumps straight to the target.
  const FlareUniform u = flare_uniform(frame, flare.first_frame_done ? kFlareStep : 1.0f);
  // Every later frame steps by at most kFlareStep.
  flare.first_frame_done = true;
  if (auto w = queue.write_buffer(flare.uniform, 0, std::as_bytes(std::span(&u, 1))); !w) {
    return std::unexpected("flare uniform: " + w.error());
  }
  // 3. The compute group follows the depth target.
  const void* id = frame.depth->impl().get();
  // The group is made again only when the depth view's object or its generation changes; otherwise
  // the one from an earlier frame is reused.
  if (!variant.group || variant.group_depth != id || variant.group_generation != frame.depth_generation) {
    const std::array<BindGroupEntry, 3> entries = {
        {{0, flare.uniform, 0, 0, {}, {}}, {1, {}, 0, 0, {}, *frame.depth}, {2, flare.visibility, 0, 0, {}, {}}}};
    auto g = device.create_bind_group(variant.layout, entries);
    if (!g) return std::unexpected("flare compute group: " + g.error());
    variant.group = *g;
    variant.group_depth = id;
    variant.group_generation = frame.depth_generation;
  }
  // 4. How much of the sun shows.
  {
    auto cp = encoder.begin_compute_pass();
    cp.set_pipeline(variant.pipeline);
    cp.set_bind_group(0, *variant.group);
    // A single invocation, so nothing else reads or writes the factor while it is stepped.
    cp.dispatch_workgroups(1, 1, 1);
    cp.end();
  }
  // 5. The six quads.
  RenderPassDescriptor rp;
  rp.label = "flare";
  // Load keeps the drawn scene, so the flare is added on top of it.
  rp.color_attachments.push_back({*frame.scene, {}, LoadOp::Load, StoreOp::Store, Color{}});
  // With a timer, the pass's GPU time is recorded under "flare".
  if (timer) rp.timestamp_writes = timer->scope("flare");
  auto pass = encoder.begin_render_pass(rp);
  pass.set_pipeline(flare.pipeline);
  pass.set_bind_group(0, flare.render_group);
  // Six vertices for each of six instances, one instance per quad kind, 0 to 5.
  pass.draw(6, 6);
  pass.end();
  // Counted only when both passes were encoded; an error return earlier leaves it unchanged.
  ++flare.passes_encoded;
  return {};
}

}  // namespace hv::client
