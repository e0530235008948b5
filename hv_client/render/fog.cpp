/*
 * Draws volumetric fog over the scene in two passes. The march pass runs at a reduced grid. Each
 * texel traces the pixel's view ray through noise-shaped gas and up to the uniform's vapour
 * clouds, and writes gathered light plus remaining transmittance to an Rgba16Float target and the
 * ray length to an R32Float target. The composite pass runs at full size, upsamples those with
 * depth-aware weights and blends them onto the scene colour. create_fog_pass makes the
 * CPU-generated 3D noise texture, its repeating sampler and the uniform buffer once. run_fog then
 * builds a pipeline variant per MSAA setting, reallocates the march targets and bind groups only
 * when their inputs change, writes the uniform from fog_uniform, and encodes both passes in that
 * order.
 */
#include "hv_client/render/fog.hpp"

#include "hv_client/gpu/shader_source.hpp"
#include "hv_client/render/bloom.hpp"
#include "hv_client/render/effects.hpp"
#include "hv_client/render/shadow.hpp"
#include "hv_json/fatal.hpp"
#include "hv_sim/maps/fog.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace hv::client {
namespace {

using namespace hv::gpu;

// Group 1 of both fog pipelines starts at GL binding 16.
constexpr std::string_view kFogCommon = R"(
layout(std140, binding = 16) uniform FogBlock {
  mat4 inv_vp;
  vec4 params;    // gas steps, range, density, shaft strength
  vec4 colour;    // glow, noise tile
  vec4 sun_dir;
  vec4 sun_col;
  vec4 eye_frac;  // xyz, march divisor
  vec4 sizes;     // W, H, march W, march H
  vec4 vap_pos[4];
  vec4 vap_a[4];
  vec4 vap_n;
  vec4 axis;      // eye y, eye z, rim radius, axis factor
} fog;
layout(binding = 17) uniform DEPTH_TEXTURE depth_tex;

vec3 fog_surface(vec2 px, float d) {
  vec4 h = fog.inv_vp * vec4(2.0 * px.x / fog.sizes.x - 1.0, 1.0 - 2.0 * px.y / fog.sizes.y, d, 1.0);
  return h.xyz / h.w;
}
float fog_full_depth(vec2 p) {
  ivec2 q = clamp(ivec2(floor(p)), ivec2(0), ivec2(fog.sizes.xy) - 1);
  return texelFetch(depth_tex, q, 0).r;
}
float fog_pixel_distance(vec2 px, float d) {
  return d <= 0.0 ? fog.params.y : min(length(fog_surface(px, d)), fog.params.y);
}
)";

// The gas march spaces its samples by the square of the step fraction, so samples crowd near the
// eye. With 4 steps and zero jitter, the first segment is 0 to total/16 and the last is
// 0.5625·total to total; the min(..., total) clamps the last segment when jitter pushes s1 past 1.
// Each cloud is marched only over its ray intersection with a sphere of 1.5× its radius, cut at
// the pixel distance. The clouds' light is then placed in front of the whole gas result.
constexpr std::string_view kFogMarch = R"(
layout(binding = 18) uniform sampler3D noise_tex;
layout(location = 0) out vec4 out_fog;
layout(location = 1) out vec4 out_dist;

// Henyey-Greenstein, g = 0.55, scaled so an even scatterer reads 1.
float fog_phase(float c) {
  const float g = 0.55;
  return (1.0 - g * g) / pow(max(1.0 + g * g - 2.0 * g * c, 0.001), 1.5);
}
float fog_noise(vec3 c) { return textureLod(noise_tex, c, 0.0).r; }

float gas_density(vec3 p) {
  float n = fog_noise(fog.eye_frac.xyz + p / fog.colour.w);
  float radial = 1.0;
  float rim = fog.axis.z;
  if (rim > 0.0) {
    // A drum's gas is thinnest along its axis and thickens toward the walls.
    float r = length(fog.axis.xy + p.yz);
    radial = mix(fog.axis.w, 1.0, wgsl_smoothstep(0.25 * rim, rim, r));
  }
  return fog.params.z * mix(0.25, 1.75, n) * exp(-length(p) / 1500.0) * radial;
}

