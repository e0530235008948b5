/*
 * Checks the PBR model shader on the headless GPU: its helper functions run in a compute probe and
 * are compared with their pbr_shading C++ twins, and whole frames are rendered to compare scene
 * colour across materials, debug headers, blast lights, texture sharing and shader variants. Two
 * tests match golden pictures, one of a row of spheres over the material flags and one of the
 * shipped fighter pack. Most tests build a renderer, add unit-sphere models, draw them a few units
 * down -z from an identity view, and read back the linear scene target; pbr_shader_max_diff and
 * pbr_shader_sum reduce those floats to the single numbers the expectations use.
 */
#include "hv_client/gpu/shader_source.hpp"
#include "hv_client/mesh/glb_model.hpp"
#include "hv_client/mesh/ship_pack.hpp"
#include "hv_client/render/pbr.hpp"
#include "hv_client/render/pbr_shader.hpp"
#include "hv_client/render/pbr_shading.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/tests/golden.hpp"
#include "hv_client/tests/gpu_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace hv::client::test {
namespace render_pbr_shader_test {
namespace {

using namespace hv::gpu;
namespace twin = pbr_shading;

// Size of the golden pictures; the camera's horizontal scale uses this 16:9 ratio, also for the
// smaller 64 x 64 scene frames.
constexpr uint32_t kShadeW = 320;
constexpr uint32_t kShadeH = 180;

// A unit UV sphere with tangents along its parallels.
ModelPrimitive pbr_shader_sphere() {
  // There are 25 rings of 49 vertices; the seam column and the pole rings are repeated so uv runs
  // over 0 to 1. On a unit sphere each position is its own normal.
  constexpr int kRings = 24, kSegments = 48;
  ModelPrimitive p;
  for (int ring = 0; ring <= kRings; ++ring) {
    const float el = std::numbers::pi_v<float> * (static_cast<float>(ring) / kRings - 0.5f);
    for (int seg = 0; seg <= kSegments; ++seg) {
      const float az = 2.0f * std::numbers::pi_v<float> * static_cast<float>(seg) / kSegments;
      const std::array<float, 3> n = {std::cos(el) * std::sin(az), std::sin(el), std::cos(el) * std::cos(az)};
      p.vertices.push_back({n, n, {std::cos(az), 0.0f, -std::sin(az), 1.0f},
                            {static_cast<float>(seg) / kSegments, static_cast<float>(ring) / kRings}});
    }
  }
  for (int ring = 0; ring < kRings; ++ring) {
    for (int seg = 0; seg < kSegments; ++seg) {
      // Vertices a and b sit side by side on one ring, c and d above them on the next, and each
      // quad is split into a-b-d and a-d-c.
      const uint32_t a = ring * (kSegments + 1) + seg, b = a + 1, c = a + kSegments + 1, d = c + 1;
      for (const uint32_t i : {a, b, d, a, d, c}) p.indices.push_back(i);
    }
  }
  return p;
}

FrameCamera pbr_shader_camera(float fog = 0.0f) {
  FrameCamera cam;
  // A vertical half-angle of 0.45 rad; x is scaled by 180 / 320. The depth columns give clip z = z
  // n / (f - n) + f n / (f - n) with w = -z, so depth is 1 at z = -0.1 and 0 at z = -2000.
  const float c = 1.0f / std::tan(0.45f);
  const float n = 0.1f, f = 2000.0f;
  cam.view_proj = {{{c * kShadeH / kShadeW, 0, 0, 0}, {0, c, 0, 0}, {0, 0, n / (f - n), -1}, {0, 0, f * n / (f - n), 0}}};
  cam.view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  cam.light_dir = {-0.5f, -0.6f, -0.62f};
  // The sky's w carries the fog strength the debug-light test varies.
  cam.sky = {0.02f, 0.03f, 0.05f, fog};
  return cam;
}

Renderer pbr_shader_renderer() {
  auto& h = headless();
  auto made = renderer_new(h.device, h.queue, TextureFormat::Rgba8UnormSrgb);
  EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
  // Vignette and lens flare are switched off for every renderer these tests build.
  made->vignette_on = false;
  made->lens_flare = false;
  return std::move(*made);
}

ModelDraw pbr_shader_draw(uint64_t model, std::array<float, 3> at, float scale, Vec4f livery = {}, float turn = 0.4f) {
  const float c = std::cos(turn) * scale, s = std::sin(turn) * scale;
  ModelDraw d;
  // Column-major: a turn of `turn` radians about y with uniform scale, then the translation in the
  // last column.
  d.model = {{{c, 0, -s, 0}, {0, scale, 0, 0}, {s, 0, c, 0}, {at[0], at[1], at[2], 1}}};
  // The livery's w carries the draw kind the tests vary: 0 plain, negative for a cabin, above 0 a
  // team colour or other kinds.
  d.livery = livery;
  d.model_index = model;
  return d;
}

// The scene's linear colour (before the composite) of a frame with these draws.
std::vector<float> pbr_shader_scene(Renderer& r, const FrameDrawList& list, const FrameCamera& cam) {
  auto target = make_texture(TextureFormat::Rgba8UnormSrgb, 64, 64, TextureUsage::kRenderAttachment);
  // The AO level is a setting outside the renderer: it is saved, set to 0 for this frame and put
  // back so later tests see it unchanged.
  const uint8_t ao = ao_level();
  set_ao_level(0);
  auto done = render_frame(r, *target.create_view(), 64, 64, cam, list);
  set_ao_level(ao);
  EXPECT_TRUE(done.has_value()) << (done ? "" : done.error());
  return read_floats(r.scene_target->texture);
}

ShotImage pbr_shader_picture(Renderer& r, const FrameDrawList& list) {
  auto& h = headless();
  auto target = make_texture(TextureFormat::Rgba8UnormSrgb, kShadeW, kShadeH,
                             TextureUsage::kRenderAttachment | TextureUsage::kCopySrc);
  auto done = render_frame(r, *target.create_view(), kShadeW, kShadeH, pbr_shader_camera(), list);
  EXPECT_TRUE(done.has_value()) << (done ? "" : done.error());
  return read_back_texture(h.device, h.queue, target, kShadeW, kShadeH);
}

float pbr_shader_max_diff(const std::vector<float>& a, const std::vector<float>& b) {
  float worst = 0.0f;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
  // Different sizes give 1e9, so any tolerance check against it fails.
  return a.size() == b.size() ? worst : 1e9f;
}

float pbr_shader_sum(const std::vector<float>& v) {
  double s = 0;
  // Adds red, green and blue of each RGBA texel, skipping alpha, in double to keep the sum steady
  // over many texels.
  for (size_t i = 0; i < v.size(); i += 4) s += v[i] + v[i + 1] + v[i + 2];
  return static_cast<float>(s);
}

GlbMaterial pbr_shader_material(std::array<float, 4> base, float metallic, float roughness) {
  GlbMaterial m = glb_default_material();
  m.base_colour = base;
  m.metallic = metallic;
  m.roughness = roughness;
  return m;
}

// Each call appends a new sphere model with the given material as its only one.
uint64_t pbr_shader_gltf_model(Renderer& r, const GlbMaterial& material) {
  GlbModel model;
  model.primitives.push_back(pbr_shader_sphere());
  model.materials.push_back(material);
  return renderer_add_gltf_model(r, model);
}

void pbr_shader_use_header(Renderer& r, uint32_t debug_light, float review_fill) {
  auto& h = headless();
  // Builds the fragment module from a header with the debug light mode and review fill, keeps the
  // header beside it, and rebuilds the pipelines for the Rgba16Float scene target at the
  // renderer's current sample count.
  auto fs = h.device.create_shader_module(
      {"hv pbr shader", ShaderStage::kFragment, pbr_fragment_shader(pbr_shader_header(debug_light, review_fill))});
  ASSERT_TRUE(fs.has_value()) << fs.error();
  r.pbr.fragment_module = *fs;
  r.pbr.fragment_header = pbr_shader_header(debug_light, review_fill);
  ASSERT_TRUE(rebuild_pbr_pipelines(r.pbr, h.device, TextureFormat::Rgba16Float, r.msaa_samples).has_value());
}

bool pbr_shader_close(float gpu, float cpu) {
  // Relative to the CPU value when its size is above 1, otherwise an absolute 1e-5.
  return std::fabs(gpu - cpu) <= 1e-5f * std::max(std::fabs(cpu), 1.0f);
}

// The shader's helpers against their C++ twins over a grid of inputs: integer hashes bit for bit,
// the rest within 1e-5.
TEST(PbrShader, HelpersMatchTheirCppTwinsOnTheGpu) {
  auto& h = headless();
  // One workgroup of 64 invocations, one case each, writing 10 floats and one uint per case.
  constexpr uint32_t kCases = 64;
  constexpr uint32_t kFloats = 10;
  auto floats = h.device.create_buffer({"probe floats", kCases * kFloats * 4, BufferUsage::kStorage | BufferUsage::kCopySrc, false});
  auto bits = h.device.create_buffer({"probe bits", kCases * 4, BufferUsage::kStorage | BufferUsage::kCopySrc, false});
  ASSERT_TRUE(floats && bits);
  const std::array<BindGroupLayoutEntry, 2> entries = {{
      {0, ShaderStage::kCompute, BindingType::StorageBuffer, false, std::nullopt},
      {1, ShaderStage::kCompute, BindingType::StorageBuffer, false, std::nullopt},
  }};
  auto layout = h.device.create_bind_group_layout(entries);
  ASSERT_TRUE(layout.has_value());
  std::array<BindGroupEntry, 2> ge{};
  ge[0].binding = 0;
  ge[0].buffer = *floats;
  ge[1].binding = 1;
  ge[1].buffer = *bits;
  auto group = h.device.create_bind_group(*layout, ge);
  ASSERT_TRUE(group.has_value());
  std::string body(pbr_shading_helpers());
  body += R"(
layout(local_size_x = 64) in;
layout(binding = 0, std430) buffer Floats { float f[]; };
layout(binding = 1, std430) buffer Bits { uint b[]; };
void main() {
  uint i = gl_LocalInvocationIndex;
  float t = float(i);
  vec2 p = vec2(t * 0.731 - 20.0, 3.1 - t * 0.377);
  ivec2 c = ivec2(int(i) * 7919 - 250000, 1000003 - int(i) * 104729);
  float rough = fract(t * 0.137) * 0.955 + 0.045;
  float ndv = fract(t * 0.291) * 0.999 + 0.001;
  vec3 n = normalize(vec3(sin(t), cos(t * 1.3), sin(t * 0.7) + 0.2));
  vec4 sh[9];
  for (int k = 0; k < 9; ++k) sh[k] = vec4(0.1 * float(k + 1), 0.05 * float(k) - 0.2, 0.3 - 0.02 * float(k), 0.0);
  vec2 dfg = env_dfg(rough, ndv);
  vec3 e = sh_irradiance(sh, n);
  uint o = i * 10u;
  f[o + 0u] = hash21(p);
  f[o + 1u] = value_noise(p);
  f[o + 2u] = hash_i(c);
  f[o + 3u] = dfg.x;
  f[o + 4u] = dfg.y;
  f[o + 5u] = ggx(ndv, rough);
  f[o + 6u] = smith(ndv, 1.0 - ndv * 0.5, rough);
  f[o + 7u] = e.r;
  f[o + 8u] = e.g;
  f[o + 9u] = e.b;
  b[i] = hash_i_bits(c);
}
)";
  auto cs = h.device.create_shader_module({"probe", ShaderStage::kCompute, compose_shader(body)});
  ASSERT_TRUE(cs.has_value()) << cs.error();
  const std::array<BindGroupLayout, 1> layouts = {*layout};
  auto pipeline = h.device.create_compute_pipeline({"probe", h.device.create_pipeline_layout(layouts), *cs});
  ASSERT_TRUE(pipeline.has_value()) << pipeline.error();
  // Holds both results: the 2560 bytes of floats first, then the 256 bytes of hash bits.
  auto back = h.device.create_buffer({"back", kCases * (kFloats + 1) * 4, BufferUsage::kMapRead | BufferUsage::kCopyDst, false});
  auto enc = h.device.create_command_encoder();
  auto cp = enc.begin_compute_pass();
  cp.set_pipeline(*pipeline);
  cp.set_bind_group(0, *group);
  cp.dispatch_workgroups(1);
  cp.end();
  enc.copy_buffer_to_buffer(*floats, 0, *back, 0, kCases * kFloats * 4);
  enc.copy_buffer_to_buffer(*bits, 0, *back, kCases * kFloats * 4, kCases * 4);
  h.queue.submit(enc.finish());
  bool mapped = false;
  back->map_async(MapMode::Read, 0, back->size(), [&](MapStatus s) { mapped = s == MapStatus::Success; });
  ASSERT_TRUE(h.device.poll(true));
  ASSERT_TRUE(mapped);
  std::vector<float> gpu_f(kCases * kFloats);
  std::vector<uint32_t> gpu_b(kCases);
  std::memcpy(gpu_f.data(), back->get_mapped_range(0, kCases * kFloats * 4).data(), kCases * kFloats * 4);
  std::memcpy(gpu_b.data(), back->get_mapped_range(kCases * kFloats * 4, kCases * 4).data(), kCases * 4);
  back->unmap();

