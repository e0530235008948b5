#include "hv_client/render/flat_shader.hpp"

#include "hv_client/gpu/shader_source.hpp"
#include "hv_client/render/shadow.hpp"

#include <string_view>

namespace hv::client {
namespace {

constexpr std::string_view kGlobals = R"(
layout(std140, binding = 0) uniform GlobalsBlock {
  mat4 view_proj;
  vec4 light_dir;  // xyz: the way sunlight travels; w: the renderer's clock in seconds
  vec4 sky;        // rgb: background and fog colour; w: fog density per metre
} g;
)";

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

// The farmed ground of a habitat drum. Until its painting lands the ground shows its lit rock tone.
vec3 habitat_land(vec3 p, vec3 w, vec3 rock, float radius, float day_y, float px, float wet_fw, vec3 view, vec3 up,
                  float t) {
  return rock;
}
)";

constexpr std::string_view kFragment = R"(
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

std::string flat_vertex_shader() {
  std::string body(kGlobals);
  body += kVertex;
  return gpu::compose_shader(body);
}

std::string flat_fragment_shader() {
  std::string body(kGlobals);
  body += shadow_lookup_source();
  body += kLandNoise;
  body += kFragment;
  return gpu::compose_shader(body);
}

std::string_view scene_globals_source() { return kGlobals; }

}  // namespace hv::client
