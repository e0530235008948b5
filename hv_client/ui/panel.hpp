// The framed panel every menu screen draws its rows in: placed on the reference canvas, titled,
// badged and underlined, sized to what its rows used, opened with a short animation, and shrunk
// from the next frame on when its rows would not fit the window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "hv_client/ui/context.hpp"

namespace hv::ui {

enum class PanelKind : uint16_t { Top = 0, Centred = 1, Left = 2, At = 3 };

// A panel's placement in one 64-bit word: bits 0-15 the kind, then x, y and width as signed 16-bit
// reference units (read by kind At only).
using PanelPlacement = uint64_t;

constexpr PanelPlacement panel_placement(PanelKind kind, int16_t x = 0, int16_t y = 0, int16_t width = 0) {
  return uint64_t{static_cast<uint16_t>(kind)} | (uint64_t{static_cast<uint16_t>(x)} << 16) |
         (uint64_t{static_cast<uint16_t>(y)} << 32) | (uint64_t{static_cast<uint16_t>(width)} << 48);
}

// The panel's identity: the hash of its key alone, whatever the id scope, so two screens with one
// key share age, fit and height.
uint64_t panel_id(std::string_view key);

// What the panel keeps between drawing its frame and sizing it around the rows.
struct PanelFrame {
  uint64_t id = 0;
  float x = 0, y = 0, w = 0;
  float placed_y = 0;   // y as placed, before a panel at its smallest scale is lifted to fit
  float fit = 1;        // this frame's fit scale
  float open = 1;       // opening progress, 1 when fully open
  float line = 1;
  float padding = 0;
  float margin = 0;
  PanelKind kind = PanelKind::Top;
  bool list_look = false;
  size_t first_quad = 0;  // the reserved frame quads; everything from here on is the panel's

  // Scrolling rows. The rows are laid out `scroll` pixels above their place, from `rows_top` on;
  // what the body appends (from the indices below) moves with the scroll and is cut to the
  // visible part.
  float rows_top = 0;
  float scroll = 0;
  bool scrolled = false;  // the rows scrolled at the last drawing and still may
  std::optional<UiRect> outer_clip;
  size_t body_quad = 0, body_overlay = 0, body_widget = 0, body_hotspot = 0, body_sprite = 0;
};

// The two halves of ui_menu_panel, for callers that cannot pass their rows as a callable.
PanelFrame begin_menu_panel(UiContext& ctx, PanelPlacement placement, std::string_view key);
void end_menu_panel(UiContext& ctx, const PanelFrame& frame, std::string_view key);

// Draws the panel around `body(ctx)` and returns what the body returns. The body draws rows at
// the layout cursor with the context's scale; its widget ids are scoped by the panel key.
template <class Body>
decltype(auto) ui_menu_panel(UiContext& ctx, PanelPlacement placement, std::string_view key, Body&& body) {
  const PanelFrame frame = begin_menu_panel(ctx, placement, key);
  if constexpr (std::is_void_v<decltype(body(ctx))>) {
    std::forward<Body>(body)(ctx);
    end_menu_panel(ctx, frame, key);
  } else {
    auto result = std::forward<Body>(body)(ctx);
    end_menu_panel(ctx, frame, key);
    return result;
  }
}

// The name the menu screens call the panel by.
template <class Body>
decltype(auto) ui_panel(UiContext& ctx, PanelPlacement placement, std::string_view key, Body&& body) {
  return ui_menu_panel(ctx, placement, key, std::forward<Body>(body));
}

}  // namespace hv::ui
