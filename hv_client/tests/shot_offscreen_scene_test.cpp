// The offscreen scene: the staged time in steps, the model file's kind, the shot's overlay over the
// 3-D frame, the map installed for the shot, and the staging of the screenshot tool on an offline
// game.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gpu_fixture.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/capture/screenshot_tool.hpp"
#include "hv_client/capture/shot_ui.hpp"
#include "hv_client/capture/tool_options.hpp"
#include "hv_client/game/frame_build.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/ship_model_set.hpp"
#include "hv_client/mesh/folders.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/capture/offscreen_scene.hpp"
#include "hv_sim/world/spawn.hpp"

namespace hv::client::test {
namespace shot_offscreen_scene_test {
namespace {

// The cases fit seconds times 60, rounded to the nearest whole step with a half rounding up: 0.5 s
// gives 30, 1/120 s gives 0.5 and so 1, and 0.004 s gives 0.24 and so 0. Zero, negative and NaN
// times give no steps. A huge or infinite time stops at 216000 steps, so a shot never asks for
// endless simulation.
TEST(OffscreenScene, StagedTimeRunsWholeStepsAndNeverForEver) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double seconds;
    std::uint64_t ticks;
  } cases[] = {{0.0, 0}, {-1.0, 0}, {nan, 0}, {-inf, 0}, {0.5, 30}, {6.0, 360}, {1.0 / 120.0, 1},
               {0.004, 0}, {1e300, 216000}, {inf, 216000}};
  for (const auto& c : cases) EXPECT_EQ(shot_tick_count(c.seconds), c.ticks) << c.seconds;
}

// Without the second argument, only the short lower-case extension counts. With it, the long
// extension counts too. Upper-case forms, other extensions and a bare name with no dot are refused
// either way.
TEST(OffscreenScene, OnlyLowerCasePackExtensionsReadAsShipPacks) {
  const struct {
    const char* path;
    bool at_bring_up;
    bool in_a_shot;
  } cases[] = {{"models/fighter.hvpk", true, true}, {"fighter.hvpack", false, true}, {"fighter.HVPK", false, false},
               {"fighter.HVPACK", false, false},    {"fighter.glb", false, false},   {"hvpk", false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(is_ship_pack_path(c.path), c.at_bring_up) << c.path;
    EXPECT_EQ(is_ship_pack_path(c.path, true), c.in_a_shot) << c.path;
  }
}

// The same scene is drawn twice: once through render_shot_image with the neutral overlay values,
// and once by render_frame into a texture this test makes and reads back. Byte-equal pictures show
// that the shot adds nothing over the 3-D frame when nothing is asked for.
TEST(OffscreenScene, WithoutInterfaceOrStoredValuesTheShotIsTheSceneAlone) {
  HeadlessDevice& d = headless();
  auto made = renderer_new(d.device, d.queue, gpu::TextureFormat::Rgba8UnormSrgb);
  ASSERT_TRUE(made) << made.error();
  Renderer& r = *made;
  // The second renderer later gets the same fixed step and models, so a difference between the
  // pictures could only come from the shot's own overlay.
  r.fixed_frame_dt = 1.0f / 60.0f;
  const LoadedModels models = load_renderer_models(r, std::nullopt);
  auto game = game_new(find_data_folder());
  ASSERT_TRUE(game) << game.error();
  FrameDrawList list = game_build_frame(*game, models.catalog);
  const FrameCamera camera = game_camera_params(*game, 64.0f / 36.0f);

  // The values a shot leaves when nothing asked for a picture, a dim or sprites.
  set_shot_backdrop_picture(std::nullopt);
  set_shot_backdrop_dim(0.3f);
  set_shot_overlay_items({});
  auto shot = render_shot_image(r, 64, 36, camera, list, {});
  ASSERT_TRUE(shot) << shot.error();
  ASSERT_EQ(shot->rgba.size(), 64u * 36u * 4u);

  // A separate renderer, so the reference draw starts from fresh state rather than from whatever
  // the shot left in the first one.
  auto made_again = renderer_new(d.device, d.queue, gpu::TextureFormat::Rgba8UnormSrgb);
  ASSERT_TRUE(made_again);
  made_again->fixed_frame_dt = 1.0f / 60.0f;
  load_renderer_models(*made_again, std::nullopt);
  gpu::TextureDescriptor td;
  td.size = {64, 36, 1};
  td.format = gpu::TextureFormat::Rgba8UnormSrgb;
  // Render attachment lets render_frame draw into the texture, and copy source lets
  // read_back_texture copy it out.
  td.usage = gpu::TextureUsage::kRenderAttachment | gpu::TextureUsage::kCopySrc;
  auto target = d.device.create_texture(td);
  ASSERT_TRUE(target);
  auto view = target->create_view();
  ASSERT_TRUE(view);
  ASSERT_TRUE(render_frame(*made_again, *view, 64, 36, camera, list));
  const ShotImage scene = read_back_texture(d.device, d.queue, *target, 64, 36);
  EXPECT_EQ(shot->rgba, scene.rgba);
}

// A shot of a fresh offline game on `map`, small and without simulated time.
std::expected<OffscreenShot, ShotFailure> small_shot(Game& game, std::string map, std::uint32_t w = 32,
                                                     std::uint32_t h = 18) {
  OffscreenRequest request;
  request.seconds = 0.0;
  request.width = w;
  request.height = h;
  request.msaa_samples = 1;
  request.map_name = std::move(map);
  return build_offscreen_scene(game, request, nullptr);
}

// Both maps render at the asked size on a real adapter. Only event_horizon leaves the game without
// map objects, while arena keeps its own. Either way, the shot leaves the game's input blocked.
TEST(OffscreenScene, AMapOnBlackStandsWithoutItsObjects) {
  for (const char* map : {"event_horizon", "arena"}) {
    auto game = game_new(find_data_folder());
    ASSERT_TRUE(game) << game.error();
    auto shot = small_shot(*game, map);
    ASSERT_TRUE(shot) << shot.error().message;
    EXPECT_EQ(shot->image.width, 32u);
    EXPECT_EQ(shot->image.rgba.size(), 32u * 18u * 4u);
    EXPECT_FALSE(shot->adapter_label.empty());
    EXPECT_EQ(game->map_objects.empty(), std::string(map) == "event_horizon") << map;
    EXPECT_TRUE(game->input_blocked);
  }
}

// Zero width, zero height and a width in the billions are each refused with bad_size rather than
// drawn.
TEST(OffscreenScene, SizesNoPictureCanHaveAreRefusedBeforeDrawing) {
  auto game = game_new(find_data_folder());
  ASSERT_TRUE(game) << game.error();
  for (const auto& [w, h] : {std::pair{0u, 18u}, {32u, 0u}, {4'000'000'000u, 18u}}) {
    auto shot = small_shot(*game, "arena", w, h);
    ASSERT_FALSE(shot) << w << "x" << h;
    EXPECT_EQ(shot.error().kind, ShotFailureKind::bad_size) << shot.error().message;
  }
}

// ---- staging ----

struct Staged {
  Game game;
  // Messages stage_screenshot writes for options it could not carry out; each failing case below
  // yields exactly one.
  std::vector<std::string> lines;
};

// Puts the program name and the screenshot flag with its output file ahead of the test's options,
// so read_shot_staging parses a whole command line. What it read is then applied to a fresh
// offline game.
Staged staged(std::vector<std::string> options) {
  options.insert(options.begin(), {"hv_client", "--screenshot", "out.png"});
  auto game = game_new(find_data_folder());
  if (!game) ADD_FAILURE() << game.error();
  Staged out{std::move(*game), {}};
  ShotStagingRead read = read_shot_staging(options);
  stage_screenshot(out.game, read.staging, out.lines);
  return out;
}

// Two points are near when the length of their difference is under the tolerance, 1e-6 by default.
bool near(const sim::Vec3& a, const sim::Vec3& b, double tolerance = 1e-6) {
  return sim::vlength(sim::vsub(a, b)) < tolerance;
}

// The four numbers are a position and a yaw in degrees. Ship 0 is the player's own ship, moved and
// turned with no complaint line.
TEST(ScreenshotStaging, PlayerAtWithFourNumbersRespawnsFacingTheYaw) {
  Staged s = staged({"--player-at", "100,20,-50,90"});
  const sim::ShipMotion& own = s.game.world.ships[0].motion;
  EXPECT_TRUE(near(own.position, {100.0, 20.0, -50.0}));
  // Yaw 90 degrees turns the nose (local -z) to world -x.
  EXPECT_TRUE(near(sim::quat_rotate(own.orientation, {0.0, 0.0, -1.0}), {-1.0, 0.0, 0.0}));
  EXPECT_TRUE(s.lines.empty());
}

// A fresh game holds two ships, so the spawned carrier is index 2. It stands still and becomes the
// pilot's target, and --house 4 sets both entries of ship_houses. The orbit's last number is the
// distance, 400 m, and its middle number is the pitch.
TEST(ScreenshotStaging, OrbitLooksAtTheSpawnedShipFromTheDistanceGiven) {
  Staged s = staged({"--spawn-ship", "carrier", "--orbit", "30,10,400", "--house", "4"});
  sim::SimWorld& world = s.game.world;
  ASSERT_EQ(world.ships.size(), 3u);
  const sim::ShipMotion& ship = world.ships[2].motion;
  EXPECT_EQ(world.ships[2].class_name, "carrier");
  EXPECT_TRUE(near(ship.velocity, {0.0, 0.0, 0.0}));
  EXPECT_EQ(world.pilot_target, 2u);
  EXPECT_EQ(s.game.ship_houses, (std::vector<std::uint64_t>{4, 4}));
  const CameraRig& cam = s.game.camera;
  EXPECT_EQ(cam.mode, CameraMode::Detached);
  EXPECT_NEAR(sim::vlength(sim::vsub(cam.position, ship.position)), 400.0, 1e-6);
  // The camera looks along its -z at the ship, level on the world's horizon.
  const sim::Vec3 look = sim::quat_rotate(cam.orientation, {0.0, 0.0, -1.0});
  EXPECT_TRUE(near(look, sim::vscale(sim::vsub(ship.position, cam.position), 1.0 / 400.0), 1e-9));
  // The camera's right axis has no up part, so the view is not rolled.
  EXPECT_NEAR(sim::quat_rotate(cam.orientation, {1.0, 0.0, 0.0})[1], 0.0, 1e-9);
  // The camera stands above the ship: pitch 10 degrees.
  EXPECT_NEAR(cam.position[1] - ship.position[1], 400.0 * std::sin(10.0 * sim::kDegToRad), 1e-6);
}

// Each failing option leaves one line and the scene as it was. An unknown class spawns nothing (2
// ships), while a known one still spawns (3). No part is aimed at, the camera stays attached, and
// a spawned ship keeps more hull than a wreck's 20. A pitch of 90 would put the camera straight
// above the ship.
TEST(ScreenshotStaging, WhatCannotBeStagedIsOneLineAndLeavesTheScene) {
  const struct {
    std::vector<std::string> options;
    std::string line;
    std::size_t ships;
  } cases[] = {
      {{"--spawn-ship", "dreadnought", "--wreck"}, "--spawn-ship: no ship class `dreadnought`", 2},
      {{"--spawn-ship", "fighter", "--wreck"}, "--wreck: `fighter` is not a capital ship", 3},
      {{"--spawn-ship", "fighter", "--aim-part", "bridge"}, "--aim-part: `fighter` is not a capital ship", 3},
      {{"--spawn-ship", "carrier", "--aim-part", "keel"}, "--aim-part: `carrier` has no part `keel`", 3},
      {{"--spawn-ship", "carrier", "--orbit", "0,90,400"},
       "--orbit: the camera would stand on the ship or straight above it; the view is kept", 3},
  };
  for (const auto& c : cases) {
    Staged s = staged(c.options);
    EXPECT_EQ(s.lines, std::vector<std::string>{c.line}) << c.options[1];
    EXPECT_EQ(s.game.world.ships.size(), c.ships) << c.options[1];
    EXPECT_FALSE(s.game.world.pilot_target_part) << c.options[1];
    EXPECT_NE(s.game.camera.mode, CameraMode::Detached) << c.options[1];
    if (s.game.world.ships.size() > 2) {
      EXPECT_GT(s.game.world.ships[2].hull, 20.0) << c.options[1];
    }
  }
}

// --wreck zeroes the hit points of exactly the parts listed in kWreckParts, leaves the rest, and
// drops the hull to 20. --aim-part then targets the part whose id matches, by its index in the
// definition.
TEST(ScreenshotStaging, AWreckedCapitalLosesItsPartsAndTheAimedPartIsTaken) {
  Staged s = staged({"--spawn-ship", "carrier", "--wreck", "--aim-part", "gen_fore"});
  EXPECT_TRUE(s.lines.empty());
  const sim::ShipState& carrier = s.game.world.ships[2];
  const sim::ShipDef& def = sim::ship_def_of(s.game.world, carrier);
  ASSERT_TRUE(def.capital && carrier.capital);
  for (std::size_t i = 0; i < def.capital->parts.size(); ++i) {
    const std::string& id = def.capital->parts[i].id;
    const bool wrecked = std::ranges::find(kWreckParts, std::string_view(id)) != std::end(kWreckParts);
    EXPECT_EQ(carrier.capital->part_hp[i] == 0.0, wrecked) << id;
    if (id == "gen_fore") {
      EXPECT_EQ(s.game.world.pilot_target_part, i);
    }
  }
  EXPECT_EQ(carrier.hull, 20.0);
}

// --screen main turns the menu backdrop on, and arming does not. --sky-only hides the world.
// --look-yaw takes degrees, stores radians and sets the look stick. --eye-offset becomes the
// camera's view offset.
TEST(ScreenshotStaging, TheMainMenuScreenTurnsTheBackdropSceneOn) {
  EXPECT_TRUE(staged({"--screen", "main"}).game.menu_backdrop.has_value());
  EXPECT_FALSE(staged({"--screen", "arming"}).game.menu_backdrop.has_value());
  Staged s = staged({"--sky-only", "--look-yaw", "30", "--eye-offset", "0,1,2"});
  EXPECT_TRUE(s.game.world_hidden);
  EXPECT_NEAR(s.game.camera.look_yaw, 30.0 * sim::kDegToRad, 1e-12);
  ASSERT_TRUE(s.game.look_stick);
  EXPECT_TRUE(near(s.game.camera.view_offset, {0.0, 1.0, 2.0}));
}

}  // namespace
}  // namespace shot_offscreen_scene_test
}  // namespace hv::client::test
