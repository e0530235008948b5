// The match view's CPU time per frame, as the game spends it: the `Game` update, the audio
// director's frame, the frame's draw lists with the HUD (`game_build_frame` and the renderer's
// lists), the interface quads over the match (the in-match overlays, then the chat, call-outs and
// version label), the renderer's 3-D frame (render_frame's two halves: the frame encoded, with its
// uploads, then submitted, which makes the GL calls) and the interface pass over it, each frame
// 1/144 s long.
//
// The match is a practice of 16 ships on the shipped data: a local match with 15 local bots and
// the own ship flown by the autopilot, with the welcomed map applied as the game's map change
// applies it (its objects, habitat, crack, clouds and pylons into the `Game`; its meshes, grade,
// sky and fog into the renderer). It is flown for 30 s of match time before measuring, so that
// the bots are fighting, shots are in flight and every list has grown; the last frames of the
// warm-up are drawn too, so the renderer's lists and targets are made.
//
// The frame is drawn into a 1280 x 720 target (the game's window size without a monitor) on the
// headless device. After each frame, outside the measured part, the benchmark waits for the driver
// to finish that frame, so it never falls behind by more than the frame being measured.
//
// The figure is the main thread's CPU time: our code and the work the GL calls do on that thread.
// A software rasteriser also blocks inside some GL calls until its own threads have drawn an
// earlier pass (a pass that samples the one before it); that wait is the picture being made, not
// the frame's CPU cost, so it is left out of the figure and shown apart as wall time ("wall_*").
//
// Five cases:
// - BM_CompleteClientFrame16Ships: the complete client, every subsystem on: the HUD, the audio
//   director on the shipped sound set against SDL's dummy output (its mixer thread running as on
//   a machine without a sound card), the world visuals of arena (its rocks and debris as scenery
//   models, dust, particles, wreckage, the ships' rigs) with the default graphics values, the view
//   changing between cockpit and chase every second. Goal: the client's own work ("ours_": the
//   update, the audio director, the draw lists with `game_build_frame` and its HUD, the overlay
//   quads and the encoding) within 1.0 ms mean and 2 ms at the 99th percentile. The main thread's
//   whole time ("mean_ms", "p99_ms": with the GL submit and the interface pass, where llvmpipe does
//   the GPU's work on this thread) is shown for the record.
// - BM_CompleteClientFrame16ShipsUnsubmitted: the same frames, encoded but not submitted, for the
//   client's own figures where the drawn case takes hours on a software rasteriser.
// - BM_MatchFrame16Ships: arena with the default graphics values, seen from the cockpit, where the
//   HUD has the most to draw. Goals: our side of the frame (the update, the draw lists with the
//   HUD, the overlay quads and the encoding: "ours_") within 1.5 ms mean and 2.5 ms at the 99th
//   percentile; the HUD's share ("hud_": both HUD builds, the scope screen and the overlay quads,
//   timed again apart after each frame on the same state) within 0.3 ms mean and 0.6 ms p99.
// - BM_FullSceneFrame16Ships: the whole world at once on green_drum (the habitat with its
//   buildings, lights and weather, the scenery and clouds the map carries, the fight's hits and
//   explosions, the ships as models) with the high settings (MSAA 4, shadows high, occlusion 2,
//   fog 2, flare and bloom on), the view changing between cockpit and chase every second. Goal:
//   the client's own CPU per frame ("client_": the update, the draw lists with the model, scenery
//   and billboard builders, and the encoding; the overlay quads and the GL submit left out)
//   within 1.5 ms mean, and no heap allocation in the build and the encoding once warm
//   ("build_allocs", "encode_allocs" at 0; a list that grows to a new largest size still
//   allocates that once).
// - BM_FullSceneFrame16ShipsUnsubmitted: the same frames, encoded but not submitted, so that the
//   client's figures can be had where a software rasteriser takes seconds per drawn frame.
//
// The GL submit on a software driver and the interface pass are shown, not held to a goal. The
// whole frame's figures are "mean_ms" and "p99_ms"; the parts' means and 99th percentiles are
// counters too, with the heap allocations per frame and, to show the fight is on, the live ships
// and shots per frame and the deaths during the measured frames; the scene vertices per frame show
// how much geometry a software driver shades on the main thread, and the list sizes what the
// frame held.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/alloc_counter.hpp"
#include "bench/match_scene.hpp"
#include "hv_client/app/app.hpp"
#include "hv_client/app/frame_render.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/map_change.hpp"
#include "hv_client/app/match_overlay.hpp"
#include "hv_client/audio/audio_director.hpp"
#include "hv_client/game/audio_view.hpp"
#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/game/frame_build.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/game/local_match.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/hud/cockpit_hud.hpp"
#include "hv_client/hud/label_queue.hpp"
#include "hv_client/menu/menu.hpp"
#include "hv_client/render/map_scene.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/shot/shot.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_client/ui/main_menu.hpp"
#include "hv_server/config.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace hv::client;

