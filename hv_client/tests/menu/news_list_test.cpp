/*
 * Draws the main menu's news panel on its own in a UI kit context, one frame per call, and checks
 * which text it drew and what the context keeps for the panel's scroll list. Each test builds a
 * fresh context, so list state carries over only between the frames of one test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "hv_client/menu/main_menu.hpp"
#include "hv_client/tests/ui/drawn_text.hpp"
#include "hv_client/tests/ui_kit_fixture.hpp"
#include "hv_client/ui/controls.hpp"

namespace hv::menu {
namespace menu_news_list_test {
namespace {

using ui::testing::has_glyphs_of;

// The news panel as the main menu places it, at 1920 x 1080.
void news_frame(ui::UiContext& ctx, const std::vector<NewsItem>& items, std::vector<ui::UiInputEvent> events = {}) {
  ui::testing::frame(ctx, 1920, 1080, std::move(events));
  draw_main_menu_news_panel(ctx, placement_at(1050, 240, 760), "menu.news_title", items);
}

// Titles run Notes1 to NotesN, so a test can tell which single item a page shows.
std::vector<NewsItem> news(size_t n) {
  std::vector<NewsItem> out;
  for (size_t i = 0; i < n; ++i) out.push_back({"Patch", "Notes" + std::to_string(i + 1), "Tuning of the corvettes."});
  return out;
}

TEST(NewsList, OneItemAPageWithFooterAndBarFromTwoItemsOn) {
  struct Case {
    size_t items;
    const char* footer;  // empty: none
  };
  for (const Case c : {Case{0, ""}, Case{1, ""}, Case{3, "Showing 1 of 3"}}) {
    SCOPED_TRACE(c.items);
    ui::UiContext ctx = ui::testing::kit_context();
    news_frame(ctx, news(c.items));
    EXPECT_EQ(has_glyphs_of(ctx, ctx.quads, ui::key_text(ctx, "menu.news_none").view()), c.items == 0);
    EXPECT_EQ(has_glyphs_of(ctx, ctx.quads, "Notes1"), c.items > 0);
    EXPECT_FALSE(has_glyphs_of(ctx, ctx.quads, "Notes2"));
    EXPECT_EQ(has_glyphs_of(ctx, ctx.quads, "Showing"), *c.footer != 0);
    if (*c.footer) {
      EXPECT_TRUE(has_glyphs_of(ctx, ctx.quads, c.footer));
    }
    ASSERT_EQ(ctx.list_scroll.size(), 1u);  // the list keeps its place even while empty
    // hidden_below marks items lying past the shown page, so it is set from two items on, even
    // when no footer is drawn.
    EXPECT_EQ(ctx.list_scroll.begin()->second.hidden_below, c.items > 1);
  }
}

TEST(NewsList, TheWheelOverTheItemTurnsThePage) {
  ui::UiContext ctx = ui::testing::kit_context();
  const auto items = news(3);
  news_frame(ctx, items);
  const ui::UiRect area = ctx.list_scroll.begin()->second.area;
  // The pointer is moved inside the list's recorded area first so the wheel lands over the item;
  // one step forward brings up the second item.
  news_frame(ctx, items, {ui::UiInputEvent::pointer_move(area.x + 10, area.y + 10), ui::UiInputEvent::scroll(1)});
  EXPECT_TRUE(has_glyphs_of(ctx, ctx.quads, "Notes2"));
  EXPECT_FALSE(has_glyphs_of(ctx, ctx.quads, "Notes1"));
  EXPECT_TRUE(has_glyphs_of(ctx, ctx.quads, "Showing 2 of 3"));
}

}  // namespace
}  // namespace menu_news_list_test
}  // namespace hv::menu
