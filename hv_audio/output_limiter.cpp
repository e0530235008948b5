#include "hv_audio/output_limiter.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace hv::audio {

namespace {

constexpr std::uint32_t kLimiterTaps = 24;
constexpr std::uint32_t kLimiterPhases = 7;
// Frames kept besides the look-ahead: the filter's span and the segment before the output frame.
constexpr std::uint32_t kLimiterHistoryExtra = 48;

std::uint32_t limiter_lookahead(std::uint32_t rate) {
  const auto frames = static_cast<std::uint32_t>(std::lround(static_cast<double>(rate) * 1.5 / 1000.0));
  return std::max(frames, 1u);
}

constexpr std::uint32_t kLimiterMaxLookahead = 576;  // limiter_lookahead(kLimiterMaxRate)

LimiterFilter make_limiter_filter() {
  LimiterFilter filter{};
  for (std::uint32_t p = 1; p <= kLimiterPhases; ++p) {
    const double f = p / 8.0;
    double taps[kLimiterTaps];
    double sum = 0.0;
    for (std::uint32_t j = 0; j < kLimiterTaps; ++j) {
      const double b = static_cast<double>(j) - 11.0 - f;
      const double x = std::numbers::pi * b;
      const double sinc = std::abs(b) < 1e-12 ? 1.0 : std::sin(x) / x;
      const double window = (std::cos(x / 12.0) + 1.0) / 2.0;
      taps[j] = window * sinc;
      sum += taps[j];
    }
    for (std::uint32_t j = 0; j < kLimiterTaps; ++j) filter[j][p - 1] = static_cast<float>(taps[j] / sum);
  }
  return filter;
}

float limiter_linear_ceiling(float ceiling_db) {
  // fmax/fmin keep the number when the other side is NaN, so a NaN setting lands on -40 dB.
  return std::pow(10.0f, std::fmin(std::fmax(ceiling_db, -40.0f), 0.0f) / 20.0f);
}

float limiter_release_coefficient(std::uint32_t rate, float release_ms) {
  const double frames = static_cast<double>(rate) * std::fmax(release_ms, 0.1f) / 1000.0;
  return static_cast<float>(1.0 - std::exp(-1.0 / frames));
}

}  // namespace

const LimiterFilter& limiter_filter() {
  static const LimiterFilter filter = make_limiter_filter();
  return filter;
}

LimiterState::LimiterState()
    : history_left_(2 * std::size_t{kLimiterMaxLookahead + kLimiterHistoryExtra}, 0.0f),
      history_right_(2 * std::size_t{kLimiterMaxLookahead + kLimiterHistoryExtra}, 0.0f),
      min_queue_(kLimiterMaxLookahead + 2),
      gain_history_(kLimiterMaxLookahead, 1.0f) {
  limiter_filter();  // built here, on the thread that makes the state, not in the render callback
  reset(48000, -1.0f, 80.0f);
}

void LimiterState::reset(std::uint32_t sample_rate, float ceiling_db, float release_ms) {
  sample_rate_ = std::max(sample_rate, 1u);
  lookahead_ = std::min(limiter_lookahead(sample_rate_), kLimiterMaxLookahead);
  history_size_ = lookahead_ + kLimiterHistoryExtra;
  std::fill(history_left_.begin(), history_left_.end(), 0.0f);
  std::fill(history_right_.begin(), history_right_.end(), 0.0f);
  frame_counter_ = 0;
  previous_peak_ = 0.0f;
  min_head_ = 0;
  min_count_ = 0;
  gain_ = 1.0f;
  std::fill(gain_history_.begin(), gain_history_.end(), 1.0f);
  gain_position_ = 0;
  gain_sum_ = lookahead_;
  set_settings(ceiling_db, release_ms);
}

void LimiterState::set_settings(float ceiling_db, float release_ms) {
  ceiling_ = limiter_linear_ceiling(ceiling_db);
  release_coefficient_ = limiter_release_coefficient(sample_rate_, release_ms);
}

LimiterState new_limiter_state(std::uint32_t sample_rate, float ceiling_db, float release_ms) {
  LimiterState state;
  state.reset(sample_rate, ceiling_db, release_ms);
  return state;
}