constexpr double kFrameS = 1.0 / 144.0;
constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;
constexpr int kWarmUpFrames = 30 * 144;
constexpr int kDrawnWarmUpFrames = 120;
constexpr int kMeasuredFrames = 2000;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Spread {
  double mean_ms = 0.0;
  double p99_ms = 0.0;
  double max_ms = 0.0;
};

Spread spread_of(std::vector<double> samples) {
  Spread s;
  if (samples.empty()) return s;
  double sum = 0.0;
  for (double v : samples) sum += v;
  s.mean_ms = sum / static_cast<double>(samples.size());
  std::sort(samples.begin(), samples.end());
  // The smallest sample that at least 99 % of the samples do not exceed.
  const std::size_t rank = (samples.size() * 99 + 99) / 100;
  s.p99_ms = samples[std::min(rank, samples.size()) - 1];
  s.max_ms = samples.back();
  return s;
}

struct FrameBench : hv::bench::MatchBench {
  explicit FrameBench(hv::bench::MatchBench base) : MatchBench(std::move(base)) {}

  // The HUD's figure's own scratch, so its second run leaves the frame's lists alone.
  CockpitHudOutput hud_scratch;
  FrameDrawList hud_list;
  std::vector<hv::ui::UiQuad> hud_quads;

  bool submit = true;  // the case's `Scene::submit`
  // The audio director's clock: one frame further each frame, so its fades and playlists run at
  // match time however long the frame took to measure.
  Clock::time_point audio_now{};
};

// What a case flies and how it draws it.
struct Scene {
  const char* map = "arena";
  DisplaySetup display;
  // False: each frame is encoded and then dropped, so the software rasteriser never draws the
  // scene (the cockpit screen and the interface pass are still drawn).
  bool submit = true;
  // True: the audio director plays the `Game`'s cues, engines, ambience and music each frame, as
  // the shell runs it; false: the cues are dropped as they are without audio.
  bool audio = false;
};

std::optional<FrameBench> set_up(benchmark::State& state, const Scene& scene) {
  const std::filesystem::path data(HV_DATA_DIR);
  auto base = hv::bench::start_match_bench(scene.display);
  if (!base) {
    state.SkipWithError(base.error().c_str());
    return std::nullopt;
  }
  FrameBench b(std::move(*base));
  b.submit = scene.submit;
  if (scene.audio) {
    // Against the dummy output whatever the machine has: the mixer runs, nothing is heard. SDL
    // keeps its hands off SIGINT and SIGTERM, so a run can still be stopped from outside.
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("SDL_NO_SIGNAL_HANDLERS", "1", 1);
    b.app->audio = std::make_unique<AudioDirector>(audio_start(data));
    b.audio_now = Clock::now();
  }

  hv::server::ServerConfig config = hv::server::default_server_config();
  config.max_players = 16;
  config.map = scene.map;
  auto link = start_local_match(config, 15, data, std::nullopt);
  if (!link) {
    state.SkipWithError(link.error().c_str());
    return std::nullopt;
  }
  if (auto started = hv::bench::start_flown_match(b, std::move(*link), kWidth, kHeight); !started) {
    state.SkipWithError(started.error().c_str());
    return std::nullopt;
  }
  return b;
}

