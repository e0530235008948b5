#include "golden.hpp"
#include "gpu_fixture.hpp"
#include "hud_process_state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/map_change.hpp"
#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/game/debris.hpp"
#include "hv_client/game/effect_billboards.hpp"
#include "hv_client/game/effect_spawners.hpp"
#include "hv_client/game/frame_build.hpp"
#include "hv_client/game/frame_effects.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/game/ship_model_instances.hpp"
#include "hv_client/game/ship_model_set.hpp"
#include "hv_client/game/step_effects.hpp"
#include "hv_client/render/map_scene.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/render/sky.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client::test {
namespace match_frame_golden_test {
namespace {

using namespace hv::gpu;
namespace fs = std::filesystem;

// The renderer with the game's own models, and a fresh offline `Game` on the game's own data.
class MatchFrameDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = renderer_new(headless().device, headless().queue, TextureFormat::Rgba8UnormSrgb);
    ASSERT_TRUE(made.has_value()) << made.error();
    renderer_.emplace(std::move(*made));
    // The models as the bring-up loads them.
    LoadedModels loaded = load_renderer_models(*renderer_, std::nullopt);
    catalog_.emplace(std::move(loaded.catalog));
    ships_ = std::move(loaded.ships);
  }

  // The frame's lists with the fighters and bombers handed to the renderer as models, as the
  // window's scene draw does.
  FrameDrawList build_with_ship_models(const Game& g) {
    FrameDrawList list = game_build_frame(g, *catalog_);
    std::vector<ModelDraw> ship_draws;
    EXPECT_TRUE(game_ship_model_draws(g, *catalog_, ships_, list, ship_draws));
    set_ship_model_draws(*renderer_, std::move(ship_draws));
    return list;
  }

  // The default look map's sky applied to the renderer and marked on `g`, as the client does.
  void apply_arena_sky(Game& g) {
    const fs::path data = fs::path(HV_SOURCE_DIR) / "data";
    const std::optional<MapSky> sky = load_scene_sky(load_map_scene(data, std::nullopt, "arena"), data, std::nullopt, "arena");
    ASSERT_TRUE(sky && sky->images);
    apply_map_sky(*renderer_, &*sky);
    mark_game_sky(g, sky);
  }

  static Game shipped_game() {
    auto created = game_new(std::filesystem::path(HV_SOURCE_DIR) / "data", std::nullopt);
    EXPECT_TRUE(created.has_value()) << created.error();
    return std::move(*created);
  }

  // The frame of `g` through the whole pass order, read back.
  ShotImage draw(const Game& g, const FrameDrawList& list, uint32_t w, uint32_t h) {
    const FrameCamera camera = game_camera_params(g, static_cast<float>(w) / static_cast<float>(h));
    auto target = make_texture(TextureFormat::Rgba8UnormSrgb, w, h,
                               TextureUsage::kRenderAttachment | TextureUsage::kCopySrc | TextureUsage::kTextureBinding);
    auto done = render_frame(*renderer_, *target.create_view(), w, h, camera, list);
    EXPECT_TRUE(done.has_value()) << done.error();
    return read_back_texture(headless().device, headless().queue, target, w, h);
  }

  std::optional<Renderer> renderer_;
  std::optional<ModelCatalog> catalog_;
  ShipModelSets ships_;
};

// Places relative to where the own ship starts: metres forward, right and up of it.
struct OwnShipFrame {
  explicit OwnShipFrame(const sim::ShipMotion& own)
      : origin(own.position),
        forward(sim::quat_rotate(own.orientation, {0.0, 0.0, -1.0})),
        right(sim::quat_rotate(own.orientation, {1.0, 0.0, 0.0})),
        up(sim::quat_rotate(own.orientation, {0.0, 1.0, 0.0})) {}

  sim::Vec3 ahead(double f, double x, double y) const {
    return sim::vadd(origin, sim::vadd(sim::vscale(forward, f), sim::vadd(sim::vscale(right, x), sim::vscale(up, y))));
  }

  sim::Vec3 origin, forward, right, up;
};

