// The GLSL of "hv skybox shader": one full-screen triangle at the far plane whose pixels look along
// their view rays into the map's cube (sRGB, so the sample is linear light) and add the seeded star
// field with its band, up to two bodies, the sun's disc and glare, and a black hole's lensing with
// its shadow and photon ring. Everything is scene-linear light, before bloom and tone mapping.
#include "hv_client/gpu/shader_source.hpp"
#include "hv_client/render/sky.hpp"

#include <fmt/format.h>

namespace hv::client {
namespace {

constexpr std::string_view kSkyboxVertex = R"(
layout(location = 0) out vec2 v_ndc;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
  // Depth 0 is the far plane of the reversed depth.
  gl_Position = vec4(p, 0.0, 1.0);
  v_ndc = p;
}
)";

// main builds each pixel in a fixed order. It finds the ray by unprojecting the NDC at depths 1
// and 0, bends it through lens when SKY_HOLE is set, and samples the cube along the bent ray. It
// adds the star layers (90, 24 and 220 cells across a face, since q runs -0.5..0.5 times n, plus
// 150 in the band), washed out where the cube is bright. It then draws the bodies along the unbent
// ray, the sun disc, and finally the hole's shadow and photon ring. The text uses the SKY_
// constants without declaring them, so it compiles only behind the prefix.
constexpr std::string_view kSkyboxFragment = R"(
layout(location = 0) in vec2 v_ndc;
layout(location = 0) out vec4 frag;

// The brightest a star may be: below the bloom threshold, so one bright texel does not bloom into
// a blocky diamond.
const float STAR_CEIL = 0.85;
const int BODY_VECS = 10;

layout(std140, binding = 0) uniform SkyU {
  mat4 inv_view_proj;
  vec4 sun;     // xyz toward the sun; w the disc's cosine, 2 without a disc
  vec4 disc;    // rgb scaled by the disc's intensity
  vec4 stars;   // seed, faint share, faint peak, bright share
  vec4 band;    // xyz the band's axis; w its strength
  vec4 streak;  // xyz the way the ship travels; w radians of travel the stars stream
  vec4 hole;    // xyz eye to the black hole, metres; w its horizon radius (0: none)
  vec4 bodies[20];
} sky;
layout(binding = 1) uniform samplerCube faces;

// The second half of hash3, from its seeded products.
vec3 hash3_mix(uvec3 q) {
  q.x += q.y * q.z;
  q.y += q.z * q.x;
  q.z += q.x * q.y;
  q ^= q >> 16u;
  q.x += q.y * q.z;
  q.y += q.z * q.x;
  q.z += q.x * q.y;
  return vec3(q >> 8u) * (1.0 / 16777216.0);
}

vec3 hash3(vec3 p, float seed) {
  // The offsets keep a cell off zero: a zero coordinate gives a lane of equal hashes down a face.
  uvec3 c = uvec3(ivec3(p) + ivec3(7919, 104729, 1299709));
  return hash3_mix(c * uvec3(1664525u, 1013904223u, 69069u) + uvec3(uint(seed) * 2654435761u));
}

// The natural log of the share of a gaussian of sigma 0.6 pixel that falls in the pixel x pixels
// from its centre (half the difference of the error function at (x +- 0.5) / (0.6 sqrt 2)), as a
// polynomial in x^2 fitted over |x| <= 4 and held past that, where a dot gives under 3e-9 of its
// light. It stays within 3e-6 of the share (1e-4 of it within 2.5 pixels), so a dot's two axes cost
// one exp instead of four error functions, each an exp and a division.
float log_pixel_share(float x) {
  float u = min(x * x, 16.0);
  return ((((((-1.28636771e-07 * u + 5.9762956e-06) * u - 1.17804659e-04) * u + 1.44332834e-03) * u -
            1.5527348e-02) * u - 1.09621918) * u - 0.518612027);
}

// A star's light at `sv` pixels from it. Still, the gaussian integrated over the pixel on both axes
// (2.8 lifts the on-centre value to about 1); drifting (slen > 0.5), a gaussian about its streak,
// the light spread over the length (`spread`). A software rasteriser runs both sides of a branch,
// so the two share one exp of a selected argument.
float star_weight(vec2 sv, vec2 su, float slen, float spread) {
  float t = clamp(-dot(sv, su), 0.0, slen);
  vec2 d = sv + su * t;
  bool drifts = slen > 0.5;
  float e = drifts ? -dot(d, d) * (1.0 / 0.72) : log_pixel_share(sv.x) + log_pixel_share(sv.y);
  return (drifts ? spread : 2.8) * exp(e);
}

