// The dedicated server's fixed-rate loop: one tick per interval, sleeping until each deadline,
// catching up after short delays and dropping the missed ticks after a long stall. It ends when the
// shutdown flag is set or, when configured, after long enough with nobody connected.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>

namespace hv::server {

struct DedicatedServer;

using LoopTime = std::chrono::steady_clock::time_point;

// The loop's clock, injected so that catch-up, stalls and the idle exit test without real waiting.
class LoopClock {
 public:
  virtual ~LoopClock() = default;
  virtual LoopTime now() = 0;
  virtual void sleep_until(LoopTime deadline) = 0;
};

// The monotonic system clock and a real sleep.
class SteadyLoopClock final : public LoopClock {
 public:
  LoopTime now() override;
  void sleep_until(LoopTime deadline) override;
};

// What the loop drives each tick.
class LoopBody {
 public:
  virtual ~LoopBody() = default;
  // One tick; `elapsed` is the clock's time since the previous tick began (0 for the first).
  virtual void tick(std::chrono::nanoseconds elapsed) = 0;
  // Whether any client holds a connection, joined to the match or not.
  virtual bool any_connection() = 0;
};

struct LoopSettings {
  double tick_hz = 60.0;                    // validated to 10..240
  std::optional<double> idle_exit_minutes;  // none: the server never exits by itself
};

// 1 / tick_hz seconds as a whole number of nanoseconds, rounded to nearest (60 Hz: 16,666,667 ns).
std::chrono::nanoseconds tick_interval(double tick_hz);

// Runs ticks until `shutdown_requested` is seen after a tick (or before the first one) or the idle
// exit fires. A tick is never cut short.
void run_fixed_rate_loop(const LoopSettings& settings, LoopClock& clock, LoopBody& body,
                         const std::atomic<bool>& shutdown_requested);

// The loop over the server's own tick and game transport.
void run_server_loop(DedicatedServer& server, const std::atomic<bool>& shutdown_requested, LoopClock& clock);
void run_server_loop(DedicatedServer& server, const std::atomic<bool>& shutdown_requested);

}  // namespace hv::server