// The match frame as a player sees it: the own fighter from the chase camera, three hostile
// fighters ahead with their markings, the default rock field, bolts coming in, and the backdrop,
// with the HUD's markers and spawn card, drawn through the whole pass order from the game's own
// data.
TEST_F(MatchFrameDraw, ChaseViewMatchesGolden) {
  Game g = shipped_game();
  const sim::ShipMotion own = g.world.ships[0].motion;  // a copy: the ship list grows below
  const OwnShipFrame at(own);
  // Hostiles ahead, turned towards the own ship.
  const sim::ShipState hostile = g.world.ships[1];
  g.world.ships.resize(4, hostile);
  const double offsets[3][3] = {{45, -16, 2}, {70, 18, 9}, {110, 4, -8}};
  for (int k = 0; k < 3; ++k) {
    sim::ShipMotion& m = g.world.ships[1 + k].motion;
    m.position = at.ahead(offsets[k][0], offsets[k][1], offsets[k][2]);
    m.orientation = sim::quat_mul(own.orientation, sim::Quat{0.0, 1.0, 0.0, 0.0});
  }
  // Bolts from the nearest hostile towards the own ship.
  g.world.projectiles.clear();
  for (int k = 0; k < 4; ++k) {
    sim::Projectile p;
    p.weapon_id = "autocannon";
    p.owner = 1;
    p.position = at.ahead(70.0 - 14.0 * k, -11.0 + 2.5 * k, 3.0 - 0.6 * k);
    p.velocity = sim::vscale(at.forward, -600.0);
    g.world.projectiles.push_back(p);
  }
  g.camera = camera_rig_new(own);  // chase, seated behind and above
  // The HUD as at the start of a match: its spawn card fully shown, no kills, no names.
  reset_hud_process_state();
  // Under the sky of the default look map, as the client applies it.
  ASSERT_NO_FATAL_FAILURE(apply_arena_sky(g));

  const FrameDrawList list = build_with_ship_models(g);
  ASSERT_FALSE(list.instances.empty());
  EXPECT_TRUE(matches_golden("match_frame_chase", draw(g, list, 320, 180)));
}

// The shipped fighter's cockpit in flight: its model lit as a cabin with its lenses, the throttle
// lever and canopy, the glass dome over the view, a hostile ahead and the HUD on the panel.
TEST_F(MatchFrameDraw, CockpitViewInFlightMatchesGolden) {
  Game g = shipped_game();
  const OwnShipFrame at(g.world.ships[0].motion);
  g.world.ships[1].motion.position = at.ahead(90.0, 12.0, 6.0);
  g.world.projectiles.clear();
  g.camera = camera_rig_new(g.world.ships[0].motion);
  toggle_camera_view(g);
  ASSERT_EQ(g.camera.mode, CameraMode::Cockpit);
  reset_hud_process_state();
  ASSERT_NO_FATAL_FAILURE(apply_arena_sky(g));

  const FrameDrawList list = build_with_ship_models(g);
  ASSERT_TRUE(catalog_->cockpits.cockpits.at("cockpit").has_model) << "the shipped cockpit model did not load";
  ASSERT_GE(list.model_draws.size(), 4u);
  EXPECT_EQ(list.model_draws[0].model_index, catalog_->cockpits.cockpits.at("cockpit").model);
  EXPECT_TRUE(matches_golden("match_frame_cockpit", draw(g, list, 320, 180)));
}

