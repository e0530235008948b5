// Shared pieces of the scope screen's tests: texts read back through the text tap in design units,
// plain quads read back as design rectangles, and a small match world around an own ship at the
// origin facing -z.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/hud/scope_kit.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client::test {

// A text as the page laid it out, in design units.
struct ScopeText {
  std::string text;
  float left = 0.0f;
  float top = 0.0f;  // the line's top
  float size = 0.0f;
  ui::Colour colour{};
};

inline ScopeText in_design_units(const ui::TappedText& t) {
  return {t.text, t.x / kScopeUnitPx, t.y / kScopeUnitPx, t.size / kScopeUnitPx, t.colour};
}

inline std::vector<ScopeText> scope_texts(const ui::TextTap& tap) {
  std::vector<ScopeText> out;
  for (const ui::TappedText& t : tap.texts()) out.push_back(in_design_units(t));
  return out;
}

inline std::optional<ScopeText> find_text(const ui::TextTap& tap, std::string_view text) {
  for (const ui::TappedText& t : tap.texts()) {
    if (t.text == text) return in_design_units(t);
  }
  return std::nullopt;
}

inline bool has_text(const ui::TextTap& tap, std::string_view text) { return find_text(tap, text).has_value(); }

// The right edge of a text laid out at `size` design units.
inline float right_edge(const ScopeText& t) {
  return t.left + ui::measure_text_width(ui::shared_font_atlas(), t.text, 1.0f) * t.size;
}

// The baseline a label placed at y lies on: 0.643 em below it.
inline float label_y(const ScopeText& t) {
  return t.top + ui::shared_font_atlas().ascent * t.size - 0.643f * t.size;
}

struct DesignRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ui::Colour colour{};
};

inline DesignRect design_rect(const ui::UiQuad& q) {
  return {q.x0 / kScopeUnitPx, q.y0 / kScopeUnitPx, q.x1 / kScopeUnitPx, q.y1 / kScopeUnitPx, {q.r, q.g, q.b, q.a}};
}

// The plain (non-glyph) quads, in design units.
inline std::vector<DesignRect> plain_rects(std::span<const ui::UiQuad> quads) {
  std::vector<DesignRect> out;
  for (const ui::UiQuad& q : quads) {
    if (q.kind == ui::kQuadSolid) out.push_back(design_rect(q));
  }
  return out;
}

inline bool near(float a, float b, float tol = 1e-3f) { return std::abs(a - b) <= tol; }

inline bool colour_near(const ui::Colour& a, const ui::Colour& b, float tol = 1e-5f) {
  for (int k = 0; k < 4; ++k) {
    if (!near(a[k], b[k], tol)) return false;
  }
  return true;
}

// A plain quad over exactly this design rectangle, if one was drawn.
inline std::optional<DesignRect> find_rect(std::span<const ui::UiQuad> quads, float x0, float y0, float x1,
                                           float y1) {
  for (const DesignRect& r : plain_rects(quads)) {
    if (near(r.x0, x0) && near(r.y0, y0) && near(r.x1, x1) && near(r.y1, y1)) return r;
  }
  return std::nullopt;
}

// Ship definitions: "fighter" (a gun, a missile rack of 4, chaff of 6 with a 5 s cooldown) and
// "carrier" (a capital ship of 300 m with the parts the test gives it).
sim::ShipDef scope_fighter_def();
sim::ShipDef scope_capital_def(std::vector<sim::PartDef> parts);

sim::ShipState scope_ship(std::string cls, sim::Vec3 at, uint8_t team);

// The own ship "fighter" at the origin facing -z on team 1, alone.
sim::SimWorld scope_world();

// Adds a ship and returns its index.
sim::ShipIndex add_ship(sim::SimWorld& world, std::string cls, sim::Vec3 at, uint8_t team);

}  // namespace hv::client::test
