/*
 * Checks three renderer effects, contact shading, soft billboards and the sun flare, by drawing
 * small scenes on the shared headless device. Each test compares the resolved scene, read back as
 * floats, with and without the effect, or compares the final picture with a stored golden. Scenes
 * are boxes scaled from mesh 0, the flat cube each test renderer uploads, seen through an identity
 * view looking down -z, so pixel_of can place draw-list positions on screen directly. The
 * occlusion level is set by set_ao_level outside any renderer, so tests hold an AoLevel guard that
 * puts level 2 back.
 */
#include "hv_client/render/effects.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/tests/flat_cube.hpp"
#include "hv_client/tests/golden.hpp"
#include "hv_client/tests/gpu_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace hv::client::test {
namespace render_effects_test {
namespace {

using namespace hv::gpu;

constexpr uint32_t kW = 320;
constexpr uint32_t kH = 180;
constexpr float kFocal = 1.8304877f;  // 1 / tan(0.5): the vertical half angle is half a radian

// Column-major product a·b: out[c][r] sums row r of a times column c of b, so mul(proj, view)
// applies the view first.
Mat4f mul(const Mat4f& a, const Mat4f& b) {
  Mat4f out{};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      for (int k = 0; k < 4; ++k) out[c][r] += a[k][r] * b[c][k];
    }
  }
  return out;
}

// The eye at the origin looking down -z, reversed depth; the light travels along `light_dir`.
FrameCamera camera(std::array<float, 3> light_dir = {0, -1, 0}) {
  FrameCamera cam;
  cam.view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  const float n = 0.1f, f = 5000.0f;
  // Reversed depth: clip z = n/(f-n)·z + f·n/(f-n) and w = -z, so a point at z = -n gets depth 1
  // and one at z = -f gets 0. The x scale is kFocal times 180/320, so a unit in x covers as many
  // pixels as a unit in y.
  const Mat4f proj = {
      {{kFocal * kH / kW, 0, 0, 0}, {0, kFocal, 0, 0}, {0, 0, n / (f - n), -1}, {0, 0, f * n / (f - n), 0}}};
  cam.view_proj = mul(proj, cam.view);
  cam.eye = {100.0, 5.0, -40.0};
  cam.light_dir = light_dir;
  cam.sky = {0.05f, 0.07f, 0.12f, 0.0f};
  return cam;
}

// The pixel under a camera-relative point, rows top first.
std::pair<uint32_t, uint32_t> pixel_of(std::array<float, 3> p) {
  // Projects by hand as the camera matrix does: x_ndc = kFocal·(kH/kW)·x/-z and y_ndc =
  // kFocal·y/-z, with y flipped for top-first rows. For (0, -2, -8.95): y_ndc ≈ -0.409, so the row
  // is (0.5 + 0.2045)·180 ≈ 126.8, truncated to 126.
  const float x = (kFocal * kH / kW * p[0] / -p[2] * 0.5f + 0.5f) * kW;
  const float y = (0.5f - kFocal * p[1] / -p[2] * 0.5f) * kH;
  EXPECT_TRUE(x >= 0 && x < kW && y >= 0 && y < kH) << p[0] << " " << p[1] << " " << p[2];
  return {static_cast<uint32_t>(std::clamp(x, 0.0f, kW - 1.0f)), static_cast<uint32_t>(std::clamp(y, 0.0f, kH - 1.0f))};
}

// size is the full edge length, as the floor below shows: centre y = -3 with height 2 puts its top
// at -2.
MeshInstance box(std::array<float, 3> centre, std::array<float, 3> size) {
  MeshInstance i;
  i.mesh = 0;
  i.instance.m0 = {size[0], 0, 0, 0};
  i.instance.m1 = {0, size[1], 0, 0};
  i.instance.m2 = {0, 0, size[2], 0};
  i.instance.m3 = {centre[0], centre[1], centre[2], 1};
  i.instance.material = {0, 1, 0, 0};
  return i;
}

struct AoLevel {
  explicit AoLevel(uint8_t level) { set_ao_level(level); }
  ~AoLevel() { set_ao_level(2); }
};

