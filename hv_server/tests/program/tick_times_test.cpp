// The once-a-minute tick time summary: nearest-rank percentiles, ticks over the interval, and a
// window that starts empty again after each summary.
#include "hv_server/program/tick_times.hpp"

#include <gtest/gtest.h>

namespace hv::server {
namespace program_tick_times_test {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(TickTimes, SummarisesOneWindowThenStartsAgain) {
  TickTimes times(milliseconds(16), 100);
  // 1..100 ms in shuffled order: p50 is 50, p99 is 99, 84 ticks are over 16 ms.
  bool full = false;
  for (int i = 0; i < 100; ++i) full = times.record(milliseconds((i * 37) % 100 + 1));
  EXPECT_TRUE(full);
  const auto s = times.take_summary();
  EXPECT_EQ(s.ticks, 100u);
  EXPECT_DOUBLE_EQ(s.p50_ms, 50.0);
  EXPECT_DOUBLE_EQ(s.p99_ms, 99.0);
  EXPECT_DOUBLE_EQ(s.max_ms, 100.0);
  EXPECT_EQ(s.over_budget, 84u);

  EXPECT_FALSE(times.record(microseconds(1500)));
  const auto next = times.take_summary();
  EXPECT_EQ(next.ticks, 1u);
  EXPECT_DOUBLE_EQ(next.p99_ms, 1.5);
  EXPECT_EQ(next.over_budget, 0u);
  EXPECT_EQ(times.take_summary().ticks, 0u);
}

TEST(TickTimes, LineAndResidentMemory) {
  const TickTimeSummary s{.ticks = 3600, .p50_ms = 0.25, .p99_ms = 1.5, .max_ms = 2.125, .over_budget = 0};
  EXPECT_EQ(format_tick_line(s, 20, 51200),
            "load: 3600 ticks, p50 0.250 ms, p99 1.500 ms, max 2.125 ms, over budget 0, clients 20, rss 51200 KiB");
  EXPECT_GT(resident_kib(), 0u);
}

}  // namespace
}  // namespace program_tick_times_test
}  // namespace hv::server
