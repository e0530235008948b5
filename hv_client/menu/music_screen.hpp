// The music screen (21), the Music tab of the settings tab strip: the three playlists (menu, in
// flight, idle), each context's track table (on and off, order, per-track level, preview), the
// context's play options and the now-playing panel. It edits the `music` object of the menu's
// working settings, asks the shell to apply each change at once and leaves the saving to whoever
// leaves the screen; it reaches the music player only through the shared command queue.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/audio/music_shared.hpp"
#include "hv_client/menu/menu.hpp"

namespace hv::menu {

inline constexpr std::array<uint32_t, 7> kMusicGapChoices{0, 5, 15, 30, 60, 90, 180};
inline constexpr std::array<uint32_t, 4> kMusicCrossfadeChoices{0, 2, 4, 8};
// Whole dB; 0 dB, the level a track without an entry plays at, is index 4.
inline constexpr std::array<int32_t, 7> kMusicTrimLevels{-12, -9, -6, -3, 0, 3, 6};

// For each track, the built-in track's title and suffix run together, else the name itself (read
// as UTF-8, broken bytes shown as U+FFFD: a mod's file name is not trusted to be text).
std::vector<std::string> collect_music_track_labels(std::span<const std::string> ids);
// The tracks "Start with" offers after the top of the list: the menu playlist's enabled tracks in
// their order.
std::vector<std::string> music_first_choices(const client::MusicList& menu);
// "m:ss" of whole seconds.
std::string music_time_text(uint32_t seconds);
// One step (-1 or +1) through the level table with wrap-around; a level not in the table counts as
// 0 dB. The result 0 means the track's entry goes.
int32_t step_music_trim(int32_t level_db, int32_t step);
// The now-playing panel's title, time text, progress and paused flag for a playing record.
struct MusicNowPlayingView {
  std::string title;
  std::string time_text;
  float progress = 0.0f;
  bool paused = false;
};
MusicNowPlayingView music_now_playing_view(const ui::UiContext& ctx, const std::optional<client::MusicPlayback>& playing);

// What both columns of the screen share in one frame.
struct MusicTableData {
  std::span<const std::string> tracks;  // the context's full order
  client::MusicSettings& music;
  size_t& row;
  client::MusicContext context;
  bool& changed;
};
// Part 0 draws the track table, part 1 the options column.
void draw_music_track_table(MusicTableData& data, ui::UiContext& ctx, int part);

// `context` is this frame's (0 menu, 1 flight, 2 idle); `changed` is set when the settings changed.
void draw_music_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key, MenuState& state,
                       uint8_t context, bool& changed);
void run_music_screen(MenuState& state, ui::UiContext& ctx);

// Before the program quits or starts again and when the window closes: with resuming on, the menu
// track's place (the shared resume point) goes into the settings, marking them changed only when
// the track or its whole second differs from what is stored.
void remember_music_position(MenuState& state);

}  // namespace hv::menu
