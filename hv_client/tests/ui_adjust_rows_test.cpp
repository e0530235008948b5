#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hv_client/tests/ui_kit_fixture.hpp"
#include "hv_client/ui/adjust_rows.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/widget.hpp"

namespace hv::ui {
namespace ui_adjust_rows_test {
namespace {

using testing::frame;
using testing::glyph_count;
using testing::kit_context;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Rows at (100, 100, 800): the first row spans y 100..152.
void column(UiContext& ctx) { ctx.layout = LayoutColumn{100, 100, 800}; }

// Index of the last solid quad (the slider's knob is the last one before its value text).
size_t last_solid(const std::vector<UiQuad>& q) {
  size_t at = 0;
  for (size_t i = 0; i < q.size(); ++i) {
    if (q[i].kind != kQuadGlyph) at = i;
  }
  return at;
}

TEST(UiSlider, DecimalsFollowTheStep) {
  struct Case {
    float step;
    size_t glyphs;  // of the value 2.5 drawn
  };
  // "2" or "3" (rounded half to even by the formatter), "2.5", "2.50".
  for (const Case c : {Case{1, 1}, Case{5, 1}, Case{0.5f, 3}, Case{0.1f, 3}, Case{0.05f, 4}}) {
    UiContext ctx = kit_context();
    frame(ctx, 1920, 1080);
    column(ctx);
    float v = 2.5f;
    EXPECT_FALSE(ui_slider_row(ctx, "menu.back", v, 0, 10, c.step));
    EXPECT_EQ(glyph_count(ctx.quads, last_solid(ctx.quads)), c.glyphs) << c.step;
  }
}

TEST(UiSlider, PressJumpsToThePointerAndDragStaysInRange) {
  UiContext ctx = kit_context();
  frame(ctx, 1920, 1080);
  column(ctx);
  float v = 5;
  ui_slider_row(ctx, "menu.back", v, 0, 10, 1);
  // A press on the label, left of the bar, gives the minimum.
  frame(ctx, 1920, 1080, {UiInputEvent::pointer_move(150, 120), UiInputEvent::pointer_button(true)});
  column(ctx);
  EXPECT_TRUE(ui_slider_row(ctx, "menu.back", v, 0, 10, 1));
  EXPECT_EQ(v, 0.0f);
  // Dragged far past the right end while held, anywhere on screen: the maximum.
  frame(ctx, 1920, 1080, {UiInputEvent::pointer_move(1900, 900)});
  column(ctx);
  EXPECT_TRUE(ui_slider_row(ctx, "menu.back", v, 0, 10, 1));
  EXPECT_EQ(v, 10.0f);
  // Released: the drag ends and the value stays.
  frame(ctx, 1920, 1080, {UiInputEvent::pointer_button(false), UiInputEvent::pointer_move(500, 900)});
  column(ctx);
  EXPECT_FALSE(ui_slider_row(ctx, "menu.back", v, 0, 10, 1));
  EXPECT_FALSE(ctx.active.has_value());
}

TEST(UiSlider, StepsMoveByTheStepAndEmptyRangesHoldTheValue) {
  struct Case {
    float value, min, max, step;
    int32_t steps;
    float want;
    bool changed;
  };
  const Case cases[] = {
      {5, 0, 10, 0.5f, 1, 5.5f, true},
      {9.8f, 0, 10, 0.5f, 1, 10, true},     // clamped at the top
      {5, 0, 10, 0, 1, 5, false},           // a zero step disables keyboard stepping
      {12, 0, 10, 1, 0, 10, true},          // an out-of-range stored value is corrected
      {kNaN, 0, 10, 1, 0, 0, false},        // a NaN value reads as the minimum (NaN never compares changed)
      {3, 3, 3, 1, 1, 3, false},            // a single-value range never changes
      {5, 10, 0, 1, 1, 5, false},           // reversed bounds: an empty range
      {5, kNaN, 10, 1, -1, 5, false},       // a NaN bound: an empty range
  };
  for (const Case& c : cases) {
    UiContext ctx = kit_context();
    frame(ctx, 1920, 1080);
    column(ctx);
    float v = c.value;
    ui_slider_row(ctx, "menu.back", v, c.min, c.max, c.step);
    ctx.focus = widget_id(ctx, "menu.back");
    const auto event = UiInputEvent::nav(c.steps > 0 ? NavAction::Right : NavAction::Left);
    frame(ctx, 1920, 1080, c.steps != 0 ? std::vector{event} : std::vector<UiInputEvent>{});
    column(ctx);
    v = c.value;
    const bool changed = ui_slider_row(ctx, "menu.back", v, c.min, c.max, c.step);
    EXPECT_FLOAT_EQ(v, c.want) << c.value << " " << c.min << " " << c.max;
    EXPECT_EQ(changed, c.changed) << c.value << " " << c.min << " " << c.max;
    if (!(c.max > c.min)) {
      // Track, fill, knob: an empty fill.
      const std::vector<UiQuad> q = ctx.quads;
      size_t knob = last_solid(q);
      EXPECT_EQ(q[knob - 1].x1, q[knob - 1].x0);
    }
  }
}

TEST(UiCycle, HalvesOfTheValueStepBackAndForth) {
  UiContext ctx = kit_context();
  frame(ctx, 1920, 1080);
  column(ctx);
  ui_cycle_row(ctx, "cycle", "Quality", "High");
  const float w = 800 - 48;
  const float right = 100 + 24 + 0.4f * w + 0.6f * w;
  const float half = measure_text_width(ctx.font, "<  High  >", 28) / 2;
  struct Case {
    float x;
    int32_t want;
  };
  for (const Case c : {Case{right - half - 5, -1}, Case{right - half + 5, 1}, Case{150, -1}}) {
    frame(ctx, 1920, 1080, {UiInputEvent::pointer_button(false)});
    frame(ctx, 1920, 1080, {UiInputEvent::pointer_move(c.x, 120), UiInputEvent::pointer_button(true)});
    column(ctx);
    EXPECT_EQ(ui_cycle_row(ctx, "cycle", "Quality", "High"), c.want) << c.x;
  }
  frame(ctx, 1920, 1080, {UiInputEvent::pointer_button(false), UiInputEvent::nav(NavAction::Accept)});
  column(ctx);
  EXPECT_EQ(ui_cycle_row(ctx, "cycle", "Quality", "High"), 1);
  EXPECT_FALSE(ctx.accept);
}

TEST(UiListChoice, DropDownOpensChoosesAndClosesOnAPressOutside) {
  const std::vector<std::string> items = {"Low", "Medium", "High", "Ultra", "Custom"};
  UiContext ctx = kit_context();
  frame(ctx, 1920, 1080);
  column(ctx);
  size_t index = 1;
  ui_list_choice_row(ctx, "menu.back", index, items);
  const uint64_t id = widget_id(ctx, "menu.back");

  // Accept on the focused row opens the list on the current item and is consumed.
  frame(ctx, 1920, 1080, {UiInputEvent::nav(NavAction::Accept)});
  ctx.focus = id;
  column(ctx);
  EXPECT_FALSE(ui_list_choice_row(ctx, "menu.back", index, items));
  ASSERT_TRUE(ctx.drop_down.has_value());
  EXPECT_EQ(ctx.drop_down->index, 1u);
  EXPECT_FALSE(ctx.accept);
  EXPECT_FALSE(ctx.overlay_quads.empty());

  // Left and right change nothing while it is open; a press on the row keeps it open.
  frame(ctx, 1920, 1080,
        {UiInputEvent::nav(NavAction::Right), UiInputEvent::pointer_move(200, 120), UiInputEvent::pointer_button(true)});
  column(ctx);
  EXPECT_FALSE(ui_list_choice_row(ctx, "menu.back", index, items));
  EXPECT_TRUE(ctx.drop_down.has_value());
  EXPECT_EQ(index, 1u);

  // Down moves the highlight and accept chooses it.
  frame(ctx, 1920, 1080,
        {UiInputEvent::pointer_button(false), UiInputEvent::nav(NavAction::Down), UiInputEvent::nav(NavAction::Accept)});
  column(ctx);
  EXPECT_TRUE(ui_list_choice_row(ctx, "menu.back", index, items));
  EXPECT_EQ(index, 2u);
  EXPECT_FALSE(ctx.drop_down.has_value());

  // Reopened, a press outside both list and row closes it and is taken from later widgets.
  frame(ctx, 1920, 1080, {UiInputEvent::nav(NavAction::Accept)});
  column(ctx);
  ui_list_choice_row(ctx, "menu.back", index, items);
  ASSERT_TRUE(ctx.drop_down.has_value());
  frame(ctx, 1920, 1080, {UiInputEvent::pointer_move(1500, 900), UiInputEvent::pointer_button(true)});
  column(ctx);
  EXPECT_FALSE(ui_list_choice_row(ctx, "menu.back", index, items));
  EXPECT_FALSE(ctx.drop_down.has_value());
  EXPECT_FALSE(ctx.pointer_pressed);
  EXPECT_EQ(index, 2u);

  // A click on an item chooses it.
  frame(ctx, 1920, 1080, {UiInputEvent::pointer_button(false), UiInputEvent::nav(NavAction::Accept)});
  ctx.focus = id;
  column(ctx);
  ui_list_choice_row(ctx, "menu.back", index, items);
  const float item_y = 100 + 52 + 52 * 4 + 10;  // inside the fifth item
  frame(ctx, 1920, 1080, {UiInputEvent::pointer_move(700, item_y), UiInputEvent::pointer_button(true)});
  column(ctx);
  EXPECT_TRUE(ui_list_choice_row(ctx, "menu.back", index, items));
  EXPECT_EQ(index, 4u);
}

TEST(UiListChoice, DropDownClosesWhenItsListEmpties) {
  const std::vector<std::string> items = {"Low", "High"};
  {
    UiContext ctx = kit_context();
    frame(ctx, 1920, 1080, {UiInputEvent::pointer_move(200, 120), UiInputEvent::pointer_button(true)});
    column(ctx);
    size_t index = 0;
    ui_list_choice_row(ctx, "menu.back", index, items);
    ASSERT_TRUE(ctx.drop_down.has_value());
    frame(ctx, 1920, 1080, {UiInputEvent::pointer_button(false)});
    column(ctx);
    ui_list_choice_row(ctx, "menu.back", index, {});
    frame(ctx, 1920, 1080, {UiInputEvent::pointer_move(150, 400), UiInputEvent::pointer_button(true)});
    EXPECT_FALSE(ctx.drop_down.has_value());
    // The pointer reaches other widgets again.
    ctx.layout = LayoutColumn{100, 380, 800};
    EXPECT_TRUE(ui_button(ctx, "menu.on"));
  }
}

TEST(UiListChoice, StoredIndexBeyondTheListIsCorrected) {
  const std::vector<std::string> items = {"a", "b"};
  struct Case {
    const char* row;
    bool changed;
  };
  for (const Case c : {Case{"list", false}, Case{"segmented", true}, Case{"tabs", true}}) {
    UiContext ctx = kit_context();
    frame(ctx, 1920, 1080);
    column(ctx);
    size_t index = 7;
    const std::string_view row = c.row;
    bool changed = false;
    if (row == "list") changed = ui_list_choice_row(ctx, "menu.back", index, items);
    if (row == "segmented") changed = ui_segmented_row(ctx, "seg", items, index);
    if (row == "tabs") changed = ui_tab_strip_row(ctx, "tabs", items, {}, index);
    EXPECT_EQ(index, 1u) << c.row;
    EXPECT_EQ(changed, c.changed) << c.row;
  }
  // Empty lists take no row and report nothing.
  UiContext ctx = kit_context();
  frame(ctx, 1920, 1080);
  column(ctx);
  size_t index = 3;
  EXPECT_FALSE(ui_segmented_row(ctx, "seg", {}, index));
  EXPECT_FALSE(ui_tab_strip_row(ctx, "tabs", {}, {}, index));
  EXPECT_EQ(ctx.layout->y, 100.0f);
  EXPECT_FALSE(ui_list_choice_row(ctx, "menu.back", index, {}));
  EXPECT_EQ(index, 0u);
}

TEST(UiFlags, AcceptOnAFocusedFlagRowFlipsItOnceAndIsConsumed) {
  for (const bool toggle : {true, false}) {
    UiContext ctx = kit_context();
    frame(ctx, 1920, 1080);
    column(ctx);
    bool flag = false;
    toggle ? ui_toggle_row(ctx, "flag", "Label", flag) : ui_checkbox_row(ctx, "flag", flag);
    frame(ctx, 1920, 1080, {UiInputEvent::nav(NavAction::Accept)});
    ctx.focus = widget_id(ctx, "flag");
    column(ctx);
    EXPECT_TRUE(toggle ? ui_toggle_row(ctx, "flag", "Label", flag) : ui_checkbox_row(ctx, "flag", flag));
    EXPECT_TRUE(flag);
    EXPECT_FALSE(ctx.accept);
    // Right sets it on (no change), left off.
    frame(ctx, 1920, 1080, {UiInputEvent::nav(NavAction::Right)});
    column(ctx);
    EXPECT_FALSE(toggle ? ui_toggle_row(ctx, "flag", "Label", flag) : ui_checkbox_row(ctx, "flag", flag));
    frame(ctx, 1920, 1080, {UiInputEvent::nav(NavAction::Left)});
    column(ctx);
    EXPECT_TRUE(toggle ? ui_toggle_row(ctx, "flag", "Label", flag) : ui_checkbox_row(ctx, "flag", flag));
    EXPECT_FALSE(flag);
  }
}

TEST(UiTabs, ClickAtTheRightEdgePicksTheLastTab) {
  const std::vector<std::string> tabs = {"One", "Two", "Three", "Four"};
  UiContext ctx = kit_context();
  frame(ctx, 1920, 1080);
  column(ctx);
  size_t index = 0;
  ui_tab_strip_row(ctx, "tabs", tabs, {}, index);
  frame(ctx, 1920, 1080, {UiInputEvent::pointer_move(899.99f, 120), UiInputEvent::pointer_button(true)});
  column(ctx);
  EXPECT_TRUE(ui_tab_strip_row(ctx, "tabs", tabs, {}, index));
  EXPECT_EQ(index, 3u);
}

TEST(UiTabs, LongLabelsGiveWayToShortOnesAndAllTabsShareOneSize) {
  const std::vector<std::string> tabs = {"Gameplay", "Graphics and display options", "Audio", "Keys"};
  const std::vector<std::string> shorts = {"", "Gfx", "", ""};
  UiContext ctx = kit_context();
  frame(ctx, 1920, 1080);
  ctx.layout = LayoutColumn{0, 0, 360};  // tabs of 90 px
  size_t index = 0;
  ui_tab_strip_row(ctx, "tabs", tabs, shorts, index);
  // "Graphics and display options" would need less than 12 px: the short label stands instead.
  EXPECT_EQ(glyph_count(ctx.quads), 8u + 3u + 5u + 4u);
  // "Gameplay" must shrink to fit its 80 px; every tab is drawn at that one size.
  const float size = 28 * 78.0f / measure_text_width(ctx.font, "Gameplay", 28);
  float height = 0;
  for (const UiQuad& q : ctx.quads) {
    if (q.kind == kQuadGlyph) height = std::max(height, q.p1);
  }
  EXPECT_NEAR(height, ctx.font.spread * size, 1e-3);
}

TEST(UiSegmented, AcceptCyclesAndAClickPicksTheBoxUnderThePointer) {
  const std::vector<std::string> items = {"Off", "Low", "High"};
  UiContext ctx = kit_context();
  frame(ctx, 1920, 1080);
  column(ctx);
  size_t index = 2;
  ui_segmented_row(ctx, "seg", items, index);
  frame(ctx, 1920, 1080, {UiInputEvent::nav(NavAction::Accept)});
  ctx.focus = widget_id(ctx, "seg");
  column(ctx);
  EXPECT_TRUE(ui_segmented_row(ctx, "seg", items, index));
  EXPECT_EQ(index, 0u);
  // The second box starts after the first's width and a 10 px gap.
  const float first = measure_text_width(ctx.font, "Off", 0.8f * 28) + 36;
  frame(ctx, 1920, 1080, {UiInputEvent::pointer_move(100 + first + 12, 120), UiInputEvent::pointer_button(true)});
  column(ctx);
  EXPECT_TRUE(ui_segmented_row(ctx, "seg", items, index));
  EXPECT_EQ(index, 1u);
  // Between boxes: nothing changes.
  frame(ctx, 1920, 1080, {UiInputEvent::pointer_button(false)});
  frame(ctx, 1920, 1080, {UiInputEvent::pointer_move(100 + first + 5, 120), UiInputEvent::pointer_button(true)});
  column(ctx);
  EXPECT_FALSE(ui_segmented_row(ctx, "seg", items, index));
}

}  // namespace
}  // namespace ui_adjust_rows_test
}  // namespace hv::ui