bool apply_welcomed_map(FrameBench& b) { return hv::bench::apply_welcomed_map(b.game(), *b.renderer, b.models); }

void wait_for_gpu(FrameBench& b) { hv::bench::wait_for_gpu(b.h.device, *b.fence_buffer); }

// The calling thread's own CPU time: our code and the driver's work on this thread, but not the
// time it spends blocked while the driver's rasteriser threads finish an earlier pass.
Clock::duration thread_cpu_now() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// The calling thread's CPU time spent in the kernel so far (waking and waiting for the driver's
// threads, mostly), in milliseconds.
double thread_kernel_ms() {
  rusage u{};
  ::getrusage(RUSAGE_THREAD, &u);
  return static_cast<double>(u.ru_stime.tv_sec) * 1e3 + static_cast<double>(u.ru_stime.tv_usec) * 1e-3;
}

// Both clocks and the allocation count at one point of the frame.
struct Stamp {
  Clock::time_point wall;
  Clock::duration cpu;
  std::uint64_t allocations = 0;
  static Stamp now() { return {Clock::now(), thread_cpu_now(), hv::bench::allocation_count()}; }
};

enum Part : std::size_t { kUpdate, kAudio, kBuild, kOverlay, kEncode, kSubmit, kInterface, kPartCount };
constexpr std::array<const char*, kPartCount> kPartNames{"update_", "audio_",  "build_", "overlay_",
                                                         "encode_", "submit_", "ui_"};
// Our side of the frame: everything before the GL submit and the interface pass.
constexpr std::size_t kOursEnd = kSubmit;

using FrameStamps = std::array<Stamp, kPartCount + 1>;

// The audio director's frame as the frame driver runs it after the update; without audio the
// `Game`'s cues are dropped.
void hear(FrameBench& b) {
  if (b.app->audio) {
    b.audio_now += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kFrameS));
    audio_director_frame(*b.app->audio, b.game(), false, b.audio_now);
  } else {
    b.game().sound_cues.clear();
  }
}

// One frame as the frame driver runs it in a match without the menu: the update, the audio
// director, the scene's lists, the interface quads over the match, then the scene (render_frame:
// the frame encoded, then submitted) and the interface pass.
FrameStamps run_frame(FrameBench& b) {
  Game& game = b.game();
  Renderer& r = *b.renderer;
  FrameStamps t;
  t[kUpdate] = Stamp::now();
  game_update(game, kFrameS);
  t[kAudio] = Stamp::now();
  hear(b);
  t[kBuild] = Stamp::now();

  const FrameCamera camera = prepare_game_scene(r, b.models, b.ship_models, game, b.draw_list, kWidth, kHeight);
  t[kOverlay] = Stamp::now();

  b.quads = build_match_overlay(*b.app, kWidth, kHeight, static_cast<float>(kFrameS));
  append_match_interface_layers(*b.app, static_cast<float>(kWidth), static_cast<float>(kHeight), b.quads);
  t[kEncode] = Stamp::now();

  auto frame = encode_frame(r, *b.view, kWidth, kHeight, camera, b.draw_list);
  t[kSubmit] = Stamp::now();
  if (frame && b.submit) r.queue.submit(*frame);
  t[kInterface] = Stamp::now();

  auto ui = render_ui_only_frame(r, *b.view, kWidth, kHeight, b.quads);
  benchmark::DoNotOptimize(ui);
  b.quads.clear();
  t[kPartCount] = Stamp::now();
  return t;
}

