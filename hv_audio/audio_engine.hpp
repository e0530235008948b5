// The audio engine: the one object the client's audio director owns and calls from the game thread.
// Five buses with the player's volumes and a mix gain each, the sound bank and the mix settings, voice
// limits, the output limiter on the main track, positional gain and pan, delayed starts for
// sequences and repeats, and a silent mode when no output device opens. The mixer renders on the
// device's thread; the engine reaches it only through the mixer's lock-free queue and command slots,
// and every value it sends is a finite number (the mixer clamps on its side too).
//
// Messages go to standard error (the process log), never to the client log, each sound name at most
// once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_audio/bus.hpp"
#include "hv_audio/load_error.hpp"
#include "hv_audio/mix_config.hpp"
#include "hv_audio/mixer.hpp"
#include "hv_audio/play_plan.hpp"
#include "hv_audio/sound_bank.hpp"
#include "hv_audio/spatial.hpp"
#include "hv_audio/voice_handle.hpp"
#include "hv_audio/voice_limits.hpp"

namespace hv::audio {

class SdlOutput;
struct LimiterParams;
struct SoundData;

// The player's volumes. Each bus reads one: effects and ui read `effects`, the others their own.
struct AudioVolumes {
  float master = 1.0f;
  float effects = 1.0f;
  float music = 0.7f;
  float ambience = 0.8f;
  float voice = 1.0f;
};

// A start planned for a later engine time (the later files of a sequence or a repeat).
struct PendingPlay {
  std::string name;
  double start = 0.0;
  std::uint64_t file_index = 0;
  float gain = 1.0f;
  float pan = 0.0f;
};

// Where the engine's sound goes.
enum class AudioOutputKind : std::uint8_t {
  device,  // the default output device; silent when none opens
  manual,  // the mixer without a device: the caller renders `output->mixer` (tests, offline renders)
};

// The mixer and what the engine keeps of it; absent in silent mode.
struct AudioEngineOutput {
  AudioEngineOutput();
  ~AudioEngineOutput();
  AudioEngineOutput(const AudioEngineOutput&) = delete;
  AudioEngineOutput& operator=(const AudioEngineOutput&) = delete;

