// The map sky in the renderer: loading with its fallbacks and their lines, the generated cubes,
// applying a sky (and none), the models' sky light, the sample-count rebuild, and the skybox shader
// on the headless device, with goldens of the shipped sky pack, a body with the sun disc, and a
// black hole's lensing.
#include "hv_client/tests/golden.hpp"
#include "hv_client/tests/gpu_fixture.hpp"

#include "hv_client/gpu/software_rasteriser.hpp"
#include "hv_client/mesh/procedural.hpp"
#include "hv_client/mesh/skybox.hpp"
#include "hv_client/render/map_scene.hpp"
#include "hv_client/render/pbr.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/render/default_sky.hpp"
#include "hv_client/render/sky.hpp"
#include "hv_client/render/sky_build.hpp"
#include "hv_server/tests/program/program_support.hpp"
#include "hv_json/text_file.hpp"
#include "hv_sim/maps/load.hpp"
#include "hv_sim/maps/map.hpp"
#include "hv_sim/maps/sky.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

namespace hv::client::test {
namespace render_sky_test {
namespace {

namespace fs = std::filesystem;
using namespace hv::gpu;

constexpr uint32_t kSkyW = 320;
constexpr uint32_t kSkyH = 180;
const fs::path kShippedData = fs::path(HV_SOURCE_DIR) / "data";

// (a * b), both as four column vectors.
Mat4f sky_test_mul(const Mat4f& a, const Mat4f& b) {
  Mat4f out{};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a[k][r] * b[c][k];
      out[c][r] = sum;
    }
  }
  return out;
}

// At `eye`, looking along `forward` with a vertical half field of view of 0.5 rad, reversed depth.
FrameCamera sky_test_camera(std::array<float, 3> forward, std::array<double, 3> eye = {0, 0, 0}) {
  auto norm = [](std::array<float, 3> v) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return std::array<float, 3>{v[0] / l, v[1] / l, v[2] / l};
  };
  auto cross = [](std::array<float, 3> a, std::array<float, 3> b) {
    return std::array<float, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  };
  const auto f = norm(forward);
  const auto right = norm(cross(f, {0, 1, 0}));
  const auto up = cross(right, f);
  FrameCamera cam;
  for (int c = 0; c < 3; ++c) cam.view[c] = {right[c], up[c], -f[c], 0};
  cam.view[3] = {0, 0, 0, 1};
  const float k = 1.0f / std::tan(0.5f);
  const float n = 0.1f, fa = 20000.0f;
  const Mat4f proj = {{{k * kSkyH / kSkyW, 0, 0, 0}, {0, k, 0, 0}, {0, 0, n / (fa - n), -1}, {0, 0, fa * n / (fa - n), 0}}};
  cam.view_proj = sky_test_mul(proj, cam.view);
  cam.eye = eye;
  cam.light_dir = {0, -1, 0};
  cam.sky = {0.0f, 0.0f, 0.0f, 0.0f};
  return cam;
}

// A single-sample renderer without bloom, flare or vignette, so the scene reaches the picture as
// the skybox drew it.
Renderer sky_test_renderer() {
  auto& h = headless();
  auto made = renderer_new(h.device, h.queue, TextureFormat::Rgba8UnormSrgb);
  EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
  auto set = set_msaa_samples(*made, 1);
  EXPECT_TRUE(set.has_value());
  made->bloom = false;
  made->lens_flare = false;
  made->vignette_on = false;
  return std::move(*made);
}

ShotImage sky_test_draw(Renderer& r, const FrameCamera& cam) {
  auto target = make_texture(TextureFormat::Rgba8UnormSrgb, kSkyW, kSkyH,
                             TextureUsage::kRenderAttachment | TextureUsage::kCopySrc | TextureUsage::kTextureBinding);
  const FrameDrawList list;
  auto done = render_frame(r, *target.create_view(), kSkyW, kSkyH, cam, list);
  EXPECT_TRUE(done.has_value()) << (done ? "" : done.error());
  return read_back_texture(headless().device, headless().queue, target, kSkyW, kSkyH);
}

// The HDR scene of the last frame, before the composite.
std::vector<float> sky_test_scene(Renderer& r, const FrameCamera& cam) {
  sky_test_draw(r, cam);
  return read_floats(r.scene_target->texture);
}

float sky_test_max(const std::vector<float>& rgba) {
  float m = 0.0f;
  for (size_t i = 0; i < rgba.size(); ++i) {
    if (i % 4 != 3) m = std::max(m, rgba[i]);
  }
  return m;
}

