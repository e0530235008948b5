/*
 * Derives each widget's 64-bit id with FNV-1a over its scope names and label, then registers the
 * widget for the frame. Hovering and pressing move the context's focus, and the widget is recorded
 * for navigation. A focused adjustable widget takes the pending adjust steps.
 */
#include "hv_client/ui/widget.hpp"

#include "hv_client/ui/context.hpp"

namespace hv::ui {

namespace {

uint64_t hash_part(uint64_t h, std::string_view part) {
  for (const char c : part) {
    h = (h ^ static_cast<uint8_t>(c)) * kWidgetIdPrime;
  }
  return (h ^ 0xFFu) * kWidgetIdPrime;
}

}  // namespace

uint64_t widget_id_of_parts(std::span<const std::string_view> parts) {
  uint64_t h = kWidgetIdBasis;
  for (const std::string_view p : parts) h = hash_part(h, p);
  return h;
}

uint64_t widget_id(const UiContext& ctx, std::string_view label) {
  uint64_t h = kWidgetIdBasis;
  // This is the same hash as widget_id_of_parts over the scope names followed by the label, so an
  // id can be computed without a context.
  for (const std::string& p : ctx.id_scope) h = hash_part(h, p);
  return hash_part(h, label);
}

WidgetResponse register_widget(UiContext& ctx, std::string_view label, bool adjustable, const UiRect& rect) {
  WidgetResponse r;
  r.rect = rect;
  r.id = widget_id(ctx, label);
  // An open drop-down list owns the pointer: nothing under it may take a hover or a click.
  const bool pointer_free = (!ctx.drop_down || ctx.drop_down->owner == r.id) &&
                            (!ctx.pointer_clip || rect_contains(*ctx.pointer_clip, ctx.pointer));
  if (pointer_free) {
    const UiPoint p = ctx.pointer;
    const bool inside = rect.x <= p.x && p.x < rect.x + rect.w && rect.y <= p.y && p.y < rect.y + rect.h;
    // Moving the pointer over the widget focuses it; a press both focuses and clicks it.
    if (inside && ctx.pointer_moved) ctx.focus = r.id;
    if (inside && ctx.pointer_pressed) {
      ctx.focus = r.id;
      r.clicked = true;
    }
  }
  ctx.widgets.push_back(WidgetRecord{std::string(label), r.id, rect, ctx.nav_group, adjustable});
  r.focused = ctx.focus == r.id;
  if (r.focused && adjustable) {
    r.steps = ctx.adjust_steps;
    // Zeroing the steps hands them to one widget only, so later widgets in the frame see none.
    ctx.adjust_steps = 0;
  }
  return r;
}

}  // namespace hv::ui
