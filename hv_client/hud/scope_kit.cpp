/*
 * Turns design-unit shapes into pixel quads for the scope screen. Each helper appends to the
 * caller's quad vector. Shapes go through scope_plain_quad, which multiplies every corner by
 * kScopeUnitPx. Text goes through draw_scope_label, which scales its position and size the same
 * way. Segmented bars, outlines, chips and pips are built only from plain quads and labels.
 * mix_components supplies the colour blend for bar cells, and the three palettes are the shared
 * colour sets the pages pick from.
 */
#include "hv_client/hud/scope_kit.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "hv_client/ui/font.hpp"
#include "hv_json/fatal.hpp"

namespace hv::client {
namespace {

// Maps 0..255 channel values to 0..1 floats with full alpha; 255 becomes 1.0 and 128 about 0.502.
constexpr ui::Colour rgb8(int r, int g, int b) {
  return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f, 1.0f};
}

// Where a label's baseline sits below its y, in em: part of the screen's layout, whatever the font.
constexpr float kScopeBaselineEm = 0.643f;
// A segment fills four fifths of its pitch; the rest is the gap on its right.
constexpr float kSegmentFill = 0.8f;
// Thickness of each outline edge, in design units.
constexpr float kOutlineThickness = 0.4f;
constexpr float kChipEdge = 0.5f;
constexpr float kChipTop = 136.0f;
constexpr float kChipBottom = 154.0f;
constexpr float kChipWidth = 21.0f;
constexpr float kPipPitch = 8.5f;

}  // namespace

// Arguments follow the field order of ScopePalette: background, bright, dark, muted, accent.
const ScopePalette kScopeRed{rgb8(1, 0, 0), rgb8(255, 176, 160), rgb8(60, 26, 22), rgb8(168, 96, 86),
                             rgb8(140, 62, 52)};
const ScopePalette kScopeGreen{rgb8(0, 1, 0), rgb8(191, 255, 166), rgb8(26, 56, 26), rgb8(92, 150, 84),
                               rgb8(38, 128, 107)};
const ScopePalette kScopeBlue{rgb8(0, 0, 2), rgb8(172, 208, 255), rgb8(26, 38, 64), rgb8(88, 118, 168),
                              rgb8(52, 92, 140)};

// Design units become pixels here by multiplying each corner by kScopeUnitPx, so a corner at x =
// 210 lands at 1024 px.
void scope_plain_quad(std::vector<ui::UiQuad>& quads, float x0, float y0, float x1, float y1,
                      const ui::Colour& colour) {
  ui::UiQuad q;
  q.x0 = x0 * kScopeUnitPx;
  q.y0 = y0 * kScopeUnitPx;
  q.x1 = x1 * kScopeUnitPx;
  q.y1 = y1 * kScopeUnitPx;
  q.r = colour[0];
  q.g = colour[1];
  q.b = colour[2];
  q.a = colour[3];
  quads.push_back(q);
}

// An empty text appends nothing. Width is measured at size 1, that is in em, then scaled by
// label.size. A width of 2.0 em at size 11 puts a right-aligned label 22 units left of x and a
// centred one 11. The top handed to push_text_quads is the baseline less the font's ascent, both
// in em of this size.
void draw_scope_label(std::vector<ui::UiQuad>& quads, const ScopeLabel& label) {
  if (label.text.empty()) return;
  const ui::FontAtlas& font = ui::shared_font_atlas();
  const float w = ui::measure_text_width(font, label.text, 1.0f);
  float left = label.x;
  if (label.align == ScopeAlign::Right) left = label.x - w * label.size;
  if (label.align == ScopeAlign::Centre) left = label.x - 0.5f * w * label.size;
  const float top = label.y + kScopeBaselineEm * label.size - font.ascent * label.size;
  ui::push_text_quads(font, label.text, left * kScopeUnitPx, top * kScopeUnitPx, label.size * kScopeUnitPx,
                      label.colour, quads);
}

// Fills values from index 0 in order. With first 1 and last 3, components 1 and 2 land in
// values[0] and values[1] and size becomes 2. first == last gives an empty result rather than an
// error.
MixedComponents mix_components(const ui::Colour& from, const ui::Colour& to, float t, std::size_t first,
                               std::size_t last) {
  if (last > 4 || first > last) fatal("mix_components: a component range past the fourth component");
  MixedComponents out;
  for (std::size_t k = first; k < last; ++k) out.values[out.size++] = from[k] + (to[k] - from[k]) * t;
  return out;
}