sim::SkyDef sky_test_def(std::optional<std::string> skybox) {
  sim::SkyDef def;
  def.skybox = std::move(skybox);
  def.sun_dir = std::array<float, 3>{0.0f, 0.0f, -1.0f};
  return def;
}

std::string sky_test_load_line(const fs::path& data, const sim::SkyDef* def, std::optional<MapSky>& out) {
  ::testing::internal::CaptureStderr();
  out = load_map_sky(data, std::nullopt, "x", def);
  return ::testing::internal::GetCapturedStderr();
}

TEST(MapSkyLoad, FallbacksLogTheirLineAndPickTheirCube) {
  server::test::ScratchDir empty;
  fs::create_directories(empty.path() / "skybox" / "broken");
  std::ofstream(empty.path() / "skybox" / "broken" / "sky.hvsky") << "not a pack at all";
  const std::string fallback = "; falling back to a plain dome\n";
  struct Case {
    std::optional<std::string> skybox;
    bool stars, disc;
    std::string line;
    uint64_t cube_bytes;  // 0: no cube
  };
  const Case cases[] = {
      {std::nullopt, true, true, "sky: map 'x' names no skybox; every map must set sky.skybox\n", 0},
      {"nebula", true, false, "sky: skybox 'nebula' is not in data/skybox" + fallback, 393216},
      {"nebula", false, true, "sky: skybox 'nebula' is not in data/skybox" + fallback, 393216},
      {"nebula", false, false, "sky: skybox 'nebula' is not in data/skybox" + fallback, 0},
      {"../x", true, false, "sky: skybox '../x' is not in data/skybox" + fallback, 393216},
      {"broken", true, false,
       "sky: " + (empty.path() / "skybox" / "broken" / "sky.hvsky").string() + ": not a packed skybox" + fallback,
       393216},
      {"black", true, false, "", 1536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skybox.value_or("(none)"));
    sim::SkyDef def = sky_test_def(c.skybox);
    if (!c.stars) def.stars.reset();
    if (c.disc) def.sun_disc = sim::SunDiscDef{};
    std::optional<MapSky> sky;
    const std::string log = sky_test_load_line(empty.path(), &def, sky);
    if (c.line.empty()) {
      EXPECT_EQ(log, "");
    } else {
      EXPECT_NE(log.find(c.line), std::string::npos) << log;
    }
    if (!c.skybox) {
      EXPECT_FALSE(sky);
      continue;
    }
    ASSERT_TRUE(sky);
    EXPECT_EQ(sky->stars.has_value(), c.stars);
    if (c.cube_bytes == 0) {
      EXPECT_FALSE(sky->images);
      continue;
    }
    ASSERT_TRUE(sky->images);
    ASSERT_EQ(sky->images->levels.size(), 1u);
    EXPECT_EQ(sky->images->levels[0].size(), c.cube_bytes);
    EXPECT_FALSE(sky->images->block_compressed);
  }
  // No sky block at all reads as no skybox.
  std::optional<MapSky> none;
  EXPECT_NE(sky_test_load_line(empty.path(), nullptr, none).find("names no skybox"), std::string::npos);
  EXPECT_FALSE(none);
}

