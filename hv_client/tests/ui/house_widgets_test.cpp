/*
 * Tests the House widgets, each of which adds quads to a UiContext: the badge (a ring with a
 * centred row of pips), the profile row, the pick row and the colour band. Each test builds a kit
 * context, starts a frame at a window size, sets a layout column at (100, 100, 800), calls the
 * widget and inspects ctx.quads by kind, colour and position. Text is checked by drawing the
 * expected glyph run aside with text_quads and searching for it. The pick row is drawn over two
 * frames, the second carrying an Accept event for the focused row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "hv_client/tests/ui/drawn_text.hpp"
#include "hv_client/tests/ui_kit_fixture.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/house_widgets.hpp"
#include "hv_client/ui/widget.hpp"

namespace hv::ui {
namespace ui_house_widgets_test {
namespace {

using testing::colour_of;
using testing::frame;
using testing::has_run;
using testing::kit_context;
using testing::solids;
using testing::text_quads;

// Rows at (100, 100, 800) at scale 1: a standard row spans y 100..152, text 28 px.
constexpr float kHouseText = 28.0f;
// Each widget moves ctx.layout down, so the column is set again before each draw; at 800 wide the
// row's middle is x 500.
void house_column(UiContext& ctx) { ctx.layout = LayoutColumn{100, 100, 800}; }

// Channels are compared with a tolerance because gradient colours come from interpolation.
void expect_colour_near(const Colour& got, const Colour& want, const char* what) {
  for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1e-5f) << what << " channel " << k;
}

TEST(HouseBadge, RingThenPipsCentredAsOneGroup) {
  UiContext ctx = kit_context();
  frame(ctx, 1920, 1080);
  const Colour ring{0.1f, 0.2f, 0.3f, 1.0f};
  const Colour pip{0.9f, 0.8f, 0.7f, 1.0f};
  draw_house_badge(ctx, UiRect{10, 20, 100, 100}, ring, 0.2f, pip, 3);
  // One ring followed by three pips.
  ASSERT_EQ(ctx.quads.size(), 4u);
  const UiQuad& r = ctx.quads[0];
  EXPECT_EQ(r.kind, kQuadRing);
  EXPECT_FLOAT_EQ(r.p1, 0.5f);  // a ring is never thinner than half a pixel
  EXPECT_EQ((UiRect{r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0}), (UiRect{10, 20, 100, 100}));
  // Pips of 11.5 px, 8.05 px apart: a group 50.6 px wide, centred both ways.
  const float e = 11.5f;
  for (size_t i = 0; i < 3; ++i) {
    const UiQuad& q = ctx.quads[1 + i];
    EXPECT_EQ(q.kind, kQuadSolid);
    // The group of 3 × 11.5 + 2 × 8.05 = 50.6 px starts (100 − 50.6) / 2 = 24.7 in, and each next
    // pip is 1.7 pip widths (19.55 px) further.
    EXPECT_NEAR(q.x0, 10 + 24.7f + static_cast<float>(i) * 1.7f * e, 1e-3f) << i;
    EXPECT_NEAR(q.x1 - q.x0, e, 1e-3f);
    EXPECT_NEAR(q.y0, 20 + (100 - e) / 2, 1e-3f);
    EXPECT_EQ(colour_of(q), pip);
  }
  ctx.quads.clear();
  // With zero pips only the ring is drawn.
  draw_house_badge(ctx, UiRect{10, 20, 100, 100}, ring, 4, pip, 0);
  EXPECT_EQ(ctx.quads.size(), 1u);
}

// The profile's row: label, badge and name at their places; past the last House the badge keeps
// five pips in the last colour; without a House an empty dim ring.
TEST(HouseRow, BadgeAndTextsAtTheirPlaces) {
  struct Case {
    bool has;
    uint64_t house;
    size_t pips;
    Colour colour;
  };
  UiContext probe = kit_context();
  const Theme& th = probe.theme;
  // House 1 shows two pips in houses[1]; House 7 is past the last and shows five in houses[4]; no
  // House shows a bare ring in text_dim.
  for (const Case c : {Case{true, 1, 2, th.houses[1]}, Case{true, 7, 5, th.houses[4]}, Case{false, 0, 0, th.text_dim}}) {
    UiContext ctx = kit_context();
    frame(ctx, 1920, 1080);
    house_column(ctx);
    ui_house_row(ctx, "House", c.has, c.house, "Strand");
    // A standard row is 52 tall, so the next row starts at 152 plus the gap.
    EXPECT_FLOAT_EQ(ctx.layout->y, 152 + th.row_gap);
    std::vector<UiQuad> rings;
    for (const UiQuad& q : ctx.quads) {
      if (q.kind == kQuadRing) rings.push_back(q);
    }
    ASSERT_EQ(rings.size(), 1u);
    // The ring sits 16 px right of the column's middle (100 + 400) and, being 16 px tall, is
    // centred in the 52 px row at y 118.
    EXPECT_FLOAT_EQ(rings[0].x0, 100 + 400 + 16);
    EXPECT_FLOAT_EQ(rings[0].y0, 100 + (52 - 16) / 2.0f);
    EXPECT_FLOAT_EQ(rings[0].p1, 2.24f);
    EXPECT_EQ(colour_of(rings[0]), c.colour);
    // The pips are the solids after the ring, in the ring's colour.
    const auto all = solids(ctx.quads);
    const auto ring_at = std::find_if(all.begin(), all.end(), [](const UiQuad& q) { return q.kind == kQuadRing; });
    // Counts the solids after the ring, which should be exactly the case's pips.
    EXPECT_EQ(static_cast<size_t>(all.end() - ring_at - 1), c.pips) << c.house;
    for (auto it = ring_at + 1; it != all.end(); ++it) EXPECT_EQ(colour_of(*it), c.colour);
    // The label fills x 116..500, left-aligned and dim; the name fills 542..900 in the normal text
    // colour.
    EXPECT_TRUE(has_run(ctx.quads, text_quads(ctx, "House", UiRect{116, 100, 384, 52}, kHouseText, th.text_dim, -1)));
    EXPECT_TRUE(has_run(ctx.quads, text_quads(ctx, "Strand", UiRect{542, 100, 358, 52}, kHouseText, th.text, -1)));
  }
}

TEST(HousePickRow, ChosenIsASolidDiscWithWellPipsAndAcceptActivates) {
  for (const bool chosen : {true, false}) {
    UiContext ctx = kit_context();
    frame(ctx, 1920, 1080);
    const Theme& th = ctx.theme;
    // The row's id is focused before drawing, so the Accept in the second frame reaches this row.
    ctx.focus = widget_id(ctx, "house.lumen");
    house_column(ctx);
    EXPECT_FALSE(ui_house_pick_row(ctx, "house.lumen", "house.lumen.motto", chosen, 3));
    std::vector<UiQuad> rings;
    for (const UiQuad& q : ctx.quads) {
      if (q.kind == kQuadRing) rings.push_back(q);
    }
    ASSERT_EQ(rings.size(), 1u);
    // The disc is 0.66 of the 52 px row: 34.32 px.
    const float D = 0.66f * 52;
    EXPECT_NEAR(rings[0].x0, 100 + th.padding / 2 + 6, 1e-3f);
    EXPECT_NEAR(rings[0].x1 - rings[0].x0, D, 1e-3f);
    // When chosen, the ring is as thick as it is wide, so it draws as a solid disc; otherwise it
    // is a ring 0.14 of its width thick.
    EXPECT_NEAR(rings[0].p1, chosen ? D : 0.14f * D, 1e-3f);
    EXPECT_EQ(colour_of(rings[0]), th.houses[3]);
    const auto all = solids(ctx.quads);
    const auto ring_at = std::find_if(all.begin(), all.end(), [](const UiQuad& q) { return q.kind == kQuadRing; });
    ASSERT_GE(all.end() - ring_at, 5);
    // The four pips after the ring are drawn in the well colour on a chosen disc and in the House
    // colour otherwise.
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(colour_of(ring_at[k]), chosen ? th.well : th.houses[3]) << k;

    // Text runs from half a padding past the disc to half a padding short of x 900; the name takes
    // 26 % and the motto the rest, right-aligned.
    const float left = 100 + th.padding / 2 + 6 + D + th.padding / 2;
    const float right = 900 - th.padding / 2;
    const float name_w = 0.26f * (right - left);
    EXPECT_TRUE(has_run(ctx.quads, text_quads(ctx, "Lumen", UiRect{left, 100, name_w, 52}, kHouseText, th.text, -1)));
    const float motto_x = left + name_w + th.padding / 2;
    EXPECT_TRUE(has_run(ctx.quads, text_quads(ctx, "Burn bright.", UiRect{motto_x, 100, right - motto_x, 52},
                                              kHouseText, th.text_dim, 1)));

    frame(ctx, 1920, 1080, {UiInputEvent::nav(NavAction::Accept)});
    house_column(ctx);
    // In the second frame Accept activates the focused row, which returns true and consumes
    // ctx.accept.
    EXPECT_TRUE(ui_house_pick_row(ctx, "house.lumen", "house.lumen.motto", chosen, 3));
    EXPECT_FALSE(ctx.accept);
  }
}

TEST(HouseColourBand, PatchworkForHouseTwoAndGradientsForTheRest) {
  const std::array<Colour, 4> patchwork{{{0.878f, 0.478f, 0.188f, 1.0f},
                                         {0.184f, 0.659f, 0.627f, 1.0f},
                                         {0.89f, 0.718f, 0.227f, 1.0f},
                                         {0.541f, 0.373f, 0.816f, 1.0f}}};
  struct Gradient {
    uint64_t house;
    Colour from, to;
  };
  const Gradient gradients[] = {
      {0, {0.718f, 0.769f, 1.0f, 1.0f}, {0.357f, 0.424f, 1.0f, 1.0f}},
      {1, {0.184f, 0.749f, 0.608f, 1.0f}, {0.024f, 0.314f, 0.247f, 1.0f}},
      {3, {1.0f, 0.941f, 0.659f, 1.0f}, {0.89f, 0.655f, 0.106f, 1.0f}},
      {4, {0.878f, 0.251f, 0.984f, 1.0f}, {0.102f, 0.043f, 0.149f, 1.0f}},
      {7, {0.878f, 0.251f, 0.984f, 1.0f}, {0.102f, 0.043f, 0.149f, 1.0f}},
  };
  // Draws a 280 × 44 band for one House at a window size and checks that the column moved down by
  // (44 + row_gap) times the UI scale.
  const auto band = [](uint64_t house, float scale_w, float scale_h) {
    UiContext ctx = kit_context();
    frame(ctx, static_cast<uint32_t>(scale_w), static_cast<uint32_t>(scale_h));
    house_column(ctx);
    ui_house_colour_band(ctx, house, 280, 44);
    EXPECT_NEAR(ctx.layout->y, 100 + (44 + ctx.theme.row_gap) * ctx.scale, 1e-3f);
    return ctx.quads;
  };
  // House 2 is a patchwork: 24 segments, six per colour block, each 280 / 24 px wide.
  const std::vector<UiQuad> tessel = band(2, 1920, 1080);
  ASSERT_EQ(tessel.size(), 24u);
  for (size_t i = 0; i < 24; ++i) {
    EXPECT_EQ(colour_of(tessel[i]), patchwork[i / 6]) << i;
    EXPECT_NEAR(tessel[i].x0, 100 + static_cast<float>(i) * 280.0f / 24, 1e-3f);
    EXPECT_NEAR(tessel[i].y1 - tessel[i].y0, 44, 1e-3f);
  }
  for (const Gradient& g : gradients) {
    const std::vector<UiQuad> q = band(g.house, 1920, 1080);
    ASSERT_EQ(q.size(), 24u);
    expect_colour_near(colour_of(q.front()), g.from, "first segment");
    expect_colour_near(colour_of(q.back()), g.to, "last segment");
    Colour mid{};
    // Segment k of the 24 lies k / 23 of the way between the end colours, so segment 12 sits at 12
    // / 23.
    for (size_t k = 0; k < 4; ++k) mid[k] = g.from[k] + (12.0f / 23) * (g.to[k] - g.from[k]);
    expect_colour_near(colour_of(q[12]), mid, "segment 12");
  }
  // In a tiny window every segment keeps a pixel.
  const std::vector<UiQuad> tiny = band(0, 40, 22);
  for (const UiQuad& q : tiny) EXPECT_GE(q.x1 - q.x0, 1.0f);
}

}  // namespace
}  // namespace ui_house_widgets_test
}  // namespace hv::ui
