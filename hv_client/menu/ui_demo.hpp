// The interface-kit demo ("--ui-demo"): instead of the menu and the game, the client shows three
// small screens built from the kit's real widgets over a gradient backdrop, the demo menu, the
// demo settings and the House list (ui_demo_screens.hpp), to try mouse, keyboard, gamepad and
// flight-stick navigation without any game state. Its values live only in `UiDemoState` for the
// life of the program: nothing is saved or applied.
//
// Each frame the client begins a frame of the demo's own interface context with the frame's input
// and calls `run_ui_demo_frame`, which draws the backdrop and the current screen and turns Back
// into a screen change or the end of the demo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hv_client/menu/ui_demo_screens.hpp"
#include "hv_client/ui/context.hpp"

namespace hv::menu {

// The name field's first text: a sample callsign of three letters.
inline constexpr std::string_view kUiDemoSampleName = "Ash";
// The backdrop's horizontal bands.
inline constexpr std::uint32_t kUiDemoBackdropBands = 48;

struct UiDemoState {
  std::uint8_t screen = kUiDemoMenu;  // 0 menu, 1 settings, anything else the House list
  std::uint32_t play_count = 0;       // Play counts; no screen shows it
  float fov = 80.0f;
  float sensitivity = 1.0f;
  bool invert = false;
  std::size_t quality = 2;  // High
  std::size_t house = 0;    // Ventry
  std::string name{kUiDemoSampleName};

  bool operator==(const UiDemoState&) const = default;
};

UiDemoState ui_demo_state_default();

// One demo frame, after the frame of `ctx` has begun: the backdrop, then the current screen's
// body. On the demo menu the result is true, the demo ends, when Quit is chosen or Back is set (it
// is read, not consumed). On the other screens a Back still set after the body, one that no widget
// took to close its drop-down or end its edit, returns to the demo menu; the result is false.
bool run_ui_demo_frame(UiDemoState& state, ui::UiContext& ctx);

// The full-screen gradient from the theme's `backdrop_top` to `backdrop_bottom`: 48 horizontal
// bands on the base layer, each overlapping the next by half a pixel.
void draw_ui_demo_backdrop(ui::UiContext& ctx);

// Each channel a + t (b - a).
ui::Colour mix_colour(const ui::Colour& a, const ui::Colour& b, float t);

}  // namespace hv::menu
