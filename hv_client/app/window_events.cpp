#include "hv_client/app/window_events.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "hv_client/app/app.hpp"
#include "hv_client/app/display_settings.hpp"
#include "hv_client/audio/audio_director.hpp"
#include "hv_client/app/event_loop.hpp"
#include "hv_client/app/frame_driver.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/game/game_keys.hpp"
#include "hv_client/hud/instructor_panel.hpp"
#include "hv_client/menu/menu_events.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/session/session_requests.hpp"
#include "hv_net/unicode_text.hpp"

namespace hv::client {

using namespace window_event;

std::pair<std::uint32_t, std::uint32_t> logical_size(std::uint32_t width, std::uint32_t height, double scale) {
  const auto one = [&](std::uint32_t v) {
    const double l = std::trunc(static_cast<double>(v) / scale);
    return std::isnan(l) ? 0u : static_cast<std::uint32_t>(std::clamp(l, 0.0, 4294967295.0));
  };
  return {one(width), one(height)};
}

std::pair<std::int32_t, std::int32_t> logical_position(std::int32_t x, std::int32_t y, double scale) {
  const auto one = [&](std::int32_t v) {
    const double l = std::trunc(static_cast<double>(v) / scale);
    return std::isnan(l) ? 0 : static_cast<std::int32_t>(std::clamp(l, -2147483648.0, 2147483647.0));
  };
  return {one(x), one(y)};
}

float menu_scroll_amount(const MouseWheel& wheel) {
  return static_cast<float>(wheel.pixels ? wheel.delta_y / -40.0 : -wheel.delta_y);
}

// ---- the pointer ----

void grab_cursor(App& app) {
  if (!app.graphics) return;
  WindowShell& w = *app.graphics->window;
  const bool grabbed = w.set_cursor_grab(true);
  w.set_cursor_visible(!grabbed);
  app.cursor_grabbed = grabbed;
}

void release_cursor(App& app) {
  if (app.graphics) {
    app.graphics->window->set_cursor_grab(false);
    app.graphics->window->set_cursor_visible(true);
  }
  app.cursor_grabbed = false;
}

void resume_play(App& app) {
  menu::hide_menu(app.menu);
  if (app.game) {
    app.game->input_blocked = false;
    // The menu's backdrop flight ends here, unless the command line asked for the autopilot.
    app.game->autopilot_on = app.autopilot_asked;
  }
  grab_cursor(app);
}

// ---- menu openings ----

namespace {

// The menu takes the keyboard: what the pilot pressed before it, in this frame, still acts.
void block_flight_keys(Game& game) {
  act_on_pending_presses(game);
  game.input_blocked = true;
}

}  // namespace

void open_pause_menu(App& app) {
  menu::open_pause_screen(app.menu);
  if (app.game) block_flight_keys(*app.game);
  release_cursor(app);
}

void open_arming_in_match(App& app) {
  if (!app.game || !app.game->session) return;
  menu::open_arming_over_pause(app.menu);
  block_flight_keys(*app.game);
  release_cursor(app);
}

namespace {

bool bug_report_showing(const App& app) {
  return app.menu.visible && app.menu.state.screen.id == menu::kScreenBugReport;
}

// F5 asks the frame driver for a picture of the next frame, unless a bug report is already being
// written or one is prepared.
void request_capture(App& app, const Key& key) {
  if (key.pressed && !key.repeat && !bug_report_showing(app) && !app.prepared_bug_report) {
    app.capture_requested = true;
  }
}

bool is_enter(const Key& key) { return key.code == KeyCode::Enter || key.code == KeyCode::NumpadEnter; }

bool session_seated(const MatchSession& s) { return session_welcomed(s); }

bool instructor_seat(const MatchSession& s) { return !std::holds_alternative<NotCoaching>(s.coach_target); }

// ---- the three input modes ----

// Whether the key is a repeat of the held key that opened the menu; its release or a new press
// of it ends that.
bool repeat_of_opening_key(App& app, const Key& key) {
  if (!app.menu_opening_key || key.code != app.menu_opening_key) return false;
  if (key.pressed && key.repeat) return true;
  app.menu_opening_key.reset();
  return false;
}

void menu_mode_key(App& app, const Key& key) {
  if (repeat_of_opening_key(app, key)) return;
  std::optional<std::string_view> nav, binding;
  if (key.code) {
    if (*key.code == KeyCode::F5) {
      request_capture(app, key);
      return;
    }
    if (!key.pressed) {
      if (auto name = key_binding_name(*key.code); name && app.game) set_key_held(app.game->input, *name, false);
      return;
    }
    nav = nav_key_name(*key.code);
    if (!nav) nav = named_key_name(key.logical);
    // A held key's repeats are not new presses: the Enter that chose a row to rebind must not
    // become the row's new key half a second later.
    if (!key.repeat) binding = key_binding_name(*key.code);
  } else {
    if (!key.pressed) return;
    nav = named_key_name(key.logical);
  }
  std::optional<std::string_view> text;
  if (!key.text.empty()) text = key.text;
  menu::menu_handle_key(app.menu, binding, nav, text);
}

void flight_mouse_button(App& app, const MouseInput& b) {
  if (!app.game) return;
  Game& game = *app.game;
  switch (b.button) {
    case MouseButton::Left:
      if (b.pressed && !app.cursor_grabbed) {
        grab_cursor(app);
        return;
      }
      set_mouse_button_held(game.input, "Left", b.pressed);
      return;
    case MouseButton::Right: game.mouse_free_look = b.pressed && app.cursor_grabbed; return;
    case MouseButton::Middle:
      if (!b.pressed) {
        set_mouse_button_held(game.input, "Middle", false);
      } else if (app.cursor_grabbed) {
        set_mouse_button_held(game.input, "Middle", true);
      }
      return;
    case MouseButton::Other: return;
  }
}

void ui_demo_event(App& app, const WindowEvent& event) {
  auto& queue = app.ui_demo_events;
  if (const auto* key = std::get_if<Key>(&event)) {
    if (!key->pressed) return;
    // One key is one press: its navigation, erase and characters go as one group. The letter keys
    // give way to typing when the press's pass finds a text field being typed into.
    std::vector<ui::UiInputEvent> events;
    bool yields = false;
    if (key->code) {
      if (const auto nav = nav_key_name(*key->code)) {
        const bool always = *nav == "Up" || *nav == "Down" || *nav == "Left" || *nav == "Right" ||
                            *nav == "Enter" || *nav == "Escape";
        if (const auto action = menu::menu_nav_action_for_key(*nav)) {
          events.push_back(ui::UiInputEvent::nav(*action));
          yields = !always;
        }
      }
      if (*key->code == KeyCode::Backspace) events.push_back(ui::UiInputEvent::erase());
    }
    for (std::size_t i = 0; i < key->text.size();) {
      const auto ch = net::unicode::decode_utf8(key->text, i);
      i += ch.size;
      if (ch.valid && ((ch.value >= 32 && ch.value <= 126) || ch.value >= 160)) {
        events.push_back(ui::UiInputEvent::typed(static_cast<std::uint32_t>(ch.value)));
      }
    }
    ui::queue_ui_press(queue, events, yields);
  } else if (const auto* moved = std::get_if<CursorMoved>(&event)) {
    ui::queue_ui_motion(queue, ui::UiInputEvent::pointer_move(static_cast<float>(moved->x), static_cast<float>(moved->y)));
  } else if (const auto* button = std::get_if<MouseInput>(&event)) {
    if (button->button == MouseButton::Left) {
      const ui::UiInputEvent e = ui::UiInputEvent::pointer_button(button->pressed);
      ui::queue_ui_press(queue, std::span(&e, 1));
    } else {
      flight_mouse_button(app, *button);
    }
  }
}

// The power keys by binding, first match wins.
void power_keys(Game& game, std::string_view name) {
  const KeyBindings& k = game.input.profile.keys;
  if (name == k.power_weapons) {
    adjust_power_distribution(game, 1, 0);
  } else if (name == k.power_shields) {
    adjust_power_distribution(game, 1, 1);
  } else if (name == k.power_engines) {
    adjust_power_distribution(game, 1, 2);
  } else if (name == k.power_reset) {
    adjust_power_distribution(game, 0, 0);
  } else if (name == k.max_engines) {
    max_power_to(game, 2);
  } else if (name == k.max_shields) {
    max_power_to(game, 1);
  } else if (name == k.max_weapons) {
    max_power_to(game, 0);
  }
}

void flight_key(App& app, WindowShell& shell, const Key& key) {
  if (!key.code || !app.game) return;
  // Its release (heard here when the menu closed while it was held) ends the opening key's hold.
  static_cast<void>(repeat_of_opening_key(app, key));
  if (route_key_to_chat(app, key)) return;
  Game& game = *app.game;
  const KeyCode code = *key.code;
  const std::optional<std::string_view> binding = key_binding_name(code);
  if (code == KeyCode::F5) request_capture(app, key);
  // Escape ends a teaser: it has no match to pause.
  if (code == KeyCode::Escape && key.pressed && !key.repeat) {
    if (game.teaser) {
      shell.exit_loop();
    } else {
      open_pause_menu(app);
      app.menu_opening_key = code;
    }
    return;
  }
  if (game.session && instructor_seat(*game.session)) {
    if (key.pressed && binding) {
      const std::uint8_t line = instructor_callout_for_key(*binding, 1);
      if (line != kNoCallout) send_instructor_callout(*game.session, line);
    }
    return;
  }
  if (key.pressed) {
    if (code == KeyCode::KeyL && !key.repeat && !app.menu.visible) {
      open_arming_in_match(app);
      if (app.menu.visible) app.menu_opening_key = code;
    }
    if (code == KeyCode::BracketLeft) camera_adjust_fov(game.camera, -5.0f);
    if (code == KeyCode::BracketRight) camera_adjust_fov(game.camera, 5.0f);
    if (code == KeyCode::Enter && !key.repeat && game.session) send_ready(*game.session);
    if (!key.repeat && binding) {
      power_keys(game, *binding);
      if (*binding == game.input.profile.keys.toggle_view) toggle_camera_view(game);
    }
  }
  if (binding) set_key_held(game.input, *binding, key.pressed);
}

void on_resized(App& app, const Resized& r) {
  if (!app.graphics) return;
  GraphicsState& g = *app.graphics;
  g.config.width = std::max(r.width, 1u);
  g.config.height = std::max(r.height, 1u);
  reconfigure_surface(g);
  if (is_fullscreen(g.window->fullscreen())) return;
  SizePair logical = logical_size(r.width, r.height, g.window->scale_factor());
  // A minimised window is no size to come back to, and the settings file refuses a side of 0 or
  // one past its limit: storing either would cost the player the whole file at the next start.
  if (logical.first == 0 || logical.second == 0) return;
  logical = {std::min(logical.first, kWindowSideMax), std::min(logical.second, kWindowSideMax)};
  auto& settings = app.menu.state.settings;
  if (settings.window_size != logical) {
    settings.window_size = logical;
    app.menu.state.settings_dirty = true;
  }
}

void on_moved(App& app, const Moved& m) {
  if (!app.graphics || is_fullscreen(app.graphics->window->fullscreen())) return;
  PosPair logical = logical_position(m.x, m.y, app.graphics->window->scale_factor());
  // Held to what the settings file accepts, for the same reason as the size.
  logical = {std::clamp(logical.first, -kWindowPosLimit, kWindowPosLimit),
             std::clamp(logical.second, -kWindowPosLimit, kWindowPosLimit)};
  auto& settings = app.menu.state.settings;
  if (settings.window_pos != logical) {
    settings.window_pos = logical;
    app.menu.state.settings_dirty = true;
  }
}

}  // namespace

bool route_key_to_chat(App& app, const Key& key) {
  if (!app.game || !app.game->session) return false;
  MatchSession& s = *app.game->session;
  if (!s.chat.input) {
    if (!is_enter(key) || !key.pressed || key.repeat) return false;
    const bool warmup = session_warmup_seconds_left(s) > 0.0;
    const bool seated = session_seated(s);
    // During the warm-up Enter is the ready key until the pilot is ready.
    if (!(warmup ? seated && session_own_pilot_ready(s) : seated)) return false;
    open_chat_input(s.chat);
    release_all_keys(app.game->input);
    return true;
  }
  const std::optional<std::string_view> binding = key.code ? key_binding_name(*key.code) : std::nullopt;
  if (!key.pressed) {
    if (binding) set_key_held(app.game->input, *binding, false);
    return true;
  }
  if (key.code == KeyCode::Backspace) {
    chat_input_backspace(s.chat);
  } else if (is_enter(key)) {
    send_chat_line(s);
  } else if (key.code == KeyCode::Tab) {
    const bool teams = !s.roster.empty() && s.welcome && s.welcome->setup.teams > 0;
    s.chat.input->team = teams && !s.chat.input->team;
  } else if (key.code == KeyCode::Escape) {
    close_chat_input(s.chat);
  } else if (key.code == KeyCode::F5) {
    request_capture(app, key);
  } else {
    chat_input_type_text(s.chat, key.text);
  }
  return true;
}

void on_window_event(App& app, WindowShell& shell, const WindowEvent& event) {
  if (const auto* r = std::get_if<Resized>(&event)) return on_resized(app, *r);
  if (const auto* m = std::get_if<Moved>(&event)) return on_moved(app, *m);
  if (std::holds_alternative<CloseRequested>(event)) {
    remember_music_position(app);
    menu::save_changed_settings(app.menu.state);
    shell.exit_loop();
    return;
  }
  if (const auto* f = std::get_if<Focused>(&event)) {
    app.window_focused = f->focused;
    if (!f->focused) {
      release_cursor(app);
      if (app.game) release_all_keys(app.game->input);
    }
    apply_audio_volumes(app);
    return;
  }
  if (std::holds_alternative<RedrawRequested>(event)) {
    on_redraw(app, shell);
    return;
  }
  if (app.audio && (std::holds_alternative<Key>(event) || std::holds_alternative<CursorMoved>(event) ||
                    std::holds_alternative<MouseWheel>(event) || std::holds_alternative<MouseInput>(event))) {
    audio_input_seen(*app.audio);
  }
  if (app.ui_demo) return ui_demo_event(app, event);
  // The menu's input waits for the frame, which hands it over press by press (menu_frame.hpp).
  if (app.menu.visible) return queue_menu_window_event(app, event);
  flight_mode_event(app, shell, event);
}

void menu_mode_event(App& app, const WindowEvent& event) {
  if (const auto* key = std::get_if<Key>(&event)) {
    menu_mode_key(app, *key);
  } else if (const auto* moved = std::get_if<CursorMoved>(&event)) {
    menu::menu_push_pointer_move(app.menu, static_cast<float>(moved->x), static_cast<float>(moved->y));
  } else if (const auto* wheel = std::get_if<MouseWheel>(&event)) {
    menu::menu_push_scroll(app.menu, menu_scroll_amount(*wheel));
  } else if (const auto* button = std::get_if<MouseInput>(&event)) {
    if (button->button == MouseButton::Left) menu::menu_push_pointer_button(app.menu, button->pressed);
  }
}

void flight_mode_event(App& app, WindowShell& shell, const WindowEvent& event) {
  if (const auto* key = std::get_if<Key>(&event)) {
    flight_key(app, shell, *key);
  } else if (const auto* button = std::get_if<MouseInput>(&event)) {
    flight_mouse_button(app, *button);
  }
}

void queue_menu_window_event(App& app, const WindowEvent& event) { wait_window_event(app.menu_window_events, event); }

void dispatch_app_event(App& app, WindowShell& shell, const AppEvent& event) {
  if (const auto* w = std::get_if<app_event::Window>(&event)) {
    on_window_event(app, shell, w->event);
  } else if (const auto* motion = std::get_if<app_event::MouseMotion>(&event)) {
    if (app.audio) audio_input_seen(*app.audio);
    if (!app.cursor_grabbed || !app.game) return;
    if (app.game->mouse_free_look) {
      camera_free_look_mouse(app.game->camera, motion->dx, motion->dy);
    } else {
      apply_mouse_look_delta(app.game->input, motion->dx, motion->dy);
    }
  } else if (std::holds_alternative<app_event::Resumed>(event)) {
    on_resumed(app, shell);
  } else if (std::holds_alternative<app_event::AboutToWait>(event)) {
    on_about_to_wait(app, shell);
  }
}

// ---- the input waiting for the frame ----

namespace {

bool is_pointer_move(const WindowEvent& e) { return std::holds_alternative<CursorMoved>(e); }

// Adds `turn` to `into` when that is a turn in the same unit (lines or pixels).
bool add_wheel_turn(WindowEvent& into, const MouseWheel& turn) {
  auto* w = std::get_if<MouseWheel>(&into);
  if (!w || w->pixels != turn.pixels) return false;
  w->delta_y += turn.delta_y;
  return true;
}

void note_latest_motion(WaitingWindowEvents& w, std::size_t index) {
  const WindowEvent& e = w.events[index];
  if (is_pointer_move(e)) {
    w.last_move = index;
  } else if (std::holds_alternative<MouseWheel>(e)) {
    w.last_wheel = index;
  } else if (std::holds_alternative<MouseInput>(e)) {
    // A click is judged where the pointer was when it came: nothing after it merges into what came
    // before it.
    w.last_move.reset();
    w.last_wheel.reset();
  }
}

// Between two pointer buttons every move gives way to the last one and every turn adds into the
// last one of its unit, wherever the keys stand between them.
void merge_waiting_motion(WaitingWindowEvents& w) {
  std::vector<WindowEvent>& events = w.events;
  std::vector<bool> keep(events.size(), true);
  std::optional<std::size_t> move_kept;
  std::array<std::optional<std::size_t>, 2> turn_kept;  // lines, pixels
  for (std::size_t i = events.size(); i-- > 0;) {
    const WindowEvent& e = events[i];
    if (std::holds_alternative<MouseInput>(e)) {
      move_kept.reset();
      turn_kept = {};
    } else if (is_pointer_move(e)) {
      if (move_kept) {
        keep[i] = false;
      } else {
        move_kept = i;
      }
    } else if (const auto* turn = std::get_if<MouseWheel>(&e)) {
      std::optional<std::size_t>& kept = turn_kept[turn->pixels ? 1 : 0];
      if (kept) {
        add_wheel_turn(events[*kept], *turn);
        keep[i] = false;
      } else {
        kept = i;
      }
    }
  }
  std::size_t out = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (keep[i]) events[out++] = std::move(events[i]);
  }
  events.resize(out);
  w.last_move.reset();
  w.last_wheel.reset();
  for (std::size_t i = 0; i < events.size(); ++i) note_latest_motion(w, i);
  w.motion_added = false;
}

}  // namespace

