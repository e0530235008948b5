// Bug report work on the sending worker:
//   - redacting the 48 KiB log tail (paths under home folders, addresses, version numbers and
//     plain log text mixed as a real log has them): goal 1 ms or less;
//   - the screenshot's shrink ladder for a 3840x2160 picture of noise (too big at 3/4 and 1/2, so
//     every step is taken: the full PNG, then three reductions and encodings): goal 3 s or less.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include <fmt/format.h>

#include "hv_client/diag/bug_report.hpp"
#include "hv_client/diag/redact.hpp"
#include "hv_client/diag/report_delivery.hpp"
#include "hv_client/shot/shot.hpp"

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

}  // namespace

BENCHMARK_MAIN();
