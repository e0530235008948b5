/*
 * Tests fog at two levels. Pure helpers turn a map's fog definition into clamped settings, size
 * the raymarch, reduce the eye position to a tile fraction, pack the frame uniform and generate
 * the pinned noise volume. Whole frames on the headless device show when the pass runs, how it
 * takes over from the distance fog and the cloud billboards, and how shadows cut shafts into the
 * lit gas. fog_renderer also sets occlusion level 0 through set_ao_level, and the frame tests hold
 * an AoBack that puts level 2 back when they end.
 */
#include "hv_client/render/fog.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/tests/flat_cube.hpp"
#include "hv_client/tests/golden.hpp"
#include "hv_client/tests/gpu_fixture.hpp"
#include "hv_client/tests/test_camera.hpp"
#include "hv_sim/maps/fog.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace hv::client::test {
namespace render_fog_test {
namespace {

using namespace hv::gpu;

constexpr uint32_t kW = 320;
constexpr uint32_t kH = 180;
constexpr float kFocal = 1.8304877f;  // 1 / tan(0.5)

// The eye looking down -z with reversed depth out to 5 km.
FrameCamera camera(std::array<float, 3> light_dir = {0, -1, 0}) {
  FrameCamera cam = test::camera_down_z(kW, kH, 5000.0f);
  cam.eye = {100.0, 5.0, -40.0};
  cam.light_dir = light_dir;
  return cam;
}

// The pixel row of a point on the floor 15 m below the eye at `distance` straight ahead.
uint32_t row_at(float distance) {
  // A floor point 15 m down at distance d has y_ndc = -kFocal·15/d, so its row is (0.5 +
  // kFocal·7.5/d)·180: 139 at 50 m, 94 at 500 m and 91 at 2000 m.
  return static_cast<uint32_t>((0.5f + kFocal * 15.0f / distance * 0.5f) * kH);
}

MeshInstance box(std::array<float, 3> centre, std::array<float, 3> size) {
  MeshInstance i;
  i.instance.m0 = {size[0], 0, 0, 0};
  i.instance.m1 = {0, size[1], 0, 0};
  i.instance.m2 = {0, 0, size[2], 0};
  i.instance.m3 = {centre[0], centre[1], centre[2], 1};
  i.instance.material = {0, 1, 0, 0};
  return i;
}

Renderer fog_renderer(uint32_t samples = 1) {
  auto& h = headless();
  auto made = renderer_new(h.device, h.queue, TextureFormat::Rgba8UnormSrgb);
  EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
  Renderer r = std::move(*made);
  EXPECT_TRUE(set_msaa_samples(r, samples).has_value());
  r.lens_flare = false;
  r.bloom = false;
  r.vignette_on = false;
  set_ao_level(0);
  r.meshes.push_back(upload_flat_mesh(r, flat_cube({0.8f, 0.75f, 0.7f, 0.0f})));
  return r;
}

// Restores the occlusion level that fog_renderer drops to 0, so later tests see level 2 again.
struct AoBack {
  ~AoBack() { set_ao_level(2); }
};

std::vector<float> scene_of(Renderer& r, const FrameDrawList& list, const FrameCamera& cam = camera()) {
  Texture target = make_texture(TextureFormat::Rgba8UnormSrgb, kW, kH, TextureUsage::kRenderAttachment);
  auto done = render_frame(r, *target.create_view(), kW, kH, cam, list);
  EXPECT_TRUE(done.has_value()) << (done ? "" : done.error());
  return read_floats(r.scene_target->texture);
}

float red_at(const std::vector<float>& scene, uint32_t x, uint32_t y) { return scene[(size_t{y} * kW + x) * 4]; }

// A floor 15 m below the eye reaching 3 km ahead.
FrameDrawList floor_plane() {
  FrameDrawList list;
  // Centre y -16 with height 2 puts the top 15 m below the eye; 3200 m deep around -1500, the
  // floor runs from 100 m behind the eye to 3100 m ahead.
  list.instances.push_back(box({0, -16, -1500}, {4000, 2, 3200}));
  return list;
}

sim::FogDef fog_def(float density) {
  sim::FogDef d;
  d.density = density;
  return d;
}

// ---- Settings, sizes and the uniform ----

TEST(FogSettingsOfAMap, NoneWithoutFogAndTheDensityClampedIntoRange) {
  EXPECT_FALSE(map_fog_settings(std::nullopt));
  struct Case {
    float density;
    float expected;
  };
  // Density is clamped to [0, 1/1500]: a value that is too high or infinite gives 1/1500, a
  // negative value or NaN gives 0, and anything between passes unchanged.
  const Case cases[] = {{0.01f, 1.0f / 1500.0f},
                        {0.0002f, 0.0002f},
                        {-1.0f, 0.0f},
                        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                        {std::numeric_limits<float>::infinity(), 1.0f / 1500.0f}};
  for (const Case& c : cases) {
    const auto s = map_fog_settings(fog_def(c.density));
    ASSERT_TRUE(s);
    EXPECT_FLOAT_EQ(s->density, c.expected) << c.density;
  }
  sim::FogDef d;
  d.colour = {0.3f, 0.2f, 0.1f};
  d.noise_scale = 800.0f;
  d.shaft_strength = 2.5f;
  d.rim_radius_m = 900.0f;
  d.axis_factor = 0.25f;
  const FogSettings s = *map_fog_settings(d);
  // Every other field is copied across as given. kVapourOnlyFog is the fixed setting with no
  // colour or density, a noise scale of 1000 and an axis factor of 1.
  EXPECT_EQ(s, (FogSettings{{0.3f, 0.2f, 0.1f}, d.density, 800.0f, 2.5f, 900.0f, 0.25f}));
  EXPECT_EQ(kVapourOnlyFog, (FogSettings{{0, 0, 0}, 0.0f, 1000.0f, 0.0f, 0.0f, 1.0f}));
}

TEST(FogSizes, MarchSizeLevelsAndTileOffsets) {
  // Both extents match 1919 divided by the level's divisor and rounded up, giving 480 and 960, and
  // a zero size still gets one texel.
  EXPECT_EQ(fog_march_extent(1919, fog_level_constants(1).divisor), 480u);
  EXPECT_EQ(fog_march_extent(1919, fog_level_constants(2).divisor), 960u);
  EXPECT_EQ(fog_march_extent(0, 4), 1u);
  EXPECT_EQ(fog_level_constants(1).gas_steps, 16u);
  EXPECT_EQ(fog_level_constants(2).gas_steps, 24u);
  EXPECT_EQ(fog_level_constants(1).cloud_steps, 96u);
  EXPECT_EQ(fog_level_constants(2).cloud_steps, 104u);

  struct Case {
    double eye, tile;
    float expected;
  };
  // The fraction is the positive part of eye / tile: -250/1000 gives 0.75 and -1e7 - 100 gives
  // 0.9. Inputs whose fraction would round to 1 or can't be formed, such as -1e-20, 1e300, a zero
  // tile or NaN, give 0, which keeps every result in [0, 1).
  const Case cases[] = {{2000.0, 1000.0, 0.0f},   {-250.0, 1000.0, 0.75f}, {1250.0, 1000.0, 0.25f},
                        {-1e-20, 1000.0, 0.0f},   {1e300, 1000.0, 0.0f},   {0.5, 0.0, 0.0f},
                        {std::nan(""), 1000.0, 0.0f}, {-1e7 - 100.0, 1000.0, 0.9f}};
  for (const Case& c : cases) {
    const float f = fog_tile_fraction(c.eye, c.tile);
    EXPECT_NEAR(f, c.expected, 1e-6) << c.eye << " / " << c.tile;
    EXPECT_TRUE(f >= 0.0f && f < 1.0f);
  }
}

// Five clouds are offered but only four are packed, so vap_n[0] is 4, and cloud 3 packs as (3, 2,
// -30, 43) and (0.01, 6, 0.5, 0). The level-1 constants appear as 16 gas steps and 96 cloud steps.
// The eye fractions match fog_tile_fraction over the 1000 noise scale: 2000 gives 0 and -250 gives
// 0.75.
TEST(FogUniformOfAFrame, VapourOnlyFirstFourCloudsAndTheDebugLight) {
  std::vector<VapourCloud> clouds;
  for (int i = 0; i < 5; ++i) clouds.push_back({float(i), 2.0f, -30.0f, 40.0f + i, 0.01f, 3.0f + i, 0.5f});
  FogFrame f;
  f.width = 1919;
  f.height = 1080;
  f.level = 1;
  f.settings = kVapourOnlyFog;
  f.clouds = clouds;
  f.view_proj = camera().view_proj;
  f.eye = {2000.0, -250.0, 1e9};
  FogUniform u = fog_uniform(f);
  EXPECT_EQ(u.params, (Vec4f{16.0f, 2500.0f, 0.0f, 0.0f}));
  EXPECT_EQ(u.colour, (Vec4f{0, 0, 0, 1000.0f}));
  EXPECT_EQ(u.sizes, (Vec4f{1919.0f, 1080.0f, 480.0f, 270.0f}));
  EXPECT_FLOAT_EQ(u.eye_frac[0], 0.0f);
  EXPECT_FLOAT_EQ(u.eye_frac[1], 0.75f);
  EXPECT_FLOAT_EQ(u.eye_frac[3], 4.0f);
  EXPECT_EQ(u.vap_n, (Vec4f{4.0f, 96.0f, 0.0f, 0.0f}));
  EXPECT_EQ(u.vap_pos[3], (Vec4f{3.0f, 2.0f, -30.0f, 43.0f}));
  EXPECT_EQ(u.vap_a[3], (Vec4f{0.01f, 6.0f, 0.5f, 0.0f}));
  EXPECT_EQ(u.axis, (Vec4f{-250.0f, 1e9f, 0.0f, 1.0f}));

  f.settings = *map_fog_settings(fog_def(0.0005f));
  // With two clouds, the slots from 2 on are left zeroed, and the gas density now comes from the
  // map.
  f.clouds = std::span(clouds).first(2);
  EXPECT_FLOAT_EQ(fog_uniform(f).params[2], 0.0005f);
  EXPECT_EQ(fog_uniform(f).vap_pos[2], (Vec4f{}));
  // HV_DEBUG_LIGHT "0" keeps the gas; any other value removes it but keeps the clouds.
  f.debug_light = parse_debug_light("0") != 0;
  EXPECT_FLOAT_EQ(fog_uniform(f).params[2], 0.0005f);
  f.debug_light = parse_debug_light("3") != 0;
  u = fog_uniform(f);
  EXPECT_EQ(u.params[2], 0.0f);
  EXPECT_EQ(u.vap_n[0], 2.0f);
}

TEST(FogNoise, PinnedBytesThatTileAndSpreadOverTheRange) {
  // 64³ = 262144 bytes, laid out with x fastest, then y, then z. The digest pins every byte, so
  // any change to the generator fails here, and the minimum and maximum checks show the values
  // span most of the byte range.
  const std::vector<uint8_t> noise = generate_fog_noise();
  ASSERT_EQ(noise.size(), 262144u);
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), noise.data(), noise.size());
  std::string hex;
  for (const unsigned char b : digest) hex += fmt::format("{:02x}", b);
  EXPECT_EQ(hex, "f85fb6da8383d7e3c6371a4b0b404819a0c572e445ce35e27179a27780415e81");
  const auto [lo, hi] = std::minmax_element(noise.begin(), noise.end());
  EXPECT_LT(*lo, 40);
  EXPECT_GT(*hi, 215);
  // Wrapping: texel 63 and texel 0 are neighbours, not a seam.
  int worst = 0;
  for (uint32_t z = 0; z < 64; ++z) {
    for (uint32_t y = 0; y < 64; ++y) {
      const size_t row = (size_t{z} * 64 + y) * 64;
      worst = std::max(worst, std::abs(int(noise[row + 63]) - int(noise[row])));
    }
  }
  EXPECT_LT(worst, 40);
}

