/*
 * Runs a paged list in two halves, one before its rows and one after. begin_paged_list reads the
 * last frame's ListScrollRecord for the list's id and moves the first shown index by the wheel,
 * page presses and edge steps. It then clamps that index and narrows the layout column for the
 * scroll bar. end_paged_list restores the width and stores a new record: the first and last row
 * ids, whether the focus is inside, the area and what is hidden. It then draws the bar, the fade
 * and the footer. Each begin reads the record of the previous end, so every begin must be matched
 * by an end after its rows.
 */
#include "hv_client/ui/paged_list.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_client/ui/strings.hpp"
#include "hv_client/ui/widget.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::ui {

namespace {

constexpr int64_t kMaxSteps = std::numeric_limits<int64_t>::max();

// The list's position moves by sums of wheel turns, pages and steps that a stuck key or a runaway
// wheel may make huge: they saturate instead of wrapping.
int64_t add_saturated(int64_t a, int64_t b) {
  int64_t out = 0;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  // Two sums can only overflow when both have the same sign, so b's sign tells which limit to
  // return.
  return b > 0 ? kMaxSteps : std::numeric_limits<int64_t>::min();
}

int64_t times_saturated(int64_t a, int64_t b) {
  int64_t out = 0;
  if (!__builtin_mul_overflow(a, b, &out)) return out;
  // A product that overflows is positive when the signs of its factors agree.
  return (a > 0) == (b > 0) ? kMaxSteps : std::numeric_limits<int64_t>::min();
}

// Counts beyond the int64 range are clamped to its maximum.
int64_t as_steps(size_t n) { return static_cast<int64_t>(std::min<size_t>(n, static_cast<size_t>(kMaxSteps))); }

float bar_width(const UiContext& ctx) { return std::max(4 * ctx.scale, 2.0f); }

float row_height(const UiContext& ctx) { return std::max(ctx.theme.row_height * ctx.scale, 1.7f * ui_text_px(ctx)); }

// The bottom rows dissolve into the panel while more lie below: six bands, each more opaque.
void draw_fade(UiContext& ctx, const UiRect& area, float right) {
  const Colour& bg = ctx.theme.panel_bg;
  // The fade is 0.9 of a row tall, or 0.4 of the area if that is less.
  const float F = std::min(0.9f * row_height(ctx), 0.4f * area.h);
  const float band = F / 6;
  const float y0 = area.y + area.h - F;
  for (int k = 0; k < 6; ++k) {
    const float share = static_cast<float>(k + 1) / 6;
    const float y = y0 + static_cast<float>(k) * band;
    // Opacity grows with the square of the band's share. The first band gets about 0.024 of the
    // panel's alpha and the last gets 0.85.
    ui_push_rect(ctx, area.x, y, right, y + band, with_alpha(bg, bg[3] * 0.85f * share * share));
  }
}

void draw_footer(UiContext& ctx, const PagedListFrame& list) {
  const Theme& th = ctx.theme;
  const float h = 0.7f * row_height(ctx);
  LayoutColumn& c = layout_cursor(ctx);
  const UiRect line{c.x, c.y, c.width, h};
  c.y += h + th.row_gap * ctx.scale;
  const std::string from = fmt::format("{}", list.first + 1);
  const std::string total = fmt::format("{}", list.count);
  std::string text;
  // A single shown item uses its own string, which has no "to".
  if (list.shown == 1) {
    text = ui_text_format(ctx.strings, "ui.showing_one", {{"from", from}, {"total", total}});
  } else {
    // The "to" number is inclusive: with first 10 and 10 shown, the line reads 11 to 20 of the
    // total.
    const std::string to = fmt::format("{}", list.first + list.shown);
    text = ui_text_format(ctx.strings, "ui.showing", {{"from", from}, {"to", to}, {"total", total}});
  }
  const float z = std::max(0.8f * th.text_size * ctx.scale, th.min_text_px);
  draw_text_in_rect(ctx, text, line, z, th.text_dim, 1, false);
}

}  // namespace

