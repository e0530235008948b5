/*
 * Draws the music screen's now-playing panel, the track table's headings and its rows. Each call
 * places itself at the layout cursor and moves the cursor down by what it used. The header and the
 * rows take their columns from the same track_columns, so each heading sits over its cells.
 * Buttons and rows register as widgets and read this frame's click and focus. A row clears the
 * accept and previous flags when it acts on them, so no later widget sees them again.
 */
#include "hv_client/ui/music_widgets.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "hv_client/ui/adjust_rows.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_client/ui/widget.hpp"
#include "hv_json/utf8.hpp"

namespace hv::ui {

namespace {

// Colours of the music widgets that the theme does not carry.
constexpr Colour kNowPlayingOutline{0.173f, 0.204f, 0.259f, 1.0f};
// Shared by the buttons' frames, the type box and the play box.
constexpr Colour kMusicBoxOutline = kSegmentOutline;
// More strips give a smoother slanted edge at the cost of one quad each.
constexpr int kTriangleStrips = 12;

// Clamps a fill share to 0..1: 1.4 gives 1, -0.2 gives 0.
float limited_fill(float value) {
  // NaN counts as empty, like a value below the range.
  return value > 0.0f ? std::min(value, 1.0f) : 0.0f;
}

// The columns of the track table, shared by the header and the rows.
struct TrackColumns {
  // All but title_w are left edges in pixels; title_w is the width of the title column.
  float check_x, number_x, title_x, title_w, type_x, time_x, level_x;
};

// The title column gets what is left of w after 618 scaled units of fixed columns, but at least
// 40. At s = 1 and w = 1000 the title column is 382 wide, type starts at x+538, time at x+670 and
// level at x+766.
TrackColumns track_columns(const UiContext& ctx, float x, float w) {
  const float s = ctx.scale;
  const float c = std::max(w - 618 * s, 40 * s);
  const float type_x = x + 156 * s + c;
  const float time_x = type_x + 132 * s;
  return {x + 12 * s, x + 80 * s, x + 144 * s, c, type_x, time_x, time_x + 96 * s};
}

// One of the panel's two buttons: its frame, its icon and whether it was pressed.
bool now_playing_button(UiContext& ctx, std::string_view id, const UiRect& b, bool is_skip, bool paused) {
  const Theme& th = ctx.theme;
  const WidgetResponse r = register_widget(ctx, id, false, b);
  // The frame shows focus by switching to the focus colour.
  draw_outline_rect(ctx, b, r.focused ? th.focus_mark : kMusicBoxOutline);
  const Colour& ink = r.focused ? th.text : th.text_dim;
  // The icon fills the middle 40% of the button, inset 30% on each side.
  const UiRect icon{b.x + 0.3f * b.w, b.y + 0.3f * b.h, 0.4f * b.w, 0.4f * b.h};
  // Skip is a triangle over three quarters of the icon with a bar at its right edge.
  if (is_skip) {
    strip_triangle(ctx, icon.x, icon.y, 0.75f * icon.w, icon.h, ink);
    const float bar = 0.16f * icon.w;
    ui_push_rect(ctx, icon.x + icon.w - bar, icon.y, icon.x + icon.w, icon.y + icon.h, ink);
  } else if (paused) {
    strip_triangle(ctx, icon.x, icon.y, icon.w, icon.h, ink);
  } else {
    const float bar = 0.28f * icon.w;
    for (const float at : {0.12f, 0.60f}) {
      const float x0 = icon.x + at * icon.w;
      ui_push_rect(ctx, x0, icon.y, x0 + bar, icon.y + icon.h, ink);
    }
  }
  return take_activation(ctx, r);
}

}  // namespace

// Each strip is as wide as its centre is close to the middle row. With 12 strips, the two middle
// strips (centres 0.458 and 0.542) are 0.917 of the width. The first and last strips (centres
// 0.042 and 0.958) are 0.083 of it.
void strip_triangle(UiContext& ctx, float x, float y, float width, float height, const Colour& colour) {
  const float strip = height / kTriangleStrips;
  for (int j = 0; j < kTriangleStrips; ++j) {
    const float centre = (static_cast<float>(j) + 0.5f) / kTriangleStrips;
    const float w = width * (1.0f - 2.0f * std::fabs(centre - 0.5f));
    const float top = y + static_cast<float>(j) * strip;
    ui_push_rect(ctx, x, top, x + w, top + strip + 0.5f, colour);
  }
}

NowPlayingButtons ui_now_playing_panel(UiContext& ctx, std::string_view title, std::string_view time_text,
                                       float progress, bool paused) {
  const Theme& th = ctx.theme;
  const float s = ctx.scale;
  const float t = ui_text_px(ctx);
  // The row height is at least 1.7 text heights, so large text never overflows it.
  const float h = std::max(th.row_height * s, 1.7f * t);
  LayoutColumn& cursor = layout_cursor(ctx);
  // The panel is at least 74 scaled units or 1.1 rows tall.
  const float P = std::max(74 * s, 1.1f * h);
  const float x = cursor.x;
  const float y = cursor.y;
  const float W = cursor.width;
  // The cursor moves past the panel before anything is drawn; the drawing uses the saved x and y.
  cursor.y += P + th.row_gap * s;

  ui_push_rect(ctx, x, y, x + W, y + P, with_alpha(th.panel_bg, 0.8f));
  draw_outline_rect(ctx, UiRect{x, y, W, P}, kNowPlayingOutline);
  draw_text_in_rect(ctx, key_text(ctx, "music.now").view(), UiRect{x + 20 * s, y, 190 * s, P}, 0.62f * t,
                    th.focus_mark, -1, false);

  const float side = 44 * s;
  // Buttons are laid out from the right edge: skip sits 20 in, pause 12 to its left, and the
  // 150-wide time 20 to the left of pause. At s = 1 and W = 1000 these start at x+936, x+880 and
  // x+710.
  const UiRect skip{x + W - 20 * s - side, y + (P - side) / 2, side, side};
  const UiRect pause{skip.x - 12 * s - side, skip.y, side, side};
  const float time_x = pause.x - 20 * s - 150 * s;
  draw_text_in_rect(ctx, time_text, UiRect{time_x, y, 150 * s, P}, 0.85f * t, th.text, 1, false);

  const float left = x + 210 * s;
  // The title and bar take what lies between the caption column and the time, at least 40 px. In
  // the example above that is 710 − 20 − 210 = 480.
  const float tw = std::max(time_x - 20 * s - left, 40.0f);
  draw_text_in_rect(ctx, title, UiRect{left, y + 0.16f * P, tw, 0.42f * P}, t, th.text, -1, false);
  const float bar_y = y + 0.68f * P;
  ui_push_rect(ctx, left, bar_y, left + tw, bar_y + 3 * s, th.well);
  const float fill = tw * limited_fill(progress);
  // Nothing is drawn for an empty or NaN progress, rather than a zero-width quad.
  if (fill > 0.0f) ui_push_rect(ctx, left, bar_y, left + fill, bar_y + 3 * s, th.focus_mark);

  NowPlayingButtons out;
  out.pause = now_playing_button(ctx, "music.pause", pause, false, paused);
  out.skip = now_playing_button(ctx, "music.skip", skip, true, paused);
  return out;
}

void ui_track_table_header(UiContext& ctx, const std::array<std::string_view, 6>& headings) {
  const Theme& th = ctx.theme;
  const float s = ctx.scale;
  const float t = ui_text_px(ctx);
  const float h = std::max(th.row_height * s, 1.7f * t);
  LayoutColumn& cursor = layout_cursor(ctx);
  const float y = cursor.y;
  // Headings take a shorter line than a row, 0.55 of a row height.
  const float H = 0.55f * h;
  const TrackColumns c = track_columns(ctx, cursor.x, cursor.width);
  cursor.y += H + th.row_gap * s;
  const float z = 0.62f * t;
  const std::array<UiRect, 6> cells{{{c.check_x, y, 56 * s, H},
                                     {c.number_x, y, 52 * s, H},
                                     {c.title_x, y, c.title_w, H},
                                     {c.type_x, y, 120 * s, H},
                                     {c.time_x, y, 84 * s, H},
                                     {c.level_x, y, 150 * s, H}}};
  // The number and time headings are right-aligned like their cells in the rows; the rest are
  // left-aligned.
  const std::array<int8_t, 6> align{-1, 1, -1, -1, 1, -1};
  for (size_t i = 0; i < cells.size(); ++i) draw_text_in_rect(ctx, headings[i], cells[i], z, th.text_dim, align[i], false);
}

TrackRowAction ui_music_track_row(UiContext& ctx, std::string_view id_label, const TrackRowData& row) {
  const Theme& th = ctx.theme;
  const float s = ctx.scale;
  const float t = ui_text_px(ctx);
  const UiRect R = standard_row(ctx);
  const WidgetResponse r = register_widget(ctx, id_label, true, R);
  draw_control_frame(ctx, r);
  // A highlighted row gets a faint wash and a solid bar of at least 2 px on its left edge.
  if (row.highlighted) {
    ui_push_rect(ctx, R.x, R.y, R.x + R.w, R.y + R.h, with_alpha(th.focus_mark, 0.16f));
    ui_push_rect(ctx, R.x, R.y, R.x + std::max(3 * s, 2.0f), R.y + R.h, th.focus_mark);
  }
  const TrackColumns c = track_columns(ctx, R.x, R.w);
  // The text of a disabled track is dimmed, and its checkbox is drawn empty.
  const Colour& ink = row.enabled ? th.text : th.text_dim;

  draw_checkbox_box(ctx, UiRect{c.check_x, R.y, 36 * s, R.h}, row.enabled);
  draw_text_in_rect(ctx, std::to_string(row.number), UiRect{c.number_x, R.y, 52 * s, R.h}, t, th.text_dim, 1, false);

  // The title is cut to its column first, so the suffix can be placed after the width that is
  // really drawn.
  const std::string title = fit_text_with_ellipsis(ctx, row.title, t, c.title_w);
  draw_text_in_rect(ctx, title, UiRect{c.title_x, R.y, c.title_w, R.h}, t, ink, -1, false);
  if (!row.suffix.empty()) {
    const float after = c.title_x + measure_text_width(ctx.font, title, t) + 8 * s;
    // The suffix gets the rest of the title column, at least 1 px.
    const float w = std::max(c.title_x + c.title_w - after, 1.0f);
    draw_text_in_rect(ctx, utf8_lossy(row.suffix), UiRect{after, R.y, w, R.h}, 0.78f * t, th.text_dim, -1, false);
  }

  const float tz = 0.72f * t;
  // The type box is the text's width plus 16 of padding, capped at 120 so it stays under its
  // heading's cell.
  const UiRect type_box{c.type_x, R.y + 0.27f * R.h, std::min(16 * s + measure_text_width(ctx.font, row.type_text, tz), 120 * s),
                        0.46f * R.h};
  draw_outline_rect(ctx, type_box, kMusicBoxOutline);
  draw_text_in_rect(ctx, row.type_text, type_box, tz, ink, 0, false);
  draw_text_in_rect(ctx, row.time_text, UiRect{c.time_x, R.y, 84 * s, R.h}, t, ink, 1, false);

  const float meter_w = 72 * s;
  const float meter_y = R.y + R.h / 2 - 2 * s;
  ui_push_rect(ctx, c.level_x, meter_y, c.level_x + meter_w, meter_y + 4 * s, th.well);
  const float fill = meter_w * limited_fill(row.level);
  if (fill > 0.0f) ui_push_rect(ctx, c.level_x, meter_y, c.level_x + fill, meter_y + 4 * s, ink);
  draw_text_in_rect(ctx, row.level_text, UiRect{c.level_x + meter_w + 8 * s, R.y, 70 * s, R.h}, tz, th.text_dim, -1,
                    false);

  // The play button's side is 70% of the row height, up to 44. It is centred in a 60-wide slot
  // that ends 12 from the row's right edge.
  const float side = std::min(0.7f * R.h, 44 * s);
  const float slot_x = R.x + R.w - 12 * s - 60 * s;
  const UiRect play{slot_x + (60 * s - side) / 2, R.y + (R.h - side) / 2, side, side};
  draw_outline_rect(ctx, play, kMusicBoxOutline);
  const float tri_w = 0.34f * side;
  const float tri_h = 0.4f * side;
  // The triangle is nudged right by 8% of its width so that it looks centred.
  strip_triangle(ctx, play.x + (side - tri_w) / 2 + 0.08f * tri_w, play.y + (side - tri_h) / 2, tri_w, tri_h, th.text);

  TrackRowAction out;
  // Where a click lands is checked in order: the checkbox column (x+12 to x+68, wider than the
  // 36-wide box), then the play button, then the 150-wide level column. A click elsewhere only
  // sets clicked. A click on the level column only ever steps up.
  if (r.clicked) {
    out.clicked = true;
    const UiPoint& p = ctx.pointer;
    if (p.x >= R.x + 12 * s && p.x < R.x + 68 * s) {
      out.toggle = true;
    } else if (rect_contains(play, p)) {
      out.play = true;
    } else if (p.x >= c.level_x && p.x < c.level_x + 150 * s) {
      out.level_step = 1;
    }
  }
  if (r.focused) {
    if (ctx.accept) {
      ctx.accept = false;
      out.clicked = true;
      out.toggle = true;
    }
    if (ctx.previous) {
      ctx.previous = false;
      out.clicked = true;
      out.play = true;
    }
    // Any number of steps becomes one step of the same sign: 3 gives +1.
    if (r.steps != 0) out.level_step = r.steps > 0 ? 1 : -1;
  }
  return out;
}

}  // namespace hv::ui
