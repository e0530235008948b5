/*
 * Assembles GLSL source for the flat vertex and fragment shaders by concatenating constant text
 * pieces and passing the result through gpu::compose_shader. The vertex stage places each vertex
 * with a per-instance model matrix, tints its colour and unpacks glass opacity from the colour's
 * alpha. The fragment stage then picks a path from the per-instance material vector: the LCD and
 * other decals, dissolve, baked scenery with procedural habitat ground, energy walls, plain
 * emissive colour, or a toon-lit surface with shadows and fog. Later pieces call functions and
 * read the uniform block declared by earlier ones, so the concatenation order is fixed, and
 * preprocessor switches go in front of everything.
 */
#include "hv_client/render/flat_shader.hpp"

#include "hv_client/gpu/shader_source.hpp"
#include "hv_client/render/shadow.hpp"

#include <string_view>

namespace hv::client {
namespace {

// Shared by both stages at binding 0 in std140 layout. The fragment stage lights surfaces with the
// negated light_dir.xyz and rounds diffuse to thirds on ordinary surfaces: 0.4 becomes
// floor(1.7)/3 = 1/3, while world-scale scenery keeps a smooth ramp. light_dir.w animates water
// ripples and foam on habitat ground. Fog blends toward sky.rgb by 1 - exp(-distance · sky.w): a
// density of 0.001 at 1000 m gives about 0.63.
constexpr std::string_view kGlobals = R"(
layout(std140, binding = 0) uniform GlobalsBlock {
  mat4 view_proj;
  vec4 light_dir;  // xyz: the way sunlight travels; w: the renderer's clock in seconds
  vec4 sky;        // rgb: background and fog colour; w: fog density per metre
} g;
)";

// Locations 0-2 come from the per-vertex buffer and 3-8 from the per-instance one, as
// create_flat_pipeline lays them out. The normal goes through the model matrix with w = 0, which
// drops translation, and stays unnormalised; a zero normal therefore stays zero, and the fragment
// stage treats it as unlit. For ordinary colours alpha masks the tint: alpha 0.5 under a tint
// alpha of 1 moves halfway. Glass with alpha 2.4 takes the full tint and leaves v_alpha at 0.4.
// v_dist measures from the origin, where the fragment stage puts the eye. The material is passed
// flat, without interpolation.
constexpr std::string_view kVertex = R"(
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec4 color;
layout(location = 3) in vec4 m0;
layout(location = 4) in vec4 m1;
layout(location = 5) in vec4 m2;
layout(location = 6) in vec4 m3;
layout(location = 7) in vec4 tint;
layout(location = 8) in vec4 material;

layout(location = 0) centroid out vec3 v_normal;
layout(location = 1) centroid out vec3 v_color;
layout(location = 2) centroid out float v_dist;
layout(location = 3) centroid out float v_alpha;
layout(location = 4) centroid out vec3 v_obj_pos;
layout(location = 5) centroid out vec3 v_obj_normal;
layout(location = 6) centroid out vec3 v_world;
layout(location = 7) flat out vec4 v_material;

void main() {
  mat4 model = mat4(m0, m1, m2, m3);
  vec4 world = model * vec4(position, 1.0);
  gl_Position = g.view_proj * world;
  v_normal = (model * vec4(normal, 0.0)).xyz;
  // Glass (alpha 2 + opacity) takes the tint fully; otherwise alpha is the tint mask.
  bool glass = color.a > 1.5;
  float k = glass ? 1.0 : color.a;
  v_color = mix(color.rgb, tint.rgb, k * tint.a);
  v_dist = length(world.xyz);
  v_world = world.xyz;
  v_obj_pos = position;
  v_obj_normal = normal;
  v_material = material;
  v_alpha = glass ? color.a - 2.0 : 1.0;
}
)";

// The habitat ground's noise, shared with the structure grunge of baked scenery.
constexpr std::string_view kLandNoise = R"(
float hash2(int a, int b) {
  uint h = (uint(a) * 0x9E3779B1u) ^ (uint(b) * 0x85EBCA77u);
  h = h ^ (h >> 15);
  h = h * 0x2C1B3C6Du;
  h = h ^ (h >> 12);
  h = h * 0x297A2D39u;
  h = h ^ (h >> 15);
  return float(h % 10000u) / 10000.0;
}

