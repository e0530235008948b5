// A UI context for the widget tests: the built-in theme, text table and glyphs, with the font's
// line metrics fixed at ascent 0.9375 and descent 0.359375 (a line of 1.296875 em), the figures
// the widgets' layout tables are worked out with.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "hv_client/ui/context.hpp"
#include "hv_client/ui/quad.hpp"

namespace hv::ui::testing {

inline UiContext kit_context() {
  UiContext ctx = new_ui_context();
  ctx.font.ascent = 0.9375f;
  ctx.font.descent = 0.359375f;
  return ctx;
}

inline void frame(UiContext& ctx, uint32_t w, uint32_t h, std::vector<UiInputEvent> events = {}, float dt = 0.0f) {
  begin_ui_frame(ctx, w, h, events, dt);
}

// The solid (non-glyph) quads of a list, in order.
inline std::vector<UiQuad> solids(std::span<const UiQuad> quads, size_t from = 0) {
  std::vector<UiQuad> out;
  for (size_t i = from; i < quads.size(); ++i) {
    if (quads[i].kind != kQuadGlyph) out.push_back(quads[i]);
  }
  return out;
}

inline Colour colour_of(const UiQuad& q) { return {q.r, q.g, q.b, q.a}; }

inline size_t glyph_count(std::span<const UiQuad> quads, size_t from = 0, size_t to = SIZE_MAX) {
  size_t n = 0;
  for (size_t i = from; i < quads.size() && i < to; ++i) n += quads[i].kind == kQuadGlyph;
  return n;
}

}  // namespace hv::ui::testing
