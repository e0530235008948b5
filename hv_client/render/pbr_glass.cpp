/*
 * Provides GLSL for shading glass: plain panes, the lens over instruments, and the canopy with its
 * dust, scratches, frost and seven switchable condition layers. All of it is one raw string.
 * Callers either splice that string into their own shaders or wrap it into a compute probe shader.
 * In the GLSL, glass_view reduces a fragment's position, normal and facing to a GlassView, and
 * each shade function turns that view into straight colour plus alpha. The canopy path also calls
 * canopy_conditions and lays that premultiplied layer over the glass, capped at 0.6 opacity and
 * faded near the pane edges.
 */
#include "hv_client/render/pbr_glass.hpp"

#include "hv_client/gpu/shader_source.hpp"
#include "hv_client/render/pbr_shader.hpp"

namespace hv::client {
namespace {

constexpr std::string_view kGlass = R"(
#ifndef GLASS_HELPER_LANE
#define GLASS_HELPER_LANE gl_HelperInvocation
#endif
// The canopy conditions a variant of the shader can draw (bits as in canopy_conditions); without a
// variant, all of them.
#ifndef GLASS_CONDITIONS
#define GLASS_CONDITIONS 127
#endif
// smoothstep for either order of the edges (GLSL leaves edge0 >= edge1 undefined).
float glass_ss(float e0, float e1, float x) {
  float t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// Written as a square: a power of a negative base is undefined.
float glass_bump(float x, float w) {
  float q = x / w;
  return exp(-q * q);
}

float glass_seg_dist(vec2 p, vec2 a, vec2 b) {
  vec2 ab = b - a;
  float t = clamp(dot(p - a, ab) / max(dot(ab, ab), 1e-12), 0.0, 1.0);
  return length(p - a - ab * t);
}

struct GlassView {
  vec3 v;
  vec3 l;
  vec3 gn;
  float n_dot_v;
};

GlassView glass_view(vec3 world, vec3 normal, bool front, vec3 light_dir) {
  GlassView s;
  s.v = normalize(-world);
  s.l = normalize(-light_dir);
  s.gn = normalize(normal);
  if (!front) s.gn = -s.gn;
  s.n_dot_v = clamp(abs(dot(s.gn, s.v)), 0.0, 1.0);
  return s;
}

// A clear pane of a model: its tint at its own opacity, and the Fresnel reflection.
vec4 glass_pane_shade(GlassView s, vec4 base) {
  float fres = 0.03 + 0.7 * pow(1.0 - s.n_dot_v, 5.0);
  vec3 refl = env(reflect(-s.v, s.gn), 0.15, s.l);
  vec3 tint = base.rgb * (env_diffuse(s.gn, s.l) * 0.6 + vec3(0.06, 0.07, 0.09));
  float opacity = base.a;
  float alpha = clamp(opacity + fres, 0.0, 0.92);
  vec3 rgb = (tint * opacity + refl * fres) / max(opacity + fres, 0.001);
  return vec4(rgb, alpha);
}

// The lens's three layers: the shadow of the instrument's well, the sheen, the rim catch.
vec3 lens_layer_alphas(vec2 uv, bool round_pane, float fres, float lum) {
  vec2 p = (uv - 0.5) * 2.0;
  float edge = round_pane ? length(p) : max(abs(p.x), abs(p.y));
  float shade = glass_ss(0.55, 1.0, edge);
  float shadow_a = (round_pane ? 0.1 : 0.34) * shade * shade;
  float band = glass_bump(0.8 * p.x + 0.6 * p.y - 0.15, 0.45);
  float streak = glass_bump(0.6 * p.x - 0.8 * p.y + 0.35, 0.12);
  float sheen_a = clamp(0.03 + band * (0.05 + 0.4 * lum) + 0.07 * streak + fres, 0.0, 0.28) *
                  (1.0 - (round_pane ? 0.9 : 0.6) * shade);
  float rim_a = (round_pane ? 0.14 : 0.26) * glass_ss(0.86, 0.92, edge) * (1.0 - glass_ss(0.97, 1.0, edge));
  return vec3(shadow_a, sheen_a, rim_a);
}

// A layer of straight colour `rgb` at `a` over `under`.
vec4 glass_over(vec4 under, vec3 rgb, float a) {
  float out_a = a + under.a * (1.0 - a);
  return vec4((rgb * a + under.rgb * under.a * (1.0 - a)) / max(out_a, 0.0001), out_a);
}

// The lens over a dial, the scope or a display: almost clear head on.
vec4 instrument_glass_shade(GlassView s, vec2 uv, bool round_pane) {
  float fres = 0.03 + 0.5 * pow(1.0 - s.n_dot_v, 5.0);
  vec3 refl = env(reflect(-s.v, s.gn), 0.2, s.l);
  float lum = dot(refl, vec3(0.3, 0.59, 0.11));
  vec3 a = lens_layer_alphas(uv, round_pane, fres, lum);
  vec4 c = vec4(0.0, 0.0, 0.0, a.x);
  c = glass_over(c, mix(refl, vec3(0.78, 0.84, 0.92), 0.4), a.y);
  return glass_over(c, vec3(0.72, 0.77, 0.84), a.z);
}

// Five families of hairline scratches, each segment of a family's lanes scratched or not by a hash.
// Few segments are (2.5 to 4 %), and what shapes a scratch (its bend, its offset in the lane, its
// taper) matters only on those. A software rasteriser runs the lanes of a pixel block in lock step,
// so the families are asked first whether this pixel lies on a scratched segment, and only those
// that say yes are shaped, in a loop that a block without any leaves after one turn. A family not
// scratched here gave 0 to the maximum, which leaves it as it was.
float glass_scratches(vec2 uv) {
  float across[5];
  float along[5];
  int scratched = 0;
  for (int k = 0; k < 5; ++k) {
    bool long_family = k < 2;
    float fk = float(k);
    float angle = long_family ? 0.38 + 0.05 * fk : 1.05 + 0.9 * fk;
    float across_scale = long_family ? 30.0 : 46.0;
    float along_scale = long_family ? 6.0 : 16.0;
    float threshold = long_family ? 0.96 : 0.975;
    vec2 dir = vec2(cos(angle), sin(angle));
    across[k] = dot(uv, vec2(-dir.y, dir.x)) * across_scale;
    float cell = floor(across[k]);
    along[k] = dot(uv, dir) * along_scale + 9.0 * hash21(vec2(cell, fk));
    float seg = floor(along[k]);
    scratched |= hash21(vec2(cell, seg + 17.0 * fk)) >= threshold ? 1 << k : 0;
  }
  // A lane that only lends its values to a neighbour's derivatives leaves at once: nothing takes a
  // derivative of the scratches.
  scratched = GLASS_HELPER_LANE ? 0 : scratched;
  float s = 0.0;
  while (scratched != 0) {
    int k = findLSB(scratched);
    scratched &= scratched - 1;
    float fk = float(k);
    float cell = floor(across[k]);
    float seg = floor(along[k]);
    float f = fract(along[k]);
    float bend = (hash21(vec2(cell, seg + 5.0)) - 0.5) * 2.2 * (f - 0.5) * (f - 0.5);
    float off = (hash21(vec2(cell, 3.0 + fk)) - 0.5) * 0.7;
    float d = abs(fract(across[k] + bend) - 0.5 - off);
    float taper = glass_ss(0.0, 0.2, f) * glass_ss(1.0, 0.8, f);
    s = max(s, taper * glass_ss(0.03, 0.0, d));
  }
  return s;
}

// The respawn fog film, 0..1: it dries from the sight line outward.
float glass_breath(vec2 p, float ang, float t) {
  float front = 0.2 * t + 0.12 * t * t;
  float wobble = ((value_noise(p * 2.6 + vec2(0.12 * t, -0.09 * t)) - 0.5) * 0.05 +
                  (value_noise(p * 6.0 - vec2(0.2 * t, 0.0)) - 0.5) * 0.02) *
                 min(4.0 * front, 1.0);
  float film = glass_ss(0.0, 0.22, ang + wobble - front);
  vec2 pr = vec2(0.8 * p.x - 0.6 * p.y, 0.6 * p.x + 0.8 * p.y);
  float patches = 0.65 * value_noise(pr * 4.4 + 11.0) + 0.35 * value_noise(pr * 9.5 + 2.0);
  float bloom = mix(0.38, 1.0, glass_ss(0.0, 0.6, 1.4 * t - 0.5 * patches + 0.2));
  float thick = 0.8 + 0.2 * glass_ss(0.25, 0.75, value_noise(pr * 6.0 + 5.0));
  vec2 bp = p * vec2(95.0, 70.0);
  vec2 off = vec2(hash21(floor(bp) + 1.3), hash21(floor(bp) + 4.9)) * 0.5 + 0.25;
  float bead = glass_ss(0.26, 0.1, length(fract(bp) - off)) * step(0.55, hash21(floor(bp) + 8.8));
  float grain = 1.0 - 0.22 * (1.0 - bead);
  float blob = glass_ss(0.42, 0.62, 0.65 * value_noise(pr * 5.2 + 3.0) + 0.35 * value_noise(pr * 11.0 + 7.0)) *
               (1.0 - glass_ss(0.0, 0.8, t)) * 0.6;
  return film * min(bloom * thick * grain + blob, 1.0);
}

// (body, rim) of the droplets, streaked outward by the flight speed.
vec2 glass_droplets(vec2 uv, float speed) {
  vec2 radial = normalize((uv - vec2(0.5, -0.3)) * vec2(2.0, 1.6) + 0.0001);
  vec2 perp = vec2(-radial.y, radial.x);
  vec2 p = uv * vec2(90.0, 56.0);
  vec2 cell = floor(p);
  float h = hash21(cell);
  vec2 jitter = vec2(hash21(cell + 3.1), hash21(cell + 7.7)) - 0.5;
  vec2 f = fract(p) - 0.5 - 0.5 * jitter;
  float stretch = 1.0 + 1.5 * speed;
  float rot = (hash21(cell + 5.3) - 0.5) * 1.5;
  vec2 rdir = radial * cos(rot) + perp * sin(rot);
  vec2 pdir = vec2(-rdir.y, rdir.x);
  float slide = dot(f, rdir) / stretch;
  float across = dot(f, pdir);
  float d = length(vec2(slide, across));
  float size = 0.06 + 0.14 * hash21(cell + 11.3);
  float shine = 0.6 + 0.8 * hash21(cell + 2.2);
  float present = step(0.94, h);
  float body = glass_ss(size, 0.6 * size, d) * present;
  float rim = glass_ss(0.3 * size, 0.0, abs(d - 0.85 * size)) * present;
  float tail = step(0.0, slide) * glass_ss(0.25 * size, 0.0, abs(across)) * glass_ss(4.0 * size, size, slide) * present;
  return vec2(body, max(rim, 0.5 * tail)) * shine;
}

// One crack from an impact at `o`: a bent hairline with a side branch, thinning away from it.
float glass_spoke(vec2 p, vec2 o, float ang, float reach) {
  float len = 0.8 * reach;
  vec2 dir = vec2(cos(ang), sin(ang));
  vec2 nrm = vec2(-dir.y, dir.x);
  vec2 p1 = o + dir * len * 0.3 + nrm * len * 0.06;
  vec2 p2 = o + dir * len * 0.6 - nrm * len * 0.07;
  vec2 p3 = o + dir * len + nrm * len * 0.04;
  float d = min(min(glass_seg_dist(p, o, p1), glass_seg_dist(p, p1, p2)),
                min(glass_seg_dist(p, p2, p3), glass_seg_dist(p, p1, p1 + (0.6 * dir + 0.8 * nrm) * len * 0.3)));
  float k = clamp(length(p - o) / len, 0.0, 1.0);
  return d / (1.0 - 0.55 * k);
}

// Impacts: xy the point, z 1 when it lies in the mirrored space, w 1 when only the second stage has it.
const vec4 CRACK_IMPACTS[9] = vec4[](vec4(0.54, 0.2, 0.0, 0.0), vec4(0.34, 0.4, 0.0, 0.0), vec4(0.66, 0.06, 1.0, 0.0),
                                     vec4(0.6, 0.5, 1.0, 0.0), vec4(0.745, -0.25, 0.0, 0.0), vec4(0.745, -0.25, 1.0, 0.0),
                                     vec4(0.54, 0.2, 0.0, 1.0), vec4(0.44, 0.0, 0.0, 1.0), vec4(0.6, 0.3, 1.0, 1.0));
// Spokes: the impact, the angle, the length.
const vec3 CRACK_SPOKES[31] = vec3[](
    vec3(0, 1.9, 0.15), vec3(0, 2.9, 0.10), vec3(0, 4.3, 0.13), vec3(0, 5.2, 0.06), vec3(0, 3.6, 0.08),
    vec3(0, 0.1, 0.15), vec3(1, 4.1, 0.09), vec3(1, 2.4, 0.07), vec3(1, 0.8, 0.05), vec3(2, 1.5, 0.07),
    vec3(2, 2.7, 0.08), vec3(2, 4.0, 0.06), vec3(3, 4.5, 0.09), vec3(3, 3.2, 0.09), vec3(3, 5.6, 0.07),
    vec3(4, 1.2, 0.1), vec3(4, 2.6, 0.12), vec3(4, 4.2, 0.09), vec3(5, 1.2, 0.1), vec3(5, 2.6, 0.12),
    vec3(5, 4.2, 0.09), vec3(6, 3.4, 0.07), vec3(7, 1.6, 0.08), vec3(7, 2.6, 0.10), vec3(7, 3.6, 0.07),
    vec3(7, 4.4, 0.06), vec3(7, 0.3, 0.06), vec3(8, 1.0, 0.08), vec3(8, 2.2, 0.10), vec3(8, 3.3, 0.09),
    vec3(8, 4.6, 0.07));

float glass_crush_ring(vec2 p, vec2 c, float r) { return glass_ss(0.003, 0.0, abs(length(p - c) - r)); }

// Hull cracks in angle space (sines of azimuth and elevation), 0..1 and more at the impacts.
float glass_cracks(vec2 p0, float side, float stage) {
  vec2 p = vec2(p0.x * side, p0.y);
  vec2 q = vec2(-p.x, p.y);
  float d = 1e9;
  for (int i = 0; i < 31; ++i) {
    vec3 s = CRACK_SPOKES[i];
    vec4 impact = CRACK_IMPACTS[int(s.x)];
    if (impact.w > 0.5 && !(stage > 1.5)) continue;
    d = min(d, glass_spoke(impact.z > 0.5 ? q : p, impact.xy, s.y, s.z));
  }
  float crush = max(max(glass_crush_ring(p, vec2(0.54, 0.2), 0.011), glass_crush_ring(p, vec2(0.34, 0.4), 0.009)),
                    max(glass_crush_ring(q, vec2(0.66, 0.06), 0.008),
                        max(glass_crush_ring(p, vec2(0.745, -0.25), 0.009), glass_crush_ring(q, vec2(0.745, -0.25), 0.009))));
  float w = 0.0016;
  float lg = length(p - vec2(0.54, 0.2));
  float glint = 0.55 * glass_bump(lg, 0.012) + 0.25 * glass_bump(lg, 0.03);
  return (glass_ss(w, 0.3 * w, d) + 0.35 * glass_ss(2.5 * w, w, d) + 0.6 * crush + glint) * step(0.5, stage);
}

// The conditions on the canopy as one layer: rgb colour times opacity, w opacity. Everything but
// the respawn fog keeps out of the sight line.
vec4 canopy_conditions(vec3 world, vec2 uv, float pt, vec3 lit, vec4 gl[4], vec4 axes[2]) {
  vec3 d = normalize(world);
  vec3 f = axes[0].xyz;
  vec3 u = axes[1].xyz;
  vec3 r = cross(f, u);
  float ang = acos(clamp(dot(d, f), -1.0, 1.0));
  float ee = clamp(ang / 0.9, 0.0, 1.0);
  float el = dot(d, u);
  float az = dot(d, r);
  float keep_c = glass_ss(0.21, 0.36, ang);
  float patch_d = 0.3 + 0.9 * glass_ss(0.38, 0.62, value_noise(uv * vec2(6.0, 5.0) + 3.0));
  float outer_m = glass_ss(0.35, 0.6, ang);
  float side_m = glass_ss(0.4, 0.6, abs(az));
  vec3 ec = vec3(0.0);
  float ea = 0.0;
  if ((GLASS_CONDITIONS & 1) != 0 && gl[3].x > 0.0) {
    float a = 0.27 * glass_breath(vec2(az, el), ang, gl[0].x) * gl[3].x;
    if (a > 0.002) {
      ec += vec3(0.8, 0.83, 0.87) * a;
      ea += a;
    }
  }
  if ((GLASS_CONDITIONS & 2) != 0 && gl[3].z > 0.0) {
    vec2 dl = glass_droplets(uv, gl[2].y);
    float wet = gl[3].z * keep_c * outer_m;
    float hue = value_noise(uv * vec2(6.0, 5.0) + 9.0);
    vec3 plume = mix(vec3(0.82, 0.66, 0.24), vec3(0.6, 0.74, 0.3), hue);
    vec3 tint = mix(vec3(0.72, 0.78, 0.84), plume, gl[3].w * (0.5 + 0.5 * hue));
    float a = (0.2 * dl.x + 0.5 * dl.y) * wet * (1.0 + 0.4 * gl[3].w);
    ec += (tint * 0.85 + lit * 0.15) * a;
    ea += a;
  }
  if ((GLASS_CONDITIONS & 4) != 0 && gl[0].z > 0.0) {
    float rag = (value_noise(uv * vec2(40.0, 28.0)) - 0.5) * 0.08 + (value_noise(uv * vec2(9.0, 6.0) + 4.0) - 0.5) * 0.08;
    float low = glass_ss(0.33, 0.0, pt + rag) * (0.5 + 0.5 * patch_d) * keep_c;
    float grit = 0.55 + 0.45 * value_noise(uv * vec2(640.0, 440.0));
    float grain = step(0.7, hash21(floor(uv * vec2(4400.0, 3000.0))));
    float pit = glass_ss(0.99, 1.0, hash21(floor(uv * vec2(1680.0, 1200.0)))) * 0.4;
    float a = min(0.15 * gl[0].z * low * (0.3 * grit + 0.7 * grain + pit), 0.22);
    ec += vec3(0.78, 0.6, 0.3) * (0.65 + 0.35 * lit) * a;
    ea += a;
  }
  if ((GLASS_CONDITIONS & 8) != 0 && gl[3].y > 0.0) {
    float tn = clamp(gl[0].w / 0.4, 0.0, 1.0);
    vec2 dir = normalize(vec2(gl[1].x, gl[1].y) + 0.0001);
    vec2 pp = vec2(az, el) * 2.0;
    float across = dot(pp, vec2(-dir.y, dir.x));
    float q = dot(pp, dir) + 0.35 * across * across;
    float pos = 1.3 - 1.4 * tn;
    float arc = glass_bump(q - pos, 0.004) + 0.55 * glass_bump(q - pos - 0.08, 0.004) + 0.3 * glass_bump(q - pos - 0.16, 0.004);
    float lift = 0.34 * glass_ss(pos + 0.2, pos + 0.17, q) * glass_ss(pos - 0.01, pos + 0.01, q);
    float a = 0.5 * (arc + lift) * gl[3].y * side_m * keep_c;
    ec += vec3(0.62, 0.8, 0.92) * a;
    ea += a;
  }
  if ((GLASS_CONDITIONS & 16) != 0 && gl[1].z > 0.5) {
    float a = 0.36 * glass_cracks(vec2(az, el), gl[1].w, gl[1].z) * keep_c;
    ec += vec3(0.78, 0.8, 0.84) * a;
    ea += a;
  }
  if ((GLASS_CONDITIONS & 32) != 0 && gl[2].z > 0.0) {
    vec2 grid = uv * vec2(120.0, 80.0);
    vec2 cell = floor(grid);
    float twinkle = 0.5 + 0.5 * sin(19.0 * gl[2].x + 40.0 * hash21(cell));
    float len = length((fract(grid) - 0.5) * vec2(1.0, 1.4));
    float big = hash21(cell + 9.1);
    float fleck = step(0.955, hash21(cell + 1.7)) * (0.45 + 0.55 * big) * glass_ss(0.5, 0.22, len) * twinkle *
                  glass_ss(0.72, 0.92, ee);
    float a = (0.6 + 0.6 * big) * fleck * gl[2].z;
    float rim = glass_ss(0.4, 0.3, len) - glass_ss(0.3, 0.18, len);
    float pin = glass_ss(0.26, 0.0, len);
    ec += vec3(0.5, 0.52, 0.56) * a + 1.4 * pin * a + vec3(0.9, 0.93, 1.0) * max(rim, 0.0) * 0.8 * a;
    ea += a;
  }
  if ((GLASS_CONDITIONS & 64) != 0 && gl[2].w > 0.0) {
    float band = glass_ss(0.8, 1.0, pt) * keep_c;
    float wave = value_noise(vec2(2.5 * az + 0.3 * gl[2].x, 38.0 * pt - 1.1 * gl[2].x));
    float a = band * (0.05 + 0.17 * glass_ss(0.25, 0.8, wave)) * gl[2].w;
    ec += vec3(0.84, 0.78, 0.68) * a;
    ea += a;
  }
  return vec4(ec, ea);
}

// The canopy: dust, scratches and frost thickest along the frame, the Fresnel reflection, and the
// conditions over them. `pt` is the height up the pane, 0 at the dome's lower edge.
vec4 canopy_glass_shade(GlassView s, vec3 world, vec2 uv, float pt, vec3 sun, vec4 gl[4], vec4 axes[2]) {
  float e = clamp(length((uv - vec2(0.5, 0.22)) * vec2(2.0, 1.6)), 0.0, 1.0);
  float frame = glass_ss(0.84, 1.0, e);
  float smudge = 0.6 * value_noise(uv * vec2(9.0, 6.0)) + 0.4 * value_noise(uv * vec2(31.0, 23.0));
  float cluster = glass_ss(0.62, 0.9, value_noise(uv * vec2(5.0, 4.0) + 7.0));
  float speck = glass_ss(0.93, 1.0, hash21(floor(uv * vec2(700.0, 470.0)))) * cluster;
  float dust = 0.004 + 0.2 * frame * smudge + 0.3 * speck * frame;
  float scr = glass_scratches(uv) * (0.25 + 1.6 * frame);
  float frost = frame * (0.5 + 0.5 * value_noise(uv * vec2(14.0, 10.0))) * 0.5;
  float fres = 0.025 + 0.6 * pow(1.0 - s.n_dot_v, 5.0);
  vec3 refl = env(reflect(-s.v, s.gn), 0.25, s.l);
  float toward_sun = pow(max(dot(-s.v, s.l), 0.0), 5.0);
  vec3 lit = env_diffuse(s.gn, s.l) * 0.8 + sun * toward_sun * 0.15 + vec3(0.10, 0.11, 0.14);
  vec3 haze = vec3(0.78, 0.8, 0.84) * lit;
  float veil = clamp(dust + 1.4 * scr + 0.85 * frost, 0.0, 0.8);
  vec3 rgb = (haze * veil + refl * fres * 1.2) / max(veil + fres, 0.001);
  // The dome is a finite sector: free look never shows its rim.
  float fade = glass_ss(0.0, 0.18, uv.x) * glass_ss(0.0, 0.18, 1.0 - uv.x) * glass_ss(0.0, 0.25, uv.y) *
               glass_ss(0.0, 0.25, 1.0 - uv.y);
  float alpha = clamp(veil + fres, 0.0, 0.85) * fade;

  vec4 cond = canopy_conditions(world, uv, pt, lit, gl, axes);
  float edge_c = glass_ss(0.0, 0.18, uv.x) * glass_ss(0.0, 0.18, 1.0 - uv.x) * glass_ss(0.0, 0.1, pt) *
                 glass_ss(0.0, 0.25, 1.0 - uv.y);
  float ea = clamp(cond.w, 0.0, 0.6) * edge_c;
  if (ea > 0.0) {
    // The layer's own colour; its cap and the edge fade thin it, never brighten it.
    vec3 cc = cond.rgb / max(cond.w, 0.0001);
    float out_a = alpha + ea * (1.0 - alpha);
    rgb = (rgb * alpha * (1.0 - ea) + cc * ea) / max(out_a, 0.0001);
    alpha = out_a;
  }
  return vec4(rgb, alpha);
}
)";

// The probe's sky: the analytic nebula alone, which needs no binding. A compute probe has no
// helper lanes.
constexpr std::string_view kProbeSky = R"(
#define GLASS_HELPER_LANE false
vec3 env(vec3 dir, float rough, vec3 sun_dir) { return env_analytic(dir, rough, sun_dir); }
vec3 env_diffuse(vec3 n, vec3 sun_dir) { return env_analytic(n, 1.0, sun_dir); }
)";

}  // namespace

