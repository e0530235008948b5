/*
 * Sets up and drives sun shadows from the host side. Three cascade depth maps are packed into one
 * Depth16Unorm texture, sized by quality. Setup creates the comparison sampler, the ShadowU
 * uniform, one light buffer and bind group per cascade, and two depth-only caster pipelines. Each
 * frame, update_shadow_uniforms builds three texel-snapped orthographic light matrices and writes
 * them to ShadowU and the per-cascade buffers. select_shadow_casters turns instance ranges into
 * runs of casting instances. The file also holds the GLSL for the caster vertex shader and for the
 * lookup that lit shaders include. create_shadow_state must run before any update or resize, which
 * replace parts of its state.
 */
#include "hv_client/render/shadow.hpp"

#include "hv_client/gpu/shader_source.hpp"

#include <algorithm>
#include <cmath>

namespace hv::client {
namespace {

using Vec3d = std::array<double, 3>;

double dot(const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec3d cross(const Vec3d& a, const Vec3d& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// No zero check: the only caller passes a cross product whose up vector was chosen not to be
// parallel to the light.
Vec3d normalise(const Vec3d& v) {
  const double inv = 1.0 / std::sqrt(dot(v, v));
  return {v[0] * inv, v[1] * inv, v[2] * inv};
}

// The part of a texel between the eye and the grid line below it, in (-G, 0]. An eye too far out
// for doubles to place within a texel (or not finite) gets no offset rather than a wild one.
double snap_offset(double along, double texel) {
  // Example: along 10.3, texel 0.5 gives floor(20.6) = 20, so 10.0 - 10.3 = -0.3, which lies in
  // (-0.5, 0] and is kept.
  const double off = std::floor(along / texel) * texel - along;
  // A NaN or infinite offset fails both comparisons and also falls back to 0.
  return (off > -texel && off <= 0.0) ? off : 0.0;
}

std::expected<gpu::Buffer, std::string> make_uniform(gpu::Device& device, const char* label, uint64_t size) {
  // Uniform plus copy-destination usage, so the queue can write it each frame; any error is
  // prefixed with the label.
  auto b = device.create_buffer({label, size, gpu::BufferUsage::kUniform | gpu::BufferUsage::kCopyDst, false});
  if (!b) return std::unexpected(std::string(label) + ": " + b.error());
  return b;
}

std::expected<gpu::TextureView, std::string> create_maps(gpu::Device& device, const ShadowMapSizes& sizes) {
  const std::array<uint32_t, 2> extent = shadow_maps_extent(sizes);
  return create_shadow_map(device, "shadow maps", extent[0], extent[1]);
}

// Both caster pipelines read a position at location 0 and the instance matrix at 1-4; they differ in
// their strides.
std::expected<gpu::RenderPipeline, std::string> create_caster_pipeline(gpu::Device& device, const ShadowState& s,
                                                                       const char* label, uint64_t vertex_stride,
                                                                       uint64_t instance_stride) {
  using gpu::VertexFormat;
  gpu::RenderPipelineDescriptor d;
  d.label = label;
  d.layout = s.pipeline_layout;
  d.vertex = s.shader;
  // The four instance attributes at offsets 0, 16, 32 and 48 are the matrix columns m0 to m3, so
  // they span the first 64 bytes of each instance record.
  d.buffers = {
      {vertex_stride, gpu::VertexStepMode::Vertex, {{VertexFormat::Float32x3, 0, 0}}},
      {instance_stride,
       gpu::VertexStepMode::Instance,
       {{VertexFormat::Float32x4, 0, 1},
        {VertexFormat::Float32x4, 16, 2},
        {VertexFormat::Float32x4, 32, 3},
        {VertexFormat::Float32x4, 48, 4}}},
  };
  d.topology = gpu::PrimitiveTopology::TriangleList;
  d.front_face = gpu::FrontFace::Ccw;
  // Both faces write depth; the lookup's own bias keeps surfaces from shadowing themselves.
  d.cull_mode = gpu::CullMode::None;
  gpu::DepthStencilState ds;
  // Must match the format create_shadow_map gives the maps, which these pipelines render into.
  ds.format = gpu::TextureFormat::Depth16Unorm;
  ds.depth_write_enabled = true;
  // Depth runs from 0 at the sun's side, so Less keeps the caster nearest the sun in each texel.
  ds.depth_compare = gpu::CompareFunction::Less;
  d.depth_stencil = ds;
  // The shadow maps are single-sampled, so the caster pipelines are too.
  d.sample_count = 1;
  auto p = device.create_render_pipeline(d);
  if (!p) return std::unexpected(std::string(label) + ": " + p.error());
  return p;
}

// Indexed by ShadowCascade (far, mid, near); the same index picks lights, light_groups and the
// matrix written to each.
constexpr std::array<const char*, 3> kLightLabels = {"shadow light far", "shadow light mid", "shadow light near"};

}  // namespace

// Quality 0 still yields 1-texel maps, so a texture always exists to bind while shadows are off.
ShadowMapSizes shadow_map_sizes(uint8_t quality) {
  switch (quality) {
    case 0: return {1, 1, 1};
    case 1: return {1024, 512, 256};
    default: return {2048, 1024, 512};
  }
}

// Layout in the shared texture: far at the top-left, mid directly below it, near to the right of
// mid. At quality 2 that is far (0, 0, 2048), mid (0, 2048, 1024) and near (1024, 2048, 512).
ShadowMapPlace shadow_map_place(const ShadowMapSizes& sizes, ShadowCascade cascade) {
  switch (cascade) {
    case kShadowFar: return {0, 0, sizes.far};
    case kShadowMid: return {0, sizes.far, sizes.mid};
    // The near cascade and any value outside the enum both fall through to the near placement
    // below.
    case kShadowNear: break;
  }
  return {sizes.mid, sizes.far, sizes.near};
}

std::array<uint32_t, 2> shadow_maps_extent(const ShadowMapSizes& sizes) {
  // Quality 2: width max(2048, 1024 + 512) = 2048, height 2048 + max(1024, 512) = 3072. Quality 0:
  // 2 x 2.
  return {std::max(sizes.far, sizes.mid + sizes.near), sizes.far + std::max(sizes.mid, sizes.near)};
}

std::expected<gpu::TextureView, std::string> create_shadow_map(gpu::Device& device, const char* label, uint32_t width,
                                                               uint32_t height) {
  gpu::TextureDescriptor d;
  d.label = label;
  d.size = {width, height, 1};
  d.format = gpu::TextureFormat::Depth16Unorm;
  // Bound for the lookup's reads and used as the depth attachment of the caster passes; one mip
  // level and one layer.
  d.usage = gpu::TextureUsage::kTextureBinding | gpu::TextureUsage::kRenderAttachment;
  auto tex = device.create_texture(d);
  if (!tex) return std::unexpected(std::string(label) + ": " + tex.error());
  auto view = tex->create_view();
  if (!view) return std::unexpected(std::string(label) + ": " + view.error());
  return view;
}

std::expected<ShadowState, std::string> create_shadow_state(gpu::Device& device, uint8_t quality) {
  ShadowState s;
  // Quality is clamped to 2, so the stored level is the one shadow_map_sizes actually used, and
  // resize compares against that same clamped value.
  s.quality = std::min<uint8_t>(quality, 2);
  s.sizes = shadow_map_sizes(s.quality);
  // The maps are made first; a failure here returns before any other resource is created.
  auto maps = create_maps(device, s.sizes);
  if (!maps) return std::unexpected(maps.error());
  s.maps = *maps;

  gpu::SamplerDescriptor sd;
  sd.label = "shadow sampler";
  sd.mag_filter = gpu::FilterMode::Linear;
  sd.min_filter = gpu::FilterMode::Linear;
  sd.mipmap_filter = gpu::FilterMode::Nearest;
  // With LessEqual, a tap reads 1 (lit) where the point's depth is at or in front of the stored
  // depth. Linear filtering blends four such results.
  sd.compare = gpu::CompareFunction::LessEqual;
  s.sampler = device.create_sampler(sd);
  auto u = make_uniform(device, "shadow uniform", kShadowUniformBytes);
  if (!u) return std::unexpected(u.error());
  s.uniform = *u;

  // One uniform buffer at binding 0, seen by the vertex stage: the LightBlock of
  // shadow_vertex_shader.
  const std::array<gpu::BindGroupLayoutEntry, 1> layout = {
      {{0, gpu::ShaderStage::kVertex, gpu::BindingType::UniformBuffer, false, std::nullopt}}};
  auto ll = device.create_bind_group_layout(layout);
  if (!ll) return std::unexpected("shadow light layout: " + ll.error());
  s.light_layout = *ll;
  // Each cascade has its own 64-byte buffer and group, so each of the three passes binds its own
  // matrix.
  for (size_t c = 0; c < 3; ++c) {
    auto b = make_uniform(device, kLightLabels[c], kShadowLightBytes);
    if (!b) return std::unexpected(b.error());
    s.lights[c] = *b;
    std::array<gpu::BindGroupEntry, 1> e{};
    e[0].binding = 0;
    e[0].buffer = *b;
    auto g = device.create_bind_group(s.light_layout, e);
    if (!g) return std::unexpected("shadow light: " + g.error());
    s.light_groups[c] = *g;
  }
  const std::array<gpu::BindGroupLayout, 1> groups = {s.light_layout};
  // The caster pipelines' only group is the light group, at index 0.
  s.pipeline_layout = device.create_pipeline_layout(groups);

  // The same source the variant list checks under "shadow_vertex".
  auto shader = device.create_shader_module({"hv shadow shader", gpu::ShaderStage::kVertex, shadow_vertex_shader()});
  if (!shader) return std::unexpected("hv shadow shader: " + shader.error());
  s.shader = *shader;
  // FlatVertex and RenderInstance; PbrVertex and the uploaded part of a model draw.
  auto flat = create_caster_pipeline(device, s, "shadow flat", 40, sizeof(RenderInstance));
  if (!flat) return std::unexpected(flat.error());
  s.flat_pipeline = *flat;
  auto pbr = create_caster_pipeline(device, s, "shadow pbr", 48, 80);
  if (!pbr) return std::unexpected(pbr.error());
  s.pbr_pipeline = *pbr;
  return s;
}

std::expected<bool, std::string> resize_shadow_maps(ShadowState& state, gpu::Device& device, uint8_t quality) {
  const uint8_t level = std::min<uint8_t>(quality, 2);
  // Asking for 5 while at 2 clamps to 2 and returns false with nothing rebuilt.
  if (level == state.quality) return false;
  const ShadowMapSizes sizes = shadow_map_sizes(level);
  // A failed texture leaves the state as it was.
  auto maps = create_maps(device, sizes);
  if (!maps) return std::unexpected(maps.error());
  // Only the maps and their sizes change; the sampler, buffers and pipelines do not depend on map
  // size and are kept.
  state.maps = *maps;
  state.quality = level;
  state.sizes = sizes;
  return true;
}

Mat4f light_view_proj(std::array<float, 3> light_dir, std::array<double, 3> eye, float half_size, float depth,
                      uint32_t map_size) {
  // In doubles, so a direction of huge or tiny components still normalises.
  Vec3d d = {light_dir[0], light_dir[1], light_dir[2]};
  // A zero direction gives an infinite inverse, and a NaN component a NaN one; both fail the check
  // and fall back to straight down.
  const double inv = 1.0 / std::sqrt(dot(d, d));
  if (std::isfinite(inv) && inv > 0.0) {
    d = {d[0] * inv, d[1] * inv, d[2] * inv};
  } else {
    d = {0.0, -1.0, 0.0};
  }
  // Straight up or down, the default up vector would be parallel to the light.
  const Vec3d up = std::abs(d[1]) > 0.99 ? Vec3d{1.0, 0.0, 0.0} : Vec3d{0.0, 1.0, 0.0};
  // s = d x up is unit after normalising, and u = s x d is unit without it, since s and d are
  // perpendicular unit vectors.
  const Vec3d s = normalise(cross(d, up));
  const Vec3d u = cross(s, d);

  // Metres per texel. For the mid map at quality 2: 2 x 40 / 1024 = 0.078125.
  const double texel = 2.0 * double{half_size} / static_cast<double>(map_size);
  // The absolute eye is projected on the map's two axes in doubles, and each coordinate gets its
  // sub-texel offset to the grid.
  const auto snap_u = static_cast<float>(snap_offset(dot(s, eye), texel));
  const auto snap_o = static_cast<float>(snap_offset(dot(u, eye), texel));

  // Orthographic over [U - half, U + half] x [O - half, O + half], depth -depth..depth along the
  // light onto 0..1, times the view whose rows are s, u and -d.
  const double h = half_size;
  const double z = 2.0 * double{depth};
  Mat4f m{};
  for (int c = 0; c < 3; ++c) {
    // Column c holds component c of s/h, u/h and d/(2 depth), so the rows are s/h, u/h and d/z. A
    // position p maps to x = (s.p - snap_u)/h and z = d.p/(2 depth) + 0.5.
    m[c] = {static_cast<float>(s[c] / h), static_cast<float>(u[c] / h), static_cast<float>(d[c] / z), 0.0f};
  }
  // p = 0 lands at depth 0.5. For the near map (depth 20), a point 20 m toward the sun (p = -20 d)
  // gives z = -20/40 + 0.5 = 0.
  m[3] = {static_cast<float>(-snap_u / h), static_cast<float>(-snap_o / h), 0.5f, 1.0f};
  return m;
}

ShadowUniform shadow_uniform(const ShadowState& state, std::array<float, 3> light_dir, std::array<double, 3> eye) {
  ShadowUniform u;
  u.far_vp = light_view_proj(light_dir, eye, state.far_half_size, state.far_depth, state.sizes.far);
  u.near_vp = light_view_proj(light_dir, eye, kShadowNearHalfSize, kShadowNearDepth, state.sizes.near);
  u.mid_vp = light_view_proj(light_dir, eye, kShadowMidHalfSize, kShadowMidDepth, state.sizes.mid);
  auto texel = [](float half, uint32_t size) { return 2.0f * half / static_cast<float>(size); };
  // x is metres per texel and y the full depth range, which the lookup uses to turn clip-depth
  // gaps into metres. Near at quality 2: 8/512 = 0.015625 and 40.
  u.far = {texel(state.far_half_size, state.sizes.far), 2.0f * state.far_depth, 0.0f, 0.0f};
  u.near = {texel(kShadowNearHalfSize, state.sizes.near), 2.0f * kShadowNearDepth, 0.0f, 0.0f};
  u.mid = {texel(kShadowMidHalfSize, state.sizes.mid), 2.0f * kShadowMidDepth, 0.0f, 0.0f};
  // y: the lookup's loop steps by it; the shader cannot unroll a loop whose step it does not know.
  u.flags = {state.quality != 0 ? 1.0f : 0.0f, 1.0f, 0.0f, 0.0f};
  // Packs each ShadowMapPlace as (first x, first y, edge, 0), the place vector the lookup offsets
  // and scales its taps by.
  auto place = [&](ShadowCascade c) {
    const ShadowMapPlace p = shadow_map_place(state.sizes, c);
    return Vec4f{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.edge), 0.0f};
  };
  u.place_far = place(kShadowFar);
  u.place_mid = place(kShadowMid);
  u.place_near = place(kShadowNear);
  return u;
}

std::expected<void, std::string> update_shadow_uniforms(ShadowState& state, gpu::Queue& queue,
                                                        std::array<float, 3> light_dir, std::array<double, 3> eye) {
  const ShadowUniform u = shadow_uniform(state, light_dir, eye);
  // The whole struct goes in one write; its size is asserted to equal kShadowUniformBytes.
  if (auto w = queue.write_buffer(state.uniform, 0, std::as_bytes(std::span(&u, 1))); !w) {
    return std::unexpected("shadow uniform: " + w.error());
  }
  // Listed in cascade order rather than struct field order (far, near, mid) so that index c
  // matches lights[c] and kLightLabels[c].
  const std::array<const Mat4f*, 3> vps = {&u.far_vp, &u.mid_vp, &u.near_vp};
  for (size_t c = 0; c < 3; ++c) {
    if (auto w = queue.write_buffer(state.lights[c], 0, std::as_bytes(std::span(vps[c], 1))); !w) {
      return std::unexpected(std::string(kLightLabels[c]) + ": " + w.error());
    }
  }
  return {};
}

void select_shadow_casters(std::span<const RenderInstance> instances, uint32_t first, uint32_t end, bool limited,
                           float radius, std::vector<std::pair<uint32_t, uint32_t>>& out) {
  out.clear();
  // end is clamped to the span; if first is at or past the clamp, the loop adds nothing and out
  // stays empty.
  const uint32_t stop = static_cast<uint32_t>(std::min<size_t>(end, instances.size()));
  const float r2 = radius * radius;
  for (uint32_t i = first; i < stop; ++i) {
    const RenderInstance& in = instances[i];
    // Decals lie on what casts already; glowing things are lights, not blockers.
    if (in.material[0] >= 100.0f || in.material[3] > 0.0f) continue;
    if (limited) {
      // m3 is the instance translation column, so this is its squared distance from the origin.
      const float d2 = (in.m3[0] * in.m3[0] + in.m3[1] * in.m3[1]) + in.m3[2] * in.m3[2];
      // The negated test also drops NaN positions. Radius 40 gives r2 = 1600; an instance at (30,
      // 20, 10) has d2 = 1400 and is kept.
      if (!(r2 >= d2)) continue;
    }
    // Adjacent kept indices extend the last run. Keeping 3, 4, 5 and 7 gives (3, 6) and (7, 8).
    if (!out.empty() && out.back().second == i) {
      out.back().second = i + 1;
    } else {
      out.emplace_back(i, i + 1);
    }
  }
}

std::string shadow_vertex_shader() {
  static constexpr std::string_view kBody = R"(
layout(std140, binding = 0) uniform LightBlock {
  mat4 vp;
} light;

layout(location = 0) in vec3 position;
layout(location = 1) in vec4 m0;
layout(location = 2) in vec4 m1;
layout(location = 3) in vec4 m2;
layout(location = 4) in vec4 m3;

void main() {
  vec4 c = light.vp * (mat4(m0, m1, m2, m3) * vec4(position, 1.0));
  // A caster between the sun and the map's near plane still shadows what lies in the box: it is
  // flattened onto the near plane instead of being clipped away. Only that side is clamped: a
  // vertex past the far plane is clipped as usual, since pulling it onto that plane would tilt a
  // large triangle (the ground, a hull) nearer the sun across its whole width, and it would then
  // shadow itself.
  c.z = max(c.z, 0.0);
  gl_Position = c;
}
)";
  return gpu::compose_shader(kBody);
}

// The ShadowU block in this text must list its fields in ShadowUniform's order. Each PCF filter
// takes eight comparison taps on a per-pixel-rotated spiral whose radius is given in texels of
// that map. Near and mid radii come from the mean blocker gap: gap_m x 0.08 / texel, clamped to
// 1.5 to 6. A 0.5 m gap on the near map at quality 2 gives 0.04 / 0.015625 = 2.56 texels. The
// cascades then blend near over mid over far by each one's say.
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
  vec4 place_far;
  vec4 place_mid;
  vec4 place_near;
} shadow_u;
// All three maps in one texture (each map's place in `place_*`), and the same texture again without
// the comparison, for the blocker search's plain depth reads.
layout(binding = 4) uniform sampler2DShadow shadow_maps;
layout(binding = 9) uniform sampler2D shadow_maps_depth;

