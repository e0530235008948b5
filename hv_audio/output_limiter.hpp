// The output limiter, the one effect on the mixer's main track: every sound of the game passes
// through it just before the device. Stereo-linked, look-ahead, true-peak: it estimates the peak
// between samples by 8-times oversampling with a windowed-sinc interpolator (7 phases of 24 taps
// besides the samples themselves), looks 1.5 ms ahead, drops the gain at once to what the coming peaks
// need, lets it recover with an exponential release, smooths the gain with a moving average as long as
// the look-ahead and applies it to the delayed signal. The output is the input delayed by the
// look-ahead plus 12 frames (84 frames at 48 kHz).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "hv_audio/mixer.hpp"

namespace hv::audio {

// Shared by the game thread (which sets the two settings and takes the meter) and the render thread
// (which reads the settings at each block and lowers the meter). No ordering is needed: a ceiling and
// a release written together may land in different blocks, which is harmless.
struct LimiterParams {
  std::atomic<float> ceiling_dbtp{-1.0f};
  std::atomic<float> release_ms{80.0f};
  // The lowest output gain in dB since the game last took it; 0 when the limiter did nothing.
  std::atomic<float> meter{0.0f};
};

struct StereoFrame {
  float left = 0.0f;
  float right = 0.0f;
};

struct LimiterOutput;

// The interpolation filter: phase p (1..7) gives the signal at 12 - p/8 frames before the newest, tap
// j weighing the frame 23 - j before the newest. Phases run along the rows, padded to 8 lanes.
using LimiterFilter = std::array<std::array<float, 8>, 24>;
const LimiterFilter& limiter_filter();

// The highest sample rate whose look-ahead the state holds in full; above it the look-ahead is as
// long in frames as at this rate (shorter in time), and everything else holds.
inline constexpr std::uint32_t kLimiterMaxRate = 384000;

// The limiter's state at one sample rate. Its buffers are sized for kLimiterMaxRate when it is made,
// so that `reset` (on the render thread) never allocates.
class LimiterState {
 public:
  LimiterState();
  // Starts over at a rate with a ceiling and a release: history silent, gain 1.
  void reset(std::uint32_t sample_rate, float ceiling_db, float release_ms);
  // New settings from the next frame on; history and gain are kept.
  void set_settings(float ceiling_db, float release_ms);

  std::uint32_t sample_rate() const { return sample_rate_; }
  std::uint32_t lookahead() const { return lookahead_; }
  // Frames between an input frame and the output frame made from it.
  std::uint32_t latency() const { return lookahead_ + 12; }
  float ceiling() const { return ceiling_; }
  float release_coefficient() const { return release_coefficient_; }
  // The last estimated peak of the segment of two frames starting 12 before the newest.
  float segment_peak() const { return previous_peak_; }

 private:
  friend LimiterOutput limiter_process(LimiterState& state, StereoFrame input);
  struct MinEntry {
    std::uint64_t frame;
    float gain;
  };

  const LimiterFilter* filter_ = nullptr;
  std::uint32_t sample_rate_ = 1;
  std::uint32_t lookahead_ = 1;
  std::uint32_t history_size_ = 49;  // L + 48
  std::uint32_t history_position_ = 0;  // where the next frame goes: the frame counter modulo the size
  // Each frame is written twice, `history_size_` apart, so that the last 24 frames always lie side by
  // side for the filter.
  std::vector<float> history_left_;
  std::vector<float> history_right_;
  std::uint64_t frame_counter_ = 0;
  float previous_peak_ = 0.0f;
  std::vector<MinEntry> min_queue_;  // a ring of L + 2 entries
  std::size_t min_head_ = 0;
  std::size_t min_count_ = 0;
  float gain_ = 1.0f;
  std::vector<float> gain_history_;  // L gains
  std::uint32_t gain_position_ = 0;
  double gain_sum_ = 1.0;
  float ceiling_ = 1.0f;
  float release_coefficient_ = 0.0f;
};

struct LimiterOutput {
  StereoFrame frame;
  float gain = 1.0f;
};

// A state at a rate (allocates: for tests and benchmarks; the effect makes its own once).
LimiterState new_limiter_state(std::uint32_t sample_rate, float ceiling_db, float release_ms);
// One input frame in; the output frame of L + 12 frames ago with the gain applied to it.
LimiterOutput limiter_process(LimiterState& state, StereoFrame input);

// The effect on the main track.
class OutputLimiter final : public MixerEffect {
 public:
  explicit OutputLimiter(std::shared_ptr<LimiterParams> params);

  void init(std::uint32_t sample_rate) override;
  void sample_rate_changed(std::uint32_t sample_rate) override;
  void block_start() override;
  void process(std::span<float> frames) override;

  bool initialised() const { return initialised_; }
  const LimiterState& state() const { return state_; }

 private:
  std::shared_ptr<LimiterParams> params_;
  float ceiling_db_;
  float release_ms_;
  bool initialised_ = false;
  LimiterState state_;
};

struct NewOutputLimiter {
  std::unique_ptr<OutputLimiter> effect;
  std::shared_ptr<LimiterParams> params;
};

// The limiter for the main track and its shared settings (meter 0).
NewOutputLimiter new_output_limiter(float ceiling_db, float release_ms);

// The game side of the meter: the deepest gain reduction in dB since the last call (0 or negative),
// and the meter back at 0.
float take_limiter_meter(LimiterParams& params);

}  // namespace hv::audio