float land_noise(vec2 p) {
  ivec2 i = ivec2(floor(p));
  vec2 f = fract(p);
  vec2 u = f * f * (3.0 - 2.0 * f);
  float a = hash2(i.x, i.y);
  float b = hash2(i.x + 1, i.y);
  float c = hash2(i.x, i.y + 1);
  float d = hash2(i.x + 1, i.y + 1);
  return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

// The farm layout; the habitat mesh builder places its hedges from the C++ twin (mesh/land_field),
// so the sums that place a split are kept from fusing.
struct Field {
  ivec2 id;
  float edge;
};

Field land_field(float x, float s) {
  float cs_f = floor(s / 440.0);
  int cs = int(cs_f);
  float shift = hash2(91, cs) * 640.0;
  float cx_f = floor((x - shift) / 640.0);
  int cx = int(cx_f);
  precise float x0 = cx_f * 640.0 + shift;
  precise float s0 = cs_f * 440.0;
  int nx = 1 + int(floor(3.0 * hash2(cx, 3 * cs + 1)));
  int ns = 1 + int(floor(2.0 * hash2(5 * cx + 2, cs)));
  precise float x_lo = x0;
  precise float x_hi = x0 + 640.0;
  int ix = 0;
  for (int k = 1; k < nx; ++k) {
    float j = (hash2(7 * cx + k, 11 * cs + 4) - 0.5) * 0.3;
    precise float c = x0 + 640.0 * (float(k) + j) / float(nx);
    if (x >= c) {
      ix = k;
      x_lo = c;
    } else {
      x_hi = min(x_hi, c);
    }
  }
  precise float s_lo = s0;
  precise float s_hi = s0 + 440.0;
  int is = 0;
  for (int k = 1; k < ns; ++k) {
    float j = (hash2(7 * cx + k, 11 * cs + 9) - 0.5) * 0.3;
    precise float c = s0 + 440.0 * (float(k) + j) / float(ns);
    if (s >= c) {
      is = k;
      s_lo = c;
    } else {
      s_hi = min(s_hi, c);
    }
  }
  Field f;
  f.id = ivec2(4 * cx + ix, 4 * cs + is);
  f.edge = min(min(x - x_lo, x_hi - x), min(s - s_lo, s_hi - s));
  return f;
}

float aa_band(float px) { return clamp(0.1 * px, 0.02, 1.0); }

const vec3 CROPS[6] = vec3[6](vec3(0.47, 0.41, 0.27), vec3(0.41, 0.33, 0.19), vec3(0.46, 0.38, 0.17),
                              vec3(0.28, 0.30, 0.17), vec3(0.19, 0.24, 0.13), vec3(0.27, 0.21, 0.15));
const vec3 LAND_NIGHT = vec3(0.015, 0.016, 0.022);

// The farmed ground of a habitat drum in the drum's own metres: fields with crops and rows,
// headlands, roads, hedges' feet, orchards and woods, bare rock and water. Every detail term fades
// by px (metres per pixel) before it gets finer than a pixel, so the far ground does not shimmer.
// w carries the vertex weights (x light, y rocky, z wet); rock is the lit rock tone.
vec3 habitat_land(vec3 p, vec3 w, vec3 rock, float radius, float day_y, float px, float wet_fw, vec3 view, vec3 up,
                  float t) {
  const float kTau = 6.28318530718;
  vec3 key_dir = normalize(vec3(0.35, 0.8, 0.45));
  // Arc position round the drum.
  float arc = wgsl_atan2(p.z, p.y);
  if (arc < 0.0) arc += kTau;
  float s = arc * radius;
  vec2 q = vec2(p.x, s);

  // Field edges wobble by up to 6 m so the layout does not read as a grid.
  vec2 wobble = vec2(land_noise(vec2(p.x, s) / 45.0) - 0.5, land_noise(vec2(s, p.x) / 38.0 + vec2(3.1, 7.7)) - 0.5) *
                12.0;
  Field f = land_field(p.x + wobble.x, s + wobble.y);
  ivec2 id = f.id;
  float edge = f.edge;
  int ci = int(floor(6.0 * hash2(id.x, id.y))) % 6;
  bool pasture = ci == 3 || ci == 4;

  vec3 district = mix(vec3(0.9, 1.0, 1.1), vec3(1.12, 0.98, 0.84), land_noise(q / 1500.0 + vec2(5.0, 2.0)));
  vec3 crop = CROPS[ci] * (0.84 + 0.32 * hash2(3 * id.y, 5 * id.x)) *
              mix(vec3(0.9, 1.0, 1.1), vec3(1.12, 1.0, 0.82), hash2(61 * id.x + 5, 67 * id.y + 9));

  // Rows, with tramlines every ninth row in crops.
  bool along = hash2(3 * id.x, 5 * id.y) < 0.5;
  float spacing = 3.5 + 3.0 * hash2(11 * id.x, 7 * id.y);
  float u = along ? p.x : s;
  float amplitude = (pasture ? 0.0 : 0.16) * wgsl_smoothstep(0.07 * spacing, 0.02 * spacing, px);
  float rs = sin(kTau * u / spacing);
  float tram = pasture ? 0.0 : wgsl_smoothstep(0.96, 1.0, sin(kTau * u / (9.0 * spacing)));
  float row = 1.0 + amplitude * (rs - 0.35 * rs * rs) - 0.1 * tram * (1.0 - wgsl_smoothstep(0.5 * spacing, 1.5 * spacing, px));

  // Mottle on a warped domain.
  vec2 qw = q + vec2(land_noise(q / 60.0), land_noise(q / 60.0 + vec2(9.2, 4.4))) * 40.0;
  float fine = (land_noise(q / 3.0) - 0.5) * (1.0 - wgsl_smoothstep(1.5, 4.0, px));
  float broad = land_noise(qw / 28.0 + vec2(float(id.x), 0.0)) - 0.5;
  float gk = hash2(29 * id.x, 31 * id.y);
  float streak_m = 1.6 + 1.4 * gk;
  float near_s = 1.0 - wgsl_smoothstep(1.2 * streak_m, 3.5 * streak_m, px);
  vec2 stalk_at = pasture ? q / (1.4 * streak_m)
                          : (along ? vec2(0.08 * q.x, q.y / streak_m) : vec2(q.x / streak_m, 0.08 * q.y));
  float stalk = land_noise(stalk_at) - 0.5;
  float tuft = land_noise(0.6 * q + vec2(7.0, 3.0)) - 0.5;
  float grain = stalk * (0.7 + 0.5 * gk) + 0.35 * tuft;
  float mottle = 1.0 + (pasture ? 0.22 : 0.10) * fine + (pasture ? 0.2 : 0.12) * broad + 0.24 * near_s * grain +
                 (pasture ? 0.22 : 0.12) * (land_noise(qw / 9.0 + vec2(2.0, 6.0)) - 0.5) *
                     (1.0 - wgsl_smoothstep(6.0, 16.0, px)) +
                 0.10 * (land_noise(qw / 24.0 + vec2(8.0, 1.0)) - 0.5);

  // Far tone: where rows are gone, patches carry the texture instead.
  float rows_gone = wgsl_smoothstep(0.02 * spacing, 0.07 * spacing, px);
  float patch_n = land_noise(qw / 17.0 + vec2(4.0, 13.0)) - 0.5;
  float near100 = 1.0 - wgsl_smoothstep(0.1, 0.4, px);
  float mottle2 = mottle * (1.0 + 0.18 * rows_gone * patch_n + 0.4 * near100 * grain);

  // Strip farming.
  if (hash2(17 * id.x, 13 * id.y) < 0.22) {
    float bw = 20.0 + 20.0 * hash2(19 * id.y, 23 * id.x);
    vec3 other = CROPS[(ci + 2) % 6];
    float band = aa_band(px);
    float b = wgsl_smoothstep(-band, band, sin((along ? s : p.x) * 3.14159 / bw));
    crop = mix(crop, other, 0.8 * b * (1.0 - 0.6 * wgsl_smoothstep(0.5, 2.0, px)));
  }

  // Headland: a worn track inside the edge and the hedge's foot on it.
  float aa = max(px, 0.05);
  float track = wgsl_smoothstep(9.0 + aa, 9.0 - aa, edge) * wgsl_smoothstep(3.0 - aa, 3.0 + aa, edge);
  float foot = wgsl_smoothstep(3.0 + aa, 3.0 - aa, edge);
  float stalks = land_noise(7.0 * q) * land_noise(vec2(11.0 * q.x, 5.0 * q.y) + vec2(3.0, 9.0));
  float crumb = (land_noise(28.0 * q) - 0.5) * (land_noise(61.0 * q + vec2(5.0, 2.0)) - 0.35);
  float crumb_amt = 1.0 - wgsl_smoothstep(0.02, 0.2, px);
  float stalk_amt = (1.0 - wgsl_smoothstep(0.2, 0.6, px)) * (pasture ? 0.3 : 0.9);

  vec3 field = crop * district * row * mottle2 * (1.0 + stalk_amt * (stalks - 0.25) + 0.7 * crumb_amt * crumb);
  field = mix(field, vec3(0.42, 0.38, 0.30), 0.45 * track);

  // Roads along some field edges, with a paler crown.
  if (hash2(71 * id.x + 3, 73 * id.y + 1) < 0.4) {
    float road = wgsl_smoothstep(12.0 + aa, 12.0 - aa, edge) * wgsl_smoothstep(1.5 - aa, 1.5 + aa, edge);
    float crown = wgsl_smoothstep(1.2 + aa, 0.6, abs(edge - 6.5));
    field = mix(field, vec3(0.62, 0.58, 0.48) * (1.0 - 0.16 * crown), 0.9 * road);
  }

  // Hedge foot and the hedge's shade.
  field *= 1.0 - 0.45 * foot;
  float shade_width = hash2(3 * id.x + 1, 7 * id.y + 2) < 0.5 ? 14.0 : 7.0;
  field *= 1.0 - 0.22 * wgsl_smoothstep(shade_width, 3.0, edge);

  // Patches and mud.
  field *= (0.9 + 0.2 * land_noise(qw / 12.0 + vec2(5.0, 1.0))) *
           mix(vec3(1.0), vec3(0.92, 1.04, 0.9), wgsl_smoothstep(0.6, 0.8, land_noise(qw / 26.0)));
  float mud = wgsl_smoothstep(0.7, 0.84, 0.7 * land_noise(qw / 17.0 + vec2(11.0, 2.0)) + 0.3 * land_noise(q / 5.0) +
                                             0.12 * (1.0 - wgsl_smoothstep(3.0, 14.0, edge)));
  field = mix(field, vec3(0.20, 0.16, 0.11) * (0.85 + 0.3 * land_noise(q / 2.0)), 0.5 * mud);

  // Wheel ruts along the headland.
  if (hash2(47 * id.x, 53 * id.y) < 0.55) {
    float at = 4.0 + 4.0 * hash2(41 * id.x, 43 * id.y) + 1.2 * (land_noise(q / 15.0) - 0.5);
    float rut = (1.0 - wgsl_smoothstep(0.0, 0.6 + aa, abs(edge - at) - 0.5)) +
                (1.0 - wgsl_smoothstep(0.0, 0.6 + aa, abs(edge - at - 2.0) - 0.5));
    field *= (1.0 - 0.45 * rut * (1.0 - wgsl_smoothstep(2.0, 6.0, px))) *
             (1.0 + 0.1 * wgsl_smoothstep(0.3, 0.9, land_noise(q / 3.0)));
  }

  // Large-scale breakup, partly on axes turned 37 degrees so it lines up with nothing.
  field *= mix(vec3(1.0), vec3(1.06, 0.97, 0.86), land_noise(q / 400.0));
  field *= (0.82 + 0.36 * land_noise(q / 140.0 + vec2(3.0, 8.0))) * (0.92 + 0.16 * land_noise(q / 35.0));
  vec2 qr = vec2(0.799 * q.x - 0.602 * q.y, 0.602 * q.x + 0.799 * q.y);
  float macro = 0.65 * land_noise(qr / 90.0 + vec2(11.0, 2.0)) + 0.35 * land_noise(qr / 31.0 + vec2(1.0, 6.0));
  float micro = land_noise(qr / 3.1 + vec2(9.0, 4.0));
  field *= mix(vec3(0.78, 0.82, 0.9), vec3(1.12, 1.06, 0.94), macro) *
           (0.9 + 0.2 * micro * (1.0 - wgsl_smoothstep(3.0, 9.0, px)));

  // Land use: orchards and woods.
  float use_key = hash2(83 * id.x + 7, 89 * id.y + 3);
  float far_l = wgsl_smoothstep(2.0, 6.0, px);
  if (use_key < 0.08) {
    vec2 cell = fract(q / 14.0) - 0.5;
    float d = length(cell);
    float crown = wgsl_smoothstep(0.36, 0.2, d);
    vec3 crown_tone = mix(vec3(0.05, 0.09, 0.04), vec3(0.17, 0.23, 0.08), clamp(0.5 - 1.2 * cell.y + (0.36 - d), 0.0, 1.0));
    vec3 grass = vec3(0.22, 0.28, 0.13) * (0.85 + 0.3 * land_noise(q / 5.0));
    field = mix(mix(grass, crown_tone, crown), vec3(0.14, 0.19, 0.09), 0.7 * far_l);
  } else if (use_key < 0.14) {
    float n = 0.55 * land_noise(q / 7.0) + 0.45 * land_noise(q / 2.6 + vec2(4.0, 1.0));
    field = mix(mix(vec3(0.04, 0.07, 0.03), vec3(0.14, 0.2, 0.07), n), vec3(0.08, 0.12, 0.05), 0.7 * far_l);
  }
  if (use_key < 0.14) field *= 1.0 - 0.45 * foot;

  // Light.
  float day = clamp((day_y - 0.15) / 0.85, 0.0, 1.0);
  float night = 0.9 * (1.0 - day);
  float light = clamp(1.2 * pow(max(w.x, 0.0), 1.6), 0.0, 1.6);

  // Rock: facets toward the key direction, crags, crevices, strata and gullies.
  float facet = 0.08 + 1.15 * clamp(abs(dot(up, key_dir)), 0.0, 1.0);
  float crag_f = 1.0 - abs(2.0 * land_noise(q / 24.0 + vec2(4.0, 9.0)) - 1.0);
  float crag = 0.6 * (1.0 - abs(2.0 * land_noise(q / 70.0) - 1.0)) + 0.4 * crag_f * crag_f;
  float crevice = 1.0 - 0.55 * (1.0 - wgsl_smoothstep(0.04, 0.16, crag_f)) * (1.0 - wgsl_smoothstep(4.0, 12.0, px));
  float chip = land_noise(q / 8.0) - 0.5;
  float strata = fract((0.7 * p.y + 0.7 * p.z + 50.0 * land_noise(q / 90.0)) / 22.0);
  float ledge = 1.0 - 0.2 * wgsl_smoothstep(0.85, 1.0, strata) * (1.0 - wgsl_smoothstep(3.0, 8.0, px));
  float gully = 1.0 - 0.3 * wgsl_smoothstep(0.55, 0.9, 1.0 - abs(2.0 * land_noise(vec2(q.x / 6.0, q.y / 40.0)) - 1.0));
  vec3 rock_d = rock * 0.8 * facet * gully * (0.75 + 0.35 * crag) *
                (1.0 + 0.3 * chip * (1.0 - wgsl_smoothstep(2.0, 6.0, px))) * ledge * crevice;

  float rk = wgsl_smoothstep(0.42, 0.58, w.y + 0.35 * (land_noise(q / 20.0) - 0.5));
  float contact = wgsl_smoothstep(0.0, 0.25, w.y) * (1.0 - rk);
  vec3 c = mix(mix(field * light * (1.0 - 0.3 * contact), LAND_NIGHT, night), rock_d, rk);

  // Shore and water.
  float ww = max(wet_fw, 0.002);
  float shore = 0.5 + 0.16 * (land_noise(q / 18.0) - 0.5) + 0.08 * (land_noise(q / 6.0) - 0.5);
  float water = wgsl_smoothstep(shore - ww, shore + ww, w.z);
  float strand = wgsl_smoothstep(shore - 0.14 - ww, shore - 0.14 + ww, w.z) * (1.0 - water);
  float deep = wgsl_smoothstep(0.6, 0.92, w.z);
  vec2 rip = vec2(land_noise(q / 9.0 + vec2(0.35 * t, 0.12 * t)) - land_noise(q / 14.0 - vec2(0.2 * t, -0.27 * t)),
                  land_noise(q / 11.0 + vec2(-0.22 * t, 0.31 * t)) - land_noise(q / 7.0 + vec2(0.15 * t, 0.05 * t))) *
             (1.0 - wgsl_smoothstep(0.15, 1.2, px));
  float ndv = clamp(0.55 + 0.25 * rip.x, 0.0, 1.0);
  float fresnel = 0.03 + 0.97 * pow(1.0 - ndv, 5.0);
  vec3 bed = vec3(0.24, 0.22, 0.15) * (0.8 + 0.4 * land_noise(q / 4.0));
  vec3 body = mix(mix(bed, vec3(0.08, 0.13, 0.11), wgsl_smoothstep(0.5, 0.75, w.z + 0.06 * (land_noise(q / 9.0) - 0.5))),
                  vec3(0.02, 0.05, 0.06), deep);
  vec3 murk = wgsl_smoothstep(0.55, 0.95, w.z) * vec3(0.03, 0.09, 0.10);
  vec3 mirror = mix(vec3(0.30, 0.32, 0.28), vec3(0.52, 0.50, 0.43), 0.5 + 0.8 * rip.y);
  float glint = 0.15 * wgsl_smoothstep(0.5, 0.65, rip.x + rip.y) * (1.0 - wgsl_smoothstep(1.0, 5.0, px)) +
                0.3 * (1.0 - wgsl_smoothstep(0.5, 0.75, w.z));

  // The water's level normal faces the side the ground faces.
  vec3 radial = vec3(0.0, p.y, p.z) / max(length(p.yz), 0.001);
  vec3 level_n = dot(radial, up) <= 0.0 ? -radial : radial;
  vec3 wn = normalize(level_n + 0.25 * vec3(rip.x, 0.0, rip.y));
  vec3 refl = reflect(-view, wn);
  float sd = max(dot(refl, key_dir), 0.0);
  float far_w = wgsl_smoothstep(0.15, 1.2, px);
  float gloss = mix(1200.0, 80.0, far_w);
  float specular = 4.0 * pow(sd, gloss) * (1.0 - 0.7 * far_w) + 0.12 * pow(sd, 60.0);
  vec3 water_c = mix(body + murk, mirror, clamp(fresnel + glint, 0.0, 0.6)) +
                 vec3(1.0, 0.95, 0.85) * specular * (0.92 + 0.16 * land_noise(q / 60.0));

  float foam_n = land_noise(q / 2.5 + vec2(0.4 * t, 0.0));
  float foam = (1.0 - wgsl_smoothstep(shore, shore + 0.03 + 0.04 * foam_n, w.z)) * wgsl_smoothstep(0.4, 0.6, foam_n) *
               (1.0 - wgsl_smoothstep(1.0, 4.0, px));

  c = mix(c, mix(vec3(0.55, 0.50, 0.40) * light, LAND_NIGHT, night), 0.35 * strand);
  float water_light = mix(light, 0.9, 0.8);
  c = mix(c, mix(water_c * water_light, LAND_NIGHT, night), water);
  c = mix(c, mix(vec3(0.70, 0.70, 0.64) * light, LAND_NIGHT, night), 0.7 * foam * water);

  // The land is never a light source: the cap keeps a ripple glint from blooming into a white blob.
  return vec3(isnan(c.x) ? 0.0 : min(c.x, 1.6), isnan(c.y) ? 0.0 : min(c.y, 1.6), isnan(c.z) ? 0.0 : min(c.z, 1.6));
}
)";

