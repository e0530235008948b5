// The music screen's widgets: the now-playing panel with its pause and skip buttons, the track
// table's column headings and one track row with its checkbox, play button and level meter. Like
// every widget of the kit they keep nothing between frames and draw on the base layer at the
// layout cursor; the icons are plain solid quads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "hv_client/ui/context.hpp"

namespace hv::ui {

// What one row of the track table shows.
struct TrackRowData {
  std::string title;
  std::string suffix;  // drawn after the title, dimmer; bytes that are not UTF-8 show as U+FFFD
  std::string type_text;
  std::string time_text;
  std::string level_text;
  uint32_t number = 0;
  float level = 0.0f;  // the meter's fill, 0 to 1 (limited there)
  bool enabled = false;
  bool highlighted = false;
};

// What the player did to a track row this frame.
struct TrackRowAction {
  int32_t level_step = 0;  // -1, 0 or +1
  bool clicked = false;
  bool toggle = false;
  bool play = false;
  bool operator==(const TrackRowAction&) const = default;
};

struct NowPlayingButtons {
  bool pause = false;
  bool skip = false;
};

// A right-pointing triangle of 12 horizontal strips (each half a pixel taller than its share, so
// no seam shows) with its box's top-left at (x, y).
void strip_triangle(UiContext& ctx, float x, float y, float width, float height, const Colour& colour);

// The panel under the track table: caption, title, time, progress bar (progress limited to 0..1)
// and the pause (a play triangle while paused) and skip buttons, ids "music.pause" and "music.skip".
NowPlayingButtons ui_now_playing_panel(UiContext& ctx, std::string_view title, std::string_view time_text,
                                       float progress, bool paused);

// The column headings over the track rows: ON, #, TRACK, TYPE, TIME, LEVEL in the caller's words.
void ui_track_table_header(UiContext& ctx, const std::array<std::string_view, 6>& headings);

// One track: a click on the checkbox column toggles, on the play button plays, on the level meter
// steps the level up; while focused, accept toggles, the previous action plays and left and right
// step the level.
TrackRowAction ui_music_track_row(UiContext& ctx, std::string_view id_label, const TrackRowData& row);

}  // namespace hv::ui
