/*
 * Prepares and records the black hole's gas pass. `black_hole_params` narrows a map's well into
 * float parameters at a given clock. `hole_uniform` combines them with the frame's camera into the
 * 160-byte uniform. `run_black_hole` creates the uniform buffer once, builds one pipeline per MSAA
 * setting, and rebuilds the bind group when the variant, the depth view or its generation changes.
 * It then writes the uniform and draws one full-screen triangle over the loaded scene. The blend
 * turns the shader's output, glow in rgb and remaining transmittance in alpha, into scene x
 * transmittance + glow.
 */
#include "hv_client/render/hole.hpp"

#include "hv_client/gpu/shader_source.hpp"
#include "hv_client/render/bloom.hpp"
#include "hv_client/render/effects.hpp"
#include "hv_json/fatal.hpp"
#include "hv_sim/maps/well.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace hv::client {
namespace {

using namespace hv::gpu;

// Sent as sizes.z, this value scales the emission of both the sheet and the jets.
constexpr float kHoleGain = 2.2f;
// Sent as sizes.w, the flare scales the sheet's half height by 1 + flare x t x t. At 0.6, the
// outer edge (t = 1) is 1.6 times its given half height.
constexpr float kHoleSheetFlare = 0.6f;

// Positions are taken relative to the eye. A ray's direction comes from unprojecting the pixel at
// depth 0.5. The scene distance comes from the depth texture, and a depth of 0 or a point past
// 10000 leaves it unbounded. The sheet is sampled 56 times inside a sphere of 1.1 x outer radius.
// The jets are sampled 28 times inside a cylinder of 6 x base width, capped at plus or minus the
// jet length along the axis. Both stop at the horizon. A per-pixel jitter offsets the samples, and
// each sample adds glow weighted by the remaining transmittance, then lowers it.
constexpr std::string_view kHoleFragment = R"(
layout(std140, binding = 0) uniform HoleBlock {
  mat4 inv_vp;
  vec4 centre;  // hole minus eye, horizon radius
  vec4 axis;    // unit axis, streamer count
  vec4 disc;    // inner, outer, half height inner, half height outer
  vec4 jets;    // length, base width, tip width, spin angle
  vec4 sizes;   // width, height, gain, flare
  vec4 extra;   // clock
} hu;
layout(binding = 1) uniform DEPTH_TEXTURE depth_tex;
layout(location = 0) out vec4 frag;

const float kSky = 10000.0;

vec3 hole_unproject(vec2 px, float d) {
  vec4 h = hu.inv_vp * vec4(2.0 * px.x / hu.sizes.x - 1.0, 1.0 - 2.0 * px.y / hu.sizes.y, d, 1.0);
  return h.xyz / h.w;
}

float hole_fbm(float x, float y, float z) {
  float sum = 0.0, amp = 0.5, f = 1.0;
  for (int i = 0; i < 4; ++i) {
    sum += amp * sin(1.7 * f * x + sin(1.3 * f * y)) * cos(0.9 * f * z + sin(0.7 * f * x));
    amp *= 0.5;
    f *= 2.1;
  }
  return sum;
}

// Density in .w, colour in .rgb; p relative to the hole's centre.
vec4 hole_sheet(vec3 p) {
  vec3 ax = hu.axis.xyz;
  float inner = hu.disc.x, outer = hu.disc.y;
  float h = dot(p, ax);
  vec3 q = p - ax * h;
  float r = length(q) + 0.0001;
  float t = clamp((r - inner) / max(outer - inner, 0.0001), 0.0, 1.0);
  // The sheet thickens toward its outer edge so it still reads edge-on from the flank.
  float hmax = mix(hu.disc.z, hu.disc.w, t) * (1.0 + hu.sizes.w * t * t);
  if (r < 0.9 * inner || r > outer || abs(h) > hmax) return vec4(0.0);
  // The angular reference: across the axis from world z, or from world x when the axis is z.
  vec3 ref = cross(ax, vec3(0.0, 0.0, 1.0));
  if (length(ref) < 1e-6) ref = cross(ax, vec3(1.0, 0.0, 0.0));
  vec3 u = normalize(ref);
  vec3 v = cross(ax, u);
  float angle = wgsl_atan2(dot(q, v), dot(q, u)) + hu.jets.w;
  float spiral = 3.0 * angle - 9.0 * log(r / inner);
  float n = hole_fbm(0.012 * r + 0.6 * spiral, 0.05 * h, 2.0 * angle);
  // Without streamers the term would still ring the sheet (cos of the radius alone): none at all.
  float streamer = hu.axis.w > 0.0 ? pow(max(0.0, cos(angle * hu.axis.w - 14.0 * log(r / inner))), 4.0) : 0.0;
  float fall = 1.0 - abs(h) / max(hmax, 1.0);
  // Each streamer has a bright head near the hole that cools along its tail.
  float head = streamer * (0.3 + 0.55 * (1.0 - t)) * (1.0 + 1.6 * wgsl_smoothstep(0.35, 0.0, t));
  float density = (pow(1.0 - t, 1.8) * (0.55 + 0.5 * n) + head) * fall;
  // Gas is thin inside 420 m except along the streamers.
  density *= clamp((r - 260.0) / 160.0, 0.06, 1.0) * wgsl_smoothstep(outer, 0.8 * outer, r);
  density = clamp(density, 0.0, 2.5);
  density += 0.8 * fall * exp(-(r - inner) / 22.0) * wgsl_smoothstep(0.9 * inner, inner, r);
  vec3 c_in = vec3(0.87, 0.96, 1.0), c_mid = vec3(0.95, 0.66, 0.26), c_out = vec3(0.62, 0.25, 0.12);
  vec3 colour;
  if (t < 0.16) {
    colour = mix(c_in, c_mid, wgsl_smoothstep(0.08, 0.16, t)) * mix(2.8, 1.8, wgsl_smoothstep(0.0, 0.16, t));
  } else {
    colour = mix(c_mid, c_out, wgsl_smoothstep(0.55, 1.0, t)) * 1.4;
  }
  return vec4(colour, density);
}

// (density, core); p relative to the hole's centre.
vec2 hole_jet(vec3 p) {
  vec3 ax = hu.axis.xyz;
  float len = hu.jets.x;
  float h = dot(p, ax);
  float ah = abs(h);
  if (ah < hu.centre.w + 150.0 || ah > len) return vec2(0.0);
  float r = length(p - ax * h);
  float s = clamp(ah / max(len, 0.0001), 0.0, 1.0);
  float w = hu.jets.y * 2.6 * (0.3 + 0.95 * pow(s, 0.6)) * (1.0 - 0.45 * s * s);
  // Knots travel outward with the match clock.
  float knots = 0.62 + 0.38 * sin(0.011 * ah - 1.3 * hu.extra.x + 2.0 * sin(0.0037 * ah));
  float fade = pow(1.0 - s, 1.5) * wgsl_smoothstep(0.0, 0.05, s);
  float core = exp(-pow(r / max(0.33 * w, 0.0001), 2.0));
  float halo = exp(-pow(r / max(w, 0.0001), 2.0));
  return vec2((1.1 * core + 0.3 * halo) * knots * fade, core);
}

void main() {
  vec2 pixel = gl_FragCoord.xy;
  vec3 dir = normalize(hole_unproject(pixel, 0.5));
  float scene = 1e9;
  float d = texelFetch(depth_tex, ivec2(pixel), 0).r;
  if (d > 0.0) {
    float at = length(hole_unproject(pixel, d));
    if (at < kSky) scene = at;
  }
  vec3 c = hu.centre.xyz;
  float b = dot(c, dir);
  float perp2 = dot(c, c) - b * b;
  float rh = hu.centre.w;
  float tmax = scene;
  // The horizon's shadow stops the ray.
  if (perp2 < rh * rh && b > 0.0) tmax = min(tmax, b - sqrt(rh * rh - perp2));
  float jitter = fract(sin(dot(pixel, vec2(12.9898, 78.233))) * 43758.5453);
  vec3 emit = vec3(0.0);
  float trans = 1.0;
  float gain = hu.sizes.z;

  float rs = 1.1 * hu.disc.y;
  if (rs * rs - perp2 > 0.0) {
    float sq = sqrt(rs * rs - perp2);
    float a0 = max(b - sq, 0.0);
    float a1 = min(b + sq, tmax);
    if (a1 > a0) {
      float dt = (a1 - a0) / 56.0;
      for (int i = 0; i < 56; ++i) {
        float t = a0 + (float(i) + jitter) * dt;
        vec4 s = hole_sheet(dir * t - c);
        if (s.w > 0.0) {
          emit += trans * s.rgb * (s.w * 0.0024 * dt * gain);
          trans *= 1.0 - clamp(s.w * 0.0016 * dt, 0.0, 1.0);
        }
      }
    }
  }

  vec3 ax = hu.axis.xyz;
  float len = hu.jets.x;
  float da = dot(dir, ax);
  float ca = dot(c, ax);
  vec3 dperp = dir - ax * da;
  vec3 cperp = c - ax * ca;
  float wmax = 6.0 * hu.jets.y;
  float qa = dot(dperp, dperp);
  if (qa > 1e-8) {
    float tb = dot(cperp, dperp) / qa;
    float closest = length(dperp * tb - cperp);
    if (closest < wmax) {
      float half_chord = sqrt(max(wmax * wmax - closest * closest, 0.0) / qa);
      float a0 = max(tb - half_chord, 0.0);
      float a1 = min(tb + half_chord, tmax);
      bool empty = false;
      if (abs(da) > 1e-5) {
        float ta = (ca - len) / da;
        float tc = (ca + len) / da;
        a0 = max(a0, min(ta, tc));
        a1 = min(a1, max(ta, tc));
      } else if (abs(ca) > len) {
        empty = true;
      }
      if (!empty && a1 > a0) {
        float dt = (a1 - a0) / 28.0;
        float face = wgsl_smoothstep(1.15 * rh, 1.9 * rh, sqrt(max(perp2, 0.0)));
        for (int i = 0; i < 28; ++i) {
          float t = a0 + (float(i) + jitter) * dt;
          vec2 jc = hole_jet(dir * t - c);
          // A jet passing in front of the horizon's face fades: the jets come out from behind it.
          if (t < b) jc *= face;
          if (jc.x > 0.0) {
            vec3 colour = mix(vec3(0.36, 0.3, 0.95), vec3(0.78, 0.74, 1.0), jc.y);
            emit += trans * colour * (jc.x * 0.0022 * dt * gain);
            trans *= 1.0 - clamp(jc.x * 0.0025 * dt, 0.0, 1.0);
          }
        }
      }
    }
  }
  frag = vec4(emit, trans);
}
)";

