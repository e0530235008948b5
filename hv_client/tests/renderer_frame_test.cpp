#include "golden.hpp"
#include "gpu_fixture.hpp"

#include "hv_client/render/renderer.hpp"
#include "flat_cube.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace hv::client::test {
namespace renderer_frame_test {
namespace {

using namespace hv::gpu;

constexpr uint32_t kW = 320;
constexpr uint32_t kH = 180;
constexpr const char* kDropLine = "Renderer: more than 4096 instances in a frame; dropping the rest";

Renderer new_renderer() {
  auto& h = headless();
  auto made = renderer_new(h.device, h.queue, TextureFormat::Rgba8UnormSrgb);
  EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
  return std::move(*made);
}

Texture surface(uint32_t w = kW, uint32_t h = kH) {
  return make_texture(TextureFormat::Rgba8UnormSrgb, w, h,
                      TextureUsage::kRenderAttachment | TextureUsage::kCopySrc | TextureUsage::kTextureBinding);
}

Mat4f rotation(float ax, float ay) {
  const float cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay);
  // Rotation about y, then about x, as columns.
  return {{{cy, sx * sy, -cx * sy, 0}, {0, cx, sx, 0}, {sy, -sx * cy, cx * cy, 0}, {0, 0, 0, 1}}};
}

MeshInstance place(uint64_t mesh, const Mat4f& m, Vec4f position, float scale = 1.0f) {
  MeshInstance i;
  i.mesh = mesh;
  i.instance.m0 = {m[0][0] * scale, m[0][1] * scale, m[0][2] * scale, 0};
  i.instance.m1 = {m[1][0] * scale, m[1][1] * scale, m[1][2] * scale, 0};
  i.instance.m2 = {m[2][0] * scale, m[2][1] * scale, m[2][2] * scale, 0};
  i.instance.m3 = position;
  i.instance.material = {0, 1, 0, 0};
  return i;
}

std::vector<FlatVertex> cube(std::array<float, 4> colour) { return test::flat_cube(colour); }

std::vector<FlatVertex> panel(std::array<float, 4> colour) {
  const std::array<std::array<float, 3>, 4> c = {{{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}}};
  std::vector<FlatVertex> out;
  for (const int k : {0, 1, 2, 0, 2, 3}) out.push_back({c[k], {0, 0, 1}, colour});
  return out;
}

// An unlit half sphere of radius 1 over the eye, seen from inside; colour darkens toward the top.
std::vector<FlatVertex> dome() {
  std::vector<FlatVertex> out;
  constexpr int kRings = 8, kSegments = 24;
  auto at = [](int ring, int seg) {
    const float el = static_cast<float>(ring) / kRings * 1.5708f;
    const float az = static_cast<float>(seg) / kSegments * 6.2832f;
    return std::array<float, 3>{std::cos(el) * std::sin(az), std::sin(el), -std::cos(el) * std::cos(az)};
  };
  auto colour = [](const std::array<float, 3>& p) {
    return std::array<float, 4>{0.1f + 0.25f * (1 - p[1]), 0.12f + 0.2f * (1 - p[1]), 0.35f, 0.0f};
  };
  for (int r = 0; r < kRings; ++r) {
    for (int s = 0; s < kSegments; ++s) {
      const auto a = at(r, s), b = at(r, s + 1), c = at(r + 1, s + 1), d = at(r + 1, s);
      for (const auto* p : {&a, &b, &c, &a, &c, &d}) out.push_back({*p, {0, 0, 0}, colour(*p)});
    }
  }
  return out;
}

enum Mesh : uint64_t { kCube = 0, kGlass = 1, kDome = 2, kHudCube = 3 };

void add_meshes(Renderer& r) {
  r.meshes.push_back(upload_flat_mesh(r, cube({0.8f, 0.35f, 0.2f, 0.0f})));
  r.meshes.push_back(upload_flat_mesh(r, panel({0.5f, 0.8f, 1.0f, 2.4f})));
  r.meshes.push_back(upload_flat_mesh(r, dome()));
  r.meshes.push_back(upload_flat_mesh(r, cube({0.2f, 0.9f, 0.6f, 0.0f})));
}

FrameCamera camera() {
  FrameCamera cam;
  const float c = 1.0f / std::tan(0.5f);
  const float n = 0.1f, f = 1000.0f;
  cam.view_proj = {{{c * kH / kW, 0, 0, 0}, {0, c, 0, 0}, {0, 0, n / (f - n), -1}, {0, 0, f * n / (f - n), 0}}};
  cam.view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  cam.light_dir = {-0.5f, -0.7f, -0.6f};
  cam.sky = {0.05f, 0.07f, 0.12f, 0.0f};
  return cam;
}

FrameDrawList scene() {
  FrameDrawList list;
  const Mat4f id = rotation(0, 0);
  list.instances.push_back(place(kDome, id, {0, -40, 0, 1}, 600.0f));
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 5; ++col) {
      list.instances.push_back(place(kCube, rotation(0.3f * row, 0.4f * col),
                                     {-3.2f + 1.6f * col, -1.1f + 1.1f * row, -6.0f - 1.5f * row, 1}, 0.8f));
    }
  }
  list.instances.push_back(place(kGlass, rotation(0, 0.35f), {-0.6f, -0.3f, -3.2f, 1}, 1.4f));
  return list;
}

