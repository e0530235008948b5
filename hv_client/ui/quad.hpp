// The interface's geometry and its one draw record. Positions are pixels of the window's drawable
// area, origin top left, x to the right, y down.
#pragma once

#include <array>

namespace hv::ui {

// r, g, b, a between 0 and 1, as they appear on screen.
using Colour = std::array<float, 4>;

struct UiRect {
  float x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const UiRect&, const UiRect&) = default;
};

// The UI shader's shapes (the `kind` of a quad).
inline constexpr float kQuadSolid = 0.0f;  // p2 > 0 cuts the corners in p3 (1 TL, 2 TR, 4 BR, 8 BL) by p2 px
inline constexpr float kQuadGlyph = 1.0f;  // p1: the distance-field spread in screen pixels
inline constexpr float kQuadRing = 2.0f;   // p1: ring width in pixels; radius is half the smaller side

// One instance of the UI draw pass: 64 bytes, sixteen floats in this order.
struct UiQuad {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  float r = 0, g = 0, b = 0, a = 0;
  float kind = 0, p1 = 0, p2 = 0, p3 = 0;
  friend bool operator==(const UiQuad&, const UiQuad&) = default;
};
static_assert(sizeof(UiQuad) == 64);

}  // namespace hv::ui
