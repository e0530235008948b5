// The glass kinds of the model shader, run on the GPU through a compute probe of the very module
// the model shader includes (with the analytic sky as its environment): clear panes, instrument
// lenses and the canopy with its conditions.
#include "hv_client/render/pbr_glass.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "hv_client/gpu/shader_source.hpp"
#include "hv_client/tests/gpu_fixture.hpp"

namespace hv::client::test {
namespace render_pbr_glass_test {
namespace {

using namespace hv::gpu;
using Out = std::array<float, 4>;

// Runs `body` (which defines main and writes o[i] for i below `count`) in workgroups of 64 and
// reads every vec4 back.
std::vector<Out> glass_probe(std::string_view body, uint32_t count) {
  auto& h = headless();
  const uint64_t bytes = uint64_t{count} * 16;
  auto out = h.device.create_buffer({"glass probe", bytes, BufferUsage::kStorage | BufferUsage::kCopySrc, false});
  auto back = h.device.create_buffer({"glass back", bytes, BufferUsage::kMapRead | BufferUsage::kCopyDst, false});
  EXPECT_TRUE(out && back);
  if (!out || !back) return {};
  const std::array<BindGroupLayoutEntry, 1> entries = {
      {{0, ShaderStage::kCompute, BindingType::StorageBuffer, false, std::nullopt}}};
  auto layout = h.device.create_bind_group_layout(entries);
  std::array<BindGroupEntry, 1> ge{};
  ge[0].binding = 0;
  ge[0].buffer = *out;
  auto group = h.device.create_bind_group(*layout, ge);
  std::string text = "layout(local_size_x = 64) in;\nlayout(binding = 0, std430) buffer Out { vec4 o[]; };\n";
  text += body;
  auto cs = h.device.create_shader_module({"glass probe", ShaderStage::kCompute, pbr_glass_probe_shader(text)});
  EXPECT_TRUE(cs.has_value()) << (cs ? "" : cs.error());
  if (!cs) return {};
  const std::array<BindGroupLayout, 1> layouts = {*layout};
  auto pipeline = h.device.create_compute_pipeline({"glass probe", h.device.create_pipeline_layout(layouts), *cs});
  EXPECT_TRUE(pipeline.has_value());
  auto enc = h.device.create_command_encoder();
  auto cp = enc.begin_compute_pass();
  cp.set_pipeline(*pipeline);
  cp.set_bind_group(0, *group);
  cp.dispatch_workgroups((count + 63) / 64);
  cp.end();
  enc.copy_buffer_to_buffer(*out, 0, *back, 0, bytes);
  h.queue.submit(enc.finish());
  bool mapped = false;
  back->map_async(MapMode::Read, 0, bytes, [&](MapStatus s) { mapped = s == MapStatus::Success; });
  EXPECT_TRUE(h.device.poll(true));
  EXPECT_TRUE(mapped);
  std::vector<Out> result(count);
  std::memcpy(result.data(), back->get_mapped_range(0, bytes).data(), bytes);
  back->unmap();
  return result;
}

TEST(PbrGlass, AClearPaneIsNearlyClearHeadOnAndNeverOpaque) {
  // Case i: the pane turned i x 1.5 degrees from the view, base opacity (i % 4) / 3.
  const std::vector<Out> o = glass_probe(R"(
void main() {
  uint i = gl_GlobalInvocationID.x;
  if (i >= 240u) return;
  float turn = float(i / 4u) * 0.0261799;
  float opacity = float(i % 4u) / 3.0;
  GlassView s = glass_view(vec3(0.0, 0.0, -2.0), vec3(sin(turn), 0.0, cos(turn)), true, vec3(-0.5, -0.6, -0.62));
  o[i] = glass_pane_shade(s, vec4(0.6, 0.7, 0.8, opacity));
  if (i == 0u) o[240] = vec4(env(reflect(-s.v, s.gn), 0.15, s.l), 0.0);
}
)",
                                         241);
  // Head on, with no opacity of its own: alpha 0.03 and only the environment's reflection.
  EXPECT_NEAR(o[0][3], 0.03f, 1e-6f);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(o[0][c], o[240][c], 1e-5f);
  float widest = 0.0f;
  for (uint32_t i = 0; i < 240; ++i) {
    EXPECT_LE(o[i][3], 0.92f + 1e-6f) << i;
    widest = std::max(widest, o[i][3]);
  }
  EXPECT_NEAR(widest, 0.92f, 1e-6f);  // grazing at full opacity reaches the cap
}

TEST(PbrGlass, ALensHasNoWellShadowAtItsCentreACappedSheenAndARimOnlyAtItsEdge) {
  // A 32 x 32 grid over the lens for each of four reflection strengths, round and square.
  const std::vector<Out> o = glass_probe(R"(
void main() {
  uint i = gl_GlobalInvocationID.x;
  if (i >= 8192u) return;
  uint cell = i % 1024u;
  uint kind = i / 1024u;
  vec2 uv = (vec2(float(cell % 32u), float(cell / 32u)) + 0.5) / 32.0;
  bool round_pane = (kind & 1u) == 0u;
  float fres = (kind & 2u) == 0u ? 0.03 : 0.53;
  float lum = (kind & 4u) == 0u ? 0.0 : 6.0;
  vec3 a = lens_layer_alphas(uv, round_pane, fres, lum);
  vec2 p = (uv - 0.5) * 2.0;
  o[i] = vec4(a, round_pane ? length(p) : max(abs(p.x), abs(p.y)));
}
)",
                                         8192);
  const std::vector<Out> centre = glass_probe(R"(
void main() {
  if (gl_GlobalInvocationID.x > 1u) return;
  o[gl_GlobalInvocationID.x] = vec4(lens_layer_alphas(vec2(0.5), gl_GlobalInvocationID.x == 0u, 0.53, 6.0), 0.0);
}
)",
                                              2);
  for (const Out& c : centre) EXPECT_EQ(c[0], 0.0f);
  float most_sheen = 0.0f;
  for (uint32_t i = 0; i < o.size(); ++i) {
    EXPECT_LE(o[i][1], 0.28f + 1e-6f) << i;
    most_sheen = std::max(most_sheen, o[i][1]);
    if (o[i][3] < 0.86f) {
      EXPECT_EQ(o[i][2], 0.0f) << i;
    }
  }
  EXPECT_GT(most_sheen, 0.2f);
}