void add_hud_and_labels(FrameDrawList& list) {
  for (int i = 0; i < 10; ++i) {
    list.hud_instances.push_back(
        place(kHudCube, rotation(0.5f, 0.3f * i), {-0.55f + 0.12f * i, -0.42f, -1.2f, 1}, 0.06f));
  }
  list.labels.push_back({"Vanguard", 1.0f, 0.8f, 0.3f, 1.0f, {-3.2f, -0.4f, -6.0f}, {-3.2f, -0.2f, -6.0f}});
  list.labels.push_back({"Relay 2", 0.5f, 0.9f, 1.0f, 1.0f, {1.6f, 1.0f, -9.0f}, {1.6f, 1.25f, -9.0f}});
}

ShotImage render(Renderer& r, const FrameDrawList& list, uint32_t w = kW, uint32_t h = kH) {
  auto& hd = headless();
  auto target = surface(w, h);
  auto done = render_frame(r, *target.create_view(), w, h, camera(), list);
  EXPECT_TRUE(done.has_value()) << (done ? "" : done.error());
  return read_back_texture(hd.device, hd.queue, target, w, h);
}

Renderer scene_renderer(uint32_t samples) {
  Renderer r = new_renderer();
  EXPECT_TRUE(set_msaa_samples(r, samples).has_value());
  add_meshes(r);
  r.vignette_on = false;
  return r;
}

TEST(RenderFrame, FlatSceneThroughThePassOrderMatchesGoldens) {
  for (const uint32_t samples : {1u, 4u}) {
    Renderer r = scene_renderer(samples);
    EXPECT_TRUE(matches_golden(samples == 1 ? "frame_scene_msaa1" : "frame_scene_msaa4", render(r, scene())));
  }
}

// Shadows off: the world and HUD draw through flat pipelines without the shadow lookups, made once,
// and the picture is the one the shadowed pipelines give (their factor is 1 with shadows off).
TEST(RenderFrame, ShadowsOffDrawThroughPipelinesWithoutLookupsAndLookTheSame) {
  Renderer r = scene_renderer(1);
  set_shadow_quality(r, 0);
  FrameDrawList list = scene();
  add_hud_and_labels(list);
  const ShotImage without_lookups = render(r, list);
  ASSERT_TRUE(r.unshadowed_flat);
  const auto made = r.unshadowed_flat->scene_opaque.impl();
  (void)render(r, list);
  EXPECT_EQ(r.unshadowed_flat->scene_opaque.impl(), made) << "made once";
  r.unshadowed_flat_failed = true;  // as if they could not be made: the shadowed ones draw
  EXPECT_EQ(render(r, list).rgba, without_lookups.rgba);
  // A new sample count drops them; shadows on never makes them.
  ASSERT_TRUE(set_msaa_samples(r, 4).has_value());
  EXPECT_FALSE(r.unshadowed_flat);
  set_shadow_quality(r, 2);
  (void)render(r, list);
  EXPECT_FALSE(r.unshadowed_flat);
}