// Where a pixel's ray meets the cube, the same for every star layer, so found once a pixel: the
// face (the dominant axis), the place on it in half-face units (a layer of n cells has n/2 to the
// unit), its screen derivatives, and the fade of the thin sliver along a seam.
struct StarFace {
  vec2 q;
  vec2 dqx;
  vec2 dqy;
  float q_px;  // half-face units per pixel
  float face;
  float seam;
};

StarFace star_face(vec3 dir) {
  vec3 a = abs(dir);
  float major;
  vec2 uv;
  float face;
  if (a.x >= a.y && a.x >= a.z) {
    major = a.x;
    uv = dir.yz;
    face = dir.x < 0.0 ? 1.0 : 0.0;
  } else if (a.y >= a.z) {
    major = a.y;
    uv = dir.xz;
    face = dir.y < 0.0 ? 3.0 : 2.0;
  } else {
    major = a.z;
    uv = dir.xy;
    face = dir.z < 0.0 ? 5.0 : 4.0;
  }
  StarFace f;
  f.q = uv / major * 0.5;
  f.q_px = length(fwidth(f.q));
  f.dqx = dFdx(f.q);
  f.dqy = dFdy(f.q);
  f.face = face;
  float mid = max(min(a.x, a.y), min(max(a.x, a.y), a.z));
  f.seam = 1.0 - wgsl_smoothstep(0.992, 0.998, mid / major);
  // A pixel whose neighbour lies on the next face sees its cells jump by a good part of the face:
  // its derivatives say nothing of the pixel, and at low resolutions it lies outside the sliver
  // above, so it fades too rather than drawing spike-bright stars down the seam.
  f.seam *= f.q_px > 0.25 ? 0.0 : 1.0;
  return f;
}

