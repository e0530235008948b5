#include "hv_client/app/ui_demo_frame.hpp"

#include "hv_client/app/app.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/platform/window_shell.hpp"
#include "hv_client/game/frame_build.hpp"
#include "hv_client/menu/menu_input.hpp"
#include "hv_client/menu/ui_demo.hpp"
#include "hv_client/ui/input_queue.hpp"

namespace hv::client {

void run_ui_demo_step(App& app, WindowShell& shell, FrameParts& parts, std::span<const DeviceEvent> events,
                      double dt_s, const FrameStamps& stamps) {
  if (!app.graphics) return;
  UiDemo& demo = *app.ui_demo;

  // 1-2: pads and sticks through the demo's navigation input; what it collected joins the window's
  // events, after them, a press each.
  for (const DeviceEvent& event : events) menu::menu_input_handle_device_event(demo.input, event);
  menu::menu_input_repeat_tick(demo.input, dt_s);
  for (const ui::NavAction action : demo.input.queue) {
    const ui::UiInputEvent e = ui::UiInputEvent::nav(action);
    ui::queue_ui_press(app.ui_demo_events, std::span(&e, 1));
  }
  demo.input.queue.clear();

  // 3-4: one interface pass per press, in order (time moves in the first), each with the demo; its
  // end ends the loop as the menu's Quit does, without saving anything, and drops what is left.
  const std::uint32_t width = app.graphics->config.width;
  const std::uint32_t height = app.graphics->config.height;
  float pass_dt = static_cast<float>(dt_s);
  do {
    ui::take_ui_pass(app.ui_demo_events, demo.ui, demo.pass_events);
    ui::begin_ui_frame(demo.ui, width, height, demo.pass_events, pass_dt);
    pass_dt = 0.0f;
    if (menu::run_ui_demo_frame(demo.state, demo.ui)) {
      shell.exit_loop();
      ui::clear_ui_queue(app.ui_demo_events);
    }
  } while (!app.ui_demo_events.empty());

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