void vapour_sample(int c, vec3 p, vec3 dir, out float extinction, out vec3 radiance) {
  vec3 q = p - fog.vap_pos[c].xyz;
  float radius = fog.vap_pos[c].w;
  float t = fog.vap_a[c].y;
  float seed = fog.vap_a[c].z;
  float lobes = fog_noise(q / 260.0 + vec3(5.0 * seed, 0.0, 0.002 * t));
  float r = length(q) / max(radius * (0.62 + 0.75 * lobes), 1.0);
  float angle = 0.12 * t * (1.2 - min(r, 1.2)) + 6.2831 * seed;
  float ca = cos(angle), sa = sin(angle);
  vec3 qs = vec3(q.x * ca - q.z * sa, q.y, q.x * sa + q.z * ca);
  float na = fog_noise(qs / 110.0 + vec3(0.006 * t, seed, 0.0));
  float nb = fog_noise(qs.zxy / 42.0 + vec3(0.0, 0.02 * t, 3.0 * seed));
  float nc = fog_noise(qs / 17.0 + vec3(0.04 * t, 0.0, 7.0 * seed));
  float billow = pow(clamp((0.52 * na + 0.34 * nb + 0.14 * nc - 0.36) * 3.0, 0.0, 1.0), 1.3);
  float env = wgsl_smoothstep(1.0, 0.2, r);
  float edge = wgsl_smoothstep(0.4, 1.0, r) * (1.0 - wgsl_smoothstep(1.0, 1.25, r));
  float wisp = wgsl_smoothstep(0.5, 0.8, nb) * wgsl_smoothstep(0.4, 0.75, nc) * edge;
  float shape = env * (0.06 + 0.94 * billow) + 3.0 * wisp;
  // A film of the cloud clings to the cockpit.
  float film = 1.0 + 9.0 * exp(-length(p) / 1.6) * wgsl_smoothstep(0.0, 0.25, shape);
  extinction = fog.vap_a[c].x * shape * film;
  float pocket = mix(0.01, 2.0, wgsl_smoothstep(0.35, 0.8, 0.7 * nb + 0.3 * nc));
  float inner = clamp(1.0 - r, 0.0, 1.0);
  float hot = max(inner * inner * wgsl_smoothstep(0.55, 0.85, 0.4 * na + 0.6 * nb),
                  0.55 * wgsl_smoothstep(0.62, 0.8, na) * wgsl_smoothstep(0.3, 0.9, r));
  vec3 cool = mix(vec3(0.02, 0.09, 0.09), vec3(0.36, 0.78, 0.62), wgsl_smoothstep(0.3, 0.75, na));
  vec3 tint = mix(cool, vec3(0.62, 0.92, 0.50), wgsl_smoothstep(0.0, 0.5, hot));
  tint = mix(tint, vec3(1.9, 1.0, 0.32), wgsl_smoothstep(0.35, 0.9, hot));
  vec3 sun = cool * fog.sun_col.rgb * 0.06 * fog_phase(dot(dir, fog.sun_dir.xyz));
  radiance = tint * pocket + sun;
}

void main() {
  float divisor = fog.eye_frac.w;
  vec2 px = (floor(gl_FragCoord.xy) + 0.5) * divisor;
  float d = fog_full_depth(px);
  // The ray's direction from a point half way in depth: the same ray for every depth, and defined
  // also where nothing was drawn.
  vec3 dir = normalize(fog_surface(px, 0.5));
  float total = fog_pixel_distance(px, d);
  float jitter = fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715))));
  float vjitter = fract(jitter + 0.8 * fract(sin(dot(gl_FragCoord.xy, vec2(12.9898, 78.233))) * 43758.5453));

  vec3 gathered = vec3(0.0);
  float transmit = 1.0;
  // Without gas (vapour clouds alone) the gas march adds nothing: skip its shadow reads.
  if (fog.params.z > 0.0) {
    int steps = int(fog.params.x);
    float sun_phase = fog_phase(dot(dir, fog.sun_dir.xyz));
    for (int i = 0; i < steps; ++i) {
      float s0 = (float(i) + jitter) / float(steps);
      float s1 = (float(i) + 1.0 + jitter) / float(steps);
      float t0 = total * s0 * s0;
      float t1 = min(total * s1 * s1, total);
      float dt = max(t1 - t0, 0.0);
      vec3 p = dir * (t0 + t1) * 0.5;
      float ext = exp(-gas_density(p) * dt);
      vec3 sun = fog.sun_col.rgb * fog.params.w * 0.03 * sun_phase * exp(-length(p) / 400.0) * shadow_point(p);
      gathered += transmit * (1.0 - ext) * (fog.colour.rgb + sun);
      transmit *= ext;
    }
  }

  vec3 vg = vec3(0.0);
  float vt = 1.0;
  int clouds = int(fog.vap_n.x);
  int cloud_steps = int(fog.vap_n.y);
  for (int c = 0; c < clouds; ++c) {
    vec3 centre = fog.vap_pos[c].xyz;
    float reach = 1.5 * fog.vap_pos[c].w;
    float b = dot(centre, dir);
    float disc = b * b - (dot(centre, centre) - reach * reach);
    if (!(disc >= 0.0)) continue;
    float sq = sqrt(disc);
    float a0 = max(b - sq, 0.0);
    float a1 = min(b + sq, total);
    if (!(a1 > a0)) continue;
    float dt = (a1 - a0) / float(cloud_steps);
    for (int i = 0; i < cloud_steps; ++i) {
      vec3 p = dir * (a0 + (float(i) + vjitter) * dt);
      float extinction;
      vec3 radiance;
      vapour_sample(c, p, dir, extinction, radiance);
      float ext = exp(-extinction * dt);
      vg += vt * (1.0 - ext) * radiance;
      vt *= ext;
    }
  }
  gathered = vg + vt * gathered;
  transmit *= vt;
  out_fog = vec4(gathered, transmit);
  out_dist = vec4(total, 0.0, 0.0, 0.0);
}
)";

