// The canopy's conditions as the pilot sees them through the shipped fighter's cockpit: the glass
// view the frame hands to the renderer, drawn through the whole pass order.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/map_change.hpp"
#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/game/cockpit_glass.hpp"
#include "hv_client/game/frame_build.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/glass_input.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/game/ship_model_instances.hpp"
#include "hv_client/render/map_scene.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/render/sky.hpp"
#include "hv_client/tests/golden.hpp"
#include "hv_client/tests/gpu_fixture.hpp"
#include "hv_client/tests/hud_process_state.hpp"

namespace hv::client::test {
namespace game_canopy_glass_golden_test {
namespace {

using namespace hv::gpu;
namespace fs = std::filesystem;

class CanopyGlassDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = renderer_new(headless().device, headless().queue, TextureFormat::Rgba8UnormSrgb);
    ASSERT_TRUE(made.has_value()) << made.error();
    renderer_.emplace(std::move(*made));
    LoadedModels loaded = load_renderer_models(*renderer_, std::nullopt);
    catalog_.emplace(std::move(loaded.catalog));
    ships_ = std::move(loaded.ships);
  }

  // The shipped fighter's cockpit under the arena's sky, nothing ahead, with the glass look
  // `preset`: the frame's glass view goes to the renderer as the window's frame hands it.
  ShotImage draw_cockpit(std::string_view preset) {
    auto created = game_new(fs::path(HV_SOURCE_DIR) / "data", std::nullopt);
    EXPECT_TRUE(created.has_value()) << created.error();
    if (!created) return {};
    Game& g = *created;
    g.world.ships[1].motion.position = {0.0, 5000.0, 0.0};
    g.world.projectiles.clear();
    g.camera = camera_rig_new(g.world.ships[0].motion);
    toggle_camera_view(g);
    EXPECT_EQ(g.camera.mode, CameraMode::Cockpit);
    reset_hud_process_state();
    const fs::path data = fs::path(HV_SOURCE_DIR) / "data";
    const std::optional<MapSky> sky =
        load_scene_sky(load_map_scene(data, std::nullopt, "arena"), data, std::nullopt, "arena");
    EXPECT_TRUE(sky && sky->images);
    if (sky) apply_map_sky(*renderer_, &*sky);
    mark_game_sky(g, sky);
    effect_stage_preset(g.glass, preset);
    renderer_->canopy_glass = game_glass_view(g);

    FrameDrawList list = game_build_frame(g, *catalog_);
    std::vector<ModelDraw> ship_draws;
    if (game_ship_model_draws(g, *catalog_, ships_, list, ship_draws)) set_ship_model_draws(*renderer_, std::move(ship_draws));
    constexpr uint32_t kSide = 256;
    const FrameCamera camera = game_camera_params(g, 1.0f);
    auto target = make_texture(TextureFormat::Rgba8UnormSrgb, kSide, kSide,
                               TextureUsage::kRenderAttachment | TextureUsage::kCopySrc | TextureUsage::kTextureBinding);
    auto done = render_frame(*renderer_, *target.create_view(), kSide, kSide, camera, list);
    EXPECT_TRUE(done.has_value()) << done.error();
    return read_back_texture(headless().device, headless().queue, target, kSide, kSide);
  }

  std::optional<Renderer> renderer_;
  std::optional<ModelCatalog> catalog_;
  ShipModelSets ships_;
};

// One second after a respawn the film is drying from the sight line outward.
TEST_F(CanopyGlassDraw, RespawnFogAtOneSecondMatchesGolden) {
  EXPECT_TRUE(matches_golden("canopy_glass_fog_1s", draw_cockpit("fog")));
}

// The hull's second band: nine impacts, all away from the sight line.
TEST_F(CanopyGlassDraw, SecondStageCracksMatchGolden) {
  EXPECT_TRUE(matches_golden("canopy_glass_cracks_2", draw_cockpit("cracks")));
}

// An unchanged glass view is not uploaded again; a changed one is, once.
TEST_F(CanopyGlassDraw, AnUnchangedGlassViewUploadsNothing) {
  FrameDrawList list;
  FrameCamera cam;
  cam.view_proj = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.0001f, -1}, {0, 0, 0.1f, 0}}};
  cam.light_dir = {0, -1, 0};
  auto target = make_texture(TextureFormat::Rgba8UnormSrgb, 16, 16, TextureUsage::kRenderAttachment);
  const auto view = *target.create_view();
  CockpitGlassState glass;
  effect_stage_preset(glass, "drops");
  const std::array<float, 16> values = cockpit_effect_params(glass);
  for (std::size_t i = 0; i < 16; ++i) renderer_->canopy_glass.glass[i / 4][i % 4] = values[i];
  const uint64_t before = renderer_->pbr.glass_uploads;
  ASSERT_TRUE(render_frame(*renderer_, view, 16, 16, cam, list).has_value());
  EXPECT_EQ(renderer_->pbr.glass_uploads, before + 1);
  for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(render_frame(*renderer_, view, 16, 16, cam, list).has_value());
  EXPECT_EQ(renderer_->pbr.glass_uploads, before + 1);
  renderer_->canopy_glass.glass[2][0] += 1.0f / 60.0f;  // the glass clock moved on
  ASSERT_TRUE(render_frame(*renderer_, view, 16, 16, cam, list).has_value());
  EXPECT_EQ(renderer_->pbr.glass_uploads, before + 2);
  // Back to rest: written once more, then nothing.
  renderer_->canopy_glass = {};
  ASSERT_TRUE(render_frame(*renderer_, view, 16, 16, cam, list).has_value());
  ASSERT_TRUE(render_frame(*renderer_, view, 16, 16, cam, list).has_value());
  EXPECT_EQ(renderer_->pbr.glass_uploads, before + 3);
  EXPECT_FALSE(renderer_->pbr.glass_written);
}

}  // namespace
}  // namespace game_canopy_glass_golden_test
}  // namespace hv::client::test
