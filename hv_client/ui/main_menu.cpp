/*
 * Draws the main menu's pieces in reference units, which base_scale turns into pixels from the
 * canvas's top-left. These are a tracked title block, a horizontal row of item buttons,
 * right-aligned info and corner lines, and the hint bar, mostly as outlined text, several also
 * recording a named hotspot rectangle. side_by_side fits a main and a side panel into a narrow
 * canvas. The version helpers build the texts and the bottom-right label quads used outside a UI
 * context.
 */
#include "hv_client/ui/main_menu.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/widget.hpp"
#include "hv_net/client_messages.hpp"

namespace hv::ui {

namespace {

constexpr Colour kOutlineShadow{0, 0, 0, 0.85f};
// Texts anchored at a right edge keep this far (reference px) from the canvas's right edge.
constexpr float kRightInset = 24.0f;
// A main panel beside a side panel is never left narrower than this (reference units).
constexpr float kMainPanelNarrowest = 560.0f;

// Maps a reference x to pixels but never lets it pass 24 reference units short of the canvas's
// right edge, so right-aligned text stays on screen.
float right_edge(const UiContext& ctx, float rx) {
  const float S = ctx.base_scale;
  return std::min(rx * S + ctx.canvas.x, ctx.canvas.x + ctx.canvas.w - kRightInset * S);
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so a two-byte letter counts
// once; the count is used to add per-character tracking to measured widths.
float char_count(std::string_view text) {
  return static_cast<float>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// One right-aligned outlined line; returns its rectangle.
UiRect corner_line(UiContext& ctx, float rx, float y, std::string_view text, const Colour& colour) {
  // Text is 26 reference units and its right end sits at right_edge; the returned rectangle is the
  // measured width by one line height.
  const float z = 26 * ctx.base_scale;
  const float wd = measure_text_width(ctx.font, text, z);
  const float x = right_edge(ctx, rx) - wd;
  draw_outlined_text(ctx, text, x, y, z, colour);
  return UiRect{x, y, wd, ui_line_em(ctx) * z};
}

}  // namespace

SidePanels side_by_side(const UiContext& ctx, int16_t main_x, int16_t main_width, int16_t side_x, int16_t side_width) {
  const SidePanels given{main_width, side_x, side_width};
  const float canvas_w = ctx.canvas.w / ctx.base_scale;
  const float margin = ctx.theme.screen_margin;
  // Panels that already end inside the margin are kept as given.
  if (!(side_x + side_width + margin > canvas_w)) return given;
  const float gap = static_cast<float>(side_x - (main_x + main_width));
  // Whole units, rounded down, so rounding never closes the gap.
  const float room = std::floor(canvas_w - margin - main_x - gap);
  // The side panel absorbs the overflow first, down to the lesser of kSidePanelNarrowest and its
  // own width; the main panel shrinks only once the side has reached that bound. With canvas 1600,
  // margin 40, main at 40 and 800 wide, gap 40 and side 720: room = 1480 and side = 680, so main
  // stays 800, as long as 680 is not below the bound.
  const float side = std::clamp(room - main_width, std::min<float>(kSidePanelNarrowest, side_width), static_cast<float>(side_width));
  const float main = room - side;
  // Narrower than any window the game opens: the main panel keeps its width and the side panel
  // is pushed over it, as it always was.
  if (!(main >= kMainPanelNarrowest)) return given;
  // The side panel is placed the original gap after the new main panel.
  return SidePanels{static_cast<int16_t>(main), static_cast<int16_t>(main_x + main + gap), static_cast<int16_t>(side)};
}

void draw_outlined_text(UiContext& ctx, std::string_view text, float x, float y, float size, const Colour& colour) {
  // The outline offset is 1.5 reference units, never under one pixel. Four shadow copies go left,
  // right, up and down, and a fifth goes down-right as a drop shadow; all are pushed before the
  // fill so it sits on top.
  const float o = std::max(1.5f * ctx.base_scale, 1.0f);
  const float offsets[5][2] = {{-o, 0}, {o, 0}, {0, -o}, {0, o}, {o, o}};
  for (const auto& d : offsets) push_text_quads(ctx.font, text, x + d[0], y + d[1], size, kOutlineShadow, ctx.quads);
  push_text_quads(ctx.font, text, x, y, size, colour, ctx.quads);
}

void ui_menu_title_block(UiContext& ctx, float rx, float ry, std::string_view kicker_key, std::string_view title_key) {
  const Theme& th = ctx.theme;
  const float S = ctx.base_scale;
  const std::string kicker = ui_upper(key_text(ctx, kicker_key).view());
  const std::string title = ui_upper(key_text(ctx, title_key).view());
  const float px = rx * S + ctx.canvas.x;
  const float py = ry * S + ctx.canvas.y;
  const float available = ctx.canvas.x + ctx.canvas.w - px - 24;
  float u = 84 * S;
  float k = 28 * S;
  // The widths include the tracking draw_text_tracked adds after each character: 0.15 em per title
  // character and 0.38 em per kicker character.
  const float wt = measure_text_width(ctx.font, title, u) + 0.15f * u * char_count(title);
  const float wk = measure_text_width(ctx.font, kicker, k) + 0.38f * k * char_count(kicker);
  const float widest = std::max(wt, wk);
  float shrink = 1;
  // Both sizes shrink by one factor so the wider line fits. With 1000 px available and a widest
  // line of 1250 px, shrink is 0.8 and the 84-unit title drops to 67.2 units.
  if (available < widest) shrink = available / widest;
  u *= shrink;
  k *= shrink;
  draw_text_tracked(ctx, kicker, px, py, k, th.focus_mark, 0.38f);
  draw_text_tracked(ctx, title, px, py + 38 * S, u, th.title, 0.15f);
  // The hotspot covers the kicker's 38-unit band plus the title's height, and is as wide as the
  // scaled title.
  ctx.hotspots.push_back(UiHotspot{"title", UiRect{px, py, wt * shrink, 38 * S + u}});
}

std::optional<size_t> ui_main_menu_list(UiContext& ctx, float rx, float ry, std::span<const MenuItem> items) {
  const Theme& th = ctx.theme;
  const float S = ctx.base_scale;
  const UiRect& cv = ctx.canvas;
  std::optional<size_t> result;
  float X = rx * S + cv.x;
  for (size_t i = 0; i < items.size(); ++i) {
    const KeyText label_text = key_text(ctx, items[i].label_key);
    const std::string_view label = label_text.view();
    const float a = 26 * S;
    const float c = 24 * S;
    // B is the drawn item (icon, 14-unit gap, label). The hit rectangle is 4 units wider and
    // shifts left if needed to end 24 units before the canvas's right edge, but never left of the
    // canvas, while the icon and label stay at X.
    const float B = c + 14 * S + measure_text_width(ctx.font, label, a);
    const float C = B + 4 * S;
    const float x = std::max(std::min(X, cv.x + cv.w - C - 24 * S), cv.x);
    const float w = std::min(C, cv.w - 48 * S);
    const float y = (ry - 10) * S + cv.y;
    const float h = 44 * S;
    const bool enabled = items[i].enabled;
    // A disabled item is never registered, so it cannot be focused or activated, and its response
    // stays default and unfocused.
    if (!enabled) note_disabled_row(items[i].label_key);
    WidgetResponse r;
    if (enabled) {
      // A layout column just below the row is set only for this registration and then reset.
      ctx.layout = LayoutColumn{x, y + h + th.row_gap * ctx.scale, w};
      r = register_widget(ctx, items[i].label_key, false, UiRect{x, y, w, h});
      ctx.layout.reset();
    }
    ui_push_icon_sprite(ctx, items[i].icon, UiRect{X, y + (h - c) / 2, c, c}, enabled ? th.focus_mark : th.text_dim);
    push_text_quads(ctx.font, label, X + c + 14 * S, y + (h - ui_line_em(ctx) * a) / 2, a,
                    !enabled ? th.text_dim : r.focused ? th.focus_mark : th.text, ctx.quads);
    // A focused item is underlined 2 units thick along the row's bottom, as wide as its icon and
    // label.
    if (r.focused) ui_push_rect(ctx, X, y + h - 3 * S, X + B, y + h - S, th.focus_mark);
    // If several items activate in one pass, the last index wins.
    if (enabled && take_activation(ctx, r)) result = i;
    // Items follow left to right, 44 units apart.
    X += B + 44 * S;
  }
  return result;
}

void ui_info_lines(UiContext& ctx, float rx, float ry, std::span<const std::string> lines) {
  const float S = ctx.base_scale;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Each info line sits 36 reference units below the previous one and gets a hotspot named
    // info0, info1 and so on.
    const float y = (ry + 36 * static_cast<float>(i)) * S + ctx.canvas.y;
    const UiRect r = corner_line(ctx, rx, y, lines[i], ctx.theme.text_dim);
    ctx.hotspots.push_back(UiHotspot{fmt::format("info{}", i), r});
  }
}

void ui_corner_text_line(UiContext& ctx, float rx, float ry, std::string_view text) {
  corner_line(ctx, rx, ry * ctx.base_scale + ctx.canvas.y, text, ctx.theme.warn);
}

void ui_hint_bar(UiContext& ctx, std::span<const std::string_view> hint_keys) {
  const float S = ctx.base_scale;
  fmt::memory_buffer joined;
  for (size_t i = 0; i < hint_keys.size(); ++i) {
    if (i > 0) joined.append(std::string_view("    "));
    joined.append(key_text(ctx, hint_keys[i]).view());
  }
  const std::string_view text(joined.data(), joined.size());
  // The dim flag is consumed here: reading it resets it, so one request dims only the next hint
  // bar.
  const Colour colour = std::exchange(ctx.dim_next_hint, false) ? ctx.theme.text_dim : ctx.theme.focus_mark;
  const float z = 22 * S;
  const float wd = measure_text_width(ctx.font, text, z);
  const float height = ui_line_em(ctx) * z;
  // The text's bottom stands at reference y 1040.
  const float y = 1040 * S + ctx.canvas.y - height;
  // The bar is right-aligned at reference x 1810, or further left if right_edge clamps it.
  const float x = right_edge(ctx, 1810) - wd;
  draw_outlined_text(ctx, text, x, y, z, colour);
  ctx.hotspots.push_back(UiHotspot{"hints", UiRect{x, y, wd, height}});
}

std::string version_phase_text(std::string_view version) {
  constexpr std::string_view kMarker = "-alpha.";
  const size_t at = version.find(kMarker);
  // Only a non-empty suffix after the marker counts: 1.2.0-alpha.3 gives Alpha 3, while 1.2.0 and
  // 1.2.0-alpha. both fall through to Release with the whole string.
  if (at != std::string_view::npos && at + kMarker.size() < version.size()) {
    return fmt::format("Alpha {}", version.substr(at + kMarker.size()));
  }
  return fmt::format("Release {}", version);
}

std::string window_title_text() { return fmt::format("Halvane \xC2\xB7 v{} \xC2\xB7 build {}", net::kBuildText, kBuildId); }

// Built in fixed screen pixels with no UI context or scale: 14 px text, 8 px from the bottom-right
// corner, under four 1 px black shadow copies. The returned quads belong to the caller.
std::vector<UiQuad> version_label_quads(const FontAtlas& font, float screen_w, float screen_h) {
  const std::string text = fmt::format("v{} \xC2\xB7 release \xC2\xB7 build {} \xC2\xB7 protocol {}", net::kBuildText,
                                       kBuildId, net::kProtocolVersion);
  constexpr float kSize = 14.0f;
  // The label's line height: 1.3 of its size, whatever the font's own metrics.
  constexpr float kLine = kSize * 1.3f;
  const float wd = measure_text_width(font, text, kSize);
  const float x = screen_w - wd - 8;
  const float y = screen_h - kLine - 8;
  std::vector<UiQuad> quads;
  const Colour black{0, 0, 0, 1};
  const float shadow[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  for (const auto& d : shadow) push_text_quads(font, text, x + d[0], y + d[1], kSize, black, quads);
  push_text_quads(font, text, x, y, kSize, Colour{1, 1, 1, 1}, quads);
  return quads;
}

}  // namespace hv::ui