// Through the client's own load of a map's scene and sky: a map in the text form, which has no
// words for a sky, flies under the default sky without a line, whichever folder it is read from;
// a JSON map that could name a skybox and does not is still told so. What counts is the file the
// load read: a JSON map shadows a text map of its folder, and the mods folder shadows the data's.
TEST(MapSkyLoad, OnlyAMapThatCouldNameASkyboxIsWarnedForLackingOne) {
  auto shoal = sim::load_map(kShippedData, std::nullopt, "shoal");
  ASSERT_TRUE(shoal) << shoal.error();
  const std::string text_map = *hv::read_text_file(kShippedData / "maps" / "shoal.map", 1 << 20);
  sim::MapDef bare = *shoal;
  bare.sky.reset();
  sim::MapDef skyless = *shoal;
  skyless.sky.emplace();
  sim::MapDef black = *shoal;
  black.sky.emplace();
  black.sky->skybox = "black";
  server::test::ScratchDir data, mods;
  fs::create_directories(data.path() / "maps");
  fs::create_directories(mods.path() / "maps");
  const auto put = [](const fs::path& root, const std::string& file, const std::string& text) {
    std::ofstream(root / "maps" / file) << text;
  };
  put(data.path(), "text.map", text_map);
  put(data.path(), "bare.json", sim::write_map_def(bare));
  put(data.path(), "skyless.json", sim::write_map_def(skyless));
  put(data.path(), "black.json", sim::write_map_def(black));
  put(data.path(), "both.json", sim::write_map_def(bare));
  put(data.path(), "both.map", text_map);
  put(data.path(), "mods_text.json", sim::write_map_def(bare));
  put(mods.path(), "mods_text.map", text_map);
  put(data.path(), "mods_json.map", text_map);
  put(mods.path(), "mods_json.json", sim::write_map_def(bare));

  const auto warning = [](std::string_view map) {
    return fmt::format("sky: map '{}' names no skybox; every map must set sky.skybox\n", map);
  };
  struct Case {
    fs::path data;
    std::string map;
    std::string log;  // everything the scene's and the sky's loads say
    bool sky;
  };
  const Case cases[] = {
      {kShippedData, "shoal", "", false},
      {data.path(), "text", "", false},
      {data.path(), "bare", warning("bare"), false},
      {data.path(), "skyless", warning("skyless"), false},
      {data.path(), "black", "", true},
      {data.path(), "both", warning("both"), false},
      {data.path(), "mods_text", "", false},
      {data.path(), "mods_json", warning("mods_json"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    const std::optional<fs::path> mods_dir =
        c.data == kShippedData ? std::nullopt : std::optional<fs::path>(mods.path());
    ::testing::internal::CaptureStderr();
    const MapScene scene = load_map_scene(c.data, mods_dir, c.map);
    const std::optional<MapSky> sky = load_scene_sky(scene, c.data, mods_dir, c.map);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(scene.map);
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(sky.has_value(), c.sky);
  }
}

TEST(MapSkyLoad, TheGeneratedCubesHoldTheirTexels) {
  const SkyboxImages black = black_sky_cube();
  EXPECT_EQ(black.face_size, 8u);
  ASSERT_EQ(black.levels.size(), 1u);
  ASSERT_EQ(black.levels[0].size(), 1536u);
  for (size_t i = 0; i < black.levels[0].size(); ++i) ASSERT_EQ(black.levels[0][i], i % 4 == 3 ? 255 : 0) << i;

  const SkyboxImages dome = plain_dome_cube();
  EXPECT_EQ(dome.face_size, 128u);
  ASSERT_EQ(dome.levels[0].size(), 393216u);
  // Straight up (the middle of +Y): the dark base colour only, encoded with gamma 2.2.
  const size_t up = (size_t{2} * 128 * 128 + 63 * 128 + 63) * 4;
  EXPECT_EQ(std::vector<uint8_t>(dome.levels[0].begin() + up, dome.levels[0].begin() + up + 4),
            (std::vector<uint8_t>{33, 37, 47, 255}));
  // The horizon is lighter than the pole.
  const size_t horizon = (size_t{0} * 128 * 128 + 63 * 128 + 63) * 4;
  EXPECT_GT(dome.levels[0][horizon + 2], dome.levels[0][up + 2]);
}

class MapSkyApply : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sim::SkyDef def = sky_test_def("black");
    def.sun_disc = sim::SunDiscDef{0.5f, 4.0f};
    def.sun_colour = {1.0f, 0.5f, 0.25f};
    def.sun_intensity = 2.0f;
    black_ = new MapSky(build_map_sky(def, black_sky_cube()));
  }
  static void TearDownTestSuite() {
    delete black_;
    black_ = nullptr;
  }
  static MapSky* black_;
};
MapSky* MapSkyApply::black_ = nullptr;

TEST_F(MapSkyApply, TheSunDiscTakesTheSunsHueAndABlackSunHasNone) {
  Renderer r = sky_test_renderer();
  apply_map_sky(r, black_);
  EXPECT_TRUE(r.map_sun_set);
  EXPECT_EQ(r.map_sun_direction, (std::array<float, 3>{0.0f, 0.0f, -1.0f}));
  EXPECT_EQ(r.sun_light_colour, (std::array<float, 3>{2.0f, 1.0f, 0.5f}));
  EXPECT_EQ(r.skybox.block.disc, (Vec4f{4.0f, 2.0f, 1.0f, 0.0f}));
  EXPECT_FLOAT_EQ(r.sky_sun[3], std::cos(0.5f * 0.017453292f));
  ASSERT_TRUE(r.skybox.resources);
  EXPECT_EQ(r.pbr.sky_texture_bytes, 1048320u);

  MapSky dark = *black_;
  dark.light.sun_light = {0.0f, 0.0f, 0.0f};
  apply_map_sky(r, &dark);
  EXPECT_EQ(r.skybox.block.disc, (Vec4f{0.0f, 0.0f, 0.0f, 0.0f}));
  dark.sun_disc.reset();
  apply_map_sky(r, &dark);
  EXPECT_EQ(r.sky_sun, (Vec4f{0.0f, 1.0f, 0.0f, 2.0f}));
}

