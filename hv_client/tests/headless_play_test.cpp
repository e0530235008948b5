// Ten seconds of practice on the shipped data, flown and drawn the way the client does it, without a
// window: the practice start builds the local match with three held bots on "arena", the shell's
// map change installs the map, the autopilot flies the own fighter for 600 frames of 1/60 s, and
// one frame goes through the shell's frame drawing (the in-match overlays, the scene with the HUD,
// then the match's interface layers) into an offscreen target that is read back and compared with
// its golden. A second frame follows at the window's size from the cockpit, after a chat line and
// the nearest-target key, with the lock built. The same run, posed, shows the HUD at the window's
// size.
#include "golden.hpp"
#include "gpu_fixture.hpp"
#include "hud_process_state.hpp"
#include "offscreen_surface.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hv_client/app/app.hpp"
#include "hv_client/app/frame_driver.hpp"
#include "hv_client/app/frame_render.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/map_change.hpp"
#include "hv_client/app/match_overlay.hpp"
#include "hv_client/app/practice_start.hpp"
#include "hv_client/app/ui_demo_frame.hpp"
#include "hv_client/app/window_events.hpp"
#include "hv_client/game/frame_build.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/input/state.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/session/hud_records.hpp"
#include "hv_client/render/sky.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/session/session_requests.hpp"
#include "hv_sim/maps/load.hpp"
#include "hv_sim/world/queries.hpp"

