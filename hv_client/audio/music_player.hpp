// A music player walks one context's playable list: it starts the current track, counts its time,
// ends it (or crossfades into the next one) and waits the gap before the next start. It knows no
// engine: its caller starts and stops the voices its answers ask for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/profile/music_settings.hpp"

namespace hv::client {

inline constexpr std::uint32_t kMusicShuffleSeed = 0x9E3779B9u;

struct MusicPlayer {
  std::vector<std::string> playlist;
  std::size_t index = 0;
  std::optional<std::string> requested;  // a track asked for by name; plays once instead of the list's
  std::optional<std::string> fading_out;  // the track that was current when the last crossfade began
  bool start_at = false;                  // the next start begins at `start_offset`
  float start_offset = 0.0f;
  float elapsed = 0.0f;
  float gap_countdown = 0.0f;
  float gap = 0.0f;
  std::uint32_t shuffle_state = kMusicShuffleSeed;
  float crossfade = 0.0f;
  bool playing = false;
  bool skip_requested = false;
  bool no_gap = false;
  PlaylistMode mode = PlaylistMode::InOrder;
};

// The menu and flight players as they start, before any settings are applied.
MusicPlayer menu_music_player();
MusicPlayer flight_music_player();

// The requested track, else the playlist entry at the index; none when neither exists.
std::optional<std::string_view> music_current_track(const MusicPlayer& player);

// Takes a new list, mode and gap. The player stays on its current track when the new list holds it;
// when the list drops a track that is playing, that track is skipped and the in-order step lands
// on the track that took its place.
void set_music_playlist(MusicPlayer& player, std::span<const std::string> playlist, PlaylistMode mode, float gap_s);

enum class MusicTick : std::uint8_t { Nothing, Start, Crossfade, Stop };

// One frame of `dt` seconds. `length_known` and `length_s` describe the current track; `may_start`
// lets a waiting player start its next track.
MusicTick music_player_tick(MusicPlayer& player, float dt, bool length_known, float length_s, bool may_start);

// Moves the index to the next track of the mode; nothing for an empty list.
void advance_music_player(MusicPlayer& player);

}  // namespace hv::client