// The per-instance material steers every path. x is the texture layer, plus 100 for decals (layer
// 8 is the digit atlas, 14 the LCD); above 0.5 it also marks steel on baked structures. y is the
// texture scale: below 0.1 it marks world-scale scenery, below -0.5 on unlit surfaces an energy
// wall, on baked scenery it holds daylight, and on digits the cell (cell 6 takes column 2, row 1).
// z is grain strength: 2 plus d dissolves cells whose hash falls below d and burns those within
// 0.14 above it, and a negative z marks baked scenery with haze 1 - exp(dist · z). w adds glow, or
// holds the drum radius for habitat ground.
constexpr std::string_view kFragment = R"(
// Baked scenery (grain below 0) and energy walls (texture scale below -0.5): a shader made for
// draws without either (FLAT_SCENERY 0) leaves their code out, the dearest of the shader.
#ifndef FLAT_SCENERY
#define FLAT_SCENERY 1
#endif
layout(binding = 1) uniform sampler2DArray surface_tex;
layout(binding = 7) uniform sampler2D lcd_tex;

layout(location = 0) centroid in vec3 v_normal;
layout(location = 1) centroid in vec3 v_color;
layout(location = 2) centroid in float v_dist;
layout(location = 3) centroid in float v_alpha;
layout(location = 4) centroid in vec3 v_obj_pos;
layout(location = 5) centroid in vec3 v_obj_normal;
layout(location = 6) centroid in vec3 v_world;
layout(location = 7) flat in vec4 v_material;