  std::unique_ptr<Mixer> mixer;
  std::array<MixerTrack, kBusCount> tracks{};
  std::shared_ptr<LimiterParams> limiter;
  std::unique_ptr<SdlOutput> device;  // closed before the mixer goes
  // The volume in dB each bus track was last set to.
  std::array<float, kBusCount> track_db{};
};

struct AudioEngine {
  // One record per started voice not yet seen stopped, oldest first.
  std::vector<VoiceRecord> voices;
  // Engine time of the last allowed start of each name (the retrigger gate).
  std::map<std::string, double, std::less<>> last_starts;
  std::uint64_t voice_id_counter = 0;  // the last voice id handed out; ids start at 1
  // Every definition read, playable or not.
  std::map<std::string, SoundDef, std::less<>> bank;
  // The decoded files of each definition whose files all loaded, in its file order.
  std::map<std::string, std::vector<std::shared_ptr<const SoundData>>, std::less<>> loaded;
  // The current voice of each per-shot play, by play id.
  std::map<std::uint64_t, VoiceHandle> per_shot_voices;
  // Every voice started by `start_voice` until it is seen stopped.
  std::map<std::uint64_t, VoiceHandle> voices_by_id;
  // Gains set by `set_bus_mix_gain`, 0..1, by bus number.
  std::array<float, kBusCount> bus_mix_gains{1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  // Names already reported on standard error.
  std::set<std::string, std::less<>> reported_names;
  // Written by the caller before positional plays; emitter positions are in the same frame.
  AudioVec3 listener_position;
  AudioQuat listener_orientation;
  std::unique_ptr<AudioEngineOutput> output;  // none: silent
  std::vector<PendingPlay> pending;  // in the order planned
  // The mix settings in force and the sounds' own classes (mix_targets.json).
  MixSettings mix;
  PlayPlanner planner;
  double clock = 0.0;  // engine seconds, set by `update_audio_engine`
  AudioVolumes volumes;
  std::uint32_t random_state = 2654435769u;  // xorshift state of the pitch choice

  // Scratch of the per-frame update, kept to spare it an allocation each frame.
  std::vector<std::uint64_t> stopped_scratch;
  std::vector<PendingPlay> pending_scratch;
};

// A new engine. Never fails: when the output cannot be made (no device, a track refused) the engine
// is silent for its whole life and says nothing; the caller tells the player.
AudioEngine audio_engine_new(AudioOutputKind kind = AudioOutputKind::device);

// Reads sounds.json at `path` and the mix files beside it, and decodes every sound's files. The
// answer lists one "{sound} ({path}: {error})" a file that failed; an unreadable or broken bank is
// the error, and nothing of it is kept. A second load adds to what is there.
std::expected<std::vector<std::string>, AudioLoadError> load_sound_bank(AudioEngine& engine,
                                                                        const std::filesystem::path& path);
// Decodes the files of `sounds` (names relative to `folder`) and keeps the definitions, replacing
// older ones of the same name; a sound with a failed file is known but not playable.
std::vector<std::string> add_sounds(AudioEngine& engine, const std::filesystem::path& folder,
                                    std::span<const SoundDef> sounds);
// Applies the folder's mix.json and mix_targets.json; a new limiter setting reaches the running
// limiter at its next block.
std::expected<void, AudioLoadError> load_mix_settings(AudioEngine& engine, const std::filesystem::path& folder);

// Stores the volumes and sets every bus track, over 10 ms, to its mix gain times its volume times
// the master volume (the product held within 0..1).
void audio_set_volumes(AudioEngine& engine, const AudioVolumes& volumes);
// Stores the bus's mix gain (held within 0..1; NaN is 0) and sets its track over 10 ms.
void set_bus_mix_gain(AudioEngine& engine, Bus bus, float gain);
// The bus's effective gain: its volume times the master volume (within 0..1) times its mix gain.
float bus_gain(const AudioEngine& engine, Bus bus);

// Once a frame, before the frame's plays: the clock moves to `now` (a time that is not a finite
// number leaves it where it was), voices seen stopped stop counting, and due pending plays start.
void update_audio_engine(AudioEngine& engine, double now);
// The deepest gain reduction of the limiter in dB since the last call (0 or negative); 0 when silent.
float take_audio_meter(AudioEngine& engine);
// Voices recorded on the bus (one that ended counts until the next update).
std::size_t count_playing_on_bus(const AudioEngine& engine, Bus bus);
// The playable sounds of the bus, sorted by their bytes.
std::vector<std::string> loaded_sound_names_on_bus(const AudioEngine& engine, Bus bus);
// The length in seconds of the sound's first loaded file; none when the sound has nothing to play.
std::optional<double> loaded_sound_length(const AudioEngine& engine, std::string_view name);
// The sound's duck settings; none for an unknown name or a sound that does not duck.
std::optional<DuckDef> sound_duck(const AudioEngine& engine, std::string_view name);

// The one road for named plays: the retrigger gate (unless `positional`), the play plan, the voice
// limits. The answer is the first voice this call started; none for a per-shot sound (its voice is
// the engine's), a refused or failed start, an unknown name or a silent engine. A NaN gain is
// silence and a NaN pan the centre.
std::optional<VoiceHandle> play_sound(AudioEngine& engine, std::string_view name, float gain, float pan,
                                      const Emitter& emitter, bool positional);
// At full gain, centred, without an emitter, through the retrigger gate.
std::optional<VoiceHandle> play_sound_flat(AudioEngine& engine, std::string_view name);
// Starts one file of a sound through the voice limits, with the sound's volume and a pitch drawn
// from its range.
std::optional<VoiceHandle> start_voice(AudioEngine& engine, std::string_view name, std::uint64_t file_index, float gain,
                                       float pan);
// The retrigger gate: false when the name started less than `retrigger_ms` ago; otherwise records
// the engine clock as its last start.
bool retrigger_allows(AudioEngine& engine, std::string_view name);

// Plays a sound placed in space with the engine's listener; nothing happens at a gain of 0.001 or
// less (beyond about 1430 m). Skips the retrigger gate, so many emitters can fire at once.
void play_sound_at(AudioEngine& engine, std::string_view name, const Emitter& emitter, const AudioVec3& position);
// The same gain and pan, without an emitter and through the retrigger gate; the voice's handle.
std::optional<VoiceHandle> play_sound_at_handle(AudioEngine& engine, std::string_view name, const AudioVec3& position);

// Starts the sound's files silent and looping (every file of a layer sound, else the first), outside
// the voice limits; none when the sound cannot play or any start fails (the voices already started
// are stopped then).
std::optional<VoiceGroup> start_voice_group(AudioEngine& engine, std::string_view name);

}  // namespace hv::audio