// Each call makes a fresh renderer, so effect resources, build counters and flare state start
// empty. The flat cube is pushed first, which makes it the mesh index 0 that box() uses.
Renderer effects_renderer(uint32_t samples, bool flare) {
  auto& h = headless();
  auto made = renderer_new(h.device, h.queue, TextureFormat::Rgba8UnormSrgb);
  EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
  Renderer r = std::move(*made);
  EXPECT_TRUE(set_msaa_samples(r, samples).has_value());
  r.lens_flare = flare;
  r.bloom = false;
  r.vignette_on = false;
  r.meshes.push_back(upload_flat_mesh(r, flat_cube({0.8f, 0.75f, 0.7f, 0.0f})));
  return r;
}

Texture frame_target() {
  return make_texture(TextureFormat::Rgba8UnormSrgb, kW, kH,
                      TextureUsage::kRenderAttachment | TextureUsage::kCopySrc | TextureUsage::kTextureBinding);
}

// Draws a frame and returns the resolved scene, before the composite: rgba floats, rows top first.
std::vector<float> scene_of(Renderer& r, const FrameDrawList& list, const FrameCamera& cam = camera(),
                            uint32_t w = kW, uint32_t h = kH) {
  // The output target is thrown away; what is read is r.scene_target, the scene before
  // compositing, which the renderer keeps after the frame. at() uses kW as the row stride, so
  // other sizes only suit callers that read no pixels.
  Texture target = make_texture(TextureFormat::Rgba8UnormSrgb, w, h, TextureUsage::kRenderAttachment);
  auto done = render_frame(r, *target.create_view(), w, h, cam, list);
  EXPECT_TRUE(done.has_value()) << (done ? "" : done.error());
  return read_floats(r.scene_target->texture);
}

std::array<float, 3> at(const std::vector<float>& scene, std::pair<uint32_t, uint32_t> px) {
  const size_t i = (size_t{px.second} * kW + px.first) * 4;
  return {scene[i], scene[i + 1], scene[i + 2]};
}

ShotImage output_of(Renderer& r, const FrameDrawList& list, const FrameCamera& cam) {
  auto& hd = headless();
  Texture target = frame_target();
  auto done = render_frame(r, *target.create_view(), kW, kH, cam, list);
  EXPECT_TRUE(done.has_value()) << (done ? "" : done.error());
  return read_back_texture(hd.device, hd.queue, target, kW, kH);
}

// ---- Contact shading ----

TEST(EffectsShared, DepthTypeSubstitutionAndMatrixInverse) {
  EXPECT_EQ(depth_texture_source("uniform DEPTH_TEXTURE a; DEPTH_TEXTURE b", false),
            "uniform sampler2D a; sampler2D b");
  EXPECT_EQ(depth_texture_source("DEPTH_TEXTURE", true), "sampler2DMS");
  EXPECT_EQ(depth_texture_source("no depth", true), "no depth");

  const Mat4f vp = camera().view_proj;
  const Mat4f id = mul(inverse_matrix(vp), vp);
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(id[c][r], c == r ? 1.0f : 0.0f, 1e-4f) << c << r;
  }
  // A singular matrix gives zeros rather than infinities.
  EXPECT_EQ(inverse_matrix(Mat4f{}), Mat4f{});
}

// A box standing on a floor 10 m ahead, a second one 90 m out, open sky above the horizon.
FrameDrawList box_on_floor() {
  FrameDrawList list;
  list.instances.push_back(box({0, -3, -30}, {200, 2, 200}));  // floor, top at y = -2
  list.instances.push_back(box({0, -1, -10}, {2, 2, 2}));
  list.instances.push_back(box({5, 3, -90}, {8, 8, 8}));  // floats, 90 m away: a far crease of its own
  list.instances.push_back(box({5, -6, -90}, {8, 2, 8}));
  return list;
}