void wait_window_event(WaitingWindowEvents& w, const WindowEvent& event) {
  const std::size_t limit = w.limit;
  std::vector<WindowEvent>& events = w.events;
  const auto* turn = std::get_if<MouseWheel>(&event);
  // The pointer's last place is all a run of moves tells, and a run of notches their sum.
  if (!events.empty()) {
    if (is_pointer_move(event) && is_pointer_move(events.back())) {
      events.back() = event;
      return;
    }
    if (turn && add_wheel_turn(events.back(), *turn)) return;
  }
  if (events.size() >= limit) {
    if (is_pointer_move(event) && w.last_move) {
      events[*w.last_move] = event;
      return;
    }
    if (turn && w.last_wheel && add_wheel_turn(events[*w.last_wheel], *turn)) return;
    if (w.motion_added) merge_waiting_motion(w);
    if (events.size() >= limit) {
      ++w.dropped;
      return;
    }
  }
  events.push_back(event);
  note_latest_motion(w, events.size() - 1);
  if (is_pointer_move(event) || turn) w.motion_added = true;
}

std::vector<WindowEvent> take_waiting_events(WaitingWindowEvents& w) {
  if (w.dropped > 0) {
    log_line(fmt::format("menu input: {} window events dropped, more than {} came in one frame", w.dropped,
                         w.limit));
  }
  std::vector<WindowEvent> events = std::move(w.events);
  const std::size_t limit = w.limit;
  w = WaitingWindowEvents{};
  w.limit = limit;
  return events;
}

}  // namespace hv::client
