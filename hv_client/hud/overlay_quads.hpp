// Plain shapes of the match overlays (scoreboard, call-out cards, instructor panel): filled
// rectangles and one-pixel frames, in window pixels with y down.
#pragma once

#include <vector>

#include "hv_client/ui/quad.hpp"

namespace hv::client {

// A filled rectangle: all-zero texture rectangle and shape parameters.
inline ui::UiQuad solid_quad(float x0, float y0, float x1, float y1, const ui::Colour& c) {
  return ui::UiQuad{x0, y0, x1, y1, 0, 0, 0, 0, c[0], c[1], c[2], c[3], ui::kQuadSolid, 0, 0, 0};
}
inline void push_solid_quad(std::vector<ui::UiQuad>& quads, float x0, float y0, float x1, float y1,
                            const ui::Colour& c) {
  quads.push_back(solid_quad(x0, y0, x1, y1, c));
}

// A frame of four one-pixel lines lying inside the rectangle's edges: top, bottom, left, right.
inline void push_frame_lines(std::vector<ui::UiQuad>& quads, float x0, float y0, float x1, float y1,
                             const ui::Colour& c) {
  push_solid_quad(quads, x0, y0, x1, y0 + 1.0f, c);
  push_solid_quad(quads, x0, y1 - 1.0f, x1, y1, c);
  push_solid_quad(quads, x0, y0, x0 + 1.0f, y1, c);
  push_solid_quad(quads, x1 - 1.0f, y0, x1, y1, c);
}

}  // namespace hv::client