// Prefixes an error with `what` and passes a success through unchanged.
template <class T>
std::expected<T, std::string> hole_labelled(std::expected<T, std::string> r, std::string_view what) {
  if (!r) return std::unexpected(fmt::format("{}: {}", what, r.error()));
  return r;
}

// The two variants differ only in the fragment source, which reads the depth texture in its MSAA
// or single-sample form. Both bindings are visible to the fragment stage only.
std::expected<HoleVariant, std::string> build_hole_variant(Device& device, bool msaa) {
  using BT = BindingType;
  constexpr uint32_t kFs = ShaderStage::kFragment;
  const std::array<BindGroupLayoutEntry, 2> entries = {{{0, kFs, BT::UniformBuffer, false, std::nullopt},
                                                        {1, kFs, BT::Texture, false, std::nullopt}}};
  HoleVariant v;
  auto layout = hole_labelled(device.create_bind_group_layout(entries), "hole layout");
  if (!layout) return std::unexpected(layout.error());
  v.layout = *layout;
  auto vs = hole_labelled(device.create_shader_module({"hv hole shader", ShaderStage::kVertex, fullscreen_vertex_source()}),
                          "hv hole shader");
  if (!vs) return std::unexpected(vs.error());
  auto fs = hole_labelled(device.create_shader_module({"hv hole shader", ShaderStage::kFragment, hole_fragment_source(msaa)}),
                          "hv hole shader");
  if (!fs) return std::unexpected(fs.error());
  const std::array<BindGroupLayout, 1> groups = {v.layout};
  RenderPipelineDescriptor d;
  d.label = "hv hole";
  d.layout = device.create_pipeline_layout(groups);
  d.vertex = *vs;
  d.fragment = *fs;
  d.topology = PrimitiveTopology::TriangleList;
  d.cull_mode = CullMode::None;
  d.sample_count = 1;
  // scene x remaining + glow.
  const BlendState over{{BlendOperation::Add, BlendFactor::One, BlendFactor::SrcAlpha},
                        {BlendOperation::Add, BlendFactor::One, BlendFactor::Zero}};
  // Output alpha is written as the transmittance itself, because the alpha blend keeps only the
  // source.
  d.targets.push_back({TextureFormat::Rgba16Float, over, ColorWrite::kAll});
  auto p = hole_labelled(device.create_render_pipeline(d), "hv hole");
  if (!p) return std::unexpected(p.error());
  v.pipeline = *p;
  return v;
}

}  // namespace

