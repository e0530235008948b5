// Where the mixer's frames go. `SdlOutput` is the real device: SDL2's audio callback on SDL's own
// thread, float stereo at 48 kHz asked for and SDL converting to whatever the device takes. Only SDL's
// audio subsystem is opened, so no window is needed; SDL_AUDIODRIVER chooses the driver ("dummy"
// renders into nothing, "disk" into a file, a name SDL does not know fails the open). `ManualOutput`
// renders on the caller's thread when asked, for tests and offline rendering.
//
// An output holds a reference to its mixer: close (destroy) the output before the mixer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "hv_audio/mixer.hpp"

namespace hv::audio {

inline constexpr std::uint32_t kOutputSampleRate = 48000;

class ManualOutput {
 public:
  explicit ManualOutput(Mixer& mixer, std::uint32_t sample_rate = kOutputSampleRate)
      : mixer_(mixer), sample_rate_(sample_rate) {}

  // Renders `frames` stereo frames, interleaved, into the start of `buffer` (which must hold them).
  void render(std::span<float> buffer, std::size_t frames);
  // The rate of the next render, as when the device changes.
  void set_sample_rate(std::uint32_t sample_rate) { sample_rate_ = sample_rate; }
  std::uint32_t sample_rate() const { return sample_rate_; }

 private:
  Mixer& mixer_;
  std::uint32_t sample_rate_;
};

class SdlOutput {
 public:
  // Opens the default output device and starts rendering. The error is SDL's text with what failed.
  static std::expected<std::unique_ptr<SdlOutput>, std::string> open(Mixer& mixer);
  // Stops the callback (waiting for one in progress) and closes the device.
  ~SdlOutput();
  SdlOutput(const SdlOutput&) = delete;
  SdlOutput& operator=(const SdlOutput&) = delete;

  std::uint32_t sample_rate() const { return sample_rate_; }
  // Stereo frames rendered so far, counted by the callback.
  std::uint64_t frames_rendered() const { return frames_rendered_.load(std::memory_order_acquire); }

 private:
  explicit SdlOutput(Mixer& mixer) : mixer_(mixer) {}
  static void callback(void* self, std::uint8_t* stream, int bytes);

  Mixer& mixer_;
  std::uint32_t device_ = 0;
  std::uint32_t sample_rate_ = 0;
  std::atomic<std::uint64_t> frames_rendered_{0};
};

}  // namespace hv::audio
