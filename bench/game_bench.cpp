// The match view's start and the camera's frame.
//
// `game_new` on the shipped data runs at every match start (catalog, tables, input profile, two
// ships, the 700-rock field and its obstacles): goal 150 ms. The camera rig update runs once per
// frame: goal 2 us, in each of the modes that follow the ship. One frame of the offline duel at
// 1/144 s: goal 0.3 ms; a catch-up frame of 15 fixed steps: goal 4 ms; neither allocates once the
// duel is under way (the "allocs_per_frame" counter), with the pilot's keys or the autopilot
// flying. One session step of the autopilot among 16 ships and the 700 rocks (the obstacle scan
// and the AI's decision): goal 20 us, no allocation. The match's frame lists (world instances and
// the frame build) for 24 ships with markings and 700 rocks: goal 0.5 ms, with no allocation once
// the lists have grown. One fixed step of a local match with 16 ships (the pilot and 15 local
// bots): one core tick with the bots' decisions, the snapshot applied by the session and the own
// ship predicted: goal 0.4 ms. The particle update with a full list of 600 effects and 32 engine
// trails of about 130 points each (eight ships of four engines at 144 frames a second): goal
// 0.1 ms, with no allocation once the lists have grown; the offline duel above runs its particles
// too. The soft billboards of a 16-ship fight (dust, 64 engine trails, 600 effects of every look,
// the engine glows and flames; about 5,500 records at 60 frames a second and 8,000 at 144): goal
// 0.6 ms, with no allocation once the list has grown; the frame lists above keep their goal with
// the billboards in. Cutting a 20,000-triangle ship mesh into its nine wreck fragments (once per
// ship mesh at the graphics bring-up): goal 50 ms. One fixed step of the debris field with 100
// burning pieces and 300 embers (the update, then the smoke and embers against full lists):
// goal 0.05 ms, with no allocation once warm. Fitting 2,000 ship and scenery instances of mixed
// sizes to a triangle budget: goal 0.1 ms. The fighters' animation step with 16 flying fighters on
// the shipped rig: goal 20 us, no allocation once the driver lists have grown. The pylon block of
// 32 lit pylons 600 m high with rings every 50 m and the energy walls between them: goal 0.2 ms.
// Each shipped map's change into the match view (its documents read, then every installer), the
// work of the map change's "map build" line before the renderer's uploads, one map per argument.
// The cockpit's model draws in the cockpit view (the cockpit, its two moving parts and the
// canopy): goal 5 us a frame, no allocation once the list has grown.
// The cockpit glass's frame (its inputs gathered from 24 map clouds, 60 debris objects among the
// rocks, 8 chaff clouds and a friendly carrier, then the glass update): goal 5 us, no allocation.
// the shipped rig: goal 20 us, no allocation once the driver lists have grown. The ship model draws
// of 16 fighters and bombers (detail levels fitted to the budget, the four nearest animated ones
// rigged, placeholders taken out of the world list) and one carrier with its rig in a launch pose:
// goal 0.1 ms, no allocation.
// The scenery draws of a habitat map's 2,000 buildings (farm kits and village houses round the drum,
// culled, picked by name, fitted to the scenery budget and lit): goal 0.3 ms, no allocation once the
// lists have grown. The menu backdrop's frame of 48 rocks, as flat rocks and as scenery models:
// goal 20 us.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "bench/alloc_counter.hpp"
#include "hv_client/app/map_change.hpp"
#include "hv_client/game/autopilot.hpp"
#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/game/cockpit_draws.hpp"
#include "hv_client/game/debris.hpp"
#include "hv_client/game/frame_build.hpp"
#include "hv_client/game/glass_input.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/game/particle_billboards.hpp"
#include "hv_client/game/particles.hpp"
#include "hv_client/game/pylon_draws.hpp"
#include "hv_client/game/world_instances.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/game/local_match.hpp"
#include "hv_client/mesh/wreck_fragments.hpp"
#include "hv_client/game/lod_fit.hpp"
#include "hv_client/game/menu_backdrop.hpp"
#include "hv_client/game/scenery.hpp"
#include "hv_client/game/scenery_draws.hpp"
#include "hv_client/game/ship_anim.hpp"
#include "hv_client/render/map_scene.hpp"
#include "hv_client/game/ship_model_instances.hpp"
#include "hv_client/game/ship_model_set.hpp"
#include "hv_json/text_file.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_sim/maps/pylons.hpp"
#include "hv_sim/world/world.hpp"

