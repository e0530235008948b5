// Handles of playing voices for the game thread: one voice shared by the engine and its caller, and
// voice groups, the looping voices of one sound that the caller steers together every frame.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "hv_audio/mixer.hpp"

namespace hv::audio {

// A gain as the mixer's volume: at or below 0.001 (and NaN) is -60 dB, silence; anything else is
// 20 log10 of it, held at the mixer's loudest volume so that an infinite gain stays a number.
float gain_to_db(float gain);

// One playing voice, shared by reference count and guarded by a lock, so that copies held by the
// engine and by its caller send their commands one at a time. Dropping every copy does not stop the
// voice. An empty handle (default-made) stands for no voice and ignores every command.
class VoiceHandle {
 public:
  VoiceHandle() = default;
  explicit VoiceHandle(MixerVoice voice);

  // Commands reach the voice at the start of the next mixer block; fades are linear and start then.
  void stop(std::uint32_t fade_ms) const;
  void set_volume_db(float db, float fade_ms) const;
  void set_rate(double rate, float fade_ms) const;
  void set_pan(float pan, float fade_ms) const;
  void pause(float fade_ms) const;
  void resume(float fade_ms) const;
  void seek(double seconds) const;

  VoiceState state() const;
  // The voice reached its end or finished a stop; an empty handle counts as stopped.
  bool stopped() const { return state() == VoiceState::stopped; }
  // The decoded sound the voice plays (null for an empty handle).
  const SoundData* sound() const;
  bool same_voice(const VoiceHandle& other) const { return shared_ == other.shared_; }
  bool empty() const { return shared_ == nullptr; }

 private:
  struct Shared {
    std::mutex lock;
    MixerVoice voice;
  };
  template <class Command>
  void send(Command&& command) const;

  std::shared_ptr<Shared> shared_;
};

// Stops the voice with a linear fade of `fade_ms` milliseconds starting at once. A handle whose lock
// cannot be taken is left alone.
void stop_voice_handle(const VoiceHandle& handle, std::uint32_t fade_ms);
// The same stop, under the names its callers know it by.
inline void stop_voice_fade(const VoiceHandle& handle, std::uint32_t fade_ms) { stop_voice_handle(handle, fade_ms); }
inline void stop_voice_with_fade(const VoiceHandle& handle, std::uint32_t fade_ms) { stop_voice_handle(handle, fade_ms); }

// Looping voices of one sound, started silent and steered together; owned by the caller (the engine
// keeps no list of them, and they count toward no voice limit).
struct VoiceGroup {
  std::vector<VoiceHandle> voices;
  float gain = 0.0f;  // the gain last set
};

// Every voice moves over 60 ms to the gain (as `gain_to_db`), the rate (held within 0.25..4; NaN
// plays at 1) and the pan (held within -1..1; NaN is the centre).
void set_voice_group_volume(VoiceGroup& group, float gain, double rate, float pan);
// Pause with a 10 ms fade, keeping the position; resume from it with a 10 ms fade.
void pause_voice_group(const VoiceGroup& group);
void resume_voice_group(const VoiceGroup& group);
// Stops every voice with a 10 ms fade; the group keeps its handles until the caller drops it.
void stop_voice_group(const VoiceGroup& group);
// Every voice to one position, in seconds from the file's start (NaN or negative: the start).
void seek_voice_group(const VoiceGroup& group, double seconds);

}  // namespace hv::audio
