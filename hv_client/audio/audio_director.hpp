// The audio director: the game's half of the sound. It owns the audio engine and, once a frame,
// turns the match view's sound cues and state into plays: one-shots flat or at a ship, ducking of
// music and effects under loud sounds and announcer lines, the engine loops and ambience beds, the
// cockpit alerts, the music of the menu, flight and idle contexts, the announcer, and a debug line
// once a second when asked for.
//
// It reads the match through a plain `AudioView`, filled from the `Game` each frame
// (audio_view.hpp), so that it can run and be tested without a whole match.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_audio/announcer/announcer.hpp"
#include "hv_client/audio/ambience.hpp"
#include "hv_client/audio/director_engine.hpp"
#include "hv_client/audio/music_director.hpp"
#include "hv_client/session/sound_cue.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {

// A frame longer than this counts as this long, so that a stall never skips a whole fade.
inline constexpr float kMaxAudioFrameS = 0.25f;
// Turret volleys sound at most once this often per ship.
inline constexpr float kTurretSoundEveryS = 0.15f;
// After a result sting the flight music waits this long.
inline constexpr float kResultStingS = 5.0f;
// What the announcer is called in the subtitles.
inline constexpr std::string_view kAnnouncerSpeaker = "Anvil";

enum class ShipSoundKind : std::uint8_t {
  fighter,  // a fighter's engine
  heavy,    // corvettes, frigates and capitals: the capital drone
  unknown,  // no definition: heard as a fighter
};

struct AudioShipView {
  sim::Vec3 position{};  // metres
  sim::Vec3 velocity{};  // metres per second
  bool alive = false;
  std::uint8_t team = 0;
  ShipSoundKind kind = ShipSoundKind::unknown;
  float engine_pitch = 1.0f;  // the base class's engine
  float engine_volume = 1.0f;
  double length_m = 180.0;      // of its full class; 180 without a definition
  std::string_view fire_sound;  // its gun's sound; empty for the default
};

// What the director reads of the match in one frame.
struct AudioView {
  std::chrono::steady_clock::time_point now{};
  std::vector<AudioShipView> ships;  // ship 0 is the own ship
  double own_max_speed = 0.0;
  double own_boost_speed = 0.0;
  double own_turn_rate_dps = 0.0;   // the fastest of pitch, yaw and roll
  double own_angular_speed = 0.0;   // |angular velocity|, rad/s
  std::uint8_t own_team = 0;        // 0: every other ship is an enemy
  sim::Vec3 camera_position{};
  sim::Quat camera_orientation{};
  AudioViewKind view = AudioViewKind::chase;
  bool menu_open = false;
  bool menu_backdrop = false;
  std::string_view ambience_bed;  // empty: the arena's bed
  double match_clock = 0.0;       // seconds since the match world started
  std::optional<std::size_t> target_if_visible;
  std::optional<std::size_t> visible_target;
  bool has_snapshot = false;  // the match session has score and phase state
  audio::AnnouncerSnapshot snapshot;  // afk and calm times are the director's own
};

// A duck: the gain falls to the target over the attack, holds, and comes back over the release.
struct DuckEnvelope {
  float gain = 1.0f;
  float target = 1.0f;
  float hold_s = 0.0f;
  float attack_s = 0.15f;
  float release_s = 0.8f;
};

// A request lowers the target (keeping the deeper of two) and lengthens the hold.
void duck_request(DuckEnvelope& envelope, float gain, float hold_s, float attack_s, float release_s);
void advance_duck(DuckEnvelope& envelope, float dt);

struct AudioDirector {
  std::unique_ptr<DirectorEngine> engine;

  // Clock.
  std::optional<std::chrono::steady_clock::time_point> last_update;
  float dt = 0.0f;
  float clock = 0.0f;

  // Loops and beds.
  std::optional<MusicGroupId> own_engine;
  std::optional<MusicGroupId> other_engine;
  std::optional<MusicGroupId> capital_drone;
  std::optional<MusicGroupId> cockpit_bed;
  std::optional<MusicGroupId> space_bed;
  std::optional<MusicGroupId> fading_bed;
  bool boosting = false;

  std::optional<audio::Announcer> announcer;
  MusicDirector music;

  // Mix.
  DuckEnvelope music_duck;
  DuckEnvelope effects_duck;
  float menu_level = 0.0f;
  float flight_level = 0.0f;
  float sfx_level = 1.0f;
  float result_sting_s = 0.0f;
  float combat_idle_s = std::numeric_limits<float>::max();

  // Per-frame memory.
  std::vector<float> turret_last;  // clock of each ship's last turret sound
  AmbienceState ambience;
  std::optional<std::size_t> last_visible_target;
  std::optional<std::size_t> last_target_if_visible;
  float target_lock_cooldown_s = 0.0f;
  RadarContactState radar;

  // Debug.
  bool debug = false;
  float next_debug = 0.0f;
  // The music groups whose tracks the debug output has named.
  std::optional<MusicGroupId> named_menu_group;
  std::optional<MusicGroupId> named_flight_group;

  // Scratch kept between frames so that a steady frame allocates nothing.
  std::vector<SoundCue> frame_cues;
  std::vector<SoundCue> laser_cues;
  std::vector<EnemyDistance> contacts;
  audio::AnnouncerSnapshot snapshot;
  AudioView view;  // the shell fills it each frame
};

// The director over `engine` without touching the disk: the music library, the permanent loops and
// the players, the announcer given (if any), the debug flag.
AudioDirector audio_director_new(std::unique_ptr<DirectorEngine> engine, std::optional<audio::Announcer> announcer,
                                 bool debug);

// The whole start: the engine on the output device (silent without one) or, for offline renders,
// on a mixer the caller renders; the sound bank and announcer from the data folder, each problem
// logged. Never fails.
AudioDirector audio_start(const std::filesystem::path& data_folder,
                          audio::AudioOutputKind output = audio::AudioOutputKind::device);

// True when HV_AUDIO_DEBUG asks for the debug line: set, not empty and not "0".
bool audio_debug_wanted(const char* value);

// One frame: the cues are played and emptied.
void audio_director_update(AudioDirector& director, const AudioView& view, std::vector<SoundCue>& cues);

// Plays one chosen announcer line: its clip, the ducks under it and its subtitle.
void play_announcer_line(AudioDirector& director, const audio::ChosenLine& line);

// Any input from the player: the idle music waits another minute.
inline void audio_input_seen(AudioDirector& director) { director.music.input_idle_s = 0.0f; }

// The player's five volumes; the shell hands zeros while the window is away with the
// foreground-only setting.
void audio_set_volumes(AudioDirector& director, const audio::AudioVolumes& volumes);

// The debug line of the frame, as written to standard error.
std::string audio_debug_line(const AudioDirector& director, bool menu_open);

}  // namespace hv::client