// For one and four samples, the same scene is drawn with occlusion off and at level 2, on separate
// renderers. The sky must match bit for bit. The floor at the box's foot must darken by at least
// 3% yet keep a tenth of its light. The far pair and the open floor must stay within 2e-3.
TEST(AmbientOcclusion, DarkensCreasesNearbyOnlyAndNeverTheSkyOrBelowATenth) {
  for (const uint32_t samples : {1u, 4u}) {
    std::vector<float> plain, shaded;
    {
      AoLevel off(0);
      Renderer r = effects_renderer(samples, false);
      plain = scene_of(r, box_on_floor());
    }
    {
      AoLevel high(2);
      Renderer r = effects_renderer(samples, false);
      shaded = scene_of(r, box_on_floor());
      EXPECT_EQ(r.ao.variant_builds, 1u);
      EXPECT_TRUE(r.ao.variants[samples > 1 ? 1 : 0].has_value());
    }
    // (-2, 6, -30) lands on pixel (149, 57): x = (0.5 - 1.0297·2/30·0.5)·320 ≈ 149.0 and row =
    // (0.5 - 1.8305·6/30·0.5)·180 ≈ 57.0, above the horizon at row 90.
    const auto sky = pixel_of({-2, 6, -30});
    ASSERT_LT(sky.second, kH);
    const size_t i = (size_t{sky.second} * kW + sky.first) * 4;
    EXPECT_EQ(std::memcmp(&plain[i], &shaded[i], 4 * sizeof(float)), 0);
    // The floor just in front of the box's foot.
    const auto crease = at(shaded, pixel_of({0, -2, -8.95f}));
    const auto before = at(plain, pixel_of({0, -2, -8.95f}));
    for (int c = 0; c < 3; ++c) {
      EXPECT_LT(crease[c], before[c] * 0.97f) << samples;
      EXPECT_GE(crease[c], before[c] * 0.1f - 1e-3f) << samples;
    }
    // The far pair meets in a crease too, but 90 m out nothing is shaded; nor is the open floor.
    for (const std::array<float, 3> p : {std::array<float, 3>{5, -4.9f, -85.9f}, {-6, -2, -25}}) {
      const auto a = at(shaded, pixel_of(p));
      const auto b = at(plain, pixel_of(p));
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 2e-3f) << p[0] << " " << p[2];
    }
  }
}

// One renderer runs through a sequence. Level 0 allocates and encodes nothing. At level 1, two
// same-size frames make the uniform and a 160-texel half texture once, and a 1×1 target makes it
// again at the one-texel minimum. The first four-sample frame builds a second variant, and going
// back to one sample reuses the first. Six frames ran with occlusion on, hence six passes.
TEST(AmbientOcclusion, ResourcesFollowTheSizeAndTheSampleCountAndLevelZeroMakesNone) {
  Renderer r = effects_renderer(1, false);
  {
    AoLevel off(0);
    scene_of(r, box_on_floor());
    EXPECT_FALSE(r.ao.uniform.has_value());
    EXPECT_EQ(r.ao.passes_encoded, 0u);
    EXPECT_FALSE(r.ao.half.has_value());
  }
  AoLevel low(1);
  scene_of(r, box_on_floor());
  scene_of(r, box_on_floor());
  EXPECT_TRUE(r.ao.uniform.has_value());
  EXPECT_EQ(r.ao.half_creations, 1u);
  EXPECT_EQ(r.ao.half_width, kW / 2);
  // A new size makes the half texture once more, at half of it (at least one texel).
  Texture small = make_texture(TextureFormat::Rgba8UnormSrgb, 1, 1, TextureUsage::kRenderAttachment);
  ASSERT_TRUE(render_frame(r, *small.create_view(), 1, 1, camera(), box_on_floor()).has_value());
  ASSERT_TRUE(render_frame(r, *small.create_view(), 1, 1, camera(), box_on_floor()).has_value());
  EXPECT_EQ(r.ao.half_creations, 2u);
  EXPECT_EQ(r.ao.half_width, 1u);
  // The first multisampled frame builds that variant, and switching back builds nothing new.
  EXPECT_EQ(r.ao.variant_builds, 1u);
  ASSERT_TRUE(set_msaa_samples(r, 4).has_value());
  scene_of(r, box_on_floor());
  EXPECT_EQ(r.ao.variant_builds, 2u);
  ASSERT_TRUE(set_msaa_samples(r, 1).has_value());
  scene_of(r, box_on_floor());
  EXPECT_EQ(r.ao.variant_builds, 2u);
  EXPECT_EQ(r.ao.passes_encoded, 6u);
  EXPECT_EQ(ao_taps(1), 2u);
  EXPECT_EQ(ao_taps(2), 4u);
}

// ---- Soft billboards ----