// Maps each full-size pixel onto the march grid with lc = pixel / divisor − 0.5. It weights the
// four surrounding march texels bilinearly, and also by how close their stored ray length is to
// this pixel's. Example: dist 100 and a texel distance of 110 give scale max(5, 1) = 5, so the
// depth weight is exp(−2) ≈ 0.135. The 0.0001 term and the wsum floor keep the division finite
// when every depth weight underflows. The result's rgb is the gathered light and its alpha the
// transmittance, which the composite blend state consumes.
constexpr std::string_view kFogComposite = R"(
layout(binding = 20) uniform sampler2D low_fog;
layout(binding = 21) uniform sampler2D low_dist;
layout(location = 0) out vec4 frag;

void main() {
  vec2 pixel = gl_FragCoord.xy;
  float dist = fog_pixel_distance(pixel, fog_full_depth(pixel));
  vec2 lc = pixel / fog.eye_frac.w - 0.5;
  vec2 base = floor(lc);
  vec2 f = lc - base;
  ivec2 top = ivec2(fog.sizes.zw) - 1;
  vec4 sum = vec4(0.0);
  float wsum = 0.0;
  for (int k = 0; k < 4; ++k) {
    ivec2 o = ivec2(k & 1, k >> 1);
    ivec2 tc = clamp(ivec2(base) + o, ivec2(0), top);
    float bw = (o.x == 1 ? f.x : 1.0 - f.x) * (o.y == 1 ? f.y : 1.0 - f.y);
    float dw = exp(-abs(texelFetch(low_dist, tc, 0).r - dist) / max(0.05 * dist, 1.0)) + 0.0001;
    float w = bw * dw;
    sum += w * texelFetch(low_fog, tc, 0);
    wsum += w;
  }
  frag = sum / max(wsum, 0.000001);
}
)";

// Passes a success through unchanged and prefixes any error with `what`, so failures from the many
// creation steps name the object that failed.
template <class T>
std::expected<T, std::string> fog_labelled(std::expected<T, std::string> r, std::string_view what) {
  if (!r) return std::unexpected(fmt::format("{}: {}", what, r.error()));
  return r;
}

// The lattice of one octave: period^3 hashed values, x fastest.
std::vector<double> fog_octave_lattice(uint32_t period, uint32_t seed) {
  // Each octave's lattice holds period³ values; the indexing below puts x fastest, then y, then z.
  std::vector<double> out(size_t{period} * period * period);
  for (uint32_t z = 0; z < period; ++z) {
    for (uint32_t y = 0; y < period; ++y) {
      for (uint32_t x = 0; x < period; ++x) {
        // Mixes the cell coordinates and seed into 32 bits. The final value keeps the top 24 bits
        // of the mixed hash and divides by 2^24, so every lattice value lies in [0, 1).
        uint32_t h = x * 2376512323u + y * 3625334849u + z * 3407524639u + seed;
        h ^= h >> 15;
        h *= 739982445u;
        h ^= h >> 12;
        h *= 695872825u;
        out[(size_t{z} * period + y) * period + x] = static_cast<double>((h ^ (h >> 15)) >> 8) / 16777216.0;
      }
    }
  }
  return out;
}

