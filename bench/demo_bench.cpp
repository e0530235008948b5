// The demo recorder's per-frame camera work, its dry runs and its script reading.
//
// One step of the shot director over the built-in list in a 16-ship fight (two teams of eight,
// moving, one cloud hiding part of it), every view of the list visited in turn: goal 20 us a frame.
// Reading and checking a capture script of 100 shots of every view, with actions and music: goal
// 2 ms.
// A dry recording of a minute of a scripted local match: goal at least 50 times faster than the
// match runs.
// The teaser's work in one frame of 1/60 s: one fly step of the five-ship formation on a circling
// path and one camera step, through every shot kind of the built-in list in turn: goal 10 us.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include <unistd.h>

#include <fmt/format.h>

#include "hv_client/demo/demo_tool.hpp"
#include "hv_client/demo/recorder.hpp"
#include "hv_client/demo/script.hpp"
#include "hv_client/demo/shot_director.hpp"
#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/teaser/playback.hpp"

namespace {

namespace fs = std::filesystem;
using hv::client::demo::ShotDirector;

hv::client::Game sixteen_ship_fight() {
  hv::client::Game game;
  for (int i = 0; i < 16; ++i) {
    hv::sim::ShipState s;
    s.class_name = "fighter";
    s.team = static_cast<std::uint8_t>(1 + i % 2);
    s.alive = true;
    const double a = 0.39 * i;
    s.motion.position = {300.0 * std::cos(a) + (i % 2) * 150.0, 20.0 * (i % 5), 300.0 * std::sin(a)};
    s.motion.velocity = {-90.0 * std::sin(a), 0.0, 90.0 * std::cos(a)};
    s.motion.orientation = {0.0, std::sin(a * 0.5), 0.0, std::cos(a * 0.5)};
    game.world.ships.push_back(s);
  }
  hv::sim::VapourCloud cloud;
  cloud.position = {-200.0, 0.0, 100.0};
  cloud.sight_s = 30.0;
  cloud.sensor_s = 30.0;
  cloud.radius_m = 60.0;
  game.world.vapour_clouds.push_back(cloud);
  return game;
}

void BM_ShotDirectorStep16Ships(benchmark::State& state) {
  hv::client::Game game = sixteen_ship_fight();
  ShotDirector director = hv::client::demo::shot_director_new(hv::client::demo::builtin_demo_shots());
  constexpr double kDt = 1.0 / 60.0;
  for (auto _ : state) {
    if (!hv::client::demo::shot_director_step(director, game, kDt)) {
      director = hv::client::demo::shot_director_new(hv::client::demo::builtin_demo_shots());
    }
    benchmark::DoNotOptimize(game.camera.position);
  }
}
BENCHMARK(BM_ShotDirectorStep16Ships)->Unit(benchmark::kMicrosecond);

std::string hundred_shot_script() {
  constexpr const char* kViews[] = {
      R"({"Cockpit": "Foe"})",
      R"({"Chase": "Me"})",
      R"({"Orbit": {"around": "Centre", "radius_m": 300, "height_m": 70, "deg_per_s": 9}})",
      R"({"Side": {"about": "Duel", "distance_m": 60}})",
      R"({"Flyby": {"of": "Wing", "ahead_m": 120, "side_m": 40}})",
  };
  std::string shots;
  std::string actions;
  for (int i = 0; i < 100; ++i) {
    shots += fmt::format(R"({}{{"name": "{:03}_shot", "view": {}, "secs": 1.25, "fov_deg": 55, "clean_hud": {}}})",
                         i ? ",\n    " : "", i, kViews[i % 5], i % 3 == 0 ? "true" : "false");
    if (i % 4 == 0) actions += fmt::format(R"({}{{"at_s": {}, "secs": 0.5, "do": "boost"}})", i ? ", " : "", i);
  }
  return fmt::format(R"({{
  "server": "practice", "bots": 5, "out": "run.mp4", "size": [1920, 1080], "fps": 60,
  "scan": {{"kill_at_s": 12, "lead_in_from_s": 1, "lead_in_to_s": 4}},
  "shots": [
    {}
  ],
  "actions": [{}],
  "music": {{"file": "theme.ogg", "stop_at_s": 30, "stop_on_kill": true}}
}}
)",
                     shots, actions);
}

void BM_LoadScript100Shots(benchmark::State& state) {
  const fs::path path = fs::temp_directory_path() / fmt::format("hv_demo_bench_{}.json", ::getpid());
  std::ofstream(path, std::ios::binary) << hundred_shot_script();
  for (auto _ : state) {
    auto script = hv::client::demo::load_demo_script(path);
    if (!script || script->shots.size() != 100) {
      state.SkipWithError("the script did not load");
      break;
    }
    benchmark::DoNotOptimize(script);
  }
  std::error_code ignored;
  fs::remove(path, ignored);
}
BENCHMARK(BM_LoadScript100Shots)->Unit(benchmark::kMicrosecond);

// A dry run of a minute of a scripted local match (three bots, 30 fps), from the seating to its
// last frame; building the match is left out. The "x_real_time" counter is the match seconds the
// run covers (the settle second and the minute of shots) per wall second: goal at least 50.
void BM_DemoDryRunMinute(benchmark::State& state) {
  auto script = hv::client::demo::parse_demo_script(R"({
  "server": "practice", "size": [320, 180], "fps": 30,
  "shots": [{"name": "minute", "view": {"Orbit": {"around": "Centre", "radius_m": 300, "height_m": 70, "deg_per_s": 9}}, "secs": 60}]
})");
  if (!script) {
    state.SkipWithError(script.error().c_str());
    return;
  }
  const fs::path data(HV_DATA_DIR);
  double match_s = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto game = hv::client::build_demo_game(*script, data, std::nullopt);
    state.ResumeTiming();
    if (!game) {
      state.SkipWithError(game.error().c_str());
      break;
    }
    auto summary = hv::client::record_from_script(*script, std::move(*game), {}, true, 0.0);
    if (!summary || summary->poses.size() != 1800) {
      state.SkipWithError("the dry run did not cover the minute");
      break;
    }
    match_s += script->settle_s + summary->total_s;
  }
  state.counters["x_real_time"] = benchmark::Counter(match_s, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DemoDryRunMinute)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

void BM_TeaserFrame(benchmark::State& state) {
  namespace teaser = hv::client::teaser;
  teaser::Script script;
  script.map = "arena";
  script.turn_dps = 6.0;
  script.lead_in_s = 0.5;
  // The built-in shots, shortened so that every kind comes round often.
  for (teaser::Shot& shot : script.shots) std::visit([](auto& s) { s.secs = 2.0; }, shot);
  const teaser::TeaserRun fresh = teaser::teaser_run_new(script);
  teaser::TeaserRun run = fresh;
  hv::sim::SimWorld world;
  world.ships.resize(5);
  run.ships = {1, 2, 3, 0, 4};
  hv::client::CameraRig rig;
  bool hold = false;
  constexpr double kDt = 1.0 / 60.0;
  for (auto _ : state) {
    teaser::teaser_fly_step(run, world, kDt);
    teaser::teaser_camera_step(run, rig, hold, world, 0.004, kDt);
    if (run.finished) {
      run = fresh;
      run.ships = {1, 2, 3, 0, 4};
    }
    benchmark::DoNotOptimize(rig.position);
    benchmark::DoNotOptimize(world.ships[0].motion);
  }
}
BENCHMARK(BM_TeaserFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
