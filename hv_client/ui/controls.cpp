/*
 * Draws the kit's row widgets as quads appended to the context, in call order. Each widget takes a
 * row from the layout cursor through standard_row, registers it with register_widget to learn
 * focus and clicks, and draws the shared frame from draw_control_frame. It then draws its text and
 * asks take_activation whether it fired. The focus highlight eases per widget id through
 * ctx.focus_fade, which holds its values across frames. A thread-local chain of DisabledRowTap
 * objects collects the id labels of rows drawn disabled.
 */
#include "hv_client/ui/controls.hpp"

#include <algorithm>
#include <array>

#include "hv_client/ui/font.hpp"
#include "hv_net/unicode_text.hpp"

namespace hv::ui {

namespace {

// A control fades its focus highlight in over focus_ease_s; below this much it draws nothing.
constexpr float kFocusVisible = 0.02f;
// The divider under a row shows only while the focus is less than half faded in.
constexpr float kDividerGone = 0.5f;

// A thin alias for key_text; the returned KeyText may point into ctx.strings, so its view lasts
// only as long as that entry does.
KeyText lookup(const UiContext& ctx, std::string_view key) { return key_text(ctx, key); }

// The newest live tap on this thread, or null; each tap keeps the one it replaced, so the chain
// unwinds as taps are destroyed.
thread_local DisabledRowTap* active_disabled_tap = nullptr;

}  // namespace

// Pushes this tap on the chain and the destructor pops it, so taps must end in reverse order of
// creation, as scoped locals do.
DisabledRowTap::DisabledRowTap() : previous_(active_disabled_tap) { active_disabled_tap = this; }
DisabledRowTap::~DisabledRowTap() { active_disabled_tap = previous_; }

// With no tap the label is dropped; a row drawn twice is recorded twice.
void note_disabled_row(std::string_view id_label) {
  if (active_disabled_tap) active_disabled_tap->labels_.emplace_back(id_label);
}

// A key found in the table yields a pointer to the stored string and no copy; only a missing key
// builds text, kept by value in `missing`.
KeyText key_text(const UiContext& ctx, std::string_view key) {
  KeyText t;
  const auto it = ctx.strings.find(key);
  if (it != ctx.strings.end()) {
    t.found = &it->second;
  } else {
    t.missing = ui_text_lookup(ctx.strings, key);
  }
  return t;
}

// Example: text_size 16, scale 1.5, min_text_px 18 gives max(24, 18) = 24; at scale 1 it gives
// max(16, 18) = 18.
float ui_text_px(const UiContext& ctx) { return std::max(ctx.theme.text_size * ctx.scale, ctx.theme.min_text_px); }

// In em units; multiply by a text size for pixels, as draw_text_in_rect does when centring text
// vertically.
float ui_line_em(const UiContext& ctx) { return ctx.font.ascent + ctx.font.descent; }

Colour alpha_times(const Colour& c, float k) { return {c[0], c[1], c[2], c[3] * k}; }
Colour with_alpha(const Colour& c, float a) { return {c[0], c[1], c[2], a}; }

// Only position, colour and kind are set here; ui_push_cut_rect then writes p2 and p3 on the quad
// just appended.
void ui_push_rect(UiContext& ctx, float x0, float y0, float x1, float y1, const Colour& colour) {
  UiQuad q;
  q.x0 = x0;
  q.y0 = y0;
  q.x1 = x1;
  q.y1 = y1;
  q.r = colour[0];
  q.g = colour[1];
  q.b = colour[2];
  q.a = colour[3];
  q.kind = kQuadSolid;
  ctx.quads.push_back(q);
}

// Relies on ui_push_rect having just appended, so back() is this quad; p3 holds the kCorner bit
// mask as a float, e.g. top right plus bottom right is 2 | 4 = 6.
void ui_push_cut_rect(UiContext& ctx, const UiRect& r, const Colour& colour, float cut, uint8_t corners) {
  ui_push_rect(ctx, r.x, r.y, r.x + r.w, r.y + r.h, colour);
  ctx.quads.back().p2 = cut;
  ctx.quads.back().p3 = static_cast<float>(corners);
}

std::string ui_upper(std::string_view text) { return net::unicode::to_upper_text(text); }

// The default column is x 24, y 24, width 400 in unscaled pixels, created only when ctx.layout is
// empty.
LayoutColumn& layout_cursor(UiContext& ctx) {
  if (!ctx.layout) ctx.layout = LayoutColumn{24.0f, 24.0f, 400.0f};
  return *ctx.layout;
}

// The height is at least 1.7 text heights, so large text still fits: row_height 40, scale 1, text
// 30 px gives max(40, 51) = 51. The cursor then moves down by that height plus the scaled gap.
UiRect standard_row(UiContext& ctx) {
  layout_cursor(ctx);
  const float s = ctx.scale;
  const float h = std::max(ctx.theme.row_height * s, 1.7f * ui_text_px(ctx));
  const UiRect r{ctx.layout->x, ctx.layout->y, ctx.layout->width, h};
  ctx.layout->y += h + ctx.theme.row_gap * s;
  return r;
}

// Example: row x 0, w 600, padding 16, fraction 0.4 gives a label at x 8 with width 232 and a
// value at x 240 with width 352. The two parts meet at 240, and each keeps half a padding from its
// outer edge.
UiRect split_label_rect(const UiContext& ctx, const UiRect& row) {
  const float p = ctx.theme.padding * ctx.scale;
  const float f = ctx.value_fraction;
  return {row.x + p / 2, row.y, f * row.w - p / 2, row.h};
}

UiRect split_value_rect(const UiContext& ctx, const UiRect& row) {
  const float p = ctx.theme.padding * ctx.scale;
  const float f = ctx.value_fraction;
  return {row.x + f * row.w, row.y, row.w - f * row.w - p / 2, row.h};
}

// The width is clamped to 1 px so a very narrow row never yields a negative text box.
UiRect list_label_rect(const UiContext& ctx, const UiRect& row) {
  const float s = ctx.scale;
  return {row.x + 24 * s, row.y, std::max(row.w - 48 * s, 1.0f), row.h};
}

void draw_control_frame(UiContext& ctx, const WidgetResponse& response) {
  const Theme& th = ctx.theme;
  const float s = ctx.scale;
  const UiRect& R = response.rect;
  const float target = response.focused ? 1.0f : 0.0f;
  // k is the share of the remaining distance covered this frame; for example, dt 0.016 and ease
  // 0.1 give k 0.16. Reduced motion, or an ease time that is zero, negative or NaN (all fail `>
  // 0`), makes k 1 and the highlight jumps.
  const float k = ctx.reduce_motion || !(th.focus_ease_s > 0) ? 1.0f : std::min(ctx.dt / th.focus_ease_s, 1.0f);
  // A control seen for the first time shows its state at once.
  const auto it = ctx.focus_fade.try_emplace(response.id, target).first;
  float v = it->second;
  // Exponential easing toward 0 or 1: from 0, one frame at k 0.16 gives 0.16, and the next gives
  // 0.2944.
  v = v + k * (target - v);
  it->second = v;

  // The cut is 0.45 of the theme chamfer on the right-hand corners, clamped to zero for the quads.
  const float c = 0.45f * th.chamfer * s;
  const uint8_t corners = kCornerTopRight | kCornerBottomRight;
  ui_push_cut_rect(ctx, R, th.control_bg, std::max(c, 0.0f), corners);
  // The highlight and the focus mark are both drawn with alpha scaled by the eased value, so they
  // fade in together.
  if (v > kFocusVisible) {
    ui_push_cut_rect(ctx, R, alpha_times(th.control_focus_bg, v), std::max(c, 0.0f), corners);
    const Colour mark = alpha_times(th.focus_mark, v);
    // The focus bar is at least 2 px wide at any scale.
    const float b = std::max(th.edge * s, 2.0f);
    ui_push_rect(ctx, R.x, R.y, R.x + b, R.y + R.h, mark);
    // The wedge: four bars stepping down in height beside the focus bar.
    const float x0 = R.x + b + 2 * s;
    // Each bar is 1.2 s wide and vertically centred. For a row 50 px tall, H is 17, giving heights
    // 17, 12.75, 8.5 and 4.25.
    const float bar = 1.2f * s;
    const float H = 0.34f * R.h;
    const std::array<float, 4> heights{H, 0.75f * H, 0.5f * H, 0.25f * H};
    for (size_t i = 0; i < heights.size(); ++i) {
      const float top = R.y + (R.h - heights[i]) / 2;
      const float fi = static_cast<float>(i);
      ui_push_rect(ctx, x0 + bar * fi, top, x0 + bar * (fi + 1), top + heights[i], mark);
    }
  }
  if (v < kDividerGone) {
    const float d = std::max(th.line * s, 1.0f);
    // Alpha factor 1 - 2v runs from 1 at v 0 down to 0 at v 0.5, where the guard above stops
    // drawing it. The line stops c short of the right edge, where the cut corner begins.
    ui_push_rect(ctx, R.x, R.y + R.h - d, R.x + R.w - c, R.y + R.h, alpha_times(th.divider, 1 - 2 * v));
  }
}

void draw_outline_rect_width(UiContext& ctx, const UiRect& r, float d, const Colour& colour) {
  // The sides are inset by d top and bottom, so no pixel is covered twice and translucent colours
  // keep an even outline.
  ui_push_rect(ctx, r.x, r.y, r.x + r.w, r.y + d, colour);
  ui_push_rect(ctx, r.x, r.y + r.h - d, r.x + r.w, r.y + r.h, colour);
  ui_push_rect(ctx, r.x, r.y + d, r.x + d, r.y + r.h - d, colour);
  ui_push_rect(ctx, r.x + r.w - d, r.y + d, r.x + r.w, r.y + r.h - d, colour);
}

bool take_activation(UiContext& ctx, const WidgetResponse& r) {
  bool activated = r.clicked;
  // Accept is one-shot: the first focused widget to check it clears it, so no later widget this
  // frame also sees it.
  if (r.focused && ctx.accept) {
    ctx.accept = false;
    activated = true;
  }
  return activated;
}

namespace {

// The shared body of the plain and secondary buttons.
bool framed_button(UiContext& ctx, std::string_view key, const Colour& focused, const Colour& resting) {
  const UiRect R = standard_row(ctx);
  const WidgetResponse r = register_widget(ctx, key, false, R);
  draw_control_frame(ctx, r);
  const Colour& colour = r.focused ? focused : resting;
  // In list style the label is left-aligned inside the list margins; otherwise it is centred
  // across the whole row.
  if (ctx.list_style) {
    draw_text_in_rect(ctx, lookup(ctx, key).view(), list_label_rect(ctx, R), ui_text_px(ctx), colour, -1, false);
  } else {
    draw_text_in_rect(ctx, lookup(ctx, key).view(), R, ui_text_px(ctx), colour, 0, false);
  }
  return take_activation(ctx, r);
}

}  // namespace

bool ui_button(UiContext& ctx, std::string_view label_key) {
  // Plain buttons use the focus mark colour when focused and normal text at rest.
  return framed_button(ctx, label_key, ctx.theme.focus_mark, ctx.theme.text);
}

bool ui_secondary_button(UiContext& ctx, std::string_view label_key) {
  // Secondary buttons are quieter: normal text when focused and dim text at rest.
  return framed_button(ctx, label_key, ctx.theme.text, ctx.theme.text_dim);
}

bool ui_styled_button(UiContext& ctx, std::string_view label_key, bool primary) {
  const Theme& th = ctx.theme;
  const UiRect R = standard_row(ctx);
  const WidgetResponse r = register_widget(ctx, label_key, false, R);
  Colour colour = r.focused ? th.focus_mark : th.text;
  // A primary button has a flat accent fill at alpha 0.38 focused and 0.26 at rest, with accent
  // text; it has no eased frame and no divider.
  if (primary) {
    ui_push_rect(ctx, R.x, R.y, R.x + R.w, R.y + R.h, with_alpha(th.focus_mark, r.focused ? 0.38f : 0.26f));
    colour = th.focus_mark;
  } else {
    draw_control_frame(ctx, r);
  }
  draw_text_in_rect(ctx, lookup(ctx, label_key).view(), R, ui_text_px(ctx), colour, 0, false);
  return take_activation(ctx, r);
}

bool ui_outlined_button(UiContext& ctx, std::string_view label_key) {
  const Theme& th = ctx.theme;
  const float s = ctx.scale;
  const UiRect R = standard_row(ctx);
  const WidgetResponse r = register_widget(ctx, label_key, false, R);
  // The outline thickens from 1.5 s to 3 s when focused, never below 1 px, and switches at once
  // because there is no eased frame.
  const float d = r.focused ? std::max(3 * s, 1.0f) : std::max(1.5f * s, 1.0f);
  // Full-height sides: the corners are covered twice, which a solid outline does not show.
  ui_push_rect(ctx, R.x, R.y, R.x + R.w, R.y + d, th.focus_mark);
  ui_push_rect(ctx, R.x, R.y + R.h - d, R.x + R.w, R.y + R.h, th.focus_mark);
  ui_push_rect(ctx, R.x, R.y, R.x + d, R.y + R.h, th.focus_mark);
  ui_push_rect(ctx, R.x + R.w - d, R.y, R.x + R.w, R.y + R.h, th.focus_mark);
  draw_text_in_rect(ctx, lookup(ctx, label_key).view(), R, ui_text_px(ctx), th.focus_mark, 0, false);
  return take_activation(ctx, r);
}

void ui_disabled_row(UiContext& ctx, std::string_view label_key) {
  // The row is not registered: it takes no focus and never activates, but it still uses a row so
  // the layout matches the enabled version.
  note_disabled_row(label_key);
  const Theme& th = ctx.theme;
  const UiRect R = standard_row(ctx);
  ui_push_rect(ctx, R.x, R.y, R.x + R.w, R.y + R.h, th.control_bg);
  if (ctx.list_style) {
    draw_text_in_rect(ctx, lookup(ctx, label_key).view(), list_label_rect(ctx, R), ui_text_px(ctx), th.text_dim, -1, false);
  } else {
    draw_text_in_rect(ctx, lookup(ctx, label_key).view(), R, ui_text_px(ctx), th.text_dim, 0, false);
  }
}

bool ui_nav_row(UiContext& ctx, std::string_view label_key, std::string_view value) {
  const Theme& th = ctx.theme;
  const UiRect R = standard_row(ctx);
  const WidgetResponse r = register_widget(ctx, label_key, false, R);
  draw_control_frame(ctx, r);
  const float t = ui_text_px(ctx);
  draw_text_in_rect(ctx, lookup(ctx, label_key).view(), split_label_rect(ctx, R), t, th.text, -1, false);
  // The value is right-aligned in the value part and switches to the title colour while focused.
  draw_text_in_rect(ctx, value, split_value_rect(ctx, R), t, r.focused ? th.title : th.text, 1, false);
  return take_activation(ctx, r);
}

bool ui_value_button_row(UiContext& ctx, std::string_view id_key, std::string_view label, std::string_view value,
                         bool enabled) {
  // Label and value are drawn exactly as given, without a table lookup; id_key only names the
  // widget. A disabled row is still registered, so it can hold focus.
  if (!enabled) note_disabled_row(id_key);
  const Theme& th = ctx.theme;
  const UiRect R = standard_row(ctx);
  const WidgetResponse r = register_widget(ctx, id_key, false, R);
  draw_control_frame(ctx, r);
  const Colour& colour = !enabled ? th.text_dim : r.focused ? th.title : th.text;
  const float t = ui_text_px(ctx);
  draw_text_in_rect(ctx, label, split_label_rect(ctx, R), t, colour, -1, false);
  draw_text_in_rect(ctx, value, split_value_rect(ctx, R), t, colour, 1, false);
  // Taken even when disabled: the press must not fall through to a widget drawn later.
  const bool activated = take_activation(ctx, r);
  return enabled && activated;
}

bool ui_icon_menu_button(UiContext& ctx, std::string_view label_key, std::string_view icon, std::string_view note) {
  const Theme& th = ctx.theme;
  const float s = ctx.scale;
  const UiRect R = standard_row(ctx);
  const WidgetResponse r = register_widget(ctx, label_key, false, R);
  draw_control_frame(ctx, r);
  // The icon square is 0.62 of the row height, set 0.19 down, so it is centred (0.19 + 0.62 + 0.19
  // = 1).
  const float side = 0.62f * R.h;
  ui_push_icon_sprite(ctx, icon, UiRect{R.x + 20 * s, R.y + 0.19f * R.h, side, side}, th.focus_mark);
  const float t = ui_text_px(ctx);
  // Room is kept for the note plus a 24 s gap. Example: R.w 600, s 1, note 80 wide gives n 104 and
  // a label 600 - 72 - 104 - 24 = 400 wide, starting past the icon.
  const float n = note.empty() ? 0.0f : measure_text_width(ctx.font, note, t) + 24 * s;
  const UiRect label{R.x + 72 * s, R.y, std::max(R.w - 72 * s - n - 24 * s, 1.0f), R.h};
  draw_text_in_rect(ctx, lookup(ctx, label_key).view(), label, t, r.focused ? th.title : th.text, -1, false);
  // The note is right-aligned 24 s in from the row's right edge, in the accent colour.
  if (!note.empty()) draw_text_in_rect(ctx, note, UiRect{R.x, R.y, R.w - 24 * s, R.h}, t, th.focus_mark, 1, false);
  return take_activation(ctx, r);
}

bool ui_hero_card_button(UiContext& ctx, std::string_view id_key, const UiRect& card, std::string_view icon,
                         std::string_view title_key, std::string_view subtitle_key, bool enabled) {
  if (!enabled) note_disabled_row(id_key);
  const Theme& th = ctx.theme;
  // The card is in reference space, scaled by base_scale rather than scale and offset by the
  // canvas origin.
  const float S = ctx.base_scale;
  const UiRect& cv = ctx.canvas;
  const float X = card.x * S + cv.x;
  const float W = card.w * S;
  // This keeps the right edge 24 S inside the canvas but never moves the card left of it. Example:
  // canvas x 0 w 1000, S 1, card x 900 w 300 gives min(900, 676) = 676, and max(676, 0) = 676.
  const float x = std::max(std::min(X, cv.x + cv.w - W - 24 * S), cv.x);
  const float w = std::min(W, cv.w - 48 * S);
  const float y = card.y * S + cv.y;
  const float h = card.h * S;
  // A disabled card leaves r default-constructed; the `enabled &&` at the return keeps
  // take_activation from seeing it.
  WidgetResponse r;
  if (enabled) {
    // While registering, the layout is a column one row gap below the card. Resetting it
    // afterwards means the next standard_row starts from the default column unless the caller sets
    // one.
    ctx.layout = LayoutColumn{x, y + h + th.row_gap * ctx.scale, w};
    r = register_widget(ctx, id_key, false, UiRect{x, y, w, h});
    ctx.layout.reset();
  }

  const float k = r.focused ? 0.95f : 0.7f;
  // The accent darkens the focus colour's RGB to 0.95 when focused or 0.7 at rest, and keeps its
  // alpha.
  const Colour accent{th.focus_mark[0] * k, th.focus_mark[1] * k, th.focus_mark[2] * k, th.focus_mark[3]};
  const Colour& ink = enabled ? kHeroInk : th.text_dim;
  ui_push_cut_rect(ctx, UiRect{x, y, w, h}, enabled ? accent : th.control_bg, std::max(12 * S, 0.0f),
                   kCornerBottomRight);
  ui_push_icon_sprite(ctx, icon, UiRect{x + 36 * S, y + (h - 48 * S) / 2, 48 * S, 48 * S}, ink);
  // The title is upper-cased and tracked by 0.1 em per character at 36 S; the subtitle is cut with
  // ".." to fit w - 128 S.
  draw_text_tracked(ctx, ui_upper(lookup(ctx, title_key).view()), x + 108 * S, y + 22 * S, 36 * S, ink, 0.1f);
  const std::string subtitle = fit_text_with_ellipsis(ctx, lookup(ctx, subtitle_key).view(), 24 * S, w - 128 * S);
  push_text_quads(ctx.font, subtitle, x + 108 * S, y + 72 * S, 24 * S, ink, ctx.quads);
  return enabled && take_activation(ctx, r);
}

}  // namespace hv::ui