// A fight from the chase camera with every gun the game ships firing across the view, each in a
// lane of its own, its ordnance flying among them, and a kill feed that names a weapon in every
// row: each gun's bolts have their own look and each row its weapon's icon.
TEST_F(MatchFrameDraw, AFightInTheChaseViewShowsEachGunsBoltsAndTheKillFeedsIcons) {
  Game g = shipped_game();
  const sim::ShipMotion own = g.world.ships[0].motion;
  const OwnShipFrame at(own);
  g.world.ships[1].motion.position = at.ahead(160.0, 30.0, 14.0);
  g.world.projectiles.clear();
  g.map_objects.clear();  // no rocks in front of the lanes
  const char* guns[] = {"autocannon", "laser_cannon", "gatling", "ion_cannon", "laser_piercer",
                        "laser_burst", "scatter_gun", "corvette_cannon", "ion_pulse"};
  std::uint32_t shot = 0;
  for (int lane = 0; lane < 9; ++lane) {
    for (int k = 0; k < 3; ++k) {
      sim::Projectile p;
      p.weapon_id = guns[lane];
      p.owner = 1;
      p.shot_id = ++shot;
      p.position = at.ahead(90.0 + 6.0 * lane, -36.0 + 30.0 * k + 4.0 * (lane % 2), 26.0 - 6.5 * lane);
      p.velocity = sim::vscale(at.right, 700.0);
      g.world.projectiles.push_back(p);
    }
  }
  const char* ordnance[] = {"concussion_missile", "dart_missile", "torpedo", "rocket"};
  for (int k = 0; k < 4; ++k) {
    sim::Projectile p;
    p.weapon_id = ordnance[k];
    p.owner = 1;
    p.shot_id = ++shot;
    p.position = at.ahead(80.0 + 6.0 * k, -60.0 + 32.0 * k, 40.0);
    p.velocity = sim::vadd(sim::vscale(at.forward, -60.0), sim::vscale(at.right, 200.0));
    g.world.projectiles.push_back(p);
  }
  g.camera = camera_rig_new(own);
  reset_hud_process_state();
  const double now = hud_clock_s();
  const char* kills[][3] = {{"Vesk", "laser_piercer", "Orlo"}, {"Tarn", "concussion_missile", "Mire"},
                            {"Pilot", "gatling", "Bot 2"},     {"Bot 3", "torpedo", "Hale"},
                            {"Bot 1", "ion_cannon", "Pilot"}};
  for (int k = 0; k < 5; ++k) {
    const double when = now - 2.0 + 0.3 * k;
    killfeed_push({kills[k][0], kills[k][1], kills[k][2], k % 2 == 0, k % 2 == 1, k == 2, when}, when);
  }
  ASSERT_NO_FATAL_FAILURE(apply_arena_sky(g));
  const FrameDrawList list = build_with_ship_models(g);
  EXPECT_TRUE(matches_golden("match_frame_fight_weapons", draw(g, list, 1280, 720)));
  reset_hud_process_state();
}

// Both shipped cockpits as a pilot sees them at 1280 x 720: the fighter's model and the bomber's
// flat cabin, a hostile locked ahead so the target panel and its power pips show, every bar,
// dial, caption and the power strip on the panel.
TEST_F(MatchFrameDraw, FighterAndBomberCockpitsShowEveryInstrument) {
  for (const char* ship : {"fighter", "bomber"}) {
    SCOPED_TRACE(ship);
    Game g = shipped_game();
    sim::ShipState& own = g.world.ships[0];
    own.class_name = ship;
    const OwnShipFrame at(own.motion);
    sim::ShipState& target = g.world.ships[1];
    target.alive = true;
    target.motion.position = at.ahead(140.0, 14.0, 10.0);
    g.world.pilot_target = 1;
    own.lock_target = 1;
    own.chosen_target = 1;
    own.lock_timer_s = 10.0;
    g.world.projectiles.clear();
    g.camera = camera_rig_new(own.motion);
    toggle_camera_view(g);
    ASSERT_EQ(g.camera.mode, CameraMode::Cockpit);
    reset_hud_process_state();
    ASSERT_NO_FATAL_FAILURE(apply_arena_sky(g));
    const FrameDrawList list = build_with_ship_models(g);
    EXPECT_TRUE(matches_golden(std::string("cockpit_instruments_") + ship, draw(g, list, 1280, 720)));
  }
}

