#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "hv_client/tests/ui_kit_fixture.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/panel.hpp"

namespace hv::ui {
namespace ui_panel_test {
namespace {

using testing::colour_of;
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

// Rows a little too tall for the panel's place even at the smallest text: the panel is lifted to
// fit and stays there, at the same scale and place from frame to frame. It once measured its room
// from where it had been lifted to, grew back to full size, overran the window's bottom and shrank
// again, every other frame.
TEST(UiPanel, APanelLiftedToFitKeepsItsScaleAndPlace) {
  const uint64_t id = panel_id("menu.title");
  // Rows whose height follows the scale, from a panel that fits at its place at the smallest
  // text to one that must be lifted to the top margin.
  for (float rows = 1500; rows <= 2100; rows += 25) {
    SCOPED_TRACE(rows);
    UiContext ctx = kit_context();
    ctx.reduce_motion = true;
    UiRect last{}, now{};
    float last_fit = 0;
    for (int k = 0; k < 8; ++k) {
      last = now;
      last_fit = ctx.panel_fit.contains(id) ? ctx.panel_fit.at(id) : 1.0f;
      frame(ctx, 1920, 1080);
      now = draw_panel(ctx, panel_placement(PanelKind::Top), rows * last_fit);
    }
    // A scale that still converges moves by far less than the flicker did.
    EXPECT_NEAR(ctx.panel_fit.at(id), last_fit, 1e-3);
    EXPECT_NEAR(now.y, last.y, 0.5);
    EXPECT_NEAR(now.h, last.h, 0.5);
    EXPECT_LE(now.y + now.h, 1080 - 24 * 16.0f / 28 + 1e-3);
  }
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

// Twenty buttons: far more than a 640 x 360 window holds at the smallest text.
constexpr int kTallRows = 20;

std::string row_key(int i) { return "row" + std::to_string(i); }

int draw_tall_panel(UiContext& ctx, PanelPlacement placement = panel_placement(PanelKind::Top)) {
  int pressed = -1;
  ui_panel(ctx, placement, "menu.title", [&](UiContext& c) {
    for (int i = 0; i < kTallRows; ++i) {
      if (ui_button(c, row_key(i))) pressed = i;
    }
  });
  return pressed;
}

const WidgetRecord* record_of(const UiContext& ctx, uint64_t id) {
  for (const WidgetRecord& r : ctx.widgets) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

uint64_t row_id(int i) {
  const std::string key = row_key(i);
  const std::string_view parts[] = {"menu.title", key};
  return widget_id_of_parts(parts);
}

const PanelScroll& scroll_of(const UiContext& ctx) { return ctx.panel_scroll.at(panel_id("menu.title")); }

bool inside(const UiRect& r, const UiRect& in) {
  return r.x >= in.x - 1e-3f && r.y >= in.y - 1e-3f && r.x + r.w <= in.x + in.w + 1e-3f &&
         r.y + r.h <= in.y + in.h + 1e-3f;
}

// Each placement kind ends a margin above the window's bottom once its rows scroll, and walking
// down to the last row and back up shows every row whole in the frame it takes the focus.
TEST(UiPanelScroll, FocusedRowIsInViewTheFrameItIsFocused) {
  for (const PanelPlacement placement : {panel_placement(PanelKind::Top), panel_placement(PanelKind::Centred),
                                         panel_placement(PanelKind::At, 580, 40, 760)}) {
    UiContext ctx = kit_context();
    ctx.reduce_motion = true;
    for (int k = 0; k < 3; ++k) {
      frame(ctx, 640, 360);
      draw_tall_panel(ctx, placement);
    }
    const UiRect panel = find_hotspot(ctx, "menu.title")->rect;
    const float margin = 24 * ctx.base_scale;
    EXPECT_NEAR(panel.y, margin, 1e-3);
    EXPECT_NEAR(panel.y + panel.h, 360 - margin, 1e-3);
    ASSERT_TRUE(scroll_of(ctx).active);
    EXPECT_EQ(scroll_of(ctx).offset, 0.0f);

    const auto walk = [&](NavAction a, int from, int to, int step) {
      for (int i = from; i != to + step; i += step) {
        frame(ctx, 640, 360, {UiInputEvent::nav(a)});
        draw_tall_panel(ctx, placement);
        ASSERT_EQ(ctx.focus, row_id(i)) << i;
        const WidgetRecord* r = record_of(ctx, row_id(i));
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(inside(r->rect, scroll_of(ctx).view)) << i;
        EXPECT_TRUE(inside(scroll_of(ctx).view, panel)) << i;
      }
    };
    walk(NavAction::Down, 0, kTallRows - 1, 1);
    EXPECT_GT(scroll_of(ctx).offset, 0.0f);
    walk(NavAction::Up, kTallRows - 2, 0, -1);
    EXPECT_EQ(scroll_of(ctx).offset, 0.0f);
  }
}

// What the rows draw is cut to the visible part: nothing of theirs lies above it (over the title)
// or below it, and the marks say which way more rows lie.
TEST(UiPanelScroll, RowsAreCutToTheVisiblePartAndMarked) {
  UiContext ctx = kit_context();
  ctx.reduce_motion = true;
  const auto marks = [&](const UiRect& view) {
    int up = 0, down = 0;
    for (const UiQuad& q : ctx.quads) {
      if (q.kind != kQuadSolid || colour_of(q) != ctx.theme.focus_mark || q.x0 < view.x + view.w - 30) continue;
      up += q.y0 == view.y && q.p3 == (kCornerTopLeft | kCornerTopRight);
      down += q.y1 == view.y + view.h && q.p3 == (kCornerBottomLeft | kCornerBottomRight);
    }
    return std::pair{up, down};
  };
  for (int k = 0; k < 3; ++k) {
    frame(ctx, 640, 360);
    draw_tall_panel(ctx);
  }
  const UiRect view = scroll_of(ctx).view;
  // Glyphs are the title's, wholly above the rows' part, or the rows', wholly inside it.
  const auto cut_to_view = [&] {
    for (const UiQuad& q : ctx.quads) {
      EXPECT_GE(q.y0, 0.0f);
      EXPECT_LE(q.y1, 360.0f);
      if (q.kind != kQuadGlyph || q.y1 <= view.y) continue;
      EXPECT_GE(q.y0, view.y - 1e-3f);
      EXPECT_LE(q.y1, view.y + view.h + 1e-3f);
    }
  };
  cut_to_view();
  EXPECT_EQ(marks(view), std::pair(0, 1));

  // Half way down both marks show.
  for (int i = 0; i < kTallRows / 2; ++i) {
    frame(ctx, 640, 360, {UiInputEvent::nav(NavAction::Down)});
    draw_tall_panel(ctx);
  }
  ASSERT_GT(scroll_of(ctx).offset, 0.0f);
  EXPECT_EQ(marks(view), std::pair(1, 1));
  cut_to_view();
}

// A glyph across an edge keeps the part inside with its texture cut in proportion; a chamfered
// fill loses the corner cuts of the side cut away; a ring across an edge and anything wholly
// outside go.
TEST(UiPanelScroll, QuadsAcrossTheEdgeAreCutExactly) {
  UiContext ctx = kit_context();
  ctx.reduce_motion = true;
  UiRect view;
  size_t from = 0;
  for (int k = 0; k < 3; ++k) {
    frame(ctx, 640, 360);
    ui_panel(ctx, panel_placement(PanelKind::Top), "menu.title", [&](UiContext& c) {
      c.layout->y += 2000;
      if (k < 2) return;
      view = scroll_of(ctx).view;
      from = c.quads.size();
      const float top = view.y, bottom = view.y + view.h;
      UiQuad glyph{10, top - 10, 20, top + 30, 0.2f, 0.0f, 0.4f, 0.8f, 1, 1, 1, 1, kQuadGlyph, 2, 0, 0};
      UiQuad fill{10, bottom - 10, 20, bottom + 10, 0, 0, 0, 0, 1, 1, 1, 1, kQuadSolid, 0, 4, 1 | 4};
      UiQuad ring{30, bottom - 4, 38, bottom + 4, 0, 0, 0, 0, 1, 1, 1, 1, kQuadRing, 2, 0, 0};
      UiQuad gone{40, top - 30, 50, top - 2, 0, 0, 0, 0, 1, 1, 1, 1, kQuadSolid, 0, 0, 0};
      UiQuad kept{40, top + 2, 50, top + 12, 0, 0, 0, 0, 1, 1, 1, 1, kQuadSolid, 0, 0, 0};
      c.quads.insert(c.quads.end(), {glyph, fill, ring, gone, kept});
    });
  }
  ASSERT_TRUE(scroll_of(ctx).active);
  ASSERT_EQ(scroll_of(ctx).offset, 0.0f);
  const UiQuad& glyph = ctx.quads[from];
  EXPECT_EQ(glyph.y0, view.y);
  EXPECT_EQ(glyph.y1, view.y + 30);
  EXPECT_NEAR(glyph.v0, 0.2f, 1e-6);  // a quarter of 0..0.8 cut away
  EXPECT_EQ(glyph.v1, 0.8f);
  EXPECT_EQ(glyph.u0, 0.2f);
  const UiQuad& fill = ctx.quads[from + 1];
  EXPECT_EQ(fill.y1, view.y + view.h);
  EXPECT_EQ(fill.p3, 1.0f);  // the top-left cut stays, the bottom-right one is cut away
  EXPECT_EQ(ctx.quads[from + 2].x0, 40.0f);  // the ring and the quad above went; this one stayed
  EXPECT_EQ(ctx.quads[from + 2].y0, view.y + 2);
}

// The wheel over the panel moves its rows a row per notch, within their ends, without moving the
// focus; a row out of sight under the pointer is neither hovered nor pressed.
TEST(UiPanelScroll, WheelScrollsAndHiddenRowsTakeNoPointer) {
  UiContext ctx = kit_context();
  ctx.reduce_motion = true;
  for (int k = 0; k < 3; ++k) {
    frame(ctx, 640, 360);
    draw_tall_panel(ctx);
  }
  const UiRect view = scroll_of(ctx).view;
  const float step = std::max(52 * ctx.base_scale, 1.7f * 16) + 6 * ctx.base_scale;
  frame(ctx, 640, 360, {UiInputEvent::pointer_move(view.x + 40, view.y + 5), UiInputEvent::scroll(2)});
  draw_tall_panel(ctx);
  EXPECT_NEAR(scroll_of(ctx).offset, 2 * step, 1e-3);
  const std::optional<uint64_t> hovered = ctx.focus;
  ASSERT_EQ(hovered, row_id(0));  // taken as the pointer came in, before the rows moved
  frame(ctx, 640, 360, {UiInputEvent::scroll(100)});
  draw_tall_panel(ctx);
  const float most = scroll_of(ctx).offset;
  EXPECT_LT(most, 100 * step);
  EXPECT_EQ(ctx.focus, hovered);  // the wheel does not drag the view back to the focus
  frame(ctx, 640, 360, {UiInputEvent::scroll(1)});
  draw_tall_panel(ctx);
  EXPECT_NEAR(scroll_of(ctx).offset, most, 1e-3);
  frame(ctx, 640, 360, {UiInputEvent::scroll(std::numeric_limits<float>::quiet_NaN())});
  draw_tall_panel(ctx);
  EXPECT_NEAR(scroll_of(ctx).offset, most, 1e-3);

  // Back at the top, the row drawn just below the visible part ignores a press on it.
  frame(ctx, 640, 360, {UiInputEvent::scroll(-100)});
  draw_tall_panel(ctx);
  ASSERT_EQ(scroll_of(ctx).offset, 0.0f);
  const WidgetRecord* hidden = nullptr;
  for (const WidgetRecord& r : ctx.widgets) {
    if (r.rect.y > view.y + view.h) {
      hidden = &r;
      break;
    }
  }
  ASSERT_NE(hidden, nullptr);
  const UiRect at = hidden->rect;
  const uint64_t hidden_id = hidden->id;
  frame(ctx, 640, 360, {UiInputEvent::pointer_move(at.x + 10, at.y + 5), UiInputEvent::pointer_button(true)});
  EXPECT_EQ(draw_tall_panel(ctx), -1);
  EXPECT_NE(ctx.focus, hidden_id);
  // A visible row still takes the press.
  frame(ctx, 640, 360, {UiInputEvent::pointer_button(false), UiInputEvent::pointer_move(view.x + 40, view.y + 5),
                        UiInputEvent::pointer_button(true)});
  EXPECT_EQ(draw_tall_panel(ctx), 0);
}

// A panel that comes back after a frame away starts at the top of its rows; one that fits again
// draws its rows in place.
TEST(UiPanelScroll, ReturningOrFittingPanelStartsAtTheTop) {
  UiContext ctx = kit_context();
  ctx.reduce_motion = true;
  for (int k = 0; k < 3; ++k) {
    frame(ctx, 640, 360);
    draw_tall_panel(ctx);
  }
  frame(ctx, 640, 360, {UiInputEvent::pointer_move(320, 200), UiInputEvent::scroll(5)});
  draw_tall_panel(ctx);
  ASSERT_GT(scroll_of(ctx).offset, 0.0f);
  frame(ctx, 640, 360);
  frame(ctx, 640, 360);
  draw_tall_panel(ctx);
  EXPECT_EQ(scroll_of(ctx).offset, 0.0f);

  frame(ctx, 640, 360, {UiInputEvent::scroll(5)});
  draw_tall_panel(ctx);
  ASSERT_GT(scroll_of(ctx).offset, 0.0f);
  for (int k = 0; k < 3; ++k) {
    frame(ctx, 1920, 2400);
    draw_tall_panel(ctx);
  }
  EXPECT_FALSE(scroll_of(ctx).active);
  EXPECT_EQ(scroll_of(ctx).offset, 0.0f);
  const UiRect panel = find_hotspot(ctx, "menu.title")->rect;
  EXPECT_NEAR(panel.h, ctx.panel_height.at(panel_id("menu.title")), 1e-3);
  EXPECT_LT(panel.y + panel.h, 2400.0f);
}

}  // namespace
}  // namespace ui_panel_test
}  // namespace hv::ui
