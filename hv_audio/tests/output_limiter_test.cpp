/*
 * Tests the output limiter, either frame by frame through limiter_process or through its effect
 * interface on blocks of interleaved stereo floats. The checks cover the look-ahead delay of 84
 * frames at 48 kHz and 78 at 44.1 kHz, and true peaks held under the ceiling, including peaks
 * between samples. They also cover bit-exact passthrough below the ceiling, the release time,
 * clamping of out-of-range settings and a meter that clears when read. Settings written on the
 * game side through the shared params take effect only at the next block_start. Reference true
 * peaks come from the audio_signals helpers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "hv_audio/output_limiter.hpp"
#include "hv_audio/tests/audio_signals.hpp"

namespace hv::audio {
namespace output_limiter_test {
namespace {

using testing::reference_true_peak_db;
using testing::Samples;
using testing::sine_samples;

// Per-frame record of one run: both output channels and the gain the limiter applied.
struct LimiterRun {
  Samples left;
  Samples right;
  std::vector<float> gains;
  float own_estimate_peak = 0.0f;
};

// Both channels of `input` through a fresh limiter, one frame at a time.
LimiterRun run_limiter(const Samples& input, std::uint32_t rate = 48000, float ceiling_db = -1.0f,
                       float release_ms = 80.0f) {
  // A fresh state for each call, so runs never share look-ahead or gain history. Each input sample
  // goes to both channels.
  LimiterState state = new_limiter_state(rate, ceiling_db, release_ms);
  LimiterRun run;
  for (float s : input) {
    const LimiterOutput out = limiter_process(state, StereoFrame{s, s});
    run.left.push_back(out.frame.left);
    run.right.push_back(out.frame.right);
    run.gains.push_back(out.gain);
  }
  return run;
}

// The limiter's own true-peak estimate of a signal: a second limiter at 0 dBTP that only looks.
float own_estimate_db(const Samples& x) {
  // A 0 dBTP probe whose output is thrown away; only segment_peak is read after each frame. The
  // largest value becomes dB through 20·log10, so all-zero input gives minus infinity.
  LimiterState probe = new_limiter_state(48000, 0.0f, 80.0f);
  float peak = 0.0f;
  for (float s : x) {
    limiter_process(probe, StereoFrame{s, s});
    peak = std::fmax(peak, probe.segment_peak());
  }
  return 20.0f * std::log10(peak);
}

Samples quarter_rate_sine_at_45_degrees(std::size_t frames) {
  Samples s(frames);
  // ±0.707107 in the pattern + + − − is a sine at a quarter of the rate, sampled at 45°, 135°,
  // 225° and 315°. Each sample is at −3 dBFS while the wave peaks at 1.0 between them. rate/4
  // frames is a quarter second.
  for (std::size_t n = 0; n < frames; ++n) s[n] = (n % 4 < 2) ? 0.707107f : -0.707107f;
  return s;
}

// Copies from index `from` to the end, used to drop the look-ahead delay. `from` must not pass the
// end.
Samples tail(const Samples& s, std::size_t from) { return Samples(s.begin() + static_cast<std::ptrdiff_t>(from), s.end()); }

TEST(OutputLimiter, QuarterRateSineAtFortyFiveDegreesIsHeldUnderTheCeilingBetweenSamples) {
  struct Case {
    std::uint32_t rate;
    std::size_t latency;
  };
  // Look-ahead delay in frames at each rate.
  for (const Case c : {Case{48000, 84}, Case{44100, 78}}) {
    SCOPED_TRACE(c.rate);
    const Samples input = quarter_rate_sine_at_45_degrees(c.rate / 4);
    // Its samples are at -3 dBFS; its true peak, between them, is at 0 dBTP.
    ASSERT_NEAR(reference_true_peak_db(input, 200, 200), 0.0, 0.001);
    const LimiterRun run = run_limiter(input, c.rate);
    // The delay line starts empty, so exactly the latency's frames come out silent.
    for (std::size_t n = 0; n < c.latency; ++n) ASSERT_EQ(run.left[n], 0.0f) << n;
    EXPECT_NE(run.left[c.latency], 0.0f);
    // The steady gain sits a little under the -1 dB ceiling of 0.89125 for this 1.0 true peak. The
    // measured true peak therefore lands near -1.003 dBTP, just inside the ceiling.
    EXPECT_NEAR(run.gains.back(), 0.89093f, 0.00005f);
    EXPECT_EQ(run.left, run.right);
    if (c.rate == 48000) {
      const double true_peak = reference_true_peak_db(run.left, 1000, 200);
      EXPECT_NEAR(true_peak, -1.003, 0.002);
      EXPECT_LE(true_peak, -0.99);
    }
  }
}

TEST(OutputLimiter, SignalsBelowTheCeilingPassBitExactAfterTheDelayAndLeaveTheMeterAtZero) {
  const Samples silence(4800, 0.0f);
  const Samples quiet = sine_samples(1000.0, 48000.0, std::pow(10.0, -6.0 / 20.0), 4800);
  // The right channel carries the negated signal, to show that each channel comes through on its
  // own.
  for (const Samples* input : {&silence, &quiet}) {
    auto limiter = new_output_limiter(-1.0f, 80.0f);
    limiter.effect->init(48000);
    std::vector<float> frames;
    for (float s : *input) {
      frames.push_back(s);
      frames.push_back(-s);
    }
    // 256 floats is 128 frames per block; of the 9600 floats, the last block is the 128-float
    // remainder.
    for (std::size_t at = 0; at < frames.size(); at += 256) {
      limiter.effect->block_start();
      limiter.effect->process(std::span<float>(frames).subspan(at, std::min<std::size_t>(256, frames.size() - at)));
    }
    // Below the ceiling the gain stays exactly 1, so the output is the input delayed by 84 frames,
    // bit for bit.
    for (std::size_t n = 0; n < 84; ++n) ASSERT_EQ(frames[2 * n], 0.0f);
    for (std::size_t n = 84; n < input->size(); ++n) {
      ASSERT_EQ(frames[2 * n], (*input)[n - 84]) << n;
      ASSERT_EQ(frames[2 * n + 1], -(*input)[n - 84]) << n;
    }
    EXPECT_EQ(take_limiter_meter(*limiter.params), 0.0f);
  }
}

TEST(OutputLimiter, AClickIsMetByAFallingGainBeforeItArrivesAndLeavesAtTheCeiling) {
  Samples input(4800, 0.0f);
  input[2000] = 1.0f;
  const LimiterRun run = run_limiter(input);
  // The click leaves 84 frames later, scaled to the -1 dB ceiling of 0.89125.
  const std::size_t out_at = 2000 + 84;
  EXPECT_NEAR(run.left[out_at], 0.89125f, 0.00002f);
  // The gain comes down over the look-ahead before the click comes out, step by small step.
  EXPECT_EQ(run.gains[out_at - 80], 1.0f);
  EXPECT_LT(run.gains[out_at - 36], 0.95f);
  // Over the 80 frames before the click leaves, the gain never rises and drops by less than 0.0016
  // per frame. Eighty such steps are enough to fall from 1.0 to about 0.891.
  for (std::size_t n = out_at - 79; n <= out_at; ++n) {
    ASSERT_LE(run.gains[n], run.gains[n - 1]) << n;
    ASSERT_LT(run.gains[n - 1] - run.gains[n], 0.0016f) << n;
  }
  // No output sample anywhere exceeds the ceiling.
  for (std::size_t n = 0; n < input.size(); ++n) ASSERT_LE(std::abs(run.left[n]), 0.89126f) << n;
}

TEST(OutputLimiter, TheMeterReadsTheReductionOnceAndThenZero) {
  auto limiter = new_output_limiter(-1.0f, 80.0f);
  limiter.effect->init(48000);
  // A +5 dB sine against a -1 dB ceiling needs about 6 dB of reduction. 9600 frames make 19200
  // floats, exactly 75 blocks of 256.
  const Samples loud = sine_samples(1000.0, 48000.0, std::pow(10.0, 5.0 / 20.0), 9600);
  std::vector<float> frames;
  for (float s : loud) frames.insert(frames.end(), {s, s});
  for (std::size_t at = 0; at < frames.size(); at += 256) {
    limiter.effect->block_start();
    limiter.effect->process(std::span<float>(frames).subspan(at, 256));
  }
  // Reading the meter returns the reduction as a negative dB value and clears it, so the second
  // read is 0.
  EXPECT_NEAR(take_limiter_meter(*limiter.params), -6.0f, 0.05f);
  EXPECT_EQ(take_limiter_meter(*limiter.params), 0.0f);
}

TEST(OutputLimiter, TheGainRecoversSixtyThreePercentInTheReleaseTime) {
  // A 0.1 s sine at amplitude 2 forces reduction, then 0.2 s of silence lets the gain recover.
  Samples input = sine_samples(1000.0, 48000.0, 2.0, 4800);
  input.resize(4800 + 9600, 0.0f);
  const LimiterRun run = run_limiter(input);
  const float low = run.gains[4800];
  std::size_t rise = 4800;
  while (run.gains[rise] <= low) ++rise;
  // Counted from the first frame where the gain rises off its low point, 3840 frames is the 80 ms
  // release at 48 kHz. An exponential release recovers 1 − 1/e ≈ 63.2% of the gap in one time
  // constant.
  const float recovered = (run.gains[rise + 3840] - low) / (1.0f - low);
  EXPECT_NEAR(recovered, 0.632f, 0.01f);
}

TEST(OutputLimiter, SettingsOutsideTheirRangeActAsTheNearestThatWorks) {
  const float coefficient_at_tenth_ms = new_limiter_state(48000, -1.0f, 0.1f).release_coefficient();
  struct Case {
    float ceiling_db;
    float release_ms;
    float ceiling;
    float coefficient;
  };
  // Ceiling requests clamp to 0.01 (−40 dB) below and 1.0 (0 dB) above, and a NaN ceiling takes
  // 0.01. A release of 0 ms or NaN acts as 0.1 ms.
  for (const Case c : {Case{-60.0f, 80.0f, 0.01f, new_limiter_state(48000, -1.0f, 80.0f).release_coefficient()},
                       Case{3.0f, 0.0f, 1.0f, coefficient_at_tenth_ms},
                       Case{NAN, NAN, 0.01f, coefficient_at_tenth_ms}}) {
    SCOPED_TRACE(c.ceiling_db);
    const LimiterState state = new_limiter_state(48000, c.ceiling_db, c.release_ms);
    EXPECT_FLOAT_EQ(state.ceiling(), c.ceiling);
    EXPECT_EQ(state.release_coefficient(), c.coefficient);
  }
  // The clamped ceiling is what the output keeps to.
  const LimiterRun run = run_limiter(Samples(2000, 0.5f), 48000, -60.0f);
  // With the ceiling clamped to 0.01, a steady 0.5 input settles at 0.01.
  EXPECT_NEAR(run.left.back(), 0.01f, 0.0001f);
}

TEST(OutputLimiter, ARateChangeStartsOverAndABlockBeforeInitialisationPassesUntouched) {
  auto limiter = new_output_limiter(-1.0f, 80.0f);
  std::vector<float> frames(512, 1.5f);
  // Before init the effect passes blocks through untouched and records no reduction.
  limiter.effect->block_start();
  limiter.effect->process(frames);
  EXPECT_EQ(frames, std::vector<float>(512, 1.5f));
  EXPECT_EQ(take_limiter_meter(*limiter.params), 0.0f);

  limiter.effect->init(48000);
  // After init the same 1.5 level is limited: 0.89125/1.5 is about −4.5 dB of reduction.
  limiter.effect->process(frames);
  EXPECT_LT(take_limiter_meter(*limiter.params), -4.0f);
  // A rate change resets the state. The latency becomes 78 frames, the delay line starts empty and
  // the earlier reduction is gone, so 0.25 passes at full level.
  limiter.effect->sample_rate_changed(44100);
  EXPECT_EQ(limiter.effect->state().latency(), 78u);
  std::vector<float> quiet(2 * 200, 0.25f);
  limiter.effect->process(quiet);
  for (std::size_t n = 0; n < 78; ++n) ASSERT_EQ(quiet[2 * n], 0.0f);
  for (std::size_t n = 78; n < 200; ++n) ASSERT_EQ(quiet[2 * n], 0.25f) << n;
}

TEST(OutputLimiter, SettingsChangedOnTheGameSideApplyFromTheNextBlock) {
  auto limiter = new_output_limiter(-1.0f, 80.0f);
  limiter.effect->init(48000);
  // The new ceiling waits in the shared atomic until block_start reads it. −1 dB is 0.89125 and −6
  // dB is 0.50119.
  limiter.params->ceiling_dbtp.store(-6.0f);
  EXPECT_NEAR(limiter.effect->state().ceiling(), 0.89125f, 0.00001f);
  limiter.effect->block_start();
  EXPECT_NEAR(limiter.effect->state().ceiling(), 0.50119f, 0.00001f);
}

TEST(OutputLimiter, LowPassedNoiseSixDecibelsOverStaysAtTheCeiling) {
  // White noise from a fixed generator, low-passed at 0.4 of the rate by a windowed-sinc filter.
  std::uint32_t seed = 12345;
  Samples white(48000 + 64);
  for (float& s : white) {
    // A linear congruential generator. The top 24 bits of the 32-bit state, divided by 2^23 and
    // less 1, give a sample in −1.0..1.0.
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
  }
  Samples noise(48000, 0.0f);
  std::vector<double> taps(63);
  // 63 taps of a sinc with cutoff 0.8π radians per sample (0.4 of the rate), shaped by a
  // raised-cosine window. The centre tap, b = 0, is the sinc's limit of 0.8.
  for (int i = 0; i < 63; ++i) {
    const double b = i - 31;
    const double sinc = b == 0 ? 0.8 : std::sin(0.8 * std::numbers::pi * b) / (std::numbers::pi * b);
    taps[static_cast<std::size_t>(i)] = sinc * 0.5 * (1.0 + std::cos(std::numbers::pi * b / 32.0));
  }
  double peak = 0.0;
  // Each output reads the taps forward over white[n..n+62], which is why white holds 64 extra
  // samples. The largest magnitude is kept for normalising.
  for (std::size_t n = 0; n < noise.size(); ++n) {
    double v = 0.0;
    for (std::size_t i = 0; i < taps.size(); ++i) v += taps[i] * white[n + i];
    noise[n] = static_cast<float>(v);
    peak = std::max(peak, std::abs(v));
  }
  for (float& s : noise) s = static_cast<float>(s * 2.0 / peak);  // sample peak at +6 dBFS
  // The filter creates peaks between samples, so the check is on true peak. It drops the 84
  // latency frames, then measures with both the reference and the limiter's own estimate.
  const LimiterRun run = run_limiter(noise);
  const Samples out = tail(run.left, 84);
  EXPECT_LE(reference_true_peak_db(out), -1.0 + 0.1);
  EXPECT_LE(own_estimate_db(out), -1.0f + 0.01f);
}

}  // namespace
}  // namespace output_limiter_test
}  // namespace hv::audio
