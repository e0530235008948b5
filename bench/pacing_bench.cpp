// Frame pacing as the game runs it: 2,000 frames paced at 144 Hz on the steady clock, the real
// sleep and the processor's pause. Each frame starts where the wait returns, as the frame driver
// stamps it. Reports how far each frame's start lands from its deadline (p50, p99, max) and how
// long the spin after the sleep lasted (mean, max), in milliseconds. Run by hand on an idle
// machine: about 14 s.
#include "hv_client/app/pacing.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

using hv::client::PaceClock;

// The system clock, timing the spin that follows each sleep.
class TimedClock final : public hv::client::PacingClock {
 public:
  PaceClock::time_point now() override { return PaceClock::now(); }
  void sleep_for(PaceClock::duration d) override {
    hv::client::system_pacing_clock().sleep_for(d);
    woke = PaceClock::now();
  }
  void pause() override { hv::client::system_pacing_clock().pause(); }
  PaceClock::time_point woke{};
};

double ms(PaceClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

void BM_Pace144Hz(benchmark::State& state) {
  constexpr int kFrames = 2000;
  const auto interval = *hv::client::interval_of_rate(144.0);
  std::vector<double> errors, spins;
  errors.reserve(kFrames);
  spins.reserve(kFrames);
  for (auto _ : state) {
    TimedClock clock;
    auto last = PaceClock::now();
    for (int i = 0; i < kFrames; ++i) {
      const auto before = PaceClock::now();
      clock.woke = before;
      hv::client::wait_for_next_frame(clock, interval, last);
      const auto start = PaceClock::now();
      errors.push_back(ms(start - (last + interval)));
      spins.push_back(ms(start - std::max(clock.woke, before)));
      last = start;
    }
  }
  double spin_sum = 0.0;
  for (double s : spins) spin_sum += s;
  state.counters["err_p50_ms"] = percentile(errors, 0.50);
  state.counters["err_p99_ms"] = percentile(errors, 0.99);
  state.counters["err_max_ms"] = percentile(errors, 1.0);
  state.counters["spin_mean_ms"] = spins.empty() ? 0.0 : spin_sum / static_cast<double>(spins.size());
  state.counters["spin_p99_ms"] = percentile(spins, 0.99);
  state.counters["spin_max_ms"] = percentile(spins, 1.0);
}
BENCHMARK(BM_Pace144Hz)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