layout(location = 0) out vec4 frag;

vec3 structure_grunge(vec3 q, vec3 color, vec4 material) {
  float blotch = 0.4 * land_noise(q.yz / 60.0) + 0.3 * land_noise(q.xy / 60.0 + vec2(3.0, 1.0)) +
                 0.3 * land_noise(q.xz / 60.0 + vec2(7.0, 5.0));
  float fine = 0.5 * land_noise(q.yz / 9.0 + vec2(2.0, 2.0)) + 0.5 * land_noise(q.xz / 9.0 + vec2(4.0, 8.0));
  float streak = wgsl_smoothstep(0.55, 0.85, land_noise(vec2(q.x / 4.0, (q.y + q.z) / 70.0)));
  float grime = wgsl_smoothstep(0.35, 0.8, 0.7 * blotch + 0.3 * fine);
  // Steel structures (food stores) get a brushed sheen that follows the daylight.
  float steel = material.x > 0.5 ? 1.0 : 0.0;
  float day = clamp(material.y, 0.0, 1.0);
  vec3 wash = steel > 0.5 ? mix(vec3(0.6, 0.66, 0.8), vec3(0.72, 0.86, 1.22), day) : vec3(1.08, 0.98, 0.86);
  vec3 tint = steel > 0.5 ? vec3(0.55, 0.66, 0.84) : vec3(0.88, 0.92, 1.0);
  float brush = wgsl_smoothstep(0.5, 0.9, land_noise(vec2(q.y / 12.0, q.x / 500.0 + q.z / 500.0)));
  float sheen = 1.0 + steel * (0.45 * brush + 0.12) * day;
  return color * (1.0 - 0.32 * grime - 0.22 * streak) * (0.9 + 0.2 * fine) * sheen *
         mix(tint, wash, land_noise(q.yz / 220.0 + vec2(9.0, 3.0)));
}