// The length is computed in double. A zero length makes 1/len infinite, and a NaN fails `inv > 0`;
// both give up. For example, (3, 4, 0) becomes (0.6, 0.8, 0).
std::array<float, 3> hole_axis_or_up(std::array<float, 3> a) {
  const double len = std::sqrt(double{a[0]} * a[0] + double{a[1]} * a[1] + double{a[2]} * a[2]);
  const double inv = 1.0 / len;
  if (!std::isfinite(inv) || !(inv > 0.0)) return {0.0f, 1.0f, 0.0f};
  return {static_cast<float>(a[0] * inv), static_cast<float>(a[1] * inv), static_cast<float>(a[2] * inv)};
}

BlackHoleParams black_hole_params(const sim::BlackHoleDef& well, double clock_s) {
  const auto f = [](double v) { return static_cast<float>(v); };
  BlackHoleParams p;
  p.position = well.position;
  p.horizon_radius = f(well.horizon_m);
  p.axis = hole_axis_or_up({f(well.axis[0]), f(well.axis[1]), f(well.axis[2])});
  p.streamers = well.streamers;
  p.sheet_inner = f(well.torus.inner_m);
  p.sheet_outer = f(well.torus.outer_m);
  p.half_height_inner = f(well.torus.height_m[0]);
  p.half_height_outer = f(well.torus.height_m[1]);
  p.jet_length = f(well.jets.length_m);
  p.jet_base_width = f(well.jets.width_m[0]);
  p.jet_tip_width = f(well.jets.width_m[1]);
  // Turned in double and kept within one turn, so a long match does not lose the angle's precision.
  const double turn = clock_s * well.torus.spin_dps * std::numbers::pi / 180.0;
  const double wrapped = std::isfinite(turn) ? std::fmod(turn, 2.0 * std::numbers::pi) : 0.0;
  p.spin_angle = f(wrapped);
  p.sheet_flare = kHoleSheetFlare;
  // The clock drives the jets' travelling knots; a non-finite clock freezes them at 0.
  p.clock = std::isfinite(clock_s) ? f(clock_s) : 0.0f;
  return p;
}

