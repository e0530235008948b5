/*
 * Tests the scope screen's drawing kit one helper at a time: labels aligned by measured width,
 * segment bars, colour mixing, outline rectangles given in metres, chips and count pips. Each test
 * builds a fresh quad list. Where text matters, it also makes a TextTap before the draw, and the
 * tap collects the texts that draw lays out. Results are read back in design units through the
 * fixture's helpers, with positions compared within 1e-3.
 */
#include "hv_client/hud/scope_kit.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "hv_client/tests/hud/scope_fixture.hpp"

namespace hv::client {
namespace hud_scope_kit_test {
namespace {

using test::colour_near;
using test::near;
using test::plain_rects;

TEST(ScopeKit, LabelsAlignByTheirMeasuredWidthAndSitOnTheScreensBaseline) {
  const ui::FontAtlas& font = ui::shared_font_atlas();
  const float w = ui::measure_text_width(font, "RNG 42", 1.0f);
  struct Case {
    ScopeAlign align;
    float expected_left;
  };
  // "RNG 42" at size 12 measures w em per unit size. Left alignment keeps x at 100, right
  // alignment moves the left edge back by the full width 12w, and centre alignment moves it back
  // by half, 6w.
  for (const Case& c : {Case{ScopeAlign::Left, 100.0f}, Case{ScopeAlign::Right, 100.0f - 12.0f * w},
                        Case{ScopeAlign::Centre, 100.0f - 6.0f * w}}) {
    ui::TextTap tap;
    std::vector<ui::UiQuad> quads;
    draw_scope_label(quads, {"RNG 42", 100.0f, 50.0f, 12.0f, c.align, kScopeAmber});
    ASSERT_EQ(tap.texts().size(), 1u);
    const test::ScopeText t = test::in_design_units(tap.texts()[0]);
    EXPECT_NEAR(t.left, c.expected_left, 1e-3f);
    EXPECT_NEAR(t.size, 12.0f, 1e-4f);
    // The baseline is 0.643 em below y, whatever the font's own ascent.
    EXPECT_NEAR(t.top + font.ascent * 12.0f, 50.0f + 0.643f * 12.0f, 1e-3f);
    EXPECT_EQ(t.colour, kScopeAmber);
    // A label appends quads as well as the tapped text.
    EXPECT_FALSE(quads.empty());
  }
}

TEST(ScopeKit, EmptyLabelDrawsNothingAndAnUnknownCharacterIsMeasuredAsTheQuestionMark) {
  std::vector<ui::UiQuad> quads;
  {
    ui::TextTap tap;
    draw_scope_label(quads, {"", 10.0f, 10.0f, 11.0f, ScopeAlign::Right, kScopeAmber});
    EXPECT_TRUE(tap.texts().empty());
    EXPECT_TRUE(quads.empty());
  }
  ui::TextTap tap;
  // The font lacks this code point, so the right-aligned left edge must move back by exactly one
  // '?' advance at size 10.
  draw_scope_label(quads, {"\xE2\x98\x83", 100.0f, 10.0f, 10.0f, ScopeAlign::Right, kScopeAmber});  // a snowman
  ASSERT_EQ(tap.texts().size(), 1u);
  const float q = ui::font_glyph(ui::shared_font_atlas(), '?').advance;
  EXPECT_NEAR(test::in_design_units(tap.texts()[0]).left, 100.0f - 10.0f * q, 1e-3f);
}

TEST(ScopeKit, SegmentBarFillsWholeSegmentsThenMixesThePartOne) {
  const ScopePalette& p = kScopeGreen;
  std::vector<ui::UiQuad> quads;
  // Ten segments across 100 units starting at x 10 give a pitch of 10. Fraction 0.55 covers 5.5
  // segments: segments 0 to 4 are full amber, segment 5 is dark mixed halfway toward amber, and 6
  // to 9 stay dark.
  scope_segment_bar(p, quads, 10.0f, 20.0f, 100.0f, 6.0f, 10, 0.55, kScopeAmber);
  const auto rects = plain_rects(quads);
  ASSERT_EQ(rects.size(), 10u);
  // The half-mix of dark and amber over components 0 to 3. Only the first three are compared, with
  // alpha set to 1.
  const MixedComponents half = mix_components(p.dark, kScopeAmber, 0.5f, 0, 4);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    SCOPED_TRACE(i);
    // Each segment takes four fifths of its 10-unit pitch.
    EXPECT_NEAR(rects[i].x0, 10.0f + 10.0f * static_cast<float>(i), 1e-3f);
    EXPECT_NEAR(rects[i].x1 - rects[i].x0, 8.0f, 1e-3f);
    EXPECT_NEAR(rects[i].y0, 20.0f, 1e-3f);
    EXPECT_NEAR(rects[i].y1, 26.0f, 1e-3f);
    ui::Colour expected = i < 5 ? kScopeAmber : p.dark;
    if (i == 5) expected = {half.values[0], half.values[1], half.values[2], 1.0f};
    EXPECT_TRUE(colour_near(rects[i].colour, expected));
  }
}

TEST(ScopeKit, SegmentBarHoldsItsFractionAndTintsOnlyTheBrightColour) {
  const ScopePalette& p = kScopeRed;
  // The colour expected when the bar is drawn in the palette's bright. Each channel is a weighted
  // sum of bright and accent with its own weights, and alpha is 1.
  const ui::Colour tinted{0.55f * p.bright[0] + 0.25f * p.accent[0], 0.8f * p.bright[1] + 0.15f * p.accent[1],
                          0.45f * p.bright[2] + 0.2f * p.accent[2], 1.0f};
  struct Case {
    double fraction;
    ui::Colour colour;
    ui::Colour first, last;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A fraction above 1 fills every segment. A fraction below 0 or NaN fills none, so both ends
  // stay dark. A colour other than bright, here the warning red, is used unchanged.
  for (const Case& c : {Case{1.7, p.bright, tinted, tinted}, Case{-0.3, p.bright, p.dark, p.dark},
                        Case{nan, kScopeAmber, p.dark, p.dark}, Case{1.0, kScopeWarningRed, kScopeWarningRed,
                                                                     kScopeWarningRed}}) {
    SCOPED_TRACE(c.fraction);
    std::vector<ui::UiQuad> quads;
    scope_segment_bar(p, quads, 0.0f, 0.0f, 50.0f, 5.0f, 5, c.fraction, c.colour);
    const auto rects = plain_rects(quads);
    ASSERT_EQ(rects.size(), 5u);
    EXPECT_TRUE(colour_near(rects.front().colour, c.first));
    EXPECT_TRUE(colour_near(rects.back().colour, c.last));
  }
  std::vector<ui::UiQuad> none;
  // With zero segments nothing is drawn.
  scope_segment_bar(p, none, 0.0f, 0.0f, 50.0f, 5.0f, 0, 0.5, p.bright);
  EXPECT_TRUE(none.empty());
}

TEST(ScopeKit, MixComponentsTakesTheAskedRange) {
  const ui::Colour a{0.0f, 0.2f, 0.4f, 1.0f};
  const ui::Colour b{1.0f, 0.6f, 0.4f, 0.0f};
  // Components 1 to 3 at t = 0.25 give 0.2 + 0.25 × 0.4 = 0.3, then 0.4 unchanged, then alpha 1 +
  // 0.25 × (0 − 1) = 0.75, so size is 3.
  const MixedComponents m = mix_components(a, b, 0.25f, 1, 4);
  ASSERT_EQ(m.size, 3u);
  EXPECT_FLOAT_EQ(m.values[0], 0.3f);
  EXPECT_FLOAT_EQ(m.values[1], 0.4f);
  EXPECT_FLOAT_EQ(m.values[2], 0.75f);
  // Components 2 to 5 run past the four channels, so the call must abort with a message naming
  // mix_components.
  EXPECT_DEATH(mix_components(a, b, 0.5f, 2, 5), "mix_components");
}

TEST(ScopeKit, OutlineRectMapsMetresOntoThePage) {
  std::vector<ui::UiQuad> quads;
  // Centre (52, 79) at 0.5 units per metre maps x −10..10 m to 47..57 and y −20..40 m to 69..99.
  // Each edge is a bar 0.4 units thick.
  scope_outline_rect(quads, {52.0f, 79.0f}, 0.5f, kScopeAmber, -10.0f, -20.0f, 10.0f, 40.0f);
  const auto r = plain_rects(quads);
  ASSERT_EQ(r.size(), 4u);
  // top, bottom, left, right; the page rectangle spans (47, 69)..(57, 99).
  EXPECT_TRUE(near(r[0].x0, 47) && near(r[0].y0, 69) && near(r[0].x1, 57) && near(r[0].y1, 69.4f));
  EXPECT_TRUE(near(r[1].x0, 47) && near(r[1].y0, 99) && near(r[1].x1, 57) && near(r[1].y1, 99.4f));
  EXPECT_TRUE(near(r[2].x0, 47) && near(r[2].y0, 69) && near(r[2].x1, 47.4f) && near(r[2].y1, 99));
  EXPECT_TRUE(near(r[3].x0, 57) && near(r[3].y0, 69) && near(r[3].x1, 57.4f) && near(r[3].y1, 99));
}

TEST(ScopeKit, ChipIsFilledWhenLitAndOutlinedOtherwise) {
  const ScopePalette& p = kScopeBlue;
  for (const bool lit : {true, false}) {
    ui::TextTap tap;
    std::vector<ui::UiQuad> quads;
    // At x 74 the chip spans 74..95 from y 136, so its label centres on 84.5. When lit, it draws
    // one filled quad in bright with the label in the background colour. When unlit, it draws four
    // outline quads in muted.
    scope_chip(p, quads, "MSL", 74.0f, lit);
    const auto rects = plain_rects(quads);
    ASSERT_EQ(rects.size(), lit ? 1u : 4u);
    EXPECT_EQ(rects[0].colour, lit ? p.bright : p.muted);
    EXPECT_TRUE(near(rects[0].x0, 74.0f) && near(rects[0].y0, 136.0f) && near(rects[0].x1, 95.0f));
    const auto label = test::find_text(tap, "MSL");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->colour, lit ? p.background : p.muted);
    EXPECT_NEAR((label->left + test::right_edge(*label)) / 2.0f, 84.5f, 1e-3f);
  }
}

TEST(ScopeKit, CountPipsShowPipsUpToTheLimitAndANumberAbove) {
  const ScopePalette& p = kScopeGreen;
  struct Case {
    uint32_t capacity, count, limit;
    const char* number;  // nullptr: pips
    std::size_t lit, unlit;
  };
  // When capacity exceeds the limit, the count is printed as a number at x 99 instead of pips.
  // Otherwise one pip is drawn per unit of capacity and the first count of them are lit. A count
  // beyond capacity lights them all, and capacity 0 draws nothing.
  for (const Case& c : {Case{5, 3, 4, "3", 0, 0}, Case{9, 0, 8, "0", 0, 0}, Case{4, 1, 4, nullptr, 1, 3},
                        Case{0, 0, 4, nullptr, 0, 0}, Case{4, 7, 4, nullptr, 4, 0}}) {
    SCOPED_TRACE(c.capacity);
    ui::TextTap tap;
    std::vector<ui::UiQuad> quads;
    scope_count_pips(p, quads, 99.0f, c.capacity, c.count, c.limit);
    if (c.number) {
      ASSERT_EQ(tap.texts().size(), 1u);
      const test::ScopeText t = test::in_design_units(tap.texts()[0]);
      EXPECT_EQ(t.text, c.number);
      EXPECT_NEAR(t.left, 99.0f, 1e-3f);
      // The number is muted when the count is zero.
      EXPECT_EQ(t.colour, c.count > 0 ? p.bright : p.muted);
      EXPECT_TRUE(plain_rects(quads).empty());
      continue;
    }
    EXPECT_TRUE(tap.texts().empty());
    const auto rects = plain_rects(quads);
    ASSERT_EQ(rects.size(), c.lit + c.unlit);
    for (std::size_t j = 0; j < rects.size(); ++j) {
      // Pips step 8.5 units and are 5 wide. Lit pips are bright and unlit pips dark.
      EXPECT_NEAR(rects[j].x0, 99.0f + 8.5f * static_cast<float>(j), 1e-3f);
      EXPECT_NEAR(rects[j].x1 - rects[j].x0, 5.0f, 1e-3f);
      EXPECT_EQ(rects[j].colour, j < c.lit ? p.bright : p.dark);
    }
  }
}

}  // namespace
}  // namespace hud_scope_kit_test
}  // namespace hv::client
