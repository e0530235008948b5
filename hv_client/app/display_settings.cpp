/*
 * Pushes the menu's working settings into the live client. It covers the window mode, audio
 * volumes, music, the camera, HUD options, input bindings and renderer values. Each part is
 * skipped when its subsystem is absent. The window mode is compared against the last applied value
 * so that the window is only touched on change.
 */
#include "hv_client/app/display_settings.hpp"

#include "hv_client/app/app.hpp"
#include "hv_client/app/bring_up.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/platform/window_shell.hpp"
#include "hv_client/audio/audio_director.hpp"
#include "hv_client/hud/state.hpp"
#include "hv_client/menu/music_screen.hpp"

namespace hv::client {

AppliedDisplayMode display_mode_of(const ClientSettings& settings) {
  return {settings.borderless, settings.exclusive_fullscreen, settings.resolution};
}

bool apply_window_display_mode(WindowShell& shell, std::optional<AppliedDisplayMode>& applied,
                               const ClientSettings& settings) {
  // Returns without recording anything, so the first call made once a window exists still applies
  // the mode.
  if (!shell.has_window()) return false;
  const AppliedDisplayMode wanted = display_mode_of(settings);
  // Only the three mode values are compared; other setting changes never reach the window.
  if (applied == wanted) return false;
  applied = wanted;
  const FullscreenMode mode = choose_fullscreen(settings, shell.current_monitor());
  if (is_fullscreen(mode)) {
    shell.set_fullscreen(mode);
    return true;
  }
  // Leaves fullscreen first, then resizes, and only when a resolution is set.
  shell.set_fullscreen(NoFullscreen{});
  if (settings.resolution) shell.request_inner_size(settings.resolution->first, settings.resolution->second);
  return true;
}

void apply_audio_volumes(App& app) {
  if (!app.audio) return;
  const ClientSettings& s = app.menu.state.settings;
  audio::AudioVolumes volumes{s.audio_master, s.audio_effects, s.audio_music, s.audio_ambience, s.audio_voice};
  // All five channels, master included, go to zero while unfocused.
  if (s.audio_foreground_only && !app.window_focused) volumes = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  audio_set_volumes(*app.audio, volumes);
}

void remember_music_position(App& app) { menu::remember_music_position(app.menu.state); }

void apply_display_settings(App& app) {
  const ClientSettings s = app.menu.state.settings;
  if (app.graphics) {
    WindowShell& window = *app.graphics->window;
    if (auto monitor = window.current_monitor()) {
      // The resolution list is refreshed only when the window reports its monitor.
      menu::set_display_resolutions(app.menu.state, monitor_resolutions(*monitor));
    }
    apply_window_display_mode(window, app.graphics->display_mode, s);
  }
  if (app.audio) {
    apply_audio_volumes(app);
    apply_music_settings(app.audio->music, *app.audio->engine, s.music);
  }
  if (app.game) {
    app.game->camera.fov_deg[1] = s.fov_deg;
    app.game->camera.head_motion = !s.reduce_motion;
  }
  // The HUD's options hold without a `Game` too: the next one is drawn with them.
  set_name_labels(s.name_labels);
  set_reduce_motion(s.reduce_motion);
  set_announcer_text(s.announcer_text);
  set_subtitle_size(s.subtitle_size);
  set_hud_scale(s.hud_scale);
  if (app.game) {
    // The bindings only: what is held and the controllers stay.
    replace_input_profile(app.game->input, app.menu.state.input_profile);
  }
  // The graphics values in force; the renderer takes them at bring-up, or here once it exists.
  app.display = display_setup_from(s, app.display.choices);
  // Needs the gpu part, not just the window, before the renderer is touched.
  if (app.graphics && app.graphics->gpu) apply_graphics_values(app.graphics->gpu->renderer, app.display);
  app.menu.ui.ui_scale = s.ui_scale;
  app.menu.ui.reduce_motion = s.reduce_motion;
}

}  // namespace hv::client
