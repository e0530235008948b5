/*
 * Runs the interface's frame cycle: begin_ui_frame empties the per-frame lists, swaps the widget
 * records just drawn into last_widgets, prunes per-widget state whose widget or panel vanished,
 * then decodes each 12-byte input event into flags, counters and focus moves on the context. A
 * direction goes first to an open drop-down, then to a text field holding the edit capture, then
 * to a focused adjustable widget as a value step, and otherwise moves the focus: within a group's
 * column first, else to the best-scoring widget over the previous frame's records. Widgets called
 * afterwards read these results and append quads, which take_ui_quads hands back base layer first,
 * overlay after. The constructors parse the embedded theme, strings and font and call fatal if any
 * fails.
 */
#include "hv_client/ui/context.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "hv_client/ui/embedded.hpp"
#include "hv_json/fatal.hpp"

namespace hv::ui {

namespace {

// Byte 0 holds the kind, byte 1 the small payload, and the wide payload is copied from byte 4, so
// wide_bytes must be at most 8; bytes left unwritten stay zero from the array's
// value-initialisation.
UiInputEvent event_with(UiEventKind kind, uint8_t small, const void* wide, size_t wide_bytes) {
  UiInputEvent e;
  e.bytes[0] = static_cast<uint8_t>(kind);
  e.bytes[1] = small;
  if (wide) std::memcpy(e.bytes.data() + 4, wide, wide_bytes);
  return e;
}

template <class T>
T wide_at(const UiInputEvent& e, size_t offset) {
  T v;
  std::memcpy(&v, e.bytes.data() + offset, sizeof v);
  return v;
}

struct Centre {
  float x, y;
};

Centre centre_of(const UiRect& r) { return {r.x + r.w * 0.5f, r.y + r.h * 0.5f}; }

// A move must cover more than half a pixel: a widget level with the focus is not "below" it.
constexpr float kMinMovePx = 0.5f;
// Sideways offset counts double, so the nearest widget roughly in line wins over a closer one
// far to the side.
constexpr float kSideWeight = 2.0f;

// Linear search returning the first record with the id, or null; the pointer is valid only while
// the vector is unchanged.
const WidgetRecord* find_record(const std::vector<WidgetRecord>& records, uint64_t id) {
  for (const WidgetRecord& r : records) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

// Rule 7: the best-scoring widget in the pressed direction over the whole previous frame.
void spatial_move(UiContext& ctx, const WidgetRecord& from, NavAction a) {
  // Score is the distance along the pressed direction plus twice the absolute sideways offset, and
  // the lowest wins. From centre (100,100) pressing Down, a widget at (100,150) scores 50 and one
  // at (130,120) scores 20+60=80, so the first wins.
  const Centre c = centre_of(from.rect);
  const WidgetRecord* best = nullptr;
  float best_score = 0;
  for (const WidgetRecord& r : ctx.last_widgets) {
    if (&r == &from) continue;
    const Centre o = centre_of(r.rect);
    float main = 0, side = 0;
    switch (a) {
      case NavAction::Up: main = c.y - o.y; side = o.x - c.x; break;
      case NavAction::Down: main = o.y - c.y; side = o.x - c.x; break;
      case NavAction::Left: main = c.x - o.x; side = o.y - c.y; break;
      default: main = o.x - c.x; side = o.y - c.y; break;
    }
    // Written as a negation so a NaN distance is skipped too; widgets behind or level with the
    // focus never qualify.
    if (!(main > kMinMovePx)) continue;
    const float score = main + kSideWeight * std::fabs(side);
    // The strict comparison keeps the earlier record on a tie.
    if (!best || score < best_score) {
      best = &r;
      best_score = score;
    }
  }
  if (best) {
    ctx.focus = best->id;
  } else if (a == NavAction::Down) {
    ctx.edge_scroll = 1;
  } else if (a == NavAction::Up) {
    ctx.edge_scroll = -1;
  }
}

// Rule 6: up and down stay inside the focused widget's column; off its ends they step to the
// neighbouring column. Returns false when rule 7 must decide.
bool group_move(UiContext& ctx, const WidgetRecord& from, NavAction a) {
  // Called only for Up and Down on a widget whose group is non-zero; any action other than Down is
  // treated as Up.
  const uint32_t g = from.group;
  const Centre c = centre_of(from.rect);
  const WidgetRecord* best = nullptr;
  float best_score = 0;
  for (const WidgetRecord& r : ctx.last_widgets) {
    if (&r == &from || r.group != g) continue;
    const Centre o = centre_of(r.rect);
    const float d = a == NavAction::Down ? o.y - c.y : c.y - o.y;
    if (!(d > kMinMovePx)) continue;
    const float score = d + kSideWeight * std::fabs(o.x - c.x);
    if (!best || score < best_score) {
      best = &r;
      best_score = score;
    }
  }
  if (best) {
    ctx.focus = best->id;
    return true;
  }
  // Off the bottom of the column, the focus goes to the first-drawn record of the next group
  // number.
  if (a == NavAction::Down) {
    for (const WidgetRecord& r : ctx.last_widgets) {
      if (r.group == g + 1) {
        ctx.focus = r.id;
        return true;
      }
    }
    return false;
  }
  // Group 1 has no previous column because 0 means none, so Up off its top is left to
  // spatial_move.
  if (g - 1 == 0) return false;
  // Walked backwards so Up lands on the last-drawn record of the previous group, the bottom of
  // that column.
  for (auto it = ctx.last_widgets.rbegin(); it != ctx.last_widgets.rend(); ++it) {
    if (it->group == g - 1) {
      ctx.focus = it->id;
      return true;
    }
  }
  return false;
}

void apply_direction(UiContext& ctx, NavAction a) {
  const bool vertical = a == NavAction::Up || a == NavAction::Down;
  if (ctx.drop_down) {
    DropDown& d = *ctx.drop_down;
    // Up and Down move the highlighted entry within 0 to count-1, and Left and Right are swallowed
    // while the list is open. With count 3 and index 2, Down leaves 2; with count 0 the index
    // stays 0.
    if (a == NavAction::Up) d.index = d.index > 0 ? d.index - 1 : 0;
    if (a == NavAction::Down) d.index = std::min(d.index + 1, d.count > 0 ? d.count - 1 : 0);
    return;
  }
  if (ctx.editing) {
    // Queued for the text field to move its caret; while editing, no direction changes the focus.
    ctx.edit_moves.push_back(static_cast<uint8_t>(a));
    return;
  }
  const WidgetRecord* from = ctx.focus ? find_record(ctx.last_widgets, *ctx.focus) : nullptr;
  // With no focus, or one on a widget missing from last frame, a press only picks the first record
  // instead of moving.
  if (!from) {
    if (ctx.last_widgets.empty()) {
      ctx.focus.reset();
    } else {
      ctx.focus = ctx.last_widgets.front().id;
    }
    return;
  }
  if (!vertical && from->adjustable) {
    // Steps accumulate, so two Right presses in one frame give +2 for the row to apply.
    ctx.adjust_steps += a == NavAction::Left ? -1 : 1;
    return;
  }
  if (vertical) {
    // At the edge of a scrolled list the list scrolls and the focus stays.
    for (const auto& [id, rec] : ctx.list_scroll) {
      if (a == NavAction::Up && rec.hidden_above && rec.first_row_id == from->id) {
        ctx.edge_scroll = -1;
        return;
      }
      if (a == NavAction::Down && rec.hidden_below && rec.last_row_id == from->id) {
        ctx.edge_scroll = 1;
        return;
      }
    }
    // If the group has nowhere to go, the spatial rule decides.
    if (from->group != 0 && group_move(ctx, *from, a)) return;
  }
  spatial_move(ctx, *from, a);
}

void apply_event(UiContext& ctx, const UiInputEvent& e) {
  // Kinds and actions outside the enums match no case and are ignored.
  switch (static_cast<UiEventKind>(e.bytes[0])) {
    case UiEventKind::Nav: {
      const auto a = static_cast<NavAction>(e.bytes[1]);
      switch (a) {
        case NavAction::Up:
        case NavAction::Down:
        case NavAction::Left:
        case NavAction::Right: apply_direction(ctx, a); break;
        case NavAction::Accept: ctx.accept = true; break;
        case NavAction::Back: ctx.back = true; break;
        case NavAction::PreviousPage: ctx.page_steps -= 1; break;
        case NavAction::NextPage: ctx.page_steps += 1; break;
        case NavAction::Previous: ctx.previous = true; break;
        case NavAction::Next: ctx.next = true; break;
      }
      break;
    }
    case UiEventKind::PointerMove: {
      const UiPoint p{wide_at<float>(e, 4), wide_at<float>(e, 8)};
      // Latches for the frame: any event that changed the position sets it, and a repeat of the
      // same position does not.
      ctx.pointer_moved = ctx.pointer_moved || !(p == ctx.pointer);
      ctx.pointer = p;
      break;
    }
    case UiEventKind::PointerButton:
      ctx.pointer_down = e.bytes[1] != 0;
      // Latched so a press released within the same batch of events still counts as a click.
      ctx.pointer_pressed = ctx.pointer_pressed || ctx.pointer_down;
      break;
    case UiEventKind::Char: ctx.typed.push_back(wide_at<uint32_t>(e, 4)); break;
    case UiEventKind::Erase: ctx.typed.push_back(kTypedErase); break;
    case UiEventKind::Scroll: ctx.scroll += wide_at<float>(e, 4); break;
  }
}

float frame_scale(const UiContext& ctx, float w, float h) {
  // The text size is floored at 1 so the divisions below stay finite.
  const float ts = std::max(ctx.theme.text_size, 1.0f);
  const float m = std::max(ctx.theme.min_text_px, kSmallestTextPx);
  // The smaller of the two ratios keeps the whole reference design inside the window: 1280x720
  // gives 0.667.
  const float base = std::min(w / kReferenceWidth, h / kReferenceHeight);
  // An override replaces the player's factor and keeps only the 12-pixel text floor.
  if (ctx.scale_override) return std::max(base, kSmallestTextPx / ts) * *ctx.scale_override;
  // The player's size factor may shrink the interface, never below the scale at which text would
  // fall under the theme's smallest size (unless the window itself is that small), nor under 12 px.
  const float t = std::min(base, m / ts);
  const float u = std::clamp(ctx.ui_scale, 0.75f, 1.0f);
  // With base 1, text size 20, smallest size 16 and factor 0.75: t is min(1, 0.8)=0.8, base*u is
  // 0.75, so the result is 0.8, above the 12/20=0.6 floor.
  return std::max(std::max(std::min(base * u, base), t), kSmallestTextPx / ts);
}

}  // namespace

UiInputEvent UiInputEvent::nav(NavAction a) {
  return event_with(UiEventKind::Nav, static_cast<uint8_t>(a), nullptr, 0);
}
UiInputEvent UiInputEvent::pointer_move(float x, float y) {
  const float xy[2] = {x, y};
  return event_with(UiEventKind::PointerMove, 0, xy, sizeof xy);
}
UiInputEvent UiInputEvent::pointer_button(bool pressed) {
  return event_with(UiEventKind::PointerButton, pressed ? 1 : 0, nullptr, 0);
}
UiInputEvent UiInputEvent::typed(uint32_t code_point) {
  return event_with(UiEventKind::Char, 0, &code_point, sizeof code_point);
}
UiInputEvent UiInputEvent::erase() { return event_with(UiEventKind::Erase, 0, nullptr, 0); }
UiInputEvent UiInputEvent::scroll(float amount) {
  return event_with(UiEventKind::Scroll, 0, &amount, sizeof amount);
}

UiContext new_ui_context() {
  auto theme = parse_theme(embedded::theme_json());
  if (!theme) fatal("embedded theme is valid");
  auto strings = parse_ui_strings(embedded::strings_json());
  if (!strings) fatal("embedded strings are valid");
  return build_ui_context(std::move(*theme), std::move(*strings));
}

UiContext build_ui_context(Theme theme, UiStrings strings) {
  auto font = load_font_atlas(embedded::font_atlas_png(), embedded::font_metrics_json());
  if (!font) fatal("embedded font atlas is valid");
  return build_ui_context(std::move(theme), std::move(strings), std::move(*font));
}

UiContext build_ui_context(Theme theme, UiStrings strings, FontAtlas font) {
  UiContext ctx;
  ctx.theme = std::move(theme);
  ctx.strings = std::move(strings);
  ctx.font = std::move(font);
  return ctx;
}

void begin_ui_frame(UiContext& ctx, uint32_t width, uint32_t height, std::span<const UiInputEvent> events, float dt) {
  ctx.sprites.clear();
  ctx.hotspots.clear();

  // Zero sizes become 1 so the scale ratios stay finite.
  const float w = static_cast<float>(std::max(width, 1u));
  const float h = static_cast<float>(std::max(height, 1u));
  ctx.screen = {w, h};
  const float s = frame_scale(ctx, w, h);
  ctx.base_scale = s;
  ctx.scale = s;
  // The canvas is the reference design at this scale, capped at the window and centred in it.
  const float cw = std::min(kReferenceWidth * s, w);
  const float ch = std::min(kReferenceHeight * s, h);
  ctx.canvas = {(w - cw) / 2, (h - ch) / 2, cw, ch};

  ctx.time += dt;
  ctx.dt = std::max(dt, 0.0f);

  // Swapped, not moved: both lists keep their storage from frame to frame.
  std::swap(ctx.last_widgets, ctx.widgets);
  ctx.widgets.clear();

  if (!ctx.focus_fade.empty()) {
    // Sorted ids: pruning stays n log n however many widgets a screen lays out.
    std::vector<uint64_t>& ids = ctx.registered_ids;
    ids.clear();
    for (const WidgetRecord& r : ctx.last_widgets) ids.push_back(r.id);
    std::sort(ids.begin(), ids.end());
    std::erase_if(ctx.focus_fade, [&](const auto& kv) { return !std::binary_search(ids.begin(), ids.end(), kv.first); });
  }
  // Only panels drawn in the frame just ended keep their age; panels_seen is then emptied for this
  // frame's panels to fill.
  std::erase_if(ctx.panel_age, [&](const auto& kv) {
    return std::find(ctx.panels_seen.begin(), ctx.panels_seen.end(), kv.first) == ctx.panels_seen.end();
  });
  ctx.panels_seen.clear();

  ctx.quads.clear();
  ctx.overlay_quads.clear();
  ctx.typed.clear();
  ctx.edit_moves.clear();
  ctx.id_scope.clear();
  ctx.layout.reset();
  ctx.pointer_clip.reset();
  ctx.nav_group = 0;
  ctx.nav_group_counter = 0;
  ctx.adjust_steps = 0;
  ctx.page_steps = 0;
  ctx.edge_scroll = 0;
  ctx.scroll = 0.0f;
  ctx.pointer_moved = false;
  ctx.pointer_pressed = false;
  ctx.accept = ctx.back = ctx.previous = ctx.next = false;
  ctx.value_fraction = kDefaultValueFraction;

  // Dropped before events apply, so the first direction press starts again from the first record.
  if (ctx.focus && !find_record(ctx.last_widgets, *ctx.focus)) ctx.focus.reset();
  // A field that is no longer drawn (its screen closed while it was typed into) cannot give the
  // capture back: the keys would go on typing into nothing instead of navigating.
  if (ctx.editing && !find_record(ctx.last_widgets, *ctx.editing)) ctx.editing.reset();

  // Applied after the resets, so flags and counters hold only this frame's input, and after the
  // swap, so navigation moves over the frame just drawn.
  for (const UiInputEvent& e : events) apply_event(ctx, e);

  // Checked after the events, so a press and release in one batch also frees the pointer capture.
  if (!ctx.pointer_down) ctx.active.reset();
}

std::vector<UiQuad> take_ui_quads(UiContext& ctx) {
  // The overlay is appended after the base layer so open lists and pop-ups draw on top; ctx.quads
  // is then assigned an empty list, as a moved-from vector's contents are unspecified.
  std::vector<UiQuad> out = std::move(ctx.quads);
  out.insert(out.end(), ctx.overlay_quads.begin(), ctx.overlay_quads.end());
  ctx.quads = {};
  ctx.overlay_quads.clear();
  return out;
}

void take_ui_quads(UiContext& ctx, std::vector<UiQuad>& out) {
  out.clear();
  // Swapping hands the caller's old storage to ctx.quads for the next frame.
  out.swap(ctx.quads);
  out.insert(out.end(), ctx.overlay_quads.begin(), ctx.overlay_quads.end());
  ctx.overlay_quads.clear();
}

// Converts position and size into corner coordinates and pushes onto the base layer only.
void ui_fill_rect(UiContext& ctx, const UiRect& rect, const Colour& colour) {
  UiQuad q;
  q.x0 = rect.x;
  q.y0 = rect.y;
  q.x1 = rect.x + rect.w;
  q.y1 = rect.y + rect.h;
  q.r = colour[0];
  q.g = colour[1];
  q.b = colour[2];
  q.a = colour[3];
  q.kind = kQuadSolid;
  ctx.quads.push_back(q);
}

void ui_push_icon_sprite(UiContext& ctx, std::string_view name, const UiRect& rect, const Colour& tint) {
  ctx.sprites.push_back(UiSprite{std::string(name), rect.x, rect.y, rect.x + rect.w, rect.y + rect.h, tint});
}

void ui_push_picture_sprite(UiContext& ctx, std::string_view name, const UiRect& rect) {
  // A tint with alpha 0 keeps the picture in its own colours.
  ui_push_icon_sprite(ctx, name, rect, Colour{0, 0, 0, 0});
}

void focus_widget_by_label(UiContext& ctx, std::string_view label) {
  // With no match in either list, the focus is left as it was.
  for (const auto* list : {&ctx.widgets, &ctx.last_widgets}) {
    for (const WidgetRecord& r : *list) {
      if (r.label == label) {
        ctx.focus = r.id;
        return;
      }
    }
  }
}

}  // namespace hv::ui
