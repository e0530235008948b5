/*
 * Draws table-like menu rows: a heading strip, a header row that takes no input, clickable rows of
 * text cells, rows led by a coloured chip, and rows ending in a tag. Cells are placed by fractions
 * of the row width, so column k starts at fractions[k] and ends at the next fraction, or at the
 * right padding for the last column. Interactive rows register a widget through framed_row, draw
 * into the returned rect, and take the activation last. The heading strip reads the layout cursor
 * and advances it by its own height plus the scaled row gap.
 */
#include "hv_client/ui/tables.hpp"

#include <algorithm>
#include <string>

#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_client/ui/widget.hpp"

namespace hv::ui {

namespace {

// Chips and headings use a small size that still honours the theme's smallest text.
float small_text_px(const UiContext& ctx) { return std::max(18 * ctx.scale, ctx.theme.min_text_px); }

// A cell from `left` to `right`, at least a pixel wide, across the row's height.
UiRect cell(const UiRect& row, float left, float right) { return {left, row.y, std::max(right - left, 1.0f), row.h}; }

// A standard row registered under the label (not adjustable) with its control frame drawn.
WidgetResponse framed_row(UiContext& ctx, std::string_view label) {
  // The row is registered as not adjustable, and its frame is pushed before any cell text.
  const WidgetResponse r = register_widget(ctx, label, false, standard_row(ctx));
  draw_control_frame(ctx, r);
  return r;
}

}  // namespace

void ui_column_headings(UiContext& ctx, std::span<const HeadingEntry> headings) {
  const Theme& th = ctx.theme;
  const float s = ctx.scale;
  const float q = small_text_px(ctx);
  LayoutColumn& c = layout_cursor(ctx);
  // The strip is 2.4 small-text sizes tall: with a small size of 20 px that is 48 px.
  const UiRect strip{c.x, c.y, c.width, 2.4f * q};
  c.y += strip.h + th.row_gap * s;
  ui_push_rect(ctx, strip.x, strip.y, strip.x + strip.w, strip.y + strip.h, th.well);
  for (size_t k = 0; k < headings.size(); ++k) {
    const float f = headings[k].fraction;
    // Each heading runs from its fraction to 16 scaled px short of the strip's right edge; the
    // last heading is right-aligned and the others are left-aligned.
    const UiRect r{strip.x + strip.w * f, strip.y, std::max((1 - f) * strip.w - 16 * s, 1.0f), strip.h};
    const int8_t align = k + 1 == headings.size() ? 1 : -1;
    draw_text_in_rect(ctx, ui_upper(key_text(ctx, headings[k].key).view()), r, q, th.text_dim, align, false);
  }
}

void ui_table_header_row(UiContext& ctx, std::span<const float> fractions, std::span<const HeaderCell> cells,
                         std::optional<Colour> marker) {
  const Theme& th = ctx.theme;
  const float s = ctx.scale;
  const float t = ui_text_px(ctx);
  const UiRect R = standard_row(ctx);
  ui_push_rect(ctx, R.x, R.y, R.x + R.w, R.y + R.h, th.control_bg);
  const float d = std::max(th.line * s, 1.0f);
  // The divider is at least one pixel thick, so it stays visible at small scales.
  ui_push_rect(ctx, R.x, R.y + R.h - d, R.x + R.w, R.y + R.h, th.divider);

  std::optional<float> first_left;
  // A marker is a 14 px square (scaled) placed 16 px into the first column; the first cell then
  // starts 26 px after the square's left edge.
  if (marker && !fractions.empty()) {
    const float side = 14 * s;
    const float mx = R.x + R.w * fractions[0] + 16 * s;
    const float my = R.y + (R.h - side) / 2;
    ui_push_rect(ctx, mx, my, mx + side, my + side, *marker);
    first_left = mx + 26 * s;
  }
  // Only as many columns as both spans cover are drawn, so fractions[i + 1] is read only when i +
  // 1 < n.
  const size_t n = std::min(fractions.size(), cells.size());
  for (size_t i = 0; i < n; ++i) {
    const bool last = i + 1 == n;
    float left = R.x + R.w * fractions[i] + 16 * s;
    if (i == 0 && first_left) left = *first_left;
    // With R.x 100, width 800, scale 1 and fractions {0, 0.5}, cell 0 spans 116 to 500 and cell 1
    // spans 516 to 884.
    const float right = last ? R.x + R.w - 16 * s : R.x + R.w * fractions[i + 1];
    draw_text_in_rect(ctx, cells[i].text, cell(R, left, right), t, cells[i].colour, last ? 1 : -1, false);
  }
}

bool ui_table_row(UiContext& ctx, std::string_view id_label, std::span<const float> fractions,
                  std::span<const std::string_view> cells, bool enabled) {
  if (!enabled) note_disabled_row(id_label);
  const Theme& th = ctx.theme;
  const float s = ctx.scale;
  const float t = ui_text_px(ctx);
  const WidgetResponse r = framed_row(ctx, id_label);
  const UiRect& R = r.rect;
  const size_t n = std::min(fractions.size(), cells.size());
  for (size_t k = 0; k < n; ++k) {
    const bool last = k + 1 == n;
    // Only the first cell gets the 16 px left padding, and each cell before the last stops 12 px
    // short of the next fraction.
    const float left = R.x + R.w * fractions[k] + (k == 0 ? 16 * s : 0.0f);
    const float right = last ? R.x + R.w - 16 * s : R.x + R.w * fractions[k + 1] - 12 * s;
    // A disabled row dims every cell; otherwise the last cell uses focus_mark, and the other cells
    // use title when focused.
    const Colour& colour = !enabled ? th.text_dim : last ? th.focus_mark : r.focused ? th.title : th.text;
    draw_text_in_rect(ctx, cells[k], cell(R, left, right), t, colour, last ? 1 : -1, false);
  }
  // Taken even when disabled: the press must not fall through to a widget drawn later.
  const bool activated = take_activation(ctx, r);
  return enabled && activated;
}

bool ui_chip_table_row(UiContext& ctx, std::string_view id_label, const Chip& chip,
                       std::span<const std::string_view, 3> columns, std::string_view status, bool enabled) {
  if (!enabled) note_disabled_row(id_label);
  const Theme& th = ctx.theme;
  const float s = ctx.scale;
  const float t = ui_text_px(ctx);
  const WidgetResponse r = framed_row(ctx, id_label);
  const UiRect& R = r.rect;

  const float c = small_text_px(ctx);
  // The chip is the text's width plus 20 px and 1.6 small-text sizes tall, centred vertically, 16
  // px into the row.
  const UiRect box{R.x + 16 * s, R.y + (R.h - 1.6f * c) / 2, 20 * s + measure_text_width(ctx.font, chip.text, c),
                   1.6f * c};
  ui_push_rect(ctx, box.x, box.y, box.x + box.w, box.y + box.h, chip.colour);
  draw_text_in_rect(ctx, chip.text, box, c, kChipInk, 0, false);

  // Four edges bound the three columns; column k spans kColumnEdges[k] to 8 px short of
  // kColumnEdges[k + 1], and the span's fixed extent of three keeps k + 1 inside the array.
  constexpr float kColumnEdges[] = {0.17f, 0.42f, 0.62f, 0.85f};
  const Colour& lead = !enabled ? th.text_dim : r.focused ? th.title : th.text;
  for (size_t k = 0; k < columns.size(); ++k) {
    const UiRect area = cell(R, R.x + kColumnEdges[k] * R.w, R.x + kColumnEdges[k + 1] * R.w - 8 * s);
    // The first two columns take the lead colour, and the third is always dimmed.
    draw_text_in_rect(ctx, columns[k], area, t, k < 2 ? lead : th.text_dim, -1, false);
  }
  // The status text is right-aligned over the whole row, less 16 px of right padding.
  draw_text_in_rect(ctx, status, UiRect{R.x, R.y, R.w - 16 * s, R.h}, t, enabled ? th.focus_mark : th.text_dim, 1,
                    false);
  const bool activated = take_activation(ctx, r);
  return enabled && activated;
}

bool ui_tagged_row(UiContext& ctx, std::string_view title_key, std::string_view note, uint8_t tag_state,
                   std::string_view tag_text) {
  const Theme& th = ctx.theme;
  const float s = ctx.scale;
  const float t = ui_text_px(ctx);
  const WidgetResponse r = framed_row(ctx, title_key);
  const UiRect& R = r.rect;

  const UiRect title_rect{R.x + 24 * s, R.y, R.w - 48 * s, R.h};
  // The title is shortened to its box before drawing, so the note can start at the title's
  // measured end plus 12 px.
  const std::string title = fit_text_with_ellipsis(ctx, key_text(ctx, title_key).view(), t, title_rect.w);
  draw_text_in_rect(ctx, title, title_rect, t, r.focused ? th.title : th.text, -1, false);

  // The note and the tag use 0.82 of the row's text size.
  const float z = 0.82f * t;
  const float right = R.x + R.w - 24 * s;
  if (!note.empty()) {
    const float left = title_rect.x + measure_text_width(ctx.font, title, t) + 12 * s;
    // A title that reaches the chip leaves no room: nothing is drawn rather than a lone "..".
    if (right - left > 0) draw_text_in_rect(ctx, note, UiRect{left, R.y, right - left, R.h}, z, th.text_dim, -1, false);
  }

  const float cw = measure_text_width(ctx.font, tag_text, z) + 20 * s;
  const float ch = 1.9f * z;
  // The chip's right edge sits 24 px from the row's right edge; its width is the tag text plus 20
  // px and its height is 1.9 tag sizes, centred vertically.
  const UiRect chip{right - cw, R.y + (R.h - ch) / 2, cw, ch};
  const Colour* ink = &th.focus_mark;
  // kTagAttention fills the chip with the warning colour and writes in kHeroInk; kTagPlain
  // outlines it in the ok colour, and any other state outlines it in focus_mark.
  if (tag_state == kTagAttention) {
    ui_push_rect(ctx, chip.x, chip.y, chip.x + chip.w, chip.y + chip.h, th.warn);
    ink = &kHeroInk;
  } else {
    ink = tag_state == kTagPlain ? &th.ok : &th.focus_mark;
    draw_outline_rect_width(ctx, chip, std::max(1.5f * s, 1.0f), *ink);
  }
  draw_text_in_rect(ctx, tag_text, chip, z, *ink, 0, false);
  // This row has no disabled state, so every activation is returned.
  return take_activation(ctx, r);
}

}  // namespace hv::ui