Billboard disc(std::array<float, 3> centre, float half, std::array<float, 4> colour) {
  // pos_size is the centre plus the half width in w. shape[3] is what the tests change between
  // kinds: 10 for a puff that only adds light, 10.5 for one that dims, negative for blast lights.
  Billboard b;
  b.pos_size = {centre[0], centre[1], centre[2], half};
  b.colour = colour;
  b.shape = {1.0f, 0.01f, 0.0f, 0.0f};
  return b;
}

// Each hull is a 20 m deep box centred at -(hull_front + 10), so its front face sits hull_front
// metres out. share is the red the disc adds over the hull divided by what it adds over open sky.
// With half width 2, the fade runs from 18 m to 18 + 0.75·2 = 19.5 m, so 18.75 sits halfway and
// 19.6 shows the whole disc.
TEST(SoftBillboards, FadeAgainstAHullFromItsFrontToThreeQuartersOfItsSizeBehind) {
  AoLevel off(0);
  // A disc of half width 2 centred 20 m out: its front, at the middle, is 18 m away.
  const Billboard b = disc({0, 0, -20}, 2, {1, 1, 1, 1});
  const auto mid = pixel_of({0, 0, -20});
  struct Case {
    float hull_front;  // metres to the hull's face under the middle pixel; 0: no hull
    float low, high;   // the share of the open-sky light that shows
  };
  const Case cases[] = {{17.5f, 0.0f, 0.0f}, {18.0f, 0.0f, 0.0f}, {18.75f, 0.2f, 0.8f}, {19.6f, 0.99f, 1.01f}};
  for (const uint32_t samples : {1u, 4u}) {
    Renderer r = effects_renderer(samples, false);
    FrameDrawList open;
    const auto sky = at(scene_of(r, open), mid);
    open.billboards.push_back(b);
    const auto lit = at(scene_of(r, open), mid);
    const float full = lit[0] - sky[0];
    ASSERT_GT(full, 0.5f) << samples;
    for (const Case& c : cases) {
      FrameDrawList list;
      list.instances.push_back(box({0, 0, -(c.hull_front + 10)}, {20, 20, 20}));
      const auto hull = at(scene_of(r, list), mid);
      list.billboards.push_back(b);
      const auto both = at(scene_of(r, list), mid);
      const float share = (both[0] - hull[0]) / full;
      EXPECT_GE(share, c.low - 0.01f) << c.hull_front << " samples " << samples;
      EXPECT_LE(share, c.high + 0.01f) << c.hull_front << " samples " << samples;
    }
  }
}

// Against the box alone, kind 10 may lower no colour value and must raise at least one, while kind
// 10.5 must darken the box behind the puff's centre by over 10%. Indices with i % 4 == 3 are alpha
// and are skipped.
TEST(SoftBillboards, APuffAtTenAddsLightOnlyAndPastTenDimsWhatLiesBehind) {
  AoLevel off(0);
  Renderer r = effects_renderer(1, false);
  FrameDrawList list;
  list.instances.push_back(box({0, 0, -14}, {8, 8, 2}));
  const std::vector<float> before = scene_of(r, list);
  Billboard puff = disc({0, 0, -10}, 2.5f, {0.02f, 0.02f, 0.02f, 1});
  puff.shape = {1.0f, 0.37f, 0.0f, 10.0f};
  list.billboards.push_back(puff);
  const std::vector<float> adds = scene_of(r, list);
  list.billboards[0].shape[3] = 10.5f;
  const std::vector<float> dims = scene_of(r, list);
  bool added = false;
  for (size_t i = 0; i < before.size(); ++i) {
    if (i % 4 == 3) continue;
    ASSERT_GE(adds[i], before[i]) << i;
    added = added || adds[i] > before[i];
  }
  EXPECT_TRUE(added);
  const auto mid = pixel_of({0, 0, -10});
  EXPECT_LT(at(dims, mid)[0], at(before, mid)[0] * 0.9f);
}

// Negative kinds are dropped before drawing: despite their brightness, their size and even a
// negative half width, the scene equals the box alone bit for bit and the drawn count stays 0.
TEST(SoftBillboards, BlastLightsAreNotDrawn) {
  AoLevel off(0);
  Renderer r = effects_renderer(4, false);
  FrameDrawList list;
  list.instances.push_back(box({0, 0, -14}, {8, 8, 2}));
  const std::vector<float> before = scene_of(r, list);
  // The cockpit hit flash and an incoming bolt's light: negative kinds, bright and big.
  Billboard flash = disc({0, 0, -3}, -6, {1, 0.4f, 0.2f, 20});
  flash.shape[3] = -1;
  Billboard bolt = disc({1, 0, -8}, 12, {0.3f, 1, 0.3f, 30});
  bolt.shape[3] = -2;
  list.billboards = {flash, bolt};
  EXPECT_EQ(scene_of(r, list), before);
  EXPECT_EQ(r.scratch.drawn_billboards, 0u);
}

