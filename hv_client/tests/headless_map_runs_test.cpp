// Every shipped map flown and drawn the way the client does it, without a window (and the shipped
// teaser, started and run through the frame driver the same way): the practice
// start builds a local match with three held bots on the map, the shell's map change installs it
// into the game and the renderer (sky, grade, fog, the habitat's and the crack's meshes), the
// autopilot flies the own fighter for 300 frames of 1/60 s in the chase view, and one small frame
// goes through the shell's frame drawing into an offscreen target that is compared with its golden.
// Each map runs twice, and the two runs must read back the same bytes. The renderer and its models
// are made once for the whole set, and put back to a fresh frame count before each run, so that a
// run is the same whichever runs came before it.
#include "golden.hpp"
#include "gpu_fixture.hpp"
#include "hud_process_state.hpp"
#include "offscreen_surface.hpp"

#include <gtest/gtest.h>

#include <array>
#include <expected>
#include <filesystem>
#include <span>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hv_client/app/app.hpp"
#include "hv_client/platform/fake_window_shell.hpp"
#include "hv_client/app/frame_driver.hpp"
#include "hv_client/app/frame_render.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/map_change.hpp"
#include "hv_client/app/match_overlay.hpp"
#include "hv_client/app/practice_start.hpp"
#include "hv_client/app/startup.hpp"
#include "hv_client/app/window_events.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/session/session_requests.hpp"
#include "hv_client/teaser/playback.hpp"
#include "hv_client/tests/frame_fakes.hpp"
#include "hv_server/tests/program/program_support.hpp"

