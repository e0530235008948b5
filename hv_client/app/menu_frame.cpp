#include "hv_client/app/menu_frame.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "hv_client/app/app.hpp"
#include "hv_client/app/frame_driver.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/match_view.hpp"
#include "hv_client/app/window_events.hpp"
#include "hv_client/menu/menu_events.hpp"

namespace hv::client {

std::vector<ui::UiQuad> run_menu_step(App& app, WindowShell& shell, FrameParts& parts,
                                      std::span<const DeviceEvent> events, std::size_t taken, std::uint32_t width,
                                      std::uint32_t height, float dt_s) {
  std::vector<ui::UiQuad> quads;
  if (!app.menu.visible) taken = events.size();
  taken = std::min(taken, events.size());
  menu::menu_track_device_events(app.menu, events.first(taken));
  if (app.menu.visible) menu::menu_handle_device_events(app.menu, events.subspan(taken));

  // The window's first picture stays on the screen while the renderer is made: its panels are drawn
  // open, not at the first step of their fade-in.
  app.menu.ui.open_panels_at_once = app.graphics && app.graphics->pending;
  float pass_dt = dt_s;
  int calls = 0;
  const auto run_menu = [&] {
    // Built anew for every call: an action of the call before may have changed the match.
    std::optional<menu::MatchMenuView> view;
    if (app.game) view = build_match_menu_view(app.menu, *app.game);
    // While a join is on its way the screens see no session: the one behind it (a join that failed
    // or went unanswered) is about to be replaced, and its failure or its answer is not this join's.
    if (view && app.join_job) {
      view->lobby.reset();
      view->arming.reset();
    }
    menu::MenuFrame frame = parts.update_menu(app, width, height, pass_dt, view);
    pass_dt = 0.0f;
    ++calls;
    for (const menu::MenuAction& action : frame.actions) parts.run_menu_action(app, action);
    if (app.menu.visible) {
      quads = std::move(frame.quads);
    } else {
      quads.clear();
    }
  };

  const std::vector<WindowEvent> waiting = take_waiting_events(app.menu_window_events);
  for (const WindowEvent& event : waiting) {
    if (!app.menu.visible) {
      // The menu closed under it (Resume, a seat taken): it is a flight key now, as it would have
      // been had it come a frame later.
      flight_mode_event(app, shell, event);
      continue;
    }
    menu_mode_event(app, event);
    if (ui::ui_press_waiting(app.menu.ui_events)) run_menu();
  }
  while (app.menu.visible && (calls == 0 || (menu::menu_input_waiting(app.menu) && calls < kMaxMenuPassCalls))) {
    run_menu();
  }
  app.menu.ui.open_panels_at_once = false;
  return quads;
}

}  // namespace hv::client