// Stars on each face's own n x n grid, at most one a cell, round dots about two pixels across.
vec3 star_layer(StarFace f, float n, float share, float peak, float seed, vec2 streak) {
  vec2 p = f.q * n;
  // Cells per pixel, capped: seam pixels see derivative spikes.
  float px = clamp(f.q_px * n, 0.0001, 0.25);
  vec2 dpx = f.dqx * n;
  vec2 dpy = f.dqy * n;
  float face = f.face;
  float seam = f.seam;
  float slen = min(length(streak), 2.5 / px);
  vec2 su = streak / max(length(streak), 0.0001);
  vec2 base = floor(p);
  // At most three cells each way (2.5 cells of streak and the dot's own reach); a broken streak
  // cannot make the loop run away.
  int reach = clamp(int(ceil(slen * px + 0.35)), 1, 3);
  float det = dpx.x * dpy.y - dpx.y * dpy.x;
  bool solvable = abs(det) > 1e-9;
  // Of those cells, only the ones whose star can light this pixel: a star sits within 0.15..0.85
  // of its cell and lights the pixels along its streak (back from it by up to slen pixels) and
  // about three pixels round that; past three pixels a dot or streak gives less than 1e-5 of its
  // light. In cells, a pixel step is [dpx dpy]; the bounds are taken per axis.
  ivec2 lo = ivec2(-reach);
  ivec2 hi = ivec2(reach);
  if (solvable) {
    vec2 trail = (dpx * su.x + dpy * su.y) * (slen > 0.5 ? slen : 0.0);
    vec2 halo = 3.0 * vec2(abs(dpx.x) + abs(dpy.x), abs(dpx.y) + abs(dpy.y));
    vec2 first = min(p, p + trail) - halo;
    vec2 last = max(p, p + trail) + halo;
    lo = max(lo, ivec2(floor(first - 0.85) - base));
    hi = min(hi, ivec2(floor(last - 0.15) - base));
  }
  // What is the same for every cell is done once, not per cell (nothing hoists it on a software
  // rasteriser): the cell-to-pixel solve as two rows (the face's perspective stretch undone so the
  // dot stays round), the streak's spread, and the parts of hash3 that do not depend on the cell.
  float inv_det = 1.0 / (solvable ? det : 1.0);
  vec2 row_x = solvable ? vec2(dpy.y, -dpy.x) * inv_det : vec2(1.0 / px, 0.0);
  vec2 row_y = solvable ? vec2(-dpx.y, dpx.x) * inv_det : vec2(0.0, 1.0 / px);
  float spread = 1.0 / (1.0 + 0.05 * slen);
  ivec2 cell0 = ivec2(base) + ivec2(7919, 104729);
  uint face_q = uint(int(face) + 1299709) * 69069u;
  uint seed_h = uint(seed) * 2654435761u;
  uint seed_jit = uint(seed + 7.0) * 2654435761u;
  // Few cells hold a star (4 to 25 % in the shipped skies), and all but the test for one (where it
  // sits, how bright, its light) is needed only for those. A software rasteriser runs the lanes of a
  // pixel block in lock step, so work done inside the cell walk would be paid for every cell. The
  // walk therefore only asks each cell whether it holds a star and sets aside up to two that do;
  // then their light is added, in the order the cells were walked, and the walk goes on where it
  // stopped until the rectangle is done. The sum is the one a walk adding every cell's light would
  // give: cells without a star added nothing.
  vec3 sum = vec3(0.0);
  ivec2 cell = lo;
  // A lane that only lends its values to a neighbour's derivatives (outside the triangle, or hidden
  // by the scene under anti-aliasing) adds nothing to the picture, and its loops would keep the
  // whole block walking. Nothing after the walk takes a derivative of what it sums.
  bool scanning = lo.x <= hi.x && lo.y <= hi.y && !gl_HelperInvocation;
  while (scanning) {
    int found = 0;
    ivec2 star0 = ivec2(0);
    ivec2 star1 = ivec2(0);
    while (scanning && found < 2) {
      uvec2 cq = uvec2(cell0 + cell) * uvec2(1664525u, 1013904223u);
      bool lit = !(hash3_mix(uvec3(cq + seed_h, face_q + seed_h)).x > share);
      star0 = lit && found == 0 ? cell : star0;
      star1 = lit && found == 1 ? cell : star1;
      found += lit ? 1 : 0;
      cell.x += 1;
      bool row_done = cell.x > hi.x;
      cell = row_done ? ivec2(lo.x, cell.y + 1) : cell;
      scanning = cell.y <= hi.y;
    }
    for (int k = 0; k < found; ++k) {
      ivec2 star = k == 0 ? star0 : star1;
      // hash3((cell, face), seed) and hash3((cell, face), seed + 7), sharing the cell's products.
      uvec2 cq = uvec2(cell0 + star) * uvec2(1664525u, 1013904223u);
      vec3 h = hash3_mix(uvec3(cq + seed_h, face_q + seed_h));
      vec3 jit = hash3_mix(uvec3(cq + seed_jit, face_q + seed_jit));
      vec2 at = base + vec2(star) + 0.5 + (jit.xy - 0.5) * 0.7;
      vec2 off = p - at;
      vec2 sv = vec2(dot(row_x, off), dot(row_y, off));
      float mag = 0.3 + 0.7 * h.y * h.y;
      vec3 tint = mix(vec3(0.75, 0.85, 1.0), vec3(1.0, 0.82, 0.62), h.z);
      sum += tint * (star_weight(sv, su, slen, spread) * mag);
    }
  }
  return sum * (min(peak, STAR_CEIL) * seam);
}

// The ray bent by the black hole (thin lens) and how much of the pixel the shadow covers.
vec4 lens(vec3 dir) {
  float dist = length(sky.hole.xyz);
  bool live = sky.hole.w > 0.0 && dist > 0.001;
  bool inside = live && dist <= sky.hole.w;
  vec3 toward = live ? sky.hole.xyz / max(dist, 0.001) : vec3(0.0, 0.0, -1.0);
  float c = clamp(dot(dir, toward), -1.0, 1.0);
  float theta = acos(c);
  float shadow = !live ? 0.0 : (inside ? 1.5707963 : asin(clamp(sky.hole.w / max(dist, 0.001), 0.0, 1.0)));
  float einstein = 2.2 * shadow;
  float t = max(theta, 0.0001);
  float beta = live ? theta - einstein * einstein / t : theta;
  vec3 side = dir - toward * c;
  float side_len = length(side);
  vec3 u = side_len > 0.00001 ? side / max(side_len, 0.00001) : vec3(0.0);
  vec3 bent = normalize(toward * cos(beta) + u * sin(beta));
  float aa = max(fwidth(theta), 0.00001);
  // Inside the horizon there is no sky left to see, behind the eye included.
  float covered = inside ? 1.0 : (live ? 1.0 - wgsl_smoothstep(shadow - aa, shadow + aa, theta) : 0.0);
  return vec4((live && theta > 0.0001) ? bent : dir, covered);
}

