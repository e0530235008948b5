/*
 * Draws the music settings screen. It has a tab strip, a segmented choice among three playlists, a
 * body of track table and options in two columns when a layout is present, and a now-playing
 * panel. Edits go straight into state.settings.music and raise a shared changed flag, which
 * run_music_screen turns into settings_dirty and apply_settings. Focus on a track row selects it,
 * and page steps move that track within the playlist. Play, pause and skip are queued with
 * queue_music_command rather than done here.
 */
#include "hv_client/menu/music_screen.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "hv_client/audio/music_playlists.hpp"
#include "hv_client/menu/settings_screens.hpp"
#include "hv_client/ui/adjust_rows.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/music_widgets.hpp"
#include "hv_client/ui/text_rows.hpp"
#include "hv_json/utf8.hpp"

namespace hv::menu {

namespace {

using client::MusicContext;
using client::MusicList;

constexpr float kMusicPanelMinHeight = 920.0f;
// The options column uses this value fraction. draw_options saves the context's own fraction and
// restores it when it finishes.
constexpr float kOptionsValueFraction = 0.6f;
// The two columns of the screen: the gap between them and the options column's width on a wide
// panel, in reference units. Below twice the options width both columns get half.
constexpr float kColumnGap = 36.0f;
constexpr float kOptionsWidth = 500.0f;
// step_music_trim starts from this index when the current level is not one of kMusicTrimLevels.
constexpr size_t kZeroTrimIndex = 4;
// gap_index falls back to this choice when the stored gap_s is not among kMusicGapChoices.
constexpr size_t kDefaultGapIndex = 2;  // 15 s
// Each row's widget label is this prefix plus the track id. follow_focus strips the prefix to find
// the focused track again.
constexpr std::string_view kRowLabelPrefix = "music.row.";

// These arrays are indexed by a MusicContext cast to size_t. draw_music_screen clamps the context
// to 0..2 so that the index stays in range.
constexpr std::array<std::string_view, 3> kContextKeys{"music.list.menu", "music.list.flight", "music.list.idle"};
constexpr std::array<std::string_view, 3> kHeadingKeys{"music.heading.menu", "music.heading.flight",
                                                       "music.heading.idle"};
constexpr std::array<std::string_view, 3> kModeKeys{"music.mode.in_order", "music.mode.shuffle",
                                                    "music.mode.repeat_one"};
// These headings are passed as literal text, not as key lookups.
constexpr std::array<std::string_view, 6> kTableHeadings{"ON", "#", "TRACK", "TYPE", "TIME", "LEVEL"};

// A track name as text: mod tracks are named by their files.
std::string shown_name(std::string_view name) { return utf8_lossy(name); }

// A track with no entry reads as 0 dB. apply_trim_step keeps the map sparse by erasing levels that
// return to 0.
int32_t trim_of(const client::MusicSettings& music, const std::string& track) {
  const auto it = music.trim_db.find(track);
  return it == music.trim_db.end() ? 0 : it->second;
}

ui::TrackRowData track_row_data(const client::MusicSettings& music, const MusicList& list, MusicContext context,
                                const std::string& track, size_t position, size_t selected) {
  ui::TrackRowData row;
  // Tracks that music_track_info knows show a title, a vocal or instrumental type and a length.
  // Any other track shows its name, "MOD" and "-".
  if (const auto info = client::music_track_info(track)) {
    row.title = info->title;
    row.suffix = info->suffix;
    row.type_text = info->vocal ? "VOCAL" : "INSTR";
    row.time_text = music_time_text(info->length_s);
  } else {
    row.title = shown_name(track);
    row.type_text = "MOD";
    row.time_text = "-";
  }
  const int32_t level = trim_of(music, track);
  // The {:+} format always shows a sign: 0 gives "+0 dB" and -6 gives "-6 dB".
  row.level_text = fmt::format("{:+} dB", level);
  // The bar maps -12 dB to 0, 0 dB to 0.75 and +4 dB to 1.
  row.level = static_cast<float>(level + 12) / 16.0f;
  // Rows are numbered from 1, and the number is clamped to fit in 32 bits.
  row.number = static_cast<uint32_t>(std::min<size_t>(position + 1, UINT32_MAX));
  row.enabled = client::music_track_enabled(list, context, track);
  row.highlighted = position == selected;
  return row;
}

void apply_trim_step(client::MusicSettings& music, const std::string& track, int32_t step) {
  const int32_t level = step_music_trim(trim_of(music, track), step);
  if (level == 0) {
    music.trim_db.erase(track);
  } else {
    music.trim_db[track] = level;
  }
}

// Per row, a click selects it, toggle flips its enabled flag, play queues a Play command and a
// level step moves the trim. Only the toggle and the trim mark the settings changed.
void draw_track_rows(MusicTableData& d, ui::UiContext& c) {
  ui::ui_track_table_header(c, kTableHeadings);
  MusicList& list = d.music.lists[static_cast<size_t>(d.context)];
  for (size_t i = 0; i < d.tracks.size(); ++i) {
    const std::string& track = d.tracks[i];
    const ui::TrackRowData row = track_row_data(d.music, list, d.context, track, i, d.row);
    const ui::TrackRowAction act = ui::ui_music_track_row(c, fmt::format("{}{}", kRowLabelPrefix, track), row);
    if (act.clicked) d.row = i;
    if (act.toggle) {
      // row.enabled was read before this frame's click, so negating it flips the current state.
      client::music_set_track_enabled(list, d.context, track, !row.enabled);
      d.changed = true;
    }
    if (act.play) client::queue_music_command({client::MusicCommand::Kind::Play, track});
    if (act.level_step != 0) {
      apply_trim_step(d.music, track, act.level_step);
      d.changed = true;
    }
  }
  ui::ui_wrapped_key_text(c, "music.move_hint");
}

size_t gap_index(uint32_t gap_s) {
  const auto it = std::ranges::find(kMusicGapChoices, gap_s);
  return it == kMusicGapChoices.end() ? kDefaultGapIndex : static_cast<size_t>(it - kMusicGapChoices.begin());
}

// An unknown crossfade falls back to index 0, which the options list labels with the "off" text.
size_t crossfade_index(uint32_t crossfade_s) {
  const auto it = std::ranges::find(kMusicCrossfadeChoices, crossfade_s);
  return it == kMusicCrossfadeChoices.end() ? 0 : static_cast<size_t>(it - kMusicCrossfadeChoices.begin());
}

// "Start with": Top of list, then the enabled tracks of the menu playlist.
bool first_track_row(ui::UiContext& c, MusicList& menu) {
  // The choices are the enabled menu tracks in playlist order. Item 0 is the top-of-list entry, so
  // item i names tracks[i - 1].
  const std::vector<std::string> tracks = music_first_choices(menu);
  std::vector<std::string> items{std::string(ui::key_text(c, "music.first_top").view())};
  for (std::string& label : collect_music_track_labels(tracks)) items.push_back(std::move(label));
  size_t index = 0;
  if (menu.first) {
    const auto at = std::ranges::find(tracks, *menu.first);
    // A stored first track that is no longer among the choices, being disabled or removed, shows
    // as item 0.
    if (at != tracks.end()) index = 1 + static_cast<size_t>(at - tracks.begin());
  }
  if (!ui::ui_list_choice_row(c, "music.first", index, items)) return false;
  if (index == 0) {
    menu.first.reset();
  } else {
    // The index is held to at most tracks.size() before 1 is subtracted.
    menu.first = tracks[std::min(index, tracks.size()) - 1];
  }
  return true;
}

void draw_options(MusicTableData& d, ui::UiContext& c) {
  const float fraction = c.value_fraction;
  c.value_fraction = kOptionsValueFraction;
  client::MusicSettings& music = d.music;
  MusicList& list = music.lists[static_cast<size_t>(d.context)];
  // Idle shows only its note, the heading and reset. Every other context gets mode and gap, and
  // menu also gets first track, crossfade and resume.
  const bool menu = d.context == MusicContext::Menu;
  const bool idle = d.context == MusicContext::Idle;
  bool changed = false;

  ui::ui_dim_text_line(c, kHeadingKeys[static_cast<size_t>(d.context)]);
  if (idle) ui::ui_wrapped_key_text(c, "music.idle_note");
  if (!idle) {
    // The mode is clamped to 0..2 to match the three entries of kModeKeys.
    size_t mode = std::min<size_t>(static_cast<size_t>(list.mode), 2);
    if (ui::ui_key_list_choice_row(c, "music.mode", mode, kModeKeys)) {
      list.mode = static_cast<client::PlaylistMode>(std::min<size_t>(mode, 2));
      changed = true;
    }
  }
  if (menu) changed |= first_track_row(c, list);
  if (!idle) {
    std::vector<std::string> gaps;
    for (const uint32_t g : kMusicGapChoices) gaps.push_back(fmt::format("{} s", g));
    size_t gap = gap_index(list.gap_s);
    if (ui::ui_list_choice_row(c, "music.gap", gap, gaps)) {
      list.gap_s = kMusicGapChoices[std::min(gap, kMusicGapChoices.size() - 1)];
      changed = true;
    }
  }
  if (menu) {
    std::vector<std::string> fades{std::string(ui::key_text(c, "menu.off").view())};
    // The crossfade labels start from choice 1, because choice 0 is shown with the "off" text
    // added above.
    for (size_t i = 1; i < kMusicCrossfadeChoices.size(); ++i) fades.push_back(fmt::format("{} s", kMusicCrossfadeChoices[i]));
    size_t fade = crossfade_index(music.crossfade_s);
    if (ui::ui_list_choice_row(c, "music.crossfade", fade, fades)) {
      music.crossfade_s = kMusicCrossfadeChoices[std::min(fade, kMusicCrossfadeChoices.size() - 1)];
      changed = true;
    }
    changed |= ui::ui_checkbox_row(c, "music.resume", music.resume);
  }
  if (!idle) ui::ui_wrapped_key_text(c, "music.options_hint");
  // Reset replaces the whole MusicSettings, including every list and not only the context shown.
  if (ui::ui_button(c, "music.reset")) {
    music = client::MusicSettings{};
    changed = true;
  }
  if (changed) d.changed = true;
  c.value_fraction = fraction;
}

// The label of the focused widget, from this frame's records or the last frame's.
std::optional<std::string_view> focused_label(const ui::UiContext& c) {
  // The focus id is looked up in this frame's records first and then in last frame's. follow_focus
  // runs before the table is drawn, so the focused row may only be in last frame's records.
  if (!c.focus) return std::nullopt;
  for (const auto* records : {&c.widgets, &c.last_widgets}) {
    for (const ui::WidgetRecord& r : *records) {
      if (r.id == *c.focus) return r.label;
    }
  }
  return std::nullopt;
}

// Focus on a row selects it; the page keys move the focused row's track one place per step.
void follow_focus(ui::UiContext& c, MenuState& state, MusicList& list, MusicContext context,
                  std::span<const std::string> tracks, bool& changed) {
  const auto label = focused_label(c);
  // The label must carry the prefix and a non-empty track name after it.
  if (!label || label->size() <= kRowLabelPrefix.size() || !label->starts_with(kRowLabelPrefix)) return;
  const std::string_view name = label->substr(kRowLabelPrefix.size());
  const auto at = std::ranges::find(tracks, name);
  // A focused row whose track is not in this list is ignored.
  if (at == tracks.end()) return;
  const size_t j = static_cast<size_t>(at - tracks.begin());
  state.music_row = j;
  // Without page steps, focus only selects the row.
  if (c.page_steps == 0) return;
  const std::string moved_label(*label);
  const client::MusicMove move = client::music_move_track(list, context, j, c.page_steps);
  if (!move.moved) return;
  state.music_row = static_cast<size_t>(move.target);
  // Focus goes back to the same label, which is keyed by track id and not by position, so it
  // follows the track to its new row.
  ui::focus_widget_by_label(c, moved_label);
  changed = true;
}

void draw_columns(MusicTableData& d, ui::UiContext& c) {
  if (!c.layout) {
    draw_music_track_table(d, c, 0);
    draw_music_track_table(d, c, 1);
    return;
  }
  const ui::LayoutColumn column = *c.layout;
  const uint32_t group = c.nav_group;
  const float s = c.scale;
  // A worked example at scale 1: a width of 1400 gives A = 1364, b = 500, a = 864 and total =
  // 1364, so the columns are 864 and 500 wide. A width of 900 gives A = 864 and a = max(364, 500)
  // = 500, so each column gets 432.
  const float A = std::max(column.width - kColumnGap * s, 1.0f);
  const float b = kOptionsWidth * s;
  const float a = std::max(column.width - kColumnGap * s - kOptionsWidth * s, b);
  const float total = std::max(a + b, 0.01f);

  const float left_w = a * A / total;
  c.layout = ui::LayoutColumn{column.x, column.y, left_w};
  // Each column gets a fresh nav group drawn from the context's counter.
  c.nav_group = ++c.nav_group_counter;
  draw_music_track_table(d, c, 0);
  // After drawing, the layout's y is the bottom of that column.
  const float left_bottom = c.layout->y;

  c.layout = ui::LayoutColumn{column.x + kColumnGap * s + left_w, column.y, b * A / total};
  c.nav_group = ++c.nav_group_counter;
  draw_music_track_table(d, c, 1);
  const float right_bottom = c.layout->y;

  // Drawing continues below the taller column at the full width, with the caller's nav group
  // restored.
  c.layout = ui::LayoutColumn{column.x, std::max(left_bottom, right_bottom), column.width};
  c.nav_group = group;
}

}  // namespace

// Returns one label per id, in the same order: title plus suffix for known tracks, otherwise the
// lossy text of the id.
std::vector<std::string> collect_music_track_labels(std::span<const std::string> ids) {
  std::vector<std::string> out;
  out.reserve(ids.size());
  for (const std::string& id : ids) {
    if (const auto info = client::music_track_info(id)) {
      out.push_back(fmt::format("{}{}", info->title, info->suffix));
    } else {
      out.push_back(shown_name(id));
    }
  }
  return out;
}

std::vector<std::string> music_first_choices(const client::MusicList& menu) {
  std::vector<std::string> tracks = client::music_playlist_order(menu, MusicContext::Menu);
  std::erase_if(tracks, [&](const std::string& t) { return !client::music_track_enabled(menu, MusicContext::Menu, t); });
  return tracks;
}

// 75 gives "1:15", 5 gives "0:05" and 600 gives "10:00".
std::string music_time_text(uint32_t seconds) { return fmt::format("{}:{:02}", seconds / 60, seconds % 60); }

int32_t step_music_trim(int32_t level_db, int32_t step) {
  const auto at = std::ranges::find(kMusicTrimLevels, level_db);
  const int64_t index = at == kMusicTrimLevels.end() ? kZeroTrimIndex : at - kMusicTrimLevels.begin();
  const int64_t n = kMusicTrimLevels.size();
  // Only the sign of step matters, and the result wraps: stepping down from index 0 lands on the
  // last level, and stepping up from the last lands on the first.
  const int64_t next = ((index + (step > 0 ? 1 : step < 0 ? -1 : 0)) % n + n) % n;
  return kMusicTrimLevels[static_cast<size_t>(next)];
}

MusicNowPlayingView music_now_playing_view(const ui::UiContext& ctx, const std::optional<client::MusicPlayback>& playing) {
  MusicNowPlayingView view;
  if (!playing) {
    view.title = ui::key_text(ctx, "music.silent").view();
    return view;
  }
  const auto info = client::music_track_info(playing->track);
  view.title = info ? fmt::format("{}{}", info->title, info->suffix) : shown_name(playing->track);
  view.time_text = fmt::format("{} / {}", music_time_text(client::music_whole_seconds(playing->position_s)),
                               music_time_text(client::music_whole_seconds(playing->length_s)));
  // The panel limits it to 0..1; a length that is not a number counts as 1 s.
  view.progress = playing->position_s / std::max(1.0f, playing->length_s);
  view.paused = playing->paused;
  return view;
}

void draw_music_track_table(MusicTableData& data, ui::UiContext& ctx, int part) {
  if (part == 0) {
    draw_track_rows(data, ctx);
  } else {
    draw_options(data, ctx);
  }
}

void draw_music_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key, MenuState& state,
                       uint8_t context, bool& changed) {
  // Context values above 2 use the third list.
  const auto ctx_index = static_cast<size_t>(std::min<uint8_t>(context, 2));
  const auto music_context = static_cast<MusicContext>(ctx_index);
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    draw_settings_tab_strip(state, c, kScreenMusic);
    client::MusicSettings& music = state.settings.music;

    std::array<std::string, 3> boxes;
    for (size_t i = 0; i < boxes.size(); ++i) {
      const auto k = static_cast<MusicContext>(i);
      // Each box shows the list's name and its count of playable tracks.
      boxes[i] = fmt::format("{} · {}", ui::key_text(c, kContextKeys[i]).view(),
                             client::music_playable_list(music.lists[i], k).size());
    }
    size_t picked = ctx_index;
    // Picking another list stores it and resets the row, but this frame still draws the list at
    // ctx_index. The new choice shows from the next call.
    if (ui::ui_segmented_row(c, "music.lists", boxes, picked)) {
      state.music_context = static_cast<uint8_t>(std::min<size_t>(picked, 2));
      state.music_row = 0;
    }

    MusicList& list = music.lists[ctx_index];
    const std::vector<std::string> tracks = client::music_playlist_order(list, music_context);
    // The row is clamped into the track list, and an empty list gives 0.
    state.music_row = tracks.empty() ? 0 : std::min(state.music_row, tracks.size() - 1);
    follow_focus(c, state, list, music_context, tracks, changed);
    // A move changed the order: the rows show the new one in this very frame.
    const std::vector<std::string> shown = changed ? client::music_playlist_order(list, music_context) : tracks;

    MusicTableData data{shown, music, state.music_row, music_context, changed};
    draw_columns(data, c);

    const MusicNowPlayingView now = music_now_playing_view(c, client::music_now_playing());
    const ui::NowPlayingButtons pressed = ui::ui_now_playing_panel(c, now.title, now.time_text, now.progress, now.paused);
    if (pressed.pause) client::queue_music_command({client::MusicCommand::Kind::TogglePause, {}});
    // std::exchange clears c.next as it reads it, so one Next press queues one Skip.
    if (pressed.skip || std::exchange(c.next, false)) client::queue_music_command({client::MusicCommand::Kind::Skip, {}});
    ui::ui_dim_text_line(c, "music.hints");
  });
}

void run_music_screen(MenuState& state, ui::UiContext& ctx) {
  // The screen is recorded before drawing, so Back only leaves when the drawing, for example the
  // tab strip, did not already switch screens.
  const MenuScreen shown = state.screen;
  bool changed = false;
  ctx.panel_extent = kMusicPanelMinHeight;
  draw_music_screen(ctx, placement_at(110, 80, 1700), "music.title", state, std::min<uint8_t>(state.music_context, 2),
                    changed);
  if (changed) {
    state.settings_dirty = true;
    state.apply_settings = true;
  }
  if (ctx.back && state.screen == shown) go_back_screen(state);
}

void remember_music_position(MenuState& state) {
  // settings_dirty is set only when the store reports that the resume point changed.
  if (client::store_music_resume_point(state.settings.music, client::music_resume_point())) state.settings_dirty = true;
}

}  // namespace hv::menu
