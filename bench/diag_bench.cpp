// Flight telemetry and the frame-time report of a measured run:
//   - one telemetry row built and written through the buffer to a file (a flush every 120 rows
//     included): goal 5 us or less;
//   - recording one frame in the statistics, without GPU times and with eight passes: goal 100 ns
//     or less;
//   - the report over 1,000,000 recorded frames, without GPU times and with eight passes timed in
//     every frame: goal 500 ms or less.
// The demo video's encoder pipe:
//   - 300 frames of 1280x720 RGBA, each a fresh buffer as the read-back hands it over, moved through
//     the queue and the writer thread into `ffmpeg -f null` (ffmpeg from the search path): goal
//     500 MB/s or more, with at most seven frames held for the encoder at once (frames_held).
// Bug report work on the sending worker:
//   - redacting the 48 KiB log tail (paths under home folders, addresses, version numbers and
//     plain log text mixed as a real log has them): goal 1 ms or less;
//   - the screenshot's shrink ladder for a 3840x2160 picture of noise (too big at 3/4 and 1/2, so
//     every step is taken: the full PNG, then three reductions and encodings): goal 3 s or less.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hv_client/demo/encoder.hpp"
#include "hv_client/diag/bug_report.hpp"
#include "hv_client/diag/frame_stats.hpp"
#include "hv_client/diag/telemetry.hpp"
#include "hv_client/diag/redact.hpp"
#include "hv_client/diag/report_delivery.hpp"
#include "hv_client/render/gpu_timer.hpp"
#include "hv_client/shot/shot.hpp"
#include "hv_sim/world/world.hpp"

namespace {

std::string diag_bench_log_tail() {
  std::string tail;
  for (int i = 0; tail.size() < hv::client::kReportLogTailBytes; ++i) {
    tail += fmt::format(
        "10:15:{:02} loaded /home/player/.config/Halvane/settings.json; connect 192.168.1.{}:27015 ok\n"
        "10:15:{:02} renderer: GL 4.5 Mesa 22.3.6, build 10.0.22631.4037, peer 2001:db8:0:1::{}\n"
        "10:15:{:02} match: frame {} took 16.6 ms, ship dart at (1204.5, -33.25, 870.0)\n",
        i % 60, i % 250, i % 60, i % 9, i % 60, i);
  }
  tail.resize(hv::client::kReportLogTailBytes);
  return tail;
}

void BM_RedactLogTail(benchmark::State& state) {
  const std::string tail = diag_bench_log_tail();
  for (auto _ : state) benchmark::DoNotOptimize(hv::client::redact_personal_info(tail));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tail.size()));
}
BENCHMARK(BM_RedactLogTail)->Unit(benchmark::kMicrosecond);

void BM_ShrinkLadder4k(benchmark::State& state) {
  hv::client::ShotImage image;
  image.width = 3840;
  image.height = 2160;
  image.rgba.resize(std::size_t{image.width} * image.height * 4);
  std::mt19937 gen(11);
  for (auto& b : image.rgba) b = static_cast<std::uint8_t>(gen());
  for (auto _ : state) {
    auto full = hv::client::encode_screenshot_png(image);
    auto shrunk = hv::client::shrink_screenshot_png(image, std::move(*full), hv::client::kScreenshotUploadLimit);
    benchmark::DoNotOptimize(shrunk);
  }
}
BENCHMARK(BM_ShrinkLadder4k)->Unit(benchmark::kMillisecond)->Iterations(3);

// Two ships in a dogfight's numbers: metres to kilometres out, turning, damaged.
hv::sim::SimWorld diag_bench_duel_world() {
  hv::sim::SimWorld world;
  world.ships.resize(2);
  world.time_s = 123.456;
  for (std::size_t i = 0; i < 2; ++i) {
    hv::sim::ShipState& s = world.ships[i];
    const double sign = i == 0 ? 1.0 : -1.0;
    s.alive = true;
    s.motion.position = {1234.5678 * sign, -88.125, 4321.0 * sign};
    s.motion.velocity = {120.5, -3.25, 88.0 * sign};
    s.motion.angular_velocity = {0.41, -0.07, 1.9 * sign};
    s.motion.orientation = {0.1, 0.7, -0.1, 0.7};
    s.shield = 143.75;
    s.hull = 512.5;
  }
  return world;
}

