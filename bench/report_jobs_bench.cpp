// The bug report's main-thread step: a 1280x720 captured frame becoming the prepared report with
// its context and the report screen open (the PNG is encoded later, on the sending worker).
// Goal: 5 ms or less.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "hv_client/app/app.hpp"
#include "hv_client/platform/fake_window_shell.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/report_jobs.hpp"
#include "hv_client/shot/shot.hpp"

namespace {

void BM_PrepareBugReport720p(benchmark::State& state) {
  hv::client::FakeWindowShell shell;
  if (!shell.create_window({})) {
    state.SkipWithError("no fake window");
    return;
  }
  hv::client::App app;
  app.menu = hv::menu::new_menu(hv::client::ClientSettings{}, hv::client::Profile{}, std::nullopt);
  app.game.emplace();
  app.graphics = std::make_unique<hv::client::GraphicsState>();
  app.graphics->window = &shell;
  app.graphics->config.width = 1280;
  app.graphics->config.height = 720;
  for (auto _ : state) {
    state.PauseTiming();
    app.pending_capture = hv::client::ShotImage{std::vector<std::uint8_t>(1280u * 720u * 4u, 90), 1280, 720};
    app.prepared_bug_report.reset();
    state.ResumeTiming();
    hv::client::prepare_bug_report(app);
    benchmark::DoNotOptimize(app.prepared_bug_report);
  }
}
BENCHMARK(BM_PrepareBugReport720p)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
