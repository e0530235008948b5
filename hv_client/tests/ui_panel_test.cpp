#include <gtest/gtest.h>

#include "hv_client/tests/ui_kit_fixture.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/panel.hpp"

namespace hv::ui {
namespace ui_panel_test {
namespace {

using testing::frame;
using testing::kit_context;

const UiHotspot* find_hotspot(const UiContext& ctx, std::string_view name) {
  for (const UiHotspot& h : ctx.hotspots) {
    if (h.name == name) return &h;
  }
  return nullptr;
}

// Draws one panel whose rows take `rows_px` below the column top, returning its rectangle.
UiRect draw_panel(UiContext& ctx, PanelPlacement placement, float rows_px, std::string_view key = "menu.title") {
  ui_panel(ctx, placement, key, [&](UiContext& c) { c.layout->y += rows_px; });
  const UiHotspot* h = find_hotspot(ctx, key);
  return h ? h->rect : UiRect{};
}

TEST(UiPanel, OpensWithFadeSlideAndSweep) {
  UiContext ctx = kit_context();
  ASSERT_FLOAT_EQ(ctx.theme.open_s, 0.2f);
  frame(ctx, 1920, 1080, {}, 1.0f / 60.0f);
  const UiRect r = draw_panel(ctx, panel_placement(PanelKind::Top), 200);
  const UiQuad& outer = ctx.quads.front();
  EXPECT_NEAR(outer.a, ctx.theme.panel_edge[3] / 12, 1e-5);
  EXPECT_NEAR(outer.y0 - r.y, 10.0f * 11 / 12, 1e-3);  // 9.17 px low
  const UiQuad& sweep = ctx.quads.back();
  EXPECT_NEAR(sweep.a, 11.0f / 12, 1e-5);
  EXPECT_NEAR(sweep.y0, r.y + 10.0f * 11 / 12 + r.h / 12, 1e-3);  // near the top
  EXPECT_NEAR(sweep.y1 - sweep.y0, 3.0f, 1e-5);
  EXPECT_EQ(sweep.x0, r.x);

  // Reduced motion draws it complete at once: full alpha, in place, no sweep.
  UiContext calm = kit_context();
  calm.reduce_motion = true;
  frame(calm, 1920, 1080, {}, 1.0f / 60.0f);
  const UiRect rc = draw_panel(calm, panel_placement(PanelKind::Top), 200);
  EXPECT_EQ(calm.quads.front().a, calm.theme.panel_edge[3]);
  EXPECT_EQ(calm.quads.front().y0, rc.y);
  EXPECT_NE(calm.quads.back().a, 11.0f / 12);
}

TEST(UiPanel, PlacementKinds) {
  struct Case {
    uint32_t w, h;
    PanelPlacement placement;
    float x;
  };
  const Case cases[] = {
      {1920, 1080, panel_placement(PanelKind::At, 110, 190, 640), 110},
      {1920, 1080, panel_placement(PanelKind::At, 580, 190, 760), 580},
      // On a narrow window the symmetric placement stays centred; the other keeps its margin.
      {700, 1080, panel_placement(PanelKind::At, 580, 190, 760), (700 - 760 * 0.42857143f) / 2},
      {700, 1080, panel_placement(PanelKind::At, 1500, 190, 760), 700 - 760 * 0.42857143f - 24 * 0.42857143f},
      {2560, 1080, panel_placement(PanelKind::Top), 320 + (1920 - 760) / 2},
      {1920, 1080, panel_placement(PanelKind::Left), 0.06f * 1920},
  };
  for (const Case& c : cases) {
    UiContext ctx = kit_context();
    ctx.reduce_motion = true;
    frame(ctx, c.w, c.h);
    const UiRect r = draw_panel(ctx, c.placement, 100);
    EXPECT_NEAR(r.x, c.x, 1e-2) << c.w << " " << (c.placement >> 16 & 0xFFFF);
    EXPECT_NEAR(ctx.panel_right, r.x + r.w, 1e-4);
    EXPECT_LE(r.x + r.w, static_cast<float>(c.w));
  }
}

TEST(UiPanel, VerticallyCentredKindsCentreFromTheSecondFrame) {
  UiContext ctx = kit_context();
  ctx.reduce_motion = true;
  frame(ctx, 1920, 1080);
  const UiRect first = draw_panel(ctx, panel_placement(PanelKind::Centred), 300);
  EXPECT_NEAR(first.y, 540, 1e-3);  // last height 0
  frame(ctx, 1920, 1080);
  const UiRect second = draw_panel(ctx, panel_placement(PanelKind::Centred), 300);
  EXPECT_NEAR(second.y, (1080 - first.h) / 2, 1e-3);
}

TEST(UiPanel, TallRowsShrinkTheNextFrameDownToTheTextFloor) {
  UiContext ctx = kit_context();
  ctx.reduce_motion = true;
  frame(ctx, 1920, 1080);
  const UiRect r = draw_panel(ctx, panel_placement(PanelKind::Top), 0);
  // Rows that make the panel 1500 px tall.
  const float extra = 1500 - r.h;
  frame(ctx, 1920, 1080);
  const UiRect tall = draw_panel(ctx, panel_placement(PanelKind::Top), extra);
  ASSERT_NEAR(tall.h, 1500, 1e-2);
  const uint64_t id = panel_id("menu.title");
  EXPECT_NEAR(ctx.panel_fit.at(id), (1080 - 64.8f - 24) / 1500, 1e-5);

  // The rows run at the fitted scale on the next frame.
  frame(ctx, 1920, 1080);
  float seen = 0;
  ui_panel(ctx, panel_placement(PanelKind::Top), "menu.title", [&](UiContext& c) { seen = c.scale; });
  EXPECT_NEAR(seen, (1080 - 64.8f - 24) / 1500, 1e-5);
  EXPECT_EQ(ctx.scale, ctx.base_scale);
  EXPECT_FALSE(ctx.layout.has_value());

  // Far taller rows stop at the scale where text reaches its smallest size; the panel then moves
  // up to keep its bottom a margin above the window's, never above the top margin.
  for (int k = 0; k < 3; ++k) {
    frame(ctx, 1920, 1080);
    draw_panel(ctx, panel_placement(PanelKind::Top), 3000 * ctx.panel_fit.at(id));
  }
  EXPECT_NEAR(ctx.panel_fit.at(id), 16.0f / 28, 1e-5);
  frame(ctx, 1920, 1080);
  const UiRect clamped = draw_panel(ctx, panel_placement(PanelKind::Top), 3000 * ctx.panel_fit.at(id));
  const float m = 24 * 16.0f / 28;
  EXPECT_NEAR(clamped.y, m, 1e-3);

  // When room returns the panel grows back to full scale.
  frame(ctx, 1920, 1080);
  draw_panel(ctx, panel_placement(PanelKind::Top), 10);
  EXPECT_EQ(ctx.panel_fit.at(id), 1.0f);
}

TEST(UiPanel, MinimumHeightHoldsUnlessItPassesTheBottomMargin) {
  struct Case {
    int16_t y;
    float height;
  };
  for (const Case c : {Case{100, 600}, Case{700, 1080 - 700 - 24}}) {
    UiContext ctx = kit_context();
    ctx.reduce_motion = true;
    frame(ctx, 1920, 1080);
    ctx.panel_extent = 600;
    const UiRect r = draw_panel(ctx, panel_placement(PanelKind::At, 110, c.y, 640), 10);
    EXPECT_NEAR(r.h, c.height, 1e-3) << c.y;
    EXPECT_EQ(ctx.panel_extent, 0.0f);
  }
}

TEST(UiPanel, OneShotOptionsApplyToOnePanelOnly) {
  UiContext ctx = kit_context();
  ctx.reduce_motion = true;
  frame(ctx, 1920, 1080);
  ctx.panel_title = "Zz";
  ctx.panel_no_underline = true;
  ui_panel(ctx, panel_placement(PanelKind::Top), "menu.title", [](UiContext&) {});
  const size_t with_override = ctx.quads.size();
  EXPECT_FALSE(ctx.panel_title.has_value());
  EXPECT_FALSE(ctx.panel_no_underline);
  ctx.quads.clear();
  ui_panel(ctx, panel_placement(PanelKind::Top), "menu.title", [](UiContext&) {});
  // "HALVANE" has more letters than "ZZ", and the underline and accent are back.
  EXPECT_EQ(ctx.quads.size(), with_override + 5 + 2);
}

TEST(UiPanel, RowsAreScopedByThePanelAndShareStateByName) {
  UiContext ctx = kit_context();
  frame(ctx, 1920, 1080, {}, 0.05f);
  const bool got = ui_panel(ctx, panel_placement(PanelKind::Top), "menu.title", [](UiContext& c) {
    ui_button(c, "menu.back");
    return true;
  });
  EXPECT_TRUE(got);
  ASSERT_EQ(ctx.widgets.size(), 1u);
  const std::string_view parts[] = {"menu.title", "menu.back"};
  EXPECT_EQ(ctx.widgets[0].id, widget_id_of_parts(parts));
  EXPECT_TRUE(ctx.id_scope.empty());
  // Drawn again the next frame the panel keeps aging; after a frame without it, it opens anew.
  frame(ctx, 1920, 1080, {}, 0.05f);
  draw_panel(ctx, panel_placement(PanelKind::Centred), 0);
  EXPECT_NEAR(ctx.panel_age.at(panel_id("menu.title")), 0.1f, 1e-6);
  frame(ctx, 1920, 1080, {}, 0.05f);
  frame(ctx, 1920, 1080, {}, 0.05f);
  EXPECT_FALSE(ctx.panel_age.contains(panel_id("menu.title")));
}

}  // namespace
}  // namespace ui_panel_test
}  // namespace hv::ui