void BM_TelemetryRow(benchmark::State& state) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "hv_diag_bench_telemetry.csv";
  auto recorder = hv::client::write_telemetry_csv(path);
  if (!recorder) {
    state.SkipWithError(recorder.error().c_str());
    return;
  }
  hv::sim::SimWorld world = diag_bench_duel_world();
  hv::sim::ControlInput p_input;
  p_input.pitch = 0.35;
  p_input.yaw = -1.4;
  p_input.throttle = 0.8;
  p_input.fire = true;
  const hv::sim::ControlInput b_input = p_input;
  for (auto _ : state) {
    world.time_s += 1.0 / 60.0;
    hv::client::sample_telemetry_row(*recorder, world, p_input, b_input, {12.5, 0.0}, {0.35, -1.7, 0.0});
  }
  recorder->flush();
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}
BENCHMARK(BM_TelemetryRow);

std::vector<hv::client::PassTime> diag_bench_passes(std::size_t count) {
  static constexpr std::string_view kNames[] = {"shadow", "scene",     "glow", "ao",
                                                "ao apply", "composite", "hud",  "ui"};
  std::vector<hv::client::PassTime> passes;
  for (std::size_t i = 0; i < count; ++i) passes.push_back({kNames[i], 0.25 + 0.125 * static_cast<double>(i)});
  return passes;
}

void BM_RecordFrame(benchmark::State& state) {
  hv::client::FrameStats stats = hv::client::frame_report_path("bench.csv");
  const std::vector<hv::client::PassTime> passes = diag_bench_passes(static_cast<std::size_t>(state.range(0)));
  const hv::client::LastFrameCounts counts{250'000, 96'000'000, 80'000, 140, 900, 22, 64};
  const std::array<double, hv::client::kFrameStageCount> stages{0.0011, 0.0042, 0.00002, 0.0003, 0.0061, 0.0009};
  // A run's lists hold what was reserved at its start; beyond that they grow, as any list does.
  // Measured here is the append into the room a run has: the lists start again when they are full.
  const std::size_t room = stats.samples.capacity();
  auto now = stats.start;
  for (auto _ : state) {
    now += std::chrono::microseconds(16'667);
    hv::client::record_frame_stages(stats, 0.016667, stages, counts, passes, now);
    if (stats.samples.size() == room) {
      stats.samples.clear();
      for (auto& [name, times] : stats.gpu_passes) times.clear();
    }
  }
  benchmark::DoNotOptimize(stats.samples.data());
}
BENCHMARK(BM_RecordFrame)->Arg(0)->Arg(8);

void BM_FrameReport1M(benchmark::State& state) {
  hv::client::FrameStats stats = hv::client::frame_report_path("bench.csv");
  const std::vector<hv::client::PassTime> base = diag_bench_passes(static_cast<std::size_t>(state.range(0)));
  std::vector<hv::client::PassTime> passes = base;
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> ms(0.1, 9.0);
  auto now = stats.start;
  for (int frame = 0; frame < 1'000'000; ++frame) {
    std::array<double, hv::client::kFrameStageCount> stages{};
    for (double& s : stages) s = ms(gen) / 1000.0;
    for (std::size_t i = 0; i < passes.size(); ++i) passes[i].ms = base[i].ms * ms(gen);
    now += std::chrono::microseconds(16'667);
    hv::client::record_frame_stages(stats, ms(gen) / 500.0, stages, {}, passes, now);
  }
  for (auto _ : state) benchmark::DoNotOptimize(hv::client::frame_report(stats));
}
BENCHMARK(BM_FrameReport1M)->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DemoEncoderPipe(benchmark::State& state) {
  constexpr std::uint32_t kWidth = 1280;
  constexpr std::uint32_t kHeight = 720;
  constexpr int kFrames = 300;
  const std::size_t frame_bytes = std::size_t{kWidth} * kHeight * 4;
  std::size_t held = 0;
  for (auto _ : state) {
    auto encoder = hv::client::demo::start_encoder_pipe(
        {"ffmpeg", "-loglevel", "error", "-f", "rawvideo", "-pixel_format", "rgba", "-video_size",
         fmt::format("{}x{}", kWidth, kHeight), "-framerate", "60", "-i", "-", "-f", "null", "-"});
    if (!encoder) {
      state.SkipWithError(encoder.error().c_str());
      return;
    }
    for (int i = 0; i < kFrames; ++i) {
      std::vector<std::uint8_t> frame(frame_bytes, static_cast<std::uint8_t>(i));
      if (auto sent = hv::client::demo::send_demo_frame(*encoder, std::move(frame)); !sent) {
        state.SkipWithError(sent.error().c_str());
        return;
      }
    }
    if (auto done = hv::client::demo::finish_demo_encoder(*encoder); !done) {
      state.SkipWithError(done.error().c_str());
      return;
    }
    held = std::max(held, encoder->peak_frames_held());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrames * frame_bytes));
  state.counters["frames_held"] = static_cast<double>(held);
}
BENCHMARK(BM_DemoEncoderPipe)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