// The ships as models from the chase camera: the own fighter, two bombers off its nose and the
// carrier beyond them with its launch machinery at rest, under arena's sky.
TEST_F(MatchFrameDraw, ShipModelsInTheChaseViewMatchGolden) {
  Game g = shipped_game();
  ASSERT_TRUE(ships_.fighter && ships_.bomber);
  ASSERT_TRUE(catalog_->capital_rigs.contains("carrier"));
  const sim::ShipMotion own = g.world.ships[0].motion;
  const OwnShipFrame at(own);
  const sim::ShipState other = g.world.ships[1];
  g.world.ships.resize(4, other);
  const char* classes[3] = {"bomber", "bomber", "carrier"};
  const double offsets[3][3] = {{22, -12, -1}, {28, 12, 0}, {800, 170, 20}};
  for (int k = 0; k < 3; ++k) {
    sim::ShipState& s = g.world.ships[1 + k];
    s.class_name = classes[k];
    s.alive = true;
    s.motion.position = at.ahead(offsets[k][0], offsets[k][1], offsets[k][2]);
    // Turned across the view, so each shows its length.
    s.motion.orientation = sim::quat_mul(own.orientation, sim::Quat{0.0, 0.38268343236508978, 0.0, 0.92387953251128674});
  }
  g.world.projectiles.clear();
  g.launch_clocks.clear();
  g.map_objects.clear();  // no rocks in front of the ships
  g.camera = camera_rig_new(own);
  reset_hud_process_state();
  ASSERT_NO_FATAL_FAILURE(apply_arena_sky(g));

  const FrameDrawList list = build_with_ship_models(g);
  // The carrier's hull and its rig's parts are among the frame's model draws; the fighter and the
  // bombers went to the renderer.
  EXPECT_GT(list.model_draws.size(), 1u);
  EXPECT_GE(renderer_->ship_model_draws.size(), 3u);
  EXPECT_TRUE(matches_golden("match_frame_ship_models", draw(g, list, 320, 180)));
}

// Ships flown straight on at their speed for `frames` frames of `dt`, the particles updated each
// frame as the game does, so that trails and effects are as a running match leaves them.
void fly_particles(Game& g, int frames, double dt) {
  for (int i = 0; i < frames; ++i) {
    for (sim::ShipState& ship : g.world.ships) {
      ship.motion.position = sim::vadd(ship.motion.position, sim::vscale(ship.motion.velocity, dt));
    }
    update_game_particles(g, dt);
  }
}

// A dogfight as the chase camera sees it: two hostiles crossing ahead with their engines lit and
// trails behind them, bolts coming in, a missile on its way out, and an explosion gone off a
// moment ago. Everything comes from fixed values, so two runs draw the same bytes.
Game dogfight_game(Game g) {
  const OwnShipFrame at(g.world.ships[0].motion);
  // Everything is placed by where it is after 0.8 s of flight, relative to the own ship then.
  constexpr double kFlightS = 0.8;
  constexpr double kOwnSpeed = 120.0;
  const auto at_end = [&](double f, double x, double y) { return at.ahead(f + kOwnSpeed * kFlightS, x, y); };
  g.world.ships[0].motion.velocity = sim::vscale(at.forward, kOwnSpeed);
  const sim::Quat own_turn = g.world.ships[0].motion.orientation;
  const sim::ShipState hostile = g.world.ships[1];
  g.world.ships.resize(3, hostile);
  // Two hostiles crossing ahead, side-on so their engines and trails show.
  const auto crossing = [&](sim::ShipState& ship, const sim::Vec3& end, double speed) {
    ship.motion.velocity = sim::vscale(at.right, speed);
    ship.motion.orientation = sim::quat_mul(
        own_turn, sim::quat_from_axis_angle({0.0, 1.0, 0.0}, speed < 0.0 ? 0.5 * sim::kPi : -0.5 * sim::kPi));
    ship.motion.position = sim::vsub(end, sim::vscale(ship.motion.velocity, kFlightS));
  };
  crossing(g.world.ships[1], at_end(45.0, 9.0, 4.0), -150.0);
  crossing(g.world.ships[2], at_end(80.0, -16.0, -3.0), 140.0);
  fly_particles(g, 20, kFlightS / 32.0);
  // A third fighter blows up 0.3 s before the frame.
  spawn_explosion_effects(g.particles, at_end(160.0, 40.0, 22.0), sim::vscale(at.right, 20.0), 8.0);
  fly_particles(g, 12, kFlightS / 32.0);

  g.world.projectiles.clear();
  for (int k = 0; k < 4; ++k) {
    sim::Projectile p;
    p.weapon_id = "autocannon";
    p.owner = 1;
    p.shot_id = static_cast<std::uint32_t>(k);
    p.position = at_end(50.0 - 11.0 * k, 8.0 - 2.5 * k, 4.0 - 0.8 * k);
    p.velocity = sim::vscale(at.forward, -600.0);
    g.world.projectiles.push_back(p);
  }
  sim::Projectile missile;
  missile.weapon_id = "concussion_missile";
  missile.position = at_end(40.0, -8.0, 2.0);
  missile.velocity = sim::vadd(sim::vscale(at.forward, 260.0), sim::vscale(at.right, -30.0));
  g.world.projectiles.push_back(missile);
  g.camera = camera_rig_new(g.world.ships[0].motion);
  return g;
}

