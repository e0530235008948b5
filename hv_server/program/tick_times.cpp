/*
 * Gathers one duration per tick, in nanoseconds, until a window fills. It then turns them into one
 * summary and clears them for the next window. record only reports that the window is full and
 * never clears anything, so the caller is expected to call take_summary at that point, or the
 * samples keep growing. take_summary sorts once, then reads the nearest-rank p50 and p99, the
 * largest sample and the count over budget. format_tick_line and resident_kib build the log line
 * and its memory figure.
 */
#include "hv_server/program/tick_times.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

namespace hv::server {

TickTimes::TickTimes(std::chrono::nanoseconds budget, std::uint64_t window_ticks)
    : budget_(budget), window_ticks_(std::max<std::uint64_t>(window_ticks, 1)) {
  // The reservation is capped at 2^20 entries so that a very long window does not allocate
  // everything up front; the window length itself is not capped.
  samples_.reserve(static_cast<size_t>(std::min<std::uint64_t>(window_ticks_, 1u << 20)));
}

bool TickTimes::record(std::chrono::nanoseconds duration) {
  samples_.push_back(duration.count());
  return samples_.size() >= window_ticks_;
}

TickTimeSummary TickTimes::take_summary() {
  TickTimeSummary s;
  s.ticks = samples_.size();
  if (samples_.empty()) return s;
  std::sort(samples_.begin(), samples_.end());
  // Nearest rank: the smallest sample with at least p of all samples at or below it.
  const auto rank = [this](double p) {
    const auto n = samples_.size();
    // Example: with 10 samples, p 0.50 gives k = 5, the fifth smallest. With a single sample every
    // p is clamped to k = 1, so p50, p99 and max are all that sample.
    const auto k = static_cast<size_t>(std::ceil(p * static_cast<double>(n)));
    return samples_[std::clamp<size_t>(k, 1, n) - 1];
  };
  s.p50_ms = static_cast<double>(rank(0.50)) / 1e6;
  s.p99_ms = static_cast<double>(rank(0.99)) / 1e6;
  s.max_ms = static_cast<double>(samples_.back()) / 1e6;
  // upper_bound finds the first sample strictly above the budget, so a tick that takes exactly one
  // interval is not counted as over budget.
  s.over_budget = static_cast<std::uint64_t>(
      samples_.end() - std::upper_bound(samples_.begin(), samples_.end(), budget_.count()));
  samples_.clear();
  return s;
}

std::string format_tick_line(const TickTimeSummary& s, std::size_t clients, std::uint64_t rss_kib) {
  return fmt::format("load: {} ticks, p50 {:.3f} ms, p99 {:.3f} ms, max {:.3f} ms, over budget {}, clients {}, rss {} KiB",
                     s.ticks, s.p50_ms, s.p99_ms, s.max_ms, s.over_budget, clients, rss_kib);
}

std::uint64_t resident_kib() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long long size = 0, resident = 0;
  // The second field of statm is the count of resident pages, so it is scaled by the page size
  // below.
  const int read = std::fscanf(f, "%llu %llu", &size, &resident);
  std::fclose(f);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (read != 2 || page <= 0) return 0;
  return resident * static_cast<std::uint64_t>(page) / 1024;
}

}  // namespace hv::server