// The HUD's share of the frame just drawn, made again on the same state: the world list's build
// (its cockpit half), the frame's build with the scope screen and the labels, and the quads over
// the match. The main thread's CPU time in milliseconds.
double hud_share_ms(FrameBench& b) {
  const Game& game = b.game();
  const Clock::duration start = thread_cpu_now();
  if (game.camera.mode == CameraMode::Cockpit) {
    hud_build_cockpit(b.hud_scratch, game.world, game.camera, b.models.cockpits, game.stick_display);
  }
  game_build_hud(game, b.models, b.hud_list);
  b.hud_quads = build_match_overlay(*b.app, kWidth, kHeight, static_cast<float>(kFrameS));
  append_match_interface_layers(*b.app, static_cast<float>(kWidth), static_cast<float>(kHeight), b.hud_quads);
  const double took = ms(thread_cpu_now() - start);
  benchmark::DoNotOptimize(b.hud_list);
  b.hud_quads.clear();
  return took;
}

// Counts the ships that were alive at the last call and are dead now.
struct DeathCounter {
  std::vector<bool> alive;
  std::uint64_t deaths = 0;
  void observe(const Game& game) {
    const auto& ships = game.world.ships;
    for (std::size_t i = 0; i < ships.size() && i < alive.size(); ++i) deaths += alive[i] && !ships[i].alive ? 1 : 0;
    alive.resize(ships.size());
    for (std::size_t i = 0; i < ships.size(); ++i) alive[i] = ships[i].alive;
  }
};

// How the camera looks during a case.
enum class Views : std::uint8_t {
  cockpit,      // the cockpit throughout
  alternating,  // the cockpit and the chase view in turn, each for kViewPeriodFrames
};
// A second of match time per view.
constexpr int kViewPeriodFrames = 144;
// Two seconds of each view: every drawn frame of the full scene costs a software rasteriser a
// good part of a second of wall time, so the case measures fewer frames than the arena's.
constexpr int kFullSceneMeasuredFrames = 4 * kViewPeriodFrames;

// Before frame `frame` of a case (counted from the first drawn frame): the view the pilot picks
// with the view key, changed only when its time comes, so that what the game does to the camera
// in between (a death, a respawn) is left as it does it.
void pick_view(Game& game, Views views, int frame) {
  if (frame % kViewPeriodFrames != 0) return;
  if (views == Views::cockpit && frame != 0) return;
  const bool cockpit = views == Views::cockpit || (frame / kViewPeriodFrames) % 2 == 0;
  if ((game.camera.mode == CameraMode::Cockpit) != cockpit) toggle_camera_view(game);
}

