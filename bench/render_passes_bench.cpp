// The drawn practice frame on a software rasteriser, pass by pass: where a frame's time goes.
//
// The scene is the one `--local-server practice --bots 3 --autopilot` flies: arena, the own ship
// flown by the autopilot against three bots, with the welcomed map applied as the game's map change
// applies it. It is flown for 20 s of match time before measuring, so that the fight is on and every
// list has grown, then drawn as the client draws it: the 3-D frame into a 1280 x 720 target on the
// headless device, then the interface pass with the match's overlay quads.
//
// Two figures per case:
// - "frame_ms" and "fps": the whole frame's wall time with the driver finishing it before the next
//   (the update, the lists, the encoding, the submitted scene and the interface pass), as the window
//   client sees it with one frame in flight.
// - Per pass, measured on further frames with a pass profile installed (hv::gpu::PassProfile): the
//   driver finishes every earlier pass before each pass and the pass itself after it, so on a
//   software rasteriser each pass's milliseconds are its own ("ms_<pass>", passes of one label
//   summed within a frame, e.g. the three shadow cascades), with the process's CPU milliseconds over
//   the pass ("cpu_ms_<pass>": the rasteriser's threads' work, which a machine shared with other
//   jobs stretches far less than the wall time, so compare these between runs), the fragment and vertex shader
//   invocations it caused where the driver counts them ("frags_<pass>", "verts_<pass>"), and the
//   frame's totals ("frags_total", "verts_total"). The profile's stalls make these frames slower
//   than "frame_ms"; they say where the time goes, not how long a frame takes.
//
// Cases: the default graphics values, and the lowest ("--msaa 1 --shadows off --ao off --fog off
// --bloom off --flare off"). Built, not run by CI: a drawn frame takes llvmpipe a good part of a
// second on a loaded machine.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/match_scene.hpp"
#include "hv_client/app/app.hpp"
#include "hv_client/app/frame_render.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/match_overlay.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/game/local_match.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/game/ship_anim.hpp"
#include "hv_client/gpu/gpu.hpp"
#include "hv_client/menu/menu.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/shot/shot.hpp"
#include "hv_json/text_file.hpp"
#include "hv_server/config.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace hv::client;

constexpr double kFrameS = 1.0 / 60.0;
constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;
constexpr int kWarmUpFrames = 20 * 60;
constexpr int kDrawnWarmUpFrames = 5;
constexpr int kTimedFrames = 20;
constexpr int kProfiledFrames = 10;

using PracticeBench = hv::bench::MatchBench;

std::optional<PracticeBench> set_up(benchmark::State& state, const DisplaySetup& display) {
  const std::filesystem::path data(HV_DATA_DIR);
  auto b = hv::bench::start_match_bench(display);
  if (!b) {
    state.SkipWithError(b.error().c_str());
    return std::nullopt;
  }

  // The practice configuration as "--local-server practice" reads it, with three bots.
  auto text = hv::read_text_file(data / "captures" / "practice.json", 1 << 20);
  if (!text) {
    state.SkipWithError("practice.json: unreadable");
    return std::nullopt;
  }
  auto config = hv::server::parse_server_config(*text);
  if (!config) {
    state.SkipWithError("practice.json: invalid");
    return std::nullopt;
  }
  auto link = start_local_match(std::move(*config), 3, data, std::nullopt);
  if (!link) {
    state.SkipWithError(link.error().c_str());
    return std::nullopt;
  }
  if (auto started = hv::bench::start_flown_match(*b, std::move(*link), kWidth, kHeight); !started) {
    state.SkipWithError(started.error().c_str());
    return std::nullopt;
  }
  game_warm_up(b->game(), FighterAnimInputs{});
  return std::move(*b);
}

bool apply_welcomed_map(PracticeBench& b) { return hv::bench::apply_welcomed_map(b.game(), *b.renderer, b.models); }

void wait_for_gpu(PracticeBench& b) { hv::bench::wait_for_gpu(b.h.device, *b.fence_buffer); }

// One frame as the frame driver draws a match without the menu, finished by the driver.
void draw_frame(PracticeBench& b) {
  Game& game = b.game();
  Renderer& r = *b.renderer;
  game_update(game, kFrameS);
  game.sound_cues.clear();
  const FrameCamera camera = prepare_game_scene(r, b.models, b.ship_models, game, b.draw_list, kWidth, kHeight);
  b.quads = build_match_overlay(*b.app, kWidth, kHeight, static_cast<float>(kFrameS));
  append_match_interface_layers(*b.app, static_cast<float>(kWidth), static_cast<float>(kHeight), b.quads);
  auto frame = render_frame(r, *b.view, kWidth, kHeight, camera, b.draw_list);
  benchmark::DoNotOptimize(frame);
  auto ui = render_ui_only_frame(r, *b.view, kWidth, kHeight, b.quads);
  benchmark::DoNotOptimize(ui);
  wait_for_gpu(b);
}

std::string counter_name(std::string_view prefix, std::string_view label) {
  std::string name(prefix);
  for (const char c : label) name += (c == ' ' || c == '+') ? '_' : c;
  return name;
}

