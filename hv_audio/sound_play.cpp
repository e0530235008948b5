// Playing named sounds: the retrigger gate, the play plan, voice starts through the voice limits,
// voice groups and positional plays. Declared in audio_engine.hpp.
#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "hv_audio/audio_engine.hpp"
#include "hv_audio/sound_data.hpp"
#include "hv_json/log.hpp"

namespace hv::audio {
namespace {

// How long a voice stolen for a new one, or a previous per-shot voice, takes to fade out.
constexpr std::uint32_t kStolenVoiceFadeMs = 30;
// Below this gain a positional sound is not started at all.
constexpr float kPositionalCutGain = 0.001f;

// Reports a name on standard error once per engine.
void sound_play_report(AudioEngine& engine, std::string_view name, std::string_view line) {
  // The check keys only on the name, so once any line has been logged for a name, every later
  // report for that name is dropped, even one with different text, such as a play failure after a
  // missing-definition report.
  if (engine.reported_names.contains(name)) return;
  engine.reported_names.emplace(name);
  log_line(line);
}

// Advances the engine's shared 32-bit state by one xorshift step (shifts 13, 17, 5) and returns
// the new state. Each start_voice call that gets past its lookups and the voice allocation takes
// one step, so the pitch each voice gets depends on the order of all voice starts.
std::uint32_t sound_play_next_random(AudioEngine& engine) {
  std::uint32_t x = engine.random_state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  engine.random_state = x;
  return x;
}

}  // namespace

// The window is retrigger_ms in seconds: 50 ms gives 0.05. With the last start at clock 10.00, a
// call at 10.03 is refused and the stamp is left alone, so refusals never push the window further.
// A call at 10.05 passes and moves the stamp to 10.05. A name seen for the first time is stamped
// and passes.
bool retrigger_allows(AudioEngine& engine, std::string_view name) {
  const double window = engine.mix.config.retrigger_ms / 1000.0;
  const auto last = engine.last_starts.find(name);
  if (last != engine.last_starts.end()) {
    const double since = engine.clock - last->second;
    // A negative gap means the clock is now behind the stamp; it passes and re-stamps rather than
    // being refused.
    if (since >= 0.0 && since < window) return false;
    last->second = engine.clock;
    return true;
  }
  engine.last_starts.emplace(std::string(name), engine.clock);
  return true;
}

// Returns nothing without a definition, without loaded files, for an index past the file list, or
// without an output. Otherwise it resolves the sound's voice class, looks up a per-bus limit only
// when a class resolved, and asks allocate_voice for an id. Voices it names to steal fade over 30
// ms and leave voices_by_id. The new voice is then started on its bus track with a random pitch,
// gain, pan and loop flag. Its handle is recorded under the allocation id, so a later steal can
// find it.
std::optional<VoiceHandle> start_voice(AudioEngine& engine, std::string_view name, std::uint64_t file_index, float gain,
                                       float pan) {
  const auto def = engine.bank.find(name);
  const auto files = engine.loaded.find(name);
  if (def == engine.bank.end() || files == engine.loaded.end() || file_index >= files->second.size()) return std::nullopt;
  if (!engine.output) return std::nullopt;
  const SoundDef& sound = def->second;

  const auto own_class = engine.mix.targets.find(def->first);
  const std::optional<VoiceClass> voice_class = resolve_voice_class(
      engine.mix.config, def->first, own_class == engine.mix.targets.end() ? nullptr : &own_class->second, sound.bus);
  std::optional<std::uint64_t> bus_limit;
  if (voice_class) {
    if (const auto limit = engine.mix.config.max_voices.bus.find(sound.bus); limit != engine.mix.config.max_voices.bus.end()) {
      bus_limit = limit->second;
    }
  }
  const std::optional<VoiceAllocation> allocation =
      allocate_voice(engine.voices, engine.voice_id_counter, def->first, sound.bus, voice_class, bus_limit);
  if (!allocation) return std::nullopt;
  for (const std::uint64_t stolen : allocation->steal) {
    const auto it = engine.voices_by_id.find(stolen);
    if (it == engine.voices_by_id.end()) continue;
    stop_voice_handle(it->second, kStolenVoiceFadeMs);
    engine.voices_by_id.erase(it);
  }

  const std::uint32_t x = sound_play_next_random(engine);
  const float low = sound.pitch[0];
  const float high = sound.pitch[1];
  VoiceStart start;
  // A NaN gain counts as 0 before the sound's own volume scales it.
  start.volume_db = gain_to_db((std::isnan(gain) ? 0.0f : gain) * sound.volume);
  // x >> 8 keeps 24 bits, and 0x1p-24 scales them into [0, 1), giving a rate inside [low, high).
  // For a pitch range of [0.9, 1.1] and x >> 8 = 2^23, the rate is 0.9 + 0.5 * 0.2 = 1.0.
  const float rate = low + static_cast<float>(x >> 8) * 0x1p-24f * (high - low);
  // A bank's pitch ranges are checked when it loads; sounds added by code are not, and a rate that
  // is not a positive number would leave the voice stuck in its place.
  start.rate = std::isfinite(rate) && rate > 0.0f ? rate : 1.0;
  // A NaN pan is centred; any other value is held to -1..1.
  start.pan = std::isnan(pan) ? 0.0f : std::clamp(pan, -1.0f, 1.0f);
  start.looped = sound.looped;

  AudioEngineOutput& out = *engine.output;
  const auto bus = static_cast<std::size_t>(sound.bus);
  // The id was allocated before this check, so both failures below hand it back with release_voice
  // before returning.
  if (bus >= kBusCount) {
    release_voice(engine.voices, allocation->id);
    return std::nullopt;
  }
  auto voice = out.mixer->play(out.tracks[bus], files->second[file_index], start);
  if (!voice) {
    release_voice(engine.voices, allocation->id);
    sound_play_report(engine, name, fmt::format("audio: sound {} failed to play: {}", name, voice.error()));
    return std::nullopt;
  }
  VoiceHandle handle(std::move(*voice));
  engine.voices_by_id.emplace(allocation->id, handle);
  return handle;
}

// Reports an unknown or unloaded name only when there is an output. Positional plays skip the
// retrigger gate. Each entry of the plan may fade an earlier per-shot voice, may be queued in
// pending for a later start, or may start now through start_voice. Per-shot voices are kept by
// play id and never returned. For other kinds, the first voice that started is returned.
std::optional<VoiceHandle> play_sound(AudioEngine& engine, std::string_view name, float gain, float pan,
                                      const Emitter& emitter, bool positional) {
  const auto def = engine.bank.find(name);
  const auto files = engine.loaded.find(name);
  if (def == engine.bank.end() || files == engine.loaded.end()) {
    if (engine.output) {
      sound_play_report(engine, name,
                        fmt::format("audio: sound {} is not in sounds.json or its file did not load", name));
    }
    return std::nullopt;
  }
  // A silent engine plays nothing, plans nothing and reports nothing.
  if (!engine.output) return std::nullopt;
  // The gate runs after the output check, so a silent engine never stamps a name.
  if (!positional && !retrigger_allows(engine, name)) return std::nullopt;

  // A handful of files at most: the lengths live on the stack for the common sounds.
  std::array<double, 8> short_lengths{};
  std::vector<double> long_lengths;
  std::span<double> lengths(short_lengths.data(), files->second.size());
  // With 3 files the span covers the first 3 stack slots; with 12 it is pointed at a 12-entry
  // vector instead.
  if (files->second.size() > short_lengths.size()) {
    long_lengths.resize(files->second.size());
    lengths = long_lengths;
  }
  for (std::size_t k = 0; k < files->second.size(); ++k) lengths[k] = files->second[k]->seconds();

  const SoundDef& sound = def->second;
  const bool per_shot = sound_kind(sound) == SoundKind::per_shot;
  std::optional<VoiceHandle> first;
  for (const PlayPlanEntry& entry : plan_sound_plays(engine.planner, sound, lengths, emitter, engine.clock)) {
    if (entry.previous) {
      if (const auto previous = engine.per_shot_voices.find(*entry.previous); previous != engine.per_shot_voices.end()) {
        stop_voice_handle(previous->second, entry.fade_ms);
        engine.per_shot_voices.erase(previous);
      }
    }
    // A queued start keeps the caller's gain and pan, so a delayed entry plays with the placement
    // worked out now.
    if (entry.start > engine.clock) {
      engine.pending.push_back(PendingPlay{def->first, entry.start, entry.file_index, gain, pan});
      continue;
    }
    std::optional<VoiceHandle> voice = start_voice(engine, name, entry.file_index, gain, pan);
    if (!voice) continue;
    // A per-shot voice is stored under its play id so a later plan entry that names it as previous
    // can fade it out. Such voices are never handed back, so a per-shot sound returns nothing.
    if (per_shot) {
      engine.per_shot_voices.insert_or_assign(entry.play_id, std::move(*voice));
    } else if (!first) {
      first = std::move(voice);
    }
  }
  return first;
}

// A flat play has gain 1, is centred, has no emitter and is subject to the retrigger gate.
std::optional<VoiceHandle> play_sound_flat(AudioEngine& engine, std::string_view name) {
  return play_sound(engine, name, 1.0f, 0.0f, std::nullopt, false);
}

void play_sound_at(AudioEngine& engine, std::string_view name, const Emitter& emitter, const AudioVec3& position) {
  const SpatialGainPan placed = spatial_gain_pan(engine.listener_position, engine.listener_orientation, position);
  // Written as a negation so that any gain not above 0.001, NaN included, skips the play.
  if (!(placed.gain > kPositionalCutGain)) return;
  play_sound(engine, name, placed.gain, placed.pan, emitter, true);
}

// Unlike play_sound_at, this passes no emitter and positional false, so the retrigger gate applies
// and the first voice is returned to the caller.
std::optional<VoiceHandle> play_sound_at_handle(AudioEngine& engine, std::string_view name, const AudioVec3& position) {
  const SpatialGainPan placed = spatial_gain_pan(engine.listener_position, engine.listener_orientation, position);
  if (!(placed.gain > kPositionalCutGain)) return std::nullopt;
  return play_sound(engine, name, placed.gain, placed.pan, std::nullopt, false);
}

// Starts looped voices at kSilenceDb without going through allocate_voice, the retrigger gate or
// voices_by_id. A layered sound (layer set, with no variants and no sequence) gets one voice per
// file; any other sound gets a single voice from its first file.
std::optional<VoiceGroup> start_voice_group(AudioEngine& engine, std::string_view name) {
  const auto def = engine.bank.find(name);
  const auto files = engine.loaded.find(name);
  if (def == engine.bank.end() || files == engine.loaded.end() || files->second.empty() || !engine.output) {
    return std::nullopt;
  }
  const SoundDef& sound = def->second;
  const auto bus = static_cast<std::size_t>(sound.bus);
  if (bus >= kBusCount) return std::nullopt;
  const bool layered = sound.layer.has_value() && !sound.variants && !sound.sequence;
  const std::size_t count = layered ? files->second.size() : 1;
  VoiceGroup group;
  group.voices.reserve(count);
  VoiceStart start;
  start.volume_db = kSilenceDb;
  start.looped = true;
  AudioEngineOutput& out = *engine.output;
  for (std::size_t k = 0; k < count; ++k) {
    auto voice = out.mixer->play(out.tracks[bus], files->second[k], start);
    if (!voice) {
      // A group that cannot start whole starts nothing: what did start would play on unheard and
      // uncounted.
      for (const VoiceHandle& started : group.voices) started.stop(0);
      return std::nullopt;
    }
    group.voices.emplace_back(std::move(*voice));
  }
  return group;
}

}  // namespace hv::audio