TEST(SoftBillboards, EveryKindOverALitBoxMatchesTheGolden) {
  AoLevel off(0);
  Renderer r = effects_renderer(4, false);
  FrameDrawList list;
  list.instances.push_back(box({0, -1, -14}, {10, 6, 3}));
  list.billboards.push_back(disc({-4, 2, -10}, 1.2f, {1.0f, 0.6f, 0.2f, 2.0f}));
  Billboard ring = disc({-1.3f, 2, -10}, 1.2f, {0.3f, 0.7f, 1.0f, 3.0f});
  ring.shape = {1.0f, 0.3f, 1.0f, 0.12f};
  list.billboards.push_back(ring);
  Billboard flash = disc({1.3f, 2, -10}, 1.2f, {1.0f, 0.9f, 0.6f, 2.5f});
  flash.shape = {2.0f, 0.3f, 1.5f, 1.0f};
  list.billboards.push_back(flash);
  Billboard puff = disc({4, 2, -10}, 1.4f, {0.5f, 0.5f, 0.55f, 1.0f});
  puff.shape = {1.2f, 0.21f, 0.0f, 10.0f};
  list.billboards.push_back(puff);
  puff.pos_size = {-1, -1.5f, -11, 2.0f};
  puff.colour = {0.05f, 0.05f, 0.06f, 1.0f};
  puff.shape = {1.0f, 0.63f, 0.0f, 10.8f};
  list.billboards.push_back(puff);
  EXPECT_TRUE(matches_golden("soft_billboard_kinds", output_of(r, list, camera({-0.4f, -0.7f, -0.6f}))));
}

// ---- Sun flare ----

std::array<float, 4> visibility(const Renderer& r) {
  // Copies the flare's four visibility floats into a mappable buffer, submits the copy, waits with
  // a blocking poll and maps the values out. The tests read element 1 as the target measured this
  // frame and element 0 as the smoothed factor.
  auto& h = headless();
  auto dst = h.device.create_buffer({"read", 16, BufferUsage::kMapRead | BufferUsage::kCopyDst, false});
  EXPECT_TRUE(dst.has_value());
  auto enc = h.device.create_command_encoder();
  enc.copy_buffer_to_buffer(r.flare->visibility, 0, *dst, 0, 16);
  h.queue.submit(enc.finish());
  MapStatus status = MapStatus::Failed;
  dst->map_async(MapMode::Read, 0, 16, [&](MapStatus s) { status = s; });
  EXPECT_TRUE(h.device.poll(true));
  EXPECT_EQ(status, MapStatus::Success);
  std::array<float, 4> out{};
  std::memcpy(out.data(), dst->get_mapped_range(0, 16).data(), 16);
  dst->unmap();
  return out;
}

// The light travelling away from a sun whose pixel sits at (ndc_x, ndc_y), in front of the eye.
FrameCamera sun_at(float ndc_x, float ndc_y) {
  // Inverts the projection at z = -1: the NDC point divided by the axis scales gives (x, y, -1)
  // towards the sun, and the light runs the other way, normalised. sun_at(0, 0) gives light (0, 0,
  // 1), with the sun dead ahead.
  const float x = ndc_x / (kFocal * kH / kW), y = ndc_y / kFocal;
  const float l = std::sqrt(x * x + y * y + 1);
  return camera({-x / l, -y / l, 1 / l});
}

