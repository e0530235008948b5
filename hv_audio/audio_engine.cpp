#include "hv_audio/audio_engine.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "hv_audio/audio_output.hpp"
#include "hv_audio/bank_load.hpp"
#include "hv_audio/output_limiter.hpp"
#include "hv_audio/sound_data.hpp"
#include "hv_json/fatal.hpp"
#include "hv_json/log.hpp"

namespace hv::audio {
namespace {

// Room for every bus and far more; each track and the main track hold 128 sounds at once, and the
// mixer takes commands every 128 frames (2.7 ms at 48 kHz).
constexpr MixerConfig kEngineMixerConfig{128, 128, 128};
// The tracks start where the default volumes put them: 20 log10 of 0.7 and of 0.8.
constexpr std::array<float, kBusCount> kEngineStartTrackDb{0.0f, -3.0980394f, -1.9382001f, 0.0f, 0.0f};
// Bus volume changes glide this long so that they do not click.
constexpr float kEngineBusFadeMs = 10.0f;

// Within 0..1; NaN counts as silence.
float engine_unit(float value) { return value > 0.0f ? std::min(value, 1.0f) : 0.0f; }

// The player's volume that the bus reads; the ui bus has none of its own and follows effects.
float engine_bus_volume(const AudioVolumes& volumes, Bus bus) {
  switch (bus) {
    case Bus::effects: return volumes.effects;
    case Bus::music: return volumes.music;
    case Bus::ambience: return volumes.ambience;
    case Bus::ui: return volumes.effects;
    case Bus::voice: return volumes.voice;
  }
  return 0.0f;
}

float engine_bus_level(const AudioEngine& engine, Bus bus) {
  return engine_unit(engine_bus_volume(engine.volumes, bus) * engine.volumes.master);
}

void engine_set_track(AudioEngine& engine, Bus bus, float gain) {
  AudioEngineOutput& out = *engine.output;
  const auto k = static_cast<std::size_t>(bus);
  out.track_db[k] = gain_to_db(gain);
  out.mixer->set_track_volume(out.tracks[k], out.track_db[k], kEngineBusFadeMs);
}

std::unique_ptr<AudioEngineOutput> engine_open_output(AudioOutputKind kind, const LimiterDef& limiter) {
  auto out = std::make_unique<AudioEngineOutput>();
  NewOutputLimiter made = new_output_limiter(limiter.ceiling_dbtp, limiter.release_ms);
  out->limiter = std::move(made.params);
  out->mixer = std::make_unique<Mixer>(kEngineMixerConfig, std::move(made.effect));
  for (std::size_t k = 0; k < kBusCount; ++k) {
    auto track = out->mixer->add_track(kEngineStartTrackDb[k]);
    if (!track) return nullptr;
    out->tracks[k] = *track;
    out->track_db[k] = kEngineStartTrackDb[k];
  }
  if (kind == AudioOutputKind::device) {
    auto device = SdlOutput::open(*out->mixer);
    if (!device) return nullptr;
    out->device = std::move(*device);
  }
  return out;
}

// Decodes every planned file at once, then hands the results to the bank loader sound by sound in
// the plans' order, so that the failures, their order and what is kept are those of a serial load;
// only a sound whose files all decoded gets them kept.
std::vector<std::string> engine_add_files(AudioEngine& engine, std::span<const SoundDef> sounds,
                                          std::span<const SoundFilePlan> plans, std::vector<std::uint8_t>& playable) {
  std::vector<std::filesystem::path> paths;
  for (const SoundFilePlan& plan : plans) paths.insert(paths.end(), plan.files.begin(), plan.files.end());
  std::vector<std::expected<SoundData, std::string>> results = decode_sound_files(paths);
  std::size_t next = 0;
  const AddSoundFiles take = [&](const SoundDef& sound, std::span<const std::filesystem::path> files) {
    std::vector<SoundFileFailure> failed;
    std::vector<std::shared_ptr<const SoundData>> decoded;
    decoded.reserve(files.size());
    for (const std::filesystem::path& file : files) {
      if (next >= results.size() || paths[next] != file) hv::fatal("sound files are taken in the order they were decoded");
      auto& data = results[next++];
      if (!data) {
        failed.push_back(SoundFileFailure{file, std::move(data.error())});
        continue;
      }
      decoded.push_back(std::make_shared<const SoundData>(std::move(*data)));
    }
    if (failed.empty()) engine.loaded.insert_or_assign(sound.name, std::move(decoded));
    return failed;
  };
  return add_planned_sound_files(sounds, plans, playable, take);
}

// Every definition is kept, playable or not; one that is not loses what an older load decoded
// under its name (also when its file names were refused before any decoding).
void engine_keep_sounds(AudioEngine& engine, std::span<const SoundDef> sounds, std::span<const std::uint8_t> playable) {
  for (std::size_t k = 0; k < sounds.size(); ++k) {
    if (k >= playable.size() || playable[k] == 0) engine.loaded.erase(sounds[k].name);
    engine.bank.insert_or_assign(sounds[k].name, sounds[k]);
  }
}

void engine_apply_limiter(AudioEngine& engine) {
  if (!engine.output) return;
  const LimiterDef& limiter = engine.mix.config.limiter;
  engine.output->limiter->ceiling_dbtp.store(limiter.ceiling_dbtp, std::memory_order_relaxed);
  engine.output->limiter->release_ms.store(limiter.release_ms, std::memory_order_relaxed);
}

}  // namespace

AudioEngineOutput::AudioEngineOutput() = default;
AudioEngineOutput::~AudioEngineOutput() {
  // The device's callback renders the mixer: it goes first.
  device.reset();
}

AudioEngine audio_engine_new(AudioOutputKind kind) {
  AudioEngine engine;
  engine.output = engine_open_output(kind, engine.mix.config.limiter);
  return engine;
}

std::vector<std::string> add_sounds(AudioEngine& engine, const std::filesystem::path& folder,
                                    std::span<const SoundDef> sounds) {
  std::vector<std::uint8_t> playable;
  std::vector<std::string> failures = engine_add_files(engine, sounds, plan_sound_files(folder, sounds), playable);
  engine_keep_sounds(engine, sounds, playable);
  return failures;
}

std::expected<std::vector<std::string>, AudioLoadError> load_sound_bank(AudioEngine& engine,
                                                                        const std::filesystem::path& path) {
  // The loader applies the mix files to its own copy of the engine's settings; they are taken only
  // once the bank itself was read and checked (a broken bank reads no mix file at all).
  SoundBank read;
  read.mix = engine.mix;
  auto folder = read_sound_bank(read, path);
  if (!folder) return std::unexpected(std::move(folder.error()));
  std::vector<std::string> failures =
      engine_add_files(engine, read.sounds, plan_sound_files(*folder, read.sounds), read.playable);
  engine.mix = std::move(read.mix);
  engine_apply_limiter(engine);
  engine_keep_sounds(engine, read.sounds, read.playable);
  return failures;
}

std::expected<void, AudioLoadError> load_mix_settings(AudioEngine& engine, const std::filesystem::path& folder) {
  auto applied = load_mix_settings(folder, engine.mix);
  // A good mix.json followed by a bad mix_targets.json still applies: hand the limiter whatever
  // the settings now hold.
  engine_apply_limiter(engine);
  return applied;
}

void audio_set_volumes(AudioEngine& engine, const AudioVolumes& volumes) {
  engine.volumes = volumes;
  if (!engine.output) return;
  for (std::size_t k = 0; k < kBusCount; ++k) {
    const auto bus = static_cast<Bus>(k);
    engine_set_track(engine, bus, engine_unit(engine.bus_mix_gains[k]) * engine_bus_level(engine, bus));
  }
}

void set_bus_mix_gain(AudioEngine& engine, Bus bus, float gain) {
  const auto k = static_cast<std::size_t>(bus);
  if (k >= kBusCount) return;
  engine.bus_mix_gains[k] = engine_unit(gain);
  if (!engine.output) return;
  engine_set_track(engine, bus, engine.bus_mix_gains[k] * engine_bus_level(engine, bus));
}

float bus_gain(const AudioEngine& engine, Bus bus) {
  const auto k = static_cast<std::size_t>(bus);
  if (k >= kBusCount) return 0.0f;
  return engine_bus_level(engine, bus) * engine.bus_mix_gains[k];
}

void update_audio_engine(AudioEngine& engine, double now) {
  if (std::isfinite(now)) engine.clock = now;
  std::erase_if(engine.per_shot_voices, [](const auto& entry) { return entry.second.stopped(); });

  // Ids come out of the map in ascending order, so the records are dropped in one pass below.
  std::vector<std::uint64_t>& stopped = engine.stopped_scratch;
  stopped.clear();
  for (auto it = engine.voices_by_id.begin(); it != engine.voices_by_id.end();) {
    if (it->second.stopped()) {
      stopped.push_back(it->first);
      it = engine.voices_by_id.erase(it);
    } else {
      ++it;
    }
  }
  if (!stopped.empty()) {
    std::erase_if(engine.voices, [&stopped](const VoiceRecord& v) {
      return std::binary_search(stopped.begin(), stopped.end(), v.id);
    });
  }
  // The voices the render thread finished are freed here, on the game thread.
  if (engine.output) engine.output->mixer->release_finished();

  if (engine.pending.empty()) return;
  std::vector<PendingPlay>& due = engine.pending_scratch;
  due.clear();
  std::size_t kept = 0;
  for (std::size_t k = 0; k < engine.pending.size(); ++k) {
    PendingPlay& play = engine.pending[k];
    if (play.start <= engine.clock) {
      due.push_back(std::move(play));
    } else {
      if (kept != k) engine.pending[kept] = std::move(play);
      ++kept;
    }
  }
  engine.pending.resize(kept);
  for (const PendingPlay& play : due) start_voice(engine, play.name, play.file_index, play.gain, play.pan);
  due.clear();
}

float take_audio_meter(AudioEngine& engine) {
  return engine.output ? take_limiter_meter(*engine.output->limiter) : 0.0f;
}

std::size_t count_playing_on_bus(const AudioEngine& engine, Bus bus) {
  return static_cast<std::size_t>(
      std::count_if(engine.voices.begin(), engine.voices.end(), [bus](const VoiceRecord& v) { return v.bus == bus; }));
}

std::vector<std::string> loaded_sound_names_on_bus(const AudioEngine& engine, Bus bus) {
  // The bank is a map ordered by the names' bytes, so the answer comes out sorted.
  std::vector<std::string> names;
  for (const auto& [name, sound] : engine.bank) {
    if (sound.bus == bus && engine.loaded.contains(name)) names.push_back(name);
  }
  return names;
}

std::optional<double> loaded_sound_length(const AudioEngine& engine, std::string_view name) {
  const auto it = engine.loaded.find(name);
  if (it == engine.loaded.end() || it->second.empty()) return std::nullopt;
  return it->second.front()->seconds();
}

std::optional<DuckDef> sound_duck(const AudioEngine& engine, std::string_view name) {
  const auto it = engine.bank.find(name);
  return it == engine.bank.end() ? std::nullopt : it->second.duck;
}

}  // namespace hv::audio
