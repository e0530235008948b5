/*
 * Carries out voice handles and voice groups. Each handle command builds a small lambda and passes
 * it to send, which takes the handle's shared lock and runs the lambda on the MixerVoice, so
 * commands from every copy arrive one at a time. An empty handle ignores commands and reads as
 * stopped with no sound. The group functions clean up NaN and out-of-range inputs first, then pass
 * the same values to every handle with a 60 ms glide or a 10 ms transport fade.
 */
#include "hv_audio/voice_handle.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace hv::audio {
namespace {

// Group steering glides, so that a frame's change of engine pitch or distance does not click.
constexpr float kVoiceGroupGlideMs = 60.0f;
// Pause, resume and stop of a group are quick but not instant.
constexpr float kVoiceGroupTransportMs = 10.0f;
// Bounds within which set_voice_group_volume holds a group's playback rate.
constexpr double kVoiceGroupMinRate = 0.25;
constexpr double kVoiceGroupMaxRate = 4.0;

}  // namespace

float gain_to_db(float gain) {
  // Written as !(gain > 0.001f) so that NaN, for which every comparison is false, also lands on
  // silence.
  if (!(gain > 0.001f)) return kSilenceDb;
  // 0.5 gives 20 * log10(0.5), about -6.02 dB; an infinite gain gives an infinite log, which the
  // min holds at kMaxVolumeDb.
  return std::min(20.0f * std::log10(gain), kMaxVolumeDb);
}

// Each constructed handle gets its own Shared; copies of the handle share it through the pointer.
VoiceHandle::VoiceHandle(MixerVoice voice) : shared_(std::make_shared<Shared>()) { shared_->voice = std::move(voice); }

template <class Command>
void VoiceHandle::send(Command&& command) const {
  if (!shared_) return;
  // A lock that cannot be taken means the handle is broken: the voice is left as it is rather
  // than commanded from two places at once.
  try {
    // std::mutex::lock reports failure by throwing std::system_error, which the catch below
    // swallows so the command is dropped.
    const std::lock_guard<std::mutex> guard(shared_->lock);
    command(shared_->voice);
  } catch (const std::system_error&) {
  }
}

void VoiceHandle::stop(std::uint32_t fade_ms) const {
  send([fade_ms](const MixerVoice& v) { v.stop(static_cast<float>(fade_ms)); });
}
void VoiceHandle::set_volume_db(float db, float fade_ms) const {
  send([db, fade_ms](const MixerVoice& v) { v.set_volume(db, fade_ms); });
}
void VoiceHandle::set_rate(double rate, float fade_ms) const {
  send([rate, fade_ms](const MixerVoice& v) { v.set_rate(rate, fade_ms); });
}
void VoiceHandle::set_pan(float pan, float fade_ms) const {
  send([pan, fade_ms](const MixerVoice& v) { v.set_pan(pan, fade_ms); });
}
void VoiceHandle::pause(float fade_ms) const {
  send([fade_ms](const MixerVoice& v) { v.pause(fade_ms); });
}
void VoiceHandle::resume(float fade_ms) const {
  send([fade_ms](const MixerVoice& v) { v.resume(fade_ms); });
}
void VoiceHandle::seek(double seconds) const {
  send([seconds](const MixerVoice& v) { v.seek(seconds); });
}

// An empty handle has no voice, so it reads as stopped.
VoiceState VoiceHandle::state() const { return shared_ ? shared_->voice.state() : VoiceState::stopped; }

const SoundData* VoiceHandle::sound() const { return shared_ ? shared_->voice.sound() : nullptr; }

void stop_voice_handle(const VoiceHandle& handle, std::uint32_t fade_ms) { handle.stop(fade_ms); }

void set_voice_group_volume(VoiceGroup& group, float gain, double rate, float pan) {
  // The stored gain turns NaN into 0, while the dB passed on comes from the raw gain, which
  // gain_to_db also maps to silence for NaN.
  group.gain = std::isnan(gain) ? 0.0f : gain;
  const float db = gain_to_db(gain);
  // Infinite rates clamp to the bounds: 10 plays at 4, 0.1 at 0.25.
  const double held_rate = std::isnan(rate) ? 1.0 : std::clamp(rate, kVoiceGroupMinRate, kVoiceGroupMaxRate);
  const float held_pan = std::isnan(pan) ? 0.0f : std::clamp(pan, -1.0f, 1.0f);
  for (const VoiceHandle& v : group.voices) {
    v.set_volume_db(db, kVoiceGroupGlideMs);
    v.set_rate(held_rate, kVoiceGroupGlideMs);
    v.set_pan(held_pan, kVoiceGroupGlideMs);
  }
}

void pause_voice_group(const VoiceGroup& group) {
  for (const VoiceHandle& v : group.voices) v.pause(kVoiceGroupTransportMs);
}

void resume_voice_group(const VoiceGroup& group) {
  for (const VoiceHandle& v : group.voices) v.resume(kVoiceGroupTransportMs);
}

void stop_voice_group(const VoiceGroup& group) {
  // The 10 ms transport fade as whole milliseconds, which stop takes.
  for (const VoiceHandle& v : group.voices) v.stop(static_cast<std::uint32_t>(kVoiceGroupTransportMs));
}

void seek_voice_group(const VoiceGroup& group, double seconds) {
  // NaN, negative and infinite positions all seek to the start.
  const double at = std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0;
  for (const VoiceHandle& v : group.voices) v.seek(at);
}

}  // namespace hv::audio