// Interleaved gradient noise of the pixel: turns the tap spiral per pixel so banding becomes grain.
float shadow_spiral_turn(vec2 px) {
  return 6.2831853 * fract(52.9829189 * fract(dot(px, vec2(0.06711056, 0.00583715))));
}

// A map's filter at `uv`, its own place (0 to 1 across the map). Each tap is held inside the map's
// own texels, as the edge of a texture of its own would hold it.
float shadow_pcf_r(vec2 uv, float z, vec2 px, float radius, vec4 place) {
  float d = 1.0 / place.z;
  vec2 all_maps = vec2(textureSize(shadow_maps, 0));
  float rot = shadow_spiral_turn(px);
  float sum = 0.0;
  for (int i = 0; i < 8; ++i) {
    float r = sqrt((float(i) + 0.5) / 8.0) * radius;
    float a = float(i) * 2.39996323 + rot;
    vec2 p = clamp(uv + vec2(cos(a), sin(a)) * r * d, vec2(0.5 * d), vec2(1.0 - 0.5 * d));
    sum += textureLod(shadow_maps, vec3((p * place.z + place.xy) / all_maps, z), 0.0);
  }
  return sum / 8.0;
}

// The blocker search of contact hardening: the summed depth of the blockers round the point, and
// how many there are.
vec2 shadow_blockers(vec2 uv, float z, vec2 px, vec4 place) {
  vec2 dims = vec2(place.z);
  ivec2 first = ivec2(place.xy);
  float rot = shadow_spiral_turn(px);
  float blockers = 0.0;
  float count = 0.0;
  for (int i = 0; i < 8; ++i) {
    float r = sqrt((float(i) + 0.5) / 8.0) * 6.0;
    float a = float(i) * 2.39996323 + rot;
    vec2 q = clamp(uv + vec2(cos(a), sin(a)) * r / dims, 0.0, 0.999);
    float b = texelFetch(shadow_maps_depth, first + ivec2(floor(q * dims)), 0).r;
    if (b < z) {
      blockers += b;
      count += 1.0;
    }
  }
  return vec2(blockers, count);
}

