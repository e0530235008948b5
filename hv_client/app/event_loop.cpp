#include "hv_client/app/event_loop.hpp"

#include "hv_client/app/bring_up.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/map_change.hpp"
#include "hv_client/app/window_events.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/platform/sdl_window.hpp"
#include "hv_client/render/sky_build.hpp"
#include "hv_net/error_code.hpp"

namespace hv::client {

namespace {
// How long an idle loop waits for an event before it looks again: only before the window exists,
// since afterwards every pass asks for a redraw.
constexpr int kIdleWaitMs = 50;
}  // namespace

void note_display_for_frame_stats(App& app, std::optional<double> monitor_refresh_hz) {
  if (!app.frame_stats || !app.graphics) return;
  app.frame_stats->notes.push_back(frame_stats_display_note(present_mode_name(app.graphics->config.present_mode),
                                                            app.graphics->frame_latency, monitor_refresh_hz,
                                                            app.display.msaa, app.display.bloom));
}

namespace {

// What the bring-up reads from the App as it stands: a map change before the renderer exists
// leaves its scene here for the renderer to start with.
BringUpRequest bring_up_request(const App& app) {
  return {app.menu.state.settings, app.display,   app.map_grade_lut, app.map_sky ? &*app.map_sky : nullptr,
          app.pbr_fighter,         map_fog_settings(app.map_fog)};
}

// The renderer holds the kept sky's cube from here on; the App needs only what the sky is.
void renderer_made(App& app) {
  if (app.map_sky) release_sky_pictures(*app.map_sky);
  if (app.game) mark_game_sky(*app.game, app.map_sky);
}

}  // namespace

void on_resumed(App& app, WindowShell& shell) {
  if (app.graphics) return;
  auto up = start_graphics(shell, bring_up_request(app));
  if (!up) stop_with_gpu_error(*up.error().record, up.error().detail);
  if (up->graphics->gpu) renderer_made(app);
  menu::set_display_resolutions(app.menu.state, std::move(up->resolutions));
  app.frame_interval = up->frame_interval;
  app.graphics = std::move(up->graphics);
  note_display_for_frame_stats(app, up->monitor_refresh_hz);
  app.last_redraw_at = PaceClock::now();
}

void finish_bring_up(App& app) {
  if (!app.graphics || !app.graphics->pending) return;
  if (auto done = finish_graphics(*app.graphics, bring_up_request(app)); !done) {
    stop_with_gpu_error(*done.error().record, done.error().detail);
  }
  renderer_made(app);
  // The pipelines' time is no frame's: the next frame's step starts from here.
  app.last_redraw_at = PaceClock::now();
}

void on_about_to_wait(App& app, WindowShell& shell, PacingClock& clock) {
  wait_for_next_frame(clock, app.frame_interval, app.last_redraw_at);
  if (app.graphics) shell.request_redraw();
}

void run_app_loop(App& app, WindowShell& shell) {
  dispatch_app_event(app, shell, app_event::Resumed{});
  while (!shell.exit_requested()) {
    for (const AppEvent& event : shell.drain_events(app.graphics ? 0 : kIdleWaitMs)) {
      dispatch_app_event(app, shell, event);
      if (shell.exit_requested()) break;
    }
    if (shell.exit_requested()) break;
    dispatch_app_event(app, shell, app_event::AboutToWait{});
  }
  app.graphics.reset();
}

std::expected<void, std::string> run_event_loop(App app) {
  auto shell = open_sdl_window_shell();
  if (!shell) stop_with_gpu_error(net::errors::gpu_no_window, shell.error());
  run_app_loop(app, **shell);
  return {};
}

}  // namespace hv::client