// Directions around the sight line (straight ahead, -z): case i at i x 0.0125 rad off it, turned
// about it by i x 2.4 rad, so the sweep covers every side.
constexpr std::string_view kCanopyDirections = R"(
vec3 canopy_direction(uint i) {
  float off = float(i) * 0.0125;
  float around = float(i) * 2.4;
  return vec3(sin(off) * cos(around), sin(off) * sin(around), -cos(off));
}
const vec4 canopy_axes[2] = vec4[](vec4(0.0, 0.0, -1.0, 0.0), vec4(0.0, 1.0, 0.0, 0.0));
)";

std::vector<Out> canopy_probe(std::string_view conditions, std::string_view result, uint32_t count) {
  std::string body(kCanopyDirections);
  body += "void main() {\n  uint i = gl_GlobalInvocationID.x;\n  if (i >= " + std::to_string(count) + "u) return;\n";
  body += "  vec3 d = canopy_direction(i);\n  vec4 gl[4] = vec4[](" + std::string(conditions) + ");\n";
  body += "  vec2 uv = vec2(0.5 + 0.3 * d.x, 0.5 + 0.3 * d.y);\n";
  body += "  o[i] = " + std::string(result) + ";\n}\n";
  return glass_probe(body, count);
}

TEST(PbrGlass, WithEveryConditionZeroTheCanopyShowsOnlyItsOwnGlass) {
  const std::string zero = "vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0)";
  const std::vector<Out> layer =
      canopy_probe(zero, "canopy_conditions(d * 3.0, uv, 0.5, vec3(1.0), gl, canopy_axes)", 256);
  for (uint32_t i = 0; i < layer.size(); ++i) EXPECT_EQ(layer[i], (Out{0.0f, 0.0f, 0.0f, 0.0f})) << i;
  // What remains is the haze of dust, scratches and frost with the reflection: never more than
  // 0.85 and at least the head-on Fresnel term where the dome is not faded out.
  const std::vector<Out> shaded = canopy_probe(
      zero,
      "canopy_glass_shade(glass_view(d * 3.0, -d, true, vec3(-0.5, -0.6, -0.62)), d * 3.0, uv, 0.5, vec3(1.0), gl, "
      "canopy_axes)",
      256);
  for (uint32_t i = 0; i < shaded.size(); ++i) {
    EXPECT_LE(shaded[i][3], 0.85f) << i;
    EXPECT_GT(shaded[i][3], 0.0f) << i;
  }
}