namespace hv::client::test {
namespace headless_map_runs_test {
namespace {

constexpr std::uint32_t kW = 320;
constexpr std::uint32_t kH = 180;
constexpr int kSteps = 300;
constexpr double kStepS = 1.0 / 60.0;

// The settings of the golden frames: everything the renderer can draw, at its highest.
DisplaySetup high_settings() {
  DisplaySetup d;
  d.msaa = 4;
  d.shadows = QualityLevel::High;
  d.ao = QualityLevel::High;
  d.fog = QualityLevel::High;
  d.lens_flare = true;
  d.bloom = true;
  return d;
}

// The lowest that still draws the whole scene: one sample, and no shadow, occlusion or fog pass.
DisplaySetup low_settings() {
  DisplaySetup d = high_settings();
  d.msaa = 1;
  d.shadows = QualityLevel::Off;
  d.ao = QualityLevel::Off;
  d.fog = QualityLevel::Off;
  return d;
}

// The window's graphics objects without a window: the renderer (whose shader clock runs on the
// fixed frame time) and the shipped models, made once for every run.
std::unique_ptr<GraphicsState>& shared_graphics() {
  static std::unique_ptr<GraphicsState> graphics;
  return graphics;
}

std::unique_ptr<GraphicsState> make_graphics() {
  auto& hd = headless();
  std::optional<Renderer> renderer;
  {
    const EnvGuard fixed("HV_FIXED_FRAME_DT", "0.016666666666666666");
    auto made = renderer_new(hd.device, hd.queue, gpu::TextureFormat::Rgba8UnormSrgb);
    EXPECT_TRUE(made.has_value()) << made.error();
    if (!made) return nullptr;
    renderer.emplace(std::move(*made));
  }
  LoadedModels loaded = load_renderer_models(*renderer, std::nullopt);
  // A new renderer's very first frame differs from every later one; one empty frame of the runs'
  // size beforehand makes each run's frame a later one, wherever it stands in the set.
  {
    gpu::Texture target = make_texture(gpu::TextureFormat::Rgba8UnormSrgb, kW, kH, gpu::TextureUsage::kRenderAttachment);
    auto drawn = render_frame(*renderer, *target.create_view(), kW, kH, neutral_frame_camera(), FrameDrawList{});
    EXPECT_TRUE(drawn.has_value()) << drawn.error();
  }
  auto graphics = std::make_unique<GraphicsState>();
  graphics->gpu = std::make_unique<GpuObjects>(GpuObjects{gpu::Instance(gpu::Backends{}), gpu::Surface(nullptr), {},
                                                          std::move(*renderer), std::move(loaded.catalog),
                                                          std::move(loaded.ships)});
  return graphics;
}

struct MapRun {
  ShotImage image;
  std::size_t scene_instances = 0;
  std::size_t ships_alive = 0;
  std::uint64_t shadow_passes = 0;
  std::uint32_t ao_passes = 0;
  std::uint32_t fog_passes = 0;
};

// Everything of the renderer that one frame hands to the next, back to how a new renderer has it.
void restart_frames(Renderer& r) {
  r.frame_count = 0;
  r.last_frame.reset();
  r.last_view_proj.reset();
  r.exposure_snap = true;
  // The lens flare's visibility steps toward what the sun's pixel shows over a few frames; a new
  // run starts from hidden, as the flare of a new renderer does.
  if (r.flare) {
    const std::array<float, 4> hidden{};
    auto written = r.queue.write_buffer(r.flare->visibility, 0, std::as_bytes(std::span(hidden)));
    EXPECT_TRUE(written.has_value()) << written.error();
  }
}

// The shared renderer, made on first use, put back to a fresh frame count with the HUD's state;
// none when it cannot be made.
Renderer* fresh_renderer() {
  std::unique_ptr<GraphicsState>& graphics = shared_graphics();
  if (!graphics) graphics = make_graphics();
  if (!graphics) return nullptr;
  Renderer& r = graphics->gpu->renderer;
  restart_frames(r);
  reset_hud_process_state();
  return &r;
}

MapRun fly_map(const std::string& map, const DisplaySetup& settings, bool served) {
  MapRun out;
  Renderer* fresh = fresh_renderer();
  if (!fresh) return out;
  Renderer& r = *fresh;
  std::unique_ptr<GraphicsState>& graphics = shared_graphics();

  App app;
  app.data_folder = std::filesystem::path(HV_SOURCE_DIR) / "data";
  app.look_map_name = map;
  std::expected<Game, std::string> game = std::unexpected(std::string());
  if (served) {
    game = build_practice_game(app, menu::action::StartPractice{"lieutenant", map, "fighter", 3});
  } else {
    game = game_new(app.data_folder);
  }
  EXPECT_TRUE(game.has_value()) << game.error();
  if (!game) return out;
  app.menu = menu::new_menu(ClientSettings{}, game->input.profile, std::nullopt);
  install_new_game(app, std::move(*game));
  app.display = settings;
  apply_graphics_values(r, app.display);
  app.menu.state.practice_match = true;
  resume_play(app);  // before the graphics arrive: without a window there is no cursor to grab
  app.game->autopilot_on = true;
  toggle_camera_view(*app.game);  // the chase view keeps the own fighter in the picture

  // The shell's map change reaches the renderer through the graphics objects, as in the window.
  app.graphics = std::move(graphics);
  FrameDrawList hud_list;
  for (int step = 0; step < kSteps; ++step) {
    apply_map_change(app);
    seat_bookkeeping(app);
    app.game->input_blocked = app.menu.visible;
    game_update(*app.game, kStepS);
    game_build_hud(*app.game, app.graphics->gpu->models, hud_list);
  }
  EXPECT_EQ(app.applied_map_name, map);
  if (served) {
    EXPECT_TRUE(app.game->session && session_welcomed(*app.game->session));
  }

  const std::uint64_t shadow_before = r.shadow.passes_encoded;
  const std::uint32_t ao_before = r.ao.passes_encoded;
  const std::uint32_t fog_before = r.fog ? r.fog->passes_encoded : 0;
  {
    GpuObjects& gpu = *app.graphics->gpu;
    OffscreenSurface surface(gpu.renderer, gpu.models, gpu.ship_models, kW, kH);
    std::vector<ui::UiQuad> quads = build_match_overlay(app, kW, kH, static_cast<float>(kStepS));
    render_app_frame(app, surface, quads, FrameStamps{});
    out.scene_instances = surface.scene_instances;
    out.image = surface.read_back();
  }
  out.shadow_passes = r.shadow.passes_encoded - shadow_before;
  out.ao_passes = r.ao.passes_encoded - ao_before;
  out.fog_passes = (r.fog ? r.fog->passes_encoded : 0) - fog_before;
  for (const auto& ship : app.game->world.ships) out.ships_alive += ship.alive ? 1 : 0;
  graphics = std::move(app.graphics);
  return out;
}

// Two runs of `map`: the same bytes both times, and the golden's picture.
MapRun check_map(const std::string& map, const DisplaySetup& settings, const std::string& golden,
                 bool served = true) {
  const std::uint8_t ao = ao_level();  // the graphics values set it for the whole program
  MapRun first = fly_map(map, settings, served);
  const MapRun second = fly_map(map, settings, served);
  set_ao_level(ao);
  EXPECT_EQ(first.image.rgba.size(), std::size_t{kW} * kH * 4);
  EXPECT_GT(first.scene_instances, 0u);
  EXPECT_GE(first.ships_alive, 2u);
  EXPECT_EQ(first.ships_alive, second.ships_alive);
  EXPECT_TRUE(first.image.rgba == second.image.rgba) << map << ": two runs must read back the same bytes";
  EXPECT_TRUE(matches_golden(golden, first.image));
  // What the settings turn on is drawn; what they turn off is not encoded at all.
  EXPECT_EQ(first.shadow_passes > 0, settings.shadows != QualityLevel::Off) << first.shadow_passes;
  EXPECT_EQ(first.ao_passes > 0, settings.ao != QualityLevel::Off) << first.ao_passes;
  return first;
}

// The frame driver's parts for a teaser run: a clock of exact 1/60 s frames, the shell's real map
// change and the real `Game` update; the rest recorded. Nothing is drawn until the run is over.
class TeaserFrameParts final : public FrameParts {
 public:
  test::RecordingFrameParts rest;
  FrameInstant clock = FrameInstant{} + std::chrono::seconds(100);

