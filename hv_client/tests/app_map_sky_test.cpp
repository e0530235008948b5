// The map's sky in the application: the map change builds and applies it (the default sky for a
// map without one), the graphics bring-up applies the kept sky before its first frame, and every
// new Game learns whether the shown sky carries its cube.
#include "hv_client/tests/gpu_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "hv_client/app/app.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/map_change.hpp"
#include "hv_client/app/practice_start.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/render/default_sky.hpp"
#include "hv_client/render/sky.hpp"
#include "hv_server/tests/program/program_support.hpp"
#include "hv_sim/maps/load.hpp"
#include "hv_sim/maps/map.hpp"

namespace hv::client::test {
namespace app_map_sky_test {
namespace {

namespace fs = std::filesystem;

Renderer app_sky_renderer() {
  auto& h = headless();
  auto made = renderer_new(h.device, h.queue, gpu::TextureFormat::Rgba8UnormSrgb);
  EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
  return std::move(*made);
}

// Whether a frame of `r` looking down -Z shows anything but the cleared black (the sun flare, which
// would add its own light, is off for it).
bool app_sky_frame_shows_sky(Renderer& r) {
  const bool flare = r.lens_flare;
  r.lens_flare = false;
  FrameCamera cam;
  const float k = 1.0f / std::tan(0.5f);
  cam.view_proj = {{{k, 0, 0, 0}, {0, k, 0, 0}, {0, 0, 0.1f / 19999.9f, -1}, {0, 0, 2000.0f / 19999.9f, 0}}};
  cam.view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  auto target = make_texture(gpu::TextureFormat::Rgba8UnormSrgb, 96, 64,
                             gpu::TextureUsage::kRenderAttachment | gpu::TextureUsage::kCopySrc);
  auto done = render_frame(r, *target.create_view(), 96, 64, cam, FrameDrawList{});
  EXPECT_TRUE(done.has_value()) << (done ? "" : done.error());
  r.lens_flare = flare;
  for (const float v : read_floats(r.scene_target->texture)) {
    if (v > 0.0f && v != 1.0f) return true;  // alpha is 1 everywhere
  }
  return false;
}

class AppMapSky : public ::testing::Test {
 protected:
  server::test::ScratchDir data;
  App app;

  void SetUp() override {
    // Two maps of the shipped duel's layout: one under a black sky full of stars, one with no sky.
    auto duel = sim::load_map(fs::path(HV_SOURCE_DIR) / "data", std::nullopt, "duel");
    ASSERT_TRUE(duel) << duel.error();
    fs::create_directories(data.path() / "maps");
    sim::MapDef starry = *duel;
    starry.sky.emplace();
    starry.sky->skybox = "black";
    starry.sky->stars->brightness = 4.0f;
    starry.sky->stars->density = 0.3f;
    std::ofstream(data.path() / "maps" / "starry.json") << sim::write_map_def(starry);
    sim::MapDef bare = *duel;
    bare.sky.reset();
    std::ofstream(data.path() / "maps" / "bare.json") << sim::write_map_def(bare);

    app.data_folder = data.path();
    app.game.emplace();
    app.menu = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
  }

  void show(std::string map) { app.look_map_name = std::move(map); }

  void give_window() {
    app.graphics = std::make_unique<GraphicsState>();
    app.graphics->gpu = std::make_unique<GpuObjects>(GpuObjects{
        gpu::Instance(gpu::Backends{}), gpu::Surface(nullptr), {}, app_sky_renderer(), ModelCatalog{}, {}});
  }
};

TEST_F(AppMapSky, AMapWithoutASkyShowsTheDefaultSky) {
  give_window();
  Renderer& r = app.graphics->gpu->renderer;
  show("starry");
  apply_map_change(app);
  ASSERT_TRUE(app.map_sky);
  EXPECT_TRUE(r.skybox.resources);
  EXPECT_TRUE(r.map_sun_set);
  EXPECT_TRUE(app.game->sky_ready);
  EXPECT_EQ(app.game->backdrop_body, 1);
  EXPECT_EQ(app.game->backdrop_choice, 1);  // the domeless centre piece, so the skybox shows
  EXPECT_TRUE(app_sky_frame_shows_sky(r));
  // The renderer holds the cube: the App keeps what the sky is, not a second copy of its pictures.
  ASSERT_TRUE(app.map_sky->images);
  EXPECT_EQ(app.map_sky->images->face_size, kBlackCubeEdge);
  EXPECT_TRUE(app.map_sky->images->levels.empty());

  show("bare");
  ::testing::internal::CaptureStderr();
  apply_map_change(app);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("sky: map 'bare' names no skybox; every map must set sky.skybox"), std::string::npos) << log;
  EXPECT_FALSE(app.map_sky);
  ASSERT_TRUE(r.skybox.resources);
  EXPECT_EQ(r.skybox.resources->faces.descriptor().size.width, kDefaultSkyEdge);
  EXPECT_FALSE(r.map_sun_set);
  EXPECT_FALSE(app.game->sky_ready);
  // The skybox draws the default sky: the centre piece without a dome leaves it to the skybox.
  EXPECT_EQ(app.game->backdrop_body, 1);
  EXPECT_EQ(app.game->backdrop_choice, 1);
  EXPECT_TRUE(app_sky_frame_shows_sky(r));
}

TEST_F(AppMapSky, TheBringUpDrawsTheKeptSkyInItsFirstFrame) {
  show("starry");
  apply_map_change(app);  // no window yet: the sky is only kept, pictures and all
  ASSERT_TRUE(app.map_sky);
  ASSERT_TRUE(app.map_sky->images);
  EXPECT_FALSE(app.map_sky->images->levels.empty());

  Renderer r = app_sky_renderer();
  BringUpRequest request;
  request.display = display_setup_from(request.settings, DisplayChoices{});
  request.grade = app.map_grade_lut;
  request.sky = &*app.map_sky;
  prepare_new_renderer(r, request);
  EXPECT_TRUE(r.skybox.resources);
  EXPECT_TRUE(app_sky_frame_shows_sky(r));
}

TEST_F(AppMapSky, EveryNewGameLearnsTheShownSky) {
  show("starry");
  apply_map_change(app);
  auto fresh = game_new(fs::path(HV_SOURCE_DIR) / "data");
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_FALSE(fresh->sky_ready);
  install_new_game(app, std::move(*fresh));
  EXPECT_TRUE(app.game->sky_ready);
  EXPECT_EQ(app.game->backdrop_body, 1);

  // A sky that fell back to no cube is not ready; the default sky stands in for its cube.
  MapSky cubeless = std::move(*app.map_sky);
  cubeless.images.reset();
  app.map_sky = std::move(cubeless);
  install_new_game(app, Game{});
  EXPECT_FALSE(app.game->sky_ready);
  EXPECT_EQ(app.game->backdrop_body, 1);
}

}  // namespace
}  // namespace app_map_sky_test
}  // namespace hv::client::test
