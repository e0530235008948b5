/*
 * Serves `DirectorEngine` from an owned `audio::AudioEngine`: each call forwards to the audio
 * library's free functions on that engine, the music-group calls go through an `EngineMusicGroups`
 * bound to it, and one voice handle holds the announcer's current line. Two helpers ask the engine
 * whether a named sound is playing and keep the list entries whose sound is.
 */
#include "hv_client/audio/director_engine.hpp"

#include <utility>

namespace hv::client {
namespace {

// The emitter given to the announcer's voice, which is fired by no ship.
constexpr audio::Emitter kNoEmitter{};

}  // namespace

// The groups hold a reference to the engine member, which is built first.
EngineDirectorCalls::EngineDirectorCalls(audio::AudioEngine engine) : engine_(std::move(engine)), groups_(engine_) {}

EngineDirectorCalls::~EngineDirectorCalls() = default;

void EngineDirectorCalls::tick(double clock_s) { audio::update_audio_engine(engine_, clock_s); }

void EngineDirectorCalls::set_listener(const audio::AudioQuat& orientation) {
  // The listener stays at the origin and only turns; callers give emitter positions relative to
  // it.
  engine_.listener_position = {};
  engine_.listener_orientation = orientation;
}

// The returned result is dropped, so a flat one-shot is never tracked afterwards.
void EngineDirectorCalls::play_flat(std::string_view name) { (void)audio::play_sound_flat(engine_, name); }

void EngineDirectorCalls::play_at(std::string_view name, std::uint64_t shooter, const audio::AudioVec3& position) {
  // The shooter becomes the voice's emitter, tying per-shot sounds to the ship that fired.
  audio::play_sound_at(engine_, name, audio::Emitter{shooter}, position);
}

void EngineDirectorCalls::play_at_handle(std::string_view name, const audio::AudioVec3& position) {
  (void)audio::play_sound_at_handle(engine_, name, position);
}

std::optional<audio::DuckDef> EngineDirectorCalls::duck_setting(std::string_view name) {
  return audio::sound_duck(engine_, name);
}

bool EngineDirectorCalls::play_voice_line(std::string_view name) {
  auto voice = audio::play_sound(engine_, name, 1.0f, 0.0f, kNoEmitter, false);
  // A failed start leaves the previously stored handle in place.
  if (!voice) return false;
  // The new handle replaces the stored one, so a later `stop_voice_line` acts on this line.
  voice_line_ = std::move(*voice);
  return true;
}

// Fades whatever voice the stored handle holds, the last line that started.
void EngineDirectorCalls::stop_voice_line(std::uint32_t fade_ms) { audio::stop_voice_with_fade(voice_line_, fade_ms); }

void EngineDirectorCalls::set_bus_level(audio::Bus bus, float level) { audio::set_bus_mix_gain(engine_, bus, level); }

float EngineDirectorCalls::bus_gain(audio::Bus bus) const { return audio::bus_gain(engine_, bus); }

std::size_t EngineDirectorCalls::count_playing(audio::Bus bus) const { return audio::count_playing_on_bus(engine_, bus); }

float EngineDirectorCalls::take_meter() { return audio::take_audio_meter(engine_); }

void EngineDirectorCalls::set_volumes(const audio::AudioVolumes& volumes) { audio::audio_set_volumes(engine_, volumes); }

std::vector<std::string> EngineDirectorCalls::music_track_names() const {
  return audio::loaded_sound_names_on_bus(engine_, audio::Bus::music);
}

// Scans the voice records by name, then looks the voice up by id; a record whose voice is missing
// or stopped does not count, and a name with no record gives false.
bool is_sound_playing(const audio::AudioEngine& engine, std::string_view name) {
  for (const audio::VoiceRecord& record : engine.voices) {
    if (record.name != name) continue;
    const auto it = engine.voices_by_id.find(record.id);
    if (it != engine.voices_by_id.end() && !it->second.stopped()) return true;
  }
  return false;
}

// Copies each entry whose sound is playing, keeping their order; an empty span gives an empty
// list.
std::vector<SoundEntry> filter_entries_by_sound(const audio::AudioEngine& engine, std::span<const SoundEntry> entries) {
  std::vector<SoundEntry> kept;
  for (const SoundEntry& entry : entries) {
    if (is_sound_playing(engine, entry.name)) kept.push_back(entry);
  }
  return kept;
}

}  // namespace hv::client
