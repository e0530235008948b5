// The drawing kit of the cockpit's scope screen: its design space, its palettes and the handful of
// shapes every page is made of (labels, segmented bars, outlines, weapon chips, ordnance pips).
//
// Pages are laid out in design units, a 210 x 165 rectangle with y down; the kit scales every
// corner, text position and text size by kScopeUnitPx as it appends the quads, so the scope screen
// covers the top-left 1024 x 804.6 pixels of the cockpit screen. Nothing here keeps state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "hv_client/ui/quad.hpp"

namespace hv::client {

inline constexpr float kScopeWidth = 210.0f;
inline constexpr float kScopeHeight = 165.0f;
inline constexpr float kScopeUnitPx = 1024.0f / 210.0f;

struct ScopePalette {
  ui::Colour background{};  // page background; text on a lit chip or a highlighted row
  ui::Colour bright{};      // values, names, lit pips and segments
  ui::Colour dark{};        // unlit pips, the empty end of a bar segment
  ui::Colour muted{};       // labels, headers, unlit chips
  ui::Colour accent{};      // separator lines, bar tint

  bool operator==(const ScopePalette&) const = default;
};

// Hostile, friendly and neutral readouts; the pages without a target use the green one.
extern const ScopePalette kScopeRed;
extern const ScopePalette kScopeGreen;
extern const ScopePalette kScopeBlue;

inline constexpr ui::Colour kScopeAmber{1.0f, 176.0f / 255.0f, 64.0f / 255.0f, 1.0f};
inline constexpr ui::Colour kScopeWarningRed{1.0f, 72.0f / 255.0f, 48.0f / 255.0f, 1.0f};

enum class ScopeAlign : uint8_t { Left, Centre, Right };

struct ScopeLabel {
  std::string_view text;
  float x = 0.0f;
  float y = 0.0f;
  float size = 0.0f;  // em size, design units
  ScopeAlign align = ScopeAlign::Left;
  ui::Colour colour{};
};

// The colour with its alpha replaced.
constexpr ui::Colour with_alpha(const ui::Colour& c, float a) { return {c[0], c[1], c[2], a}; }

// A plain filled quad over the design rectangle (x0, y0)-(x1, y1).
void scope_plain_quad(std::vector<ui::UiQuad>& quads, float x0, float y0, float x1, float y1,
                      const ui::Colour& colour);

// The label in the shared font: its baseline 0.643 em below y, its left edge at x, or its width
// (in em times the size) left of x when right-aligned, or half of it when centred.
void draw_scope_label(std::vector<ui::UiQuad>& quads, const ScopeLabel& label);

// A bar of `segments` cells, each filled from `dark` towards `colour` by its share of the fraction
// (held to 0..1; NaN reads empty). A bar in the palette's `bright` is drawn in a fill tinted by
// `accent`; any other colour (amber, warning red) stays itself.
void scope_segment_bar(const ScopePalette& palette, std::vector<ui::UiQuad>& quads, float x, float y, float width,
                       float height, uint32_t segments, double fraction, const ui::Colour& colour);

// Components first..last (exclusive, at most 4) of the component-wise mix from -> to by t; the
// rest of `values` stays 0. A range past the fourth component is a programming error.
struct MixedComponents {
  std::array<float, 4> values{};
  std::size_t size = 0;
};
MixedComponents mix_components(const ui::Colour& from, const ui::Colour& to, float t, std::size_t first,
                               std::size_t last);

// The outline of a rectangle given in metres of a ship's frame (x across, z along), mapped to the
// page as origin + scale x (x, z); edges 0.4 units thick.
void scope_outline_rect(std::vector<ui::UiQuad>& quads, std::array<float, 2> origin, float scale,
                        const ui::Colour& colour, float xa, float za, float xb, float zb);

// A 21 x 18 chip of the weapons strip at x with its three-letter label: filled `bright` when lit,
// else outlined in `muted`.
void scope_chip(const ScopePalette& palette, std::vector<ui::UiQuad>& quads, std::string_view label, float x,
                bool lit);

// An ordnance stock: one pip per round carried (lit for those left), or, when the capacity is
// above `limit`, the count written as a number.
void scope_count_pips(const ScopePalette& palette, std::vector<ui::UiQuad>& quads, float x, uint32_t capacity,
                      uint32_t count, uint32_t limit);

}  // namespace hv::client