float hole_distance() { return length(sky.hole.xyz); }
vec3 hole_toward(float dist) {
  return (sky.hole.w > 0.0 && dist > 0.001) ? sky.hole.xyz / max(dist, 0.001) : vec3(0.0, 0.0, -1.0);
}

// The thin ring where light skims the horizon, hotter on one side.
vec3 photon_ring(vec3 dir) {
  float dist = hole_distance();
  bool live = sky.hole.w > 0.0 && dist > 1.05 * sky.hole.w;
  vec3 toward = hole_toward(dist);
  float cd = dot(dir, toward);
  float theta = acos(clamp(cd, -1.0, 1.0));
  float shadow = asin(clamp(sky.hole.w / max(dist, 0.001), 0.0, 1.0));
  vec3 side = dir - toward * cd;
  vec3 u = side / max(length(side), 0.00001);
  float lit = 0.35 + 0.9 * pow(clamp(dot(u, normalize(vec3(-0.8, 0.35, 0.2))) * 0.5 + 0.5, 0.0, 1.0), 3.0);
  float x = (theta - 1.04 * shadow) / max(0.045 * shadow, 0.00001);
  float inner = wgsl_smoothstep(0.985 * shadow, 1.03 * shadow, theta);
  float outer = 0.14 * exp(-max(theta - shadow, 0.0) / max(0.9 * shadow, 0.00001)) * inner;
  float glow = (exp(-x * x) * inner + outer) * lit;
  return live ? vec3(0.62, 0.86, 1.0) * glow * 0.9 : vec3(0.0);
}

// Where stars are pulled into arcs about the hole: xyz the tangent, w the arc's length in pixels.
vec4 arc_dir(vec3 rel) {
  float dist = hole_distance();
  bool live = sky.hole.w > 0.0 && dist > 1.05 * sky.hole.w;
  vec3 toward = hole_toward(dist);
  float theta = acos(clamp(dot(rel, toward), -1.0, 1.0));
  float shadow = asin(clamp(sky.hole.w / max(dist, 0.001), 0.0, 1.0));
  vec3 cr = cross(toward, rel);
  vec3 tan_dir = cr / max(length(cr), 0.00001);
  float e = 2.2 * shadow;
  float beta = abs(theta - e * e / max(theta, 0.0001));
  float mag = clamp(theta / max(beta, 0.15 * shadow) - 1.0, 0.0, 7.0);
  float fade = 1.0 - wgsl_smoothstep(1.4 * shadow, 3.2 * shadow, theta);
  vec3 side = rel - toward * dot(rel, toward);
  float hot = clamp(dot(normalize(side + vec3(0.0, 0.00001, 0.0)), normalize(vec3(-0.8, 0.35, 0.2))) * 0.5 + 0.5, 0.0,
                    1.0);
  float len = (live && theta > shadow) ? mag * fade * 6.0 * (1.35 - 0.7 * hot) : 0.0;
  return vec4(tan_dir, len);
}

float vnoise(vec3 p, float seed) {
  vec3 i = floor(p);
  vec3 f = fract(p);
  vec3 u = f * f * (3.0 - 2.0 * f);
  float sum = 0.0;
  for (int o = 0; o < 8; ++o) {
    vec3 corner = vec3(float(o & 1), float((o >> 1) & 1), float((o >> 2) & 1));
    vec3 w = mix(1.0 - u, u, corner);
    sum += w.x * w.y * w.z * hash3(i + corner, seed).x;
  }
  return sum;
}

float fbm(vec3 p, float seed) {
  return 0.5 * vnoise(p, seed) + 0.3 * vnoise(2.07 * p, seed + 3.0) + 0.2 * vnoise(4.31 * p, seed + 5.0);
}

