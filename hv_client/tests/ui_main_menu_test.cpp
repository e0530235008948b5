/*
 * Tests the main menu's pieces: the version and window title text, the hint bar, the corner
 * version label, the item strip, and the info lines with the title block. Each widget test builds
 * a context with the fixture's fixed font metrics, begins a frame at a window size and calls one
 * widget. It then reads back what the widget recorded: named hotspots, quads, sprites or the
 * returned choice.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hv_client/tests/ui_kit_fixture.hpp"
#include "hv_client/ui/main_menu.hpp"
#include "hv_client/ui/widget.hpp"

namespace hv::ui {
namespace ui_main_menu_test {
namespace {

using testing::frame;
using testing::kit_context;

// Linear scan for the first hotspot with that name; a null return lets callers ASSERT before
// dereferencing.
const UiHotspot* find_hotspot(const UiContext& ctx, std::string_view name) {
  for (const UiHotspot& h : ctx.hotspots) {
    if (h.name == name) return &h;
  }
  return nullptr;
}

TEST(UiMainMenu, VersionPhaseText) {
  // A "-alpha.N" suffix gives "Alpha " plus all text after the first "-alpha.", so
  // "1-alpha.2-alpha.3" keeps "2-alpha.3"; an empty number or no suffix gives "Release " plus the
  // whole input, even an empty one.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"0.1.0-alpha.12", "Alpha 12"},
      {"0.1.0", "Release 0.1.0"},
      {"0.1.0-alpha.", "Release 0.1.0-alpha."},
      {"1-alpha.2-alpha.3", "Alpha 2-alpha.3"},
      {"", "Release "},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(version_phase_text(in), want) << in;
  EXPECT_EQ(window_title_text(), "Halvane \xC2\xB7 v0.1.0-alpha.12 \xC2\xB7 build 069965b");
}

TEST(UiMainMenu, HintBarEndsAtTheReferenceCorner) {
  struct Case {
    uint32_t w, h;
    float right;
  };
  // The 2560-wide window puts the right end at 2130, 320 px further right than at 1920, which is
  // half the extra 640 px of width.
  for (const Case c : {Case{1920, 1080, 1810}, Case{2560, 1080, 2130}}) {
    UiContext ctx = kit_context();
    frame(ctx, c.w, c.h);
    const std::string_view keys[] = {"menu.back", "menu.on"};
    ui_hint_bar(ctx, keys);
    const UiHotspot* h = find_hotspot(ctx, "hints");
    ASSERT_NE(h, nullptr);
    EXPECT_NEAR(h->rect.y + h->rect.h, 1040, 1e-3);
    EXPECT_NEAR(h->rect.x + h->rect.w, c.right, 1e-3);
    EXPECT_NEAR(h->rect.h, 28.53f, 1e-2);
    // Outlined: five shadow copies and the text, in the accent colour unless dimmed.
    EXPECT_EQ(ctx.quads.back().r, ctx.theme.focus_mark[0]);
  }
  // The dim flag is one-shot: it dims this hint bar's text, and the call clears it.
  UiContext ctx = kit_context();
  frame(ctx, 1920, 1080);
  ctx.dim_next_hint = true;
  const std::string_view keys[] = {"menu.back"};
  ui_hint_bar(ctx, keys);
  EXPECT_EQ(ctx.quads.back().r, ctx.theme.text_dim[0]);
  EXPECT_FALSE(ctx.dim_next_hint);
}

TEST(UiMainMenu, VersionLabelSitsInTheBottomRightCorner) {
  const FontAtlas& font = shared_font_atlas();
  const std::vector<UiQuad> quads = version_label_quads(font, 1280, 720);
  const std::string text = "v0.1.0-alpha.12 \xC2\xB7 release \xC2\xB7 build 069965b \xC2\xB7 protocol 42";
  const float wd = measure_text_width(font, text, 14);
  std::vector<UiQuad> want;
  push_text_quads(font, text, 1280 - 8 - wd, 693.8f, 14, Colour{1, 1, 1, 1}, want);
  // The label is five copies of the text quads, and the first quad is opaque black; only the last
  // copy, the text itself, is compared with a plain text run placed 8 px from the right edge.
  ASSERT_EQ(quads.size(), want.size() * 5);
  for (size_t i = 0; i < want.size(); ++i) {
    const UiQuad& got = quads[quads.size() - want.size() + i];
    EXPECT_NEAR(got.x0, want[i].x0, 1e-3);
    EXPECT_NEAR(got.y0, want[i].y0, 1e-3);
  }
  EXPECT_EQ(quads.front().r, 0.0f);
  EXPECT_EQ(quads.front().a, 1.0f);
}

TEST(UiMainMenu, ItemStripLaysOutLeftToRightAndAcceptPicksTheFocusedItem) {
  const std::vector<MenuItem> items = {{"menu.back", "icon_a"}, {"menu.on", "icon_b"}, {"menu.off", "icon_c"}};
  UiContext ctx = kit_context();
  frame(ctx, 1920, 1080);
  // A frame without events picks nothing; each item advances x by 24 + 14 + its label width at 26
  // px + 44.
  EXPECT_FALSE(ui_main_menu_list(ctx, 110, 600, items).has_value());
  ASSERT_EQ(ctx.sprites.size(), 3u);
  float x = 110;
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_NEAR(ctx.sprites[i].x0, x, 1e-3);
    x += 24 + 14 + measure_text_width(ctx.font, ui_text_lookup(ctx.strings, items[i].label_key), 26) + 44;
  }
  EXPECT_FALSE(ctx.layout.has_value());
  // The Accept event arrives with the next frame, and focus is set before the call, so the focused
  // second item, index 1, is returned.
  frame(ctx, 1920, 1080, {UiInputEvent::nav(NavAction::Accept)});
  ctx.focus = widget_id(ctx, "menu.on");
  EXPECT_EQ(ui_main_menu_list(ctx, 110, 600, items), std::optional<size_t>(1));
}

TEST(UiMainMenu, InfoLinesAndTitleBlock) {
  UiContext ctx = kit_context();
  frame(ctx, 1920, 1080);
  const std::vector<std::string> lines = {"Alpha 12", "Pilots online: 40"};
  ui_info_lines(ctx, 1810, 80, lines);
  const UiHotspot* a = find_hotspot(ctx, "info0");
  const UiHotspot* b = find_hotspot(ctx, "info1");
  ASSERT_TRUE(a && b);
  // Lines stand 36 px apart and are right-aligned to the given x.
  EXPECT_NEAR(b->rect.y - a->rect.y, 36, 1e-4);
  EXPECT_NEAR(a->rect.x + a->rect.w, 1810, 1e-3);

  // A title too wide for the room left shrinks with its kicker; the kicker keeps its offset.
  ui_menu_title_block(ctx, 1700, 100, "menu.kicker", "menu.title");
  const UiHotspot* t = find_hotspot(ctx, "title");
  ASSERT_NE(t, nullptr);
  // At x 1700 the title must end inside the 24 px right margin; a height between 38 and 122 shows
  // it shrank.
  EXPECT_LE(t->rect.x + t->rect.w, 1920 - 24 + 1e-3);
  EXPECT_LT(t->rect.h, 38 + 84);
  EXPECT_GT(t->rect.h, 38);
}

}  // namespace
}  // namespace ui_main_menu_test
}  // namespace hv::ui
