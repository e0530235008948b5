// What the decoders share: the checks of a sound's shape and the one rule for non-finite samples.
#pragma once

#include <cmath>
#include <cstdint>
#include <expected>
#include <string>

#include <fmt/format.h>

#include "hv_audio/sound_data.hpp"

namespace hv::audio {

// A NaN or infinite sample (a float WAV can hold any bits) would poison the mix and the limiter's
// peak search for as long as it plays: it becomes silence.
inline float finite_sample(float s) { return std::isfinite(s) ? s : 0.0f; }

inline std::expected<void, std::string> check_sound_shape(std::uint64_t channels, std::uint64_t rate) {
  if (channels != 1 && channels != 2) {
    return std::unexpected(fmt::format("{} channels (only mono and stereo sounds play)", channels));
  }
  if (rate < 1 || rate > kMaxSoundSampleRate) return std::unexpected(fmt::format("sample rate {} Hz is out of range", rate));
  return {};
}

inline std::string sound_too_long(const DecodeLimits& limits) {
  return fmt::format("the sound is longer than {} samples", limits.max_samples);
}

}  // namespace hv::audio