TEST_F(MatchFrameDraw, DogfightWithEnginesBoltsMissileAndExplosionMatchesGolden) {
  // The HUD as at the start of a match for each run (its state lives as long as the process).
  reset_hud_process_state();
  const Game first_game = dogfight_game(shipped_game());
  const ShotImage first = draw(first_game, game_build_frame(first_game, *catalog_), 320, 180);
  reset_hud_process_state();
  const Game second_game = dogfight_game(shipped_game());
  const ShotImage second = draw(second_game, game_build_frame(second_game, *catalog_), 320, 180);
  EXPECT_TRUE(first.rgba == second.rgba) << "two runs must read back the same bytes";
  EXPECT_TRUE(matches_golden("match_frame_dogfight", first));
}

// A hostile fighter destroyed 0.7 s before the frame, 45 m ahead and to the right of the chase
// camera: its hull in fragments flying apart with smoke and embers and its canopy tumbling away; a
// chaff cloud just released up to the left and a vapour cloud hanging below it. Two runs draw the
// same bytes.
Game wreckage_game(Game g) {
  const OwnShipFrame at(g.world.ships[0].motion);
  sim::ShipState& victim = g.world.ships[1];
  g.map_objects.clear();  // open space, so the wreckage shows against the stars
  victim.motion.position = at.ahead(45.0, 14.0, 7.0);
  victim.motion.velocity = sim::vscale(at.right, -25.0);
  victim.motion.orientation = sim::quat_mul(g.world.ships[0].motion.orientation,
                                            sim::quat_from_axis_angle({0.0, 1.0, 0.0}, 0.5 * sim::kPi));
  g.sound_cues.push_back({cue::explosion_craft, false, 1});
  break_up_destroyed_ships(g, 0);
  victim.alive = false;
  for (int i = 0; i < 42; ++i) {
    update_debris_pieces(g.debris, 1.0 / 60.0);
    emit_debris_smoke(g.debris, g.particles, 1.0 / 60.0);
    advance_effect_bodies(g.effect_bodies, 1.0 / 60.0);
    update_game_particles(g, 1.0 / 60.0);
  }
  sim::VapourCloud chaff;
  chaff.position = at.ahead(60.0, -30.0, 12.0);
  chaff.age_s = 0.1;
  chaff.sight_s = 8.0;
  sim::VapourCloud vapour;
  vapour.position = at.ahead(110.0, -40.0, -12.0);
  vapour.age_s = 6.0;
  vapour.sight_s = 30.0;
  vapour.sensor_s = 14.0;
  vapour.radius_m = 35.0;
  g.world.vapour_clouds = {chaff, vapour};
  g.world.projectiles.clear();
  g.camera = camera_rig_new(g.world.ships[0].motion);
  return g;
}

TEST_F(MatchFrameDraw, WreckageWithEmbersChaffAndVapourMatchesGolden) {
  const Game first_game = wreckage_game(shipped_game());
  const FrameDrawList list = game_build_frame(first_game, *catalog_);
  ASSERT_FALSE(first_game.debris.pieces.empty());
  ASSERT_FALSE(first_game.debris.glows.empty());
  EXPECT_EQ(list.cloud_billboards.size(), kVapourPuffs);
  EXPECT_EQ(list.vapour_clouds.size(), 1u);
  // Embers flicker with the shaders' clock and the renderer carries state from frame to frame: both
  // draws start from the same first frame at a fixed clock, so the time a busy machine takes between
  // them cannot show in the pixels.
  const auto first_frame = [this] {
    renderer_->fixed_frame_dt = 0.0f;
    renderer_->frame_count = 0;
    renderer_->last_frame.reset();
    renderer_->last_view_proj.reset();
    renderer_->exposure_snap = true;
  };
  first_frame();
  const ShotImage first = draw(first_game, list, 480, 270);
  const Game second_game = wreckage_game(shipped_game());
  first_frame();
  const ShotImage second = draw(second_game, game_build_frame(second_game, *catalog_), 480, 270);
  EXPECT_TRUE(first.rgba == second.rgba) << "two runs must read back the same bytes";
  EXPECT_TRUE(matches_golden("match_frame_wreckage", first));
}