// Where texel t (0..63) falls in an octave of `period` cells: its two lattice corners (wrapped, so
// the volume tiles) and the smoothed weight of the second.
struct FogOctaveStep {
  uint32_t c0 = 0, c1 = 0;
  double w = 0.0;
};

// Precomputes, per texel coordinate along one axis, the two lattice cells it lies between and a
// smoothstep weight f²(3 − 2f). Example: with period 4, a texel three eighths of the way along
// gives v = 1.5, c0 = 1, c1 = 2, w = 0.5. In the last cell c1 wraps back to 0, so opposite faces
// of the volume match and the texture tiles under a repeating sampler.
std::array<FogOctaveStep, kFogNoiseSide> fog_octave_steps(uint32_t period) {
  std::array<FogOctaveStep, kFogNoiseSide> out{};
  for (uint32_t t = 0; t < kFogNoiseSide; ++t) {
    const double v = static_cast<double>(period) * t / kFogNoiseSide;
    const double c = std::floor(v);
    const double f = v - c;
    out[t].c0 = static_cast<uint32_t>(c) % period;
    out[t].c1 = (out[t].c0 + 1) % period;
    out[t].w = f * f * (3.0 - 2.0 * f);
  }
  return out;
}

double fog_lerp(double a, double b, double t) { return a + (b - a) * t; }

// Builds the fog march and composite pipelines for one depth kind. The group-1 binding numbers
// here equal the shader's binding minus 16: 0 is FogBlock, 1 is depth_tex, 2 is noise_tex, and 4
// and 5 are low_fog and low_dist. `msaa` only changes the depth-texture declaration the fragment
// stages are compiled with. The fog targets themselves are always single-sample.
std::expected<FogVariant, std::string> build_fog_variant(Device& device, const BindGroupLayout& scene_layout,
                                                         bool msaa) {
  using BT = BindingType;
  constexpr uint32_t kFs = ShaderStage::kFragment;
  const std::array<BindGroupLayoutEntry, 4> march = {{{0, kFs, BT::UniformBuffer, false, std::nullopt},
                                                      {1, kFs, BT::Texture, false, std::nullopt},
                                                      {2, kFs, BT::Texture, false, 3u},
                                                      {3, kFs, BT::Sampler, false, std::nullopt}}};
  const std::array<BindGroupLayoutEntry, 4> composite = {{{0, kFs, BT::UniformBuffer, false, std::nullopt},
                                                          {1, kFs, BT::Texture, false, std::nullopt},
                                                          {4, kFs, BT::Texture, false, std::nullopt},
                                                          {5, kFs, BT::Texture, false, std::nullopt}}};
  FogVariant v;
  auto ml = fog_labelled(device.create_bind_group_layout(march), "fog march layout");
  if (!ml) return std::unexpected(ml.error());
  v.march_layout = *ml;
  auto cl = fog_labelled(device.create_bind_group_layout(composite), "fog composite layout");
  if (!cl) return std::unexpected(cl.error());
  v.composite_layout = *cl;
  // Both passes share one vertex stage and draw three vertices. The march and composite fragment
  // stages come from the same source builder, differing only in the `composite` flag.
  auto vs = fog_labelled(device.create_shader_module({"hv fog shader", ShaderStage::kVertex, fullscreen_vertex_source()}),
                         "hv fog shader");
  if (!vs) return std::unexpected(vs.error());
  auto fs_march =
      fog_labelled(device.create_shader_module({"hv fog shader", ShaderStage::kFragment, fog_fragment_source(false, msaa)}),
                   "hv fog shader");
  if (!fs_march) return std::unexpected(fs_march.error());
  auto fs_comp =
      fog_labelled(device.create_shader_module({"hv fog shader", ShaderStage::kFragment, fog_fragment_source(true, msaa)}),
                   "hv fog shader");
  if (!fs_comp) return std::unexpected(fs_comp.error());

  // Group 0 is the caller's scene layout and group 1 the fog layout, matching the set_bind_group
  // indices in run_fog.
  const auto pipeline = [&](const char* label, const ShaderModule& fs, const BindGroupLayout& layout,
                            std::vector<ColorTargetState> targets) {
    const std::array<BindGroupLayout, 2> groups = {scene_layout, layout};
    RenderPipelineDescriptor d;
    d.label = label;
    d.layout = device.create_pipeline_layout(groups);
    d.vertex = *vs;
    d.fragment = fs;
    d.topology = PrimitiveTopology::TriangleList;
    d.cull_mode = CullMode::None;
    d.sample_count = 1;
    d.targets = std::move(targets);
    return fog_labelled(device.create_render_pipeline(d), label);
  };
  // These two target formats must match the textures fog_target allocates in run_fog: Rgba16Float
  // for light and transmittance, R32Float for ray length.
  auto mp = pipeline("hv fog march", *fs_march, v.march_layout,
                     {{TextureFormat::Rgba16Float, std::nullopt, ColorWrite::kAll},
                      {TextureFormat::R32Float, std::nullopt, ColorWrite::kAll}});
  if (!mp) return std::unexpected(mp.error());
  v.march = *mp;
  // scene x remaining + gathered; the alpha takes what remains.
  const BlendState over{{BlendOperation::Add, BlendFactor::One, BlendFactor::SrcAlpha},
                        {BlendOperation::Add, BlendFactor::One, BlendFactor::Zero}};
  auto cp = pipeline("hv fog composite", *fs_comp, v.composite_layout, {{TextureFormat::Rgba16Float, over, ColorWrite::kAll}});
  if (!cp) return std::unexpected(cp.error());
  v.composite = *cp;
  return v;
}