TEST_F(MapSkyApply, OnlyTwoBodiesReachTheSkyBlock) {
  Renderer r = sky_test_renderer();
  MapSky sky = *black_;
  sim::SkyBodyDef body;
  body.direction = {0.0f, 0.0f, -2.0f};
  body.day = {0.5f, 0.4f, 0.3f};
  body.haze = {0.1f, 0.2f, 0.3f};
  for (const float radius : {10.0f, 20.0f, 30.0f}) {
    body.radius_deg = radius;
    sky.bodies.push_back(body);
  }
  sky.bodies[1].light_dir = std::array<float, 3>{3.0f, 0.0f, 4.0f};
  sky.bodies[1].clouds = sim::BodyCloudsDef{12.0f, 0.6f, {0.9f, 0.9f, 0.9f}, 7};
  sky.bodies[1].lights = sim::BodyLightsDef{{0.0f, 0.0f, 5.0f}, 2.0f, {1.0f, 0.8f, 0.4f}};
  apply_map_sky(r, &sky);
  const auto& b = r.skybox.block.bodies;
  EXPECT_EQ(b[0], (Vec4f{0.0f, 0.0f, -1.0f, 10.0f * 0.017453292f}));
  EXPECT_EQ(b[1], (Vec4f{0.0f, 0.0f, -1.0f, 0.04f}));  // lit from the map's sun
  EXPECT_EQ(b[2][3], 0.0f);                             // no clouds: contrast 0, bands 1, seed 0
  EXPECT_EQ(b[3][3], 1.0f);
  EXPECT_EQ(b[5][3], 1.0f);  // no lights: size 1, pointing up, black
  EXPECT_EQ(b[8], (Vec4f{0.0f, 1.0f, 0.0f, 0.0f}));
  EXPECT_EQ(b[10][3], 20.0f * 0.017453292f);
  EXPECT_EQ(b[11], (Vec4f{0.6f, 0.0f, 0.8f, 0.04f}));
  EXPECT_EQ(b[12][3], 0.6f);
  EXPECT_EQ(b[13][3], 12.0f);
  EXPECT_EQ(b[14][3], 7.0f);
  EXPECT_EQ(b[15][3], 2.0f * 0.017453292f);
  EXPECT_EQ(b[17], (Vec4f{0.9f, 0.9f, 0.9f, 0.0f}));
  EXPECT_EQ(b[18], (Vec4f{0.0f, 0.0f, 1.0f, 0.0f}));
  EXPECT_EQ(b[19], (Vec4f{1.0f, 0.8f, 0.4f, 0.0f}));
  EXPECT_EQ(b.size(), 20u);  // the third body has no slot
}

TEST_F(MapSkyApply, NoSkyAfterASkyboxDrawsTheDefaultSkyInTheDefaultLight) {
  Renderer r = sky_test_renderer();
  apply_map_sky(r, black_);
  ASSERT_TRUE(r.skybox.resources);
  apply_map_sky(r, nullptr);
  ASSERT_TRUE(r.skybox.resources);
  EXPECT_FALSE(r.skybox.resources->decoded);
  EXPECT_EQ(r.skybox.resources->faces.descriptor().size.width, kDefaultSkyEdge);
  EXPECT_EQ(r.skybox.resources->faces.descriptor().format, TextureFormat::Rgba16Float);
  EXPECT_FALSE(r.map_sun_set);
  const Vec3f sun = backdrop_sun_direction();
  const float len = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.sky_sun[i], sun[i] / len, 1e-6f);
  EXPECT_LT(r.sky_sun[3], 1.0f);  // a disc
  EXPECT_EQ(r.skybox.block.stars, (Vec4f{0.0f, 0.07f, 0.5f, 0.04f}));
  EXPECT_EQ(r.skybox.block.band[3], 0.5f);
  EXPECT_GT(r.skybox.block.bodies[0][3], 0.0f);  // the backdrop's planet
  EXPECT_EQ(r.skybox.block.bodies[kSkyBodyVectors][3], 0.0f);
  EXPECT_EQ(r.sun_light_colour, (std::array<float, 3>{3.2f, 2.976f, 2.56f}));
  EXPECT_EQ(r.pbr.sky_texture_bytes, 0u);

  // A sky whose pictures could not be had keeps its own light under the same default sky.
  MapSky cubeless = *black_;
  cubeless.images.reset();
  apply_map_sky(r, &cubeless);
  ASSERT_TRUE(r.skybox.resources);
  EXPECT_EQ(r.skybox.resources->faces.descriptor().size.width, kDefaultSkyEdge);
  EXPECT_TRUE(r.map_sun_set);
  EXPECT_EQ(r.sun_light_colour, black_->light.sun_light);
  EXPECT_GT(r.skybox.block.bodies[0][3], 0.0f);
}