// Trails grow with the frame rate and nothing caps the list: at 240 frames a second with 16 ships
// the renderer's billboard buffer grows until it holds every record of the frame.
TEST_F(MatchFrameDraw, EveryBillboardOfA16ShipFightAt240HzIsDrawn) {
  Game g = shipped_game();
  const sim::ShipState hostile = g.world.ships[1];
  g.world.ships.resize(16, hostile);
  for (std::size_t i = 0; i < g.world.ships.size(); ++i) {
    sim::ShipMotion& m = g.world.ships[i].motion;
    const double k = static_cast<double>(i);
    m.position = {k * 30.0 - 240.0, 8.0 * k, -150.0 - 10.0 * k};
    m.velocity = {0.0, 0.0, -200.0};
    m.orientation = {};
  }
  fly_particles(g, 240, 1.0 / 240.0);
  g.camera = camera_rig_new(g.world.ships[0].motion);
  const FrameDrawList list = game_build_frame(g, *catalog_);
  const auto drawn = static_cast<std::size_t>(
      std::ranges::count_if(list.billboards, [](const Billboard& b) { return b.shape[3] >= 0.0f; }));
  ASSERT_GT(drawn, std::size_t{3} * kInitialBillboardCapacity);  // the buffer grew twice
  draw(g, list, 160, 90);
  EXPECT_EQ(renderer_->scratch.drawn_billboards, drawn);
  EXPECT_GE(renderer_->billboard_capacity, drawn);
}

// The shipped pylon map from a fixed camera inside its fence: a lattice tower with its ring
// lights and lamp heads, the energy walls and beam edges to its neighbours, under the map's own
// sky.
TEST_F(MatchFrameDraw, PylonMapMatchesGolden) {
  Game g = shipped_game();
  const fs::path data = fs::path(HV_SOURCE_DIR) / "data";
  const MapScene scene = load_map_scene(data, std::nullopt, "palisade");
  ASSERT_TRUE(scene.map);
  install_in_game(g, scene.map);
  ASSERT_EQ(g.pylons.size(), 8u);
  g.world.time_s = 2.0;
  g.camera.mode = CameraMode::Detached;
  // Inside the fence near its second tower, looking along the wall to the first: the towers stand
  // in their glowing walls, the nearer one beside the view.
  const sim::Vec3 first = g.pylons[0].position;
  const sim::Vec3 second = g.pylons[1].position;
  const sim::Vec3 along = sim::vsub(first, second);
  const sim::Vec3 inward = sim::vscale(sim::vnormalize_or(sim::vadd(first, second), {1.0, 0.0, 0.0}), -350.0);
  g.camera.position = sim::vadd(sim::vadd(second, sim::vscale(along, 0.12)), sim::vadd(inward, {0.0, 120.0, 0.0}));
  const sim::Vec3 look = sim::vsub(first, g.camera.position);
  g.camera.orientation = sim::quat_from_axis_angle({0.0, 1.0, 0.0}, std::atan2(-look[0], -look[2]));
  reset_hud_process_state();
  const std::optional<MapSky> sky = load_scene_sky(scene, data, std::nullopt, "palisade");
  ASSERT_TRUE(sky && sky->images);
  apply_map_sky(*renderer_, &*sky);
  mark_game_sky(g, sky);

  const FrameDrawList list = game_build_frame(g, *catalog_);
  EXPECT_TRUE(matches_golden("match_frame_pylons", draw(g, list, 320, 180)));
}

}  // namespace
}  // namespace match_frame_golden_test
}  // namespace hv::client::test
