// The built-in music tracks of each context and the playlist operations the music screens and the
// music players share: the full order of a context's tracks, switching tracks on and off, moving a
// track, and the list that actually plays. Names compare byte for byte.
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

// One row of the built-in track table: what the music screens show of a shipped track.
struct MusicTrackInfo {
  std::string_view id;
  std::string_view title;
  std::string_view suffix;  // shown right after the title; begins with a blank
  std::uint32_t length_s = 0;
  bool vocal = false;
};

// The built-in tracks of a context, in their default order.
std::span<const std::string_view> builtin_music_tracks(MusicContext context);
bool is_builtin_music_track(MusicContext context, std::string_view name);
// The table row of a built-in track id (exact match); none for any other name.
std::optional<MusicTrackInfo> music_track_info(std::string_view id);

// Every known track of the context, each once: the stored order's known names first, then the
// built-in tracks it left out, then the music library's. Switching tracks on or off changes nothing
// here.
std::vector<std::string> music_playlist_order(const MusicList& list, MusicContext context);
// The same with the library given, for callers that hold a copy already.
std::vector<std::string> music_playlist_order(const MusicList& list, MusicContext context,
                                              std::span<const std::string> library);

// A built-in track plays until switched off; any other track only once switched on.
bool music_track_enabled(const MusicList& list, MusicContext context, std::string_view name);
void music_set_track_enabled(MusicList& list, MusicContext context, std::string_view name, bool enabled);

struct MusicMove {
  bool moved = false;
  std::int64_t target = 0;  // index + offset, whether or not it moved
};
// Swaps the track at `index` with the one `offset` places away and stores the whole order; nothing
// changes when either place is outside the order.
MusicMove music_move_track(MusicList& list, MusicContext context, std::size_t index, std::int32_t offset);

// The tracks that play, in order: the enabled ones of the full order, turned so that the list's
// first track leads when it is among them.
std::vector<std::string> music_playable_list(const MusicList& list, MusicContext context);
std::vector<std::string> music_playable_list(const MusicList& list, MusicContext context,
                                             std::span<const std::string> library);

}  // namespace hv::client
