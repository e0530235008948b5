// The audio director's music: the menu and flight players, the idle music after a stretch
// without input, the commands from the music screens, the pause, the crossfade between menu tracks,
// per-track trims, and the now-playing and resume records it publishes every frame.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hv_client/audio/music_engine.hpp"
#include "hv_client/audio/music_player.hpp"
#include "hv_client/audio/music_shared.hpp"
#include "hv_client/profile/music_settings.hpp"

namespace hv::client {

// Idle music starts after this long without input.
inline constexpr float kMusicIdleAfterS = 60.0f;

struct MusicFadingSlot {
  MusicGroupId group = 0;
  std::string track;
  float left_s = 0.0f;
  float total_s = 0.0f;
};

struct MusicDirector {
  MusicSettings settings;
  std::map<std::string, float, std::less<>> track_gains;  // 10^(trim/20) of every trimmed track
  std::vector<std::string> idle_list;                     // the idle context's playable list
  bool applied_once = false;
  bool paused = false;
  bool paused_applied = false;
  MusicPlayer menu = menu_music_player();
  MusicPlayer flight = flight_music_player();
  std::optional<MusicGroupId> menu_group;
  std::optional<MusicFadingSlot> fading;
  std::optional<MusicGroupId> flight_group;
  std::optional<MusicGroupId> idle_group;
  std::string idle_track;
  float idle_elapsed = 0.0f;
  std::uint32_t idle_index = 0;
  float idle_level = 0.0f;
  float input_idle_s = 0.0f;  // the shell zeroes it on every input event
  double last_match_clock = 0.0;
  // The records published each frame, kept to spare the heap.
  std::optional<MusicPlayback> resume_record;
  std::optional<MusicPlayback> flight_record;
};

// What the rest of the director hands the music each frame.
struct MusicFrame {
  float dt = 0.0f;
  bool menu_open = true;
  bool flight_music_allowed = false;
  float menu_level = 0.0f;
  float flight_level = 0.0f;
  float duck_gain = 1.0f;
  double match_clock = 0.0;  // going down means a new match world
};

// Applies the settings: playlists, modes, gaps, the crossfade, the trims; on the first call only, the
// resume point (when it lies more than 5 s before its track's end).
void apply_music_settings(MusicDirector& director, MusicEngine& engine, const MusicSettings& settings);

// One frame: the queued commands, the pause, both players, the volumes, the published records and
// the idle music.
void music_director_update(MusicDirector& director, MusicEngine& engine, const MusicFrame& frame);

// Stops every music group the director holds (at shut-down).
void stop_music_director(MusicDirector& director, MusicEngine& engine);

// The gain of a track's trim: 10^(dB/20), 1 without one.
float music_track_gain(const MusicDirector& director, std::string_view track);

}  // namespace hv::client