  FrameInstant now() override { return clock; }
  std::vector<DeviceEvent> poll_devices(App& app) override { return rest.poll_devices(app); }
  void apply_map_change(App& app) override { client::apply_map_change(app); }
  menu::MenuFrame update_menu(App& app, std::uint32_t w, std::uint32_t h, float dt_s,
                              const std::optional<menu::MatchMenuView>& view) override {
    return rest.update_menu(app, w, h, dt_s, view);
  }
  void run_menu_action(App& app, const menu::MenuAction& action) override { rest.run_menu_action(app, action); }
  void update_game(Game& game, double dt_s) override { game_update(game, dt_s); }
  void set_status(App& app, std::string_view text) override { rest.set_status(app, text); }
  void render(App& app, std::vector<ui::UiQuad>& quads, const FrameStamps& stamps) override {
    rest.render(app, quads, stamps);
  }
};

struct TeaserRunResult {
  ShotImage image;
  std::size_t scene_instances = 0;
  std::vector<sim::Vec3> formation;  // the five slots' ship positions
  bool exit_asked = false;
};

// The shipped demo teaser started as the program starts it, then 300 frames of 1/60 s through the
// frame driver on a window shell that opens nothing, and the frame drawn 5 s in.
TeaserRunResult fly_teaser() {
  TeaserRunResult out;
  Renderer* fresh = fresh_renderer();
  if (!fresh) return out;
  Renderer& r = *fresh;
  std::unique_ptr<GraphicsState>& graphics = shared_graphics();

  server::test::ScratchDir config;
  StartupPlaces places;
  places.config_folder = config.path();
  places.data_folder = std::filesystem::path(HV_SOURCE_DIR) / "data";
  places.start_pads = [] { return start_gamepads(std::unexpected(std::string("none in tests"))); };
  auto started = start_client({"hv_client", "--teaser", "demo", "--no-audio"}, places);
  EXPECT_TRUE(started.has_value()) << started.error().message;
  if (!started) return out;
  App app = std::move(*started);
  app.display = high_settings();
  apply_graphics_values(r, app.display);

  FakeWindowShell shell;
  TeaserFrameParts parts;
  app.last_redraw_at = parts.clock;
  app.graphics = std::move(graphics);
  for (int frame = 0; frame < kSteps; ++frame) {
    parts.clock += std::chrono::nanoseconds(16'666'667);
    on_redraw(app, shell, parts);
  }
  EXPECT_EQ(app.applied_map_name, "arena");
  out.exit_asked = shell.exit_asked;
  if (app.game->teaser) {
    for (const sim::ShipIndex n : app.game->teaser->ships) out.formation.push_back(app.game->world.ships[n].motion.position);
  }
  {
    GpuObjects& gpu = *app.graphics->gpu;
    OffscreenSurface surface(gpu.renderer, gpu.models, gpu.ship_models, kW, kH);
    std::vector<ui::UiQuad> quads;
    render_app_frame(app, surface, quads, FrameStamps{});
    out.scene_instances = surface.scene_instances;
    out.image = surface.read_back();
  }
  graphics = std::move(app.graphics);
  return out;
}

class HeadlessMapRuns : public ::testing::Test {
 protected:
  // The renderer goes before the device it was made on.
  static void TearDownTestSuite() { shared_graphics().reset(); }
};

// Each picture's scene, as the chase camera behind the own fighter sees it after five seconds.
TEST_F(HeadlessMapRuns, ArenaRocksAndDebrisUnderTheNebulaSky) { check_map("arena", high_settings(), "map_run_arena"); }

TEST_F(HeadlessMapRuns, DuelTwoRocksUnderTheStarfield) { check_map("duel", high_settings(), "map_run_duel"); }

TEST_F(HeadlessMapRuns, EventHorizonBlackHoleWithItsDiscAndJets) {
  check_map("event_horizon", high_settings(), "map_run_event_horizon");
}

// The server does not fly terrain, so gorge is shown as the client's own map around the offline
// scene: its sky and grade, with its heightfield neither served nor drawn.
TEST_F(HeadlessMapRuns, GorgeSkyAroundTheOfflineSceneWithoutItsHeightfield) {
  check_map("gorge", high_settings(), "map_run_gorge", false);
}

TEST_F(HeadlessMapRuns, GreenDrumInsideTheHabitat) { check_map("green_drum", high_settings(), "map_run_green_drum"); }

TEST_F(HeadlessMapRuns, MoonGapInTheCrackBetweenTheMoons) { check_map("moon_gap", high_settings(), "map_run_moon_gap"); }

TEST_F(HeadlessMapRuns, NebulaVeilFogWithLightShafts) {
  const MapRun run = check_map("nebula_veil", high_settings(), "map_run_nebula_veil");
  EXPECT_GT(run.fog_passes, 0u) << "the map's fog is drawn at the high setting";
}

TEST_F(HeadlessMapRuns, PalisadePylonFenceAroundTheStation) {
  check_map("palisade", high_settings(), "map_run_palisade");
}

// The text form of a map holds no sky: the default sky is drawn.
TEST_F(HeadlessMapRuns, ShoalShallowsUnderTheDefaultSky) { check_map("shoal", high_settings(), "map_run_shoal"); }

TEST_F(HeadlessMapRuns, SpindleRocksWithTheOrbitingStationHull) {
  check_map("spindle", high_settings(), "map_run_spindle");
}

TEST_F(HeadlessMapRuns, TheSeamRiftRocksUnderABlackSky) {
  check_map("the_seam_rift", high_settings(), "map_run_the_seam_rift");
}

// The lowest settings still draw the whole map, and the frame encodes no shadow, occlusion or fog
// pass.
TEST_F(HeadlessMapRuns, NebulaVeilAtLowSettingsWithoutShadowOcclusionOrFogPasses) {
  const MapRun run = check_map("nebula_veil", low_settings(), "map_run_low_nebula_veil");
  EXPECT_EQ(run.shadow_passes, 0u);
  EXPECT_EQ(run.ao_passes, 0u);
  EXPECT_EQ(run.fog_passes, 0u);
}

TEST_F(HeadlessMapRuns, GreenDrumAtLowSettingsWithoutShadowOcclusionOrFogPasses) {
  const MapRun run = check_map("green_drum", low_settings(), "map_run_low_green_drum");
  EXPECT_EQ(run.shadow_passes, 0u);
  EXPECT_EQ(run.ao_passes, 0u);
  EXPECT_EQ(run.fog_passes, 0u);
}

// The shipped demo teaser 5 s in: the five fighters in formation seen by its opening chase shot,
// on its map, the same bytes in two runs.
TEST_F(HeadlessMapRuns, TeaserDemoShowsTheFormationFiveSecondsIn) {
  const std::uint8_t ao = ao_level();
  const TeaserRunResult first = fly_teaser();
  const TeaserRunResult second = fly_teaser();
  set_ao_level(ao);
  EXPECT_FALSE(first.exit_asked);
  ASSERT_EQ(first.formation.size(), 5u);
  EXPECT_EQ(first.formation, second.formation);
  EXPECT_EQ(first.image.rgba.size(), std::size_t{kW} * kH * 4);
  EXPECT_GT(first.scene_instances, 0u);
  EXPECT_TRUE(first.image.rgba == second.image.rgba) << "two runs must read back the same bytes";
  EXPECT_TRUE(matches_golden("teaser_demo_5s", first.image));
}

}  // namespace
}  // namespace headless_map_runs_test
}  // namespace hv::client::test
