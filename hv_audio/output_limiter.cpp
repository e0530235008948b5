#include "hv_audio/output_limiter.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace hv::audio {

namespace {

constexpr std::uint32_t kLimiterTaps = 24;
constexpr std::uint32_t kLimiterPhases = 7;
// Frames kept besides the look-ahead: the filter's span and the segment before the output frame.
constexpr std::uint32_t kLimiterHistoryExtra = 48;

// Maximum and minimum that keep the other operand when one is NaN (as fmax and fmin do, without
// their library call on every frame).
inline float limiter_max(float a, float b) { return (b > a || a != a) ? b : a; }
inline float limiter_min(float a, float b) { return (b < a || a != a) ? b : a; }

// Four lanes, one a phase: the filter's phases are summed side by side, 0..3 and 4..7 apart, each in
// two partial sums (even and odd taps) so that the additions do not wait on each other.
using LimiterLanes = float __attribute__((vector_size(16)));
using LimiterLaneBits = std::int32_t __attribute__((vector_size(16)));

// |x| of every lane, with a NaN lane as 0: the peaks are never negative, so a NaN that counts as 0
// leaves the maximum to the other operand, as the peak search wants.
inline LimiterLaneBits limiter_abs_lanes(LimiterLanes x) {
  return (std::bit_cast<LimiterLaneBits>(x) & 0x7FFFFFFF) & (x == x);
}
inline LimiterLaneBits limiter_max_lanes(LimiterLaneBits a, LimiterLaneBits b) {
  // Non-negative floats order as their bit patterns do.
  const LimiterLaneBits greater = a > b;
  return (a & greater) | (b & ~greater);
}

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
  // Built here, on the thread that makes the state, not in the render callback.
  filter_ = &limiter_filter();
  reset(48000, -1.0f, 80.0f);
}

void LimiterState::reset(std::uint32_t sample_rate, float ceiling_db, float release_ms) {
  sample_rate_ = std::max(sample_rate, 1u);
  lookahead_ = std::min(limiter_lookahead(sample_rate_), kLimiterMaxLookahead);
  history_size_ = lookahead_ + kLimiterHistoryExtra;
  std::fill(history_left_.begin(), history_left_.end(), 0.0f);
  std::fill(history_right_.begin(), history_right_.end(), 0.0f);
  frame_counter_ = 0;
  history_position_ = 0;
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
  const std::uint32_t w = s.history_position_;
  s.history_position_ = w + 1 == size ? 0 : w + 1;
  s.history_left_[w] = input.left;
  s.history_left_[w + size] = input.left;
  s.history_right_[w] = input.right;
  s.history_right_[w + size] = input.right;
  // Newest frame at w + size; frames before the first are the zeros the history started with.
  const float* left = s.history_left_.data() + w + size;
  const float* right = s.history_right_.data() + w + size;

  // The segment from J = n - 12 to J + 1: its two samples, and the 7 points between J and J + 1.
  float peak = limiter_max(limiter_max(std::abs(left[-12]), std::abs(right[-12])),
                           limiter_max(std::abs(left[-11]), std::abs(right[-11])));
  const LimiterFilter& filter = *s.filter_;
  LimiterLanes left_even_low = {}, left_even_high = {}, left_odd_low = {}, left_odd_high = {};
  LimiterLanes right_even_low = {}, right_even_high = {}, right_odd_low = {}, right_odd_high = {};
  for (std::uint32_t j = 0; j < kLimiterTaps; j += 2) {
    LimiterLanes taps[4];
    std::memcpy(taps, filter[j].data(), sizeof taps);  // rows j and j + 1
    const float l0 = left[static_cast<std::int64_t>(j) - 23];
    const float l1 = left[static_cast<std::int64_t>(j) - 22];
    const float r0 = right[static_cast<std::int64_t>(j) - 23];
    const float r1 = right[static_cast<std::int64_t>(j) - 22];
    left_even_low += taps[0] * l0;
    left_even_high += taps[1] * l0;
    right_even_low += taps[0] * r0;
    right_even_high += taps[1] * r0;
    left_odd_low += taps[2] * l1;
    left_odd_high += taps[3] * l1;
    right_odd_low += taps[2] * r1;
    right_odd_high += taps[3] * r1;
  }
  // Lane 7 of the high halves has no phase: its taps are zero, and so is its value.
  const LimiterLaneBits lanes =
      limiter_max_lanes(limiter_max_lanes(limiter_abs_lanes(left_even_low + left_odd_low),
                                          limiter_abs_lanes(left_even_high + left_odd_high)),
                        limiter_max_lanes(limiter_abs_lanes(right_even_low + right_odd_low),
                                          limiter_abs_lanes(right_even_high + right_odd_high)));
  for (int k = 0; k < 4; ++k) peak = limiter_max(peak, std::bit_cast<float>(lanes[k]));
  // Every point is covered by the segment before it and the one after it.
  const float covered = limiter_max(peak, s.previous_peak_);
  s.previous_peak_ = peak;
  const float target = covered > s.ceiling_ ? s.ceiling_ / covered : 1.0f;

  // The smallest target of the last L + 1 frames, by a queue whose gains rise from front to back.
  const std::size_t capacity = s.min_queue_.size();
  // Positions in the ring, wrapped without a division (every index stays below twice the capacity).
  const auto wrap = [capacity](std::size_t i) { return i >= capacity ? i - capacity : i; };
  while (s.min_count_ > 0) {
    const std::size_t back = wrap(s.min_head_ + s.min_count_ - 1);
    if (!(s.min_queue_[back].gain >= target)) break;
    --s.min_count_;
  }
  if (s.min_count_ == capacity) {  // cannot happen: the window holds at most L + 1 frames
    s.min_head_ = wrap(s.min_head_ + 1);
    --s.min_count_;
  }
  s.min_queue_[wrap(s.min_head_ + s.min_count_)] = {n, target};
  ++s.min_count_;
  while (s.min_queue_[s.min_head_].frame + s.lookahead_ < n) {
    s.min_head_ = wrap(s.min_head_ + 1);
    --s.min_count_;
  }
  const float front = s.min_queue_[s.min_head_].gain;

  // Immediate attack, exponential release toward 1.
  s.gain_ = limiter_min(front, s.gain_ + (1.0f - s.gain_) * s.release_coefficient_);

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
    smallest = limiter_min(smallest, out.gain);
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