namespace {

void BM_GameNewShippedData(benchmark::State& state) {
  const std::filesystem::path data(HV_DATA_DIR);
  for (auto _ : state) {
    auto game = hv::client::game_new(data, std::nullopt);
    if (!game) {
      state.SkipWithError(game.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(game->world.obstacle_spheres.data());
  }
}
BENCHMARK(BM_GameNewShippedData)->Unit(benchmark::kMillisecond);

// A ship rolling and turning at a fighter's rates and moving on, so the follow has work every
// frame; the dt alternates between a fast and a slow frame.
void BM_CameraRigUpdate(benchmark::State& state) {
  hv::sim::ShipMotion ship;
  ship.orientation = hv::sim::quat_from_axis_angle({0.0, 1.0, 0.0}, 0.3);
  ship.velocity = {0.0, 0.0, -180.0};
  ship.angular_velocity = {0.8, 1.4, 2.0};
  hv::client::CameraRig rig = hv::client::camera_rig_new(ship);
  rig.mode = static_cast<hv::client::CameraMode>(state.range(0));
  const hv::sim::Quat spin = hv::sim::quat_from_axis_angle(hv::sim::vnormalize_or({0.8, 1.4, 2.0}, {0, 1, 0}), 0.04);
  double dt = 1.0 / 144.0;
  for (auto _ : state) {
    ship.orientation = hv::sim::quat_normalize(hv::sim::quat_mul(ship.orientation, spin));
    ship.position = hv::sim::vadd(ship.position, hv::sim::vscale(ship.velocity, dt));
    hv::client::camera_rig_update(rig, ship, dt);
    benchmark::DoNotOptimize(rig.position);
    benchmark::DoNotOptimize(hv::client::camera_world_pose(rig));
    dt = dt < 0.01 ? 1.0 / 30.0 : 1.0 / 144.0;
  }
}
BENCHMARK(BM_CameraRigUpdate)->Arg(0)->Arg(1)->ArgNames({"mode"})->Unit(benchmark::kNanosecond);

// The offline duel as it ships, warmed up for two minutes of play so that every list has grown to
// what the fight needs (the opponent holds its fire for the first 5 s, so a shorter warm-up still
// sees the shot lists grow). A kill writes the target change to the log, which formats a line:
// with the autopilot flying, frames with a kill in them allocate that line.
void BM_GameUpdateOfflineDuel(benchmark::State& state) {
  auto game = hv::client::game_new(std::filesystem::path(HV_DATA_DIR), std::nullopt);
  if (!game) {
    state.SkipWithError(game.error().c_str());
    return;
  }
  const double dt = state.range(0) == 0 ? 1.0 / 144.0 : 1.0;
  game->autopilot_on = state.range(1) != 0;
  for (int i = 0; i < 7200; ++i) hv::client::game_update(*game, 1.0 / 60.0);
  game->sound_cues.clear();
  const std::uint64_t allocs_before = hv::bench::allocation_count();
  for (auto _ : state) {
    hv::client::game_update(*game, dt);
    game->sound_cues.clear();  // the audio director drains them after each frame
    benchmark::DoNotOptimize(game->world.ships.data());
  }
  state.counters["allocs_per_frame"] =
      static_cast<double>(hv::bench::allocation_count() - allocs_before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GameUpdateOfflineDuel)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"catch_up", "autopilot"})
    ->Unit(benchmark::kMicrosecond);

// Four engines at the back of a fighter-sized ship.
constexpr std::array<std::array<float, 3>, 4> kEngines{
    {{-1.0f, 0.0f, 4.0f}, {1.0f, 0.0f, 4.0f}, {0.0f, 1.0f, 4.0f}, {0.0f, -1.0f, 4.0f}}};

void BM_UpdateParticles(benchmark::State& state) {
  hv::client::ParticleSystem ps;
  for (std::size_t i = 0; i < hv::client::kMaxEffects; ++i) {
    hv::client::Particle p;
    p.velocity = {static_cast<double>(i), 1.0, -2.0};
    p.lifetime = 1e12;  // the list stays full
    ps.effects.push_back(p);
  }
  std::vector<hv::client::EngineView> views(8);
  for (std::size_t i = 0; i < views.size(); ++i) {
    views[i].engine_offsets = kEngines;
    views[i].position = {100.0 * static_cast<double>(i), 0.0, 0.0};
    views[i].orientation = hv::sim::quat_from_axis_angle({0.0, 1.0, 0.0}, 0.1 * static_cast<double>(i));
    views[i].alive = true;
  }
  // 0.9 s of trail at this rate holds 130 points.
  const double dt = 0.9 / 130.0;
  const auto frame = [&] {
    for (hv::client::EngineView& v : views) v.position[2] -= 1.0;
    hv::client::update_particles(ps, dt, views);
  };
  for (int i = 0; i < 1000; ++i) frame();
  const std::uint64_t allocs_before = hv::bench::allocation_count();
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(ps.effects.data());
  }
  state.counters["allocs_per_frame"] =
      static_cast<double>(hv::bench::allocation_count() - allocs_before) / static_cast<double>(state.iterations());
  state.counters["trail_points"] = static_cast<double>(ps.trails[0].size());
}
BENCHMARK(BM_UpdateParticles)->Unit(benchmark::kMicrosecond);

// A 16-ship fight at `hz` frames a second: trails of 0.9 s behind each of 64 engines, a full
// effect list cycling through every look, the default dust and an eye that moves every frame.
void BM_SoftBillboards16Ships(benchmark::State& state) {
  const double dt = 1.0 / static_cast<double>(state.range(0));
  hv::client::ParticleSystem ps;
  std::vector<hv::client::EngineView> views(16);
  for (std::size_t i = 0; i < views.size(); ++i) {
    views[i].engine_offsets = kEngines;
    views[i].position = {60.0 * static_cast<double>(i), 10.0 * static_cast<double>(i % 4), 0.0};
    views[i].orientation = hv::sim::quat_from_axis_angle({0.0, 1.0, 0.0}, 0.2 * static_cast<double>(i));
    views[i].thrust = 0.8f;
    views[i].alive = true;
  }
  for (int frame = 0; frame < state.range(0); ++frame) {  // one second of flight fills the trails
    for (hv::client::EngineView& v : views) v.position[2] -= 200.0 * dt;
    hv::client::update_particles(ps, dt, views);
  }
  ps.effects.clear();
  for (std::size_t i = 0; i < hv::client::kMaxEffects; ++i) {
    hv::client::Particle p;
    const double k = static_cast<double>(i);
    p.position = {k, 0.5 * k, -k};
    p.velocity = {3.0 * static_cast<double>(i % 7), 1.0, -20.0};
    p.lifetime = 2.0;
    p.age = 0.0025 * k;
    p.size = i % 3 == 0 ? 30.0f : 4.0f;
    p.extra = static_cast<float>(i % 4) * 20.0f - 20.0f;
    p.ring = i % 5 == 0;
    p.puff = i % 5 == 1;
    p.glow = i % 5 == 2;
    ps.effects.push_back(p);
  }
  std::vector<hv::client::Billboard> out;
  hv::sim::Vec3 eye{400.0, 20.0, 60.0};
  hv::client::build_soft_billboards(ps, eye, views, out);
  const std::uint64_t allocs_before = hv::bench::allocation_count();
  for (auto _ : state) {
    eye[2] -= 200.0 * dt;
    out.clear();
    hv::client::build_soft_billboards(ps, eye, views, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["allocs"] = static_cast<double>(hv::bench::allocation_count() - allocs_before);
  state.counters["records"] = static_cast<double>(out.size());
}
BENCHMARK(BM_SoftBillboards16Ships)->Arg(60)->Arg(144)->ArgNames({"hz"})->Unit(benchmark::kMicrosecond);

// The session autopilot's step: ship 0 flying through the default rock field with 15 other ships
// around it, chasing ship 1.
void BM_AutopilotSession(benchmark::State& state) {
  auto game = hv::client::game_new(std::filesystem::path(HV_DATA_DIR), std::nullopt);
  if (!game) {
    state.SkipWithError(game.error().c_str());
    return;
  }
  auto& world = game->world;
  world.ships[0].motion.velocity = {0.0, 0.0, -180.0};
  while (world.ships.size() < 16) {
    auto ship = world.ships[1];
    const double k = static_cast<double>(world.ships.size());
    ship.motion.position = {k * 35.0 - 300.0, 15.0 * k, -250.0 - 20.0 * k};
    world.ships.push_back(ship);
  }
  game->autopilot_on = true;
  hv::client::autopilot_session(*game, 1);
  const std::uint64_t allocs_before = hv::bench::allocation_count();
  for (auto _ : state) {
    benchmark::DoNotOptimize(hv::client::autopilot_session(*game, 1));
  }
  state.counters["allocs"] = static_cast<double>(hv::bench::allocation_count() - allocs_before);
}
BENCHMARK(BM_AutopilotSession)->Unit(benchmark::kMicrosecond);

}  // namespace

void BM_MatchFrameLists(benchmark::State& state) {
  const std::filesystem::path data(HV_DATA_DIR);
  auto game = hv::client::game_new(data, std::nullopt);
  std::uint64_t next = 0;
  const auto catalog =
      hv::client::build_shipped_model_catalog([&next](std::span<const hv::client::FlatVertex>) { return next++; });
  if (!game || !catalog) {
    state.SkipWithError("the shipped data does not load");
    return;
  }
  auto& world = game->world;
  while (world.ships.size() < 24) {
    auto ship = world.ships[1];
    ship.motion.position = {static_cast<double>(world.ships.size()) * 40.0 - 400.0, 10.0, -300.0};
    world.ships.push_back(ship);
  }
  game->camera.mode = hv::client::CameraMode::Chase;
  game->camera.position = world.ships[0].motion.position;
  hv::client::FrameDrawList list;
  hv::client::game_build_frame(*game, *catalog, list);
  const auto before = hv::bench::allocation_count();
  for (auto _ : state) {
    hv::client::game_build_frame(*game, *catalog, list);
    benchmark::DoNotOptimize(list.instances.data());
  }
  state.counters["allocs"] = static_cast<double>(hv::bench::allocation_count() - before);
  state.counters["instances"] = static_cast<double>(list.instances.size());
}
BENCHMARK(BM_MatchFrameLists)->Unit(benchmark::kMicrosecond);

// A ring of 32 lit pylons 2 km across seen from its middle, each sending its walls to the next.
void BM_PylonDraws32(benchmark::State& state) {
  hv::client::Game game;
  for (int i = 0; i < 32; ++i) {
    const double a = 2.0 * 3.141592653589793 * i / 32.0;
    hv::sim::PylonDef p;
    p.position = {1000.0 * std::cos(a), 0.0, 1000.0 * std::sin(a)};
    p.height_m = 600.0;
    p.thickness_m = 12.0;
    p.ring_every_m = 50.0;
    p.lit = true;
    p.beam = true;
    game.pylons.push_back(p);
  }
  game.world.time_s = 3.0;
  hv::client::ModelCatalog catalog;
  std::vector<hv::client::MeshInstance> out;
  for (auto _ : state) {
    out.clear();
    hv::client::pylon_instances(game, catalog, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["draws"] = static_cast<double>(out.size());
}
BENCHMARK(BM_PylonDraws32)->Unit(benchmark::kMicrosecond);

constexpr std::array<const char*, 10> kShippedMaps{"arena",  "duel",          "event_horizon", "gorge",   "green_drum",
                                                   "moon_gap", "palisade",    "shoal",         "spindle", "the_seam_rift"};

void BM_MapChangeInstall(benchmark::State& state) {
  const std::filesystem::path data(HV_DATA_DIR);
  const char* name = kShippedMaps[static_cast<std::size_t>(state.range(0))];
  auto game = hv::client::game_new(data, std::nullopt);
  if (!game) {
    state.SkipWithError(game.error().c_str());
    return;
  }
  for (auto _ : state) {
    const hv::client::MapScene scene = hv::client::load_map_scene(data, std::nullopt, name);
    hv::client::install_in_game(*game, scene.map);
    benchmark::DoNotOptimize(game->world.obstacle_spheres.data());
  }
  state.SetLabel(name);
}
BENCHMARK(BM_MapChangeInstall)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

// A local match of 16 ships on the shipped data, flown for two seconds first so that every list
// has grown and the fight is on; each iteration is one fixed step of the game.
void BM_GameStepLocalMatch16(benchmark::State& state) {
  const std::filesystem::path data(HV_DATA_DIR);
  hv::server::ServerConfig config = hv::server::default_server_config();
  config.max_players = 16;
  auto link = hv::client::start_local_match(config, 15, data, std::nullopt);
  if (!link) {
    state.SkipWithError(link.error().c_str());
    return;
  }
  auto game = hv::client::game_new_with_link_and_ship(data, std::nullopt, std::move(*link), std::nullopt);
  if (!game) {
    state.SkipWithError(game.error().c_str());
    return;
  }
  for (int i = 0; i < 120; ++i) hv::client::game_update(*game, hv::client::kFixedStepS);
  if (!hv::client::session_welcomed(*game->session)) {
    state.SkipWithError("the local match did not welcome the pilot");
    return;
  }
  const std::uint64_t applied_before = game->session->snapshots_applied;
  for (auto _ : state) {
    hv::client::game_update(*game, hv::client::kFixedStepS);
    game->sound_cues.clear();
    benchmark::DoNotOptimize(game->world.ships.data());
  }
  state.counters["ships"] = static_cast<double>(game->world.ships.size());
  state.counters["snapshots_per_step"] =
      static_cast<double>(game->session->snapshots_applied - applied_before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GameStepLocalMatch16)->Unit(benchmark::kMicrosecond);

// A ship-sized hull of `triangles` small triangles scattered over an ellipsoid 24 m long.
hv::client::FlatTriangles bench_hull(std::size_t triangles) {
  hv::client::FlatTriangles out;
  out.reserve(3 * triangles);
  std::uint32_t s = 12345;
  const auto next = [&s] {
    s = s * 1664525u + 1013904223u;
    return static_cast<float>(s >> 8) / 16777216.0f;
  };
  for (std::size_t i = 0; i < triangles; ++i) {
    const float u = 6.2831853f * next();
    const float v = 2.0f * next() - 1.0f;
    const float r = std::sqrt(1.0f - v * v);
    const std::array<float, 3> c{12.0f * r * std::cos(u), 3.0f * r * std::sin(u), 5.0f * v};
    for (int k = 0; k < 3; ++k) {
      hv::client::FlatVertex vert;
      vert.position = {c[0] + 0.2f * next(), c[1] + 0.2f * next(), c[2] + 0.2f * next()};
      vert.normal = {0.0f, 1.0f, 0.0f};
      vert.color = {0.5f, 0.5f, 0.5f, 1.0f};
      out.push_back(vert);
    }
  }
  return out;
}

void BM_WreckFragments(benchmark::State& state) {
  const hv::client::FlatTriangles hull = bench_hull(static_cast<std::size_t>(state.range(0)));
  std::size_t fragments = 0;
  for (auto _ : state) {
    const auto cut = hv::client::build_wreck_fragments(hull, hv::client::kWreckFragmentSeeds);
    fragments = cut.size();
    benchmark::DoNotOptimize(cut.data());
  }
  state.counters["fragments"] = static_cast<double>(fragments);
}
BENCHMARK(BM_WreckFragments)->Arg(2000)->Arg(20000)->ArgNames({"triangles"})->Unit(benchmark::kMillisecond);

void BM_DebrisStep(benchmark::State& state) {
  hv::client::DebrisField field;
  hv::client::ParticleSystem particles;
  for (int i = 0; i < 100; ++i) {
    hv::client::DebrisPiece p;
    p.shape = hv::client::DebrisShape{"fighter", static_cast<std::uint64_t>(i % 9)};
    p.velocity = {1.0 * i, 2.0, -3.0};
    p.spin_axis = {0.0, 0.6, 0.8};
    p.spin_rate = 1.5;
    p.size_class = 3.0f;
    // Ages far below zero and lifetimes far above keep every piece burning and every ember alive
    // for the whole run, so each step does the full work.
    p.age = -1e9;
    p.lifetime = 1e12;
    field.pieces.push_back(p);
  }
  for (int i = 0; i < 300; ++i) field.glows.push_back({{1.0 * i, 0.0, 0.0}, -1e9, 0.5f, 2.0f});
  const auto step = [&] {
    hv::client::update_debris_pieces(field, hv::client::kFixedStepS);
    hv::client::emit_debris_smoke(field, particles, hv::client::kFixedStepS);
  };
  for (int i = 0; i < 2000; ++i) step();
  const std::uint64_t allocs_before = hv::bench::allocation_count();
  for (auto _ : state) {
    step();
    benchmark::DoNotOptimize(field.pieces.data());
  }
  state.counters["allocs_per_step"] =
      static_cast<double>(hv::bench::allocation_count() - allocs_before) / static_cast<double>(state.iterations());
  state.counters["glows"] = static_cast<double>(field.glows.size());
  state.counters["smoke"] = static_cast<double>(particles.effects.size());
}
BENCHMARK(BM_DebrisStep)->Unit(benchmark::kMicrosecond);
// 2,000 instances, about a third large and the rest small, wanting every level, costs of a fighter.
void BM_FitLodsToBudget(benchmark::State& state) {
  std::vector<hv::client::LodInstance> instances;
  std::uint64_t seed = 12345;
  for (std::size_t i = 0; i < 2000; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const float size = static_cast<float>(seed >> 40) / static_cast<float>(1 << 24) * 0.45f;
    instances.push_back({0, (seed >> 20) % 4, size});
  }
  const hv::client::LodCosts costs{60000, 20000, 6000, 1200};
  for (auto _ : state) {
    auto levels = hv::client::fit_lods_to_budget(instances, costs, 300000);
    benchmark::DoNotOptimize(levels.data());
  }
}
BENCHMARK(BM_FitLodsToBudget)->Unit(benchmark::kMicrosecond);

// 16 fighters on the shipped rig, each turning, with its own speed, at 144 frames a second.
void BM_FighterAnimation16(benchmark::State& state) {
  auto game = hv::client::game_new(std::filesystem::path(HV_DATA_DIR), std::nullopt);
  if (!game || !game->fighter_rig) {
    state.SkipWithError("the shipped data or its fighter rig does not load");
    return;
  }
  while (game->world.ships.size() < 16) game->world.ships.push_back(game->world.ships[1]);
  for (std::size_t n = 0; n < game->world.ships.size(); ++n) {
    game->world.ships[n].motion.angular_velocity = {0.2, -0.3 + 0.05 * static_cast<double>(n), 0.4};
    game->world.ships[n].motion.velocity = {0.0, 0.0, -100.0 - static_cast<double>(n)};
  }
  hv::client::update_ship_animation(*game, 1.0f / 144.0f);
  const std::uint64_t before = hv::bench::allocation_count();
  for (auto _ : state) {
    hv::client::update_ship_animation(*game, 1.0f / 144.0f);
    benchmark::DoNotOptimize(game->ship_anim_drivers.data());
  }
  state.counters["allocs"] = static_cast<double>(hv::bench::allocation_count() - before);
}
BENCHMARK(BM_FighterAnimation16)->Unit(benchmark::kMicrosecond);

// The shipped fighter's cockpit as the set loads it with its model: two moving parts and the canopy.
// Stand-in scenery models: four levels each, the habitat's kits and a rock family.
std::vector<hv::client::SceneryModel> bench_scenery_models() {
  std::vector<hv::client::SceneryModel> out;
  for (const char* name : {"barn_v1", "kit_silo_pair", "kit_tractor", "asteroid", "asteroid_v2"}) {
    hv::client::SceneryModel m;
    m.name = name;
    m.base_name = hv::client::strip_version_suffix(name);
    for (std::uint64_t l = 0; l < 4; ++l) m.slots[l] = 10 * out.size() + l;
    m.costs = {2400, 800, 200, 40};
    m.radius = 20.0f;
    out.push_back(std::move(m));
  }
  return out;
}

void BM_SceneryDrawsHabitat2000(benchmark::State& state) {
  hv::client::Game game;
  // A drum 3 km in radius, 12 km long, with buildings on its ground; the camera 400 m above the ground.
  constexpr double kRadius = 3000.0;
  const char* kits[] = {"barn_v1", "kit_silo_pair", "kit_tractor"};
  for (std::uint64_t i = 0; i < 2000; ++i) {
    hv::client::SceneObject o;
    const double theta = 2.0 * 3.141592653589793 * static_cast<double>((i * 37) % 2000) / 2000.0;
    o.position = {-6000.0 + 6.0 * static_cast<double>(i), kRadius * std::cos(theta), kRadius * std::sin(theta)};
    o.rotation = {0.0, 0.0, 0.0, 1.0};
    o.kind = i % 4 == 0 ? "village" : "farm";
    o.variant = kits[i % 3];
    o.seed = i;
    o.size = {46.0f, 46.0f, 46.0f};
    o.hollow = true;
    o.on_habitat = true;
    game.map_objects.push_back(std::move(o));
  }
  game.camera.mode = hv::client::CameraMode::Detached;
  game.camera.position = {0.0, kRadius - 400.0, 0.0};
  game.camera.orientation = {0.0, 0.0, 0.0, 1.0};
  const std::vector<hv::client::SceneryModel> models = bench_scenery_models();
  hv::client::SceneryDrawScratch scratch;
  std::vector<hv::client::ModelDraw> draws;
  hv::client::build_scenery_draws(game, models, game.camera, game.map_objects, draws, scratch);
  const std::uint64_t before = hv::bench::allocation_count();
  for (auto _ : state) {
    draws.clear();
    hv::client::build_scenery_draws(game, models, game.camera, game.map_objects, draws, scratch);
    benchmark::DoNotOptimize(draws.data());
  }
  state.counters["draws"] = static_cast<double>(draws.size());
  state.counters["allocs"] = static_cast<double>(hv::bench::allocation_count() - before);
}
BENCHMARK(BM_SceneryDrawsHabitat2000)->Unit(benchmark::kMicrosecond);

// Argument 0: the rocks as flat meshes; 1: as scenery models.
void BM_MenuBackdropFrame(benchmark::State& state) {
  hv::client::Game game;
  hv::client::game_set_menu_backdrop(game, true);
  hv::client::ModelCatalog catalog;
  if (state.range(0) == 1) catalog.scenery = bench_scenery_models();
  hv::client::FrameCamera camera;
  hv::client::FrameDrawList list;
  hv::client::game_menu_backdrop_frame(game, catalog, 16.0f / 9.0f, camera, list);
  const std::uint64_t before = hv::bench::allocation_count();
  for (auto _ : state) {
    hv::client::game_menu_backdrop_frame(game, catalog, 16.0f / 9.0f, camera, list);
    benchmark::DoNotOptimize(list.instances.data());
  }
  state.counters["draws"] = static_cast<double>(list.instances.size() + list.model_draws.size());
  state.counters["allocs"] = static_cast<double>(hv::bench::allocation_count() - before);
}
BENCHMARK(BM_MenuBackdropFrame)->Arg(0)->Arg(1)->ArgNames({"scenery"})->Unit(benchmark::kMicrosecond);

void BM_CockpitModelDraws(benchmark::State& state) {
  auto game = hv::client::game_new(std::filesystem::path(HV_DATA_DIR), std::nullopt);
  std::uint64_t next = 0;
  auto catalog =
      hv::client::build_shipped_model_catalog([&next](std::span<const hv::client::FlatVertex>) { return next++; });
  if (!game || !catalog) {
    state.SkipWithError("the shipped data does not load");
    return;
  }
  hv::client::CockpitLayout& cockpit = catalog->cockpits.cockpits.at("cockpit");
  cockpit.has_model = true;
  cockpit.parts = {{"throttle", {{{1.0f, 0.0f, 0.0f}, 0.5f, hv::client::MotionInput::throttle}}, {}, {}, {}, 1},
                   {"stick",
                    {{{1.0f, 0.0f, 0.0f}, 0.35f, hv::client::MotionInput::pitch},
                     {{0.0f, 0.0f, 1.0f}, -0.35f, hv::client::MotionInput::roll}},
                    {},
                    {},
                    {},
                    2}};
  catalog->cockpits.canopies = {{"canopy", 3}};
  game->camera = hv::client::camera_rig_new(game->world.ships[0].motion);
  game->camera.mode = hv::client::CameraMode::Cockpit;
  game->stick_display = {0.4f, -0.2f};
  std::vector<hv::client::ModelDraw> draws;
  hv::client::game_cockpit_model_draws(*game, catalog->cockpits, draws);
  if (draws.size() != 4) {
    state.SkipWithError("the fighter does not draw its cockpit, two parts and its canopy");
    return;
  }
  const std::uint64_t before = hv::bench::allocation_count();
  for (auto _ : state) {
    draws.clear();
    hv::client::game_cockpit_model_draws(*game, catalog->cockpits, draws);
    benchmark::DoNotOptimize(draws.data());
  }
  state.counters["allocs"] = static_cast<double>(hv::bench::allocation_count() - before);
}
BENCHMARK(BM_CockpitModelDraws)->Unit(benchmark::kMicrosecond);
// Ten fighters and six bombers in a loose formation ahead of the chase camera, all animated, and a
// carrier launching from its left lane; the model indices are stand-ins, the rigs the shipped ones.
void BM_ShipModelInstances16(benchmark::State& state) {
  const std::filesystem::path data(HV_DATA_DIR);
  auto game = hv::client::game_new(data, std::nullopt);
  std::uint64_t next = 0;
  auto catalog =
      hv::client::build_shipped_model_catalog([&next](std::span<const hv::client::FlatVertex>) { return next++; });
  const auto rig_text = hv::read_text_file(data / "rigs" / "carrier_rig.json", 1 << 20);
  std::optional<hv::client::CapitalRig> capital_rig;
  if (rig_text) {
    if (auto parsed = hv::client::parse_capital_rig(*rig_text)) capital_rig = std::move(*parsed);
  }
  if (!game || !catalog || !game->fighter_rig || !capital_rig) {
    state.SkipWithError("the shipped data or its rigs do not load");
    return;
  }
  hv::client::CapitalRigModel carrier{900, *capital_rig, {}};
  for (std::size_t k = 0; k < carrier.rig.nodes.size(); ++k) carrier.node_models.push_back(1000 + k);
  catalog->capital_models["carrier"] = 899;
  catalog->capital_rigs["carrier"] = carrier;

  hv::client::ShipModelSets sets;
  hv::client::ShipModelSet set;
  set.level_models = {1, 2, 3, 4};
  set.level_triangles = {30000, 12000, 4000, 800};
  set.full_model = 1;
  set.cockpit_model = 5;
  sets.bomber = set;
  hv::client::RiggedShipModel rigged{{6, 7}, *game->fighter_rig, {}};
  for (std::size_t k = 0; k < rigged.rig.parts.size(); ++k) rigged.part_models.push_back({20 + 2 * k, 21 + 2 * k});
  set.rig = rigged;
  sets.fighter = set;

  auto& world = game->world;
  world.ships.resize(17, world.ships[1]);
  for (std::size_t n = 1; n < world.ships.size(); ++n) {
    auto& ship = world.ships[n];
    ship.class_name = n < 10 ? "fighter" : n < 16 ? "bomber" : "carrier";
    ship.alive = true;
    const double k = static_cast<double>(n);
    ship.motion.position = {std::fmod(k * 37.0, 300.0) - 150.0, std::fmod(k * 23.0, 80.0) - 40.0, -60.0 - 45.0 * k};
  }
  world.ships[16].motion.position = {0.0, -200.0, -2500.0};
  game->launch_clocks = {{16, 0, 3.0, 0.0}};
  for (int i = 0; i < 8; ++i) hv::client::update_ship_animation(*game, 0.25f);
  for (auto& values : game->ship_anim_drivers) {
    for (float& v : values) v = 0.3f;
  }
  game->camera.mode = hv::client::CameraMode::Chase;
  game->camera.position = world.ships[0].motion.position;

  hv::client::FrameDrawList list;
  hv::client::game_build_frame(*game, *catalog, list);
  const std::vector<hv::client::MeshInstance> flat = list.instances;
  std::vector<hv::client::ModelDraw> ships;
  const auto frame = [&] {
    list.instances.assign(flat.begin(), flat.end());
    list.model_draws.clear();
    hv::client::game_ship_model_draws(*game, *catalog, sets, list, ships);
    hv::client::build_capital_model_instances(*game, *catalog, list.model_draws);
  };
  frame();
  const std::uint64_t before = hv::bench::allocation_count();
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(ships.data());
    benchmark::DoNotOptimize(list.model_draws.data());
  }
  state.counters["allocs"] = static_cast<double>(hv::bench::allocation_count() - before);
  state.counters["ship_draws"] = static_cast<double>(ships.size());
  state.counters["capital_draws"] = static_cast<double>(list.model_draws.size());
}
BENCHMARK(BM_ShipModelInstances16)->Unit(benchmark::kMicrosecond);

// The glass frame on the shipped duel, with clouds, debris, chaff and a friendly carrier around the
// own ship, and a shield hit every other frame.
void BM_CockpitGlassFrame(benchmark::State& state) {
  auto game = hv::client::game_new(std::filesystem::path(HV_DATA_DIR), std::nullopt);
  if (!game) {
    state.SkipWithError(game.error().c_str());
    return;
  }
  hv::client::Game& g = *game;
  for (int i = 0; i < 24; ++i) {
    hv::sim::CloudDef cloud;
    cloud.kind = static_cast<hv::sim::CloudKind>(i % 3);
    cloud.position = {100.0 * i - 1200.0, 30.0 * (i % 5), -200.0};
    cloud.radius_m = 150.0 + 10.0 * i;
    g.clouds.push_back(cloud);
  }
  for (std::size_t i = 0; i < g.map_objects.size() && i < 60; ++i) g.map_objects[i * 7 % g.map_objects.size()].kind = "debris";
  for (int i = 0; i < 8; ++i) {
    hv::sim::VapourCloud chaff;
    chaff.position = {g.world.ships[0].motion.position[0] + 10.0 * i, 0.0, 0.0};
    g.world.vapour_clouds.push_back(chaff);
  }
  if (g.world.defs.ships.contains("carrier")) {
    hv::sim::ShipState carrier = g.world.ships[1];
    carrier.class_name = "carrier";
    carrier.team = 1;
    carrier.alive = true;
    g.world.ships[0].team = 1;
    g.world.ships.push_back(carrier);
  }
  hv::client::update_game_cockpit_glass(g, 1.0 / 60.0);
  const std::uint64_t allocs_before = hv::bench::allocation_count();
  bool hit = false;
  for (auto _ : state) {
    if ((hit = !hit)) g.shield_hit_marker = std::array<float, 2>{0.3f, 0.1f};
    hv::client::update_game_cockpit_glass(g, 1.0 / 60.0);
    benchmark::DoNotOptimize(g.glass);
  }
  state.counters["allocs_per_frame"] =
      static_cast<double>(hv::bench::allocation_count() - allocs_before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CockpitGlassFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