// Where the point lands in a cascade: its clip position (normal-offset by up to 1.5 texels as the
// surface turns from the sun), its biased depth, its map coordinates and the map's say, which fades
// over the outer 15 % of the box and is 0 beyond its depth range.
struct ShadowTap {
  vec2 uv;
  float z;
  float say;
};

ShadowTap shadow_tap(mat4 vp, vec4 params, vec3 world, vec3 n, float ndl) {
  float texel = params.x;
  vec3 p = world + n * (texel * 1.5 * sqrt(max(1.0 - ndl * ndl, 0.0)));
  vec4 c = vp * vec4(p, 1.0);
  float w = 1.0 - wgsl_smoothstep(0.85, 1.0, max(abs(c.x), abs(c.y)));
  ShadowTap t;
  t.z = c.z - texel * 0.75 / params.y;
  t.uv = vec2(c.x * 0.5 + 0.5, 0.5 - c.y * 0.5);
  t.say = (c.z >= 0.0 && c.z <= 1.0) ? w : 0.0;
  return t;
}

// l points at the sun. The finest map with a say wins; a coarser one counts only where the finer
// ones leave it a share. The near and mid maps filter by contact hardening (the farther the
// blockers lie above the point, the wider the filter, so a shadow is sharp where a caster touches
// and soft away from it), the far map plainly. A software rasteriser runs every line for every
// pixel whatever a branch says, so the maps are read in a loop, finest first, one a turn, and a
// turn is taken only while some pixel still needs a coarser map: most pixels near the eye need the
// near map alone. Every lookup reads at an explicit level, so none needs its neighbours inside the
// loop. A shader made for shadows off (SHADOW_LOOKUPS 0) has none of the lookups.
#ifndef SHADOW_LOOKUPS
#define SHADOW_LOOKUPS 1
#endif
float shadow_factor(vec3 world, vec3 n, vec3 l, vec2 px) {
#if SHADOW_LOOKUPS == 0
  return 1.0;
#endif
  float ndl = clamp(dot(n, l), 0.0, 1.0);
  ShadowTap near = shadow_tap(shadow_u.near_vp, shadow_u.near, world, n, ndl);
  ShadowTap mid = shadow_tap(shadow_u.mid_vp, shadow_u.mid, world, n, ndl);
  ShadowTap far = shadow_tap(shadow_u.far_vp, shadow_u.far, world, n, ndl);
  bool want_mid = mid.say > 0.0 && near.say < 1.0;
  bool want_far = far.say > 0.0 && near.say < 1.0 && mid.say < 1.0;
  // A map not read is mixed in at a say of 0, or under a finer map's whole say: 1 stands in.
  float lit_near = 1.0;
  float lit_mid = 1.0;
  float lit_far = 1.0;
  // The uniform's step is 1; a step the compiler cannot see keeps it from unrolling the loop into
  // three lookups that every pixel pays for.
  int step = max(int(shadow_u.flags.y), 1);
  for (int i = 0; i < 3; i += step) {
    ShadowTap t = i == 0 ? near : (i == 1 ? mid : far);
    vec4 params = i == 0 ? shadow_u.near : shadow_u.mid;
    vec4 place = i == 0 ? shadow_u.place_near : (i == 1 ? shadow_u.place_mid : shadow_u.place_far);
    vec2 found = shadow_blockers(t.uv, t.z, px, place);
    float gap_m = (t.z - found.x / max(found.y, 1.0)) * params.y;
    float radius = i == 2 ? 1.5 : clamp(gap_m * 0.08 / params.x, 1.5, 6.0);
    float v = shadow_pcf_r(t.uv, t.z, px, radius, place);
    // No blocker round a point of the near or mid map: wholly lit.
    v = (i < 2 && found.y == 0.0) ? 1.0 : v;
    if (i == 0) lit_near = v;
    if (i == 1) lit_mid = v;
    if (i == 2) lit_far = v;
    bool more = i == 0 ? (want_mid || want_far) : (i == 1 && want_far);
    // A lane that only lends its values to a neighbour's derivatives (outside the triangle, or
    // hidden under anti-aliasing) adds nothing to the picture: it does not keep the block looping.
    // No caller takes a derivative of the factor.
    if (!more || gl_HelperInvocation) break;
  }
  float far_lit = mix(1.0, lit_far, far.say);
  float mid_lit = mix(far_lit, lit_mid, mid.say);
  float lit = mix(mid_lit, lit_near, near.say);
  return shadow_u.flags.x > 0.5 ? lit : 1.0;
}

// Sunlight at a point in open space (the fog's light shafts): the far map alone, unfiltered by noise.
float shadow_point(vec3 world) {
  ShadowTap t = shadow_tap(shadow_u.far_vp, shadow_u.far, world, vec3(0.0), 0.0);
  float far = shadow_pcf_r(t.uv, t.z, vec2(0.0), 1.5, shadow_u.place_far);
  return shadow_u.flags.x > 0.5 ? mix(1.0, far, t.say) : 1.0;
}
)";
  // The text is a static constant, so the returned view stays valid for the whole run.
  return kSource;
}

}  // namespace hv::client
