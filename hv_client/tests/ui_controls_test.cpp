/*
 * Checks the standard controls against a kit context from the shared fixture: the eased focus
 * highlight and divider, reduced motion, row layout, how accept and pointer presses activate
 * buttons, label placement, the icon and hero-card buttons, outlines and upper-casing. Each
 * control is called after a frame begins. A focus set by hand between the frame and the call
 * applies to a widget registered in the frame before.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "hv_client/tests/ui_kit_fixture.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/widget.hpp"

namespace hv::ui {
namespace ui_controls_test {
namespace {

using testing::frame;
using testing::kit_context;
using testing::solids;

TEST(UiControlFrame, FocusFadesInOverEaseTimeAndDividerFadesOut) {
  UiContext ctx = kit_context();
  ASSERT_FLOAT_EQ(ctx.theme.focus_ease_s, 0.12f);
  // With focus_ease_s 0.12, one step of 1/60 s covers (1/60) / 0.12 = 1/7.2 = 0.1389 of the way to
  // 1.
  const float dt = 1.0f / 60.0f;
  frame(ctx, 1920, 1080, {}, dt);
  ui_button(ctx, "menu.back");
  ASSERT_EQ(solids(ctx.quads).size(), 2u);  // background and divider at rest
  const uint64_t id = widget_id(ctx, "menu.back");

  struct Want {
    float v;
    size_t quads;
  };
  // v after each focused frame: v += (1 - v) / 7.2.
  const Want wants[] = {{0.1389f, 8}, {0.2585f, 8}, {0.3614f, 8}, {0.4501f, 8}, {0.5265f, 7}};
  // Second step: 0.1389 + (1 - 0.1389) / 7.2 = 0.2585. Once v passes 0.5, the divider's alpha 0.35
  // (1 - 2v) is no longer positive and the divider is not drawn, which drops the count from 8 to
  // 7.
  for (const Want& w : wants) {
    frame(ctx, 1920, 1080, {}, dt);
    // Focus is set after the frame began and before the call, on an id registered the frame
    // before.
    ctx.focus = id;
    ui_button(ctx, "menu.back");
    EXPECT_NEAR(ctx.focus_fade.at(id), w.v, 1e-4);
    const auto q = solids(ctx.quads);
    ASSERT_EQ(q.size(), w.quads);
    EXPECT_NEAR(q[1].a, ctx.theme.control_focus_bg[3] * w.v, 1e-4);  // overlay
    EXPECT_NEAR(q[2].a, w.v, 1e-4);                                    // focus bar
    if (w.quads == 8) {
      EXPECT_NEAR(q[7].a, 0.35f * (1 - 2 * w.v), 1e-4);  // divider
    }
  }
  // The first frame's divider in the figures the rule is stated with.
  EXPECT_NEAR(0.35f * (1 - 2 * 0.1389f), 0.2528f, 1e-4);
}

TEST(UiControlFrame, ReducedMotionAndFirstSightShowTheStateAtOnce) {
  UiContext ctx = kit_context();
  ctx.reduce_motion = true;
  frame(ctx, 1920, 1080, {}, 1.0f / 60.0f);
  ui_button(ctx, "menu.back");
  const uint64_t id = widget_id(ctx, "menu.back");
  frame(ctx, 1920, 1080, {}, 1.0f / 60.0f);
  ctx.focus = id;
  ui_button(ctx, "menu.back");
  // Reduced motion jumps v to 1, so the divider is already gone: 7 quads.
  EXPECT_EQ(ctx.focus_fade.at(id), 1.0f);
  EXPECT_EQ(solids(ctx.quads).size(), 7u);

  // A control seen for the first time while it holds the focus is drawn fully focused.
  UiContext fresh = kit_context();
  frame(fresh, 1920, 1080, {}, 1.0f / 60.0f);
  fresh.focus = widget_id(fresh, "menu.quick");
  ui_button(fresh, "menu.quick");
  EXPECT_EQ(solids(fresh.quads).size(), 7u);

  // A frame step of 0 keeps v where it is.
  UiContext still = kit_context();
  frame(still, 1920, 1080);
  ui_button(still, "menu.back");
  frame(still, 1920, 1080);
  still.focus = widget_id(still, "menu.back");
  ui_button(still, "menu.back");
  EXPECT_EQ(still.focus_fade.at(widget_id(still, "menu.back")), 0.0f);
}

TEST(UiControlFrame, RowHeightFollowsScaleWithTextFloor) {
  struct Case {
    float scale, height;
  };
  // 52 px at scale 1; at 0.6667 the row is 52 x 0.6667 = 34.668 px.
  for (const Case c : {Case{1.0f, 52.0f}, Case{0.6667f, 34.6684f}}) {
    UiContext ctx = kit_context();
    frame(ctx, 1920, 1080);
    ctx.scale = c.scale;
    const UiRect r = standard_row(ctx);
    EXPECT_NEAR(r.h, c.height, 1e-3) << c.scale;
    EXPECT_EQ(r.x, 24.0f);
    EXPECT_EQ(r.y, 24.0f);
    // The layout cursor moves down by the row plus a 6 px gap times the scale: at scale 1, 24 + 52
    // + 6 = 82.
    EXPECT_NEAR(ctx.layout->y, 24.0f + c.height + 6.0f * c.scale, 1e-3);
  }
}

TEST(UiButtons, OneAcceptActivatesOneFocusedWidget) {
  UiContext ctx = kit_context();
  frame(ctx, 1920, 1080);
  ui_button(ctx, "menu.quick");
  ui_button(ctx, "menu.back");
  const uint64_t second = widget_id(ctx, "menu.back");
  frame(ctx, 1920, 1080, {UiInputEvent::nav(NavAction::Accept)});
  ctx.focus = second;
  // An unfocused button returns false and leaves the accept for later controls.
  EXPECT_FALSE(ui_button(ctx, "menu.quick"));
  EXPECT_TRUE(ui_button(ctx, "menu.back"));
  // The focused button consumed the accept.
  EXPECT_FALSE(ctx.accept);
  EXPECT_FALSE(ui_secondary_button(ctx, "menu.back"));  // the same press does not count twice
}

TEST(UiButtons, DisabledValueRowConsumesAcceptAndReturnsFalse) {
  UiContext ctx = kit_context();
  frame(ctx, 1920, 1080);
  ui_value_button_row(ctx, "row", "Label", "Value", false);
  frame(ctx, 1920, 1080, {UiInputEvent::nav(NavAction::Accept)});
  ctx.focus = widget_id(ctx, "row");
  // Disabled, the row still takes the accept, so no later control sees it, yet it reports false.
  EXPECT_FALSE(ui_value_button_row(ctx, "row", "Label", "Value", false));
  EXPECT_FALSE(ctx.accept);

  frame(ctx, 1920, 1080, {UiInputEvent::nav(NavAction::Accept)});
  ctx.focus = widget_id(ctx, "row");
  EXPECT_TRUE(ui_value_button_row(ctx, "row", "Label", "Value", true));
}

TEST(UiButtons, ClickActivatesAndDisabledRowNeverRegisters) {
  UiContext ctx = kit_context();
  frame(ctx, 1920, 1080, {UiInputEvent::pointer_move(100, 40), UiInputEvent::pointer_button(true)});
  ui_disabled_row(ctx, "menu.quick");  // 24..76: under the pointer, yet it takes nothing
  EXPECT_TRUE(ctx.widgets.empty());
  // The outlined button is the next layout row, below the pointer, so it is not clicked.
  EXPECT_TRUE(ui_outlined_button(ctx, "menu.back") == false);
  // A release then a press gives a new press in this frame; the layout starts over, so the styled
  // button now takes the row under y 40.
  frame(ctx, 1920, 1080, {UiInputEvent::pointer_button(false), UiInputEvent::pointer_button(true)});
  EXPECT_TRUE(ui_styled_button(ctx, "menu.back", true));
}

TEST(UiButtons, ListStyleMovesButtonLabelsLeftButNotStyledOnes) {
  UiContext ctx = kit_context();
  frame(ctx, 1920, 1080);
  ctx.list_style = true;
  ctx.layout = LayoutColumn{100, 100, 800};
  ui_button(ctx, "menu.back");
  const size_t first_glyph = 2;  // after background and divider
  const Glyph b = font_glyph(ctx.font, 'B');
  // List style sets the label 24 px in from the row's left, and the glyph quad begins its left
  // bearing times the 28 px text size further on.
  EXPECT_NEAR(ctx.quads[first_glyph].x0, 100 + 24 + b.left * 28, 1e-3);

  ctx.quads.clear();
  ui_styled_button(ctx, "menu.back", false);
  const float width = measure_text_width(ctx.font, "Back", 28);
  // A styled button keeps its label centred in the 800 px row.
  EXPECT_NEAR(ctx.quads[first_glyph].x0, 100 + (800 - width) / 2 + b.left * 28, 1e-3);
}

TEST(UiButtons, IconMenuButtonLeavesRoomForItsNote) {
  UiContext ctx = kit_context();
  frame(ctx, 1920, 1080);
  ctx.layout = LayoutColumn{0, 0, 600};
  ui_icon_menu_button(ctx, "menu.back", "icon_play", "");
  ASSERT_EQ(ctx.sprites.size(), 1u);
  // The icon sits 20 px in and is 0.62 of the 52 px row height wide.
  EXPECT_NEAR(ctx.sprites[0].x0, 20, 1e-4);
  EXPECT_NEAR(ctx.sprites[0].x1 - ctx.sprites[0].x0, 0.62f * 52, 1e-4);
  // A note wider than the room cuts the label short; without one the label has w - 96 s.
  const size_t plain = ctx.quads.size();
  ctx.quads.clear();
  ui_icon_menu_button(ctx, "menu.back", "icon_play", std::string(60, 'W'));
  // plain - 2 leaves out the background and divider, leaving the label glyphs; fewer than those
  // plus 60 means text was cut to make room.
  EXPECT_LT(testing::glyph_count(ctx.quads), plain - 2 + 60);
}

TEST(UiButtons, HeroCardStaysInsideTheCanvas) {
  struct Case {
    UiRect card;
    float x, w;
  };
  const Case cases[] = {
      {{100, 200, 600, 160}, 100, 600},     // fits as placed
      {{1500, 200, 600, 160}, 1296, 600},   // pushed left to keep 24 from the right edge
      {{100, 200, 2000, 160}, 0, 1872},     // narrowed to canvas - 48, never left of the canvas
  };
  for (const Case& c : cases) {
    UiContext ctx = kit_context();
    frame(ctx, 1920, 1080);
    ui_hero_card_button(ctx, "card", c.card, "icon_play", "menu.quick", "menu.back");
    ASSERT_FALSE(ctx.widgets.empty());
    // Second case: 1500 + 600 overruns 1920 - 24 = 1896, so x becomes 1896 - 600 = 1296.
    EXPECT_NEAR(ctx.widgets[0].rect.x, c.x, 1e-3) << c.card.x;
    EXPECT_NEAR(ctx.widgets[0].rect.w, c.w, 1e-3) << c.card.w;
    // The hero card leaves ctx.layout empty afterwards.
    EXPECT_FALSE(ctx.layout.has_value());
    EXPECT_EQ(ctx.quads[0].p3, 4.0f);  // cut at the bottom right only
  }
}

TEST(UiButtons, OutlineRectCoversEachEdgeOnce) {
  UiContext ctx = kit_context();
  frame(ctx, 1920, 1080);
  draw_outline_rect_width(ctx, UiRect{10, 20, 100, 50}, 2, Colour{1, 1, 1, 1});
  ASSERT_EQ(ctx.quads.size(), 4u);
  float area = 0;
  for (const UiQuad& q : ctx.quads) area += (q.x1 - q.x0) * (q.y1 - q.y0);
  // Four strips of width 2 around 100 x 50 cover 5000 - 96 x 46 = 584 square px, so no corner is
  // counted twice.
  EXPECT_FLOAT_EQ(area, 100 * 50 - 96 * 46);
}

TEST(UiText, UpperCasingIsFullUnicode) {
  EXPECT_EQ(ui_upper("straße café"), "STRASSE CAFÉ");
  // A capital the atlas lacks still lays out, as '?'.
  UiContext ctx = kit_context();
  // The capital of this letter has no glyph in the atlas, so its width is the '?' advance times
  // the size.
  const std::string upper = ui_upper("ǆ");
  EXPECT_EQ(measure_text_width(ctx.font, upper, 10), font_glyph(ctx.font, '?').advance * 10);
}

}  // namespace
}  // namespace ui_controls_test
}  // namespace hv::ui
