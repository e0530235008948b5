// The crack world drawn: moon_gap seen along its gap with shadows on, and the crack's moving sun
// steering the renderer's light frame by frame until a map without a crack takes over.
#include "hv_client/tests/golden.hpp"
#include "hv_client/tests/gpu_fixture.hpp"
#include "hv_client/tests/hud_process_state.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "hv_client/app/frame_render.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/map_change.hpp"
#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/game/crack_world.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/map_install.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/render/map_scene.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/render/sky.hpp"
#include "hv_sim/maps/map.hpp"

namespace hv::client::test {
namespace game_crack_world_frame_test {
namespace {

using namespace hv::gpu;
namespace fs = std::filesystem;

const fs::path kData = fs::path(HV_SOURCE_DIR) / "data";

// The renderer with the game's own models and an offline game, as the window brings them up.
class CrackWorldFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = renderer_new(headless().device, headless().queue, TextureFormat::Rgba8UnormSrgb);
    ASSERT_TRUE(made.has_value()) << made.error();
    renderer_.emplace(std::move(*made));
    LoadedModels loaded = load_renderer_models(*renderer_, std::nullopt);
    catalog_.emplace(std::move(loaded.catalog));
    ships_ = std::move(loaded.ships);
    auto created = game_new(kData, std::nullopt);
    ASSERT_TRUE(created.has_value()) << created.error();
    game_.emplace(std::move(*created));
  }

  // The map change's parts that this needs: the game's installers, the crack's meshes, the sky.
  void change_map(const char* name) {
    const MapScene scene = load_map_scene(kData, std::nullopt, name);
    ASSERT_TRUE(scene.map.has_value()) << name;
    install_in_game(*game_, scene.map);
    upload_crack_meshes(*renderer_, *catalog_, scene.map->crack);
    const std::optional<MapSky> sky = load_scene_sky(scene, kData, std::nullopt, name);
    apply_map_sky(*renderer_, sky ? &*sky : nullptr);
    mark_game_sky(*game_, sky);
  }

  FrameCamera prepare(FrameDrawList& list) {
    return prepare_game_scene(*renderer_, *catalog_, ships_, *game_, list, kWidth, kHeight);
  }

  static constexpr std::uint32_t kWidth = 320, kHeight = 180;
  std::optional<Renderer> renderer_;
  std::optional<ModelCatalog> catalog_;
  ShipModelSets ships_;
  std::optional<Game> game_;
};

TEST_F(CrackWorldFrame, CrackSunSteersTheLightUntilAPlainMap) {
  change_map("moon_gap");
  Game& g = *game_;
  FrameDrawList list;
  g.world.time_s = 120.0;
  prepare(list);
  const auto sun = game_crack_sun_light(g);
  ASSERT_TRUE(sun);
  EXPECT_TRUE(renderer_->map_sun_set);
  EXPECT_EQ(renderer_->map_sun_direction, normalise_or_up(sun->first));
  const std::array<float, 3> before = renderer_->map_sun_direction;

  g.world.time_s += 10.0;
  prepare(list);
  EXPECT_NE(renderer_->map_sun_direction, before) << "the sun moves over ten seconds";
  EXPECT_EQ(renderer_->map_sun_direction, normalise_or_up(game_crack_sun_light(g)->first));

  // A plain map: its own sky's sun, whatever the clock does.
  change_map("arena");
  const bool set = renderer_->map_sun_set;
  const std::array<float, 3> plain = renderer_->map_sun_direction;
  prepare(list);
  g.world.time_s += 10.0;
  prepare(list);
  EXPECT_FALSE(game_crack_sun_light(g));
  EXPECT_EQ(renderer_->map_sun_set, set);
  EXPECT_EQ(renderer_->map_sun_direction, plain);
  EXPECT_FALSE(catalog_->crack_meshes);
  EXPECT_EQ(renderer_->shadow.far_half_size, 250.0f);
}

// From the middle of the gap, looking along it: the lower moon with its vents and mounds, the
// upper moon overhead and columns between them, lit and shadowed by the crack's sun.
TEST_F(CrackWorldFrame, MoonGapAlongTheGapMatchesGolden) {
  change_map("moon_gap");
  ASSERT_TRUE(catalog_->crack_meshes);
  EXPECT_EQ(renderer_->shadow.far_half_size, 2500.0f);
  set_shadow_quality(*renderer_, 2);
  Game& g = *game_;
  g.world.time_s = 300.0;
  sim::ShipMotion& own = g.world.ships[0].motion;
  own.position = {0.0, 0.0, 2500.0};
  own.orientation = {};  // level, looking along -z
  g.camera = camera_rig_new(own);
  reset_hud_process_state();

  FrameDrawList list;
  const FrameCamera camera = prepare(list);
  // The crack's three draws come right after the backdrop.
  ASSERT_GE(list.instances.size(), 4u);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(list.instances[1 + k].mesh, catalog_->crack_meshes->meshes[k]);
  auto target = make_texture(TextureFormat::Rgba8UnormSrgb, kWidth, kHeight,
                             TextureUsage::kRenderAttachment | TextureUsage::kCopySrc | TextureUsage::kTextureBinding);
  auto done = render_frame(*renderer_, *target.create_view(), kWidth, kHeight, camera, list);
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(renderer_->shadow.passes_encoded, 3u);
  EXPECT_TRUE(matches_golden("crack_world_moon_gap",
                             read_back_texture(headless().device, headless().queue, target, kWidth, kHeight)));
}

}  // namespace
}  // namespace game_crack_world_frame_test
}  // namespace hv::client::test