vec4 energy_wall(vec3 color, vec4 material, float glow, vec3 up, vec3 view) {
  float T = material.z * 1000.0;
  float wx = v_obj_pos.x * -material.y;
  float wy = v_obj_pos.y * 1000.0;
  float edge_y = pow(abs(v_obj_pos.y) * 2.0, 2.5);
  float edge_x = pow(abs(v_obj_pos.x) * 2.0, 5.0);
  vec2 s = vec2(40.0, 69.28);
  vec2 p = vec2(wx, wy - 6.0 * T);
  vec2 a = p - s * floor(p / s + 0.5);
  vec2 b = p - s * floor((p - s / 2.0) / s + 0.5) - s / 2.0;
  vec2 h = dot(a, a) < dot(b, b) ? a : b;
  float hd = max(0.866 * abs(h.x) + 0.5 * abs(h.y), abs(h.y));
  float hex = wgsl_smoothstep(15.5, 17.5, hd) * (0.45 + 0.55 * sin(0.5 * T + 0.003 * wx - 0.004 * wy));
  float scan = wgsl_smoothstep(0.92, 1.0, sin(0.012 * (wy - 35.0 * T)));
  float fres = 1.0 - abs(dot(up, view));
  float opacity = clamp(0.012 + 0.24 * edge_y + 0.18 * edge_x + 0.11 * hex * (1.0 - edge_y) + 0.03 * scan +
                            0.08 * fres * fres,
                        0.0, 0.6);
  return vec4(min(color * glow * (1.0 + 4.0 * edge_y + 3.0 * edge_x), vec3(3.0)), opacity);
}