HoleUniform hole_uniform(const HoleFrame& frame, const BlackHoleParams& p) {
  HoleUniform u{};
  // The shader unprojects pixels with this inverse to find ray directions and scene distances.
  u.inv_vp = inverse_matrix(frame.view_proj);
  // The subtraction is done in double before narrowing, so a hole far from the world origin still
  // sits accurately relative to the eye.
  u.centre = {static_cast<float>(p.position[0] - frame.eye[0]), static_cast<float>(p.position[1] - frame.eye[1]),
              static_cast<float>(p.position[2] - frame.eye[2]), p.horizon_radius};
  // The axis is normalised again because `params` need not have come from black_hole_params.
  const auto axis = hole_axis_or_up(p.axis);
  u.axis = {axis[0], axis[1], axis[2], static_cast<float>(p.streamers)};
  u.disc = {p.sheet_inner, p.sheet_outer, p.half_height_inner, p.half_height_outer};
  u.jets = {p.jet_length, p.jet_base_width, p.jet_tip_width, p.spin_angle};
  // Width and height are at least 1, because the shader divides by them when unprojecting.
  u.sizes = {static_cast<float>(std::max(frame.width, 1u)), static_cast<float>(std::max(frame.height, 1u)), kHoleGain,
             p.sheet_flare};
  u.extra = {p.clock, 0.0f, 0.0f, 0.0f};
  return u;
}