LimiterOutput limiter_process(LimiterState& s, StereoFrame input) {
  const std::uint64_t n = s.frame_counter_++;
  const std::uint32_t size = s.history_size_;
  const auto w = static_cast<std::uint32_t>(n % size);
  s.history_left_[w] = input.left;
  s.history_left_[w + size] = input.left;
  s.history_right_[w] = input.right;
  s.history_right_[w + size] = input.right;
  // Newest frame at w + size; frames before the first are the zeros the history started with.
  const float* left = s.history_left_.data() + w + size;
  const float* right = s.history_right_.data() + w + size;

  // The segment from J = n - 12 to J + 1: its two samples, and the 7 points between J and J + 1.
  float peak = std::fmax(std::fmax(std::abs(left[-12]), std::abs(right[-12])),
                         std::fmax(std::abs(left[-11]), std::abs(right[-11])));
  const LimiterFilter& filter = limiter_filter();
  float acc_left[8] = {};
  float acc_right[8] = {};
  for (std::uint32_t j = 0; j < kLimiterTaps; ++j) {
    const float l = left[static_cast<std::int64_t>(j) - 23];
    const float r = right[static_cast<std::int64_t>(j) - 23];
    for (std::uint32_t p = 0; p < 8; ++p) {
      acc_left[p] += filter[j][p] * l;
      acc_right[p] += filter[j][p] * r;
    }
  }
  for (std::uint32_t p = 0; p < kLimiterPhases; ++p) {
    peak = std::fmax(peak, std::fmax(std::abs(acc_left[p]), std::abs(acc_right[p])));
  }
  // Every point is covered by the segment before it and the one after it.
  const float covered = std::fmax(peak, s.previous_peak_);
  s.previous_peak_ = peak;
  const float target = covered > s.ceiling_ ? s.ceiling_ / covered : 1.0f;

  // The smallest target of the last L + 1 frames, by a queue whose gains rise from front to back.
  const std::size_t capacity = s.min_queue_.size();
  while (s.min_count_ > 0) {
    const std::size_t back = (s.min_head_ + s.min_count_ - 1) % capacity;
    if (!(s.min_queue_[back].gain >= target)) break;
    --s.min_count_;
  }
  if (s.min_count_ == capacity) {  // cannot happen: the window holds at most L + 1 frames
    s.min_head_ = (s.min_head_ + 1) % capacity;
    --s.min_count_;
  }
  s.min_queue_[(s.min_head_ + s.min_count_) % capacity] = {n, target};
  ++s.min_count_;
  while (s.min_queue_[s.min_head_].frame + s.lookahead_ < n) {
    s.min_head_ = (s.min_head_ + 1) % capacity;
    --s.min_count_;
  }
  const float front = s.min_queue_[s.min_head_].gain;

  // Immediate attack, exponential release toward 1.
  s.gain_ = std::fmin(front, s.gain_ + (1.0f - s.gain_) * s.release_coefficient_);

  // Moving average over the look-ahead; the sum is rebuilt exactly once a lap so rounding does not
  // build up.
  s.gain_sum_ += static_cast<double>(s.gain_) - s.gain_history_[s.gain_position_];
  s.gain_history_[s.gain_position_] = s.gain_;
  if (++s.gain_position_ == s.lookahead_) {
    s.gain_position_ = 0;
    double sum = 0.0;
    for (std::uint32_t i = 0; i < s.lookahead_; ++i) sum += s.gain_history_[i];
    s.gain_sum_ = sum;
  }
  const auto gain = static_cast<float>(s.gain_sum_ / s.lookahead_);

  LimiterOutput out;
  out.gain = gain;
  if (n >= std::uint64_t{12} + s.lookahead_) {
    const std::int64_t back = -12 - static_cast<std::int64_t>(s.lookahead_);
    out.frame = StereoFrame{left[back] * gain, right[back] * gain};
  }
  return out;
}

OutputLimiter::OutputLimiter(std::shared_ptr<LimiterParams> params)
    : params_(std::move(params)),
      ceiling_db_(params_->ceiling_dbtp.load(std::memory_order_relaxed)),
      release_ms_(params_->release_ms.load(std::memory_order_relaxed)) {}

void OutputLimiter::init(std::uint32_t sample_rate) {
  state_.reset(sample_rate, ceiling_db_, release_ms_);
  initialised_ = true;
}

void OutputLimiter::sample_rate_changed(std::uint32_t sample_rate) { init(sample_rate); }

void OutputLimiter::block_start() {
  const float ceiling = params_->ceiling_dbtp.load(std::memory_order_relaxed);
  const float release = params_->release_ms.load(std::memory_order_relaxed);
  // Bit comparison, so that a NaN setting is taken once and not recomputed every block.
  const bool same = std::bit_cast<std::uint32_t>(ceiling) == std::bit_cast<std::uint32_t>(ceiling_db_) &&
                    std::bit_cast<std::uint32_t>(release) == std::bit_cast<std::uint32_t>(release_ms_);
  ceiling_db_ = ceiling;
  release_ms_ = release;
  if (initialised_ && !same) state_.set_settings(ceiling_db_, release_ms_);
}

void OutputLimiter::process(std::span<float> frames) {
  if (!initialised_) return;
  float smallest = 1.0f;
  const std::size_t count = frames.size() / 2;
  for (std::size_t i = 0; i < count; ++i) {
    const LimiterOutput out = limiter_process(state_, StereoFrame{frames[2 * i], frames[2 * i + 1]});
    frames[2 * i] = out.frame.left;
    frames[2 * i + 1] = out.frame.right;
    smallest = std::fmin(smallest, out.gain);
  }
  if (count == 0) return;
  const float level = 20.0f * std::log10(std::fmax(smallest, 0.000001f));
  // Lowered by compare-and-swap, so that the game's reset between our load and store is not lost.
  float meter = params_->meter.load(std::memory_order_relaxed);
  while (level < meter && !params_->meter.compare_exchange_weak(meter, level, std::memory_order_relaxed)) {
  }
}

NewOutputLimiter new_output_limiter(float ceiling_db, float release_ms) {
  auto params = std::make_shared<LimiterParams>();
  params->ceiling_dbtp.store(ceiling_db, std::memory_order_relaxed);
  params->release_ms.store(release_ms, std::memory_order_relaxed);
  return NewOutputLimiter{std::make_unique<OutputLimiter>(params), params};
}

float take_limiter_meter(LimiterParams& params) { return params.meter.exchange(0.0f, std::memory_order_relaxed); }

}  // namespace hv::audio
