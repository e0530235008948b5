/*
 * Builds the GLSL source of the physically based model shader: one vertex stage, one fragment
 * stage and a set of helpers that other shaders can reuse. The fragment text is a concatenation
 * whose order matters, because GLSL needs each declaration before its use: a caller-supplied
 * header, scene globals, shadow lookup, helpers, varyings, bindings with env and env_diffuse, the
 * glass module, the glass entry points and finally main. Both stages declare their shared
 * interface from one table, so their locations agree. pbr_variant_defines turns a packed key into
 * preprocessor defines that fix a material's flags and draw kinds as constants, and each assembled
 * text passes through gpu::compose_shader.
 */
#include "hv_client/render/pbr_shader.hpp"
#include "hv_client/render/pbr_glass.hpp"

#include "hv_client/gpu/shader_source.hpp"
#include "hv_client/render/flat_shader.hpp"
#include "hv_client/render/pbr.hpp"
#include "hv_client/render/shadow.hpp"

#include <fmt/format.h>

#include <array>

namespace hv::client {
namespace {

// GLSL helpers for the model shader, also returned alone by pbr_shading_helpers. value_noise
// blends hash21 at the four lattice corners with smoothstep weights: at p = (2.5, 0.0), f = (0.5,
// 0) and u = (0.5, 0), so the result is the mean of the hashes at (2, 0) and (3, 0). rock_noise
// does the same over hash_i, an integer hash divided by 2^32 - 1 into [0, 1]. crater_field scans
// the 27 surrounding cells, each with a jittered centre and a radius in [0.18, 0.48), and keeps
// the least distance measured in radii: pit is 1 within 0.55 radii and 0 past 1, and rim is
// nonzero only between 0.75 and 1.35.
constexpr std::string_view kHelpers = R"(
const float PI = 3.14159265;

float hash21(vec2 p) {
  vec2 q = fract(p * vec2(123.34, 456.21));
  q = q + dot(q, q + 45.32);
  return fract(q.x * q.y);
}

float value_noise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  vec2 u = f * f * (3.0 - 2.0 * f);
  float a = hash21(i);
  float b = hash21(i + vec2(1.0, 0.0));
  float c = hash21(i + vec2(0.0, 1.0));
  float d = hash21(i + vec2(1.0, 1.0));
  return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

uint hash_i_bits(ivec2 c) {
  uint h = uint(c.x) * 747796405u + uint(c.y) * 2891336453u + 277803737u;
  h = ((h >> ((h >> 28u) + 4u)) ^ h) * 277803737u;
  return (h >> 22u) ^ h;
}

// For lattices too large for hash21's float products.
float hash_i(ivec2 c) { return float(hash_i_bits(c)) * (1.0 / 4294967295.0); }

float rock_noise(vec2 p) {
  vec2 fl = floor(p);
  ivec2 i = ivec2(fl);
  vec2 f = p - fl;
  vec2 u = f * f * (3.0 - 2.0 * f);
  float a = hash_i(i);
  float b = hash_i(i + ivec2(1, 0));
  float c = hash_i(i + ivec2(0, 1));
  float d = hash_i(i + ivec2(1, 1));
  return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

// Cellular pits: (pit, rim).
vec2 crater_field(vec3 p) {
  vec3 c = floor(p);
  float best = 9.0;
  for (int x = -1; x <= 1; ++x) {
    for (int y = -1; y <= 1; ++y) {
      for (int z = -1; z <= 1; ++z) {
        vec3 cell = c + vec3(float(x), float(y), float(z));
        vec3 h = fract(sin(vec3(dot(cell, vec3(127.1, 311.7, 74.7)), dot(cell, vec3(269.5, 183.3, 246.1)),
                                dot(cell, vec3(113.5, 271.9, 124.6)))) * 43758.5453);
        float r = 0.18 + 0.3 * h.x;
        best = min(best, length(cell + h - p) / r);
      }
    }
  }
  float pit = 1.0 - wgsl_smoothstep(0.55, 1.0, best);
  float rim = wgsl_smoothstep(0.75, 1.0, best) * (1.0 - wgsl_smoothstep(1.0, 1.35, best));
  return vec2(pit, rim);
}

// The split-sum environment term as a scale and bias of F0 (an analytic fit).
vec2 env_dfg(float rough, float n_dot_v) {
  const vec4 c0 = vec4(-1.0, -0.0275, -0.572, 0.022);
  const vec4 c1 = vec4(1.0, 0.0425, 1.04, -0.04);
  vec4 r = rough * c0 + c1;
  float a004 = min(r.x * r.x, exp2(-9.28 * n_dot_v)) * r.x + r.y;
  return vec2(-1.04, 1.04) * a004 + r.zw;
}

float spec_occlusion(float n_dot_v, float ao, float rough) {
  return clamp(pow(n_dot_v + ao, exp2(-16.0 * rough - 1.0)) - 1.0 + ao, 0.0, 1.0);
}

float ggx(float n_dot_h, float a) {
  float a2 = a * a;
  float d = n_dot_h * n_dot_h * (a2 - 1.0) + 1.0;
  return a2 / (PI * d * d);
}

float smith(float n_dot_v, float n_dot_l, float a) {
  float k = a / 2.0;
  return (n_dot_v / (n_dot_v * (1.0 - k) + k)) * (n_dot_l / (n_dot_l * (1.0 - k) + k));
}

// The built-in nebula, for models under no map sky.
vec3 env_analytic(vec3 dir, float rough, vec3 sun_dir) {
  const vec3 up = vec3(0.20, 0.24, 0.42);
  const vec3 down = vec3(0.07, 0.05, 0.05);
  vec3 c = mix(down, up, wgsl_smoothstep(0.0, 1.0, dir.y * 0.5 + 0.5));
  c = c + vec3(0.55, 0.42, 0.30) * pow(max(dot(dir, sun_dir), 0.0), 6.0) * 0.6;
  return mix(c, (up + down) / 2.0, rough * rough * 0.6);
}

// Irradiance from nine spherical-harmonic coefficients (rgb of each).
vec3 sh_irradiance(vec4 sh[9], vec3 n) {
  return sh[0].rgb * 0.282095 + sh[1].rgb * 0.488603 * n.y + sh[2].rgb * 0.488603 * n.z +
         sh[3].rgb * 0.488603 * n.x + sh[4].rgb * 1.092548 * n.x * n.y + sh[5].rgb * 1.092548 * n.y * n.z +
         sh[6].rgb * 0.315392 * (3.0 * n.z * n.z - 1.0) + sh[7].rgb * 1.092548 * n.x * n.z +
         sh[8].rgb * 0.546274 * (n.x * n.x - n.y * n.y);
}
)";

// Vertex stage. Attributes 4 to 7 are the columns of a model matrix and 8 the livery value.
// Normals go through the cofactor of the 3x3 part, not the matrix itself: under a stretch of 2
// along x the cofactor is diag(1, 2, 2), so a normal (1, 1, 0) becomes (1, 2, 0), still at right
// angles to the stretched surface direction (2, -1, 0). v_obj scales the object position by the
// length of the first column only. The cabin light directions turn with the model; v_lamp is left
// unnormalised because the fragment stage measures from v_world to it as a point.
constexpr std::string_view kVertex = R"(
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec4 tangent;
layout(location = 3) in vec2 uv;
layout(location = 4) in vec4 m0;
layout(location = 5) in vec4 m1;
layout(location = 6) in vec4 m2;
layout(location = 7) in vec4 m3;
layout(location = 8) in vec4 livery;

const vec3 CABIN_KEY = vec3(-0.35, 0.80, 0.45);
const vec3 CABIN_FILL = vec3(0.70, 0.30, -0.45);
const vec3 CABIN_LAMP = vec3(-0.50, -0.05, -0.40);

void main() {
  mat4 model = mat4(m0, m1, m2, m3);
  vec4 w = model * vec4(position, 1.0);
  mat3 m3x = mat3(model);
  vec3 c0 = m3x[0], c1 = m3x[1], c2 = m3x[2];
  // The cofactor matrix keeps normals right under uneven stretching (scenery).
  mat3 cof = mat3(cross(c1, c2), cross(c2, c0), cross(c0, c1));
  vec3 n = normalize(cof * normal);
  vec3 t = normalize(m3x * tangent.xyz);
  gl_Position = g.view_proj * w;
  v_world = w.xyz;
  v_obj = position * length(c0);
  v_normal = n;
  v_tangent = t;
  // Its length carries |tangent.w|, which the canopy uses.
  v_bitangent = cross(n, t) * tangent.w;
  v_uv = uv;
  v_livery = livery;
  v_key = normalize(m3x * CABIN_KEY);
  v_fill = normalize(m3x * CABIN_FILL);
  v_lamp = m3x * CABIN_LAMP;
}
)";

constexpr std::string_view kFragmentBindings = R"(
layout(std140, binding = 16) uniform MaterialBlock {
  vec4 base;
  vec4 emissive;
  vec4 params;  // metallic, roughness, occlusion strength, flags
} mat;
layout(binding = 17) uniform sampler2D base_tex;
layout(binding = 18) uniform sampler2D normal_tex;
layout(binding = 19) uniform sampler2D orm_tex;
layout(binding = 20) uniform sampler2D emissive_tex;

layout(std140, binding = 32) uniform SkyBlock {
  vec4 sun;
  vec4 flags;  // x: 1 with a map sky cube; y: its last mip; z: the diffuse floor
  vec4 sh[9];
  vec4 blast_pos[2];
  vec4 blast_col[2];
  vec4 glass[4];
  vec4 glass_axes[2];
} sky;
layout(binding = 33) uniform samplerCube sky_cube;

layout(location = 0) out vec4 frag;

const vec3 CABIN_FILL_COL = vec3(0.22, 0.46, 0.95);
const vec3 CABIN_KEY_COL = vec3(1.0, 0.76, 0.52);
const vec3 CABIN_RIM_COL = vec3(1.0, 0.60, 0.34);
// What a livery material shows when the draw gives no team colour.
const vec3 LIVERY_DEFAULT = vec3(0.86, 0.47, 0.20);

float spec_aa(vec3 n, float rough) {
  vec3 du = dFdx(n);
  vec3 dv = dFdy(n);
  float variance = 0.25 * (dot(du, du) + dot(dv, dv));
  float kernel = min(2.0 * variance, 0.18);
  float a = rough * rough;
  return clamp(sqrt(sqrt(clamp(a * a + kernel, 0.0, 1.0))), 0.045, 1.0);
}

vec3 env(vec3 dir, float rough, vec3 sun_dir) {
  if (sky.flags.x > 0.5) return textureLod(sky_cube, dir, rough * sky.flags.y).rgb;
  return env_analytic(dir, rough, sun_dir);
}

vec3 env_diffuse(vec3 n, vec3 sun_dir) {
  if (sky.flags.x > 0.5) return max(sh_irradiance(sky.sh, n), vec3(sky.flags.z));
  return env_analytic(n, 1.0, sun_dir);
}

vec3 triplanar_weights(vec3 n) {
  vec3 a = abs(normalize(n));
  return a / max(a.x + a.y + a.z, 0.0001);
}

float tri_noise(vec3 pm, vec3 tw, float s, vec3 k) {
  return value_noise(pm.yz / s + k.x) * tw.x + value_noise(pm.xz / s + k.y) * tw.y +
         value_noise(pm.xy / s + k.z) * tw.z;
}

float tri_rock(vec3 pm, vec3 wt, float s, float k) {
  return rock_noise(pm.yz * s + k) * wt.x + rock_noise(pm.xz * s + k) * wt.y + rock_noise(pm.xy * s + k) * wt.z;
}
)";