void measure_frames(benchmark::State& state, const Scene& scene, Views views) {
  auto b = set_up(state, scene);
  if (!b) return;

  // Flown without drawing until the fight is on, then drawn too.
  bool map_applied = false;
  for (int i = 0; i < kWarmUpFrames; ++i) {
    game_update(b->game(), kFrameS);
    hear(*b);
    if (!map_applied) map_applied = apply_welcomed_map(*b);
  }
  if (!map_applied) {
    state.SkipWithError("the local match did not welcome the pilot");
    return;
  }
  // The drawn warm-up shows every view of the case, so each view's lists have grown before the
  // measured frames.
  const int drawn_warm_up = views == Views::cockpit ? kDrawnWarmUpFrames : 2 * kViewPeriodFrames;
  int frame = 0;
  for (; frame < drawn_warm_up; ++frame) {
    pick_view(b->game(), views, frame);
    run_frame(*b);
    hud_share_ms(*b);
    wait_for_gpu(*b);
  }

  // Per frame: the thread's CPU time and the wall time, in all and per part.
  std::vector<double> cpu_total, wall_total, cpu_ours, cpu_client, cpu_hud;
  std::array<std::vector<double>, kPartCount> cpu_parts, wall_parts;
  const auto measured = static_cast<std::size_t>(state.max_iterations);
  for (auto* v : {&cpu_total, &wall_total, &cpu_ours, &cpu_client, &cpu_hud}) v->reserve(measured);
  for (std::size_t p = 0; p < kPartCount; ++p) {
    cpu_parts[p].reserve(measured);
    wall_parts[p].reserve(measured);
  }
  std::array<std::uint64_t, kPartCount> allocations{};
  double kernel_ms = 0.0;
  double ships_alive = 0.0, shots = 0.0, scene_vertices = 0.0;
  double billboards = 0.0, cloud_puffs = 0.0, model_draws = 0.0, ship_models = 0.0, particles = 0.0, debris = 0.0;
  DeathCounter deaths;
  deaths.observe(b->game());
  std::uint64_t cockpit_frames = 0;
  for (auto _ : state) {
    pick_view(b->game(), views, frame++);
    const double kernel_before = thread_kernel_ms();
    const FrameStamps t = run_frame(*b);
    kernel_ms += thread_kernel_ms() - kernel_before;
    const Clock::duration cpu = t[kPartCount].cpu - t[0].cpu;
    state.SetIterationTime(std::chrono::duration<double>(cpu).count());
    cpu_total.push_back(ms(cpu));
    wall_total.push_back(ms(t[kPartCount].wall - t[0].wall));
    cpu_ours.push_back(ms(t[kOursEnd].cpu - t[0].cpu));
    // The client's own CPU: our side of the frame without the overlay quads.
    cpu_client.push_back(ms((t[kOverlay].cpu - t[kUpdate].cpu) + (t[kSubmit].cpu - t[kEncode].cpu)));
    for (std::size_t p = 0; p < kPartCount; ++p) {
      cpu_parts[p].push_back(ms(t[p + 1].cpu - t[p].cpu));
      wall_parts[p].push_back(ms(t[p + 1].wall - t[p].wall));
      allocations[p] += t[p + 1].allocations - t[p].allocations;
    }
    const Game& game = b->game();
    for (const auto& ship : game.world.ships) ships_alive += ship.alive ? 1.0 : 0.0;
    shots += static_cast<double>(game.world.projectiles.size());
    deaths.observe(game);
    cockpit_frames += game.camera.mode == CameraMode::Cockpit ? 1 : 0;
    billboards += static_cast<double>(b->draw_list.billboards.size());
    cloud_puffs += static_cast<double>(b->draw_list.cloud_billboards.size());
    model_draws += static_cast<double>(b->draw_list.model_draws.size());
    ship_models += static_cast<double>(b->renderer->ship_model_draws.size());
    particles += static_cast<double>(game.particles.effects.size());
    debris += static_cast<double>(game.debris.pieces.size());
    // Outside the frame's figures: the HUD made again.
    cpu_hud.push_back(hud_share_ms(*b));
    // The vertices the scene's instanced draws hand the driver, which a software driver shades and
    // sets up on this thread.
    for (const FlatDrawRange& range : b->renderer->scratch.world.ranges) {
      scene_vertices += static_cast<double>(b->renderer->meshes[range.mesh].element_count) *
                        static_cast<double>(range.end - range.first);
    }
    wait_for_gpu(*b);
  }

  const double frames = static_cast<double>(state.iterations());
  const auto report = [&state](const std::string& name, const std::vector<double>& samples) {
    const Spread s = spread_of(samples);
    state.counters[name + "mean_ms"] = s.mean_ms;
    state.counters[name + "p99_ms"] = s.p99_ms;
    return s;
  };
  state.counters["max_ms"] = report("", cpu_total).max_ms;
  report("wall_", wall_total);
  report("ours_", cpu_ours);
  report("client_", cpu_client);
  report("hud_", cpu_hud);
  state.counters["cockpit_frames"] = static_cast<double>(cockpit_frames) / frames;
  for (std::size_t p = 0; p < kPartCount; ++p) {
    report(kPartNames[p], cpu_parts[p]);
    report(std::string("wall_") + kPartNames[p], wall_parts[p]);
  }
  std::uint64_t all_allocations = 0;
  for (std::size_t p = 0; p < kPartCount; ++p) {
    all_allocations += allocations[p];
    state.counters[std::string(kPartNames[p]) + "allocs"] = static_cast<double>(allocations[p]) / frames;
  }
  state.counters["allocs_per_frame"] = static_cast<double>(all_allocations) / frames;
  // The part of the CPU time the thread spent in the kernel.
  state.counters["kernel_mean_ms"] = kernel_ms / frames;
  state.counters["ships"] = static_cast<double>(b->game().world.ships.size());
  state.counters["alive_per_frame"] = ships_alive / frames;
  state.counters["shots_per_frame"] = shots / frames;
  state.counters["deaths"] = static_cast<double>(deaths.deaths);
  state.counters["instances"] = static_cast<double>(b->draw_list.instances.size());
  state.counters["scene_vertices_per_frame"] = scene_vertices / frames;
  state.counters["billboards_per_frame"] = billboards / frames;
  state.counters["cloud_puffs_per_frame"] = cloud_puffs / frames;
  state.counters["model_draws_per_frame"] = model_draws / frames;
  state.counters["ship_models_per_frame"] = ship_models / frames;
  state.counters["particles_per_frame"] = particles / frames;
  state.counters["debris_per_frame"] = debris / frames;
  state.counters["map_objects"] = static_cast<double>(b->game().map_objects.size());
}

