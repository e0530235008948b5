#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hv_client/tests/ui/drawn_text.hpp"
#include "hv_client/tests/ui_kit_fixture.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/paged_list.hpp"
#include "hv_client/ui/tables.hpp"
#include "hv_client/ui/widget.hpp"

namespace hv::ui {
namespace ui_paged_list_test {
namespace {

using testing::colour_of;
using testing::frame;
using testing::has_run;
using testing::kit_context;
using testing::solids;
using testing::text_quads;

// Rows at (100, 100, 800) at scale 1: a table row is 52 px and the cursor moves 58 a row.
constexpr float kTop = 100;
constexpr float kRowStep = 58;
constexpr std::string_view kList = "test.list";
// The scroll bar (4 px) and its 10 px gap come off the rows' width while the list is longer
// than a page.
constexpr float kBar = 4;

std::string row_label(size_t i) { return fmt::format("item.{}", i); }
uint64_t row_id(const UiContext& ctx, size_t i) { return widget_id(ctx, row_label(i)); }

struct ListFrame {
  size_t first = 0;
  std::vector<size_t> drawn;
};

ListFrame list_frame(UiContext& ctx, size_t count, size_t per_page, std::vector<UiInputEvent> events = {}) {
  frame(ctx, 1920, 1080, std::move(events));
  ctx.layout = LayoutColumn{100, kTop, 800};
  ListFrame out;
  const std::array<float, 2> fractions{0, 0.6f};
  out.first = ui_paged_list(ctx, kList, count, per_page, [&](size_t i) {
    const std::string name = fmt::format("Server {}", i);
    const std::array<std::string_view, 2> cells{name, "40 ms"};
    ui_table_row(ctx, row_label(i), fractions, cells, true);
    out.drawn.push_back(i);
  });
  return out;
}

const ListScrollRecord& record(const UiContext& ctx) { return ctx.list_scroll.at(widget_id(ctx, kList)); }

// The footer line under `shown` rows, right-aligned at 0.8 of the text size.
bool shows_footer(UiContext& ctx, std::string_view text, size_t shown) {
  const UiRect line{100, kTop + static_cast<float>(shown) * kRowStep, 800, 0.7f * 52};
  return has_run(ctx.quads, text_quads(ctx, text, line, 0.8f * 28, ctx.theme.text_dim, 1));
}

// The fade's bands: quads in the panel's colour.
std::vector<UiQuad> fade_bands(const UiContext& ctx) {
  std::vector<UiQuad> out;
  const Colour& bg = ctx.theme.panel_bg;
  for (const UiQuad& q : solids(ctx.quads)) {
    if (q.r == bg[0] && q.g == bg[1] && q.b == bg[2]) out.push_back(q);
  }
  return out;
}

UiInputEvent over_rows() { return UiInputEvent::pointer_move(300, 150); }

TEST(UiPagedList, PagesByTheStepAndStopsAtTheLastPage) {
  UiContext ctx = kit_context();
  ListFrame f = list_frame(ctx, 12, 5);
  EXPECT_EQ(f.first, 0u);
  EXPECT_EQ(f.drawn, (std::vector<size_t>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(shows_footer(ctx, "Showing 1-5 of 12", 5));
  EXPECT_FALSE(record(ctx).hidden_above);
  EXPECT_TRUE(record(ctx).hidden_below);
  EXPECT_EQ(record(ctx).first_row_id, row_id(ctx, 0));
  EXPECT_EQ(record(ctx).last_row_id, row_id(ctx, 4));

  // The focus on a row, the pointer elsewhere: a next-page press moves by a page less a row.
  ctx.focus = row_id(ctx, 2);
  list_frame(ctx, 12, 5);
  EXPECT_TRUE(record(ctx).focus_inside);
  f = list_frame(ctx, 12, 5, {UiInputEvent::nav(NavAction::NextPage)});
  EXPECT_EQ(f.first, 4u);
  EXPECT_TRUE(shows_footer(ctx, "Showing 5-9 of 12", 5));

  // With the pointer over the rows the presses go on, and stop at 7.
  f = list_frame(ctx, 12, 5, {over_rows(), UiInputEvent::nav(NavAction::NextPage)});
  EXPECT_EQ(f.first, 7u);
  f = list_frame(ctx, 12, 5, {UiInputEvent::nav(NavAction::NextPage), UiInputEvent::nav(NavAction::NextPage)});
  EXPECT_EQ(f.first, 7u);
  EXPECT_EQ(f.drawn, (std::vector<size_t>{7, 8, 9, 10, 11}));
  EXPECT_TRUE(shows_footer(ctx, "Showing 8-12 of 12", 5));
  EXPECT_FALSE(record(ctx).hidden_below);
  f = list_frame(ctx, 12, 5, {UiInputEvent::nav(NavAction::PreviousPage)});
  EXPECT_EQ(f.first, 3u);

  // A list that shrinks is clamped again: the window stays full.
  f = list_frame(ctx, 12, 5, {UiInputEvent::nav(NavAction::NextPage), UiInputEvent::nav(NavAction::NextPage)});
  EXPECT_EQ(list_frame(ctx, 9, 5).first, 4u);
  EXPECT_EQ(list_frame(ctx, 9, 5, {UiInputEvent::pointer_move(1500, 900), UiInputEvent::nav(NavAction::NextPage)}).first,
            4u);  // neither the pointer nor the focus on it: the press is another list's
}

TEST(UiPagedList, TheFadeShowsWhileRowsHideBelowAndTheThumbReachesTheEnd) {
  UiContext ctx = kit_context();
  const Theme& th = ctx.theme;
  ListFrame f = list_frame(ctx, 8, 6);
  EXPECT_TRUE(shows_footer(ctx, "Showing 1-6 of 8", 6));
  const float height = 6 * kRowStep - 6;
  EXPECT_EQ(record(ctx).area, (UiRect{100, kTop, 800, height}));

  // Six bands over the last 0.9 rows, each more opaque, left of the bar.
  const auto bands = fade_bands(ctx);
  ASSERT_EQ(bands.size(), 6u);
  const float F = 0.9f * 52;
  for (size_t k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    const float share = static_cast<float>(k + 1) / 6;
    EXPECT_FLOAT_EQ(bands[k].y0, kTop + height - F + static_cast<float>(k) * F / 6);
    EXPECT_FLOAT_EQ(bands[k].x0, 100);
    EXPECT_FLOAT_EQ(bands[k].x1, 900 - kBar);
    EXPECT_FLOAT_EQ(bands[k].a, th.panel_bg[3] * 0.85f * share * share);
  }
  EXPECT_FLOAT_EQ(bands[5].y1, kTop + height);

  // The track along the right edge and the thumb at the top, three quarters of it.
  const auto bar = [&](size_t from_end) {
    const auto q = solids(ctx.quads);
    return q[q.size() - from_end];
  };
  const UiQuad track = bar(8), thumb = bar(7);
  EXPECT_EQ(track, (UiQuad{900 - kBar, kTop, 900, kTop + height, 0, 0, 0, 0, th.focus_mark[0], th.focus_mark[1],
                           th.focus_mark[2], th.focus_mark[3] * 0.18f}));
  EXPECT_FLOAT_EQ(thumb.y0, kTop);
  EXPECT_FLOAT_EQ(thumb.y1 - thumb.y0, height * 6 / 8);
  EXPECT_EQ(colour_of(thumb), th.focus_mark);

  f = list_frame(ctx, 8, 6, {over_rows(), UiInputEvent::scroll(5)});
  EXPECT_EQ(f.first, 2u);
  EXPECT_TRUE(shows_footer(ctx, "Showing 3-8 of 8", 6));
  EXPECT_TRUE(fade_bands(ctx).empty());
  const UiQuad end_thumb = bar(1);
  EXPECT_FLOAT_EQ(end_thumb.y1, kTop + height);
  EXPECT_FLOAT_EQ(end_thumb.y1 - end_thumb.y0, height * 6 / 8);
}

TEST(UiPagedList, OneItemAPageNamesOneItemAndNeverFades) {
  UiContext ctx = kit_context();
  ListFrame f = list_frame(ctx, 3, 1);
  EXPECT_TRUE(shows_footer(ctx, "Showing 1 of 3", 1));
  EXPECT_TRUE(fade_bands(ctx).empty());
  f = list_frame(ctx, 3, 1, {over_rows(), UiInputEvent::nav(NavAction::NextPage)});
  EXPECT_EQ(f.first, 1u);
  EXPECT_EQ(f.drawn, (std::vector<size_t>{1}));
  EXPECT_TRUE(shows_footer(ctx, "Showing 2 of 3", 1));
  EXPECT_TRUE(fade_bands(ctx).empty());
  // Rows per page 0 counts as 1.
  EXPECT_EQ(list_frame(ctx, 3, 0).drawn, (std::vector<size_t>{1}));
  // Among many items the thumb is never shorter than three bar widths.
  list_frame(ctx, 40, 1);
  const auto q = solids(ctx.quads);
  EXPECT_FLOAT_EQ(q.back().y1 - q.back().y0, 3 * kBar);
}

TEST(UiPagedList, TheWheelMovesWholeRowsOverLastFramesRows) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    size_t start;
    std::vector<UiInputEvent> events;
    size_t want;
  };
  const Case cases[] = {
      {"0.4 rows moves nothing", 0, {over_rows(), UiInputEvent::scroll(0.4f)}, 0},
      {"0.6 rows moves one", 0, {over_rows(), UiInputEvent::scroll(0.6f)}, 1},
      {"a half row rounds away from zero", 3, {over_rows(), UiInputEvent::scroll(-0.5f)}, 2},
      {"turns add up over the frame", 0, {over_rows(), UiInputEvent::scroll(0.3f), UiInputEvent::scroll(0.3f)}, 1},
      {"outside last frame's rows the wheel is not the list's",
       0, {UiInputEvent::pointer_move(100, 50), UiInputEvent::scroll(3)}, 0},
      {"the rows' right edge is outside", 0, {UiInputEvent::pointer_move(900, 150), UiInputEvent::scroll(3)}, 0},
      {"NaN moves nothing", 3, {over_rows(), UiInputEvent::scroll(kNaN)}, 3},
      {"a huge turn stops at the end", 0, {over_rows(), UiInputEvent::scroll(1e30f)}, 7},
      {"an endless turn back stops at the start", 3, {over_rows(), UiInputEvent::scroll(-kInf)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiContext ctx = kit_context();
    list_frame(ctx, 12, 5);
    if (c.start > 0) {
      ASSERT_EQ(list_frame(ctx, 12, 5, {over_rows(), UiInputEvent::scroll(static_cast<float>(c.start))}).first,
                c.start);
    }
    EXPECT_EQ(list_frame(ctx, 12, 5, c.events).first, c.want);
  }
}

TEST(UiPagedList, AListThatFitsKeepsItsWidthAndDrawsOnlyItsRows) {
  UiContext ctx = kit_context();
  list_frame(ctx, 3, 5);
  const size_t with_list = ctx.quads.size();
  ASSERT_EQ(ctx.widgets.size(), 3u);
  EXPECT_EQ(ctx.widgets[0].rect.w, 800);
  EXPECT_FLOAT_EQ(ctx.layout->y, kTop + 3 * kRowStep);
  EXPECT_FALSE(record(ctx).hidden_above || record(ctx).hidden_below);

  // The same rows without the list draw the same quads.
  frame(ctx, 1920, 1080);
  ctx.layout = LayoutColumn{100, kTop, 800};
  const std::array<float, 2> fractions{0, 0.6f};
  for (size_t i = 0; i < 3; ++i) {
    const std::string name = fmt::format("Server {}", i);
    const std::array<std::string_view, 2> cells{name, "40 ms"};
    ui_table_row(ctx, row_label(i), fractions, cells, true);
  }
  EXPECT_EQ(ctx.quads.size(), with_list);

  // Longer than a page: the rows give up room for the bar, the cursor gets its width back.
  list_frame(ctx, 6, 5);
  EXPECT_EQ(ctx.widgets[0].rect.w, 800 - 10 - kBar);
  EXPECT_EQ(ctx.layout->width, 800);
}

TEST(UiPagedList, AnEmptyListDrawsNothingAndStoresAFlatArea) {
  UiContext ctx = kit_context();
  const ListFrame f = list_frame(ctx, 0, 6);
  EXPECT_EQ(f.first, 0u);
  EXPECT_TRUE(f.drawn.empty());
  EXPECT_TRUE(ctx.quads.empty());
  EXPECT_FLOAT_EQ(ctx.layout->y, kTop);
  const ListScrollRecord& rec = record(ctx);
  EXPECT_TRUE(rec.area_present);
  EXPECT_EQ(rec.area, (UiRect{100, kTop, 800, 0}));
  EXPECT_FALSE(rec.first_row_id || rec.last_row_id);
  EXPECT_FALSE(rec.focus_inside || rec.hidden_above || rec.hidden_below);
}

TEST(UiPagedList, TheFocusSteppingOffAnEdgeScrollsOneRowAndStays) {
  UiContext ctx = kit_context();
  list_frame(ctx, 8, 6);
  ctx.focus = row_id(ctx, 5);
  list_frame(ctx, 8, 6);
  const auto down = UiInputEvent::nav(NavAction::Down);
  ListFrame f = list_frame(ctx, 8, 6, {down});
  EXPECT_EQ(f.first, 1u);
  EXPECT_EQ(ctx.focus, row_id(ctx, 5));
  // The next press moves onto the row that came into view, without scrolling.
  f = list_frame(ctx, 8, 6, {down});
  EXPECT_EQ(f.first, 1u);
  EXPECT_EQ(ctx.focus, row_id(ctx, 6));
  f = list_frame(ctx, 8, 6, {down});
  EXPECT_EQ(f.first, 2u);
  EXPECT_EQ(ctx.focus, row_id(ctx, 6));

  // Up on the first shown row scrolls back the same way.
  ctx.focus = row_id(ctx, 2);
  list_frame(ctx, 8, 6);
  f = list_frame(ctx, 8, 6, {UiInputEvent::nav(NavAction::Up)});
  EXPECT_EQ(f.first, 1u);
  EXPECT_EQ(ctx.focus, row_id(ctx, 2));
}

}  // namespace
}  // namespace ui_paged_list_test
}  // namespace hv::ui