// The texture is rendered into by the march pass and then sampled by the composite pass, which is
// why it needs both usages.
std::expected<std::pair<Texture, TextureView>, std::string> fog_target(Device& device, const char* label,
                                                                       TextureFormat format, uint32_t w, uint32_t h) {
  TextureDescriptor td;
  td.label = label;
  td.size = {w, h, 1};
  td.format = format;
  td.usage = TextureUsage::kTextureBinding | TextureUsage::kRenderAttachment;
  auto t = fog_labelled(device.create_texture(td), label);
  if (!t) return std::unexpected(t.error());
  auto v = fog_labelled(t->create_view(), label);
  if (!v) return std::unexpected(v.error());
  return std::pair{*t, *v};
}

}  // namespace

// No fog definition yields no settings. Only density is sanitised, clamped to [0,
// kMaxFogSettingsDensity]; the other fields are copied as given.
std::optional<FogSettings> map_fog_settings(const std::optional<sim::FogDef>& fog) {
  if (!fog) return std::nullopt;
  FogSettings s;
  s.colour = fog->colour;
  // A NaN density would poison every pixel of the frame: it counts as none.
  s.density = std::isnan(fog->density) ? 0.0f : std::clamp(fog->density, 0.0f, kMaxFogSettingsDensity);
  s.noise_scale = fog->noise_scale;
  s.shaft_strength = fog->shaft_strength;
  s.rim_radius = fog->rim_radius_m;
  s.axis_factor = fog->axis_factor;
  return s;
}

// Fills the 3D noise volume, x fastest, matching the row and image layout passed to write_texture.
// The three octaves have periods 4, 8 and 16, and their weights 0.5, 0.3 and 0.2 sum to 1, so the
// blend stays within [0, 1] before the contrast stretch.
std::vector<uint8_t> generate_fog_noise() {
  // Each octave carries its lattice and per-axis steps precomputed, so the per-texel loop only
  // indexes and interpolates.
  struct Octave {
    uint32_t period;
    double weight;
    std::vector<double> lattice;
    std::array<FogOctaveStep, kFogNoiseSide> steps;
  };
  const std::array<Octave, 3> octaves = {{{4, 0.5, fog_octave_lattice(4, 0), fog_octave_steps(4)},
                                          {8, 0.3, fog_octave_lattice(8, 374761393u), fog_octave_steps(8)},
                                          {16, 0.2, fog_octave_lattice(16, 749522786u), fog_octave_steps(16)}}};
  std::vector<uint8_t> out(kFogNoiseBytes);
  size_t i = 0;
  for (uint32_t z = 0; z < kFogNoiseSide; ++z) {
    for (uint32_t y = 0; y < kFogNoiseSide; ++y) {
      for (uint32_t x = 0; x < kFogNoiseSide; ++x) {
        double n = 0.0;
        for (const Octave& o : octaves) {
          const FogOctaveStep& sx = o.steps[x];
          const FogOctaveStep& sy = o.steps[y];
          const FogOctaveStep& sz = o.steps[z];
          const size_t p = o.period;
          const double* l = o.lattice.data();
          const auto at = [&](uint32_t cx, uint32_t cy, uint32_t cz) { return l[(cz * p + cy) * p + cx]; };
          // Trilinear interpolation: first along x on the four edges of the cell, then along y,
          // then z, all with the smoothed weights.
          const double x00 = fog_lerp(at(sx.c0, sy.c0, sz.c0), at(sx.c1, sy.c0, sz.c0), sx.w);
          const double x10 = fog_lerp(at(sx.c0, sy.c1, sz.c0), at(sx.c1, sy.c1, sz.c0), sx.w);
          const double x01 = fog_lerp(at(sx.c0, sy.c0, sz.c1), at(sx.c1, sy.c0, sz.c1), sx.w);
          const double x11 = fog_lerp(at(sx.c0, sy.c1, sz.c1), at(sx.c1, sy.c1, sz.c1), sx.w);
          n += o.weight * fog_lerp(fog_lerp(x00, x10, sy.w), fog_lerp(x01, x11, sy.w), sz.w);
        }
        // Stretches contrast around 0.5 and clamps. Example: n = 0.2 becomes −0.01, clamped to 0;
        // n = 0.7 becomes 0.84.
        const double v = std::clamp((n - 0.5) * 1.7 + 0.5, 0.0, 1.0);
        // Rounds to the nearest byte: 0.84 × 255 + 0.5 = 214.7, stored as 214. The min keeps 1.0
        // at 255.
        out[i++] = static_cast<uint8_t>(std::min(v * 255.0 + 0.5, 255.0));
      }
    }
  }
  return out;
}

