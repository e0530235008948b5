/*
 * Serves the music's engine interface from the audio engine. Each started voice group is kept in a
 * map under a number counted up from 1, and every other call looks that number up and does nothing
 * for a number the map does not hold. Releasing a group stops it and drops it from the map, and
 * the destructor stops whatever is still held.
 */
#include "hv_client/audio/music_engine.hpp"

#include "hv_audio/audio_engine.hpp"

namespace hv::client {

EngineMusicGroups::~EngineMusicGroups() {
  // Music voices loop until stopped: none may outlive the groups that steer them.
  for (const auto& [id, group] : groups_) audio::stop_voice_group(group);
}

std::optional<double> EngineMusicGroups::sound_duration(std::string_view name) {
  return audio::loaded_sound_length(engine_, name);
}

std::optional<MusicGroupId> EngineMusicGroups::start_group(std::string_view name) {
  auto group = audio::start_voice_group(engine_, name);
  if (!group) return std::nullopt;
  // Numbers only count up, so a stale number kept after a release finds nothing rather than
  // steering a newer group.
  const MusicGroupId id = next_id_++;
  groups_.emplace(id, std::move(*group));
  return id;
}

void EngineMusicGroups::release_group(MusicGroupId group) {
  const auto it = groups_.find(group);
  if (it == groups_.end()) return;
  audio::stop_voice_group(it->second);
  groups_.erase(it);
}

void EngineMusicGroups::pause_group(MusicGroupId group) {
  if (const auto it = groups_.find(group); it != groups_.end()) audio::pause_voice_group(it->second);
}

void EngineMusicGroups::resume_group(MusicGroupId group) {
  if (const auto it = groups_.find(group); it != groups_.end()) audio::resume_voice_group(it->second);
}

void EngineMusicGroups::seek_group(MusicGroupId group, double seconds) {
  if (const auto it = groups_.find(group); it != groups_.end()) audio::seek_voice_group(it->second, seconds);
}

// Volume alone goes through the full call at rate 1 and pan 0, which is the pitch-1, centred sound
// the interface promises.
void EngineMusicGroups::set_group_volume(MusicGroupId group, float gain) { set_group_sound(group, gain, 1.0, 0.0f); }

void EngineMusicGroups::set_group_sound(MusicGroupId group, float gain, double rate, float pan) {
  if (const auto it = groups_.find(group); it != groups_.end()) audio::set_voice_group_volume(it->second, gain, rate, pan);
}

std::optional<float> EngineMusicGroups::group_gain(MusicGroupId group) const {
  const auto it = groups_.find(group);
  if (it == groups_.end()) return std::nullopt;
  return it->second.gain;
}

}  // namespace hv::client
