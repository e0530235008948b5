// The GLSL of the bloom, composite and auto exposure passes.
#include "hv_client/gpu/shader_source.hpp"
#include "hv_client/render/bloom.hpp"

#include <vector>

namespace hv::client {
namespace {

// Draws one triangle that covers the whole target from three vertices and no vertex buffer.
// Tracing gl_VertexID 0, 1, 2 gives x = 0, 2, 0 and y = 0, 0, 2, so the clip positions are (-1,
// 1), (3, 1) and (-1, -3). v_uv runs 0..1 across the visible part, with v = 0 at the top because y
// is flipped.
constexpr std::string_view kBloomVertex = R"(
layout(location = 0) out vec2 v_uv;
void main() {
  float x = float((gl_VertexID << 1) & 2);
  float y = float(gl_VertexID & 2);
  gl_Position = vec4(2.0 * x - 1.0, 1.0 - 2.0 * y, 0.0, 1.0);
  v_uv = vec2(x, y);
}
)";

// Group 0 at bindings 0..3, group 1 (the grade) at 16..19.
constexpr std::string_view kBloomFragment = R"(
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 frag;
layout(binding = 0) uniform sampler2D tex0;
layout(binding = 1) uniform sampler2D tex1;
layout(std140, binding = 3) uniform Params {
  vec2 texel;
  float threshold;
  float intensity;
  float knee;
  float pad0;
  float pad1;
  float pad2;
} p;

const vec3 kLuma = vec3(0.2126, 0.7152, 0.0722);

vec3 tap(vec2 uv, float ox, float oy) { return textureLod(tex0, uv + p.texel * vec2(ox, oy), 0.0).rgb; }
float luma(vec3 c) { return dot(c, kLuma); }

// NaN, infinity and anything past the half-float range become 0, so one bad pixel cannot spread.
float finite1(float v) { return (isnan(v) || isinf(v) || abs(v) > 65504.0) ? 0.0 : min(v, 65504.0); }
vec3 finite(vec3 c) { return vec3(finite1(c.r), finite1(c.g), finite1(c.b)); }

vec3 soft_threshold(vec3 c) {
  float br = max(c.r, max(c.g, c.b));
  float k = max(p.knee, 0.0001);
  float soft = clamp(br - p.threshold + k, 0.0, 2.0 * k);
  float factor = max(soft * soft / (4.0 * k), br - p.threshold) / max(br, 0.0001);
  return c * factor;
}

#if defined(PREFILTER)
vec3 pre(vec3 c) { return soft_threshold(finite(c)); }
void main() {
  vec2 uv = v_uv;
  vec3 a = pre(tap(uv, -2.0, -2.0)), b = pre(tap(uv, 0.0, -2.0)), c = pre(tap(uv, 2.0, -2.0));
  vec3 d = pre(tap(uv, -2.0, 0.0)), e = pre(tap(uv, 0.0, 0.0)), f = pre(tap(uv, 2.0, 0.0));
  vec3 g = pre(tap(uv, -2.0, 2.0)), h = pre(tap(uv, 0.0, 2.0)), i = pre(tap(uv, 2.0, 2.0));
  vec3 j = pre(tap(uv, -1.0, -1.0)), k = pre(tap(uv, 1.0, -1.0));
  vec3 l = pre(tap(uv, -1.0, 1.0)), m = pre(tap(uv, 1.0, 1.0));
  vec3 g0 = (j + k + l + m) * 0.25;
  vec3 g1 = (a + b + d + e) * 0.25;
  vec3 g2 = (b + c + e + f) * 0.25;
  vec3 g3 = (d + e + g + h) * 0.25;
  vec3 g4 = (e + f + h + i) * 0.25;
  float w0 = 0.5 / (1.0 + luma(g0));
  float w1 = 0.125 / (1.0 + luma(g1));
  float w2 = 0.125 / (1.0 + luma(g2));
  float w3 = 0.125 / (1.0 + luma(g3));
  float w4 = 0.125 / (1.0 + luma(g4));
  vec3 sum = g0 * w0 + g1 * w1 + g2 * w2 + g3 * w3 + g4 * w4;
  frag = vec4(sum / (w0 + w1 + w2 + w3 + w4), 1.0);
}
#elif defined(DOWN)
void main() {
  vec2 uv = v_uv;
  vec3 a = tap(uv, -2.0, -2.0), b = tap(uv, 0.0, -2.0), c = tap(uv, 2.0, -2.0);
  vec3 d = tap(uv, -2.0, 0.0), e = tap(uv, 0.0, 0.0), f = tap(uv, 2.0, 0.0);
  vec3 g = tap(uv, -2.0, 2.0), h = tap(uv, 0.0, 2.0), i = tap(uv, 2.0, 2.0);
  vec3 j = tap(uv, -1.0, -1.0), k = tap(uv, 1.0, -1.0), l = tap(uv, -1.0, 1.0), m = tap(uv, 1.0, 1.0);
  vec3 o = 0.125 * (j + k + l + m) +
           0.03125 * ((a + b + d + e) + (b + c + e + f) + (d + e + g + h) + (e + f + h + i));
  frag = vec4(o, 1.0);
}
#elif defined(UP)
void main() {
  vec2 uv = v_uv;
  vec3 s = tap(uv, -1.0, -1.0) + tap(uv, 1.0, -1.0) + tap(uv, -1.0, 1.0) + tap(uv, 1.0, 1.0);
  s += 2.0 * (tap(uv, 0.0, -1.0) + tap(uv, -1.0, 0.0) + tap(uv, 1.0, 0.0) + tap(uv, 0.0, 1.0));
  s += 4.0 * tap(uv, 0.0, 0.0);
  frag = vec4(s * (0.65 / 16.0), 1.0);
}
#elif defined(COMPOSITE)
layout(std140, binding = 16) uniform GradeU {
  float exposure;
  float vignette;
  float grain;
  float ca;
  float frame;
  float aspect;
  float pad0;
  float pad1;
} gr;
layout(binding = 17) uniform sampler3D lut;
layout(binding = 19) uniform sampler2D ae_tex;

float srgb_encode1(float x) { return x <= 0.0031308 ? x * 12.92 : 1.055 * pow(x, 1.0 / 2.4) - 0.055; }
float srgb_decode1(float x) { return x <= 0.04045 ? x / 12.92 : pow((x + 0.055) / 1.055, 2.4); }
vec3 srgb_encode(vec3 c) { return vec3(srgb_encode1(c.r), srgb_encode1(c.g), srgb_encode1(c.b)); }
vec3 srgb_decode(vec3 c) { return vec3(srgb_decode1(c.r), srgb_decode1(c.g), srgb_decode1(c.b)); }

float rolloff(float x) { return x <= 0.6 ? x : 0.6 + 0.4 * (1.0 - exp(-(x - 0.6) / 0.4)); }

// Eases only the brightest channel, so hue and saturation survive; a peak past about 1.5 drifts
// towards white.
vec3 tone_map(vec3 c) {
  float m = max(c.r, max(c.g, c.b));
  if (m <= 0.00001) return c;
  float peak = rolloff(m);
  float hot = wgsl_smoothstep(1.5, 6.0, m) * 0.6;
  return mix(c * (peak / m), vec3(peak), hot);
}

float hash(vec2 pos) {
  vec2 q = fract(pos * vec2(0.1031, 0.1030));
  q = q + dot(q, q.yx + 33.33);
  return fract((q.x + q.y) * q.x);
}

void main() {
  vec2 uv = v_uv;
  // The scene has the output's size: its own texel, unfiltered, so a NaN beside this pixel cannot
  // reach it through a zero filter weight.
  vec3 scene = texelFetch(tex0, ivec2(gl_FragCoord.xy), 0).rgb;
  // The variants for the settings that are off leave their code out: a software rasteriser runs
  // both sides of every branch. Each left-out part adds exactly nothing when it is off.
#if !defined(NO_CA)
  if (gr.ca > 0.0) {
    vec2 d = (uv - 0.5) * gr.ca;
    scene.r = textureLod(tex0, uv + d, 0.0).r;
    scene.b = textureLod(tex0, uv - d, 0.0).b;
  }
#endif
  scene = finite(scene);
  float adapt = exp2(texelFetch(ae_tex, ivec2(0, 0), 0).r);
#if defined(NO_BLOOM)
  vec3 c = tone_map(max(scene * (gr.exposure * adapt), vec3(0.0)));
#else
  vec3 glow = finite(textureLod(tex1, uv, 0.0).rgb);
  vec3 c = tone_map(max((scene + glow * p.intensity) * (gr.exposure * adapt), vec3(0.0)));
#endif

  vec3 e = clamp(srgb_encode(c), 0.0, 1.0);
  c = srgb_decode(textureLod(lut, e * (31.0 / 32.0) + 0.5 / 32.0, 0.0).rgb);

  vec2 q = (uv - 0.5) * vec2(gr.aspect, 1.0);
  float edge = wgsl_smoothstep(0.35, 0.95, 1.15 * length(q));
  c = c * (1.0 - gr.vignette * edge * edge);

  vec2 pos = gl_FragCoord.xy;
#if !defined(NO_GRAIN)
  if (gr.grain > 0.0) {
    float n = hash(pos + vec2(17.0 * gr.frame, 31.0 * gr.frame)) - 0.5;
    c = c + n * gr.grain * 0.05 * (0.25 + c);
  }
#endif

  // One 8-bit step of triangular noise in a fixed pattern; exact black stays black.
  float ign = fract(52.9829189 * fract(dot(pos, vec2(0.06711056, 0.00583715))));
  float t = 2.0 * ign - 1.0;
  float tri = sign(t) * (1.0 - sqrt(1.0 - abs(t)));
  vec3 enc = clamp(srgb_encode(c), 0.0, 1.0);
  enc = clamp(enc + vec3(greaterThan(enc, vec3(0.0))) * (tri / 255.0), 0.0, 1.0);
#if defined(ENCODE_SRGB)
  // The target stores what it is given: the display encoding is done here.
  frag = vec4(enc, 1.0);
#else
  frag = vec4(srgb_decode(enc), 1.0);
#endif
}
#endif
)";

