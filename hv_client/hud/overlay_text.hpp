// Text for the overlays drawn over a running match (chat, scoreboard, call-outs, instructor panel):
// a line with a one-pixel dark outline that stays readable over any scene, and a text cut to a
// width with "..." marking the cut. Window pixels, y down; sizes in pixels per em; a text's width
// is the sum of its advances times the size, as the UI kit measures it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "hv_client/ui/quad.hpp"

namespace hv::ui {
struct FontAtlas;
}

namespace hv::client {

// The text five times: at (x-1, y), (x+1, y), (x, y-1) and (x, y+1) in black with the colour's
// alpha, then at (x, y) in the colour, so that the outline lies under the text.
void push_outlined_text(const ui::FontAtlas& font, std::string_view text, float x, float y, float size,
                        const ui::Colour& colour, std::vector<ui::UiQuad>& quads);

// The text when it is no wider than `max_width`; else its longest start, cut between whole
// characters, that fits followed by "..."; else "..." alone, even when that does not fit.
std::string elide_text(const ui::FontAtlas& font, std::string_view text, float size, float max_width);

}  // namespace hv::client
