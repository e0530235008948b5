#include "hv_client/ui/panel.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_client/ui/widget.hpp"

namespace hv::ui {

namespace {

// A panel is already at its smallest scale when its fit is within this of the floor.
constexpr float kFitSlack = 0.0001f;
// Heights within this of each other count as equal when deciding whether rows scroll.
constexpr float kScrollSlackPx = 0.5f;
// The opening animation slides the panel up this far (reference px) as it fades in.
constexpr float kOpenSlide = 10.0f;

// The fit at which body text reaches the theme's smallest pixel size.
float fit_floor(const UiContext& ctx) {
  return std::min(ctx.theme.min_text_px / (ctx.theme.text_size * ctx.base_scale), 1.0f);
}

bool at_fit_floor(const UiContext& ctx, float fit) { return fit <= fit_floor(ctx) + kFitSlack; }

// A scrolled panel's rows move by whole rows per wheel notch.
float row_step(const UiContext& ctx, float s) {
  const Theme& th = ctx.theme;
  const float t = std::max(th.text_size * s, th.min_text_px);
  return std::max(th.row_height * s, 1.7f * t) + th.row_gap * s;
}

bool registered_since(const UiContext& ctx, size_t from, uint64_t id) {
  for (size_t i = from; i < ctx.widgets.size(); ++i) {
    if (ctx.widgets[i].id == id) return true;
  }
  return false;
}

// A list among the rows that can move under the pointer takes the wheel for itself.
bool list_takes_wheel(const UiContext& ctx, const PanelFrame& f) {
  for (const auto& [id, rec] : ctx.list_scroll) {
    if (!rec.area_present || !(rec.hidden_above || rec.hidden_below) || !rect_contains(rec.area, ctx.pointer)) continue;
    if (rec.first_row_id && registered_since(ctx, f.body_widget, *rec.first_row_id)) return true;
  }
  return false;
}

// Moves everything the rows appended by `dy`: what is drawn, and what the pointer and the next
// frame's navigation test against.
void shift_rows(UiContext& ctx, const PanelFrame& f, float dy) {
  for (size_t i = f.body_quad; i < ctx.quads.size(); ++i) {
    ctx.quads[i].y0 += dy;
    ctx.quads[i].y1 += dy;
  }
  for (size_t i = f.body_overlay; i < ctx.overlay_quads.size(); ++i) {
    ctx.overlay_quads[i].y0 += dy;
    ctx.overlay_quads[i].y1 += dy;
  }
  for (size_t i = f.body_widget; i < ctx.widgets.size(); ++i) ctx.widgets[i].rect.y += dy;
  for (size_t i = f.body_hotspot; i < ctx.hotspots.size(); ++i) ctx.hotspots[i].rect.y += dy;
  for (size_t i = f.body_sprite; i < ctx.sprites.size(); ++i) {
    ctx.sprites[i].y0 += dy;
    ctx.sprites[i].y1 += dy;
  }
  for (auto& [id, rec] : ctx.list_scroll) {
    if (rec.area_present && rec.first_row_id && registered_since(ctx, f.body_widget, *rec.first_row_id)) {
      rec.area.y += dy;
    }
  }
}

// Cuts the rows' quads to the band [top, bottom): quads wholly outside go, those across an edge
// lose the part outside with their texture coordinates in proportion (exact for glyphs) and the
// corner cuts on that side. A ring cannot be cut without changing its shape and goes whole.
void clip_rows(UiContext& ctx, const PanelFrame& f, float top, float bottom) {
  const auto from = ctx.quads.begin() + static_cast<std::ptrdiff_t>(f.body_quad);
  const auto kept = std::remove_if(from, ctx.quads.end(), [&](UiQuad& q) {
    if (!(q.y1 > top) || !(q.y0 < bottom)) return true;
    const bool cut_top = q.y0 < top;
    const bool cut_bottom = q.y1 > bottom;
    if (!cut_top && !cut_bottom) return false;
    if (q.kind == kQuadRing) return true;
    const float h = q.y1 - q.y0;
    const float v0 = q.v0, dv = q.v1 - q.v0;
    if (cut_top) {
      q.v0 = v0 + dv * (top - q.y0) / h;
      q.y0 = top;
    }
    if (cut_bottom) {
      q.v1 = v0 + dv * (bottom - (q.y1 - h)) / h;
      q.y1 = bottom;
    }
    if (q.kind == kQuadSolid && q.p3 != 0) {
      auto bits = static_cast<uint32_t>(q.p3);
      if (cut_top) bits &= ~uint32_t{kCornerTopLeft | kCornerTopRight};
      if (cut_bottom) bits &= ~uint32_t{kCornerBottomRight | kCornerBottomLeft};
      q.p3 = static_cast<float>(bits);
    }
    return false;
  });
  ctx.quads.erase(kept, ctx.quads.end());
  const auto sprite_from = ctx.sprites.begin() + static_cast<std::ptrdiff_t>(f.body_sprite);
  ctx.sprites.erase(std::remove_if(sprite_from, ctx.sprites.end(),
                                   [&](const UiSprite& sp) { return sp.y0 < top || sp.y1 > bottom; }),
                    ctx.sprites.end());
}

// A small triangle in the panel's right padding at an edge of the visible rows, pointing the way
// more rows lie.
void scroll_mark(UiContext& ctx, const PanelFrame& f, float edge_y, bool up) {
  const float k = 0.3f * f.padding;
  if (!(k > 0)) return;
  const float cx = f.x + f.w - 0.5f * f.padding;
  const float y0 = up ? edge_y : edge_y - k;
  const uint8_t corners = up ? kCornerTopLeft | kCornerTopRight : kCornerBottomRight | kCornerBottomLeft;
  ui_push_cut_rect(ctx, UiRect{cx - k, y0, 2 * k, k}, ctx.theme.focus_mark, k, corners);
}

}  // namespace

uint64_t panel_id(std::string_view key) {
  const std::array<std::string_view, 1> parts{key};
  return widget_id_of_parts(parts);
}

PanelFrame begin_menu_panel(UiContext& ctx, PanelPlacement placement, std::string_view key) {
  const Theme& th = ctx.theme;
  PanelFrame f;
  f.id = panel_id(key);
  if (std::find(ctx.panels_seen.begin(), ctx.panels_seen.end(), f.id) == ctx.panels_seen.end()) {
    ctx.panels_seen.push_back(f.id);
  }
  // A panel that comes back starts at the top of its rows.
  if (!ctx.panel_age.contains(f.id)) ctx.panel_scroll.erase(f.id);
  float& age = ctx.panel_age[f.id];
  age += ctx.dt;
  if (ctx.open_panels_at_once && th.open_s > 0) age = std::max(age, th.open_s);

  if (!(th.open_s > 0) || ctx.reduce_motion) {
    f.open = 1;
  } else {
    f.open = std::max(age / th.open_s, 0.0f);
    if (f.open > 1) f.open = 1;
  }

  const auto fit_it = ctx.panel_fit.find(f.id);
  f.fit = fit_it == ctx.panel_fit.end() ? 1.0f : fit_it->second;
  const float S = ctx.base_scale;
  const float s = f.fit * S;
  ctx.scale = s;

  const UiRect& cv = ctx.canvas;
  f.kind = static_cast<PanelKind>(placement & 0xFFFF);
  if (static_cast<uint16_t>(f.kind) > 3) f.kind = PanelKind::Top;
  const float px = static_cast<float>(static_cast<int16_t>((placement >> 16) & 0xFFFF));
  const float py = static_cast<float>(static_cast<int16_t>((placement >> 32) & 0xFFFF));
  const auto pw_raw = static_cast<int16_t>((placement >> 48) & 0xFFFF);
  const float pw = static_cast<float>(pw_raw);

  f.margin = th.screen_margin * s;
  const float m = f.margin;
  const float base_w = f.kind == PanelKind::At ? pw : th.panel_width;
  f.w = std::min(base_w * s, cv.w - 2 * m);

  const auto h_it = ctx.panel_height.find(f.id);
  const float h_last = h_it == ctx.panel_height.end() ? 0.0f : h_it->second;
  const float centred_x = cv.x + (cv.w - f.w) / 2;
  const float centred_y = std::max((cv.h - h_last) / 2, m);
  switch (f.kind) {
    case PanelKind::Top:
      f.x = centred_x;
      f.y = cv.y + std::max(0.06f * cv.h, m);
      break;
    case PanelKind::Centred:
      f.x = centred_x;
      f.y = cv.y + centred_y;
      break;
    case PanelKind::Left:
      f.x = cv.x + std::max(0.06f * cv.w, m);
      f.y = cv.y + centred_y;
      break;
    case PanelKind::At:
      // A placement symmetric about the reference centre stays centred whatever the scaled width.
      if (2 * int32_t{static_cast<int16_t>((placement >> 16) & 0xFFFF)} + int32_t{pw_raw} == 1920) {
        f.x = centred_x;
      } else {
        f.x = std::min(cv.x + px * S, cv.x + cv.w - f.w - m);
      }
      f.y = cv.y + py * S;
      break;
  }
  f.placed_y = f.y;
  if (at_fit_floor(ctx, f.fit) && h_last > 0 && ctx.screen.h < h_last + f.y) {
    f.y = std::max(ctx.screen.h - m - h_last, m);
  }
  ctx.panel_right = f.x + f.w;

  const std::optional<std::string> icon = std::exchange(ctx.panel_icon, std::nullopt);
  const bool no_badge = std::exchange(ctx.panel_no_badge, false);
  const std::optional<std::string> title_override = std::exchange(ctx.panel_title, std::nullopt);
  f.list_look = ctx.list_style;

  // The frame is reserved first so that it lies under everything the panel holds; its
  // rectangles are known only once the rows have run.
  f.first_quad = ctx.quads.size();
  const float cut = std::max((f.list_look ? 10.0f : th.chamfer) * s, 0.0f);
  const uint8_t corners = f.list_look ? kCornerBottomRight : kCornerTopLeft | kCornerBottomRight;
  ui_push_cut_rect(ctx, UiRect{}, th.panel_edge, cut, corners);
  ui_push_cut_rect(ctx, UiRect{}, th.panel_bg, cut, corners);

  const std::string title = ui_upper(title_override ? *title_override : key_text(ctx, key).view());
  const float h = std::max(th.title_size * s, th.min_text_px);
  const float M = ui_line_em(ctx) * h;
  f.padding = th.padding * s;
  const float p = f.padding;
  const float N = f.x + p;
  float title_x = N;
  if (f.list_look && icon) {
    ui_push_icon_sprite(ctx, *icon, UiRect{N, f.y + p + 0.05f * M, 0.9f * M, 0.9f * M}, th.focus_mark);
    title_x = N + 0.9f * M + 14 * s;
  }
  draw_text_tracked(ctx, title, title_x, f.y + p, h, th.title, f.list_look ? 0.15f : 0.08f);

  f.line = std::max(th.line * s, 1.0f);
  const float l = f.line;
  const float Q = std::max(0.95f * M, 1.7f * th.min_text_px);
  const bool badge = Q > 0 && !(f.list_look && no_badge);
  if (badge) {
    const float bw = f.list_look ? 1.55f * Q : Q;
    const float bcut = f.list_look ? 0.0f : std::max(0.28f * Q, 0.0f);
    const UiRect outer{f.x + f.w - p - bw, f.y + p, bw, Q};
    ui_push_cut_rect(ctx, outer, th.focus_mark, bcut, corners);
    ui_push_cut_rect(ctx, UiRect{outer.x + l, outer.y + l, outer.w - 2 * l, outer.h - 2 * l}, th.well, bcut, corners);
    draw_text_in_rect(ctx, f.list_look ? "H V" : "HV", outer, std::max(0.46f * Q, 0.8f * th.min_text_px),
                      th.focus_mark, 0, false);
  }

  const float g = th.row_gap * s;
  const float U = f.y + p + std::max(M, Q) + 1.2f * g;
  if (!std::exchange(ctx.panel_no_underline, false)) {
    ui_push_rect(ctx, N, U, N + (f.w - 2 * p), U + l, with_alpha(th.panel_edge, 0.55f));
    ui_push_rect(ctx, N, U - 0.5f * l, N + 72 * s, U + 1.5f * l, th.focus_mark);
  }

  f.rows_top = U + 3 * g;
  if (const auto it = ctx.panel_scroll.find(f.id);
      it != ctx.panel_scroll.end() && it->second.active && at_fit_floor(ctx, f.fit)) {
    f.scrolled = true;
    f.scroll = it->second.offset;
  }
  f.outer_clip = ctx.pointer_clip;
  if (f.scrolled) {
    // The rows the player sees are those of the last drawing: only they take the pointer.
    const float bottom = f.y + std::min(h_last, ctx.screen.h - f.y - m) - p;
    ctx.pointer_clip = UiRect{f.x, f.rows_top, f.w, std::max(bottom - f.rows_top, 0.0f)};
  }
  ctx.layout = LayoutColumn{N, f.rows_top - f.scroll, f.w - 2 * p};
  ctx.id_scope.emplace_back(key);
  f.body_quad = ctx.quads.size();
  f.body_overlay = ctx.overlay_quads.size();
  f.body_widget = ctx.widgets.size();
  f.body_hotspot = ctx.hotspots.size();
  f.body_sprite = ctx.sprites.size();
  return f;
}

void end_menu_panel(UiContext& ctx, const PanelFrame& f, std::string_view key) {
  const Theme& th = ctx.theme;
  const float s = f.fit * ctx.base_scale;
  const UiRect& cv = ctx.canvas;
  if (!ctx.id_scope.empty()) ctx.id_scope.pop_back();

  ctx.pointer_clip = f.outer_clip;

  const float g = th.row_gap * s;
  const float bottom = ctx.layout ? ctx.layout->y + f.scroll : f.y;
  float full = f.padding + (bottom - g) - f.y;
  const float extent = std::exchange(ctx.panel_extent, 0.0f) * ctx.base_scale;
  full = std::max(full, std::min(extent, cv.y + cv.h - f.y - f.margin));

  // Rows that stay taller than the window at the smallest text scroll inside a panel that ends a
  // margin above the window's bottom, instead of running past it.
  const float room = ctx.screen.h - f.y - f.margin;
  const float view_bottom = f.y + room - f.padding;
  const bool scrolls =
      at_fit_floor(ctx, f.fit) && full > room + kScrollSlackPx && view_bottom - f.rows_top > kScrollSlackPx;
  const float H = scrolls ? room : full;
  PanelScroll& rec = ctx.panel_scroll[f.id];
  float offset = 0;
  if (scrolls) {
    const UiRect view{f.x, f.rows_top, f.w, view_bottom - f.rows_top};
    const float most = full - room;
    offset = f.scroll;
    // A wheel sum that is no number (a broken device driver) moves nothing.
    const bool wheel = std::isfinite(ctx.scroll) && ctx.scroll != 0 &&
                       rect_contains(UiRect{f.x, f.y, f.w, H}, ctx.pointer) && !list_takes_wheel(ctx, f);
    if (wheel) offset += ctx.scroll * row_step(ctx, s);
    // A row that has just taken the focus (or holds it as the rows start to scroll) is brought
    // fully into view in the frame it is drawn focused; a focus that stays leaves the wheel free,
    // and a wheel turned as the pointer hovers a row wins over that row.
    if (ctx.focus && !wheel && (ctx.focus != rec.focus_shown || !rec.active)) {
      for (size_t i = f.body_widget; i < ctx.widgets.size(); ++i) {
        const WidgetRecord& w = ctx.widgets[i];
        if (w.id != *ctx.focus) continue;
        const float content_y = w.rect.y + f.scroll;
        const float lowest = content_y + w.rect.h - (view.y + view.h);
        const float highest = content_y - view.y;
        offset = lowest <= highest ? std::clamp(offset, lowest, highest) : highest;
        break;
      }
    }
    offset = std::clamp(offset, 0.0f, std::max(most, 0.0f));
    rec.view = view;
    rec.focus_shown = ctx.focus;
  } else {
    rec.focus_shown.reset();
  }
  if (offset != f.scroll) shift_rows(ctx, f, f.scroll - offset);
  rec.offset = offset;
  rec.active = scrolls;
  if (scrolls) {
    clip_rows(ctx, f, rec.view.y, rec.view.y + rec.view.h);
    if (offset > kScrollSlackPx) scroll_mark(ctx, f, rec.view.y, true);
    if (offset < full - room - kScrollSlackPx) scroll_mark(ctx, f, rec.view.y + rec.view.h, false);
  }
  ctx.hotspots.push_back(UiHotspot{std::string(key), UiRect{f.x, f.y, f.w, H}});

  const float X = f.x, Y = f.y, W = f.w, l = f.line;
  UiQuad& outer = ctx.quads[f.first_quad];
  outer.x0 = X;
  outer.y0 = Y;
  outer.x1 = X + W;
  outer.y1 = Y + H;
  UiQuad& inner = ctx.quads[f.first_quad + 1];
  inner.x0 = X + l;
  inner.y0 = Y + l;
  inner.x1 = X + W - l;
  inner.y1 = Y + H - l;

  if (f.list_look) {
    ui_push_rect(ctx, X, Y, X + W, Y + std::max(3 * s, 2.0f), th.focus_mark);
  } else {
    const float t = std::max(1.5f * l, 2.0f);
    const float T = th.tick * s;
    const float o = 5 * s;
    if (T > 0) {
      const Colour c = with_alpha(th.focus_mark, 0.85f);
      ui_push_rect(ctx, X + W + o - T, Y - o, X + W + o, Y - o + t, c);
      ui_push_rect(ctx, X + W + o - t, Y - o, X + W + o, Y - o + T, c);
      ui_push_rect(ctx, X - o, Y + H + o - t, X - o + T, Y + H + o, c);
      ui_push_rect(ctx, X - o, Y + H + o - T, X - o + t, Y + H + o, c);
    }
  }

  const float q = f.open;
  if (q < 1) {
    const float d = kOpenSlide * (1 - q) * s;
    for (size_t i = f.first_quad; i < ctx.quads.size(); ++i) {
      UiQuad& quad = ctx.quads[i];
      quad.a *= q;
      quad.y0 += d;
      quad.y1 += d;
    }
    const float y0 = std::min(Y + d + q * H, Y + H + d - 2 * l);
    ui_push_rect(ctx, X, y0, X + W, y0 + 2 * l, with_alpha(th.focus_mark, 1 - q));
  }

  // Height and fit follow all the rows, scrolled or not, so that a window that grows again
  // gives the panel its full height back.
  ctx.panel_height[f.id] = full;
  const bool centred = f.kind == PanelKind::Centred || f.kind == PanelKind::Left;
  // The room below the panel's own place, not below where it was lifted to: measured from the
  // lifted top, a panel just too tall for its place would seem to fit at full size, drop back to
  // its place the next frame, overrun the window's bottom, shrink and lift again, flickering
  // between the two every frame.
  const float available = centred ? ctx.screen.h - 2 * f.margin : ctx.screen.h - f.placed_y - f.margin;
  const float natural = full / f.fit;
  float next = 1.0f;
  if (natural > 0) next = std::min(1.0f, std::max(fit_floor(ctx), available / natural));
  ctx.panel_fit[f.id] = next;

  ctx.scale = ctx.base_scale;
  ctx.layout.reset();
}

}  // namespace hv::ui