// Ranges without baked scenery or energy walls draw through flat pipelines without that code,
// made once per shadow state; ranges with either keep the general ones; the picture is within two
// levels of the one the general pipelines give, with shadows on and off, in the world and the HUD.
TEST(RenderFrame, RangesWithoutSceneryDrawThroughPipelinesWithoutItAndLookTheSame) {
  for (const uint8_t shadows : {uint8_t{0}, uint8_t{2}}) {
    Renderer r = scene_renderer(1);
    // The energy wall moves with the shader clock: held still, the pictures differ only by pipeline,
    // however long a busy machine takes between them.
    r.fixed_frame_dt = 0.0f;
    set_shadow_quality(r, shadows);
    FrameDrawList list = scene();
    add_hud_and_labels(list);
    // Baked scenery (unlit and lit) and an energy wall beside the plain cubes, each mesh a range.
    MeshInstance baked = place(kDome, rotation(0, 0), {0, -40, 0, 1}, 600.0f);
    baked.instance.material = {0, 0.6f, -0.002f, 0};
    list.instances[0] = baked;
    MeshInstance lit_baked = place(kHudCube, rotation(0.2f, 0.5f), {2.4f, 0.6f, -5.0f, 1}, 0.9f);
    lit_baked.instance.material = {0, 0.8f, -0.004f, 0.3f};
    list.instances.push_back(lit_baked);
    MeshInstance wall = place(kDome, rotation(0.1f, -0.4f), {-2.0f, 0.8f, -4.0f, 1}, 0.8f);
    wall.instance.material = {0, -12.0f, 0.4f, 0.5f};
    list.instances.push_back(wall);
    const ShotImage plain = render(r, list);
    const auto& made = r.plain_flat[shadows != 0 ? 1 : 0];
    ASSERT_TRUE(made) << int(shadows);
    EXPECT_FALSE(r.plain_flat[shadows != 0 ? 0 : 1]) << int(shadows);
    const auto pipeline = made->scene_opaque.impl();
    (void)render(r, list);
    EXPECT_EQ(r.plain_flat[shadows != 0 ? 1 : 0]->scene_opaque.impl(), pipeline) << "made once";
    r.plain_flat = {};
    r.plain_flat_failed = true;  // as if they could not be made: the general ones draw everything
    // The compiler arranges the shorter shader's arithmetic a little otherwise: a level or two of
    // 255 on a few pixels, never more (the goldens' rule for every pixel).
    const GoldenDiff d = compare_to_golden(render(r, list), plain);
    EXPECT_LE(d.worst, 2) << int(shadows);
    EXPECT_EQ(d.loose_pixels, 0u) << int(shadows);
    EXPECT_FALSE(r.plain_flat[0] || r.plain_flat[1]);
    // A new sample count drops them and lets them be made again.
    ASSERT_TRUE(set_msaa_samples(r, 4).has_value());
    EXPECT_FALSE(r.plain_flat_failed);
  }
}

TEST(RenderFrame, HudAndWorldLabelsDrawOverTheComposite) {
  Renderer r = scene_renderer(4);
  FrameDrawList list = scene();
  add_hud_and_labels(list);
  EXPECT_TRUE(matches_golden("frame_scene_hud_labels", render(r, list)));
}

TEST(RenderFrame, AnEmptyListCompositesTheSkyColour) {
  Renderer r = new_renderer();
  const ShotImage img = render(r, FrameDrawList{}, 64, 36);
  r.vignette_on = false;
  const ShotImage plain = render(r, FrameDrawList{}, 64, 36);
  const uint8_t* mid = &plain.rgba[(18 * 64 + 32) * 4];
  // The sky's blue leads, as in the camera's colour, and is not black.
  EXPECT_GT(mid[2], mid[1]);
  EXPECT_GT(mid[1], mid[0]);
  EXPECT_GT(mid[2], 20);
  for (size_t i = 0; i < plain.rgba.size(); i += 4) {
    for (int c = 0; c < 3; ++c) ASSERT_NEAR(plain.rgba[i + c], mid[c], 2) << i / 4;
  }
  // With the vignette on the corners darken.
  EXPECT_LT(img.rgba[2], img.rgba[(18 * 64 + 32) * 4 + 2]);
}

TEST(RenderFrame, WorldInstancesPastTheCapAreDroppedWithOneMessage) {
  Renderer r = new_renderer();
  r.meshes.push_back(upload_flat_mesh(r, cube({1, 1, 1, 0})));
  FrameDrawList many;
  for (int i = 0; i < 5000; ++i) many.instances.push_back(place(0, rotation(0, 0), {0, 0, -5, 1}, 0.1f));
  FrameDrawList cap;
  cap.instances.assign(many.instances.begin(), many.instances.begin() + 4096);

  ::testing::internal::CaptureStderr();
  render(r, cap, 16, 16);
  EXPECT_EQ(r.dropped_instances, 0u);
  render(r, many, 16, 16);
  EXPECT_EQ(r.scratch.world.ranges, (std::vector<FlatDrawRange>{{0, 0, 4096, false}}));
  EXPECT_EQ(r.dropped_instances, 904u);
  render(r, many, 16, 16);
  EXPECT_EQ(r.dropped_instances, 1808u);
  const std::string log = ::testing::internal::GetCapturedStderr();
  const auto first = log.find(kDropLine);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(kDropLine, first + 1), std::string::npos) << log;

  // HUD drops count silently, and after one the world's message never comes.
  r.dropped_instances = 0;
  FrameDrawList hud;
  hud.hud_instances = many.instances;
  ::testing::internal::CaptureStderr();
  render(r, hud, 16, 16);
  EXPECT_EQ(r.dropped_instances, 904u);
  EXPECT_EQ(r.scratch.hud.ranges, (std::vector<FlatDrawRange>{{0, 0, 4096, false}}));
  render(r, many, 16, 16);
  EXPECT_EQ(r.dropped_instances, 1808u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find(kDropLine), std::string::npos);
}

