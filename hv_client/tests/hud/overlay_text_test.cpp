#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hv_client/hud/overlay_text.hpp"
#include "hv_client/tests/hud/probe_font.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_json/utf8.hpp"

namespace hv::client {
namespace hud_overlay_text_test {
namespace {

using testing::probe_font;

TEST(OverlayText, OutlineIsFourBlackCopiesUnderTheTextWithItsAlpha) {
  const ui::FontAtlas font = probe_font();
  const float offsets[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  for (const float alpha : {1.0f, 0.35f, 0.0f}) {
    SCOPED_TRACE(alpha);
    const ui::Colour ink{0.2f, 0.9f, 0.4f, alpha};
    std::vector<ui::UiQuad> quads(1);  // appended after what is there
    push_outlined_text(font, "a b", 10.5f, 20.25f, 16.0f, ink, quads);
    ASSERT_EQ(quads.size(), 1u + 15u) << "three glyphs, five times";
    std::vector<ui::UiQuad> text;
    ui::push_text_quads(font, "a b", 10.5f, 20.25f, 16.0f, ink, text);
    EXPECT_EQ(std::vector<ui::UiQuad>(quads.end() - 3, quads.end()), text) << "the text itself comes last";
    for (std::size_t copy = 0; copy < 4; ++copy) {
      for (std::size_t i = 0; i < 3; ++i) {
        ui::UiQuad want = text[i];
        want.x0 += offsets[copy][0];
        want.x1 += offsets[copy][0];
        want.y0 += offsets[copy][1];
        want.y1 += offsets[copy][1];
        want.r = want.g = want.b = 0.0f;
        EXPECT_EQ(quads[1 + 3 * copy + i], want) << copy << " " << i;
      }
    }
  }
}

TEST(OverlayText, ElideCutsWholeCharactersAndMarksTheCut) {
  // At size 10 the probe font's ASCII is 5 px a character, "ж" 7.5 and "中" 10; "..." is 15 px.
  const ui::FontAtlas font = probe_font();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* text;
    float max_width;
    const char* want;
  };
  const Case cases[] = {
      {"abcd", 20.0f, "abcd"},  // exactly as wide as the limit
      {"abcd", 19.9f, "..."},
      {"abcdef", 25.0f, "ab..."},
      {"abcdef", 14.0f, "..."},  // narrower than the dots themselves
      {"", 0.0f, ""},
      {"", -1.0f, "..."},
      {"ab cdef", 25.0f, "ab..."},
      {"ab cdef", 30.0f, "ab ..."},  // spaces are not trimmed before the dots
      {"\u0436\u0436\u0436\u0436", 25.0f, "\u0436..."},
      {"\u0436\u0436\u0436\u0436", 30.0f, "\u0436\u0436\u0436\u0436"},
      {"\u4E2D\u4E2D\u4E2D\u4E2D", 34.9f, "\u4E2D..."},
      {"h\u00E9\u00E9\u00E9\u00E9\u00E9llo", 30.0f, "h\u00E9\u00E9..."},
      {"abc", nan, "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.text << " in " << c.max_width);
    const std::string out = elide_text(font, c.text, 10.0f, c.max_width);
    EXPECT_EQ(out, c.want);
    EXPECT_TRUE(is_valid_utf8(out));
  }
}

// Cutting one character at a time and measuring again, as the overlays' rule is worded.
std::string elide_by_remeasuring(const ui::FontAtlas& font, std::string_view text, float size, float max_width) {
  if (ui::measure_text_width(font, text, size) <= max_width) return std::string(text);
  std::string t(text);
  while (true) {
    if (t.empty()) return "...";
    if (ui::measure_text_width(font, t + "...", size) <= max_width) return t + "...";
    std::size_t cut = t.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;
    t.erase(cut);
  }
}

TEST(OverlayText, ElideAgreesWithRemeasuringEveryCutInTheShippedFont) {
  // The shipped font's advances are not round numbers, so any difference in how the widths are
  // summed would show at some limit.
  const ui::FontAtlas& font = ui::shared_font_atlas();
  const char* texts[] = {"Wingman Kessa: cover the north gate, two bandits high",
                         "Privet \u0436\u0443\u0440\u043D\u0430\u043B \u043F\u0438\u043B\u043E\u0442\u0430",
                         "\u4E2D\u6587\u804A\u5929 mixed \u00E9t\u00E9 text", "   ", "iiiiiiiiiiWWWWWWWWW"};
  for (const char* text : texts) {
    for (const float size : {11.0f, 12.96f, 19.44f}) {
      for (float w = -1.0f; w < 520.0f; w += 0.37f) {
        ASSERT_EQ(elide_text(font, text, size, w), elide_by_remeasuring(font, text, size, w))
            << text << " size " << size << " width " << w;
      }
    }
  }
}

}  // namespace
}  // namespace hud_overlay_text_test
}  // namespace hv::client