// The three glass kinds as the model shader calls them, over this draw's varyings and sky.
constexpr std::string_view kGlassEntries = R"(
GlassView frag_glass_view() { return glass_view(v_world, v_normal, gl_FrontFacing, g.light_dir.xyz); }
vec4 glass() {
  // The canopy mesh carries the height up the pane in |tangent.w| - 1.
  float pt = clamp(length(v_bitangent) - 1.0, 0.0, 1.0);
  return canopy_glass_shade(frag_glass_view(), v_world, v_uv, pt, sky.sun.rgb, sky.glass, sky.glass_axes);
}
vec4 instrument_glass(bool round_pane) { return instrument_glass_shade(frag_glass_view(), v_uv, round_pane); }
vec4 glass_pane() { return glass_pane_shade(frag_glass_view(), mat.base); }
)";

// Fragment main. Flag bits: 8 canopy, 256 instrument lens (512 round), 64 plain pane, 1 emission
// from base alpha, 2 two-channel normal map, 4 livery, 16 tint, 32 glow from base colour times
// alpha, 128 cavern, 1024 plating. The glass bits are tested in that order, so a material with
// several takes the first, and glass returns before the distance fog. Draw kinds come from
// v_livery.w, each gated by a PBR_KINDS bit: a negative value is a cabin; 3.2 with tint is
// scenery, piece and tower; 4.7 is farm and village; 2.0 is a wreck, since tower and farm exclude
// it.
constexpr std::string_view kFragmentMain = R"(
// A variant of the shader is made for one material and the draw kinds of its instances: the
// material's flags and the kinds become constants, so the code of every other material and kind
// is left out (a software rasteriser runs both sides of a branch whether any pixel takes it or not).
// Without a variant, the flags come from the material and every kind is possible.
#ifndef PBR_KINDS
#define PBR_KINDS 63
#endif

