/*
 * Checks the text-row controls that draw into a column layout. Each call adds quads to the context
 * and moves the layout's y down by the height of the row it used, so the tests read back the y
 * offset, the solid quads and the glyph count. column_context gives every case the same 1920 x
 * 1080 frame with a column starting at (100, 100), so heights and positions are measured from 100.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hv_client/tests/ui_kit_fixture.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/text_rows.hpp"

namespace hv::ui {
namespace ui_text_rows_test {
namespace {

using testing::frame;
using testing::glyph_count;
using testing::kit_context;
using testing::colour_of;
using testing::solids;

// The kit context supplies the theme and font; the column starts at x 100, y 100 with the given
// width.
UiContext column_context(float width = 800) {
  UiContext ctx = kit_context();
  frame(ctx, 1920, 1080);
  ctx.layout = LayoutColumn{100, 100, width};
  return ctx;
}

TEST(UiTextRows, DimLineAndHeadingTakeTheirHeights) {
  UiContext ctx = column_context();
  ui_dim_text_line(ctx, "menu.back");
  // The 6 is the theme's row gap, added after the dim line's own height.
  EXPECT_NEAR(ctx.layout->y - 100, 43.575f + 6, 1e-3);

  UiContext h = column_context();
  ui_section_heading(h, "menu.back");
  EXPECT_NEAR(h.layout->y - 100, 77.28125f, 1e-3);
  const auto q = solids(h.quads);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_NEAR(q[0].y0, 100 + 57.28125f, 1e-3);  // underline, 1.5 thick, alpha replaced
  EXPECT_NEAR(q[0].y1 - q[0].y0, 1.5f, 1e-5);
  EXPECT_EQ(q[0].a, 0.55f);
  EXPECT_NEAR(q[1].y0, 100 + 56.53125f, 1e-3);  // accent over the underline's start
  EXPECT_NEAR(q[1].y1, 100 + 59.53125f, 1e-3);
  EXPECT_NEAR(q[1].x1 - q[1].x0, 70, 1e-4);
  EXPECT_EQ(glyph_count(h.quads), 4u);  // "BACK", upper-cased
}

TEST(UiTextRows, WrappingSplitsAtWhiteSpaceAndNeverBreaksAWord) {
  const Colour white{1, 1, 1, 1};
  // One wrapped line is 1.15 times the font's 1.296875 line height at size 28, plus the 6 gap:
  // 41.759375 + 6 = 47.759375.
  const float line = 1.15f * 1.296875f * 28 + 6;
  struct Case {
    const char* text;
    float width;
    int lines;
    size_t glyphs;
  };
  // White space draws no glyph: "one two three four" is 3 + 3 + 5 + 4 = 15 glyphs, and at width
  // 100 "Wide", the 20 W's and "end" take three lines for 4 + 20 + 3 = 27 glyphs.
  const Case cases[] = {
      {"a  b", 800, 1, 2},
      {"  \t\n ", 800, 0, 0},                       // nothing drawn, cursor unmoved
      {"Wide WWWWWWWWWWWWWWWWWWWW end", 100, 3, 27},  // the long word alone on its line
      {"one two three four", 2000, 1, 15},
      {"one\xE2\x80\x83two", 800, 1, 6},              // an em space separates words too
  };
  for (const Case& c : cases) {
    UiContext ctx = column_context(c.width);
    ui_wrapped_text(ctx, c.text, 28, white);
    // y advances by whole lines, so zero lines leaves the cursor at 100.
    EXPECT_NEAR(ctx.layout->y - 100, line * static_cast<float>(c.lines), 1e-3) << c.text;
    EXPECT_EQ(glyph_count(ctx.quads), c.glyphs) << c.text;
  }
}

TEST(UiTextRows, StatusListColoursByState) {
  UiContext ctx = column_context();
  // States 0, 1 and 7 give each row's marker on, focus_mark and bad; the last row's text is drawn
  // in bad as well.
  const StatusItem items[] = {{"a", 0}, {"b", 1}, {"c", 7}};
  ui_status_list(ctx, items);
  const Theme& th = ctx.theme;
  const auto q = solids(ctx.quads);
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(colour_of(q[0]), th.on);
  EXPECT_EQ(colour_of(q[1]), th.focus_mark);
  EXPECT_EQ(colour_of(q[2]), th.bad);
  const UiQuad& last_text = ctx.quads.back();
  EXPECT_EQ(colour_of(last_text), th.bad);
  // Each status row is 0.8 of the 52 row height plus the 6 gap: 3 x 47.6 = 142.8.
  EXPECT_NEAR(ctx.layout->y - 100, 3 * (0.8f * 52 + 6), 1e-3);
}

TEST(UiTextRows, BusyRowStepsEveryEighthSecond) {
  struct Case {
    float time;
    bool reduce;
    int lit;
  };
  // With four markers stepping every 0.125 s, 0.3 s is step 2 (0.3 / 0.125 = 2.4) and 0.51 s is
  // step 4, which wraps to 0; reduced motion, negative time and infinity all light marker 0.
  const Case cases[] = {{0.3f, false, 2}, {0.3f, true, 0}, {0.51f, false, 0}, {-4.0f, false, 0},
                        {std::numeric_limits<float>::infinity(), false, 0}};
  for (const Case& c : cases) {
    UiContext ctx = column_context();
    ctx.time = c.time;
    ctx.reduce_motion = c.reduce;
    ui_busy_row(ctx, "Working");
    const auto q = solids(ctx.quads);
    ASSERT_EQ(q.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      const Colour want = i == c.lit ? ctx.theme.focus_mark : ctx.theme.text_dim;
      EXPECT_EQ(colour_of(q[i]), want) << c.time << " " << i;
    }
  }
}

TEST(UiTextRows, ProgressBarClampsItsFill) {
  struct Case {
    float fraction;
    float fill;
  };
  // The fill is the clamped fraction of the 800 width: 0.25 gives 200, 1.5 clamps to 800, and -0.2
  // and NaN both give 0.
  for (const Case c : {Case{1.5f, 800}, Case{-0.2f, 0}, Case{0.25f, 200},
                       Case{std::numeric_limits<float>::quiet_NaN(), 0}}) {
    UiContext ctx = column_context();
    ui_progress_bar_row(ctx, c.fraction, "left", "right", true);
    const auto q = solids(ctx.quads);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_NEAR(q[1].x1 - q[1].x0, c.fill, 1e-3) << c.fraction;
    // The fill is drawn at 0.4 of the focus colour's alpha.
    EXPECT_FLOAT_EQ(q[1].a, ctx.theme.focus_mark[3] * 0.4f);
  }
}

TEST(UiTextRows, StepListHighlightsOnlyTheCurrentStep) {
  const std::string_view one[] = {"menu.back"};
  const std::string_view three[] = {"menu.on", "menu.off", "menu.back"};
  struct Case {
    std::span<const std::string_view> steps;
    size_t current;
    size_t underlines;
    size_t glyphs;
  };
  // The missing heading key shows in brackets: 9 glyphs for "[nothing]".
  const Case cases[] = {{one, 0, 1, 9 + 4}, {three, 1, 1, 9 + 2 + 1 + 3 + 1 + 4}, {three, 5, 0, 9 + 11}};
  // The glyph total is 20 whether or not a step is current, and only the underline count changes;
  // current 5 lies past the three steps and draws no underline.
  for (const Case& c : cases) {
    UiContext ctx = column_context();
    ui_step_list(ctx, "nothing", c.steps, c.current);
    const auto q = solids(ctx.quads);
    // Every case draws one solid quad besides the underlines.
    EXPECT_EQ(q.size(), 1 + c.underlines);
    EXPECT_EQ(glyph_count(ctx.quads), c.glyphs);
  }
}

TEST(UiTextRows, StatusRowDotStandsBeforeTheStatus) {
  UiContext ctx = column_context();
  ui_status_row(ctx, "menu.back", false, "Down");
  const auto q = solids(ctx.quads);
  ASSERT_EQ(q.size(), 3u);
  const UiQuad& dot = q[2];
  EXPECT_EQ(dot.kind, kQuadRing);
  // The status text is right-aligned inside a 24 inset on each side of the 800 column, and the
  // ring's right edge sits 12 before it.
  const float status_x = 100 + 24 + (800 - 48) - measure_text_width(ctx.font, "Down", 28);
  EXPECT_NEAR(dot.x1, status_x - 12, 1e-3);
  // The false state gives the ring the bad colour.
  EXPECT_EQ(colour_of(dot), ctx.theme.bad);
}

TEST(UiTextRows, CentredTextCentresItsAdvanceWidth) {
  UiContext ctx = kit_context();
  frame(ctx, 1920, 1080);
  draw_centred_text(ctx, "Back", 0.5f, 40, Colour{1, 1, 1, 1}, 0);
  const float w = measure_text_width(ctx.font, "Back", 40);
  const Glyph b = font_glyph(ctx.font, 'B');
  // Centring uses the advance width, so the first glyph quad starts at the centred origin plus B's
  // left bearing scaled by the size 40.
  EXPECT_NEAR(ctx.quads[0].x0, (1920 - w) / 2 + b.left * 40, 1e-3);
}

}  // namespace
}  // namespace ui_text_rows_test
}  // namespace hv::ui
