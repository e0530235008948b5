/*
 * Runs one frame of the interface-kit demo. The gradient backdrop is painted first so that every
 * body draws over it, and then the body picked by `UiDemoState::screen` is drawn at the panel's
 * default placement. After the body, a Back that is still set either ends the demo (on the menu)
 * or returns to the menu.
 */
#include "hv_client/menu/ui_demo.hpp"

#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/panel.hpp"

namespace hv::menu {

namespace {

// Every body stands in the panel's default look: centred, near the top, the theme's width.
constexpr ui::PanelPlacement kUiDemoPlacement = 0;

}  // namespace

UiDemoState ui_demo_state_default() { return UiDemoState{}; }

ui::Colour mix_colour(const ui::Colour& a, const ui::Colour& b, float t) {
  return {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2]), a[3] + t * (b[3] - a[3])};
}

void draw_ui_demo_backdrop(ui::UiContext& ctx) {
  const float w = ctx.screen.w;
  // The bands split the screen height evenly: a 960-pixel-high screen with 48 bands gives bands 20
  // pixels tall.
  const float band = ctx.screen.h / static_cast<float>(kUiDemoBackdropBands);
  for (std::uint32_t i = 0; i < kUiDemoBackdropBands; ++i) {
    const float y = static_cast<float>(i) * band;
    // t samples the middle of each band, so band 0 of 48 gets t = 0.5 / 48 ≈ 0.0104 and never
    // exactly the top colour.
    const float t = (static_cast<float>(i) + 0.5f) / static_cast<float>(kUiDemoBackdropBands);
    const ui::Colour colour = mix_colour(ctx.theme.backdrop_top, ctx.theme.backdrop_bottom, t);
    ui::ui_push_rect(ctx, 0.0f, y, w, y + band + 0.5f, colour);
  }
}

bool run_ui_demo_frame(UiDemoState& state, ui::UiContext& ctx) {
  draw_ui_demo_backdrop(ctx);
  if (state.screen == kUiDemoMenu) {
    const bool quit = draw_ui_demo_screen(ctx, kUiDemoPlacement, "demo.title", state.screen, state.play_count);
    return quit || ctx.back;
  }
  if (state.screen == kUiDemoSettings) {
    draw_ui_demo_settings(ctx, kUiDemoPlacement, "settings.title", state.screen, state.fov, state.sensitivity,
                          state.invert, state.quality, state.name);
  } else {
    draw_ui_demo_house_list(ctx, kUiDemoPlacement, "list.title", state.screen, state.house);
  }
  // This is read only after the body has run, so it also overrides any screen number a Back button
  // in the body set this frame.
  if (ctx.back) state.screen = kUiDemoMenu;
  return false;
}

}  // namespace hv::menu
