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

}  // namespace hv::ui::testing
