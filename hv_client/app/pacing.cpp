/*
 * Supplies the real clock behind the pacing interface and the wait that pacing relies on.
 * wait_for_next_frame sleeps through all but kSpinMargin of the time left, then spins with pause
 * calls until the deadline, and reports both in PaceWait. interval_of_rate turns a rate into that
 * interval.
 */
#include "hv_client/app/pacing.hpp"

#include <cmath>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace hv::client {
namespace {

class SystemPacingClock final : public PacingClock {
 public:
  PaceClock::time_point now() override { return PaceClock::now(); }
  void sleep_for(PaceClock::duration d) override { std::this_thread::sleep_for(d); }
  void pause() override {
#if defined(__x86_64__) || defined(__i386__)
    // On other processors pause does nothing, so the spin becomes a tight loop of clock reads.
    _mm_pause();
#endif
  }
};

}  // namespace

PacingClock& system_pacing_clock() {
  // One shared instance, built on the first call.
  static SystemPacingClock clock;
  return clock;
}

PaceWait wait_for_next_frame(PacingClock& clock, std::optional<PaceClock::duration> interval,
                             PaceClock::time_point last_redraw_at) {
  PaceWait w;
  if (!interval) return w;
  const auto deadline = last_redraw_at + *interval;
  auto now = clock.now();
  // Sleeps only when more than the margin remains: with 10 ms left it sleeps 9 ms and then spins,
  // and with 0.5 ms left it only spins.
  if (deadline - now > kSpinMargin) {
    w.slept = deadline - now - kSpinMargin;
    clock.sleep_for(w.slept);
    now = clock.now();
  }
  // A deadline already passed gives zero spins.
  while (now < deadline) {
    clock.pause();
    ++w.spins;
    now = clock.now();
  }
  return w;
}

std::optional<PaceClock::duration> interval_of_rate(double hz) {
  // NaN and infinities fail isfinite. At 60 Hz the interval is 1/60 s, truncated toward zero by
  // duration_cast.
  if (!std::isfinite(hz) || !(hz >= 1.0)) return std::nullopt;
  const std::chrono::duration<double> seconds(1.0 / hz);
  return std::chrono::duration_cast<PaceClock::duration>(seconds);
}

}  // namespace hv::client
