#include "hv_client/app/ui_demo_frame.hpp"

#include "hv_client/app/app.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/platform/window_shell.hpp"
#include "hv_client/game/frame_build.hpp"
#include "hv_client/menu/menu_input.hpp"
#include "hv_client/menu/ui_demo.hpp"

namespace hv::client {

void run_ui_demo_step(App& app, WindowShell& shell, FrameParts& parts, std::span<const DeviceEvent> events,
                      double dt_s, const FrameStamps& stamps) {
  if (!app.graphics) return;
  UiDemo& demo = *app.ui_demo;

  // 1-2: pads and sticks through the demo's navigation input; what it collected joins the window's
  // events, after them.
  for (const DeviceEvent& event : events) menu::menu_input_handle_device_event(demo.input, event);
  menu::menu_input_repeat_tick(demo.input, dt_s);
  for (const ui::NavAction action : demo.input.queue) app.ui_demo_events.push_back(ui::UiInputEvent::nav(action));
  demo.input.queue.clear();

  // 3: the interface frame takes the queue.
  const std::uint32_t width = app.graphics->config.width;
  const std::uint32_t height = app.graphics->config.height;
  ui::begin_ui_frame(demo.ui, width, height, app.ui_demo_events, static_cast<float>(dt_s));
  app.ui_demo_events.clear();

  // 4: the demo; its end ends the loop as the menu's Quit does, without saving anything.
  if (menu::run_ui_demo_frame(demo.state, demo.ui)) shell.exit_loop();

  // 5: the drawing.
  ui::take_ui_quads(demo.ui, demo.quads);
  parts.render(app, demo.quads, stamps);
}

FrameCamera neutral_frame_camera() {
  constexpr Mat4f kIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  FrameCamera camera;
  camera.view_proj = kIdentity;
  camera.view = kIdentity;
  camera.light_dir = match_light_direction();
  return camera;
}

void render_ui_demo_frame(App& app, FrameSurface& surface, std::vector<ui::UiQuad>& quads) {
  if (!surface.acquire()) {
    surface.reconfigure();
    quads.clear();
    return;
  }
  surface.draw_empty_scene();
  std::vector<ui::UiSprite>& sprites = app.ui_demo->ui.sprites;
  surface.draw_interface(quads, sprites);
  sprites.clear();
  surface.present();
  quads.clear();
}

}  // namespace hv::client
