// Frame pacing: with a frame interval the next frame starts one interval after the previous one
// started. Sleeping is coarse, so the wait sleeps until 1 ms before the deadline and spins the
// rest with a pause hint between clock reads. The clock is injected so tests see every sleep.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace hv::client {

using PaceClock = std::chrono::steady_clock;

class PacingClock {
 public:
  virtual ~PacingClock() = default;
  virtual PaceClock::time_point now() = 0;
  virtual void sleep_for(PaceClock::duration d) = 0;
  // One processor pause between two clock reads of the spin.
  virtual void pause() = 0;
};

// The steady clock, the thread's sleep and the processor's pause instruction.
PacingClock& system_pacing_clock();

// The part of the wait spent sleeping rather than spinning.
inline constexpr PaceClock::duration kSpinMargin = std::chrono::milliseconds(1);

struct PaceWait {
  PaceClock::duration slept{};
  std::uint64_t spins = 0;  // pauses between clock reads
};

// Waits for `last_redraw_at + interval`; returns at once without an interval or past the deadline.
PaceWait wait_for_next_frame(PacingClock& clock, std::optional<PaceClock::duration> interval,
                             PaceClock::time_point last_redraw_at);

// 1/hz as a clock duration; none for a rate that is not finite or is below 1 Hz.
std::optional<PaceClock::duration> interval_of_rate(double hz);

}  // namespace hv::client
