// Ten seconds of practice on the shipped data, flown and drawn the way the client does it, without a
// window: the practice start builds the local match with three held bots on "arena", the shell's
// map change installs the map, the autopilot flies the own fighter for 600 frames of 1/60 s, and
// one frame goes through the shell's frame drawing (scene, then the interface with the version
// label) into an offscreen target that is read back and compared with its golden.
#include "golden.hpp"
#include "gpu_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hv_client/app/app.hpp"
#include "hv_client/app/frame_driver.hpp"
#include "hv_client/app/frame_render.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/map_change.hpp"
#include "hv_client/app/practice_start.hpp"
#include "hv_client/app/window_events.hpp"
#include "hv_client/game/frame_build.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/render/sky.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_sim/maps/load.hpp"

namespace hv::client::test {
namespace headless_play_test {
namespace {

using namespace hv::gpu;

constexpr std::uint32_t kW = 640;
constexpr std::uint32_t kH = 360;
constexpr int kSteps = 600;
constexpr double kStepS = 1.0 / 60.0;

// Sets an environment variable for the life of the guard and puts the old value back after.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~EnvGuard() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The window's surface and renderer as the program's frame drawing uses them, over an offscreen
// target of the window's format.
class OffscreenSurface final : public FrameSurface {
 public:
  OffscreenSurface(Renderer& r, const ModelCatalog& models) : r_(r), models_(models) {
    target_ = make_texture(TextureFormat::Rgba8UnormSrgb, kW, kH,
                           TextureUsage::kRenderAttachment | TextureUsage::kCopySrc | TextureUsage::kTextureBinding);
  }

  std::uint32_t width() const override { return kW; }
  std::uint32_t height() const override { return kH; }
  std::expected<void, AcquireFailure> acquire() override {
    auto view = target_.create_view();
    if (!view) return std::unexpected(AcquireFailure::lost);
    view_ = std::move(*view);
    return {};
  }
  void reconfigure() override {}
  void draw_scene(const Game& game) override {
    const FrameCamera cam = prepare_game_scene(r_, models_, game, list_, kW, kH);
    scene_instances = list_.instances.size();
    auto drawn = render_frame(r_, *view_, kW, kH, cam, list_);
    EXPECT_TRUE(drawn.has_value()) << drawn.error();
  }
  void draw_interface(std::span<const ui::UiQuad> quads, std::span<const ui::UiSprite> sprites) override {
    interface_quads = quads.size();
    set_ui_sprite_draws(r_, sprites);
    auto drawn = render_ui_only_frame(r_, *view_, kW, kH, quads);
    EXPECT_TRUE(drawn.has_value()) << drawn.error();
  }
  std::optional<ShotImage> capture() override { return std::nullopt; }
  void present() override {}

  ShotImage read_back() {
    auto& hd = headless();
    return read_back_texture(hd.device, hd.queue, target_, kW, kH);
  }

  std::size_t scene_instances = 0;
  std::size_t interface_quads = 0;

 private:
  Renderer& r_;
  const ModelCatalog& models_;
  Texture target_;
  std::optional<TextureView> view_;
  FrameDrawList list_;
};

struct PlayRun {
  ShotImage image;
  std::size_t ships_alive = 0;
  std::size_t projectiles = 0;
};

PlayRun fly_and_draw() {
  PlayRun out;
  auto& hd = headless();
  // The renderer reads the fixed frame time once, when it is made; the shader clock then runs on
  // frames rather than on the wall clock.
  std::optional<Renderer> renderer;
  {
    const EnvGuard fixed("HV_FIXED_FRAME_DT", "0.016666666666666666");
    auto made = renderer_new(hd.device, hd.queue, TextureFormat::Rgba8UnormSrgb);
    EXPECT_TRUE(made.has_value()) << made.error();
    if (!made) return out;
    renderer.emplace(std::move(*made));
  }
  Renderer& r = *renderer;
  const ModelCatalog models = load_model_catalog(r);

  // The App as the start-up leaves it, on the default look map.
  App app;
  app.data_folder = std::filesystem::path(HV_SOURCE_DIR) / "data";
  app.look_map_name = "arena";
  app.applied_map_name = "arena";

  // The practice start and the loading card's hand-over to play, with the autopilot flying. The
  // menu holds the default controls, as the start-up's menu does.
  const menu::action::StartPractice practice{"lieutenant", "arena", "fighter", 3};
  auto game = build_practice_game(app, practice);
  EXPECT_TRUE(game.has_value()) << game.error();
  if (!game) return out;
  app.menu = menu::new_menu(ClientSettings{}, game->input.profile, std::nullopt);
  install_new_game(app, std::move(*game));
  // What the display settings do to a renderer once it exists.
  apply_graphics_values(r, app.display);
  app.menu.state.practice_match = true;
  resume_play(app);
  app.game->autopilot_on = true;
  // The pilot's view key, pressed once: the chase view keeps the own fighter in the picture.
  toggle_camera_view(*app.game);

  std::string applied;
  for (int step = 0; step < kSteps; ++step) {
    apply_map_change(app);
    // Without a window the map change cannot reach the renderer's grade and sky; do what it does there.
    if (app.applied_map_name != applied) {
      applied = app.applied_map_name;
      auto graded = set_grade_lut(r, app.map_grade_lut);
      EXPECT_TRUE(graded.has_value()) << graded.error();
      apply_map_sky(r, app.map_sky ? &*app.map_sky : nullptr);
    }
    seat_bookkeeping(app);
    app.game->input_blocked = app.menu.visible;
    game_update(*app.game, kStepS);
  }
  EXPECT_EQ(app.applied_map_name, "arena");
  EXPECT_TRUE(app.game->sky_ready) << "arena's sky, with its skybox, is shown";
  EXPECT_FALSE(app.menu.visible);
  EXPECT_TRUE(app.game->session && session_welcomed(*app.game->session));

  // The map change put arena's own objects in place of the generated field.
  const auto arena = sim::load_map(app.data_folder, std::nullopt, "arena");
  EXPECT_TRUE(arena.has_value()) << arena.error();
  if (arena) {
    EXPECT_EQ(app.game->map_objects.size(), arena->objects.size());
  }

  for (const auto& ship : app.game->world.ships) out.ships_alive += ship.alive ? 1 : 0;
  out.projectiles = app.game->world.projectiles.size();

  OffscreenSurface surface(r, models);
  std::vector<ui::UiQuad> quads;
  render_app_frame(app, surface, quads, FrameStamps{});
  EXPECT_GT(surface.scene_instances, 0u);
  EXPECT_GT(surface.interface_quads, 0u) << "the version label is drawn";
  out.image = surface.read_back();
  return out;
}

TEST(HeadlessPlay, PracticeOnArenaAfterTenSecondsMatchesGolden) {
  const std::uint8_t ao = ao_level();  // the graphics values set it for the whole program
  const PlayRun first = fly_and_draw();
  const PlayRun second = fly_and_draw();
  set_ao_level(ao);
  ASSERT_EQ(first.image.rgba.size(), std::size_t{kW} * kH * 4);
  EXPECT_EQ(first.ships_alive, second.ships_alive);
  EXPECT_EQ(first.projectiles, second.projectiles);
  EXPECT_GE(first.ships_alive, 2u);
  EXPECT_GT(first.projectiles, 0u);
  EXPECT_TRUE(first.image.rgba == second.image.rgba) << "two runs must read back the same bytes";
  EXPECT_TRUE(matches_golden("headless_play_arena", first.image));
}

}  // namespace
}  // namespace headless_play_test
}  // namespace hv::client::test