// ---- Frames ----

TEST(FogFrames, WhenThePassRunsAndWhatItLeavesToTheDistanceFog) {
  // One renderer runs four frames, so its fog state and passes_encoded carry over: no pass without
  // fog, one after the vapour frame, still one with fog_level 0, and two once map fog draws.
  // sky[3], 1/14000, is the distance-fog density the globals keep unless map fog is drawn. The
  // cloud billboard is drawn only in the frames without a fog pass.
  AoBack ao;
  Renderer r = fog_renderer();
  FrameDrawList list = floor_plane();
  list.cloud_billboards.push_back({{0, 0, -50, 10}, {0, 0, 0, 0}, {1, 1, 1, 1}, {0.5f, 0.1f, 1, 10}});
  FrameCamera cam = camera();
  cam.sky[3] = 1.0f / 14000.0f;

  // No map fog and no cloud: nothing is made, the distance fog stays.
  scene_of(r, list, cam);
  EXPECT_FALSE(r.fog);
  EXPECT_EQ(globals_fog_density(r, cam), cam.sky[3]);
  EXPECT_EQ(r.scratch.drawn_billboards, 1u);

  // Vapour clouds alone run the pass and take the puffs' place.
  list.vapour_clouds.push_back({0, 0, -50, 10, 0.01f, 1, 0.3f});
  scene_of(r, list, cam);
  ASSERT_TRUE(r.fog);
  EXPECT_EQ(r.fog->passes_encoded, 1u);
  EXPECT_EQ(r.scratch.drawn_billboards, 0u);
  EXPECT_EQ(globals_fog_density(r, cam), cam.sky[3]);

  // Fog off: no pass, the puffs come back.
  r.fog_level = 0;
  r.map_fog = map_fog_settings(fog_def(0.0005f));
  scene_of(r, list, cam);
  EXPECT_EQ(r.fog->passes_encoded, 1u);
  EXPECT_EQ(r.scratch.drawn_billboards, 1u);
  EXPECT_EQ(globals_fog_density(r, cam), cam.sky[3]);

  // Map fog drawn: the distance fog gives way to it.
  r.fog_level = 1;
  list.vapour_clouds.clear();
  scene_of(r, list, cam);
  EXPECT_EQ(r.fog->passes_encoded, 2u);
  EXPECT_EQ(globals_fog_density(r, cam), 0.0f);
  EXPECT_EQ(r.fog->targets_key, (std::array<uint32_t, 3>{kW, kH, 4}));
}

