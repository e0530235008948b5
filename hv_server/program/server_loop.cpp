#include "hv_server/program/server_loop.hpp"

#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "hv_json/log.hpp"
#include "hv_server/program/dedicated_server.hpp"
#include "hv_server/program/server_tick.hpp"
#include "hv_server/program/tick_times.hpp"

namespace hv::server {

LoopTime SteadyLoopClock::now() { return std::chrono::steady_clock::now(); }

void SteadyLoopClock::sleep_until(LoopTime deadline) { std::this_thread::sleep_until(deadline); }

std::chrono::nanoseconds tick_interval(double tick_hz) {
  // Validation keeps tick_hz within 10..240; the guard only keeps a bad value from dividing by 0.
  if (!(tick_hz > 0.0)) tick_hz = 60.0;
  return std::chrono::nanoseconds(std::llround(1e9 / tick_hz));
}

void run_fixed_rate_loop(const LoopSettings& settings, LoopClock& clock, LoopBody& body,
                         const std::atomic<bool>& shutdown_requested) {
  const auto interval = tick_interval(settings.tick_hz);
  // Behind by more than this, the missed ticks are dropped instead of run back to back.
  const auto max_lag = 10 * interval;
  // The idle time counts nominal intervals, so a late tick still counts as one interval.
  std::chrono::nanoseconds idle{0};
  const std::optional<double> idle_limit_ns =
      settings.idle_exit_minutes ? std::optional<double>(*settings.idle_exit_minutes * 60.0 * 1e9) : std::nullopt;

  LoopTime deadline = clock.now();
  if (shutdown_requested.load(std::memory_order_relaxed)) return;
  std::optional<LoopTime> previous_start;
  for (;;) {
    const LoopTime start = clock.now();
    body.tick(previous_start ? start - *previous_start : std::chrono::nanoseconds{0});
    previous_start = start;

    if (idle_limit_ns) {
      if (body.any_connection()) {
        idle = std::chrono::nanoseconds{0};
      } else {
        idle += interval;
        if (static_cast<double>(idle.count()) >= *idle_limit_ns) return;
      }
    }

    deadline += interval;
    const LoopTime now = clock.now();
    if (deadline > now) {
      clock.sleep_until(deadline);
    } else if (now - deadline > max_lag) {
      deadline = now;
    }
    if (shutdown_requested.load(std::memory_order_relaxed)) return;
  }
}

namespace {

// Tick times are summed up once a minute of ticks: often enough to see a trend in the log, rare
// enough not to fill it.
constexpr double kTickLogWindowS = 60.0;

class ServerLoopBody final : public LoopBody {
 public:
  ServerLoopBody(DedicatedServer& server, LoopClock& clock)
      : server_(server),
        clock_(clock),
        times_(tick_interval(server.config.tick_hz),
               static_cast<std::uint64_t>(std::llround(server.config.tick_hz * kTickLogWindowS))) {}
  void tick(std::chrono::nanoseconds elapsed) override {
    const LoopTime start = clock_.now();
    server_tick(server_, elapsed);
    if (times_.record(clock_.now() - start)) print_tick_line();
  }
  void print_tick_line() {
    const TickTimeSummary summary = times_.take_summary();
    hv::log_line(format_tick_line(summary, server_.transport.connected_client_ids().size(), resident_kib()));
  }
  bool any_connection() override { return !server_.transport.connected_client_ids().empty(); }

 private:
  DedicatedServer& server_;
  LoopClock& clock_;
  TickTimes times_;
};

}  // namespace

void run_server_loop(DedicatedServer& server, const std::atomic<bool>& shutdown_requested, LoopClock& clock) {
  ServerLoopBody body(server, clock);
  const LoopSettings settings{server.config.tick_hz, server.config.idle_exit_minutes};
  run_fixed_rate_loop(settings, clock, body, shutdown_requested);
}

void run_server_loop(DedicatedServer& server, const std::atomic<bool>& shutdown_requested) {
  SteadyLoopClock clock;
  run_server_loop(server, shutdown_requested, clock);
}

}  // namespace hv::server