void measure_practice(benchmark::State& state, const DisplaySetup& display) {
  auto b = set_up(state, display);
  if (!b) return;
  bool map_applied = false;
  for (int i = 0; i < kWarmUpFrames; ++i) {
    game_update(b->game(), kFrameS);
    b->game().sound_cues.clear();
    if (!map_applied) map_applied = apply_welcomed_map(*b);
  }
  if (!map_applied) {
    state.SkipWithError("the local match did not welcome the pilot");
    return;
  }
  for (int i = 0; i < kDrawnWarmUpFrames; ++i) draw_frame(*b);

  std::vector<double> frame_ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    draw_frame(*b);
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    state.SetIterationTime(took / 1e3);
    frame_ms.push_back(took);
  }

  // Per pass label: milliseconds and invocations summed over the profiled frames.
  struct Sums {
    double ms = 0.0;
    double cpu_ms = 0.0;
    double fragments = 0.0;
    double vertices = 0.0;
    double fragments_max = 0.0;
    double draws = 0.0;
    bool counted = false;
  };
  std::map<std::string, Sums> sums;
  hv::gpu::PassProfile profile;
  for (int i = 0; i < kProfiledFrames; ++i) {
    profile.passes.clear();
    hv::gpu::set_pass_profile(&profile);
    draw_frame(*b);
    hv::gpu::set_pass_profile(nullptr);
    for (const auto& p : profile.passes) {
      Sums& s = sums[p.label];
      s.ms += p.ms;
      s.cpu_ms += p.cpu_ms;
      s.fragments += static_cast<double>(p.fragments);
      s.vertices += static_cast<double>(p.vertices);
      s.counted = s.counted || p.counted;
    }
  }

  // With HV_BENCH_PER_DRAW set, the draws of a few more frames, each on its own, summed per pass
  // and pipeline, to standard error: which draws of a pass cost its time.
  if (const char* per_draw = std::getenv("HV_BENCH_PER_DRAW"); per_draw && *per_draw) {
    std::map<std::string, Sums> draws;
    profile.per_draw = true;
    for (int i = 0; i < kProfiledFrames; ++i) {
      profile.passes.clear();
      hv::gpu::set_pass_profile(&profile);
      draw_frame(*b);
      hv::gpu::set_pass_profile(nullptr);
      for (const auto& p : profile.passes) {
        if (!p.counted) continue;
        Sums& s = draws[p.label];
        s.ms += p.ms;
        s.cpu_ms += p.cpu_ms;
        s.fragments += static_cast<double>(p.fragments);
        s.vertices += static_cast<double>(p.vertices);
        s.fragments_max = std::max(s.fragments_max, static_cast<double>(p.fragments));
        s.draws += 1.0;
      }
    }
    fmt::print(stderr, "per frame, by pass and pipeline\n");
    for (const auto& [label, s] : draws) {
      fmt::print(stderr, "  {:58} {:8.2f} ms {:8.2f} cpu ms {:9.0f} frags {:7.0f} verts {:6.1f} draws\n", label,
                 s.ms / kProfiledFrames, s.cpu_ms / kProfiledFrames, s.fragments / kProfiledFrames,
                 s.vertices / kProfiledFrames, s.draws / kProfiledFrames);
    }
  }

  std::sort(frame_ms.begin(), frame_ms.end());
  const double median = frame_ms.empty() ? 0.0 : frame_ms[frame_ms.size() / 2];
  state.counters["frame_ms"] = median;
  state.counters["fps"] = median > 0.0 ? 1e3 / median : 0.0;
  double passes_ms = 0.0, passes_cpu_ms = 0.0, fragments = 0.0, vertices = 0.0;
  for (const auto& [label, s] : sums) {
    const double ms = s.ms / kProfiledFrames;
    passes_ms += ms;
    passes_cpu_ms += s.cpu_ms / kProfiledFrames;
    state.counters[counter_name("ms_", label)] = ms;
    state.counters[counter_name("cpu_ms_", label)] = s.cpu_ms / kProfiledFrames;
    if (s.counted) {
      state.counters[counter_name("frags_", label)] = s.fragments / kProfiledFrames;
      state.counters[counter_name("verts_", label)] = s.vertices / kProfiledFrames;
      fragments += s.fragments / kProfiledFrames;
      vertices += s.vertices / kProfiledFrames;
    }
  }
  state.counters["ms_passes"] = passes_ms;
  state.counters["cpu_ms_passes"] = passes_cpu_ms;
  state.counters["frags_total"] = fragments;
  state.counters["verts_total"] = vertices;
  state.counters["billboards"] = static_cast<double>(b->draw_list.billboards.size());
  state.counters["model_draws"] = static_cast<double>(b->draw_list.model_draws.size());
}

DisplaySetup lowest_settings() {
  DisplaySetup d;
  d.msaa = 1;
  d.shadows = QualityLevel::Off;
  d.ao = QualityLevel::Off;
  d.fog = QualityLevel::Off;
  d.bloom = false;
  d.lens_flare = false;
  return d;
}

void BM_PracticeFrameDefault(benchmark::State& state) { measure_practice(state, DisplaySetup{}); }
BENCHMARK(BM_PracticeFrameDefault)->Iterations(kTimedFrames)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PracticeFrameLowest(benchmark::State& state) { measure_practice(state, lowest_settings()); }
BENCHMARK(BM_PracticeFrameLowest)->Iterations(kTimedFrames)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