// Levels 2 and above share one set of divisor and step counts; levels 0 and 1 share the other.
FogLevelConstants fog_level_constants(uint8_t level) {
  if (level >= 2) return {2, 24, 104};
  return {4, 16, 96};
}

// Ceiling division, with both inputs raised to at least 1. Example: 1921 pixels at divisor 2 give
// 961 march texels, and zero pixels still give 1.
uint32_t fog_march_extent(uint32_t n, uint32_t divisor) {
  const uint32_t d = std::max(divisor, 1u);
  const uint32_t v = std::max(n, 1u);
  return v / d + (v % d != 0 ? 1 : 0);
}

// Returns the eye's fractional position within one noise tile, in [0, 1). Example: eye −0.5 with
// tile 100 gives v = −0.005 and a fraction of 0.995. The shader adds this to eye-relative
// positions divided by the tile size, so with the repeating sampler the noise stays fixed in the
// world. A non-positive or non-finite tile or eye yields 0.
float fog_tile_fraction(double eye, double tile) {
  if (!(tile > 0.0) || !std::isfinite(tile) || !std::isfinite(eye)) return 0.0f;
  const double v = eye / tile;
  if (!std::isfinite(v)) return 0.0f;
  const double f = v - std::floor(v);
  // A tiny negative coordinate rounds up to a whole tile: that is the tile's start.
  const float out = static_cast<float>(f);
  return out >= 1.0f ? 0.0f : out;
}

FogUniform fog_uniform(const FogFrame& frame) {
  const FogLevelConstants k = fog_level_constants(frame.level);
  const uint32_t w = std::max(frame.width, 1u), h = std::max(frame.height, 1u);
  const FogSettings& s = frame.settings;
  FogUniform u{};
  u.inv_vp = inverse_matrix(frame.view_proj);
  // debug_light zeroes the density, and the march then skips the gas loop entirely, including its
  // shadow reads.
  u.params = {static_cast<float>(k.gas_steps), kFogRange, frame.debug_light ? 0.0f : s.density, s.shaft_strength};
  u.colour = {s.colour[0], s.colour[1], s.colour[2], s.noise_scale};
  u.sun_dir = {frame.sun_direction[0], frame.sun_direction[1], frame.sun_direction[2], 0.0f};
  u.sun_col = {frame.sun_colour[0], frame.sun_colour[1], frame.sun_colour[2], 0.0f};
  // The .w lane carries the divisor, which both shaders use to move between full-size pixels and
  // the march grid.
  u.eye_frac = {fog_tile_fraction(frame.eye[0], s.noise_scale), fog_tile_fraction(frame.eye[1], s.noise_scale),
                fog_tile_fraction(frame.eye[2], s.noise_scale), static_cast<float>(k.divisor)};
  // Width and height are clamped and divided exactly as run_fog does, so these sizes match the
  // allocated march targets.
  u.sizes = {static_cast<float>(w), static_cast<float>(h), static_cast<float>(fog_march_extent(w, k.divisor)),
             static_cast<float>(fog_march_extent(h, k.divisor))};
  // Clouds past kMaxVapourClouds are dropped; the count written to vap_n.x bounds the shader's
  // cloud loop.
  const size_t n = std::min<size_t>(frame.clouds.size(), kMaxVapourClouds);
  for (size_t i = 0; i < n; ++i) {
    const VapourCloud& c = frame.clouds[i];
    u.vap_pos[i] = {c.x, c.y, c.z, c.radius};
    u.vap_a[i] = {c.density, c.age, c.seed, 0.0f};
  }
  u.vap_n = {static_cast<float>(n), static_cast<float>(k.cloud_steps), 0.0f, 0.0f};
  // The shader adds eye y and z to eye-relative positions, so the drum's radial distance is
  // measured from the world x axis.
  u.axis = {static_cast<float>(frame.eye[1]), static_cast<float>(frame.eye[2]), s.rim_radius, s.axis_factor};
  return u;
}