TEST(RenderFrame, TargetsAreMadeOnceAndAgainOnlyForANewSizeOrSampleCount) {
  Renderer r = new_renderer();
  add_meshes(r);
  ASSERT_TRUE(set_msaa_samples(r, 1).has_value());
  render(r, scene(), 32, 18);
  EXPECT_FALSE(r.msaa_colour_target.has_value());
  EXPECT_FALSE(r.hud_depth_target.has_value());  // no HUD instances: no "hud depth"
  render(r, scene(), 32, 18);
  EXPECT_EQ(r.target_creations.depth, 1u);
  EXPECT_EQ(r.target_creations.scene, 1u);
  EXPECT_EQ(r.target_generation, 1u);

  ASSERT_TRUE(set_msaa_samples(r, 4).has_value());
  render(r, scene(), 32, 18);
  EXPECT_EQ(r.target_creations.depth, 2u);
  EXPECT_EQ(r.target_creations.msaa_colour, 1u);
  EXPECT_EQ(r.target_creations.scene, 1u);  // the scene does not depend on the sample count

  FrameDrawList with_hud = scene();
  add_hud_and_labels(with_hud);
  render(r, with_hud, 32, 18);
  EXPECT_EQ(r.target_creations.hud_depth, 1u);
  render(r, scene(), 40, 20);
  render(r, scene(), 40, 20);
  EXPECT_EQ(r.target_creations.depth, 3u);
  EXPECT_EQ(r.target_creations.msaa_colour, 2u);
  EXPECT_EQ(r.target_creations.scene, 2u);
  EXPECT_EQ(r.target_creations.hud_depth, 1u);  // until a frame has HUD instances
  render(r, with_hud, 40, 20);
  render(r, with_hud, 40, 20);
  EXPECT_EQ(r.target_creations.hud_depth, 2u);
  EXPECT_EQ(r.target_generation, 3u);
  EXPECT_EQ(r.frame_count, 8u);
}

TEST(RenderFrame, InterfaceOnlyFrameWithNothingToDrawLeavesTheTarget) {
  Renderer r = new_renderer();
  auto& hd = headless();
  auto target = surface(16, 16);
  auto enc = hd.device.create_command_encoder();
  RenderPassDescriptor rp;
  rp.color_attachments.push_back({*target.create_view(), {}, LoadOp::Clear, StoreOp::Store, {0.2, 0.4, 0.6, 1}});
  enc.begin_render_pass(rp).end();
  hd.queue.submit(enc.finish());
  const ShotImage before = read_back_texture(hd.device, hd.queue, target, 16, 16);
  ASSERT_TRUE(render_ui_only_frame(r, *target.create_view(), 16, 16, {}).has_value());
  EXPECT_EQ(read_back_texture(hd.device, hd.queue, target, 16, 16).rgba, before.rgba);

  // A picture on its own is drawn.
  set_ui_sprite_draws(r, std::vector<ui::UiSprite>{{"icon_roundel", 0, 0, 16, 16, {1, 0, 0, 1}}});
  ASSERT_TRUE(render_ui_only_frame(r, *target.create_view(), 16, 16, {}).has_value());
  EXPECT_NE(read_back_texture(hd.device, hd.queue, target, 16, 16).rgba, before.rgba);
}

TEST(FrustumPlanes, AreSumsAndDifferencesOfTheMatrixRows) {
  // Columns of a matrix whose row i holds 4i+1 .. 4i+4.
  const Mat4f m = {{{1, 5, 9, 13}, {2, 6, 10, 14}, {3, 7, 11, 15}, {4, 8, 12, 16}}};
  const std::array<Vec4f, 6> want = {{
      {14, 16, 18, 20},  // r3 + r0
      {12, 12, 12, 12},  // r3 - r0
      {18, 20, 22, 24},  // r3 + r1
      {8, 8, 8, 8},      // r3 - r1
      {9, 10, 11, 12},   // r2: depth 0, the far plane of reversed depth
      {4, 4, 4, 4},      // r3 - r2: depth 1, the near plane
  }};
  EXPECT_EQ(frustum_planes(m), want);

  // With the test camera a point straight ahead between near and far is inside all six.
  const auto planes = frustum_planes(camera().view_proj);
  for (const Vec4f& p : planes) EXPECT_GT(p[0] * 0 + p[1] * 0 + p[2] * -10 + p[3], 0.0f);
  // And one behind the eye is outside the near plane.
  EXPECT_LT(planes[5][2] * 10 + planes[5][3], 0.0f);
}

}  // namespace
}  // namespace renderer_frame_test
}  // namespace hv::client::test
