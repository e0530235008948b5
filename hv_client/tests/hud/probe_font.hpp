// A font whose every glyph is known: printable ASCII and a few letters beyond it, each a quad of
// 0.5 x 1 em standing on the baseline, whose u0 holds its code point so that a test can read back
// which text was drawn, where and in which colour.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "hv_client/ui/font.hpp"
#include "hv_net/unicode_text.hpp"

namespace hv::client::testing {

inline constexpr float kProbeAscent = 0.8f;

inline ui::FontAtlas probe_font() {
  ui::FontAtlas font;
  font.width = 1;
  font.height = 1;
  font.ascent = kProbeAscent;
  font.descent = 0.2f;
  const auto add = [&](char32_t cp, float advance) {
    ui::Glyph g;
    g.u0 = static_cast<float>(cp);
    g.w_em = 0.5f;
    g.h_em = 1.0f;
    g.top = -kProbeAscent;
    g.advance = advance;
    font.glyphs[cp] = g;
  };
  for (char32_t cp = 0x20; cp < 0x7F; ++cp) add(cp, 0.5f);
  add(U'\u00BB', 0.5f);  // »
  add(U'\u00E9', 0.5f);  // é
  add(U'\u0436', 0.75f);  // ж
  add(U'\u4E2D', 1.0f);   // 中
  return font;
}

// One run of glyph quads of one colour on one line, read back as text.
struct DrawnText {
  std::string text;
  ui::Colour colour{};
  float x = 0.0f;
  float y = 0.0f;  // the text's top, where the probe glyphs' quads begin
};

// The glyph runs drawn in a colour other than black (the outline copies are left out).
inline std::vector<DrawnText> drawn_texts(std::span<const ui::UiQuad> quads) {
  std::vector<DrawnText> out;
  bool joined = false;
  for (const ui::UiQuad& q : quads) {
    const bool text = q.kind == ui::kQuadGlyph && (q.r != 0.0f || q.g != 0.0f || q.b != 0.0f);
    if (!text) {
      joined = false;
      continue;
    }
    const ui::Colour c{q.r, q.g, q.b, q.a};
    if (!joined || out.back().colour != c || out.back().y != q.y0) out.push_back({"", c, q.x0, q.y0});
    net::unicode::append_utf8(out.back().text, static_cast<char32_t>(q.u0));
    joined = true;
  }
  return out;
}

}  // namespace hv::client::testing
