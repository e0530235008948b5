// Finding a text in a frame's quads: the tests draw the text they expect where they expect it, on
// the side, and look for exactly those glyph quads among what the widget drew.
#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

#include "hv_client/ui/context.hpp"
#include "hv_client/ui/font.hpp"

namespace hv::ui::testing {

// The quads draw_text_in_rect would add for the text, without adding them.
inline std::vector<UiQuad> text_quads(UiContext& ctx, std::string_view text, const UiRect& rect, float size,
                                      const Colour& colour, int8_t align) {
  const size_t before = ctx.quads.size();
  draw_text_in_rect(ctx, text, rect, size, colour, align, false);
  std::vector<UiQuad> out(ctx.quads.begin() + static_cast<std::ptrdiff_t>(before), ctx.quads.end());
  ctx.quads.resize(before);
  return out;
}

inline bool has_run(const std::vector<UiQuad>& quads, const std::vector<UiQuad>& run) {
  return !run.empty() && std::search(quads.begin(), quads.end(), run.begin(), run.end()) != quads.end();
}

// Whether the text's glyphs appear in order anywhere among the quads, whatever their place and size.
inline bool has_glyphs_of(const UiContext& ctx, const std::vector<UiQuad>& quads, std::string_view text) {
  std::vector<UiQuad> want;
  push_text_quads(ctx.font, text, 0, 0, 1, Colour{1, 1, 1, 1}, want);
  const auto same_glyph = [](const UiQuad& a, const UiQuad& b) {
    return a.kind == kQuadGlyph && a.u0 == b.u0 && a.v0 == b.v0 && a.u1 == b.u1 && a.v1 == b.v1;
  };
  return !want.empty() && std::search(quads.begin(), quads.end(), want.begin(), want.end(), same_glyph) != quads.end();
}

}  // namespace hv::ui::testing