void main() {
#ifdef PBR_MAT_FLAGS
  uint flags = PBR_MAT_FLAGS;
#else
  uint flags = uint(mat.params.w + 0.5);
#endif
  // 1. Glass returns at once; the material is the same for every pixel of a draw.
  if ((flags & 8u) != 0u) {
    frag = glass();
    return;
  }
  if ((flags & 256u) != 0u) {
    frag = instrument_glass((flags & 512u) != 0u);
    return;
  }
  if ((flags & 64u) != 0u) {
    frag = glass_pane();
    return;
  }
  bool f_mask = (flags & 1u) != 0u;
  bool f_two = (flags & 2u) != 0u;
  bool f_livery = (flags & 4u) != 0u;
  bool f_tint = (flags & 16u) != 0u;
  bool f_hue = (flags & 32u) != 0u;
  bool f_cavern = (flags & 128u) != 0u;
  bool f_plating = (flags & 1024u) != 0u;

  float a = v_livery.w;
  bool cabin = (PBR_KINDS & 1) != 0 && a < 0.0;
  bool scenery = (PBR_KINDS & 2) != 0 && f_tint && a > 0.0;
  bool piece = (PBR_KINDS & 2) != 0 && f_tint && a > 0.0 && a < 3.5;
  bool rock = (PBR_KINDS & 4) != 0 && a > 1.1 && a < 1.5;
  bool tower = (PBR_KINDS & 8) != 0 && a > 2.5 && a < 3.5;
  bool farm = (PBR_KINDS & 16) != 0 && a > 3.5;
  bool village = (PBR_KINDS & 16) != 0 && a > 4.5;
  bool wreck = (PBR_KINDS & 32) != 0 && a > 1.5 && !tower && !farm;
  vec3 team = a > 0.0 ? v_livery.rgb : LIVERY_DEFAULT;

  // 2. Samples (a cavern keeps only the average of its orm).
  vec4 base_s = texture(base_tex, v_uv);
  vec3 orm = texture(orm_tex, v_uv).rgb;
  if (f_cavern) orm = textureLod(orm_tex, v_uv, 9.0).rgb;
  vec3 emi_tex = texture(emissive_tex, v_uv).rgb;
  vec3 n_s = texture(normal_tex, v_uv).rgb;

  // 3. Emission mask.
  vec3 emi = f_mask ? vec3(base_s.a) : emi_tex;
  if (f_hue) {
    emi = base_s.rgb * base_s.a;
    if (f_livery) emi = emi * team;
  }

  // 4. Tangent-space normal.
  vec3 nm;
  if (f_two) {
    vec2 nxy = n_s.xy * 2.0 - 1.0;
    nm = vec3(nxy, sqrt(max(1.0 - dot(nxy, nxy), 0.0)));
  } else {
    nm = n_s * 2.0 - 1.0;
  }

  // 5, 6. Tint and the surface values.
  vec3 tint = mat.base.rgb;
  if (f_livery) tint = team;
  if (piece) tint = tint * v_livery.rgb;
  float metal = clamp(orm.b * mat.params.x, 0.0, 1.0);
  float rough_tex = clamp(orm.g * mat.params.y, 0.045, 1.0);
  float ao = mix(1.0, orm.r, mat.params.z);
  vec3 base = base_s.rgb * tint;

  // 7. Cabin grime.
  if (cabin) {
    float g1 = value_noise(v_uv * 520.0);
    float g2 = value_noise(v_uv * 90.0 + vec2(7.3, 1.7));
    float grime = wgsl_smoothstep(0.52, 0.86, 0.4 * g1 + 0.6 * g2) * (0.35 + 0.65 * (1.0 - ao));
    base = base * (1.0 - 0.5 * grime) * mix(vec3(1.0), vec3(0.82, 0.76, 0.66), 0.6 * grime);
  }

  vec3 pm = v_obj;
  // 8. Scenery overlay.
  if (scenery) {
    vec3 tw = triplanar_weights(v_normal);
    float blotch = 0.6 * tri_noise(pm, tw, 25.0, vec3(0.0, 3.7, 7.1)) + 0.4 * tri_noise(pm, tw, 7.0, vec3(1.3, 5.2, 9.4));
    float grain = tri_noise(pm, tw, 0.9, vec3(0.0, 2.2, 4.4));
    float side = 1.0 - tw.y;
    float streak = wgsl_smoothstep(0.5, 0.85, value_noise(vec2((pm.x + pm.z) * 0.6, pm.y * 0.03))) * side;
    float grime = wgsl_smoothstep(0.35, 0.8, blotch);
    base = base * (1.0 - 0.35 * grime - 0.3 * streak) * (0.88 + 0.24 * grain);
    float hue = value_noise(pm.xz / 40.0 + vec2(pm.y / 40.0, 2.0));
    base = base * mix(vec3(0.86, 0.9, 0.98), vec3(1.1, 0.98, 0.84), hue);
    if (farm) {
      vec2 cell = vec2((pm.x + pm.z) * 0.16, pm.y * 0.22);
      vec2 fc = fract(cell);
      float window = step(0.28, fc.x) * step(fc.x, 0.72) * step(0.3, fc.y) * step(fc.y, 0.68);
      float lit = step(0.45, value_noise(floor(cell) * 1.7 + vec2(3.0, 8.0)));
      float hv = fract(fract(a) * 13.7);
      if (village) {
        vec3 wall = hv <= 0.33 ? vec3(0.72, 0.64, 0.50) : (hv <= 0.66 ? vec3(0.66, 0.72, 0.74) : vec3(0.84, 0.62, 0.40));
        base = mix(base, wall, 0.62);
        float boards = step(0.9, fract(0.45 * pm.x + 0.45 * pm.z + 10.0 * hv));
        base = base * (1.0 - 0.12 * boards * side);
      }
      base = mix(base, vec3(1.0, 0.82, 0.45), window * lit * side * 0.9);
      base = base * mix(0.55, 1.0, wgsl_smoothstep(0.1, 3.5, pm.y));
      float roof = wgsl_smoothstep(0.45, 0.8, tw.y);
      float wear = 0.6 * value_noise(pm.xz * 0.18 + vec2(4.0, 1.0)) + 0.4 * value_noise(pm.xz * 0.9);
      vec3 factor = hv > 0.5 ? vec3(0.78, 0.82, 0.95) : vec3(1.25, 0.8, 0.6);
      base = mix(base, base * factor, roof * wgsl_smoothstep(0.45, 0.75, wear) * 0.7);
      base = base * (1.0 + 0.25 * roof * (1.0 - wgsl_smoothstep(0.0, 0.2, abs(fract(0.05 * pm.y) - 0.5))));
      float eave = 1.0 - wgsl_smoothstep(0.0, 0.25, 2.0 * abs(fract(0.12 * pm.y) - 0.5));
      base = base * (1.0 - 0.35 * roof * eave);
    }
  }

  // 9. Weathered tower.
  if (tower) {
    vec3 q = v_obj;
    float across = 0.9 * q.x + 0.7 * q.z;
    float streak = wgsl_smoothstep(0.45, 0.8, value_noise(vec2(0.35 * across, 0.004 * q.y))) *
                   (0.6 + 0.4 * value_noise(vec2(2.1 * across, 0.05 * q.y)));
    float end_m = 500.0 - abs(q.y);
    float scorch = (1.0 - wgsl_smoothstep(30.0, 230.0, end_m)) * (0.55 + 0.45 * value_noise(vec2(0.08 * across, 0.03 * q.y)));
    float pool = 1.0 - wgsl_smoothstep(-500.0, -240.0, q.y);
    float speck = wgsl_smoothstep(0.6, 0.9, value_noise(q.xz * 0.6 + vec2(q.y, q.y) * 0.4));
    base = base * (1.0 - 0.5 * streak) * mix(vec3(1.0), vec3(0.78, 0.72, 0.62), 0.5 * streak + 0.4 * pool);
    base = base * (1.0 - 0.18 * speck * (1.0 - ao + 0.3));
    float node = 1.0 - wgsl_smoothstep(4.0, 22.0, 120.0 * abs(fract(q.y / 120.0 + 0.5) - 0.5));
    float soot = node * (0.5 + 0.5 * value_noise(vec2(0.3 * across, 0.1 * q.y)));
    base = mix(base, base * vec3(0.10, 0.08, 0.07), clamp(max(1.25 * scorch, 0.95 * soot), 0.0, 0.95));
    float corrosion = clamp(0.9 * node + 0.7 * pool + 0.25 * streak, 0.0, 1.0) *
                      wgsl_smoothstep(0.3, 0.7, value_noise(vec2(0.5 * across, 0.02 * q.y)));
    base = mix(base, vec3(0.34, 0.16, 0.07) * (0.5 + base.r), 0.6 * corrosion);
    float pits = wgsl_smoothstep(0.64, 0.82, value_noise(vec2(1.9 * across, 0.9 * q.y)));
    base = base * (1.0 - 0.28 * pits * (0.5 + 0.5 * pool + 0.3 * streak));
  }

  // 10. Cavern wall.
  float rock_h = 0.0;
  if (f_cavern) {
    vec3 fw = normalize(cross(dFdx(v_world), dFdy(v_world)));
    vec3 wt = pow(abs(fw), vec3(12.0));
    wt = wt / max(wt.x + wt.y + wt.z, 0.0001);
    float d1 = tri_rock(pm, wt, 0.045, 0.0);
    float d2 = tri_rock(pm, wt, 0.19, 3.1);
    float d3 = tri_rock(pm, wt, 0.55, 7.7);
    rock_h = clamp((0.4 * d1 + 0.3 * d2 + 0.3 * d3 - 0.38) * 2.4 + 0.5, 0.0, 1.0);
    float facing = abs(dot(fw, normalize(-v_world)));
    rock_h = mix(0.5, rock_h, 0.2 + 0.8 * wgsl_smoothstep(0.3, 0.7, facing));
    vec3 low = textureLod(base_tex, v_uv, 9.0).rgb * tint;
    base = mix(base, low, 0.97) * (0.3 + 1.5 * rock_h);
  }

  // 11. Scenery rock.
  if (rock) {
    vec2 big = crater_field(v_obj / 16.0);
    vec2 small = crater_field(v_obj / 2.6 + vec3(5.3, 1.1, 8.7));
    float keep = 1.0 - wgsl_smoothstep(0.4, 1.6, length(fwidth(v_obj)));
    rock_h = (f_cavern ? rock_h : 0.5) + 0.6 * (big.y - big.x) + 0.35 * (small.y - small.x) * keep;
    base = base * (1.0 - 0.65 * big.x - 0.35 * small.x * keep) * (1.0 + 0.35 * big.y);
    float pit = wgsl_smoothstep(0.62, 0.8, value_noise(v_obj.xz * 1.7 + vec2(v_obj.y, v_obj.y) * 1.3));
    float streak = wgsl_smoothstep(0.55, 0.85, value_noise(vec2(0.9 * v_obj.x + 0.6 * v_obj.z, 0.12 * v_obj.y)));
    base = base * (1.0 - 0.3 * pit);
    base = mix(base, base * vec3(1.3, 0.8, 0.55), 0.4 * streak);
    base = mix(base, base * vec3(1.25, 1.18, 1.05) + 0.03, 0.35 * big.x * (1.0 - big.y));
  }

  // 12. Capital hull plating: procedural panels in object metres.
  float plate_h = 0.0;
  float rough_add = 0.0;
  if (f_plating) {
    vec3 fo = abs(cross(dFdx(v_obj), dFdy(v_obj)));
    int axis = (fo.y >= fo.x && fo.y >= fo.z) ? 1 : ((fo.z >= fo.x && fo.z >= fo.y) ? 2 : 0);
    float fa = float(axis);
    vec2 pu = axis == 0 ? v_obj.yz + vec2(3.7, 9.1) : (axis == 1 ? v_obj.xz + vec2(17.3, 5.9) : v_obj.xy + vec2(8.1, 21.7));
    float band = floor(pu.y / 12.0);
    bool tall = hash21(vec2(band, fa + 3.0)) < 0.35;
    float ph = tall ? 12.0 : 6.0;
    float yy = pu.y - 12.0 * band;
    float subrow = tall ? 0.0 : floor(yy / 6.0);
    float ly = (tall ? yy : yy - 6.0 * subrow) / ph;
    float row_id = 2.0 * band + subrow;
    float wpick = hash21(vec2(row_id, fa + 11.0));
    float pw = wpick > 0.66 ? 18.0 : (wpick > 0.33 ? 12.0 : 8.0);
    float cx = (pu.x + hash21(vec2(row_id, fa + 23.0)) * 36.0) / pw;
    vec2 panel_id = vec2(floor(cx), row_id);
    float lx = fract(cx);
    float dm = min(min(lx, 1.0 - lx) * pw, min(ly, 1.0 - ly) * ph);
    float fp = max(length(fwidth(v_obj)), 0.0001);
    float seam = 1.0 - wgsl_smoothstep(0.11 - fp, 0.11 + fp, dm);
    float coverage = mix(0.04, seam, 1.0 - wgsl_smoothstep(0.11, 0.66, fp));
    float id_hash = hash21(panel_id + vec2(31.0 * fa, 7.0 * fa));
    float far_fade = 1.0 - wgsl_smoothstep(1.0, 4.0, fp);
    float replaced = hash21(panel_id * 1.7 + vec2(13.0 * fa, 5.5)) > 0.93 ? 1.0 : 0.0;
    float tone = (id_hash - 0.5) * 0.12 * far_fade + replaced * 0.16 * (id_hash - 0.4) * far_fade;
    base = base * (1.0 + tone) * (1.0 - 0.3 * coverage);
    plate_h = -0.03 * coverage;
    rough_add = 0.12 * replaced * far_fade;
    float fine = 1.0 - wgsl_smoothstep(0.12, 0.8, fp);
    float scratch = id_hash > 0.66
                        ? wgsl_smoothstep(0.9, 0.98, value_noise(vec2(1.3 * pu.x, 9.0 * pu.y) + vec2(40.0 * id_hash, 3.1))) * fine
                        : 0.0;
    vec2 gs = axis == 2 ? vec2(0.35 * pu.x, 0.045 * pu.y) : vec2(0.045 * pu.x, 0.35 * pu.y);
    float grime = axis == 1 ? 0.0
                            : wgsl_smoothstep(0.55, 0.95, value_noise(gs + vec2(17.0 * id_hash, 4.4))) * (0.35 + 0.65 * id_hash);
    vec3 fc = cross(dFdx(v_obj), dFdy(v_obj));
    vec3 fn = fc / max(length(fc), 1e-9);
    if (dot(cross(dFdx(v_world), dFdy(v_world)), v_normal) < 0.0) fn = -fn;
    float dust = wgsl_smoothstep(0.7, 0.95, fn.y) * (0.55 + 0.45 * value_noise(pu * 0.6 + vec2(7.7, 2.2)));
    base = base * (1.0 - 0.14 * grime) * (1.0 + 0.12 * scratch);
    base = mix(base, base * 1.12 + 0.035, 0.55 * dust);
    rough_add = rough_add + 0.22 * dust + 0.12 * grime - 0.2 * scratch;
  }

  // 13. The shading frame; caverns take the face normal and no normal map.
  vec3 gn = normalize(v_normal);
  vec3 tg = normalize(v_tangent);
  vec3 bt = normalize(v_bitangent);
  if (!gl_FrontFacing) {
    gn = -gn;
    bt = -bt;
  }
  if (f_cavern) {
    vec3 ff = cross(dFdx(v_world), dFdy(v_world));
    if (length(ff) > 1e-10) {
      ff = normalize(ff);
      if (dot(ff, gn) < 0.0) ff = -ff;
      gn = normalize(mix(gn, ff, 0.85));
      tg = normalize(tg - gn * dot(tg, gn) + vec3(1e-4, 2e-4, 3e-4));
      bt = cross(gn, tg);
    }
    nm = vec3(0.0, 0.0, 1.0);
  }
  vec3 n = normalize(tg * nm.x + bt * nm.y + gn * nm.z);

  // 14. Bumps from a height by its screen derivatives.
  vec3 dp1 = dFdx(v_world);
  vec3 dp2 = dFdy(v_world);
  vec3 r1 = cross(dp2, n);
  vec3 r2 = cross(n, dp1);
  float det = dot(dp1, r1);
  if (f_cavern || rock) {
    vec3 grad = sign(det) * (dFdx(rock_h) * r1 + dFdy(rock_h) * r2);
    n = normalize(abs(det) * n - 0.55 * grad);
  }
  if (f_plating) {
    vec3 grad = sign(det) * (dFdx(plate_h) * r1 + dFdy(plate_h) * r2);
    n = normalize(abs(det) * n - grad);
  }

  // 15. Surface terms.
  float rough = spec_aa(n, clamp(rough_tex + rough_add, 0.045, 1.0));
  vec3 v = normalize(-v_world);
  vec3 l = farm ? normalize(v_livery.rgb) : normalize(-g.light_dir.xyz);
  float n_dot_v = max(dot(n, v), 0.001);
  // Rounding can lift a dot of unit vectors past 1; pow of a negative base is undefined.
  float omv = max(1.0 - n_dot_v, 0.0);
  float alpha = rough * rough;
  float edge = clamp(length(fwidth(gn)) * 6.0, 0.0, 1.0);
  vec3 f0 = mix(vec3(0.04), base, metal);
  vec3 diffuse = base * (1.0 - metal);

  // 16. Sun.
  vec3 sun = sky.sun.rgb;
  float n_dot_l = farm ? clamp((dot(n, l) + 0.5) / 1.5, 0.0, 1.0) : max(dot(n, l), 0.0);
  vec3 h = normalize(v + l);
  vec3 F = f0 + (1.0 - f0) * pow(max(1.0 - max(dot(h, v), 0.0), 0.0), 5.0);
  vec3 spec = ggx(max(dot(n, h), 0.0), alpha) * smith(n_dot_v, max(n_dot_l, 0.001), alpha) * F /
              max(4.0 * n_dot_v * max(n_dot_l, 0.001), 0.001);
  float shadow = shadow_factor(v_world, gn, l, gl_FragCoord.xy);
  float lit_by_sun = farm ? 1.0 : shadow;
  vec2 dfg = env_dfg(rough, n_dot_v);
  float ess = max(dfg.x + dfg.y, 0.05);
  vec3 ms = 1.0 + f0 * (1.0 / ess - 1.0);
  vec3 direct = (diffuse * (1.0 - F) / PI + spec * ms) * sun * n_dot_l * lit_by_sun;
  vec3 debug_sun = direct;

  // 17. Blast lights; a cabin takes only those aimed at the player.
  for (int i = 0; i < 2; ++i) {
    vec4 bp = sky.blast_pos[i];
    if (cabin && !(bp.w < 0.0)) continue;
    vec3 to = bp.xyz - v_world;
    float d2 = dot(to, to);
    float reach = max(abs(bp.w), 1.0);
    float q = d2 / (reach * reach);
    float att = (1.0 - min(q, 1.0)) * (1.0 - min(q, 1.0)) / (1.0 + 4.0 * q);
    vec3 lb = to / sqrt(max(d2, 0.0001));
    float wrap = clamp((dot(n, lb) + 0.25) / 1.25, 0.0, 1.0);
    float gate = 1.0;
    float att_c = att;
    if (cabin) {
      float nl = max(dot(n, lb), 0.0);
      wrap = nl * nl;
      gate = nl;
      att_c = att * att;
    }
    vec3 hb = normalize(v + lb);
    vec3 spec_b = f0 * pow(max(dot(n, hb), 0.0), clamp(2.0 / max(alpha * alpha, 0.004) - 2.0, 2.0, 256.0));
    vec3 colour = sky.blast_col[i].rgb * sky.blast_col[i].w * att_c * (cabin ? 0.55 : 1.0);
    direct += (diffuse / PI * wrap + 0.5 * spec_b * gate) * colour;
  }

  // 18. Cool fill from the other side.
  vec3 l2 = normalize(vec3(-l.x, 0.25, -l.z));
  float share = rock ? 0.4 : (piece ? 0.35 : 1.0);
  vec3 fill = diffuse / PI * vec3(0.35, 0.45, 0.80) * 1.6 * max(dot(n, l2), 0.0) * share;
  direct += fill;

  // 19. One neutral light from below and ahead, for review stills.
  if (REVIEW_FILL > 0.0) direct += diffuse / PI * REVIEW_FILL * max(dot(n, normalize(vec3(-0.2, -0.8, 0.5))), 0.0);

  // 20. Cabin lighting.
  vec3 rim = vec3(0.0);
  float emissive_sum = mat.emissive.r + mat.emissive.g + mat.emissive.b;
  if (cabin) {
    direct += diffuse / PI * v_livery.rgb * (-a) * max(dot(n, v), 0.0) / (0.15 + dot(v_world, v_world));
    vec3 k = v_key;
    float wrap = clamp((dot(n, k) + 0.05) / 1.05, 0.0, 1.0);
    float n_dot_k = max(dot(n, k), 0.001);
    vec3 spec_k = ggx(max(dot(n, normalize(v + k)), 0.0), alpha) * smith(n_dot_v, n_dot_k, alpha) * f0 /
                  max(4.0 * n_dot_v * n_dot_k, 0.001);
    float contact = mix(1.0, pow(ao, 4.0), 0.95);
    direct += (diffuse / PI * wrap + 6.0 * spec_k * max(dot(n, k), 0.0)) * CABIN_KEY_COL * 8.0 * contact;
    float up = n.y * 0.5 + 0.5;
    direct += diffuse * (vec3(0.30, 0.40, 0.65) * up + vec3(0.16, 0.12, 0.09) * (1.0 - up)) * 0.9 * contact;
    direct += diffuse * CABIN_FILL_COL * clamp((dot(n, v_fill) + 0.3) / 1.3, 0.0, 1.0) * 5.0 * contact;
    vec3 t = v_lamp - v_world;
    direct += diffuse * vec3(1.0, 0.62, 0.28) * clamp((dot(n, normalize(t)) + 0.2) / 1.2, 0.0, 1.0) * 7.0 /
              (0.05 + dot(t, t)) * contact * (emissive_sum > 0.3 ? 0.25 : 1.0);
    direct = direct * mix(1.0, contact, 0.5);
    rim = (diffuse * 0.6 + f0 * 0.5) * CABIN_RIM_COL * pow(omv, 3.0) *
          (0.35 + 0.65 * max(dot(n, k) * 0.5 + 0.5, 0.0)) * 3.0 * contact;
    rim += (diffuse * 0.6 + f0) * CABIN_FILL_COL * pow(omv, 2.0) * max(dot(n, v_fill), 0.0) * 2.4 * contact;
    rim += (diffuse * 0.8 + f0) * CABIN_KEY_COL * edge * (0.25 + 0.75 * max(dot(n, k), 0.0)) * 2.4;
    vec3 spill = f_mask ? vec3(textureLod(base_tex, v_uv, 4.0).a + textureLod(base_tex, v_uv, 6.0).a)
                        : textureLod(emissive_tex, v_uv, 4.0).rgb + textureLod(emissive_tex, v_uv, 6.0).rgb;
    if (emissive_sum <= 0.3) rim += (diffuse + 0.04) * spill * mat.emissive.rgb * 5.0;
  }

  // 21. Ambient.
  vec3 r = reflect(-v, n);
  vec3 amb_d = env_diffuse(n, l) * diffuse;
  vec3 f_amb = (f0 * dfg.x + dfg.y) * ms;
  float horizon = clamp(1.0 + 1.5 * dot(r, gn), 0.0, 1.0);
  vec3 amb_s = env(r, rough, l) * f_amb * horizon * spec_occlusion(n_dot_v, ao, rough) / max(ao, 0.001);

  // 22. Sun rims.
  if (rock) {
    rim += diffuse * sun * pow(omv, 2.5) * pow(max(dot(n, l), 0.0), 0.7) * lit_by_sun * 3.0;
    rim += (diffuse + 0.04) * sun * pow(omv, 4.0) * pow(max(dot(-v, l), 0.0), 2.0) * 2.6;
  } else if (scenery && !tower) {
    rim += (diffuse + 0.05) * sun * pow(omv, 2.5) * pow(max(dot(n, l), 0.0), 0.6) * lit_by_sun * 1.6;
  } else if (tower) {
    rim += diffuse * sun * pow(omv, 3.0) * pow(max(dot(n, l), 0.0), 0.7) * lit_by_sun * 1.6;
  }

  // 23. Balance.
  float ambient_scale = cabin ? 0.55 : (rock ? 0.28 : (farm ? 0.75 : (tower ? 0.5 : 1.0)));
  vec3 farm_fill = farm ? diffuse * sun * 0.2 * ao : vec3(0.0);
  float key_gain = rock ? 1.5 : (scenery ? 1.25 : 1.0);
  float fill_cut = (scenery && !rock && !farm) ? 0.6 : 1.0;
  float daylight = farm ? clamp((length(v_livery.rgb) - 0.1) / 0.9, 0.0, 1.0) : 1.0;
  vec3 lit = (direct * key_gain + farm_fill + (amb_d + amb_s) * ao * ambient_scale * fill_cut + rim) *
             (cabin ? 1.25 : 1.0) * mix(0.22, 1.0, daylight);

  // 24. Glow; wreck pieces catch the sun on their cyan inlay.
  vec3 glow = emi * mat.emissive.rgb;
  if (wreck) {
    float mask = wgsl_smoothstep(0.05, 0.4, max(emi.r, max(emi.g, emi.b)));
    float breakup = mix(0.25, 1.0, wgsl_smoothstep(0.3, 0.65, value_noise(vec2(0.05 * v_obj.x + 0.09 * v_obj.y,
                                                                                  0.07 * v_obj.z + 0.04 * v_obj.y))));
    float catch_l = min(pow(max(dot(n, l), 0.0) * lit_by_sun, 1.6) * (0.15 + 0.85 * pow(omv, 3.0)) * 2.0 *
                        breakup, 1.2);
    glow += vec3(0.25, 0.8, 1.0) * mask * catch_l;
  }

  // 25. Debug outputs.
  if (DEBUG_LIGHT == 1u) {
    frag = vec4(debug_sun * key_gain, 1.0);
    return;
  }
  if (DEBUG_LIGHT == 2u) {
    frag = vec4((amb_d + amb_s) * ao * ambient_scale * fill_cut, 1.0);
    return;
  }
  if (DEBUG_LIGHT == 3u) {
    frag = vec4(fill * key_gain, 1.0);
    return;
  }
  if (DEBUG_LIGHT == 4u) {
    frag = vec4(glow + rim, 1.0);
    return;
  }
  if (DEBUG_LIGHT == 5u) {
    frag = vec4(lit + glow, 1.0);
    return;
  }

  // 26. Distance fog.
  float fog = 1.0 - exp(-length(v_world) * g.sky.w);
  frag = vec4(mix(lit + glow, g.sky.rgb, fog), 1.0);
}
)";

