#include "hv_client/app/display_settings.hpp"

namespace hv::client {

void apply_display_settings(App& app) {
  const ClientSettings settings = app.menu.state.settings;

  // The window's display mode and the video screen's resolution list join with the window.

  // Camera. The HUD options join with the cockpit HUD.
  if (app.game) {
    app.game->camera.fov_deg[1] = settings.fov_deg;
    app.game->camera.head_motion = !settings.reduce_motion;
    // The bindings only: what is held and the controllers stay.
    replace_input_profile(app.game->input, app.menu.state.input_profile);
  }

  // The graphics values in force; the renderer takes them at bring-up or below once it exists.
  const DisplayChoices choices = app.display.choices;
  app.display = display_setup_from(settings, choices);

  // The audio volumes and music join with the audio director; the renderer's setters with it.

  app.menu.ui.ui_scale = settings.ui_scale;
  app.menu.ui.reduce_motion = settings.reduce_motion;
}

}  // namespace hv::client