void scope_segment_bar(const ScopePalette& palette, std::vector<ui::UiQuad>& quads, float x, float y, float width,
                       float height, uint32_t segments, double fraction, const ui::Colour& colour) {
  // Zero segments draws nothing and also keeps the division by n below from dividing by zero.
  if (segments == 0) return;
  const float n = static_cast<float>(segments);
  const float pitch = width / n;
  // A NaN fraction reads as an empty bar, never as a full one.
  const double held = fraction > 0.0 ? std::min(fraction, 1.0) : 0.0;
  // filled counts lit cells. With 10 segments at fraction 0.35 it is 3.5, so cells 0..2 get share
  // 1, cell 3 gets share 0.5 (half way from dark) and the rest get share 0.
  const float filled = static_cast<float>(held) * n;
  ui::Colour fill = colour;
  // An exact colour comparison: only a colour identical to the palette's bright gets the accent
  // tint.
  if (colour == palette.bright) {
    const ui::Colour& b = palette.bright;
    const ui::Colour& a = palette.accent;
    fill = {0.55f * b[0] + 0.25f * a[0], 0.8f * b[1] + 0.15f * a[1], 0.45f * b[2] + 0.2f * a[2], 1.0f};
  }
  for (uint32_t i = 0; i < segments; ++i) {
    const float share = std::clamp(filled - static_cast<float>(i), 0.0f, 1.0f);
    // All four components are mixed, but alpha is replaced with 1 below, so even a translucent
    // colour draws opaque cells.
    const MixedComponents m = mix_components(palette.dark, fill, share, 0, 4);
    // With width 50 and 10 segments the pitch is 5: each cell is 4 wide, followed by a 1-unit gap.
    const float x0 = x + static_cast<float>(i) * pitch;
    scope_plain_quad(quads, x0, y, x0 + kSegmentFill * pitch, y + height,
                     {m.values[0], m.values[1], m.values[2], 1.0f});
  }
}

// Both axes use one scale, so the proportions of the ship's frame are kept. Each edge starts on
// its mapped line and extends t to the right or downwards.
void scope_outline_rect(std::vector<ui::UiQuad>& quads, std::array<float, 2> origin, float scale,
                        const ui::Colour& colour, float xa, float za, float xb, float zb) {
  const float ax = origin[0] + scale * xa;
  const float ay = origin[1] + scale * za;
  const float bx = origin[0] + scale * xb;
  const float by = origin[1] + scale * zb;
  const float t = kOutlineThickness;
  scope_plain_quad(quads, ax, ay, bx, ay + t, colour);
  scope_plain_quad(quads, ax, by, bx, by + t, colour);
  scope_plain_quad(quads, ax, ay, ax + t, by, colour);
  scope_plain_quad(quads, bx, ay, bx + t, by, colour);
}

void scope_chip(const ScopePalette& palette, std::vector<ui::UiQuad>& quads, std::string_view label, float x,
                bool lit) {
  const float r = x + kChipWidth;
  // A lit chip is a solid block with its label in the background colour. An unlit one is four
  // 0.5-unit edges inside the same box, with a muted label.
  if (lit) {
    scope_plain_quad(quads, x, kChipTop, r, kChipBottom, palette.bright);
  } else {
    const float e = kChipEdge;
    scope_plain_quad(quads, x, kChipTop, r, kChipTop + e, palette.muted);
    scope_plain_quad(quads, x, kChipBottom - e, r, kChipBottom, palette.muted);
    scope_plain_quad(quads, x, kChipTop, x + e, kChipBottom, palette.muted);
    scope_plain_quad(quads, r - e, kChipTop, r, kChipBottom, palette.muted);
  }
  // The label is centred on the chip, 10.5 units from its left edge.
  draw_scope_label(quads, {label, x + 0.5f * kChipWidth, 141.5f, 11.0f, ScopeAlign::Centre,
                           lit ? palette.background : palette.muted});
}

void scope_count_pips(const ScopePalette& palette, std::vector<ui::UiQuad>& quads, float x, uint32_t capacity,
                      uint32_t count, uint32_t limit) {
  // Above the limit the count replaces the pips and is bright while any round is left; capacity 12
  // with 5 left prints 5. digits owns the characters, so the view is used while digits is still in
  // scope.
  if (capacity > limit) {
    const fmt::format_int digits(count);
    draw_scope_label(quads, {std::string_view(digits.data(), digits.size()), x, 141.5f, 12.0f, ScopeAlign::Left,
                             count > 0 ? palette.bright : palette.muted});
    return;
  }
  // Pips follow capacity, not count. With capacity 4 and 2 left, four pips sit at x, x+8.5, x+17
  // and x+25.5; the first two are bright and the others dark.
  for (uint32_t j = 0; j < capacity; ++j) {
    const float x0 = x + kPipPitch * static_cast<float>(j);
    scope_plain_quad(quads, x0, 138.0f, x0 + 5.0f, 150.0f, j < count ? palette.bright : palette.dark);
  }
}

}  // namespace hv::client