// What the vertex stage hands the fragment stage, declared from one list for both.
std::string pbr_varyings(std::string_view direction) {
  // One interpolant of the interface between the stages; its index in kVaryings becomes its
  // location in both.
  struct Varying {
    const char* type;
    const char* name;
    // Adds the flat qualifier, so the fragment stage gets one vertex's value with no
    // interpolation; this keeps v_livery.w exact for main's range tests on draw kinds and keeps
    // the cabin light vectors unblended.
    bool flat;
  };
  // Index i becomes location i in both stages, so v_world is location 0 and v_obj location 9.
  // Adding an entry means raising the array size as well, and the vertex main has to write the new
  // name or the fragment stage reads an undefined value.
  static constexpr std::array<Varying, 10> kVaryings = {{{"vec3", "v_world", false},
                                                         {"vec3", "v_normal", false},
                                                         {"vec3", "v_tangent", false},
                                                         {"vec3", "v_bitangent", false},
                                                         {"vec2", "v_uv", false},
                                                         {"vec4", "v_livery", true},
                                                         {"vec3", "v_key", true},
                                                         {"vec3", "v_fill", true},
                                                         {"vec3", "v_lamp", true},
                                                         {"vec3", "v_obj", false}}};
  // Declarations accumulate one per line, in table order.
  std::string out;
  for (size_t i = 0; i < kVaryings.size(); ++i) {
    // For index 5 and direction "out" this writes: layout(location = 5) flat out vec4 v_livery;
    // the flat prefix carries its own trailing space so unqualified entries get no double space.
    out += fmt::format("layout(location = {}) {}{} {} {};\n", i, kVaryings[i].flat ? "flat " : "", direction,
                       kVaryings[i].type, kVaryings[i].name);
  }
  return out;
}

}  // namespace