TEST(PbrGlass, NoConditionReachesTheSightLineButTheRespawnFogClearsOutward) {
  // Everything but the fog at full strength: nothing within 0.21 rad (12 degrees) of the sight line,
  // something further out.
  const std::string all = "vec4(0.0, 0.0, 1.0, 0.1), vec4(1.0, 0.2, 2.0, 1.0), vec4(1.3, 1.0, 1.0, 1.0), "
                          "vec4(0.0, 1.0, 1.0, 0.5)";
  const std::vector<Out> o =
      canopy_probe(all, "vec4(canopy_conditions(d * 3.0, uv, 0.9, vec3(1.0), gl, canopy_axes).w, 0.0, 0.0, 0.0)", 128);
  float outside = 0.0f;
  for (uint32_t i = 0; i < o.size(); ++i) {
    if (static_cast<float>(i) * 0.0125f < 0.21f) {
      EXPECT_EQ(o[i][0], 0.0f) << i;
    } else {
      outside += o[i][0];
    }
  }
  EXPECT_GT(outside, 0.0f);

  // The fog alone: at its start dry only on the sight line; three seconds on, dry well past it.
  for (const auto& [seconds, dry_within] : {std::pair{"0.0", 0.0f}, std::pair{"3.0", 1.2f}}) {
    SCOPED_TRACE(seconds);
    const std::string fog = std::string("vec4(") + seconds + ", 0.0, 0.0, 0.0), vec4(0.0), vec4(0.0), vec4(1.0, 0.0, 0.0, 0.0)";
    const std::vector<Out> f =
        canopy_probe(fog, "vec4(canopy_conditions(d * 3.0, uv, 0.5, vec3(1.0), gl, canopy_axes).w, 0.0, 0.0, 0.0)", 128);
    EXPECT_EQ(f[0][0], 0.0f);
    for (uint32_t i = 0; i < f.size(); ++i) {
      if (static_cast<float>(i) * 0.0125f <= dry_within) {
        EXPECT_EQ(f[i][0], 0.0f) << i;
      }
    }
  }
  const std::string fresh = "vec4(0.0), vec4(0.0), vec4(0.0), vec4(1.0, 0.0, 0.0, 0.0)";
  const std::vector<Out> film =
      canopy_probe(fresh, "vec4(canopy_conditions(d * 3.0, uv, 0.5, vec3(1.0), gl, canopy_axes).w, 0.0, 0.0, 0.0)", 64);
  EXPECT_GT(film[40][0], 0.05f);  // 0.5 rad off: the full film, at most 27 percent
  EXPECT_LE(film[40][0], 0.27f);
}