namespace hv::client::test {
namespace headless_play_test {
namespace {

using namespace hv::gpu;

constexpr std::uint32_t kW = 640;
constexpr std::uint32_t kH = 360;
// The second frame at the window's size, where the cockpit's instruments can be read.
constexpr std::uint32_t kCockpitW = 1280;
constexpr std::uint32_t kCockpitH = 720;
constexpr int kSteps = 600;
constexpr double kStepS = 1.0 / 60.0;

// Ten seconds of practice on "arena" with its renderer: what the frames below are drawn from.
struct PracticeRun {
  std::optional<Renderer> renderer;
  ModelCatalog models;
  ShipModelSets ship_models;
  App app;
  std::string applied_map;  // the map whose grade and sky the renderer has
};

// `steps` frames of the match as the frame driver runs them, without drawing.
void fly_steps(PracticeRun& run, int steps) {
  App& app = run.app;
  Renderer& r = *run.renderer;
  FrameDrawList hud_list;
  for (int step = 0; step < steps; ++step) {
    apply_map_change(app);
    // Without a window the map change cannot reach the renderer's grade and sky; do what it does there.
    if (app.applied_map_name != run.applied_map) {
      run.applied_map = app.applied_map_name;
      auto graded = set_grade_lut(r, app.map_grade_lut);
      EXPECT_TRUE(graded.has_value()) << graded.error();
      apply_map_sky(r, app.map_sky ? &*app.map_sky : nullptr);
    }
    seat_bookkeeping(app);
    app.game->input_blocked = app.menu.visible;
    game_update(*app.game, kStepS);
    // The HUD as every drawn frame builds it: what it tracks over time (the spawn card's life, a
    // hidden target's fade) follows the flight, not only the one frame drawn at the end.
    game_build_hud(*app.game, run.models, hud_list);
  }
}

std::unique_ptr<PracticeRun> fly_practice() {
  auto run = std::make_unique<PracticeRun>();
  auto& hd = headless();
  // The HUD's state is the process's: an earlier run's kills, names or spawn would still show.
  reset_hud_process_state();
  // The renderer reads the fixed frame time once, when it is made; the shader clock then runs on
  // frames rather than on the wall clock.
  {
    const EnvGuard fixed("HV_FIXED_FRAME_DT", "0.016666666666666666");
    auto made = renderer_new(hd.device, hd.queue, TextureFormat::Rgba8UnormSrgb);
    EXPECT_TRUE(made.has_value()) << made.error();
    if (!made) return nullptr;
    run->renderer.emplace(std::move(*made));
  }
  Renderer& r = *run->renderer;
  // The models as the bring-up loads them.
  LoadedModels loaded = load_renderer_models(r, std::nullopt);
  run->models = std::move(loaded.catalog);
  run->ship_models = std::move(loaded.ships);

  // The App as the start-up leaves it, on the default look map.
  App& app = run->app;
  app.data_folder = std::filesystem::path(HV_SOURCE_DIR) / "data";
  app.look_map_name = "arena";
  app.applied_map_name = "arena";

  // The practice start and the loading card's hand-over to play, with the autopilot flying. The
  // menu holds the default controls, as the start-up's menu does.
  const menu::action::StartPractice practice{"lieutenant", "arena", "fighter", 3};
  auto game = build_practice_game(app, practice);
  EXPECT_TRUE(game.has_value()) << game.error();
  if (!game) return nullptr;
  app.menu = menu::new_menu(ClientSettings{}, game->input.profile, std::nullopt);
  install_new_game(app, std::move(*game));
  // What the display settings do to a renderer once it exists.
  apply_graphics_values(r, app.display);
  app.menu.state.practice_match = true;
  resume_play(app);
  app.game->autopilot_on = true;
  // The pilot's view key, pressed once: the chase view keeps the own fighter in the picture.
  toggle_camera_view(*app.game);

  fly_steps(*run, kSteps);
  EXPECT_EQ(app.applied_map_name, "arena");
  EXPECT_TRUE(app.game->sky_ready) << "arena's sky, with its skybox, is shown";
  EXPECT_FALSE(app.menu.visible);
  EXPECT_TRUE(app.game->session && session_welcomed(*app.game->session));
  return run;
}

// One frame through the shell's frame drawing, as the frame driver hands it over: the in-match
// overlays first, then the scene and the match's interface layers.
ShotImage draw_practice_frame(PracticeRun& run, std::uint32_t w, std::uint32_t h) {
  // The exposure adapts over the wall-clock time since the last drawn frame, at most a quarter
  // second of it. The flight between two pictures is seconds of play: taken as the longest step,
  // so how fast this machine flew and drew it cannot change the second picture.
  if (run.renderer->last_frame) run.renderer->last_frame = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  OffscreenSurface surface(*run.renderer, run.models, run.ship_models, w, h);
  std::vector<ui::UiQuad> quads = build_match_overlay(run.app, w, h, static_cast<float>(kStepS));
  render_app_frame(run.app, surface, quads, FrameStamps{});
  EXPECT_GT(surface.scene_instances, 0u);
  EXPECT_GT(surface.interface_quads, 0u) << "the version label is drawn";
  EXPECT_GT(surface.hud_instances, 0u) << "the HUD is drawn";
  return surface.read_back();
}

struct PlayRun {
  ShotImage image;
  ShotImage cockpit;  // the window's size, from the cockpit, with a target locked
  std::size_t ships_alive = 0;
  std::size_t projectiles = 0;
  std::optional<sim::ShipIndex> locked;
  double lock_fraction = 0.0;
  std::size_t chat_lines = 0;
};

// The kill feed's rows age on the HUD's wall clock, and a frame at the window's size can take
// seconds on a busy machine: put in just before each picture, each row is well inside its life
// when the frame is drawn, so it shows whole.
void fill_kill_feed() {
  clear_kill_feed();
  const double now = hud_clock_s();
  killfeed_push({"Bot 1", "autocannon", "Bot 2", false, false, false, now - 1.5}, now - 1.5);
  killfeed_push({"Bot 3", "concussion_missile", "Bot 1", false, false, false, now - 1.0}, now - 1.0);
  killfeed_push({"Pilot", "autocannon", "Bot 3", true, false, true, now - 0.8}, now - 0.8);
}

// One press of `key` through the pilot's own controls: held for a frame, let go for the next.
void press_key(PracticeRun& run, const std::string& key) {
  Game& game = *run.app.game;
  set_key_held(game.input, key, true);
  fly_steps(run, 1);
  set_key_held(game.input, key, false);
  fly_steps(run, 1);
}

// After the flight, what a pilot does for the cockpit picture, as inputs: the view key, a chat
// line typed and sent, the nearest-target key, two seconds of the autopilot turning onto that
// target, then the weapon key for the missiles and a second of the pilot's own controls, nose on
// the target, while the missile lock builds.
void fly_to_cockpit_lock(PracticeRun& run, PlayRun& out) {
  Game& game = *run.app.game;
  toggle_camera_view(game);
  EXPECT_EQ(game.camera.mode, CameraMode::Cockpit);
  MatchSession& s = *game.session;
  open_chat_input(s.chat);
  chat_input_type_text(s.chat, "tally one, engaging");
  send_chat_line(s);

  game.autopilot_on = false;
  press_key(run, game.input.profile.keys.nearest_target);
  EXPECT_TRUE(game.world.pilot_target.has_value()) << "the nearest-target key picks a target";
  game.autopilot_on = true;
  fly_steps(run, 120);
  game.autopilot_on = false;
  press_key(run, game.input.profile.keys.switch_weapon);
  fly_steps(run, 60);

  const sim::ShipState& own = game.world.ships[0];
  out.locked = own.lock_target;
  out.lock_fraction = sim::missile_lock_fraction(game.world, 0);
  out.chat_lines = s.chat.entries.size();
}

PlayRun fly_and_draw() {
  PlayRun out;
  const std::unique_ptr<PracticeRun> run = fly_practice();
  if (!run) return out;
  App& app = run->app;

  // The map change put arena's own objects in place of the generated field.
  const auto arena = sim::load_map(app.data_folder, std::nullopt, "arena");
  EXPECT_TRUE(arena.has_value()) << arena.error();
  if (arena) {
    EXPECT_EQ(app.game->map_objects.size(), arena->objects.size());
  }

  for (const auto& ship : app.game->world.ships) out.ships_alive += ship.alive ? 1 : 0;
  out.projectiles = app.game->world.projectiles.size();
  out.image = draw_practice_frame(*run, kW, kH);

  fly_to_cockpit_lock(*run, out);
  fill_kill_feed();
  out.cockpit = draw_practice_frame(*run, kCockpitW, kCockpitH);
  clear_kill_feed();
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

  // The cockpit frame: the target the key picked is locked, the chat line came back from the
  // match, and the picture is the same on both runs.
  ASSERT_EQ(first.cockpit.rgba.size(), std::size_t{kCockpitW} * kCockpitH * 4);
  EXPECT_TRUE(first.locked.has_value()) << "the lock builds on the picked target";
  EXPECT_GT(first.lock_fraction, 0.0);
  EXPECT_EQ(first.locked, second.locked);
  EXPECT_EQ(first.lock_fraction, second.lock_fraction);
  EXPECT_GE(first.chat_lines, 1u) << "the sent chat line is in the log";
  EXPECT_TRUE(first.cockpit.rgba == second.cockpit.rgba) << "two runs must read back the same bytes";
  EXPECT_TRUE(matches_golden("headless_play_arena_cockpit", first.cockpit));
}

// The HUD of a match as a pilot sees it at 1280 x 720: the nearest bot put 120 m ahead of the own
// fighter and locked, three chat lines and three kills in the feed; first from the cockpit, then
// from the chase view with the scoreboard held.
TEST(HeadlessPlay, MatchHudInCockpitAndChaseViewsMatchesGoldens) {
  constexpr std::uint32_t kHudW = 1280;
  constexpr std::uint32_t kHudH = 720;
  const std::uint8_t ao = ao_level();
  const std::unique_ptr<PracticeRun> run = fly_practice();
  ASSERT_TRUE(run);
  Game& game = *run->app.game;
  ASSERT_GE(game.world.ships.size(), 2u);
  game.autopilot_on = false;

  sim::ShipState& own = game.world.ships[0];
  own.alive = true;
  const sim::Vec3 forward = sim::quat_rotate(own.motion.orientation, {0.0, 0.0, -1.0});
  const sim::Vec3 right = sim::quat_rotate(own.motion.orientation, {1.0, 0.0, 0.0});
  const sim::Vec3 up = sim::quat_rotate(own.motion.orientation, {0.0, 1.0, 0.0});
  sim::ShipState& target = game.world.ships[1];
  target.alive = true;
  target.motion.position = sim::vadd(own.motion.position, sim::vadd(sim::vscale(forward, 120.0),
                                                                    sim::vadd(sim::vscale(right, 10.0), sim::vscale(up, 4.0))));
  target.motion.orientation = sim::quat_mul(own.motion.orientation, sim::Quat{0.0, 0.7071067811865476, 0.0, 0.7071067811865476});
  game.world.pilot_target = 1;
  own.lock_target = 1;
  own.chosen_target = 1;
  own.lock_timer_s = 10.0;

  MatchSession& s = *game.session;
  s.chat.entries.clear();
  s.chat.entries.push_back({"Bot 1", "on your six", false, 1.0f});
  s.chat.entries.push_back({"Bot 2", "breaking left", true, 1.0f});
  s.chat.entries.push_back({"", "Bot 3 joined the match", false, 1.0f});

  game.camera = camera_rig_new(own.motion);
  toggle_camera_view(game);  // from the chase view into the cockpit
  ASSERT_EQ(game.camera.mode, CameraMode::Cockpit);
  fill_kill_feed();
  const ShotImage cockpit = draw_practice_frame(*run, kHudW, kHudH);
  EXPECT_TRUE(matches_golden("match_hud_cockpit", cockpit));

  game.camera = camera_rig_new(own.motion);
  game.scoreboard_held = true;
  fill_kill_feed();
  const ShotImage chase = draw_practice_frame(*run, kHudW, kHudH);
  EXPECT_TRUE(matches_golden("match_hud_chase_scoreboard", chase));
  clear_kill_feed();
  set_ao_level(ao);
}

}  // namespace
}  // namespace headless_play_test
}  // namespace hv::client::test