// A lit sphere of angular radius r seen from 1 / sin r, so its limb curves like a real one.
vec3 body_layer(int k, vec3 d, vec3 under) {
  int o = k * BODY_VECS;
  vec3 c = sky.bodies[o].xyz;
  float r = sky.bodies[o].w;
  vec3 to_sun = sky.bodies[o + 1].xyz;
  float hw = sky.bodies[o + 1].w;
  vec3 day = sky.bodies[o + 2].xyz;
  float contrast = sky.bodies[o + 2].w;
  vec3 night = sky.bodies[o + 3].xyz;
  float bands = sky.bodies[o + 3].w;
  vec3 dusk = sky.bodies[o + 4].xyz;
  float seed = sky.bodies[o + 4].w;
  vec3 haze = sky.bodies[o + 5].xyz;
  float light_size = sky.bodies[o + 5].w;
  vec3 axis = sky.bodies[o + 6].xyz;
  vec3 cloud_colour = sky.bodies[o + 7].xyz;
  vec3 light_dir = sky.bodies[o + 8].xyz;
  vec3 light_colour = sky.bodies[o + 9].xyz;

  float cos_t = clamp(dot(d, c), -1.0, 1.0);
  float sin_t = sqrt(max(1.0 - cos_t * cos_t, 0.0));
  float theta = acos(cos_t);
  float aa = max(fwidth(theta), 0.00001);
  if (r <= 0.0) return under;
  float cover = (1.0 - wgsl_smoothstep(r - aa, r + aa, theta)) * (cos_t > 0.0 ? 1.0 : 0.0);

  float dd = 1.0 / sin(r);
  float t = dd * cos_t - sqrt(max(1.0 - dd * dd * sin_t * sin_t, 0.0));
  vec3 n = normalize(d * t - c * dd);
  float ndl = dot(n, to_sun);
  float lit = wgsl_smoothstep(-0.02, 0.07, ndl);
  float diff = wgsl_smoothstep(0.0, 0.45, ndl);

  // Cloud belts: noise stretched along the spin.
  vec3 ax = normalize(axis);
  vec3 e1 = normalize(cross(ax, abs(ax.x) > 0.9 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0)));
  vec3 e2 = cross(ax, e1);
  float lat = dot(n, ax);
  vec2 lon = vec2(dot(n, e1), dot(n, e2));
  float warp = fbm(vec3(9.0 * lon, 9.0 * lat), seed);
  float belt = 0.5 + 0.5 * sin(lat * bands * 3.14159 + 5.0 * warp);
  float streak = fbm(vec3(7.0 * lon, 48.0 * lat), seed + 11.0);
  float cells = fbm(vec3(22.0 * lon, 22.0 * lat), seed + 23.0);
  float cloud = wgsl_smoothstep(0.50, 0.58, 0.55 * streak + 0.25 * belt + 0.3 * cells) * contrast;
  vec3 land = day * (1.0 - 0.7 * contrast * (1.0 - belt));
  vec3 base = mix(land, cloud_colour, clamp(1.15 * cloud, 0.0, 0.9));

  vec3 surf = mix(night, base * (0.16 + 1.1 * diff), lit);
  surf += dusk * exp(-ndl * ndl / 0.004) * 0.05 * (0.3 + 0.7 * lit);

  // Night-side lights: small lamps on a faint grid with a soft halo.
  float ang = acos(clamp(dot(n, light_dir), -1.0, 1.0));
  float size = max(light_size, 0.0001);
  vec3 l1 = normalize(cross(light_dir, vec3(0.0, 0.0, 1.0)) + vec3(0.00001, 0.0, 0.0));
  vec3 l2 = cross(light_dir, l1);
  vec2 q = vec2(dot(n, l1), dot(n, l2)) / size * 3.0;
  float lamps = 0.0;
  for (int j = -1; j <= 1; ++j) {
    for (int i = -1; i <= 1; ++i) {
      vec2 cell = floor(q) + vec2(float(i), float(j));
      vec3 h = hash3(vec3(cell, 1.0), 5.0);
      vec2 at = cell + 0.5 + (h.xy - 0.5) * 0.5;
      vec2 dq = q - at;
      lamps += h.z > 0.35 ? exp(-dot(dq, dq) / 0.012) : 0.0;
    }
  }
  float grid = 0.12 * (wgsl_smoothstep(0.46, 0.5, abs(fract(q.x) - 0.5)) +
                       wgsl_smoothstep(0.46, 0.5, abs(fract(q.y) - 0.5)));
  float area = exp(-ang * ang / (1.6 * size * size));
  float halo = 0.3 * exp(-ang * ang / (6.0 * size * size));
  surf += light_colour * (0.8 * lamps * area + grid * area + halo) * (1.0 - lit);

  // Atmosphere at the rim, strongest on the lit side.
  float fres = pow(1.0 - clamp(dot(n, -d), 0.0, 1.0), 3.0);
  surf += haze * fres * (0.05 + 1.5 * wgsl_smoothstep(-0.35, 0.45, ndl));

  // Haze outside the limb, thinning outward, brightest toward the light.
  float s = max(theta - r, 0.0) / max(hw * r, 0.0001);
  vec3 side = normalize(d - c * cos_t + vec3(0.000001));
  vec3 sun_side = to_sun - c * dot(to_sun, c);
  float toward = dot(side, sun_side / max(length(sun_side), 0.0001));
  vec3 glow = haze * (0.04 + 1.1 * wgsl_smoothstep(-0.5, 0.6, toward)) * exp(-2.2 * s) * 0.8;
  return under * (1.0 - cover) + surf * cover + glow * (1.0 - cover);
}

