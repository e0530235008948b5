// Test signals and an independent true-peak meter for the audio tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace hv::audio::testing {

// One channel of frames; stereo tests feed the same samples to both sides unless they say otherwise.
using Samples = std::vector<float>;

inline Samples sine_samples(double frequency, double rate, double amplitude, std::size_t frames, double phase = 0.0) {
  Samples s(frames);
  for (std::size_t n = 0; n < frames; ++n) {
    s[n] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * n / rate + phase));
  }
  return s;
}

// The largest absolute value between samples by 16-times oversampling with a 128-tap Hann-windowed
// sinc, in double precision: a finer, longer interpolator than the limiter's own, so the two do not
// share their errors. In dBFS, over the frames from `from` on, leaving out the last `skip_end` (a
// tone cut off at its ends rings in any interpolator); the samples around them count in full.
inline double reference_true_peak_db(const Samples& x, std::size_t from = 0, std::size_t skip_end = 0) {
  constexpr int kOver = 16;
  constexpr int kHalf = 64;  // taps m = -63 .. 64 around each frame
  double taps[kOver][2 * kHalf];
  for (int k = 0; k < kOver; ++k) {
    const double t = static_cast<double>(k) / kOver;
    double sum = 0.0;
    for (int i = 0; i < 2 * kHalf; ++i) {
      const double b = t - (i - (kHalf - 1));
      const double sinc = std::abs(b) < 1e-12 ? 1.0 : std::sin(std::numbers::pi * b) / (std::numbers::pi * b);
      const double window = 0.5 * (1.0 + std::cos(std::numbers::pi * b / kHalf));
      taps[k][i] = sinc * window;
      sum += taps[k][i];
    }
    for (double& tap : taps[k]) tap /= sum;
  }
  double peak = 0.0;
  const auto size = static_cast<std::int64_t>(x.size());
  for (auto n = static_cast<std::int64_t>(from); n < size - static_cast<std::int64_t>(skip_end); ++n) {
    peak = std::max(peak, static_cast<double>(std::abs(x[static_cast<std::size_t>(n)])));
    for (int k = 1; k < kOver; ++k) {
      double v = 0.0;
      for (int i = 0; i < 2 * kHalf; ++i) {
        const std::int64_t at = n + i - (kHalf - 1);
        if (at >= 0 && at < size) v += taps[k][i] * x[static_cast<std::size_t>(at)];
      }
      peak = std::max(peak, std::abs(v));
    }
  }
  return 20.0 * std::log10(std::max(peak, 1e-12));
}

inline double sample_peak_db(const Samples& x) {
  double peak = 0.0;
  for (float s : x) peak = std::max(peak, static_cast<double>(std::abs(s)));
  return 20.0 * std::log10(std::max(peak, 1e-12));
}

}  // namespace hv::audio::testing