TEST(PbrGlass, CracksComeInTwoStages) {
  // Case i: a 32 x 32 grid over the right half of the angle space, at stage i / 1024.
  const std::vector<Out> o = glass_probe(R"(
void main() {
  uint i = gl_GlobalInvocationID.x;
  if (i >= 3072u) return;
  uint cell = i % 1024u;
  vec2 p = vec2(float(cell % 32u) / 31.0, float(cell / 32u) / 31.0 * 1.2 - 0.6);
  o[i] = vec4(glass_cracks(p, 1.0, float(i / 1024u)), 0.0, 0.0, 0.0);
  if (i == 0u) o[3072] = vec4(glass_cracks(vec2(0.44, 0.0), 1.0, 1.0), glass_cracks(vec2(0.44, 0.0), 1.0, 2.0), 0.0, 0.0);
}
)",
                                         3073);
  float first = 0.0f;
  for (uint32_t c = 0; c < 1024; ++c) {
    EXPECT_EQ(o[c][0], 0.0f) << c;                  // stage 0: none
    EXPECT_GE(o[2048 + c][0], o[1024 + c][0]) << c;  // the second stage only adds
    first += o[1024 + c][0];
  }
  EXPECT_GT(first, 0.0f);
  // The second stage's own impact at (0.44, 0).
  EXPECT_LT(o[3072][0], 0.5f);
  EXPECT_GE(o[3072][1], 1.0f);
}

TEST(PbrGlass, CrackStagesShowSixImpactGroupsThenNine) {
  // Case 3 i + k: the end of impact i's first spoke, at stage k; the impact's own space mapped back.
  const std::vector<Out> o = glass_probe(R"(
void main() {
  uint n = gl_GlobalInvocationID.x;
  if (n >= 27u) return;
  int i = int(n / 3u);
  float stage = float(n % 3u);
  int first = 0;
  for (int k = 30; k >= 0; --k) {
    if (int(CRACK_SPOKES[k].x) == i) first = k;
  }
  vec3 s = CRACK_SPOKES[first];
  vec4 impact = CRACK_IMPACTS[i];
  float len = 0.8 * s.z;
  vec2 dir = vec2(cos(s.y), sin(s.y));
  vec2 end = impact.xy + dir * len + vec2(-dir.y, dir.x) * len * 0.04;
  if (impact.z > 0.5) end.x = -end.x;
  o[n] = vec4(glass_cracks(end, 1.0, stage), 0.0, 0.0, 0.0);
}
)",
                                         27);
  int shown[3] = {0, 0, 0};
  for (uint32_t n = 0; n < 27; ++n) {
    if (o[n][0] >= 1.0f) ++shown[n % 3];
    if (n / 3 < 6 && n % 3 > 0) {
      EXPECT_GE(o[n][0], 1.0f) << n;  // the first six stay in the second stage
    }
    if (n % 3 == 0 || (n / 3 >= 6 && n % 3 == 1)) {
      EXPECT_LT(o[n][0], 0.5f) << n;
    }
  }
  EXPECT_EQ(shown[0], 0);
  EXPECT_EQ(shown[1], 6);
  EXPECT_EQ(shown[2], 9);
}

TEST(PbrGlass, RespawnFogStartsClearOnTheSightLineFullBeyondAndDriesByThreeSeconds) {
  // Case i: angle i x 0.01 rad off the sight line; x at the fog's start, y the same place 1 rad
  // out, z three seconds on.
  const std::vector<Out> o = glass_probe(R"(
void main() {
  uint i = gl_GlobalInvocationID.x;
  if (i >= 160u) return;
  float ang = float(i) * 0.01;
  vec2 p = vec2(sin(ang) * cos(float(i)), sin(ang) * sin(float(i)));
  o[i] = vec4(glass_breath(p, ang, 0.0), glass_breath(p, 1.0, 0.0), glass_breath(p, ang, 3.0), 0.0);
}
)",
                                         160);
  EXPECT_EQ(o[0][0], 0.0f);
  for (uint32_t i = 0; i < o.size(); ++i) {
    EXPECT_EQ(o[i][2], 0.0f) << i;
    if (i < 22) {
      EXPECT_LE(o[i][0], o[i][1]) << i;
    } else {
      EXPECT_FLOAT_EQ(o[i][0], o[i][1]) << i;
      EXPECT_GT(o[i][0], 0.2f) << i;
    }
  }
}

}  // namespace
}  // namespace render_pbr_glass_test
}  // namespace hv::client::test