// Creates the parts that do not depend on frame size or depth kind. Pipeline variants, march
// targets and bind groups are left empty for run_fog to build on first use.
std::expected<FogPass, std::string> create_fog_pass(Device& device, Queue& queue, const BindGroupLayout& scene_layout) {
  FogPass f;
  f.scene_layout = scene_layout;
  TextureDescriptor td;
  td.label = "fog noise";
  td.size = {kFogNoiseSide, kFogNoiseSide, kFogNoiseSide};
  td.dimension = TextureDimension::D3;
  td.format = TextureFormat::R8Unorm;
  td.usage = TextureUsage::kCopyDst | TextureUsage::kTextureBinding;
  auto tex = fog_labelled(device.create_texture(td), "fog noise");
  if (!tex) return std::unexpected(tex.error());
  const std::vector<uint8_t> bytes = generate_fog_noise();
  // The noise is one byte per texel, so a row is kFogNoiseSide bytes and an image is kFogNoiseSide
  // rows.
  if (auto w = queue.write_texture({*tex, 0, {}}, std::as_bytes(std::span(bytes)), {0, kFogNoiseSide, kFogNoiseSide},
                                   {kFogNoiseSide, kFogNoiseSide, kFogNoiseSide});
      !w) {
    return std::unexpected("fog noise: " + w.error());
  }
  f.noise = *tex;
  auto view = fog_labelled(tex->create_view(), "fog noise");
  if (!view) return std::unexpected(view.error());
  f.noise_view = *view;
  SamplerDescriptor sd;
  sd.label = "fog noise sampler";
  // Repeat addressing is required for the tiling noise: the shader's lookup coordinates run past
  // [0, 1].
  sd.address_mode_u = sd.address_mode_v = sd.address_mode_w = AddressMode::Repeat;
  sd.mag_filter = sd.min_filter = FilterMode::Linear;
  sd.mipmap_filter = FilterMode::Nearest;
  f.noise_sampler = device.create_sampler(sd);
  auto u = fog_labelled(device.create_buffer({"fog uniform", kFogUniformBytes, BufferUsage::kUniform | BufferUsage::kCopyDst,
                                              false}),
                        "fog uniform");
  if (!u) return std::unexpected(u.error());
  f.uniform = *u;
  return f;
}