// The same three-vertex triangle without the y flip and without a uv output. It is drawn into the
// 1 x 1 state texture, so only the single texel's coverage matters.
constexpr std::string_view kAutoExposureVertex = R"(
void main() {
  float x = float((gl_VertexID << 1) & 2);
  float y = float(gl_VertexID & 2);
  gl_Position = vec4(2.0 * x - 1.0, 2.0 * y - 1.0, 0.0, 1.0);
}
)";

// Averages log2 luminance over a fixed 32 x 18 grid of scene texels, with luminance clamped to
// [0.002, 8]. Each sample is weighted 1 at the centre, falling to 0.3 at 0.7 uv from it. The
// target in stops is -strength * (avg - key_log2), clamped to [min_stops, max_stops]. Example:
// strength 0.5 and avg two stops below key give 1.0, clamped to 0.75. The previous value in red
// eases towards the target by 1 - exp(-rate * dt), where rate is brighten when rising and darken
// when falling. dt 0 holds it, and snap jumps straight to the target. Red (stops, read by the
// composite as exp2) and green (avg) are written.
constexpr std::string_view kAutoExposureFragment = R"(
layout(location = 0) out vec4 frag;
layout(binding = 0) uniform sampler2D scene;
layout(binding = 1) uniform sampler2D prev;
layout(std140, binding = 2) uniform P {
  float dt;
  float brighten;
  float darken;
  float key_log2;
  float strength;
  float min_stops;
  float max_stops;
  float snap;
} p;