void BM_CompleteClientFrame16Ships(benchmark::State& state) {
  Scene scene;
  scene.audio = true;
  measure_frames(state, scene, Views::alternating);
}
// As many frames as the full scene's cases: every frame is drawn, and a software rasteriser on a
// shared machine takes most of a second over each.
BENCHMARK(BM_CompleteClientFrame16Ships)
    ->Iterations(kFullSceneMeasuredFrames)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same frames encoded but not submitted: the client's own figures in minutes, where each drawn
// frame of the case above costs llvmpipe more than a second on a loaded two-core share.
void BM_CompleteClientFrame16ShipsUnsubmitted(benchmark::State& state) {
  Scene scene;
  scene.audio = true;
  scene.submit = false;
  measure_frames(state, scene, Views::alternating);
}
BENCHMARK(BM_CompleteClientFrame16ShipsUnsubmitted)
    ->Iterations(kFullSceneMeasuredFrames)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_MatchFrame16Ships(benchmark::State& state) { measure_frames(state, Scene{}, Views::cockpit); }
BENCHMARK(BM_MatchFrame16Ships)->Iterations(kMeasuredFrames)->UseManualTime()->Unit(benchmark::kMillisecond);

// The high settings, spelt out rather than taken from the defaults, so the case keeps its scene
// when a default changes.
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

void BM_FullSceneFrame16Ships(benchmark::State& state) {
  measure_frames(state, Scene{"green_drum", high_settings()}, Views::alternating);
}
BENCHMARK(BM_FullSceneFrame16Ships)->Iterations(kFullSceneMeasuredFrames)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same frames with the scene encoded but not submitted. On llvmpipe a drawn full-scene frame
// takes many seconds of the rasteriser's threads on a loaded machine, far longer than the client's
// own part of it; this case gives the client's figures ("client_", "build_allocs",
// "encode_allocs") in minutes where the drawn case takes hours.
void BM_FullSceneFrame16ShipsUnsubmitted(benchmark::State& state) {
  measure_frames(state, Scene{"green_drum", high_settings(), false}, Views::alternating);
}
BENCHMARK(BM_FullSceneFrame16ShipsUnsubmitted)
    ->Iterations(kFullSceneMeasuredFrames)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
