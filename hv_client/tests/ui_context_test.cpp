/*
 * Checks how a UiContext is built and how begin_ui_frame turns a window size and a batch of input
 * events into one frame's state: scale and canvas, pointer and navigation flags, cleared draw
 * lists, focus moves and pruned per-widget records. Every test follows the same order: a frame
 * starts, widgets are registered and fields such as focus are set by hand, and the next frame then
 * reads those registrations while it applies its events. Widget ids come from widget_id_of_parts
 * over the current id scope plus the label, so the helpers here rebuild the id of a label
 * registered with no scope.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hv_client/ui/context.hpp"
#include "hv_client/ui/embedded.hpp"
#include "hv_client/ui/widget.hpp"

namespace hv::ui {
namespace ui_context_test {
namespace {

// A context with the built-in theme and no font: the frame logic reads only the theme.
UiContext test_context() {
  // The built-in theme has to parse, since value() is taken without a check.
  return build_ui_context(parse_theme(embedded::theme_json()).value(), {}, FontAtlas{});
}

// Starts one frame at 1920 x 1080 unless told otherwise, with a fixed step of 1/60 s; the events
// passed are consumed by that frame only.
void frame(UiContext& ctx, std::vector<UiInputEvent> events = {}, uint32_t w = 1920, uint32_t h = 1080) {
  begin_ui_frame(ctx, w, h, events, 1.0f / 60.0f);
}

TEST(UiContext, BuiltInDataMakesAContext) {
  // Before any frame the context already has its defaults: a 1280 x 720 screen whose canvas is the
  // whole screen, and a pointer at (-1, -1).
  const UiContext ctx = new_ui_context();
  EXPECT_EQ(ctx.theme.text_size, 28.0f);
  EXPECT_EQ(ui_text_lookup(ctx.strings, "menu.title"), "HALVANE");
  EXPECT_EQ(ctx.font.glyphs.size(), 180u);
  // One byte per atlas pixel: the pixel count equals width times height.
  EXPECT_EQ(ctx.font.pixels.size(), size_t{ctx.font.width} * ctx.font.height);
  EXPECT_EQ(ctx.screen, (UiSize{1280, 720}));
  EXPECT_EQ(ctx.canvas, (UiRect{0, 0, 1280, 720}));
  EXPECT_EQ(ctx.pointer, (UiPoint{-1, -1}));
  EXPECT_EQ(ctx.value_fraction, 0.46f);
  // The process-wide atlas is the same built-in one.
  EXPECT_EQ(shared_font_atlas().pixels, ctx.font.pixels);
}

TEST(UiContext, ScaleAndCanvasFollowTheWindow) {
  // One window size and scale setting, with the scale and canvas begin_ui_frame should derive from
  // it.
  struct Case {
    uint32_t w, h;
    float ui_scale;
    std::optional<float> override_scale;
    float scale;
    UiRect canvas;
  };
  // At 1920 x 1080 the scale is 1, and the canvas is 1920 x 1080 times the scale, centred and cut
  // to the window. So 3840 x 1080 keeps scale 1 and centres the canvas at x = (3840 - 1920) / 2 =
  // 960, and ui_scale 0.5 is raised to 0.75, giving a 1440 x 810 canvas at (240, 135). At 1280 x
  // 720 with 0.75, 2/3 x 0.75 = 0.5 gives 14 px text, so the scale rises to 16/28 and the canvas
  // is 1097.14 wide at x = 91.43. An override of 0.5 is taken as is, below the 16 px floor, and a
  // 0 x 0 window still gets a 1 x 1 canvas.
  const Case cases[] = {
      {1920, 1080, 1.0f, {}, 1.0f, {0, 0, 1920, 1080}},
      {3840, 1080, 1.0f, {}, 1.0f, {960, 0, 1920, 1080}},
      {1280, 720, 1.0f, {}, 2.0f / 3.0f, {0, 0, 1280, 720}},
      // The window is too small for the theme's 16 px: text still never goes under 12 px.
      {400, 300, 1.0f, {}, 12.0f / 28.0f, {0, 0, 400, 300}},
      // The player's factor is used clamped to 0.75..1.
      {1920, 1080, 0.5f, {}, 0.75f, {240, 135, 1440, 810}},
      {1920, 1080, 2.0f, {}, 1.0f, {0, 0, 1920, 1080}},
      // At 1280 x 720, 0.75 would put text under 16 px: the scale stops at 16/28.
      {1280, 720, 0.75f, {}, 16.0f / 28.0f, {91.42857f, 51.42857f, 1097.1428f, 617.1428f}},
      {1920, 1080, 1.0f, 0.5f, 0.5f, {480, 270, 960, 540}},
      {0, 0, 1.0f, {}, 12.0f / 28.0f, {0, 0, 1, 1}},
  };
  // A fresh context per case, so no state from an earlier case carries over.
  for (const Case& c : cases) {
    UiContext ctx = test_context();
    ctx.ui_scale = c.ui_scale;
    ctx.scale_override = c.override_scale;
    frame(ctx, {}, c.w, c.h);
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " ui_scale " << c.ui_scale);
    EXPECT_NEAR(ctx.scale, c.scale, 1e-4);
    // base_scale is expected to equal scale after a frame in every case.
    EXPECT_EQ(ctx.base_scale, ctx.scale);
    EXPECT_NEAR(ctx.canvas.x, c.canvas.x, 1e-3);
    EXPECT_NEAR(ctx.canvas.y, c.canvas.y, 1e-3);
    EXPECT_NEAR(ctx.canvas.w, c.canvas.w, 1e-3);
    EXPECT_NEAR(ctx.canvas.h, c.canvas.h, 1e-3);
  }
}

TEST(UiContext, PointerEventsOfOneFrameAddUp) {
  UiContext ctx = test_context();
  frame(ctx, {UiInputEvent::pointer_move(10, 20)});
  EXPECT_TRUE(ctx.pointer_moved);
  // Away and back within a frame still counts as a move.
  frame(ctx, {UiInputEvent::pointer_move(11, 20), UiInputEvent::pointer_move(10, 20)});
  EXPECT_TRUE(ctx.pointer_moved);
  // The pointer takes the position of the frame's last move.
  EXPECT_EQ(ctx.pointer, (UiPoint{10, 20}));
  // A frame with no events clears pointer_moved.
  frame(ctx);
  EXPECT_FALSE(ctx.pointer_moved);

  // ctx.active is set by hand to mark a captured widget; the press keeps it.
  ctx.active = 7;
  frame(ctx, {UiInputEvent::pointer_button(true)});
  EXPECT_TRUE(ctx.pointer_pressed);
  EXPECT_TRUE(ctx.pointer_down);
  EXPECT_EQ(ctx.active, 7u);  // held while the button stays down
  frame(ctx);
  // pointer_pressed lasts one frame, while pointer_down holds the button state across frames.
  EXPECT_FALSE(ctx.pointer_pressed);
  EXPECT_TRUE(ctx.pointer_down);
  // A press and release in one frame: pressed, not down, and the capture goes.
  frame(ctx, {UiInputEvent::pointer_button(false), UiInputEvent::pointer_button(true),
              UiInputEvent::pointer_button(false)});
  // Pressed means a press happened within the frame; down and active follow the last event, which
  // is a release.
  EXPECT_TRUE(ctx.pointer_pressed);
  EXPECT_FALSE(ctx.pointer_down);
  EXPECT_FALSE(ctx.active.has_value());
}

TEST(UiContext, OtherEventsFillTheFrameFields) {
  UiContext ctx = test_context();
  frame(ctx, {UiInputEvent::typed('h'), UiInputEvent::typed(0x1F600), UiInputEvent::erase(), UiInputEvent::erase(),
              UiInputEvent::scroll(1.5f), UiInputEvent::scroll(-0.5f), UiInputEvent::nav(NavAction::Accept),
              UiInputEvent::nav(NavAction::Back), UiInputEvent::nav(NavAction::NextPage),
              UiInputEvent::nav(NavAction::NextPage), UiInputEvent::nav(NavAction::PreviousPage),
              UiInputEvent::nav(NavAction::Previous), UiInputEvent::nav(NavAction::Next)});
  // Typed code points and erasures keep their order, and each erase is stored as kTypedErase.
  EXPECT_EQ(ctx.typed, (std::vector<uint32_t>{'h', 0x1F600, kTypedErase, kTypedErase}));
  // Scroll amounts add up: 1.5 + (-0.5) = 1.
  EXPECT_EQ(ctx.scroll, 1.0f);
  EXPECT_TRUE(ctx.accept && ctx.back && ctx.previous && ctx.next);
  // NextPage counts +1 and PreviousPage -1, so two forward and one back give 1; the other actions
  // only set flags.
  EXPECT_EQ(ctx.page_steps, 1);
  ui_fill_rect(ctx, {1, 2, 3, 4}, {0.1f, 0.2f, 0.3f, 0.4f});
  ctx.hotspots.push_back({"x", {}});
  ui_push_picture_sprite(ctx, "mark", {0, 0, 10, 10});

  // The next frame empties typed, scroll, the flags, page_steps and the quad, sprite and hotspot
  // lists, whatever the last frame left there.
  frame(ctx);
  EXPECT_TRUE(ctx.typed.empty());
  EXPECT_EQ(ctx.scroll, 0.0f);
  EXPECT_FALSE(ctx.accept || ctx.back || ctx.previous || ctx.next);
  EXPECT_EQ(ctx.page_steps, 0);
  EXPECT_TRUE(ctx.quads.empty() && ctx.sprites.empty() && ctx.hotspots.empty());
}

TEST(UiContext, TakenQuadsAreTheBaseLayerThenTheOverlay) {
  UiContext ctx = test_context();
  frame(ctx);
  ui_fill_rect(ctx, {1, 2, 3, 4}, {0.1f, 0.2f, 0.3f, 0.4f});
  UiQuad pop;
  pop.kind = kQuadRing;
  ctx.overlay_quads.push_back(pop);
  ui_fill_rect(ctx, {5, 6, 7, 8}, {1, 1, 1, 1});
  // take_ui_quads returns the base quads in push order, then the overlay quads, and leaves both
  // lists empty; the ring pushed between the two fills still comes last.
  const std::vector<UiQuad> quads = take_ui_quads(ctx);
  ASSERT_EQ(quads.size(), 3u);
  UiQuad first;
  // ui_fill_rect turns the x, y, w, h rect {1, 2, 3, 4} into corners, x1 = 1 + 3 = 4 and y1 = 2 +
  // 4 = 6, and leaves the rest of the quad at its defaults.
  first.x0 = 1, first.y0 = 2, first.x1 = 4, first.y1 = 6;
  first.r = 0.1f, first.g = 0.2f, first.b = 0.3f, first.a = 0.4f;
  EXPECT_EQ(quads[0], first);
  EXPECT_EQ(quads[1].x0, 5.0f);
  EXPECT_EQ(quads[2].kind, kQuadRing);
  EXPECT_TRUE(ctx.quads.empty());
  EXPECT_TRUE(ctx.overlay_quads.empty());
}

TEST(UiContext, SpritesCarryTheirTint) {
  UiContext ctx = test_context();
  frame(ctx);
  ui_push_icon_sprite(ctx, "gear", {10, 20, 30, 40}, {1, 0.5f, 0, 1});
  ui_push_picture_sprite(ctx, "mark", {0, 0, 5, 5});
  ASSERT_EQ(ctx.sprites.size(), 2u);
  EXPECT_EQ(ctx.sprites[0].name, "gear");
  // Sprite rects follow the same corner rule: 10 + 30 = 40 and 20 + 40 = 60.
  EXPECT_EQ(ctx.sprites[0].x1, 40.0f);
  EXPECT_EQ(ctx.sprites[0].y1, 60.0f);
  EXPECT_EQ(ctx.sprites[0].tint, (Colour{1, 0.5f, 0, 1}));
  // A picture sprite carries an all-zero tint, while an icon keeps the colour it was given.
  EXPECT_EQ(ctx.sprites[1].tint, (Colour{0, 0, 0, 0}));
}

// ---- focus navigation ----

struct W {
  const char* label;
  UiRect rect;
  uint32_t group = 0;
  bool adjustable = false;
};

// One navigation step: the widgets, the focus before, one action, and the expected focus,
// edge_scroll and adjust_steps. drop_down and lists are put into the context before the step.
struct NavCase {
  const char* name;
  std::vector<W> widgets;
  const char* focus;  // null: nothing focused
  NavAction action;
  const char* want_focus;  // null: nothing focused
  int32_t want_edge = 0;
  int32_t want_steps = 0;
  std::optional<DropDown> drop_down = {};
  std::vector<ListScrollRecord> lists = {};
};

// A column of three buttons 52 px tall with a 6 px gap.
std::vector<W> column() {
  // Rows at y 0, 58 and 116.
  return {{"a", {0, 0, 400, 52}}, {"b", {0, 58, 400, 52}}, {"c", {0, 116, 400, 52}}};
}

// The id of a label registered with an empty id scope; FocusByLabelPrefersThisFrame shows scope
// parts coming before the label.
uint64_t id_of(const char* label) { return widget_id_of_parts(std::vector<std::string_view>{label}); }

TEST(UiContext, FocusNavigation) {
  std::vector<W> slider_row = {{"volume", {0, 0, 400, 52}, 0, true}, {"b", {0, 58, 400, 52}}};
  std::vector<W> side_by_side = {{"left", {0, 0, 100, 52}}, {"mid", {200, 0, 100, 52}}, {"right", {400, 0, 100, 52}}};
  // "x" and "y" are equally far below "a" on either side: the earlier one wins.
  std::vector<W> tie = {{"a", {100, 0, 100, 50}}, {"x", {0, 100, 100, 50}}, {"y", {200, 100, 100, 50}}};
  // Two columns side by side: group 1 on the left, group 2 on the right.
  std::vector<W> groups = {{"l1", {0, 0, 300, 50}, 1},   {"l2", {0, 60, 300, 50}, 1},
                           {"r1", {400, 0, 300, 50}, 2}, {"r2", {400, 60, 300, 50}, 2},
                           {"foot", {0, 400, 700, 50}}};
  // A list spanning rows a to c, with rows hidden both above and below; list_top has nothing
  // hidden above.
  ListScrollRecord list;
  list.first_row_id = id_of("a");
  list.last_row_id = id_of("c");
  list.hidden_above = true;
  list.hidden_below = true;
  ListScrollRecord list_top = list;
  list_top.hidden_above = false;

  // A move finds the nearest widget in its direction; with none, up or down keeps the focus and
  // sets edge_scroll to -1 or +1. Within groups, down off a group's last widget goes to the next
  // group's first, and up off its top goes to the previous group's last, with spatial moves at the
  // outer ends. An open drop-down takes up and down for its highlight and leaves the focus alone.
  const NavCase cases[] = {
      {"down moves to the row below", column(), "a", NavAction::Down, "b"},
      {"up moves to the row above", column(), "c", NavAction::Up, "b"},
      {"down from the last row scrolls", column(), "c", NavAction::Down, "c", 1},
      {"up from the first row scrolls", column(), "a", NavAction::Up, "a", -1},
      {"right with nothing there does nothing", column(), "b", NavAction::Right, "b"},
      {"no focus: any direction takes the first widget", column(), nullptr, NavAction::Up, "a"},
      {"no widgets: the focus stays empty", {}, nullptr, NavAction::Down, nullptr},
      {"left on a slider adjusts by -1", slider_row, "volume", NavAction::Left, "volume", 0, -1},
      {"right on a slider adjusts by +1", slider_row, "volume", NavAction::Right, "volume", 0, 1},
      {"down from a slider still moves", slider_row, "volume", NavAction::Down, "b"},
      {"left on a button moves to the nearest on its left", side_by_side, "right", NavAction::Left, "mid"},
      {"right on a button moves to the nearest on its right", side_by_side, "left", NavAction::Right, "mid"},
      {"ties go to the earlier widget", tie, "a", NavAction::Down, "x"},
      {"an open drop-down takes the arrows", column(), "a", NavAction::Down, "a", 0, 0, DropDown{1, 0, 3}},
      {"up in a drop-down stops at the first item", column(), "b", NavAction::Up, "b", 0, 0, DropDown{1, 0, 3}},
      {"right in a drop-down does nothing", column(), "b", NavAction::Right, "b", 0, 0, DropDown{1, 1, 3}},
      {"down on a list's last row with more below scrolls it", column(), "c", NavAction::Down, "c", 1, 0, {}, {list}},
      {"up on a list's first row with more above scrolls it", column(), "a", NavAction::Up, "a", -1, 0, {}, {list}},
      {"down on a list's first row moves on", column(), "a", NavAction::Down, "b", 0, 0, {}, {list}},
      {"up on a list's first row with nothing above moves spatially", column(), "a", NavAction::Up, "a", -1, 0, {},
       {list_top}},
      {"down stays inside the column", groups, "l1", NavAction::Down, "l2"},
      {"down off a column's end goes to the next column's first", groups, "l2", NavAction::Down, "r1"},
      {"up off a column's top goes to the previous column's last", groups, "r1", NavAction::Up, "l2"},
      {"up off the first column's top moves spatially", groups, "l1", NavAction::Up, "l1", -1},
      {"down off the last column moves spatially", groups, "r2", NavAction::Down, "foot"},
      {"right leaves the column spatially", groups, "l1", NavAction::Right, "r1"},
  };
  for (const NavCase& c : cases) {
    SCOPED_TRACE(c.name);
    UiContext ctx = test_context();
    frame(ctx);
    // Registration needs the frame begun above; nav_group is set before each call so the widget
    // joins that group.
    for (const W& w : c.widgets) {
      ctx.nav_group = w.group;
      register_widget(ctx, w.label, w.adjustable, w.rect);
    }
    // Focus is set by hand after registration, and the next frame applies the action over the
    // widgets registered here.
    if (c.focus) ctx.focus = id_of(c.focus);
    ctx.drop_down = c.drop_down;
    // Each list record goes in under its own key, 1000 + k.
    for (size_t k = 0; k < c.lists.size(); ++k) ctx.list_scroll[1000 + k] = c.lists[k];
    frame(ctx, {UiInputEvent::nav(c.action)});
    if (c.want_focus) {
      EXPECT_EQ(ctx.focus, id_of(c.want_focus));
    } else {
      EXPECT_FALSE(ctx.focus.has_value());
    }
    EXPECT_EQ(ctx.edge_scroll, c.want_edge);
    EXPECT_EQ(ctx.adjust_steps, c.want_steps);
  }
}

TEST(UiContext, DropDownHighlightStaysInTheList) {
  UiContext ctx = test_context();
  frame(ctx);
  // Index 0 with a third field of 3: four downs stop at 2, the last item, and one up gives 1.
  ctx.drop_down = DropDown{5, 0, 3};
  const auto down = UiInputEvent::nav(NavAction::Down);
  frame(ctx, {down, down, down, down});
  EXPECT_EQ(ctx.drop_down->index, 2u);
  frame(ctx, {UiInputEvent::nav(NavAction::Up)});
  EXPECT_EQ(ctx.drop_down->index, 1u);
  // With a third field of 0 the index stays at 0 rather than moving.
  ctx.drop_down = DropDown{5, 0, 0};
  frame(ctx, {down});
  EXPECT_EQ(ctx.drop_down->index, 0u);
}

TEST(UiContext, EditingQueuesDirectionsAsCaretMoves) {
  UiContext ctx = test_context();
  frame(ctx);
  for (const W& w : column()) register_widget(ctx, w.label, false, w.rect);
  ctx.focus = id_of("a");
  ctx.editing = id_of("a");
  // While the focused widget is being edited, directions do not move the focus; they queue as
  // edit_moves, Down as 1 and Left as 2, in event order.
  frame(ctx, {UiInputEvent::nav(NavAction::Down), UiInputEvent::nav(NavAction::Left)});
  EXPECT_EQ(ctx.focus, id_of("a"));
  EXPECT_EQ(ctx.edit_moves, (std::vector<uint8_t>{1, 2}));
}

TEST(UiContext, FocusAndFadeFollowTheRegisteredWidgets) {
  UiContext ctx = test_context();
  frame(ctx);
  register_widget(ctx, "a", false, {0, 0, 10, 10});
  register_widget(ctx, "b", false, {0, 20, 10, 10});
  ctx.focus = id_of("b");
  ctx.focus_fade[id_of("a")] = 0.5f;
  ctx.focus_fade[id_of("b")] = 1.0f;
  // Panel 9 is marked as seen this frame, panel 10 is not.
  ctx.panel_age[9] = 1.0f;
  ctx.panel_age[10] = 1.0f;
  ctx.panels_seen.push_back(9);
  frame(ctx);  // both were registered last frame: kept
  EXPECT_EQ(ctx.focus, id_of("b"));
  EXPECT_EQ(ctx.focus_fade.size(), 2u);
  // Only panels in panels_seen keep their age, and panels_seen starts empty each frame.
  EXPECT_EQ(ctx.panel_age.size(), 1u);
  EXPECT_TRUE(ctx.panel_age.contains(9));
  EXPECT_TRUE(ctx.panels_seen.empty());
  register_widget(ctx, "a", false, {0, 0, 10, 10});
  frame(ctx);  // "b" was not drawn: it loses the focus and its fade
  EXPECT_FALSE(ctx.focus.has_value());
  EXPECT_EQ(ctx.focus_fade.size(), 1u);
  EXPECT_TRUE(ctx.focus_fade.contains(id_of("a")));
  // Panel 9 was not seen in the frame just ended, so its age goes too.
  EXPECT_TRUE(ctx.panel_age.empty());
}

TEST(UiContext, FocusByLabelPrefersThisFrame) {
  UiContext ctx = test_context();
  frame(ctx);
  ctx.id_scope.push_back("old");
  register_widget(ctx, "x", false, {0, 0, 10, 10});
  // After this frame, old/x is only a registration from the previous frame.
  frame(ctx);
  focus_widget_by_label(ctx, "x");
  EXPECT_EQ(ctx.focus, widget_id_of_parts(std::vector<std::string_view>{"old", "x"}));
  // begin_ui_frame cleared the id scope, so this registration's id is new/x, not old/new/x.
  ctx.id_scope.push_back("new");
  register_widget(ctx, "x", false, {0, 0, 10, 10});
  focus_widget_by_label(ctx, "x");
  EXPECT_EQ(ctx.focus, widget_id_of_parts(std::vector<std::string_view>{"new", "x"}));
  // An unknown label leaves the focus as it was.
  focus_widget_by_label(ctx, "nothing");
  EXPECT_EQ(ctx.focus, widget_id_of_parts(std::vector<std::string_view>{"new", "x"}));
}

}  // namespace
}  // namespace ui_context_test
}  // namespace hv::ui