PagedListFrame begin_paged_list(UiContext& ctx, std::string_view label, size_t count, size_t per_page) {
  PagedListFrame list;
  list.id = widget_id(ctx, label);
  list.count = count;
  list.per_page = std::max<size_t>(per_page, 1);
  // The highest first index: 25 items at 10 per page gives 15.
  const size_t last_first = count > list.per_page ? count - list.per_page : 0;
  // A page moves one row less than the page, so one row stays in view: 10 per page moves 9. One
  // per page still moves 1.
  const int64_t page_step = as_steps(std::max<size_t>(list.per_page - 1, 1));

  int64_t first = 0;
  if (const auto it = ctx.list_scroll.find(list.id); it != ctx.list_scroll.end()) {
    const ListScrollRecord& rec = it->second;
    // The stored index is clamped first, since the count may have shrunk since the last frame.
    first = as_steps(std::min(last_first, rec.first_index));
    const bool over = rec.area_present && rect_contains(rec.area, ctx.pointer);
    // Halves away from zero; NaN adds nothing and a turn beyond the 64-bit range saturates.
    if (over && ctx.scroll != 0) first = add_saturated(first, sim::sat_cast<int64_t>(std::round(double{ctx.scroll})));
    // Page presses move the list while the pointer is over it or the focus is inside it; edge
    // steps move it only when the focus is inside.
    if (over || rec.focus_inside) first = add_saturated(first, times_saturated(page_step, ctx.page_steps));
    if (rec.focus_inside) first = add_saturated(first, ctx.edge_scroll);
  }
  list.first = static_cast<size_t>(std::clamp<int64_t>(first, 0, as_steps(last_first)));
  // This cannot underflow, because first is at most last_first, which is at most count.
  list.shown = std::min(list.per_page, count - list.first);

  LayoutColumn& c = layout_cursor(ctx);
  list.top = c.y;
  // Only a list longer than its page takes width for the bar.
  if (count > list.per_page) {
    list.narrowed = 10 * ctx.scale + bar_width(ctx);
    c.width -= list.narrowed;
  }
  // The rows' widgets start here; the end uses this to find the first row, the last row and the
  // focus.
  list.first_widget = ctx.widgets.size();
  return list;
}

void end_paged_list(UiContext& ctx, const PagedListFrame& list) {
  LayoutColumn& c = layout_cursor(ctx);
  c.width += list.narrowed;

  ListScrollRecord rec;
  // Guards against widgets having been removed since the begin.
  const size_t from = std::min(list.first_widget, ctx.widgets.size());
  if (from < ctx.widgets.size()) {
    rec.first_row_id = ctx.widgets[from].id;
    rec.last_row_id = ctx.widgets.back().id;
  }
  for (size_t k = from; k < ctx.widgets.size() && ctx.focus; ++k) {
    rec.focus_inside = rec.focus_inside || ctx.widgets[k].id == *ctx.focus;
  }
  rec.first_index = list.first;
  rec.area_present = true;
  // The trailing row gap is left out of the area's height.
  rec.area = {c.x, list.top, c.width, std::max(c.y - ctx.theme.row_gap * ctx.scale - list.top, 0.0f)};
  rec.hidden_above = list.first > 0;
  rec.hidden_below = list.first + list.shown < list.count;
  ctx.list_scroll.insert_or_assign(list.id, rec);

  if (list.count <= list.per_page) return;
  const UiRect& a = rec.area;
  const float g = bar_width(ctx);
  const float x = a.x + a.w - g;
  ui_push_rect(ctx, x, a.y, a.x + a.w, a.y + a.h, alpha_times(ctx.theme.focus_mark, 0.18f));
  // The thumb is the page's share of the track, at least three bar widths tall. Its top runs from
  // the area's top at first 0 to the bottom at last_first.
  const float thumb = std::max(a.h * static_cast<float>(list.per_page) / static_cast<float>(list.count), 3 * g);
  const float last_first = static_cast<float>(list.count - list.per_page);
  const float y = a.y + static_cast<float>(list.first) / last_first * (a.h - thumb);
  ui_push_rect(ctx, x, y, a.x + a.w, y + thumb, ctx.theme.focus_mark);
  if (list.per_page > 1 && rec.hidden_below) draw_fade(ctx, a, x);
  draw_footer(ctx, list);
}

}  // namespace hv::ui