TEST_F(MapSkyApply, TheModelsSkyUniformCarriesTheSunAndIrradiance) {
  MapSky sky = *black_;
  for (size_t i = 0; i < 27; ++i) sky.irradiance[i] = static_cast<float>(i);
  const PbrSkyUniform u = pbr_sky_uniform(&sky);
  EXPECT_EQ(u.sun, (Vec4f{2.0f, 1.0f, 0.5f, 0.0f}));
  EXPECT_EQ(u.flags, (Vec4f{1.0f, 5.0f, 0.02f, 0.0f}));
  EXPECT_EQ(u.sh[4], (Vec4f{12.0f, 13.0f, 14.0f, 0.0f}));
  const PbrSkyUniform none = pbr_sky_uniform(nullptr);
  EXPECT_EQ(none.sun, (Vec4f{3.2f, 2.976f, 2.56f, 0.0f}));
  EXPECT_EQ(none.flags, (Vec4f{}));
}

TEST_F(MapSkyApply, ASampleCountChangeRebuildsThePipelineAndKeepsTheCube) {
  Renderer r = sky_test_renderer();
  apply_map_sky(r, black_);
  const uint32_t builds = r.skybox.pipeline_builds;
  const auto faces = r.skybox.resources->faces.impl();
  ASSERT_TRUE(set_msaa_samples(r, 4));
  EXPECT_EQ(r.skybox.pipeline_builds, builds + 1);
  ASSERT_TRUE(r.skybox.resources);
  EXPECT_EQ(r.skybox.resources->faces.impl(), faces);
  ASSERT_TRUE(set_msaa_samples(r, 2));  // still 4: nothing rebuilt
  EXPECT_EQ(r.skybox.pipeline_builds, builds + 1);
}

TEST_F(MapSkyApply, TheSkyboxUniformFollowsTheFrame) {
  Renderer r = sky_test_renderer();
  apply_map_sky(r, black_);
  r.sky_hole = SkyHole{{1000.5, 20.0, -3000.0}, 150.0f};
  r.streak_direction = {1.0f, 0.0f, 0.0f};
  r.streak_amount = 0.25f;
  const FrameCamera cam = sky_test_camera({0, 0, -1}, {1000.0, 0.0, 0.0});
  const SkyboxUniform u = skybox_uniform(r, cam);
  EXPECT_EQ(u.hole, (Vec4f{0.5f, 20.0f, -3000.0f, 150.0f}));
  EXPECT_EQ(u.streak, (Vec4f{1.0f, 0.0f, 0.0f, 0.25f}));
  EXPECT_EQ(u.sun, r.sky_sun);
  EXPECT_EQ(u.stars, r.skybox.block.stars);
  // inv_view_proj undoes view_proj.
  const Mat4f id = sky_test_mul(u.inv_view_proj, cam.view_proj);
  for (int c = 0; c < 4; ++c) {
    for (int row = 0; row < 4; ++row) EXPECT_NEAR(id[c][row], c == row ? 1.0f : 0.0f, 1e-3) << c << row;
  }
}

// The black cube with nothing on it stays black; stars, a sun disc and a hole add only when asked.
TEST_F(MapSkyApply, ABlackSkyAddsOnlyWhatItIsAskedFor) {
  Renderer r = sky_test_renderer();
  apply_map_sky(r, black_);
  const FrameCamera cam = sky_test_camera({0.3f, 0.1f, -1.0f});
  EXPECT_GT(sky_test_max(sky_test_scene(r, cam)), 0.05f) << "stars and the disc over the black cube";

  r.skybox.block.stars = {};
  r.skybox.block.band[3] = 0.0f;
  r.sky_sun[3] = 2.0f;  // no disc, whatever its colour
  r.sky_hole = SkyHole{{0.0, 0.0, -5000.0}, 0.0f};  // no horizon: nothing bent
  EXPECT_EQ(sky_test_max(sky_test_scene(r, cam)), 0.0f);
}