// Black gas without shafts at the top density, 1/1500. The share of the clear floor left at 50,
// 500 and 2000 m, rows 139, 94 and 91, must fall each time, stay above 0 and end under 0.6.
// Density 0 must keep every colour within one 8-bit step, 1/255.
TEST(FogFrames, TheSceneLeftFallsWithDistanceAndNoDensityLeavesItAsItWas) {
  AoBack ao;
  for (const uint32_t samples : {1u, 4u}) {
    SCOPED_TRACE(samples);
    Renderer r = fog_renderer(samples);
    const std::vector<float> clear = scene_of(r, floor_plane());
    FogSettings dark = *map_fog_settings(fog_def(1.0f / 1500.0f));
    dark.colour = {0, 0, 0};
    dark.shaft_strength = 0.0f;
    r.map_fog = dark;
    const std::vector<float> fogged = scene_of(r, floor_plane());
    float last = 1.0f;
    for (const float d : {50.0f, 500.0f, 2000.0f}) {
      const uint32_t y = row_at(d);
      const float left = red_at(fogged, kW / 2, y) / red_at(clear, kW / 2, y);
      EXPECT_LT(left, last) << d;
      EXPECT_GT(left, 0.0f) << d;
      last = left;
    }
    EXPECT_LT(last, 0.6f);

    dark.density = 0.0f;
    r.map_fog = dark;
    const std::vector<float> none = scene_of(r, floor_plane());
    float worst = 0.0f;
    for (size_t i = 0; i < none.size(); i += 4) {
      for (size_t c = 0; c < 3; ++c) worst = std::max(worst, std::abs(none[i + c] - clear[i + c]));
    }
    EXPECT_LE(worst, 1.0f / 255.0f);
  }
}

