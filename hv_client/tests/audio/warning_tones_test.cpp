#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hv_client/audio/warning_tones.hpp"

namespace hv::client {
namespace audio_warning_tones_test {
namespace {

constexpr double kStep = 1.0 / 60.0;

// The times (in steps) at which cues of `kind` come over `steps` steps with the same inputs.
std::vector<int> tone_steps(WarningToneState& state, int steps, double fraction, bool locked, bool capital,
                            std::uint8_t kind) {
  std::vector<int> at;
  for (int i = 0; i < steps; ++i) {
    std::vector<SoundCue> out;
    schedule_warning_tones(state, kStep, fraction, locked, capital, out);
    for (const SoundCue& c : out) {
      if (c.kind == kind) at.push_back(i);
    }
  }
  return at;
}

}  // namespace

TEST(WarningTones, TheLockToneRepeatsFromTheFirstStepAndTheLockedToneHoldsItsOwnBeat) {
  WarningToneState state;
  // 0.22 s is 13.2 steps: a tone on the first step and on every 14th after.
  EXPECT_EQ(tone_steps(state, 60, 0.5, false, false, cue::missile_lock_tone), (std::vector<int>{0, 14, 28, 42, 56}));
  // Reaching full lock sounds at once, then every 1.2 s (72 steps, the 73rd after rounding).
  const std::vector<int> locked = tone_steps(state, 150, 1.0, false, false, cue::missile_locked);
  ASSERT_EQ(locked.size(), 3u);
  EXPECT_EQ(locked[0], 0);
  EXPECT_NEAR(locked[1] * kStep, 1.2, 2 * kStep);
  // A lock lost and taken again sounds at once again.
  tone_steps(state, 1, 0.0, false, false, cue::missile_locked);
  EXPECT_EQ(tone_steps(state, 1, 1.0, false, false, cue::missile_locked), (std::vector<int>{0}));
}

TEST(WarningTones, AJumpFromNothingToFullLockSoundsLockedAtOnce) {
  WarningToneState state;
  state.locked_tone_s = 0.9;  // left over from an earlier lock
  std::vector<SoundCue> out;
  schedule_warning_tones(state, kStep, 1.0, false, false, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind, cue::missile_locked);
}

TEST(WarningTones, TheWarningHurriesForCapitalOrdnanceAndStopsWithTheThreat) {
  WarningToneState state;
  const std::vector<int> fighter = tone_steps(state, 120, 0.0, true, false, cue::missile_warning);
  ASSERT_GE(fighter.size(), 2u);
  EXPECT_EQ(fighter[0], 0);
  EXPECT_NEAR((fighter[1] - fighter[0]) * kStep, 0.9, 2 * kStep);
  tone_steps(state, 1, 0.0, false, false, cue::missile_warning);  // the threat ends: the timer resets
  const std::vector<int> capital = tone_steps(state, 60, 0.0, false, true, cue::missile_warning);
  ASSERT_GE(capital.size(), 2u);
  EXPECT_EQ(capital[0], 0);
  EXPECT_NEAR((capital[1] - capital[0]) * kStep, 0.35, 2 * kStep);
}

TEST(WarningTones, NothingAndBadNumbersSoundNothing) {
  WarningToneState state;
  std::vector<SoundCue> out;
  for (int i = 0; i < 120; ++i) schedule_warning_tones(state, kStep, 0.0, false, false, out);
  schedule_warning_tones(state, kStep, std::nan(""), false, false, out);
  EXPECT_TRUE(out.empty());
  // A bad step length stalls the timers rather than poisoning them.
  schedule_warning_tones(state, kStep, 0.5, false, false, out);
  schedule_warning_tones(state, std::nan(""), 0.5, false, false, out);
  schedule_warning_tones(state, -5.0, 0.5, false, false, out);
  EXPECT_EQ(out.size(), 1u);
  EXPECT_TRUE(std::isfinite(state.lock_tone_s));
}

}  // namespace audio_warning_tones_test
}  // namespace hv::client