std::expected<void, std::string> run_black_hole(HolePass& hole, Device& device, Queue& queue, CommandEncoder& encoder,
                                                const HoleFrame& frame, const BlackHoleParams& params,
                                                PassTimer* timer) {
  if (frame.scene == nullptr || frame.depth == nullptr) fatal("hole frame views");
  // The uniform buffer is made on the first run and reused by every later frame.
  if (!hole.uniform) {
    auto b = hole_labelled(device.create_buffer({"hole uniform", kHoleUniformBytes,
                                                 BufferUsage::kUniform | BufferUsage::kCopyDst, false}),
                           "hole uniform");
    if (!b) return std::unexpected(b.error());
    hole.uniform = *b;
  }
  const size_t vi = frame.msaa ? 1 : 0;
  if (!hole.variants[vi]) {
    auto v = build_hole_variant(device, frame.msaa);
    if (!v) return std::unexpected(v.error());
    hole.variants[vi] = std::move(*v);
  }
  const HoleVariant& variant = *hole.variants[vi];
  const void* depth_id = frame.depth->impl().get();
  // The group binds the depth view, so it is rebuilt when the variant changes, when the view
  // object changes (compared by its impl pointer), or when the caller bumps depth_generation.
  if (!hole.group || hole.group_variant != vi || hole.group_depth != depth_id ||
      hole.group_generation != frame.depth_generation) {
    const std::array<BindGroupEntry, 2> e = {{{0, *hole.uniform, 0, 0, {}, {}}, {1, {}, 0, 0, {}, *frame.depth}}};
    auto g = hole_labelled(device.create_bind_group(variant.layout, e), "hole group");
    if (!g) return std::unexpected(g.error());
    hole.group = *g;
    hole.group_variant = vi;
    hole.group_depth = depth_id;
    hole.group_generation = frame.depth_generation;
  }
  if (!hole.group) fatal("group");
  const HoleUniform u = hole_uniform(frame, params);
  // The uniform is written every frame before the pass, since the eye, the clock and the spin
  // change each frame.
  if (auto w = queue.write_buffer(*hole.uniform, 0, std::as_bytes(std::span(&u, 1))); !w) {
    return std::unexpected("hole uniform: " + w.error());
  }
  RenderPassDescriptor rp;
  rp.label = "black hole gas";
  // The scene is loaded rather than cleared, so the blend has something to dim and add glow onto.
  rp.color_attachments.push_back({*frame.scene, {}, LoadOp::Load, StoreOp::Store, Color{}});
  if (timer) rp.timestamp_writes = timer->scope("hole");
  auto pass = encoder.begin_render_pass(rp);
  pass.set_pipeline(variant.pipeline);
  pass.set_bind_group(0, *hole.group);
  // Three vertices of the full-screen vertex shader cover every pixel with one triangle.
  pass.draw(3, 1);
  pass.end();
  ++hole.passes_encoded;
  return {};
}

// The MSAA flag selects how the depth texture is declared before the shader is composed.
std::string hole_fragment_source(bool msaa) { return compose_shader(depth_texture_source(kHoleFragment, msaa)); }

}  // namespace hv::client