// A feature is left out of the sky's shader only where the shader's own test would skip it, NaN
// included; a change of features makes the shader again, and the same features do not.
TEST_F(MapSkyApply, TheSkysShaderKeepsOnlyWhatTheUniformCanDraw) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  SkyboxUniform u;
  u.sun[3] = 2.0f;
  EXPECT_EQ(skybox_features(u), (SkyFeatures{false, false, 0, false, false}));
  u.hole[3] = nan;
  u.bodies[kSkyBodyVectors][3] = nan;  // the second slot: both slots are drawn
  u.sun[3] = 0.99f;
  u.stars[2] = -0.5f;
  u.band[3] = 0.3f;
  EXPECT_EQ(skybox_features(u), (SkyFeatures{false, true, 2, true, true}));
  u.hole[3] = 150.0f;
  u.bodies[kSkyBodyVectors][3] = 0.0f;
  u.bodies[0][3] = 0.1f;
  EXPECT_EQ(skybox_features(u), (SkyFeatures{true, true, 1, true, true}));

  Renderer r = sky_test_renderer();
  apply_map_sky(r, black_);
  ASSERT_TRUE(r.skybox.features);
  const uint32_t builds = r.skybox.pipeline_builds;
  const FrameCamera cam = sky_test_camera({0.3f, 0.1f, -1.0f});
  (void)sky_test_scene(r, cam);
  EXPECT_EQ(r.skybox.pipeline_builds, builds) << "the sky's shader was made with the sky";
  r.sky_hole = SkyHole{{0.0, 0.0, -5000.0}, 40.0f};
  (void)sky_test_scene(r, cam);
  EXPECT_EQ(r.skybox.pipeline_builds, builds + 1);
  EXPECT_TRUE(r.skybox.features->hole);
}

TEST(SkyboxShader, OnlyAStreakAmountMakesStarsStream) {
  Renderer r = sky_test_renderer();
  sim::SkyDef def = sky_test_def("black");
  def.stars = sim::StarsDef{};
  def.stars->brightness = 2.0f;
  def.stars->density = 0.2f;
  const MapSky sky = build_map_sky_without_cube(def);
  MapSky pictured = sky;
  pictured.images = black_sky_cube();
  apply_map_sky(r, &pictured);
  const FrameCamera cam = sky_test_camera({0.0f, 0.2f, -1.0f});
  r.streak_direction = {0.0f, 0.0f, -1.0f};
  const auto still = sky_test_scene(r, cam);
  r.streak_direction = {1.0f, 0.0f, 0.0f};
  EXPECT_EQ(sky_test_scene(r, cam), still) << "amount 0: the direction does not matter";
  r.streak_amount = 0.05f;
  EXPECT_NE(sky_test_scene(r, cam), still);
}

TEST(SkyboxShader, AnEyeInsideTheHorizonSeesOnlyShadow) {
  Renderer r = sky_test_renderer();
  sim::SkyDef def = sky_test_def("black");
  MapSky sky = build_map_sky_without_cube(def);
  sky.images = plain_dome_cube();
  apply_map_sky(r, &sky);
  const FrameCamera cam = sky_test_camera({0.0f, 0.0f, -1.0f}, {10.0, 20.0, 30.0});
  EXPECT_GT(sky_test_max(sky_test_scene(r, cam)), 0.0f);
  r.sky_hole = SkyHole{{10.0, 20.0, 20.0}, 100.0f};
  EXPECT_EQ(sky_test_max(sky_test_scene(r, cam)), 0.0f) << "all shadow, and no photon ring";
}

// A star's light as the error-function formula gives it, put in place of the shader's cheaper
// `star_weight`: the integrated gaussian of a still dot (Abramowitz and Stegun's erf) and the gaussian
// about a drifting star's streak.
constexpr std::string_view kReferenceStarWeight = R"(float erf_reference(float x) {
  float a = abs(x);
  float t = 1.0 / (1.0 + 0.3275911 * a);
  float poly = ((((1.061405429 * t - 1.453152027) * t + 1.421413741) * t - 0.284496736) * t + 0.254829592) * t;
  return sign(x) * (1.0 - poly * exp(-a * a));
}
float pixel_share_reference(float x) {
  float k = 1.0 / (0.6 * 1.41421356);
  return 0.5 * (erf_reference((x + 0.5) * k) - erf_reference((x - 0.5) * k));
}
float star_weight(vec2 sv, vec2 su, float slen, float spread) {
  if (slen > 0.5) {
    float t = clamp(-dot(sv, su), 0.0, slen);
    vec2 d = sv + su * t;
    return exp(-dot(d, d) / 0.72) / (1.0 + 0.05 * slen);
  }
  return 2.8 * pixel_share_reference(sv.x) * pixel_share_reference(sv.y);
}
)";