// The pixel offset along `v` solved from the view ray's screen derivatives.
vec2 screen_offset(vec3 v, vec3 ex, vec3 ey, float m00, float m01, float m11, float det) {
  float a0 = dot(v, ex);
  float a1 = dot(v, ey);
  return vec2(m11 * a0 - m01 * a1, m00 * a1 - m01 * a0) / det;
}

void main() {
  vec4 near_h = sky.inv_view_proj * vec4(v_ndc, 1.0, 1.0);
  vec4 far_h = sky.inv_view_proj * vec4(v_ndc, 0.0, 1.0);
  vec3 view_dir = normalize(far_h.xyz / far_h.w - near_h.xyz / near_h.w);

  // Without a hole the ray goes straight and nothing covers the sky.
  vec4 bent = SKY_HOLE ? lens(view_dir) : vec4(view_dir, 0.0);
  vec3 dir = bent.xyz;
  vec3 col = texture(faces, dir).rgb;

  // Stars drift away from the point the ship heads for, in pixels at any resolution.
  float seed = sky.stars.x;
  vec3 v = sky.streak.xyz;
  vec3 tv = -(v - dir * dot(dir, v)) * sky.streak.w;
  vec3 ex = dFdx(dir);
  vec3 ey = dFdy(dir);
  float m00 = dot(ex, ex);
  float m01 = dot(ex, ey);
  float m11 = dot(ey, ey);
  float det = m00 * m11 - m01 * m01;
  bool solvable = abs(det) > 1e-18;
  vec2 drift = solvable ? screen_offset(tv, ex, ey, m00, m01, m11, det) : vec2(0.0);

  // Where the cube is bright, the stars wash out.
  float wash = 1.0 - clamp(max(col.r, max(col.g, col.b)) * 2.5, 0.0, 1.0);

  float peak = sky.stars.z;
  StarFace sf = star_face(dir);
  vec3 stars = vec3(0.0);
  if (SKY_HOLE) {
    vec4 arc = arc_dir(view_dir);
    vec2 arc_px = vec2(0.0);
    if (solvable) {
      arc_px = screen_offset(arc.xyz, ex, ey, m00, m01, m11, det);
      arc_px = arc_px / max(length(arc_px), 0.00001) * arc.w;
    }
    vec2 sa = arc.w > 0.5 ? arc_px : drift;
    vec2 sb = arc.w > 0.5 ? -arc_px : drift;
    stars = 0.5 * (star_layer(sf, 90.0, sky.stars.y, peak, seed, sa) +
                   star_layer(sf, 90.0, sky.stars.y, peak, seed, sb));
    stars += 0.5 * (star_layer(sf, 24.0, sky.stars.w, 1.7 * peak, seed + 31.0, sa) +
                    star_layer(sf, 24.0, sky.stars.w, 1.7 * peak, seed + 31.0, sb));
    stars += 0.5 * (star_layer(sf, 220.0, 0.6 * sky.stars.y, 0.3 * peak, seed + 97.0, sa) +
                    star_layer(sf, 220.0, 0.6 * sky.stars.y, 0.3 * peak, seed + 97.0, sb));
    if (SKY_BAND && sky.band.w > 0.0) {
      // A faint lane of dust and many more dim stars along a great circle.
      float lat = dot(dir, sky.band.xyz);
      float lane = exp(-18.0 * lat * lat) * sky.band.w;
      vec3 grain = 0.5 * (star_layer(sf, 150.0, 0.5 * lane, 0.4 * peak, seed + 61.0, sa) +
                          star_layer(sf, 150.0, 0.5 * lane, 0.4 * peak, seed + 61.0, sb));
      col += vec3(0.020, 0.022, 0.030) * lane;
      stars += grain;
    }
  } else {
    // No arcs: both halves of each layer stream the same way, and half of twice a layer is the
    // layer itself, so each is drawn once.
    if (SKY_STARS) {
      stars = star_layer(sf, 90.0, sky.stars.y, peak, seed, drift);
      stars += star_layer(sf, 24.0, sky.stars.w, 1.7 * peak, seed + 31.0, drift);
      stars += star_layer(sf, 220.0, 0.6 * sky.stars.y, 0.3 * peak, seed + 97.0, drift);
    }
    if (SKY_BAND && sky.band.w > 0.0) {
      float lat = dot(dir, sky.band.xyz);
      float lane = exp(-18.0 * lat * lat) * sky.band.w;
      vec3 grain = star_layer(sf, 150.0, 0.5 * lane, 0.4 * peak, seed + 61.0, drift);
      col += vec3(0.020, 0.022, 0.030) * lane;
      stars += grain;
    }
  }
  col += stars * wash;
  // The bodies hang in the unbent sky.
  if (SKY_BODIES > 0) col = body_layer(0, view_dir, col);
  if (SKY_BODIES > 1) col = body_layer(1, view_dir, col);

  // The sun: a disc with a one-pixel limb, redder and darker at the edge, and its glare.
  if (SKY_DISC && sky.sun.w < 1.5) {
    float cs = dot(dir, sky.sun.xyz);
    float rad = acos(clamp(sky.sun.w, -1.0, 1.0));
    float ang = acos(clamp(cs, -1.0, 1.0)) / max(rad, 0.0001);
    float power = max(sky.disc.r, max(sky.disc.g, sky.disc.b));
    vec3 hue = sky.disc.rgb / max(power, 0.0001);
    float ang_px = max(fwidth(ang), 0.00001);
    if (ang < 1.0) {
      float mu = sqrt(max(1.0 - ang * ang, 0.0));
      float dark = 0.55 + 0.45 * mu;
      float edge = clamp((1.0 - ang) / ang_px + 0.5, 0.0, 1.0);
      col += power * hue * mix(vec3(1.0, 0.72, 0.5), vec3(1.0), mu) * dark * edge;
    }
    float tail = 1.0 / (1.0 + 0.8 * ang * ang);
    col += hue * power * 0.045 * tail * tail;
  }

  if (SKY_HOLE) col = col * (1.0 - bent.w) + photon_ring(view_dir) * (1.0 - bent.w);
  frag = vec4(col, 1.0);
}
)";

}  // namespace

