// What the audio director needs of the audio engine, beyond the music's voice groups: the frame
// tick and listener, flat and placed plays, duck settings, the announcer's voice, the buses and the
// player's volumes. `EngineDirectorCalls` serves it from the real engine; tests record the calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_audio/audio_engine.hpp"
#include "hv_client/audio/music_engine.hpp"

namespace hv::client {

class DirectorEngine : public MusicEngine {
 public:
  // Once a frame before any play, with the director's clock in seconds.
  virtual void tick(double clock_s) = 0;
  // The listener sits at the origin; emitters are given relative to it.
  virtual void set_listener(const audio::AudioQuat& orientation) = 0;
  virtual void play_flat(std::string_view name) = 0;
  // A shot, placed, as fired by `shooter` (per-shot sounds follow their shooter).
  virtual void play_at(std::string_view name, std::uint64_t shooter, const audio::AudioVec3& position) = 0;
  virtual void play_at_handle(std::string_view name, const audio::AudioVec3& position) = 0;
  virtual std::optional<audio::DuckDef> duck_setting(std::string_view name) = 0;
  // The announcer's one voice: a new line takes its place; false when nothing started.
  virtual bool play_voice_line(std::string_view name) = 0;
  virtual void stop_voice_line(std::uint32_t fade_ms) = 0;
  // The director's own level of a bus, under the player's volumes.
  virtual void set_bus_level(audio::Bus bus, float level) = 0;
  virtual float bus_gain(audio::Bus bus) const = 0;
  virtual std::size_t count_playing(audio::Bus bus) const = 0;
  virtual float take_meter() = 0;
  virtual void set_volumes(const audio::AudioVolumes& volumes) = 0;
  // The sorted names of the music tracks the engine holds.
  virtual std::vector<std::string> music_track_names() const = 0;
};

class EngineDirectorCalls final : public DirectorEngine {
 public:
  explicit EngineDirectorCalls(audio::AudioEngine engine);
  ~EngineDirectorCalls() override;
  EngineDirectorCalls(const EngineDirectorCalls&) = delete;
  EngineDirectorCalls& operator=(const EngineDirectorCalls&) = delete;

  audio::AudioEngine& engine() { return engine_; }

  std::optional<double> sound_duration(std::string_view name) override { return groups_.sound_duration(name); }
  std::optional<MusicGroupId> start_group(std::string_view name) override { return groups_.start_group(name); }
  void release_group(MusicGroupId group) override { groups_.release_group(group); }
  void pause_group(MusicGroupId group) override { groups_.pause_group(group); }
  void resume_group(MusicGroupId group) override { groups_.resume_group(group); }
  void seek_group(MusicGroupId group, double seconds) override { groups_.seek_group(group, seconds); }
  void set_group_volume(MusicGroupId group, float gain) override { groups_.set_group_volume(group, gain); }
  void set_group_sound(MusicGroupId group, float gain, double rate, float pan) override {
    groups_.set_group_sound(group, gain, rate, pan);
  }
  std::optional<float> group_gain(MusicGroupId group) const override { return groups_.group_gain(group); }

  void tick(double clock_s) override;
  void set_listener(const audio::AudioQuat& orientation) override;
  void play_flat(std::string_view name) override;
  void play_at(std::string_view name, std::uint64_t shooter, const audio::AudioVec3& position) override;
  void play_at_handle(std::string_view name, const audio::AudioVec3& position) override;
  std::optional<audio::DuckDef> duck_setting(std::string_view name) override;
  bool play_voice_line(std::string_view name) override;
  void stop_voice_line(std::uint32_t fade_ms) override;
  void set_bus_level(audio::Bus bus, float level) override;
  float bus_gain(audio::Bus bus) const override;
  std::size_t count_playing(audio::Bus bus) const override;
  float take_meter() override;
  void set_volumes(const audio::AudioVolumes& volumes) override;
  std::vector<std::string> music_track_names() const override;

 private:
  audio::AudioEngine engine_;
  EngineMusicGroups groups_;
  audio::VoiceHandle voice_line_;
};

// True while a voice of the named sound plays; false for a name the bank does not hold.
bool is_sound_playing(const audio::AudioEngine& engine, std::string_view name);

// An entry of a list shown with sounds: the sound's name and two texts of the caller's.
struct SoundEntry {
  std::string name;
  std::string first;
  std::string second;
};

// The entries, in order, whose sound is playing now.
std::vector<SoundEntry> filter_entries_by_sound(const audio::AudioEngine& engine, std::span<const SoundEntry> entries);

}  // namespace hv::client