// Encodes the march and composite passes for one frame. Each cached resource is rebuilt only when
// its inputs change. Steps must run in this order: the groups reference the variant's layouts and
// the target views, and the passes need the groups and the uniform.
std::expected<void, std::string> run_fog(FogPass& fog, Device& device, Queue& queue, CommandEncoder& encoder,
                                         const BindGroup& scene_group, const FogFrame& frame, PassTimer* timer) {
  if (frame.scene == nullptr || frame.depth == nullptr) fatal("fog frame views");
  const FogLevelConstants k = fog_level_constants(frame.level);
  const uint32_t w = std::max(frame.width, 1u), h = std::max(frame.height, 1u);
  // 1. The variant for this depth.
  const size_t vi = frame.msaa ? 1 : 0;
  if (!fog.variants[vi]) {
    auto v = build_fog_variant(device, fog.scene_layout, frame.msaa);
    if (!v) return std::unexpected(v.error());
    fog.variants[vi] = std::move(*v);
  }
  const FogVariant& variant = *fog.variants[vi];
  // 2. The march targets at the march size.
  const std::array<uint32_t, 3> key = {w, h, k.divisor};
  // A change in frame size or divisor reallocates both targets. Clearing groups_made forces step 3
  // to rebuild, since the old groups still point at the replaced views.
  if (!fog.march_colour || !fog.march_distance || fog.targets_key != key) {
    const uint32_t mw = fog_march_extent(w, k.divisor), mh = fog_march_extent(h, k.divisor);
    auto colour = fog_target(device, "fog march", TextureFormat::Rgba16Float, mw, mh);
    if (!colour) return std::unexpected(colour.error());
    auto distance = fog_target(device, "fog march distance", TextureFormat::R32Float, mw, mh);
    if (!distance) return std::unexpected(distance.error());
    fog.march_colour = colour->first;
    fog.march_colour_view = colour->second;
    fog.march_distance = distance->first;
    fog.march_distance_view = distance->second;
    fog.targets_key = key;
    fog.groups_made = false;
  }
  // 3. The groups, made again only when what they hold changed.
  const void* depth_id = frame.depth->impl().get();
  if (!fog.groups_made || fog.groups_variant != vi || fog.groups_depth != depth_id ||
      fog.groups_generation != frame.depth_generation || fog.groups_key != key) {
    const std::array<BindGroupEntry, 4> me = {{{0, fog.uniform, 0, 0, {}, {}},
                                               {1, {}, 0, 0, {}, *frame.depth},
                                               {2, {}, 0, 0, {}, fog.noise_view},
                                               {3, {}, 0, 0, fog.noise_sampler, {}}}};
    auto mg = fog_labelled(device.create_bind_group(variant.march_layout, me), "fog march group");
    if (!mg) return std::unexpected(mg.error());
    const std::array<BindGroupEntry, 4> ce = {{{0, fog.uniform, 0, 0, {}, {}},
                                               {1, {}, 0, 0, {}, *frame.depth},
                                               {4, {}, 0, 0, {}, fog.march_colour_view},
                                               {5, {}, 0, 0, {}, fog.march_distance_view}}};
    auto cg = fog_labelled(device.create_bind_group(variant.composite_layout, ce), "fog composite group");
    if (!cg) return std::unexpected(cg.error());
    fog.march_group = *mg;
    fog.composite_group = *cg;
    fog.groups_made = true;
    fog.groups_variant = vi;
    fog.groups_depth = depth_id;
    fog.groups_generation = frame.depth_generation;
    fog.groups_key = key;
  }
  // 4. The uniform.
  const FogUniform u = fog_uniform(frame);
  if (auto wr = queue.write_buffer(fog.uniform, 0, std::as_bytes(std::span(&u, 1))); !wr) {
    return std::unexpected("fog uniform: " + wr.error());
  }
  // 5. The march: every texel of both targets is written.
  {
    RenderPassDescriptor rp;
    rp.label = "fog march";
    // Both passes time under the same "fog" scope.
    rp.color_attachments.push_back({fog.march_colour_view, {}, LoadOp::Clear, StoreOp::Store, Color{0, 0, 0, 0}});
    rp.color_attachments.push_back({fog.march_distance_view, {}, LoadOp::Clear, StoreOp::Store, Color{0, 0, 0, 0}});
    if (timer) rp.timestamp_writes = timer->scope("fog");
    auto pass = encoder.begin_render_pass(rp);
    pass.set_pipeline(variant.march);
    pass.set_bind_group(0, scene_group);
    pass.set_bind_group(1, fog.march_group);
    pass.draw(3, 1);
    pass.end();
  }
  // 6. The composite onto the scene.
  {
    RenderPassDescriptor rp;
    rp.label = "fog composite";
    // Loads the existing scene colour so the blend can scale it by the fog's transmittance and add
    // the gathered light.
    rp.color_attachments.push_back({*frame.scene, {}, LoadOp::Load, StoreOp::Store, Color{}});
    if (timer) rp.timestamp_writes = timer->scope("fog");
    auto pass = encoder.begin_render_pass(rp);
    pass.set_pipeline(variant.composite);
    pass.set_bind_group(0, scene_group);
    pass.set_bind_group(1, fog.composite_group);
    pass.draw(3, 1);
    pass.end();
  }
  // Counts encoded fog passes; it is incremented only when both passes were encoded.
  ++fog.passes_encoded;
  return {};
}

// Puts the shadow lookup text first because the march's gas loop calls shadow_point. The common
// block, with the depth declaration for this MSAA setting, comes next, followed by the chosen
// stage body.
std::string fog_fragment_source(bool composite, bool msaa) {
  std::string body(shadow_lookup_source());
  body += depth_texture_source(kFogCommon, msaa);
  body += composite ? kFogComposite : kFogMarch;
  return compose_shader(body);
}

}  // namespace hv::client