// Returns a view of kGlass. The literal has static storage, so the view stays valid for the whole
// run and the caller need not copy it to keep it. The text is not composed and carries no sky, so
// the caller must put env and the other helpers ahead of it. Its canopy blend works like this:
// glass alpha 0.4 under a conditions layer of 0.5 (after cap and edge fade) gives out alpha 0.4 +
// 0.5 × 0.6 = 0.7. The colour is (glass colour × 0.2 + layer colour × 0.5) / 0.7, so the layer can
// thin the glass but not brighten past its own colour.
std::string_view pbr_glass_source() { return kGlass; }

// Builds a probe shader around a caller's GLSL body. The body may call any glass function because
// it comes last. The four parts are joined in one fixed order, each relying on what precedes it,
// and the whole goes through gpu::compose_shader. An empty body still yields the helpers, the
// probe sky and the glass text. Moving any part breaks either a declaration-before-use in GLSL or
// the macro defaults that the glass text sets with #ifndef.
std::string pbr_glass_probe_shader(std::string_view body) {
  // The shading helpers lead, ahead of kProbeSky. Its env and env_diffuse call env_analytic, and
  // GLSL needs a function declared before it is called, so env_analytic has to appear by then.
  // Starting from this text also fixes the order for everything kGlass uses without defining.
  std::string text(pbr_shading_helpers());
  // The probe sky must come before kGlass. Its GLASS_HELPER_LANE define of false makes the glass
  // text's #ifndef skip the gl_HelperInvocation default, which exists only in fragment shaders.
  // Its env and env_diffuse route every reflection and diffuse lookup in the pane, lens and canopy
  // shaders to the analytic nebula, so no sky texture needs binding. With helper lanes false,
  // glass_scratches shapes every scratched family on every invocation instead of dropping early.
  text += kProbeSky;
  // The glass text goes third. kProbeSky does not define GLASS_CONDITIONS, so unless the helpers
  // define it, canopy_conditions keeps the default of all seven layers, and a define in the body
  // comes too late. Inside, the lens on a square pane shows how the layers fall off. At its centre
  // (edge 0) there is no well shadow. At edge 1 the shadow is 0.34, the sheen is scaled by 0.4,
  // and the rim term has fallen back to zero. Cracks draw nothing below stage 0.5, and impacts
  // flagged in w appear only above stage 1.5.
  text += kGlass;
  // The body is appended last and unchanged. kProbeSky and kGlass each begin and end with a
  // newline, so no separator is added between parts. The body starts on a fresh line after
  // canopy_glass_shade and can use GlassView, glass_view and every shade function.
  text += body;
  // Returns whatever gpu::compose_shader makes of the joined text. The probe parts are fixed, so
  // two calls with the same body hand it identical input.
  return gpu::compose_shader(text);
}

}  // namespace hv::client