// Constants main reads. DEBUG_LIGHT from 1 to 5 replaces the output with one lighting term (1 sun,
// 2 ambient, 3 fill, 4 glow and rim, 5 all light with no fog); any other value shades normally.
// REVIEW_FILL adds the neutral light from below only when it is above zero.
std::string pbr_shader_header(uint32_t debug_light, float review_fill) {
  // The float is written through format_review_fill rather than given to fmt directly, so its text
  // form is whatever that function produces for GLSL.
  return fmt::format("const uint DEBUG_LIGHT = {}u;\nconst float REVIEW_FILL = {};\n", debug_light,
                     format_review_fill(review_fill));
}

// The glass module calls hash21 and value_noise from these helpers, so any shader holding the
// glass source needs them ahead of it. env_dfg returns a scale and bias for F0, which main's
// ambient step applies as f0 * dfg.x + dfg.y.
std::string_view pbr_shading_helpers() { return kHelpers; }

// Vertex source for every material: it takes no header or variant defines, so each variant of the
// fragment stage pairs with this one vertex stage.
std::string pbr_vertex_shader() {
  // The scene globals lead because the vertex main reads g.view_proj from them.
  std::string body(scene_globals_source());
  // "out" here pairs with "in" in the fragment stage; both come from the same table, so names,
  // types, flat qualifiers and locations match.
  body += pbr_varyings("out");
  body += kVertex;
  return gpu::compose_shader(body);
}