void main() {
  vec4 material = v_material;
  // Each face projects along its dominant object axis.
  vec3 a = abs(v_obj_normal);
  vec2 uv = v_obj_pos.xy;
  if (a.x >= a.y && a.x >= a.z) {
    uv = v_obj_pos.zy;
  } else if (a.y >= a.z) {
    uv = v_obj_pos.xz;
  }

  // Decals lie on the XZ plane of a unit quad.
  bool is_decal = material.x >= 100.0;
  float layer = is_decal ? material.x - 100.0 : material.x;
  vec2 duv = v_obj_pos.xz + 0.5;
  if (is_decal && layer > 7.5 && layer < 8.5) {
    // The digit atlas: a 4 x 4 grid of cells.
    float cell = floor(material.y);
    duv = (duv + vec2(wgsl_rem(cell, 4.0), floor(cell / 4.0))) / 4.0;
  }

  // The cockpit LCD: premultiplied picture, its origin in the tint, the used part in material.yz.
  if (is_decal && layer > 13.5 && layer < 14.5) {
    vec2 tc = v_color.xy + clamp(duv, 0.0, 1.0) * material.yz;
    vec4 lcd = textureLod(lcd_tex, tc, 0.0);
    frag = vec4(lcd.rgb / max(lcd.a, 0.001) * (1.0 + material.w), lcd.a);
    return;
  }

  // Screen-space rates before any other branch, so derivatives stay in uniform control flow.
  float px = length(fwidth(v_obj_pos));
  float wet_rate = fwidth(v_obj_normal.z);
  vec3 view = normalize(-v_world);
  vec3 up_raw = cross(dFdx(v_world), dFdy(v_world));
  vec3 up = up_raw / max(length(up_raw), 1e-6);

  float layer_index = trunc(layer);
  vec2 tex_uv = is_decal ? duv : uv * material.y;
  vec4 texel = texture(surface_tex, vec3(tex_uv, layer_index));

  // Large-scale variation so tiled grain does not repeat visibly on world-sized scenery.
  mat2 R = mat2(vec2(0.825, -0.565), vec2(0.565, 0.825));
  float macro = texture(surface_tex, vec3(R * uv * material.y * 0.173, layer_index)).r;
  float world_scale = (material.y < 0.1 && !is_decal) ? 1.0 : 0.0;
  float t = mix(texel.r, clamp(texel.r * macro / 0.62, 0.0, 1.0), world_scale);

  // Dissolve: cells below the threshold vanish, their neighbours burn at the edge.
  float strength = material.z;
  float burn = 0.0;
  if (strength >= 2.0) {
    float d = strength - 2.0;
    strength = 0.9;
    vec3 cell = floor(v_obj_pos * 7.0);
    float n = fract(sin(dot(cell, vec3(12.9898, 78.233, 37.719))) * 43758.5453);
    if (n < d) discard;
    burn = 1.0 - wgsl_smoothstep(0.0, 0.14, n - d);
  }

  // 0.62 is the neutral grain value.
  float grain = is_decal ? 1.0 : mix(1.0, clamp(t / 0.62, 0.25, 1.6), strength);
  float coverage = is_decal ? texel.a : 1.0;
  float glow = 1.0 + material.w + burn * 2.5;

  bool unlit = length(v_normal) < 0.001;
  if (unlit || material.z < 0.0) {
#if FLAT_SCENERY
    if (material.z < 0.0) {
      // Baked scenery: its light is in the mesh; only the air between it and the eye is added.
      float haze = 1.0 - exp(v_dist * material.z);
      float near = exp(-v_dist / 1800.0);
      vec3 base;
      if (!unlit) {
        base = habitat_land(v_obj_pos, v_obj_normal, v_color, material.w, material.y, px, wet_rate, view, up,
                            g.light_dir.w);
      } else {
        base = structure_grunge(v_obj_pos, v_color, material);
      }
      vec3 warm = base * (1.0 + 0.45 * near * material.y) * vec3(1.06, 1.0, 0.9);
      float lum = dot(warm, vec3(0.3, 0.55, 0.15));
      float drift = 0.85 + 0.3 * land_noise(v_obj_pos.xz / 2600.0);
      vec3 air = vec3(0.035, 0.04, 0.06) * material.y + vec3(0.7, 0.8, 1.0) * lum * 0.22;
      frag = vec4(clamp(mix(warm, air, clamp(haze * drift, 0.0, 0.97)), 0.0, 2.0), v_alpha);
      return;
    }
    if (material.y < -0.5) {
      frag = energy_wall(v_color, material, glow, up, view);
      return;
    }
#endif
    // Plain unlit, emissive when glowing; strong glows dim with distance so far lamps do not bloom.
    float far_dim = 1.0 - 0.65 * wgsl_smoothstep(400.0, 3500.0, v_dist) * (material.w >= 1.5 ? 1.0 : 0.0);
    frag = vec4(v_color * glow * far_dim, v_alpha);
    return;
  }

  // Lit: a four-step toon ramp under the sun, smooth on world-scale scenery; back faces lit too.
  vec3 n = normalize(v_normal);
  if (!gl_FrontFacing) n = -n;
  vec3 l = normalize(-g.light_dir.xyz);
  float diffuse = max(dot(n, l), 0.0) * shadow_factor(v_world, n, l, gl_FragCoord.xy);
  float band = mix(floor(3.0 * diffuse + 0.5) / 3.0, wgsl_smoothstep(0.0, 1.0, diffuse), world_scale);
  vec3 fill = vec3(0.17, 0.20, 0.29) +
              world_scale * (1.0 - diffuse) * clamp(0.6 - n.y, 0.0, 1.0) * vec3(0.16, 0.09, 0.04);
  vec3 sun = vec3(1.0, 0.95, 0.86);
  vec3 lit = mix(v_color * grain * (fill + 0.95 * sun * band), vec3(1.0, 0.42, 0.1), burn);
  float fog = 1.0 - exp(-v_dist * g.sky.w);
  // Lit glass keeps its opacity, as unlit glass does; everything else has an alpha of 1 here.
  frag = vec4(mix(lit * glow, g.sky.rgb, fog), coverage * v_alpha);
}
)";

}  // namespace