TEST(SunFlare, VisibilityFollowsWhatCoversTheSun) {
  AoLevel off(0);
  struct Case {
    const char* what;
    FrameCamera cam;
    bool hull;
    float low, high;  // target on the first frame (the factor jumps to it)
  };
  // The screen edge is at NDC 1. At 1.15 the target must lie between 0.05 and 0.95, while at 1.3
  // it is 0, so the target fades over a margin just outside the frame. Light along -z puts the sun
  // behind the eye.
  const Case cases[] = {
      {"open sky", sun_at(0.2f, 0.1f), false, 1.0f, 1.0f},
      {"near the edge", sun_at(1.15f, 0.0f), false, 0.05f, 0.95f},
      {"past the edge", sun_at(1.3f, 0.0f), false, 0.0f, 0.0f},
      {"far past it", sun_at(0.0f, -2.5f), false, 0.0f, 0.0f},
      {"behind a hull", sun_at(0.2f, 0.1f), true, 0.0f, 0.0f},
      {"behind the eye", camera({0, 0, -1}), false, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    Renderer r = effects_renderer(4, true);
    FrameDrawList list;
    if (c.hull) list.instances.push_back(box({0, 0, -20}, {30, 30, 2}));
    scene_of(r, list, c.cam);
    const auto v = visibility(r);
    EXPECT_GE(v[1], c.low) << c.what;
    EXPECT_LE(v[1], c.high) << c.what;
    EXPECT_EQ(v[0], v[1]) << c.what;
  }
}

// Frame one sets the factor to 1 with the sun centred. With the sun then behind, the target is 0
// and the factor falls 1/6 a frame, to 5/6, 4/6 and 3/6, with one flare pass per frame. With
// lens_flare off, no flare state is made.
TEST(SunFlare, TheFactorStepsASixthAFrameAfterTheFirstAndOffRunsNothing) {
  AoLevel off(0);
  Renderer r = effects_renderer(1, true);
  scene_of(r, {}, sun_at(0.0f, 0.0f));
  EXPECT_EQ(visibility(r)[0], 1.0f);
  // The sun goes behind the camera: the factor falls a sixth a frame.
  for (const float expected : {5.0f / 6, 4.0f / 6, 3.0f / 6}) {
    scene_of(r, {}, camera({0, 0, -1}));
    const auto v = visibility(r);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_NEAR(v[0], expected, 1e-6f);
  }
  EXPECT_EQ(r.flare->passes_encoded, 4u);

  Renderer quiet = effects_renderer(1, false);
  scene_of(quiet, {}, sun_at(0.0f, 0.0f));
  EXPECT_FALSE(quiet.flare.has_value());
}

// sun holds the sun's NDC, with 1 in z for a sun in front. The expected tint is the colour over
// its largest channel, so 3.2, 1.6, 0 gives 1, 0.5, 0, with 0.6 in w. sizes holds the width, the
// height, the factor passed in and 0.015·180 = 2.7.
TEST(SunFlare, UniformTakesTheTintAndPlacesTheSun) {
  FlareFrame f;
  f.width = kW;
  f.height = kH;
  f.view_proj = sun_at(0.5f, -0.25f).view_proj;
  const auto cam = sun_at(0.5f, -0.25f);
  f.sun_direction = {-cam.light_dir[0], -cam.light_dir[1], -cam.light_dir[2]};
  f.sun_colour = {3.2f, 1.6f, 0.0f};
  const FlareUniform u = flare_uniform(f, 1.0f / 6);
  EXPECT_NEAR(u.sun[0], 0.5f, 1e-5f);
  EXPECT_NEAR(u.sun[1], -0.25f, 1e-5f);
  EXPECT_EQ(u.sun[2], 1.0f);
  EXPECT_EQ(u.colour, (Vec4f{1.0f, 0.5f, 0.0f, 0.6f}));
  EXPECT_EQ(u.sizes, (Vec4f{320, 180, 1.0f / 6, 0.015f * 180}));
  // A black or broken sun colour gives a white tint; a broken direction counts as behind.
  f.sun_colour = {0, 0, 0};
  EXPECT_EQ(flare_uniform(f, 1).colour, (Vec4f{1, 1, 1, 0.6f}));
  f.sun_colour = {NAN, 1, 1};
  f.sun_direction = {NAN, 0, 0};
  const FlareUniform bad = flare_uniform(f, 1);
  EXPECT_EQ(bad.sun, (Vec4f{0, 0, 0, 320.0f / 180}));
}

TEST(SunFlare, OverTheSkyMatchesTheGolden) {
  AoLevel off(0);
  Renderer r = effects_renderer(1, true);
  EXPECT_TRUE(matches_golden("sun_flare_sky", output_of(r, {}, sun_at(0.45f, 0.3f))));
}

}  // namespace
}  // namespace render_effects_test
}  // namespace hv::client::test
