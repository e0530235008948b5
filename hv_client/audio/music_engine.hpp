// What the music needs of the audio engine: the length of a loaded sound and voice groups steered
// by number. `EngineMusicGroups` serves it from the real engine; tests put a recording one in its
// place.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "hv_audio/voice_handle.hpp"

namespace hv::audio {
struct AudioEngine;
}

namespace hv::client {

using MusicGroupId = std::uint64_t;

class MusicEngine {
 public:
  virtual ~MusicEngine() = default;
  // Seconds of the sound's audio; none when it has nothing to play.
  virtual std::optional<double> sound_duration(std::string_view name) = 0;
  // Starts the sound silent and looping; none when it cannot play.
  virtual std::optional<MusicGroupId> start_group(std::string_view name) = 0;
  // Stops the group with a 10 ms fade and forgets it.
  virtual void release_group(MusicGroupId group) = 0;
  virtual void pause_group(MusicGroupId group) = 0;
  virtual void resume_group(MusicGroupId group) = 0;
  virtual void seek_group(MusicGroupId group, double seconds) = 0;
  // The gain the group moves to, at pitch 1 and centred.
  virtual void set_group_volume(MusicGroupId group, float gain) = 0;
  // The gain, playback rate and pan the group moves to. An engine that cannot bend pitch or pan
  // (a music-only recorder) keeps the gain alone.
  virtual void set_group_sound(MusicGroupId group, float gain, double rate, float pan) {
    (void)rate;
    (void)pan;
    set_group_volume(group, gain);
  }
  // The gain last set on the group; none for a group the engine does not hold.
  virtual std::optional<float> group_gain(MusicGroupId group) const {
    (void)group;
    return std::nullopt;
  }
};

class EngineMusicGroups final : public MusicEngine {
 public:
  explicit EngineMusicGroups(audio::AudioEngine& engine) : engine_(engine) {}
  ~EngineMusicGroups() override;
  EngineMusicGroups(const EngineMusicGroups&) = delete;
  EngineMusicGroups& operator=(const EngineMusicGroups&) = delete;

  std::optional<double> sound_duration(std::string_view name) override;
  std::optional<MusicGroupId> start_group(std::string_view name) override;
  void release_group(MusicGroupId group) override;
  void pause_group(MusicGroupId group) override;
  void resume_group(MusicGroupId group) override;
  void seek_group(MusicGroupId group, double seconds) override;
  void set_group_volume(MusicGroupId group, float gain) override;
  void set_group_sound(MusicGroupId group, float gain, double rate, float pan) override;
  std::optional<float> group_gain(MusicGroupId group) const override;

 private:
  audio::AudioEngine& engine_;
  std::map<MusicGroupId, audio::VoiceGroup> groups_;
  MusicGroupId next_id_ = 1;
};

}  // namespace hv::client