// The sky's shader for its current features with the reference star weight in place.
void sky_test_use_reference_stars(Renderer& r) {
  ASSERT_TRUE(r.skybox.features);
  std::string text = skybox_fragment_source(*r.skybox.features);
  const size_t from = text.find("float star_weight(");
  ASSERT_NE(from, std::string::npos);
  const size_t to = text.find("\n}\n", from);
  ASSERT_NE(to, std::string::npos);
  text.replace(from, to + 3 - from, kReferenceStarWeight);
  auto& h = headless();
  auto fs = h.device.create_shader_module({"reference stars", gpu::ShaderStage::kFragment, text});
  ASSERT_TRUE(fs.has_value()) << (fs ? "" : fs.error());
  r.skybox.fragment = *fs;
  auto p = create_skybox_pipeline(h.device, r.skybox, r.msaa_samples);
  ASSERT_TRUE(p.has_value()) << (p ? "" : p.error());
  r.skybox.pipeline = *p;
}

// The shader's cheaper star weight (one exp a cell) draws what the error-function formula draws:
// still dots, streaks and the arcs round a hole, near and across a face's seam, on every layer.
TEST(SkyboxShader, StarsDrawAsTheErrorFunctionFormulaDrawsThem) {
  struct View {
    const char* name;
    std::array<float, 3> forward;
    float streak;
    bool hole;
  };
  const View views[] = {
      {"still", {0.4f, 0.15f, -1.0f}, 0.0f, false},
      {"still across a seam", {1.0f, 0.9f, -1.0f}, 0.0f, false},
      {"streaking", {0.0f, 0.2f, -1.0f}, 0.05f, false},
      {"streaking across a seam", {0.9f, -1.0f, 0.6f}, 0.02f, false},
      {"arcs round a hole", {0.05f, 0.0f, -1.0f}, 0.0f, true},
  };
  sim::SkyDef def = sky_test_def("black");
  def.stars = sim::StarsDef{21, 0.12f, 1.2f, 0.06f, 0.8f, {0.2f, 1.0f, 0.5f}};
  const MapSky sky = build_map_sky(def, black_sky_cube());
  for (const View& v : views) {
    SCOPED_TRACE(v.name);
    Renderer r = sky_test_renderer();
    apply_map_sky(r, &sky);
    r.streak_direction = {0.0f, 0.0f, -1.0f};
    r.streak_amount = v.streak;
    if (v.hole) r.sky_hole = SkyHole{{0.0, 0.0, -2000.0}, 180.0f};
    const FrameCamera cam = sky_test_camera(v.forward);
    const std::vector<float> drawn = sky_test_scene(r, cam);
    sky_test_use_reference_stars(r);
    const std::vector<float> reference = sky_test_scene(r, cam);
    ASSERT_EQ(drawn.size(), reference.size());
    EXPECT_GT(sky_test_max(reference), 0.3f) << "bright stars in view";
    float worst = 0.0f;
    for (size_t i = 0; i < drawn.size(); ++i) {
      worst = std::max(worst, std::fabs(drawn[i] - reference[i]) / (1.0f + std::fabs(reference[i])));
    }
    // Half floats of about 1 differ by 5e-4 a step; a dot or streak off by a percent is 1e-2.
    EXPECT_LT(worst, 2e-3f);
  }
}

// ---- goldens ----

MapSky sky_test_shipped_pack(sim::SkyDef def) {
  auto images = load_skybox_images(kShippedData / "skybox" / "nebula");
  EXPECT_TRUE(images.has_value()) << (images ? "" : images.error());
  return build_map_sky(def, std::move(*images));
}

TEST(SkyboxGolden, TheShippedSkyPackWithStarsAndBand) {
  Renderer r = sky_test_renderer();
  sim::SkyDef def = sky_test_def("nebula");
  def.stars = sim::StarsDef{11, 0.09f, 0.9f, 0.05f, 0.7f, {0.2f, 1.0f, 0.5f}};
  const MapSky sky = sky_test_shipped_pack(def);
  apply_map_sky(r, &sky);
  EXPECT_TRUE(matches_golden("sky_pack_stars_band", sky_test_draw(r, sky_test_camera({0.4f, 0.15f, -1.0f}))));
}