// Shadow quality 2 lets the rock shadow the gas. That frame is pinned against a golden and its
// scene is kept, then the scene is drawn again with shadows off to serve as the fully lit
// reference.
TEST(FogFrames, ARockBetweenSunAndEyeCastsAShaft) {
  AoBack ao;
  Renderer r = fog_renderer();
  set_shadow_quality(r, 2);
  // The sun ahead and a little up and left (near pixel (115, 36)); a rock on the line to it, 150 m out.
  const std::array<float, 3> light = {0.25f, -0.3f, 0.92f};
  FrameCamera cam = camera(light);
  cam.sky = {0.01f, 0.01f, 0.02f, 0.0f};
  FrameDrawList list;
  list.instances.push_back(box({-37.5f, 45, -138}, {60, 60, 60}));
  FogSettings glow = *map_fog_settings(fog_def(1.0f / 1500.0f));
  glow.colour = {0.02f, 0.015f, 0.04f};
  glow.shaft_strength = 4.0f;
  r.map_fog = glow;
  auto& hd = headless();
  Texture target = make_texture(TextureFormat::Rgba8UnormSrgb, kW, kH,
                                TextureUsage::kRenderAttachment | TextureUsage::kCopySrc | TextureUsage::kTextureBinding);
  auto done = render_frame(r, *target.create_view(), kW, kH, cam, list);
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_TRUE(matches_golden("fog_shaft", read_back_texture(hd.device, hd.queue, target, kW, kH)));
  // This is the scene of that same frame, read before the next render_frame.
  const std::vector<float> shafted = read_floats(r.scene_target->texture);

  // Without shadows the same gas is lit all through: the rock's shaft is what darkens it.
  set_shadow_quality(r, 0);
  const std::vector<float> lit = scene_of(r, list, cam);
  // Beside the rock the shaft takes much of the light; far from the sun's line much less is taken.
  const float near_left = red_at(shafted, 115, 84) / red_at(lit, 115, 84);
  const float far_left = red_at(shafted, 300, 170) / red_at(lit, 300, 170);
  EXPECT_LT(near_left, 0.85f);
  EXPECT_GT(near_left, 0.0f);
  EXPECT_LT(near_left, far_left - 0.05f);
}

}  // namespace
}  // namespace render_fog_test
}  // namespace hv::client::test