// Unpacks a variant key: bits 0 to 10 are the material flags main tests, bits 11 to 16 the six
// draw-kind bits of PBR_KINDS, bits 17 to 23 a seven-bit GLASS_CONDITIONS, and bit 25, when set,
// turns shadow lookups off; bit 24 and bits 26 to 31 are not read. For key = 8 + (1 << 11) + (1 <<
// 25) the defines are PBR_MAT_FLAGS 8u, PBR_KINDS 1, GLASS_CONDITIONS 0 and SHADOW_LOOKUPS 0.
std::string pbr_variant_defines(uint32_t key) {
  // The & binds tighter than ?:, so the last argument tests bit 25 alone and yields 0 when it is
  // set and 1 when it is clear.
  return fmt::format("#define PBR_MAT_FLAGS {}u\n#define PBR_KINDS {}\n#define GLASS_CONDITIONS {}\n#define SHADOW_LOOKUPS {}\n",
                     key & 0x7FFu, (key >> 11) & 0x3Fu, (key >> 17) & 0x7Fu, (key >> 25) & 1u ? 0 : 1);
}

// Fragment source, with each part placed after everything it depends on.
std::string pbr_fragment_shader(std::string_view header) {
  // The header goes first so any defines it holds are seen before main's #ifdef PBR_MAT_FLAGS and
  // #ifndef PBR_KINDS; without them main reads flags from the material and allows every draw kind.
  std::string body(header);
  body += scene_globals_source();
  // Supplies shadow_factor, which main's sun step calls.
  body += shadow_lookup_source();
  // The helpers sit before the glass module, which needs hash21 and value_noise, and before the
  // bindings, whose env and tri_rock call env_analytic and rock_noise.
  body += kHelpers;
  // The "in" side of the shared table, needed by the glass entries and by main.
  body += pbr_varyings("in");
  // The bindings define env and env_diffuse, which the glass module calls but does not define, so
  // they come before it.
  body += kFragmentBindings;
  // The glass module provides glass_view and the three shade functions the entries below call.
  body += pbr_glass_source();
  // The entries pass this draw's varyings and sky block to the glass module. glass() recovers the
  // canopy height from the bitangent, whose length the vertex stage set to |tangent.w| when normal
  // and tangent are at right angles: tangent.w = 1.4 gives pt = 0.4, and any value at or below 1
  // gives 0. instrument_glass receives the round flag from material bit 512.
  body += kGlassEntries;
  // Main comes last, since it calls the glass entries, shadow_factor, the helpers and the
  // bindings.
  body += kFragmentMain;
  // The whole text goes through gpu::compose_shader, as the vertex stage's does.
  return gpu::compose_shader(body);
}

}  // namespace hv::client
