/*
 * Draws the House widgets as plain rectangles pushed onto the context's quad list. A badge is one
 * quad switched to ring kind, plus one square per pip; the rows lay a label, a badge and texts
 * across one standard row. House numbers become colours through house_colour and pip counts
 * through house_pips, and both send large numbers to the last entry. The livery band instead uses
 * fixed colours from this file, and it is the only widget here that moves the layout cursor
 * itself.
 */
#include "hv_client/ui/house_widgets.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_client/ui/widget.hpp"

namespace hv::ui {

namespace {

// A badge shows one pip per House number, so never more than the five Houses.
constexpr uint32_t kHouseMaxPips = 5;
// The band is always cut into this many equal segments, and it must stay divisible by the
// patchwork's four colours so each colour gets 24 / 4 = 6 segments.
constexpr size_t kHouseBandSegments = 24;

// The two ends of a livery gradient; segment colours are interpolated channel by channel between
// them.
struct HouseGradient {
  Colour from;
  Colour to;
};

// The liveries' own gradients (House 2 has a patchwork instead); they are the livery's colours,
// not the interface theme's, so a theme change leaves them alone.
constexpr std::array<HouseGradient, 5> kHouseGradients{{
    {{0.718f, 0.769f, 1.0f, 1.0f}, {0.357f, 0.424f, 1.0f, 1.0f}},
    {{0.184f, 0.749f, 0.608f, 1.0f}, {0.024f, 0.314f, 0.247f, 1.0f}},
    {{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}},  // House 2: the patchwork below
    {{1.0f, 0.941f, 0.659f, 1.0f}, {0.89f, 0.655f, 0.106f, 1.0f}},
    {{0.878f, 0.251f, 0.984f, 1.0f}, {0.102f, 0.043f, 0.149f, 1.0f}},
}};
// The House number whose band uses kHousePatchworkColours instead of a gradient, so its entry in
// kHouseGradients is never read.
constexpr uint64_t kHousePatchwork = 2;
constexpr std::array<Colour, 4> kHousePatchworkColours{{
    {0.878f, 0.478f, 0.188f, 1.0f},
    {0.184f, 0.659f, 0.627f, 1.0f},
    {0.89f, 0.718f, 0.227f, 1.0f},
    {0.541f, 0.373f, 0.816f, 1.0f},
}};

// House 0 shows one pip and House 3 four, and any number from 4 up shows five: min(house, 4) + 1.
uint32_t house_pips(uint64_t house) { return static_cast<uint32_t>(std::min<uint64_t>(house, kHouseMaxPips - 1) + 1); }

Colour band_segment_colour(uint64_t house, size_t i) {
  // Each patchwork colour covers 24 / 4 = 6 consecutive segments, so segment 13 takes colour 13 /
  // 6 = 2.
  if (house == kHousePatchwork) return kHousePatchworkColours[i / (kHouseBandSegments / kHousePatchworkColours.size())];
  // Houses past the table's end use the last gradient.
  const HouseGradient& g = kHouseGradients[std::min<uint64_t>(house, kHouseGradients.size() - 1)];
  // t runs from 0 at the first segment to 1 at the last (23 / 23), so the band starts exactly at
  // `from` and ends exactly at `to`; segment 11 sits at t = 11 / 23, about 0.48.
  const float t = static_cast<float>(i) / static_cast<float>(kHouseBandSegments - 1);
  Colour c{};
  for (size_t k = 0; k < c.size(); ++k) c[k] = g.from[k] + t * (g.to[k] - g.from[k]);
  return c;
}

}  // namespace

void draw_house_badge(UiContext& ctx, const UiRect& rect, const Colour& ring, float ring_width, const Colour& pip,
                      uint32_t pips) {
  // The ring is pushed as an ordinary rectangle and then turned into a ring by editing the last
  // quad in place, so nothing may be pushed between these steps; its width is kept at least 0.5
  // px.
  ui_push_rect(ctx, rect.x, rect.y, rect.x + rect.w, rect.y + rect.h, ring);
  ctx.quads.back().kind = kQuadRing;
  ctx.quads.back().p1 = std::max(ring_width, 0.5f);
  // With no pips only the ring is drawn, as for a row without a House.
  if (pips == 0) return;
  // The pip side e is 0.115 of the width and the gap is 0.7 e. For a 16 px badge with 3 pips, e =
  // 1.84 and the group spans 3 x 1.84 + 2 x 1.288 = 8.096, starting 3.952 px in. Vertical centring
  // uses the width too, since the badge is square.
  const float e = 0.115f * rect.w;
  const float step = 1.7f * e;  // a pip and the 0.7 pip gap after it
  const float group = static_cast<float>(pips) * e + static_cast<float>(pips - 1) * 0.7f * e;
  const float x0 = rect.x + (rect.w - group) / 2;
  const float y0 = rect.y + (rect.w - e) / 2;
  for (uint32_t i = 0; i < pips; ++i) {
    const float x = x0 + static_cast<float>(i) * step;
    ui_push_rect(ctx, x, y0, x + e, y0 + e, pip);
  }
}

Colour house_colour(const UiContext& ctx, uint64_t house) {
  const std::vector<Colour>& houses = ctx.theme.houses;
  if (houses.empty()) return ctx.theme.text_dim;
  return houses[std::min<uint64_t>(house, houses.size() - 1)];
}

void ui_house_row(UiContext& ctx, std::string_view label, bool has_house, uint64_t house, std::string_view value) {
  const Theme& th = ctx.theme;
  const float s = ctx.scale;
  const float t = ui_text_px(ctx);
  const UiRect R = standard_row(ctx);
  ui_push_rect(ctx, R.x, R.y, R.x + R.w, R.y + R.h, th.control_bg);
  // The divider along the row's bottom is the theme's line width scaled, never thinner than one
  // pixel.
  const float d = std::max(th.line * s, 1.0f);
  ui_push_rect(ctx, R.x, R.y + R.h - d, R.x + R.w, R.y + R.h, th.divider);
  // The label takes the left half of the row less its 16-unit inset. Widths are floored at 1 px so
  // a narrow row never gives an empty or negative rectangle.
  draw_text_in_rect(ctx, label, UiRect{R.x + 16 * s, R.y, std::max(R.w / 2 - 16 * s, 1.0f), R.h}, t, th.text_dim, -1,
                    false);

  const float side = 16 * s;
  // The badge is a 16-unit square starting 16 units past the row's middle and centred vertically;
  // the value text begins 10 units after it and runs to the row's right edge.
  const UiRect badge{R.x + R.w / 2 + 16 * s, R.y + (R.h - side) / 2, side, side};
  const float ring = std::max(0.14f * side, 1.5f);
  if (has_house) {
    const Colour c = house_colour(ctx, house);
    draw_house_badge(ctx, badge, c, ring, c, house_pips(house));
  } else {
    // Without a House: a dim ring and no pips, whatever `house` holds.
    draw_house_badge(ctx, badge, th.text_dim, ring, th.text_dim, 0);
  }
  const float name_x = badge.x + side + 10 * s;
  draw_text_in_rect(ctx, value, UiRect{name_x, R.y, std::max(R.x + R.w - name_x, 1.0f), R.h}, t, th.text, -1, false);
}

bool ui_house_pick_row(UiContext& ctx, std::string_view name_key, std::string_view motto_key, bool chosen,
                       uint64_t house) {
  const Theme& th = ctx.theme;
  const float s = ctx.scale;
  const float t = ui_text_px(ctx);
  const UiRect R = standard_row(ctx);
  // Registering before drawing lets the frame be drawn from this frame's widget response.
  const WidgetResponse r = register_widget(ctx, name_key, false, R);
  draw_control_frame(ctx, r);

  const Colour c = house_colour(ctx, house);
  const float half_pad = th.padding * s / 2;
  // The badge is two thirds of the row's height, set half a padding plus 6 units in from the left.
  const float D = 0.66f * R.h;
  const UiRect badge{R.x + half_pad + 6 * s, R.y + (R.h - D) / 2, D, D};
  if (chosen) {
    // When chosen, a ring as wide as the whole badge fills it solid in the House colour, and the
    // pips take the theme's well colour so they show against it.
    draw_house_badge(ctx, badge, c, D, th.well, house_pips(house));
  } else {
    draw_house_badge(ctx, badge, c, std::max(0.14f * D, 2.0f), c, house_pips(house));
  }

  const float left = badge.x + D + half_pad;
  const float right = R.x + R.w - half_pad;
  // The name gets 26% of the room between the badge and the right padding. The motto fills the
  // rest, right-aligned, so a long motto is cut to its own rectangle.
  const float name_w = std::max(0.26f * (right - left), 1.0f);
  draw_text_in_rect(ctx, key_text(ctx, name_key).view(), UiRect{left, R.y, name_w, R.h}, t, th.text, -1, false);
  const float motto_x = left + name_w + half_pad;
  draw_text_in_rect(ctx, key_text(ctx, motto_key).view(), UiRect{motto_x, R.y, std::max(right - motto_x, 1.0f), R.h},
                    t, th.text_dim, 1, false);
  // Activation is taken after everything is drawn; the result is whether the widget was activated
  // this frame.
  return take_activation(ctx, r);
}

void ui_house_colour_band(UiContext& ctx, uint64_t house, float width, float height) {
  const float s = ctx.scale;
  LayoutColumn& cursor = layout_cursor(ctx);
  const float x = cursor.x;
  const float y = cursor.y;
  const float w = width * s;
  const float h = height * s;
  // The cursor moves before drawing, by the band's height plus one row gap, so the next widget
  // starts below the band.
  cursor.y += h + ctx.theme.row_gap * s;
  // Segments are w / 24 wide but at least 1 px, so a band narrower than 24 px still draws 24 px
  // wide; a 240 px band has 10 px segments.
  const float seg = std::max(w / static_cast<float>(kHouseBandSegments), 1.0f);
  for (size_t i = 0; i < kHouseBandSegments; ++i) {
    const float x0 = x + static_cast<float>(i) * seg;
    ui_push_rect(ctx, x0, y, x0 + seg, y + h, band_segment_colour(house, i));
  }
}

}  // namespace hv::ui