TEST(SkyboxGolden, ABodyAndTheSunDisc) {
  Renderer r = sky_test_renderer();
  sim::SkyDef def = sky_test_def("black");
  def.sun_dir = std::array<float, 3>{0.25f, 0.05f, -1.0f};
  def.sun_disc = sim::SunDiscDef{1.5f, 6.0f};
  def.stars = sim::StarsDef{4, 0.05f, 0.6f, 0.03f, 0.0f, {0.0f, 1.0f, 0.0f}};
  sim::SkyBodyDef body;
  body.direction = {-0.35f, -0.12f, -1.0f};
  body.radius_deg = 11.0f;
  body.day = {0.5f, 0.42f, 0.34f};
  body.haze = {0.3f, 0.45f, 0.8f};
  body.haze_width = 0.08f;
  body.axis = {0.2f, 1.0f, 0.1f};
  body.clouds = sim::BodyCloudsDef{10.0f, 0.5f, {0.9f, 0.88f, 0.85f}, 3};
  body.lights = sim::BodyLightsDef{{-0.6f, -0.3f, 0.7f}, 3.0f, {1.0f, 0.7f, 0.35f}};
  def.bodies.push_back(body);
  const MapSky sky = build_map_sky(def, black_sky_cube());
  apply_map_sky(r, &sky);
  EXPECT_TRUE(matches_golden("sky_body_sun_disc", sky_test_draw(r, sky_test_camera({0.0f, 0.0f, -1.0f}))));
}

TEST(SkyboxGolden, ABlackHoleBendsTheSkyRoundItsShadow) {
  Renderer r = sky_test_renderer();
  sim::SkyDef def = sky_test_def("nebula");
  def.stars = sim::StarsDef{21, 0.12f, 1.2f, 0.06f, 0.0f, {0.0f, 1.0f, 0.0f}};
  const MapSky sky = sky_test_shipped_pack(def);
  apply_map_sky(r, &sky);
  r.sky_hole = SkyHole{{0.0, 0.0, -2000.0}, 180.0f};
  EXPECT_TRUE(matches_golden("sky_black_hole", sky_test_draw(r, sky_test_camera({0.05f, 0.0f, -1.0f}))));
}

// A software rasteriser pays many times an 8-bit lookup for a BC7 one: it gets the pack decoded,
// every mip level, into the 8-bit sRGB texels its own BC7 path would give (the pack's golden above
// holds the picture); a device that samples blocks well keeps them.
TEST(SkyboxDecode, ASoftwareRasteriserGetsThePackDecodedWithItsMips) {
  Renderer r = sky_test_renderer();
  const MapSky sky = sky_test_shipped_pack(sky_test_def("nebula"));
  ASSERT_TRUE(sky.images);
  ASSERT_TRUE(sky.images->block_compressed);
  apply_map_sky(r, &sky);
  ASSERT_TRUE(r.skybox.resources);
  const bool software = gpu::is_software_rasteriser(headless().device);
  EXPECT_EQ(r.skybox.resources->decoded, software);
  const TextureDescriptor& d = r.skybox.resources->faces.descriptor();
  EXPECT_EQ(d.format, software ? TextureFormat::Rgba8UnormSrgb : TextureFormat::Bc7RgbaUnormSrgb);
  EXPECT_EQ(d.mip_level_count, sky.images->levels.size());
  EXPECT_EQ(d.size.width, sky.images->face_size);
}

// The default sky, as the shipped `shoal` (which names no skybox) shows it: a view of 75 degrees,
// the game's default, at 640 x 360 with the sun's glow and disc, the planet and the point stars.
TEST(SkyboxGolden, TheDefaultSkyOfAMapWithoutOne) {
  constexpr uint32_t kW = 640, kH = 360;
  Renderer r = sky_test_renderer();
  const MapScene scene = load_map_scene(kShippedData, std::nullopt, "shoal");
  ASSERT_TRUE(scene.map);
  ::testing::internal::CaptureStderr();
  const std::optional<MapSky> sky = load_scene_sky(scene, kShippedData, std::nullopt, "shoal");
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(sky);
  apply_map_sky(r, nullptr);
  FrameCamera cam = sky_test_camera({-0.05f, 0.12f, -1.0f});
  const float k = 1.0f / std::tan(0.5f * 75.0f * 0.017453292f);
  const float n = 0.1f, fa = 20000.0f;
  const Mat4f proj = {{{k * kH / kW, 0, 0, 0}, {0, k, 0, 0}, {0, 0, n / (fa - n), -1}, {0, 0, fa * n / (fa - n), 0}}};
  cam.view_proj = sky_test_mul(proj, cam.view);
  auto target = make_texture(TextureFormat::Rgba8UnormSrgb, kW, kH,
                             TextureUsage::kRenderAttachment | TextureUsage::kCopySrc | TextureUsage::kTextureBinding);
  const FrameDrawList list;
  ASSERT_TRUE(render_frame(r, *target.create_view(), kW, kH, cam, list));
  EXPECT_TRUE(matches_golden("sky_default_shoal", read_back_texture(headless().device, headless().queue, target, kW, kH)));
}

}  // namespace
}  // namespace render_sky_test
}  // namespace hv::client::test