// The globals block comes first because the vertex main reads g.view_proj.
std::string flat_vertex_shader() {
  std::string body(kGlobals);
  body += kVertex;
  return gpu::compose_shader(body);
}

// Defines go first so that the #ifndef default in the fragment piece sees them, and so that
// shadow_lookup_source is compiled with SHADOW_LOOKUPS 0 when shadows is false. The remaining
// order follows use: kGlobals declares g, the shadow piece supplies shadow_factor, the land piece
// supplies land_noise and habitat_land, and kFragment calls them all. With scenery false, baked
// scenery and energy walls are compiled out. An instance with negative z, or an unlit one with y
// below -0.5, then falls through to the plain unlit colour.
std::string flat_fragment_shader(bool shadows, bool scenery) {
  std::string body(shadows ? "" : "#define SHADOW_LOOKUPS 0\n");
  if (!scenery) body += "#define FLAT_SCENERY 0\n";
  body += kGlobals;
  body += shadow_lookup_source();
  body += kLandNoise;
  body += kFragment;
  return gpu::compose_shader(body);
}

// Returns the same globals text the flat shaders start with, so another shader can declare the
// identical std140 block at binding 0.
std::string_view scene_globals_source() { return kGlobals; }

// Returns the land piece: hash2, land_noise, land_field, aa_band, the crop palette and
// habitat_land; it calls wgsl_smoothstep and wgsl_atan2 without defining them. land_noise blends
// hashed lattice corners bilinearly with smoothstep easing. land_field splits the ground into 640
// m by 440 m blocks, with each 440 m band shifting its blocks by a hashed offset, then cuts each
// block into 1-3 by 1-2 fields at cuts jittered by up to 15% of a field's width. Ids are 4 × block
// plus field index, which stay distinct because the index stays below 4. edge is the distance to
// the nearest cut or block side.
std::string_view habitat_land_source() { return kLandNoise; }

}  // namespace hv::client