// The vertex stage takes no features, since every sky draws the same full-screen triangle. Its
// text is therefore composed as it stands, with no constant prefix.
std::string skybox_vertex_source() { return gpu::compose_shader(kSkyboxVertex); }
// Builds the fragment source for one set of features: five constant declarations, then the shader
// body. fmt writes the bools as true or false and the body count as a number. A sky with one body,
// a disc and stars but no hole or band starts `const bool SKY_HOLE = false;`, then SKY_BAND false,
// `const int SKY_BODIES = 1;`, SKY_DISC true and SKY_STARS true. main draws body 0 when SKY_BODIES
// exceeds 0 and body 1 when it exceeds 1, so a count above 2 draws the same as 2.
std::string skybox_fragment_source(const SkyFeatures& features) {
  // The features are constants, so the compiler drops the code of those the sky lacks: a software
  // rasteriser runs both sides of every branch, taken or not.
  std::string text = fmt::format(
      "const bool SKY_HOLE = {};\nconst bool SKY_BAND = {};\nconst int SKY_BODIES = {};\nconst bool SKY_DISC = {};\n"
      "const bool SKY_STARS = {};\n",
      features.hole, features.band, features.bodies, features.disc, features.stars);
  // The body has to come after the prefix. GLSL needs each SKY_ constant declared above its first
  // use, and the body only names them; appending the prefix instead would leave every use
  // undeclared.
  text += kSkyboxFragment;
  // The prefix and body go through compose_shader as one text, the same step the vertex source
  // takes. The constant declarations are therefore handled as part of the shader rather than as a
  // separate piece.
  return gpu::compose_shader(text);
}

// Composes the fragment source for a value-initialised SkyFeatures, so which parts are drawn
// follows that type's default members. It builds the prefix and body exactly as any other feature
// set would.
std::string skybox_fragment_source() { return skybox_fragment_source(SkyFeatures{}); }

}  // namespace hv::client
