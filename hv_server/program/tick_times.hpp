// How long the server's ticks take, gathered over a window and written as one log line per window,
// so that an operator and the soak run see the tail of the tick time and the memory held. A server
// stopped within its first minute writes none.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace hv::server {

struct TickTimeSummary {
  std::uint64_t ticks = 0;
  double p50_ms = 0.0;
  double p99_ms = 0.0;
  double max_ms = 0.0;
  std::uint64_t over_budget = 0;  // ticks longer than one tick interval
};

class TickTimes {
 public:
  // `window_ticks` samples make one window (at least 1).
  TickTimes(std::chrono::nanoseconds budget, std::uint64_t window_ticks);

  // Adds one tick's duration; true when this completed a window.
  bool record(std::chrono::nanoseconds duration);
  // The samples since the last take, summarised; the window starts again empty.
  TickTimeSummary take_summary();

 private:
  std::chrono::nanoseconds budget_;
  std::uint64_t window_ticks_;
  std::vector<std::int64_t> samples_;  // nanoseconds; never more than one window
};

// "load: {ticks} ticks, p50 {} ms, p99 {} ms, max {} ms, over budget {}, clients {}, rss {} KiB".
std::string format_tick_line(const TickTimeSummary& summary, std::size_t clients, std::uint64_t rss_kib);

// The resident memory of this process in KiB from /proc/self/statm; 0 when it cannot be read.
std::uint64_t resident_kib();

}  // namespace hv::server
