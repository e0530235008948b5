// The map's fog and well in the application: the map change sets and clears the renderer's fog
// settings (and with them the scene uniform's distance fog), the bring-up hands the kept fog to a
// new renderer, and the shipped maps carry the nebula's gas and event_horizon's well.
#include "hv_client/tests/gpu_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "hv_client/app/app.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/map_change.hpp"
#include "hv_client/render/fog.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_sim/maps/load.hpp"
#include "hv_sim/maps/map.hpp"

namespace hv::client::test {
namespace app_map_fog_test {
namespace {

namespace fs = std::filesystem;

Renderer app_fog_renderer() {
  auto& h = headless();
  auto made = renderer_new(h.device, h.queue, gpu::TextureFormat::Rgba8UnormSrgb);
  EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
  return std::move(*made);
}

FrameCamera hazy_camera() {
  FrameCamera cam;
  cam.sky = {0.03f, 0.04f, 0.075f, 1.0f / 14000.0f};
  return cam;
}

TEST(AppMapFog, TheNebulaMapSetsTheFogAndArenaTakesItAway) {
  App app;
  app.data_folder = fs::path(HV_SOURCE_DIR) / "data";
  app.menu = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
  app.graphics = std::make_unique<GraphicsState>();
  app.graphics->gpu = std::make_unique<GpuObjects>(GpuObjects{
      gpu::Instance(gpu::Backends{}), gpu::Surface(nullptr), {}, app_fog_renderer(), ModelCatalog{}, {}});
  Renderer& r = app.graphics->gpu->renderer;
  const FrameCamera cam = hazy_camera();

  app.look_map_name = "nebula_veil";
  apply_map_change(app);
  ASSERT_TRUE(app.map_fog);
  ASSERT_TRUE(r.map_fog);
  EXPECT_EQ(*r.map_fog, *map_fog_settings(app.map_fog));
  EXPECT_GT(r.map_fog->density, 0.0f);
  EXPECT_EQ(globals_fog_density(r, cam), 0.0f);
  r.fog_level = 0;  // the display setting turns the gas off: the distance fog is back
  EXPECT_EQ(globals_fog_density(r, cam), cam.sky[3]);
  r.fog_level = 2;

  app.look_map_name = "arena";
  apply_map_change(app);
  EXPECT_FALSE(app.map_fog);
  EXPECT_FALSE(r.map_fog);
  EXPECT_EQ(globals_fog_density(r, cam), cam.sky[3]);
}

TEST(AppMapFog, TheBringUpHandsTheKeptFogToTheNewRenderer) {
  App app;
  app.data_folder = fs::path(HV_SOURCE_DIR) / "data";
  app.menu = menu::new_menu(ClientSettings{}, Profile{}, std::nullopt);
  app.look_map_name = "nebula_veil";
  apply_map_change(app);  // no window yet: the fog is only kept
  ASSERT_TRUE(app.map_fog);

  Renderer r = app_fog_renderer();
  BringUpRequest request;
  request.display = display_setup_from(request.settings, DisplayChoices{});
  request.fog = map_fog_settings(app.map_fog);
  prepare_new_renderer(r, request);
  EXPECT_EQ(r.map_fog, map_fog_settings(app.map_fog));
}

TEST(AppMapFog, EventHorizonsWellLeavesEverySpawnOutsideItsPull) {
  const fs::path data = fs::path(HV_SOURCE_DIR) / "data";
  auto map = sim::load_map(data, std::nullopt, "event_horizon");
  ASSERT_TRUE(map) << map.error();
  ASSERT_TRUE(map->well);
  const sim::BlackHoleDef& well = *map->well;
  ASSERT_FALSE(map->spawn_points.empty());
  for (const auto& spawn : map->spawn_points) {
    const double dx = spawn.position[0] - well.position[0];
    const double dy = spawn.position[1] - well.position[1];
    const double dz = spawn.position[2] - well.position[2];
    EXPECT_GT(std::sqrt(dx * dx + dy * dy + dz * dz), std::max(well.pull_m, well.reach_m));
  }
  // The nebula's gas is within what the renderer draws unclamped.
  auto nebula = sim::load_map(data, std::nullopt, "nebula_veil");
  ASSERT_TRUE(nebula) << nebula.error();
  ASSERT_TRUE(nebula->fog);
  EXPECT_EQ(map_fog_settings(nebula->fog)->density, nebula->fog->density);
  EXPECT_FALSE(nebula->well);
}

}  // namespace
}  // namespace app_map_fog_test
}  // namespace hv::client::test
