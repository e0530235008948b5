/*
 * Checks how register_widget turns one frame's input into responses. Ids come from the scope parts
 * and the label, the pointer hits half-open rectangles, hover gives focus only when the pointer
 * moved, an open drop-down keeps the pointer for its owner, and left/right steps go to the focused
 * adjustable widget. State carries from frame to frame in the same UiContext, and each test calls
 * begin_ui_frame before registering that frame's widgets.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "hv_client/ui/context.hpp"
#include "hv_client/ui/widget.hpp"

namespace hv::ui {
namespace ui_widget_test {
namespace {

using Parts = std::vector<std::string_view>;

TEST(UiWidget, IdsHashEveryPartAndItsBoundary) {
  // These pinned hashes differ for the empty list, for one empty part, and for "a","b" against
  // "ab", so the part boundaries enter the hash.
  EXPECT_EQ(widget_id_of_parts(Parts{}), 0xcbf29ce484222325ull);
  EXPECT_EQ(widget_id_of_parts(Parts{""}), 0xaf64724c8602eb6eull);
  EXPECT_EQ(widget_id_of_parts(Parts{"a", "b"}), 0xd2b371819297f98aull);
  EXPECT_EQ(widget_id_of_parts(Parts{"ab"}), 0xe7202e190542452full);
  EXPECT_NE(widget_id_of_parts(Parts{"ab", "c"}), widget_id_of_parts(Parts{"a", "bc"}));

  UiContext ctx;
  EXPECT_EQ(widget_id(ctx, "menu.back"), widget_id_of_parts(Parts{"menu.back"}));
  ctx.id_scope = {"a"};
  // widget_id hashes the context's id_scope parts, then the label.
  EXPECT_EQ(widget_id(ctx, "b"), widget_id_of_parts(Parts{"a", "b"}));
}

// Starts one 1920 x 1080 frame at time 0 on a fresh context that has its two text sizes set and
// the given events queued.
UiContext frame_with(std::vector<UiInputEvent> events) {
  UiContext ctx;
  ctx.theme.text_size = 28;
  ctx.theme.min_text_px = 16;
  begin_ui_frame(ctx, 1920, 1080, events, 0.0f);
  return ctx;
}

TEST(UiWidget, PointerHitsTheRectangleWithoutItsRightAndBottomEdges) {
  const UiRect r{10, 20, 100, 40};
  struct Case {
    float x, y;
    bool inside;
  };
  // The rectangle spans x 10 to 110 and y 20 to 60, counting its left and top edges but not its
  // right and bottom edges.
  const Case cases[] = {{10, 20, true}, {109.99f, 59.99f, true}, {110, 30, false}, {50, 60, false},
                        {9.99f, 30, false}, {50, 19.99f, false}};
  for (const Case& c : cases) {
    UiContext ctx = frame_with({UiInputEvent::pointer_move(c.x, c.y), UiInputEvent::pointer_button(true)});
    const WidgetResponse w = register_widget(ctx, "w", false, r);
    EXPECT_EQ(w.clicked, c.inside) << c.x << "," << c.y;
    EXPECT_EQ(w.focused, c.inside) << c.x << "," << c.y;
  }
}

TEST(UiWidget, HoverFocusesOnlyWhenThePointerMoved) {
  UiContext ctx = frame_with({UiInputEvent::pointer_move(5, 5)});
  EXPECT_TRUE(register_widget(ctx, "a", false, {0, 0, 10, 10}).focused);
  register_widget(ctx, "b", false, {0, 20, 10, 10});
  // Keyboard moves the focus to "b"; the still pointer over "a" does not take it back.
  begin_ui_frame(ctx, 1920, 1080, std::vector{UiInputEvent::nav(NavAction::Down)}, 0.0f);
  EXPECT_FALSE(register_widget(ctx, "a", false, {0, 0, 10, 10}).focused);
  EXPECT_TRUE(register_widget(ctx, "b", false, {0, 20, 10, 10}).focused);
}

TEST(UiWidget, AnOpenDropDownOwnsThePointer) {
  UiContext ctx = frame_with({UiInputEvent::pointer_move(5, 5), UiInputEvent::pointer_button(true)});
  // While the drop-down is open, only its owner's id receives the pointer, even though another
  // widget lies under it.
  ctx.drop_down = DropDown{widget_id(ctx, "owner"), 0, 4};
  const WidgetResponse other = register_widget(ctx, "other", false, {0, 0, 10, 10});
  EXPECT_FALSE(other.clicked);
  EXPECT_FALSE(other.focused);
  const WidgetResponse owner = register_widget(ctx, "owner", false, {0, 0, 10, 10});
  EXPECT_TRUE(owner.clicked);
  EXPECT_TRUE(owner.focused);
}

TEST(UiWidget, OnlyTheFocusedAdjustableWidgetTakesTheSteps) {
  UiContext ctx = frame_with({});
  register_widget(ctx, "volume", true, {0, 0, 10, 10});
  register_widget(ctx, "pitch", true, {0, 20, 10, 10});
  ctx.focus = widget_id(ctx, "volume");
  const auto left = UiInputEvent::nav(NavAction::Left);
  // Two lefts, a right and a left add up to -2.
  begin_ui_frame(ctx, 1920, 1080, std::vector{left, left, UiInputEvent::nav(NavAction::Right), left}, 0.0f);
  EXPECT_EQ(register_widget(ctx, "pitch", true, {0, 20, 10, 10}).steps, 0);
  const WidgetResponse v = register_widget(ctx, "volume", true, {0, 0, 10, 10});
  EXPECT_EQ(v.steps, -2);
  // The context's step count reads 0 once volume has taken the steps.
  EXPECT_EQ(ctx.adjust_steps, 0);
  // The same label registered twice is one widget: both report the focus.
  EXPECT_TRUE(register_widget(ctx, "volume", true, {0, 0, 10, 10}).focused);
}

TEST(UiWidget, RegistrationRecordsTheWidgetForNavigation) {
  UiContext ctx = frame_with({});
  // The nav_group and id_scope set before registering are copied into the record.
  ctx.nav_group = 3;
  ctx.id_scope = {"panel"};
  const WidgetResponse r = register_widget(ctx, "ok", true, {1, 2, 3, 4});
  ASSERT_EQ(ctx.widgets.size(), 1u);
  const WidgetRecord& rec = ctx.widgets[0];
  EXPECT_EQ(rec.label, "ok");
  EXPECT_EQ(rec.id, r.id);
  EXPECT_EQ(rec.id, widget_id_of_parts(Parts{"panel", "ok"}));
  EXPECT_EQ(rec.rect, (UiRect{1, 2, 3, 4}));
  EXPECT_EQ(rec.group, 3u);
  EXPECT_TRUE(rec.adjustable);
  EXPECT_EQ(r.rect, rec.rect);
}

}  // namespace
}  // namespace ui_widget_test
}  // namespace hv::ui