void main() {
  vec2 size = vec2(textureSize(scene, 0));
  float sum = 0.0;
  float weights = 0.0;
  for (int j = 0; j < 18; ++j) {
    for (int i = 0; i < 32; ++i) {
      vec2 uv = (vec2(float(i), float(j)) + 0.5) / vec2(32.0, 18.0);
      vec3 rgb = texelFetch(scene, ivec2(uv * size), 0).rgb;
      float raw = dot(rgb, vec3(0.2126, 0.7152, 0.0722));
      // NaN and infinity count as black.
      float l = (isnan(raw) || isinf(raw) || abs(raw) > 65504.0) ? 0.002 : clamp(raw, 0.002, 8.0);
      float w = 1.0 - 0.7 * wgsl_smoothstep(0.0, 0.7, length(uv - 0.5));
      sum += w * log2(l);
      weights += w;
    }
  }
  float avg = sum / weights;
  float target = clamp(-p.strength * (avg - p.key_log2), p.min_stops, p.max_stops);
  float cur = texelFetch(prev, ivec2(0, 0), 0).r;
  if (p.snap > 0.5) cur = target;
  float rate = target > cur ? p.brighten : p.darken;
  cur = cur + (target - cur) * (1.0 - exp(-rate * p.dt));
  frag = vec4(cur, avg, 0.0, 1.0);
}
)";

}  // namespace

// The vertex stage has no variants, so it is composed without defines.
std::string bloom_vertex_source() { return gpu::compose_shader(kBloomVertex); }

// Selects one branch of the shared fragment source through defines. PREFILTER soft-thresholds each
// tap and blends five 4-tap groups, each weighted by 1 / (1 + luma), so one very bright texel
// cannot dominate. DOWN uses 13 taps whose weights sum to 1 (4 x 0.125 + 16 x 0.03125). UP uses a
// 1-2-1 tent, whose weights sum to 16, then scales by 0.65 at every level.
std::string bloom_fragment_source(std::string_view entry, bool encode_srgb, uint32_t left_out) {
  std::vector<std::string_view> defines;
  // Every entry other than "prefilter", "down" and "up" selects COMPOSITE, so a misspelt name
  // silently yields the composite shader.
  defines.push_back(entry == "prefilter" ? "PREFILTER" : entry == "down" ? "DOWN" : entry == "up" ? "UP" : "COMPOSITE");
  // Only the COMPOSITE branch reads ENCODE_SRGB. Without it, the shader decodes its dithered sRGB
  // result back to linear so that the target can re-encode it.
  if (encode_srgb) defines.push_back("ENCODE_SRGB");
  // Each left-out bit removes that part's code from the composite. Example: left_out 5 (no bloom,
  // no grain) adds NO_BLOOM and NO_GRAIN but keeps the chromatic aberration code. Bit 2 at 8 or
  // above is ignored.
  if ((left_out & kCompositeNoBloom) != 0) defines.push_back("NO_BLOOM");
  if ((left_out & kCompositeNoCa) != 0) defines.push_back("NO_CA");
  if ((left_out & kCompositeNoGrain) != 0) defines.push_back("NO_GRAIN");
  // The defines are passed in the fixed order entry, encoding, then left-out parts, so equal
  // arguments always give identical source text.
  return gpu::compose_shader(kBloomFragment, defines);
}

// Neither auto exposure stage has variants.
std::string auto_exposure_vertex_source() { return gpu::compose_shader(kAutoExposureVertex); }
std::string auto_exposure_fragment_source() { return gpu::compose_shader(kAutoExposureFragment); }

}  // namespace hv::client
