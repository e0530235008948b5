// The fixed-rate loop on a simulated clock: sleeps jump the clock forward and a tick can take as long
// as a case says, so catch-up, stalls and the idle exit run without real waiting.
#include "hv_server/program/server_loop.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace hv::server {
namespace program_server_loop_test {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

constexpr nanoseconds kInterval60{16'666'667};

class FakeClock final : public LoopClock {
 public:
  LoopTime now() override { return now_; }
  void sleep_until(LoopTime deadline) override {
    ++sleeps;
    if (deadline > now_) now_ = deadline;
  }
  void advance(nanoseconds d) { now_ += d; }
  int sleeps = 0;

 private:
  LoopTime now_{std::chrono::hours(1)};
};

// Records each tick's start (relative to the first) and plays the case's tick durations.
class FakeBody final : public LoopBody {
 public:
  FakeBody(FakeClock& clock, std::atomic<bool>& stop) : clock_(clock), stop_(stop) {}
  void tick(nanoseconds elapsed) override {
    if (!origin_) origin_ = clock_.now();
    starts.push_back(clock_.now() - *origin_);
    elapsed_seen.push_back(elapsed);
    const size_t n = starts.size();
    if (cost) clock_.advance(cost(n));
    if (stop_after && n >= *stop_after) stop_.store(true);
  }
  bool any_connection() override { return connected ? connected(starts.size()) : false; }

  std::vector<nanoseconds> starts;
  std::vector<nanoseconds> elapsed_seen;
  std::function<nanoseconds(size_t)> cost;       // how long tick n (1-based) takes
  std::function<bool(size_t)> connected;         // connection state after tick n
  std::optional<size_t> stop_after;

 private:
  FakeClock& clock_;
  std::atomic<bool>& stop_;
  std::optional<LoopTime> origin_;
};

struct Harness {
  FakeClock clock;
  std::atomic<bool> stop{false};
  FakeBody body{clock, stop};
  void run(LoopSettings settings = {}) { run_fixed_rate_loop(settings, clock, body, stop); }
};

TEST(ServerLoop, IntervalIsTheRoundedNanosecondsOfOneTick) {
  EXPECT_EQ(tick_interval(60.0), kInterval60);
  EXPECT_EQ(tick_interval(62.5), nanoseconds(16'000'000));
  EXPECT_EQ(tick_interval(240.0), nanoseconds(4'166'667));
  EXPECT_EQ(tick_interval(10.0), nanoseconds(100'000'000));
}

TEST(ServerLoop, ShutdownRequestedBeforeTheStartRunsNoTick) {
  Harness h;
  h.stop = true;
  h.run();
  EXPECT_TRUE(h.body.starts.empty());
}

TEST(ServerLoop, TicksStartOneIntervalApartAndShutdownEndsAfterTheCurrentTick) {
  Harness h;
  h.body.cost = [](size_t) { return 2ms; };
  h.body.stop_after = 5;
  h.run();
  ASSERT_EQ(h.body.starts.size(), 5u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(h.body.starts[i], static_cast<long>(i) * kInterval60) << i;
  EXPECT_EQ(h.body.elapsed_seen[0], 0ns);
  EXPECT_EQ(h.body.elapsed_seen[1], kInterval60);
  EXPECT_EQ(h.clock.sleeps, 5);  // the loop sleeps rather than spins
}

TEST(ServerLoop, ALongTickIsCaughtUpBackToBackWithoutSkipping) {
  Harness h;
  // Tick 2 takes three intervals; the others take nothing.
  h.body.cost = [](size_t n) { return n == 2 ? 3 * kInterval60 : 0ns; };
  h.body.stop_after = 7;
  h.run();
  ASSERT_EQ(h.body.starts.size(), 7u);
  const auto I = kInterval60;
  // Tick 2 starts at 1I and ends at 4I; ticks 3 and 4 (due at 2I and 3I) and 5 (due at 4I) run at
  // once; from tick 6 the schedule is back on its deadlines.
  const std::vector<nanoseconds> expected{0 * I, 1 * I, 4 * I, 4 * I, 4 * I, 5 * I, 6 * I};
  EXPECT_EQ(h.body.starts, expected);
}

TEST(ServerLoop, AStallLongerThanTenIntervalsRestartsTheSchedule) {
  Harness h;
  h.body.cost = [](size_t n) { return n == 2 ? 15 * kInterval60 : 0ns; };
  h.body.stop_after = 5;
  h.run();
  const auto I = kInterval60;
  // Tick 2 ends at 16I; the missed ticks are dropped and the next one starts then, the following
  // ones one interval apart from there.
  const std::vector<nanoseconds> expected{0 * I, 1 * I, 16 * I, 17 * I, 18 * I};
  EXPECT_EQ(h.body.starts, expected);
}

TEST(ServerLoop, IdleExitAfterOneMinuteOfTicksWithNobodyConnected) {
  Harness h;
  h.run({.tick_hz = 60.0, .idle_exit_minutes = 1.0});
  EXPECT_EQ(h.body.starts.size(), 3600u);
}

TEST(ServerLoop, IdleCountStartsAgainWhenTheLastConnectionIsGone) {
  Harness h;
  // Connected from tick 3000 (50 s) to tick 3100.
  h.body.connected = [](size_t n) { return n >= 3000 && n < 3100; };
  h.run({.tick_hz = 60.0, .idle_exit_minutes = 1.0});
  EXPECT_EQ(h.body.starts.size(), 3099u + 3600u);
}

TEST(ServerLoop, IdleCountsNominalIntervalsEvenWhenTicksRunLate) {
  Harness h;
  h.body.cost = [](size_t) { return 2 * kInterval60; };
  h.run({.tick_hz = 60.0, .idle_exit_minutes = 1.0});
  EXPECT_EQ(h.body.starts.size(), 3600u);
}

TEST(ServerLoop, WithoutIdleExitTheServerKeepsRunning) {
  Harness h;
  h.body.stop_after = 10'000;
  h.run({.tick_hz = 60.0, .idle_exit_minutes = std::nullopt});
  EXPECT_EQ(h.body.starts.size(), 10'000u);
}

}  // namespace
}  // namespace program_server_loop_test
}  // namespace hv::server