  std::array<twin::V3, 9> sh{};
  for (int k = 0; k < 9; ++k) {
    sh[k] = {0.1f * static_cast<float>(k + 1), 0.05f * static_cast<float>(k) - 0.2f, 0.3f - 0.02f * static_cast<float>(k)};
  }
  // Each case recomputes the shader's inputs with the same formulas, fract written as t -
  // floor(t), so rough lies in [0.045, 1.0) and ndv in [0.001, 1.0).
  for (uint32_t i = 0; i < kCases; ++i) {
    const float t = static_cast<float>(i);
    const twin::V2 p = {t * 0.731f - 20.0f, 3.1f - t * 0.377f};
    const int32_t cx = static_cast<int32_t>(i) * 7919 - 250000, cy = 1000003 - static_cast<int32_t>(i) * 104729;
    const float rough = (t * 0.137f - std::floor(t * 0.137f)) * 0.955f + 0.045f;
    const float ndv = (t * 0.291f - std::floor(t * 0.291f)) * 0.999f + 0.001f;
    // The GPU's own normal, so only the sum is compared.
    twin::V3 n = {std::sin(t), std::cos(t * 1.3f), std::sin(t * 0.7f) + 0.2f};
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    n = {n[0] / len, n[1] / len, n[2] / len};
    const twin::V2 dfg = twin::env_dfg(rough, ndv);
    const twin::V3 e = twin::sh_irradiance(sh, n);
    const std::array<float, kFloats> cpu = {twin::hash21(p), twin::value_noise(p), twin::hash_i(cx, cy), dfg[0], dfg[1],
                                            twin::ggx(ndv, rough), twin::smith(ndv, 1.0f - ndv * 0.5f, rough), e[0],
                                            e[1], e[2]};
    static constexpr std::array<const char*, kFloats> kNames = {"hash21", "value_noise", "hash_i", "dfg.x", "dfg.y",
                                                                "ggx", "smith", "sh.r", "sh.g", "sh.b"};
    // The integer hash has to match bit for bit, with no tolerance.
    EXPECT_EQ(gpu_b[i], twin::hash_i_bits(cx, cy)) << "case " << i;
    for (uint32_t k = 0; k < kFloats; ++k) {
      // Sines differ between the two sides: the irradiance gets the tolerance of its normal.
      const bool via_sine = k >= 7;
      const float got = gpu_f[i * kFloats + k];
      EXPECT_TRUE(via_sine ? std::fabs(got - cpu[k]) <= 1e-4f * std::max(std::fabs(cpu[k]), 1.0f)
                           : pbr_shader_close(got, cpu[k]))
          << kNames[k] << " case " << i << ": gpu " << got << " cpu " << cpu[k];
    }
  }
}

TEST(PbrShader, DefaultTexturesLeaveTheMaterialValuesAsTheyAreAndALiveryWithoutColourIsOrange) {
  Renderer r = pbr_shader_renderer();
  ASSERT_TRUE(set_msaa_samples(r, 1).has_value());
  GlbMaterial plain = pbr_shader_material({0.86f, 0.47f, 0.20f, 1.0f}, 1.0f, 0.2f);
  // With occlusion strength 1 the occlusion channel of the orm texture, 255, is used at full
  // weight.
  plain.occlusion_strength = 1.0f;
  // The same values carried by an orm texture with factors of 1 (51 / 255 is 0.2 exactly).
  GlbMaterial textured = plain;
  // Metallic 1 and roughness 1 act as factors on the texture's 255 blue and 51 green, giving the
  // plain sphere's 1.0 and 0.2.
  textured.roughness = 1.0f;
  textured.metallic_roughness_texture = GlbTexture{{255, 51, 255, 255}, 1, 1};
  GlbMaterial livery = plain;
  livery.base_colour = {1, 1, 1, 1};
  livery.livery = true;
  const uint64_t m_plain = pbr_shader_gltf_model(r, plain);
  const uint64_t m_textured = pbr_shader_gltf_model(r, textured);
  const uint64_t m_livery = pbr_shader_gltf_model(r, livery);

  auto shade = [&](uint64_t model, Vec4f colour) {
    FrameDrawList list;
    list.model_draws.push_back(pbr_shader_draw(model, {0, 0, -3}, 1.0f, colour));
    return pbr_shader_scene(r, list, pbr_shader_camera());
  };
  const auto reference = shade(m_plain, {});
  EXPECT_GT(pbr_shader_sum(reference), 1.0f);
  EXPECT_LT(pbr_shader_max_diff(shade(m_textured, {}), reference), 1e-3f);
  // A livery draw with w 0 ignores its rgb and shades like the plain sphere whose base is orange,
  // though its own base colour is white.
  EXPECT_LT(pbr_shader_max_diff(shade(m_livery, {0.3f, 0.3f, 0.3f, 0.0f}), reference), 1e-3f);
  // With a colour (w above 0) the team colour shows instead.
  EXPECT_GT(pbr_shader_max_diff(shade(m_livery, {0.1f, 0.3f, 0.9f, 1.0f}), reference), 0.05f);
}

TEST(PbrShader, DebugLightSevenShadesAsZeroAndFiveDropsTheFog) {
  Renderer r = pbr_shader_renderer();
  ASSERT_TRUE(set_msaa_samples(r, 1).has_value());
  const GlbMaterial m = pbr_shader_material({0.5f, 0.6f, 0.7f, 1.0f}, 0.2f, 0.5f);
  FrameDrawList list;
  list.model_draws.push_back(pbr_shader_draw(pbr_shader_gltf_model(r, m), {0, 0, -3}, 1.0f));
  const FrameCamera foggy = pbr_shader_camera(0.2f);
  // Header 0 is the reference; the same list and foggy camera are drawn through each header in
  // turn.
  pbr_shader_use_header(r, 0, 0.0f);
  const auto normal = pbr_shader_scene(r, list, foggy);
  pbr_shader_use_header(r, 7, 0.0f);
  // Debug light 7 must give bit-identical floats to 0.
  EXPECT_EQ(pbr_shader_scene(r, list, foggy), normal);
  pbr_shader_use_header(r, 5, 0.0f);
  EXPECT_GT(pbr_shader_max_diff(pbr_shader_scene(r, list, foggy), normal), 0.05f);
  // The review fill adds light from below.
  pbr_shader_use_header(r, 0, 1.5f);
  EXPECT_GT(pbr_shader_sum(pbr_shader_scene(r, list, foggy)), pbr_shader_sum(normal));
}

TEST(PbrShader, TheNearestBlastLightBrightensAHullBesideItButNotACabin) {
  Renderer r = pbr_shader_renderer();
  ASSERT_TRUE(set_msaa_samples(r, 1).has_value());
  const GlbMaterial m = pbr_shader_material({0.6f, 0.6f, 0.6f, 1.0f}, 0.0f, 0.6f);
  const uint64_t model = pbr_shader_gltf_model(r, m);
  Billboard bolt;
  // The bolt sits 1.2 to the side of the sphere at (0, 0, -3), the far light 200 units down the
  // view.
  bolt.pos_size = {1.2f, 0.0f, -2.2f, 6.0f};
  bolt.colour = {1.0f, 0.4f, 0.1f, 4.0f};
  bolt.shape = {0, 0, 0, -1};
  Billboard far_light = bolt;
  far_light.pos_size = {0.0f, 0.0f, -200.0f, 6.0f};
  for (const bool cabin : {false, true}) {
    FrameDrawList list;
    // A livery w of -0.5 marks the draw as a cabin; the rgb stays the same in both passes.
    list.model_draws.push_back(pbr_shader_draw(model, {0, 0, -3}, 1.0f, {0.3f, 0.3f, 0.3f, cabin ? -0.5f : 0.0f}));
    const float dark = pbr_shader_sum(pbr_shader_scene(r, list, pbr_shader_camera()));
    // The farther light comes second: only the nearest two reach the models, nearest first.
    list.billboards = {far_light, bolt};
    const float lit = pbr_shader_sum(pbr_shader_scene(r, list, pbr_shader_camera()));
    if (cabin) {
      // The sums must be equal, not just close: the light adds nothing inside the cabin.
      EXPECT_FLOAT_EQ(lit, dark);  // a light that does not reach into the cockpit
    } else {
      EXPECT_GT(lit, dark * 1.1f);
    }
  }
}

// Spheres over the material flags and draw kinds: plain metal and dielectric, emissive mask,
// two-channel normal, livery without and with a team colour, scenery rock, emissive hue, a glass
// pane, a cavern wall and hull plating.
TEST(PbrShader, SpheresOverTheMaterialFlagsMatchTheirGolden) {
  Renderer r = pbr_shader_renderer();
  auto& h = headless();
  struct Sphere {
    pack::HeaderMaterial material;
    Vec4f livery;
    bool scenery = false;
  };
  auto mat = [](std::array<float, 4> base, float metal, float rough) {
    pack::HeaderMaterial m;
    m.base_colour = base;
    m.metallic = metal;
    m.roughness = rough;
    m.occlusion_strength = 1.0f;
    return m;
  };
  // Ten spheres in two rows of five; an eleventh draw below adds the plated hull.
  std::vector<Sphere> spheres(10);
  spheres[0].material = mat({0.92f, 0.92f, 0.95f, 1}, 1.0f, 0.3f);
  spheres[1].material = mat({0.8f, 0.2f, 0.1f, 1}, 0.0f, 0.8f);
  spheres[2].material = mat({0.3f, 0.3f, 0.3f, 1}, 0.0f, 0.5f);
  spheres[2].material.emissive_in_alpha = true;
  spheres[2].material.emissive = {1.5f, 0.8f, 0.2f};
  spheres[3].material = mat({0.5f, 0.55f, 0.6f, 1}, 0.6f, 0.4f);
  spheres[3].material.normal = 0;  // a two-channel normal map
  spheres[4].material = mat({1, 1, 1, 1}, 0.3f, 0.45f);
  spheres[4].material.livery = true;
  spheres[5] = spheres[4];
  spheres[5].livery = {0.1f, 0.35f, 0.9f, 1.0f};
  spheres[6].material = mat({0.7f, 0.65f, 0.6f, 1}, 0.0f, 0.9f);
  spheres[6].livery = {0.9f, 0.8f, 0.7f, 1.25f};
  spheres[6].scenery = true;
  spheres[7].material = mat({0.2f, 0.9f, 0.6f, 1}, 0.0f, 0.5f);
  spheres[7].material.emissive_hue = true;
  spheres[7].material.emissive = {1.0f, 1.0f, 1.0f};
  spheres[8].material = mat({0.5f, 0.7f, 1.0f, 0.35f}, 0.0f, 0.1f);
  spheres[8].material.glass = true;
  spheres[9].material = mat({0.55f, 0.5f, 0.45f, 1}, 0.0f, 0.85f);
  spheres[9].material.rock = true;
  FrameDrawList list;
  for (size_t i = 0; i < spheres.size(); ++i) {
    ShipPack pack;
    pack.materials.push_back(spheres[i].material);
    pack.primitives.push_back(pbr_shader_sphere());
    // A flat two-channel normal map: one BC5 block of x and y at 128.
    if (pack.materials[0].normal) {
      pack.textures.push_back({4, 4, PackTextureFormat::Bc5Unorm, {{128, 128, 0, 0, 0, 0, 0, 0, 128, 128, 0, 0, 0, 0, 0, 0}}});
    }
    uint64_t model = 0;
    if (spheres[i].scenery) {
      const std::vector<SceneryDetailSlots> slots = {{std::vector<size_t>{0}, {}, {}, {}}};
      // The scenery upload returns one slot array per entry; this takes the model of entry 0's
      // level 0.
      model = *pbr_add_scenery_pack_models(r.pbr, h.device, h.queue, pack, slots, true)[0][0];
    } else {
      model = pbr_add_pack_model(r.pbr, h.device, h.queue, pack, true);
    }
    // Columns at x from -3.6 to 3.6 in steps of 1.8, the first five spheres in the upper row at y
    // 0.95.
    const float x = -3.6f + 1.8f * static_cast<float>(i % 5);
    const float y = i < 5 ? 0.95f : -0.95f;
    list.model_draws.push_back(pbr_shader_draw(model, {x, y, -6.5f}, 0.8f, spheres[i].livery));
  }
  // Hull plating: a large sphere far behind, big enough for its panels.
  {
    ShipPack pack;
    pack.materials.push_back(mat({0.45f, 0.47f, 0.5f, 1}, 0.7f, 0.5f));
    pack.materials[0].plating = true;
    pack.primitives.push_back(pbr_shader_sphere());
    const uint64_t hull = pbr_add_pack_model(r.pbr, h.device, h.queue, pack, true);
    // A radius of 200 at depth 330 puts its near face about 130 away, inside the far plane of
    // 2000.
    list.model_draws.push_back(pbr_shader_draw(hull, {0, 0, -330}, 200.0f));
  }
  EXPECT_TRUE(matches_golden("pbr_material_spheres", pbr_shader_picture(r, list)));
}

// The shipped fighter pack, once through its block-compressed textures and once decoded on the
// CPU: both match one golden.
TEST(PbrShader, TheShippedFighterPackLooksTheSameCompressedOrDecoded) {
  auto& h = headless();
  // The compressed pass needs BC texture support on the adapter.
  ASSERT_NE(h.device.features() & Feature::kTextureCompressionBc, 0u) << "the adapter has no BC textures";
  auto pack = read_ship_pack_file(std::filesystem::path(HV_SOURCE_DIR) / "data/models/fighter/fighter.hvpack");
  ASSERT_TRUE(pack.has_value()) << pack.error();
  for (const bool compressed : {true, false}) {
    Renderer r = pbr_shader_renderer();
    const uint64_t model = pbr_add_pack_model(r.pbr, h.device, h.queue, *pack, compressed);
    const float radius = r.pbr.models[model].radius;
    ASSERT_GT(radius, 0.0f);
    FrameDrawList list;
    // The ship is placed 2.4 radii ahead and 0.1 below, turned 2.4 rad about y, so its size on
    // screen does not depend on the pack's units.
    ModelDraw d = pbr_shader_draw(model, {0, -0.1f * radius, -2.4f * radius}, 1.0f, {0.15f, 0.4f, 0.85f, 1.0f}, 2.4f);
    // A little from above.
    const float c = std::cos(0.35f), s = std::sin(0.35f);
    const Mat4f tilt = {{{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}}};
    Mat4f m{};
    // Multiplies the tilt into the three rotation-and-scale columns only, so the ship tips forward
    // 0.35 rad about x in place.
    for (int col = 0; col < 3; ++col) {
      for (int row = 0; row < 4; ++row) {
        for (int k = 0; k < 4; ++k) m[col][row] += tilt[k][row] * d.model[col][k];
      }
    }
    // The translation column is kept as it was, so the tilt does not move the ship.
    m[3] = d.model[3];
    d.model = m;
    list.model_draws.push_back(d);
    EXPECT_TRUE(matches_golden("pbr_fighter_pack", pbr_shader_picture(r, list))) << (compressed ? "compressed" : "decoded");
  }
}

// A pack uploaded again (a detail level, the cockpit cut, a part) shares the textures already on
// the device; a texture that differs by one byte, or the same one decoded, is a texture of its own.
TEST(PbrTextures, UploadsOfOnePackShareItsTextures) {
  auto& h = headless();
  auto pack = read_ship_pack_file(std::filesystem::path(HV_SOURCE_DIR) / "data/models/fighter/fighter.hvpack");
  ASSERT_TRUE(pack.has_value()) << pack.error();
  ASSERT_FALSE(pack->textures.empty());
  Renderer r = pbr_shader_renderer();
  (void)pbr_add_pack_model(r.pbr, h.device, h.queue, *pack, true);
  // The number of textures the pack put on the device.
  const size_t first = r.pbr.pack_textures.size();
  ASSERT_GT(first, 0u);
  (void)pbr_add_pack_model(r.pbr, h.device, h.queue, *pack, true);
  EXPECT_EQ(r.pbr.pack_textures.size(), first) << "the same pack again";

  ShipPack changed = *pack;
  // Flips one bit of the last byte of texture 0's last level, so its key differs.
  changed.textures[0].levels.back().back() ^= 1;
  EXPECT_NE(pack_texture_key(changed.textures[0]), pack_texture_key(pack->textures[0]));
  (void)pbr_add_pack_model(r.pbr, h.device, h.queue, changed, true);
  EXPECT_EQ(r.pbr.pack_textures.size(), first + 1) << "one texture differs";
  (void)pbr_add_pack_model(r.pbr, h.device, h.queue, *pack, false);
  // The decoded upload matches none of the compressed entries, so each of the first textures is
  // added again.
  EXPECT_EQ(r.pbr.pack_textures.size(), 2 * first + 1) << "decoded ones are kept apart";
}

// A variant leaves out only code its pixels cannot take: a frame of every draw kind, a livery
// material and a glass pane looks the same through the variants as through the general shader.
void pbr_shader_variants_match_general(Renderer& r) {
  const GlbMaterial plain = pbr_shader_material({0.5f, 0.6f, 0.7f, 1.0f}, 0.3f, 0.5f);
  GlbMaterial livery = plain;
  livery.livery = true;
  GlbMaterial glass = plain;
  glass.glass = true;
  const uint64_t hull = pbr_shader_gltf_model(r, plain);
  const uint64_t liveried = pbr_shader_gltf_model(r, livery);
  const uint64_t pane = pbr_shader_gltf_model(r, glass);
  FrameDrawList list;
  // Plain, cabin, piece, rock, wreck, tower, farm and village.
  const std::array<float, 8> kinds = {0.0f, -0.5f, 0.7f, 1.3f, 2.0f, 3.0f, 4.0f, 5.0f};
  for (size_t i = 0; i < kinds.size(); ++i) {
    const float x = -2.1f + 0.6f * static_cast<float>(i);
    list.model_draws.push_back(
        pbr_shader_draw(i % 2 == 0 ? hull : liveried, {x, -0.3f, -5.0f}, 0.28f, {0.8f, 0.5f, 0.3f, kinds[i]}));
  }
  list.model_draws.push_back(pbr_shader_draw(pane, {0.0f, 0.5f, -4.0f}, 0.5f));
  const auto through_variants = pbr_shader_scene(r, list, pbr_shader_camera());
  EXPECT_GT(r.pbr.variant_builds, 0u);
  // pipelines[0] is the general shader's; after the variant frame it has not been built.
  EXPECT_FALSE(r.pbr.pipelines[0].impl()) << "no draw needed the general shader";
  // Without material flags no variant key can be formed, so the second frame builds and uses the
  // general pipeline.
  r.pbr.material_flags.clear();  // every draw through the general shader now
  const auto general = pbr_shader_scene(r, list, pbr_shader_camera());
  EXPECT_TRUE(r.pbr.pipelines[0].impl());
  EXPECT_GT(pbr_shader_sum(general), 1.0f);
  EXPECT_LT(pbr_shader_max_diff(through_variants, general), 1e-3f);
}

TEST(PbrShader, VariantsShadeAsTheGeneralShader) {
  // Shadow quality 2 and then 0, since the variants drop the shadow lookups when shadows are off.
  for (const uint8_t shadows : {2, 0}) {
    SCOPED_TRACE(shadows);
    Renderer r = pbr_shader_renderer();
    ASSERT_TRUE(set_msaa_samples(r, 1).has_value());
    set_shadow_quality(r, shadows);  // off: the variants leave out the shadow lookups
    pbr_shader_variants_match_general(r);
  }
}

// The kinds and conditions as the shader tests them, edges and NaN included: a kind left out of
// a variant must be one no instance of the draw takes.
TEST(PbrShader, VariantKindsAndConditionsFollowTheShadersTests) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Draw kinds from the livery's w: -0.5 gives 1 (cabin), 0 and NaN give 0, 1.1 and 1.5 give 2,
  // 1.3 adds 4, 3.0 adds 8, 2.5 and 3.5 add 32, and 4.0 adds 16.
  const std::array<std::pair<float, uint8_t>, 9> kinds = {{{0.0f, 0},
                                                           {-0.5f, 1},
                                                           {nan, 0},
                                                           {1.1f, 2},
                                                           {1.3f, 2 | 4},
                                                           {1.5f, 2},
                                                           {2.5f, 2 | 32},
                                                           {3.0f, 2 | 8},
                                                           {3.5f, 2 | 32}}};
  for (const auto& [alpha, bits] : kinds) EXPECT_EQ(pbr_instance_kinds(alpha), bits) << alpha;
  EXPECT_EQ(pbr_instance_kinds(4.0f), 2 | 16);
  CanopyGlassState glass;
  EXPECT_EQ(canopy_glass_conditions(glass), 0);
  glass.glass[1][2] = 0.5f;  // cracks start above one half
  EXPECT_EQ(canopy_glass_conditions(glass), 0);
  glass.glass[1][2] = 1.0f;
  glass.glass[3][0] = 0.2f;
  glass.glass[2][3] = nan;
  // With cracks at 1.0, glass[3][0] at 0.2 and a NaN in glass[2][3], the conditions come to 1 |
  // 16.
  EXPECT_EQ(canopy_glass_conditions(glass), 1 | 16);
  // Glass ignores the kinds; only the canopy keeps the conditions; a flags value that is no set of
  // flags has no variant.
  EXPECT_EQ(pbr_variant_key(PbrFlag::kGlassPane, 0x3F, 0x7F, true), PbrFlag::kGlassPane | (1u << 24));
  EXPECT_EQ(pbr_variant_key(PbrFlag::kCanopyGlass, 0x3F, 5, false), PbrFlag::kCanopyGlass | (5u << 17));
  EXPECT_EQ(pbr_variant_key(PbrFlag::kLivery, 1 | 4, 0x7F, false), PbrFlag::kLivery | (5u << 11));
  EXPECT_EQ(pbr_variant_key(kPbrNoVariant, 0, 0, false), kPbrNoVariant);
  PbrMaterialUniform u;
  // A NaN flags value is no set of flags and so has no variant; 1040 is 1024 + 16 and comes back
  // unchanged.
  u.params[3] = nan;
  EXPECT_EQ(pbr_variant_flags(u), kPbrNoVariant);
  u.params[3] = 1024.0f + 16.0f;
  EXPECT_EQ(pbr_variant_flags(u), 1040u);
}

}  // namespace
}  // namespace render_pbr_shader_test
}  // namespace hv::client::test

