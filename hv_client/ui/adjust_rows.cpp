/*
 * Immediate-mode settings rows for the menus: sliders, cycling values, list choices with a
 * drop-down, toggles, checkboxes, segmented choices and tab strips, plus the checkbox and outline
 * drawing they share. Each row function takes the next standard row, registers it as a widget to
 * get this frame's response (click, focus, steps), applies that input to the caller's value in
 * place, pushes its quads into the context and reports whether the value changed. State is shared
 * through UiContext: a row that uses `accept`, `back` or `pointer_pressed` clears it, so no later
 * widget in the same frame reacts to the same input. `active` marks the slider being dragged, and
 * `drop_down` holds the one open list and the id of the widget that owns it.
 */
#include "hv_client/ui/adjust_rows.hpp"

#include <fmt/format.h>

#include <iterator>

#include <algorithm>
#include <cmath>
#include <vector>

#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_client/ui/widget.hpp"

namespace hv::ui {

namespace {

// Changes smaller than one f32 epsilon are rounding, not a player's change.
constexpr float kSliderEpsilon = 1.1920929e-7f;

// The quad is built with the ordinary helper and then moved from the row list to the overlay list.
// This relies on ui_push_rect having appended it as the last element of `quads`.
void push_overlay_rect(UiContext& ctx, const UiRect& r, const Colour& colour) {
  ui_push_rect(ctx, r.x, r.y, r.x + r.w, r.y + r.h, colour);
  ctx.overlay_quads.push_back(ctx.quads.back());
  ctx.quads.pop_back();
}

// Moves an index by adjust steps, clamped into a list of `count` (> 0) items.
size_t stepped(size_t index, int32_t steps, size_t count) {
  // Signed 64-bit arithmetic keeps negative steps from wrapping the unsigned index. For example,
  // index 1 with steps -3 gives -2, which is clamped to 0, and index 4 with steps +5 in a list of
  // 6 gives 9, which is clamped to 5.
  const int64_t moved = static_cast<int64_t>(index) + steps;
  return static_cast<size_t>(std::clamp<int64_t>(moved, 0, static_cast<int64_t>(count) - 1));
}

// Right-aligned text whose drawn width the caller needs (the cut text if it had to be cut).
float drawn_width(const UiContext& ctx, std::string_view text, float size, float max_width) {
  // The text is cut with an ellipsis first and then measured, so the width matches what
  // draw_text_in_rect actually draws into `max_width`.
  return measure_text_width(ctx.font, fit_text_with_ellipsis(ctx, text, size, max_width), size);
}

// The open drop-down of a list choice row: draws it on the overlay layer and applies this frame's
// input to it. Returns the chosen item, if one was chosen; closes the list when it is done.
std::optional<size_t> run_drop_down(UiContext& ctx, const UiRect& row, const UiRect& value,
                                    std::span<const std::string> items) {
  const Theme& th = ctx.theme;
  const float s = ctx.scale;
  // The caller must have checked that a drop-down is open and that `items` is not empty, because
  // `count - 1` would wrap for an empty list.
  DropDown& dd = *ctx.drop_down;
  const size_t count = items.size();
  dd.count = count;
  // The list may have shrunk since it opened. A highlight at 5 in a list that now has 3 items
  // moves to 2.
  dd.index = std::min(dd.index, count - 1);
  const float H = row.h;
  const float top = row.y + row.h;
  // The list hangs just below the row, aligned with its value column, with one row height per
  // item.
  const UiRect list{value.x, top, value.w, static_cast<float>(count) * H};
  const float e = std::max(th.edge * s, 1.0f);
  // The focus-coloured rectangle, grown by the edge width `e` (at least 1 px) on every side, shows
  // as a frame around the well drawn over it.
  push_overlay_rect(ctx, UiRect{list.x - e, list.y - e, list.w + 2 * e, list.h + 2 * e}, th.focus_mark);
  push_overlay_rect(ctx, list, th.well);

  std::optional<size_t> clicked;
  // Hit testing runs before any drawing, so a highlight moved by the pointer is drawn in the same
  // frame. A move changes only the highlight, while a press records a choice.
  for (size_t i = 0; i < count; ++i) {
    const UiRect item{list.x, top + static_cast<float>(i) * H, list.w, H};
    if (ctx.pointer_moved && rect_contains(item, ctx.pointer)) dd.index = i;
    if (ctx.pointer_pressed && rect_contains(item, ctx.pointer)) clicked = i;
  }
  const float t = ui_text_px(ctx);
  for (size_t i = 0; i < count; ++i) {
    const UiRect item{list.x, top + static_cast<float>(i) * H, list.w, H};
    const bool lit = i == dd.index;
    if (lit) {
      push_overlay_rect(ctx, item, th.control_focus_bg);
      push_overlay_rect(ctx, UiRect{item.x, item.y, std::max(th.edge * s, 2.0f), item.h}, th.focus_mark);
    }
    draw_text_in_rect(ctx, items[i], UiRect{item.x + 12 * s, item.y, value.w - 24 * s, H}, t,
                      lit ? th.focus_mark : th.text, -1, true);
  }

  std::optional<size_t> chosen;
  // Input is taken in order: keyboard accept, then a press on an item, then back, then a press
  // outside. Each branch clears the flag it used. Accept chooses the highlighted item, and back
  // closes the list without a choice.
  if (ctx.accept) {
    ctx.accept = false;
    chosen = dd.index;
    ctx.drop_down.reset();
  } else if (clicked) {
    chosen = clicked;
    ctx.drop_down.reset();
    ctx.pointer_pressed = false;
  } else if (ctx.back) {
    ctx.back = false;
    ctx.drop_down.reset();
  } else if (ctx.pointer_pressed && !rect_contains(list, ctx.pointer) && !rect_contains(row, ctx.pointer)) {
    // Taken, so that whatever lies under the press does not also react to it.
    ctx.drop_down.reset();
    ctx.pointer_pressed = false;
  }
  return chosen;
}

}  // namespace

// Keyboard steps move the value by `step` without snapping it to the grid. A drag sets the value
// from the pointer's place along the bar and snaps it to multiples of `step` counted from `min`.
// In both cases the result is then clamped into the range.
bool ui_slider_row(UiContext& ctx, std::string_view label_key, float& value, float min, float max, float step) {
  const Theme& th = ctx.theme;
  const float s = ctx.scale;
  const UiRect R = standard_row(ctx);
  const WidgetResponse r = register_widget(ctx, label_key, true, R);
  draw_control_frame(ctx, r);
  const bool range = min <= max;  // false for reversed bounds and for a NaN bound
  const float old = value;
  // With min 0, max 1 and step 0.1, two right steps move 0.5 to 0.7.
  if (range && r.steps != 0) value = value + static_cast<float>(r.steps) * step;

  const float t = ui_text_px(ctx);
  const UiRect label = split_label_rect(ctx, R);
  const UiRect vr = split_value_rect(ctx, R);
  draw_text_in_rect(ctx, key_text(ctx, label_key).view(), label, t, th.text, -1, false);

  // M is the space kept for the number on the right: the width of "0000.0", or a fifth of the
  // value column if that is wider. B is the bar length left over after a 12-unit gap. If B is not
  // positive, the bar cannot be dragged.
  const float M = std::max(measure_text_width(ctx.font, "0000.0", t), 0.2f * vr.w);
  const float X = vr.x;
  const float B = vr.w - M - 12 * s;
  const float bar_top = R.y + 0.41f * R.h;
  const float bar_bottom = R.y + 0.59f * R.h;

  if (r.clicked) ctx.active = r.id;
  // A click makes this slider the active widget. The drag then follows the pointer for as long as
  // it is held, even outside the row, with the position clamped to the ends of the bar. For
  // example, a pointer 37% along a 0 to 1 bar with step 0.1 gives 0.37, which rounds to 0.4.
  if (range && B > 0 && ctx.active == r.id && ctx.pointer_down) {
    const float along = std::clamp((ctx.pointer.x - X) / B, 0.0f, 1.0f);
    value = min + along * (max - min);
    if (step > 0) value = min + std::round((value - min) / step) * step;
  }
  if (range) {
    // A NaN value (a damaged setting) reads as the minimum, like any value below the range.
    if (!(value >= min)) value = min;
    if (value > max) value = max;
  }

  // An empty range (min equal to max) draws an empty bar instead of dividing by zero.
  const float frac = range && max > min ? (value - min) / (max - min) : 0.0f;
  ui_push_rect(ctx, X, bar_top, X + B, bar_bottom, th.off);
  ui_push_rect(ctx, X, bar_top, X + B * frac, bar_bottom, th.fill);
  const float k = std::max(4 * s, 3.0f);
  // The knob is centred on the end of the filled part.
  const float kx = X + B * frac - k / 2;
  ui_push_rect(ctx, kx, R.y + 0.2f * R.h, kx + k, R.y + 0.8f * R.h, th.text);

  // The number of decimals shown follows the step: a step of 5 shows none, 0.5 shows one, and 0.05
  // shows two.
  const int decimals = step >= 1 ? 0 : step >= 0.1f ? 1 : 2;
  const float p = th.padding * s;
  fmt::memory_buffer shown;
  fmt::format_to(std::back_inserter(shown), "{:.{}f}", value, decimals);
  draw_text_in_rect(ctx, std::string_view(shown.data(), shown.size()), UiRect{R.x + R.w - p / 2 - M, R.y, M, R.h}, t,
                    th.text, 1, false);
  // A value that was only clamped back into range, such as a damaged setting, also counts as a
  // change.
  return std::fabs(value - old) > kSliderEpsilon;
}

int32_t ui_cycle_row(UiContext& ctx, std::string_view id_key, std::string_view label, std::string_view value) {
  const Theme& th = ctx.theme;
  const float s = ctx.scale;
  const UiRect R = standard_row(ctx);
  const WidgetResponse r = register_widget(ctx, id_key, true, R);
  draw_control_frame(ctx, r);
  // The label spans the whole inner width, and the value takes its right 60%. The inner width is
  // kept at least 1 so that neither rectangle gets a negative width.
  const float wl = std::max(R.w - 48 * s, 1.0f);
  const UiRect label_rect{R.x + 24 * s, R.y, wl, R.h};
  const UiRect value_rect{R.x + 24 * s + 0.4f * wl, R.y, 0.6f * wl, R.h};
  const float t = ui_text_px(ctx);
  fmt::memory_buffer buffer;
  fmt::format_to(std::back_inserter(buffer), "<  {}  >", value);
  const std::string_view shown(buffer.data(), buffer.size());

  // The function returns only a direction. Steps of +3 give 1, steps of -2 give -1, and no steps
  // give 0.
  int32_t result = (r.steps > 0) - (r.steps < 0);
  if (r.clicked) {
    // The left half of the drawn value steps back, the right half forward.
    const float half = drawn_width(ctx, shown, t, value_rect.w) / 2;
    // The value is drawn right-aligned, so its midpoint lies half its drawn width left of the
    // right edge. With the right edge at 500 and a drawn width of 80, the midpoint is 460, so a
    // click at 450 gives -1.
    result = ctx.pointer.x < value_rect.x + value_rect.w - half ? -1 : 1;
  }
  // Accept always steps forward, and it overrides any click or steps in the same frame.
  if (r.focused && ctx.accept) {
    ctx.accept = false;
    result = 1;
  }
  draw_text_in_rect(ctx, label, label_rect, t, r.focused ? th.title : th.text, -1, false);
  draw_text_in_rect(ctx, shown, value_rect, t, r.focused ? th.focus_mark : th.text_dim, 1, false);
  return result;
}

bool ui_list_choice_row(UiContext& ctx, std::string_view label_key, size_t& index, std::span<const std::string> items) {
  const Theme& th = ctx.theme;
  const UiRect R = standard_row(ctx);
  const WidgetResponse r = register_widget(ctx, label_key, true, R);
  draw_control_frame(ctx, r);
  const size_t count = items.size();
  // `passed` is the index clamped into the list, and it is written back at once. Clamping on its
  // own therefore does not count as a change: an index of 7 in a list of 3 becomes 2 and the
  // function returns false.
  const size_t passed = count == 0 ? 0 : std::min(index, count - 1);
  index = passed;
  bool was_open = ctx.drop_down && ctx.drop_down->owner == r.id;
  if (was_open && count == 0) {
    // Its list emptied under it: an open drop-down would keep the pointer from every other widget.
    ctx.drop_down.reset();
    was_open = false;
  }
  if (!was_open) {
    // Steps are ignored while any drop-down is open, even one owned by another row.
    if (r.steps != 0 && count > 0 && !ctx.drop_down) index = stepped(index, r.steps, count);
    bool open = r.clicked;
    if (r.focused && ctx.accept) {
      ctx.accept = false;
      open = true;
    }
    // The list opens with the current item highlighted. It is never opened for an empty list.
    if (open && count > 0) ctx.drop_down = DropDown{r.id, index, count};
  }

  const float t = ui_text_px(ctx);
  const UiRect vr = split_value_rect(ctx, R);
  draw_text_in_rect(ctx, key_text(ctx, label_key).view(), split_label_rect(ctx, R), t, th.text, -1, false);
  fmt::memory_buffer shown;
  if (count > 0) fmt::format_to(std::back_inserter(shown), "< {} >", items[index]);
  draw_text_in_rect(ctx, std::string_view(shown.data(), shown.size()), vr, t, th.text, 1, false);

  // The drop-down also runs in the frame in which it opened. Accept was already cleared above, so
  // opening it with accept does not choose an item straight away.
  if (count > 0 && ctx.drop_down && ctx.drop_down->owner == r.id) {
    if (const auto chosen = run_drop_down(ctx, R, vr, items)) index = *chosen;
  }
  return index != passed;
}

bool ui_key_list_choice_row(UiContext& ctx, std::string_view label_key, size_t& index,
                            std::span<const std::string_view> item_keys) {
  // The keys are looked up into a fresh vector on every call, and the index is then handled
  // exactly as in ui_list_choice_row.
  std::vector<std::string> items;
  items.reserve(item_keys.size());
  for (const std::string_view k : item_keys) items.emplace_back(key_text(ctx, k).view());
  return ui_list_choice_row(ctx, label_key, index, items);
}

namespace {

// Steps set the flag (right on, left off); a click or accept flips it.
bool apply_flag_input(UiContext& ctx, const WidgetResponse& r, bool& flag) {
  const bool old = flag;
  // Steps set the flag before an activation flips it, so both can act in the same frame.
  if (r.steps != 0) flag = r.steps > 0;
  if (take_activation(ctx, r)) flag = !flag;
  return flag != old;
}

}  // namespace

bool ui_toggle_row(UiContext& ctx, std::string_view id_key, std::string_view label, bool& flag) {
  const Theme& th = ctx.theme;
  const UiRect R = standard_row(ctx);
  const WidgetResponse r = register_widget(ctx, id_key, true, R);
  draw_control_frame(ctx, r);
  const bool changed = apply_flag_input(ctx, r, flag);

  const float t = ui_text_px(ctx);
  const UiRect vr = split_value_rect(ctx, R);
  draw_text_in_rect(ctx, label, split_label_rect(ctx, R), t, th.text, -1, false);
  const std::string state = ui_text_lookup(ctx.strings, flag ? "menu.on" : "menu.off");
  draw_text_in_rect(ctx, state, vr, t, th.text, 1, false);
  // The box is at least 8 px across and sits left of the drawn on/off text with a gap of 0.6 box
  // widths. When the flag is off, a well inset into the box leaves only its outline showing.
  const float F = std::max(0.46f * R.h, 8.0f);
  const float right = vr.x + vr.w - drawn_width(ctx, state, t, vr.w) - 0.6f * F;
  const UiRect box{right - F, R.y + (R.h - F) / 2, F, F};
  if (flag) {
    ui_push_rect(ctx, box.x, box.y, box.x + box.w, box.y + box.h, th.on);
  } else {
    ui_push_rect(ctx, box.x, box.y, box.x + box.w, box.y + box.h, th.off);
    const float inset = std::max(0.2f * F, 2.0f);
    ui_push_rect(ctx, box.x + inset, box.y + inset, box.x + box.w - inset, box.y + box.h - inset, th.well);
  }
  return changed;
}

bool ui_checkbox_row(UiContext& ctx, std::string_view label_key, bool& flag) {
  const Theme& th = ctx.theme;
  const float s = ctx.scale;
  const UiRect R = standard_row(ctx);
  const WidgetResponse r = register_widget(ctx, label_key, true, R);
  draw_control_frame(ctx, r);
  const bool changed = apply_flag_input(ctx, r, flag);
  const float p = th.padding * s;
  const float value_w = split_value_rect(ctx, R).w;
  // The label keeps the full row except for room on the right, equal to the value column or 120
  // scaled units, whichever is smaller.
  const UiRect label{R.x + p / 2, R.y, R.w - std::min(value_w, 120 * s), R.h};
  draw_text_in_rect(ctx, key_text(ctx, label_key).view(), label, ui_text_px(ctx), th.text, -1, false);
  draw_checkbox_box(ctx, UiRect{R.x, R.y, R.w - p / 2 - 4 * s, R.h}, flag);
  return changed;
}

bool ui_segmented_row(UiContext& ctx, std::string_view id_key, std::span<const std::string> items, size_t& index) {
  // An empty list returns false before any widget is registered, so the row takes no focus.
  if (items.empty()) return false;
  const Theme& th = ctx.theme;
  const float s = ctx.scale;
  const UiRect R = standard_row(ctx);
  const WidgetResponse r = register_widget(ctx, id_key, true, R);
  const size_t count = items.size();
  const size_t old = index;
  size_t idx = std::min(index, count - 1);

  const float z = 0.8f * ui_text_px(ctx);
  const float bh = 0.78f * R.h;
  const float by = R.y + (R.h - bh) / 2;
  std::vector<UiRect> boxes;
  boxes.reserve(count);
  // The boxes are laid out left to right with a 10-unit gap, each as wide as its text plus 36
  // units. Their total width is not fitted to the row.
  float x = R.x;
  for (const std::string& item : items) {
    const float bw = measure_text_width(ctx.font, item, z) + 36 * s;
    boxes.push_back(UiRect{x, by, bw, bh});
    x += bw + 10 * s;
  }

  // Accept wraps from the last item to the first. A click picks the box under the pointer and
  // leaves the choice unchanged for a click in a gap. Steps are clamped at the ends and do not
  // wrap.
  if (r.focused && ctx.accept) {
    ctx.accept = false;
    idx = (idx + 1) % count;
  } else if (r.clicked) {
    for (size_t i = 0; i < count; ++i) {
      if (rect_contains(boxes[i], ctx.pointer)) idx = i;
    }
  } else if (r.steps != 0) {
    idx = stepped(idx, r.steps, count);
  }
  index = idx;

  for (size_t i = 0; i < count; ++i) {
    const UiRect& b = boxes[i];
    if (i == idx) {
      ui_push_rect(ctx, b.x, b.y, b.x + b.w, b.y + b.h, with_alpha(th.focus_mark, 0.14f));
      draw_outline_rect(ctx, b, th.focus_mark);
      draw_text_in_rect(ctx, items[i], b, z, th.text, 0, false);
    } else {
      draw_outline_rect(ctx, b, kSegmentOutline);
      draw_text_in_rect(ctx, items[i], b, z, th.text_dim, 0, false);
    }
  }
  if (r.focused) ui_push_rect(ctx, R.x, R.y + R.h - 3 * s, R.x + R.w, R.y + R.h - s, with_alpha(th.focus_mark, 0.5f));
  // Unlike the list choice row, an out-of-range index that was only clamped counts as a change
  // here. An index of 5 with 3 items becomes 2 and the function returns true.
  return index != old;
}

bool ui_tab_strip_row(UiContext& ctx, std::string_view id_key, std::span<const std::string> labels,
                      std::span<const std::string> short_labels, size_t& index) {
  if (labels.empty()) return false;
  const Theme& th = ctx.theme;
  const float s = ctx.scale;
  const UiRect R = standard_row(ctx);
  const WidgetResponse r = register_widget(ctx, id_key, true, R);
  draw_control_frame(ctx, r);
  const size_t count = labels.size();
  const float n = static_cast<float>(count);
  const size_t old = index;
  size_t idx = std::min(index, count - 1);
  if (r.clicked) {
    // Capped below 1 so that a press on the very right edge picks the last tab.
    float along = (ctx.pointer.x - R.x) / R.w;
    if (!(along > 0)) along = 0;  // also a zero-width row, whose quotient is not a number
    along = std::min(along, 0.999f);
    // The tab follows from the click's fraction of the row width. With 4 tabs, 0.5 picks tab 2,
    // and the cap of 0.999 gives floor(3.996) = 3.
    idx = std::min(static_cast<size_t>(std::floor(n * along)), count - 1);
    // A click on a focused strip also clears any pending accept, so no later widget in this frame
    // uses it.
    if (r.focused) ctx.accept = false;
  } else if (r.focused && ctx.accept) {
    ctx.accept = false;
    idx = (idx + 1) % count;
  } else if (r.steps != 0) {
    idx = stepped(idx, r.steps, count);
  }
  index = idx;

  // Each tab takes its label, else its short label, at full size or shrunk to fit but not below
  // the smallest size; all tabs are then drawn at the smallest size any of them needed.
  const float T = R.w / n;
  // W is the room for text inside a tab after a margin on each side of 6 units or a tenth of the
  // tab, whichever is smaller. P is the smallest text size allowed, at most 12. With F at 20 and W
  // at 100, a label 160 wide shrinks to 12.5. A label 200 wide would need 10, which is below P, so
  // the short label is tried, and failing that the text is cut at size P.
  const float W = T - 2 * std::min(6 * s, 0.1f * T);
  const float F = ui_text_px(ctx);
  const float P = std::min(F, 12.0f);
  std::vector<std::string> texts;
  texts.reserve(count);
  float common = F;
  for (size_t i = 0; i < count; ++i) {
    std::string_view candidates[2] = {labels[i], {}};
    size_t nc = 1;
    if (i < short_labels.size() && !short_labels[i].empty() && short_labels[i] != labels[i]) {
      candidates[nc++] = short_labels[i];
    }
    std::optional<float> size;
    for (size_t c = 0; c < nc && !size; ++c) {
      const float width = measure_text_width(ctx.font, candidates[c], F);
      if (width <= W) {
        size = F;
      } else if (F * W / width >= P) {
        size = F * W / width;
      }
      if (size) texts.emplace_back(candidates[c]);
    }
    if (!size) {
      texts.push_back(fit_text_with_ellipsis(ctx, candidates[nc - 1], P, W));
      size = P;
    }
    common = std::min(common, *size);
  }

  const float line = ui_line_em(ctx) * common;
  for (size_t i = 0; i < count; ++i) {
    const float tx0 = R.x + T * static_cast<float>(i);
    const float tw = measure_text_width(ctx.font, texts[i], common);
    // Each tab's text is centred in its slot at the common size.
    const float x = tx0 + (T - tw) / 2;
    const float y = R.y + (R.h - line) / 2;
    const bool selected = i == idx;
    Colour colour = th.text;
    // In list style, only an underline the width of the text marks the selected tab. Otherwise the
    // whole slot is filled with a background of at least 0.6 alpha and underlined.
    if (selected && ctx.list_style) {
      colour = th.focus_mark;
      ui_push_rect(ctx, x, R.y + R.h - 6 * s, x + tw, R.y + R.h - 3 * s, th.focus_mark);
    } else if (selected) {
      colour = th.title;
      const Colour bg = with_alpha(th.control_focus_bg, std::max(th.control_focus_bg[3], 0.6f));
      ui_push_rect(ctx, tx0, R.y, tx0 + T, R.y + R.h, bg);
      ui_push_rect(ctx, tx0, R.y + R.h - 6 * s, tx0 + T, R.y + R.h - 3 * s, th.focus_mark);
    }
    push_text_quads(ctx.font, texts[i], x, y, common, colour, ctx.quads);
  }
  return index != old;
}

void draw_checkbox_box(UiContext& ctx, const UiRect& r, bool checked) {
  const float s = ctx.scale;
  const Colour& c = checked ? ctx.theme.focus_mark : kUncheckedColour;
  // The switch is 36 by 20 scaled units at the right edge of `r`, with an outline of thickness
  // `t`. Its 11-unit knob starts 3 units in when unchecked and 20 units in when checked, which at
  // scale 1 spans 3 to 14 or 20 to 31.
  const UiRect box{r.x + r.w - 36 * s, r.y + (r.h - 20 * s) / 2, 36 * s, 20 * s};
  const float t = std::max(1.5f * s, 1.0f);
  ui_push_rect(ctx, box.x, box.y, box.x + box.w, box.y + t, c);
  ui_push_rect(ctx, box.x, box.y + box.h - t, box.x + box.w, box.y + box.h, c);
  ui_push_rect(ctx, box.x, box.y, box.x + t, box.y + box.h, c);
  ui_push_rect(ctx, box.x + box.w - t, box.y, box.x + box.w, box.y + box.h, c);
  const float kx = box.x + (checked ? 20 : 3) * s;
  const float ky = box.y + 4.5f * s;
  ui_push_rect(ctx, kx, ky, kx + 11 * s, ky + 11 * s, c);
}

void draw_outline_rect(UiContext& ctx, const UiRect& r, const Colour& colour) {
  // The outline is at least 1 px wide even at scales below 1.
  draw_outline_rect_width(ctx, r, std::max(ctx.scale, 1.0f), colour);
}

}  // namespace hv::ui
