#include "hv_client/app/frame_driver.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

#include "hv_client/app/app.hpp"
#include "hv_client/app/frame_render.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/join_job.hpp"
#include "hv_client/app/map_change.hpp"
#include "hv_client/app/match_overlay.hpp"
#include "hv_client/app/match_view.hpp"
#include "hv_client/app/menu_actions.hpp"
#include "hv_client/app/menu_frame.hpp"
#include "hv_client/app/mesh_hot_reload.hpp"
#include "hv_client/app/practice_start.hpp"
#include "hv_client/app/report_jobs.hpp"
#include "hv_client/app/session_message.hpp"
#include "hv_client/app/ui_demo_frame.hpp"
#include "hv_client/app/window_events.hpp"
#include "hv_client/game/audio_view.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/game/menu_backdrop.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/menu/join_screen.hpp"
#include "hv_client/menu/menu_events.hpp"
#include "hv_client/profile/pilot.hpp"
#include "hv_client/session/join.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/session/session_requests.hpp"
#include "hv_client/teaser/playback.hpp"
#include "hv_net/text_clean.hpp"

namespace hv::client {

namespace {

class ProgramFrameParts final : public FrameParts {
 public:
  FrameInstant now() override { return std::chrono::steady_clock::now(); }
  std::vector<DeviceEvent> poll_devices(App& app) override {
    if (!app.game) return {};
    return poll_input_devices(app.pads, app.game->input);
  }
  void apply_map_change(App& app) override { client::apply_map_change(app); }
  menu::MenuFrame update_menu(App& app, std::uint32_t width, std::uint32_t height, float dt_s,
                              const std::optional<menu::MatchMenuView>& view) override {
    return menu::update_menu(app.menu, width, height, dt_s, view);
  }
  void run_menu_action(App& app, const menu::MenuAction& action) override { client::run_menu_action(app, action); }
  void update_game(Game& game, double dt_s) override { game_update(game, dt_s); }
  void set_status(App& app, std::string_view text) override {
    if (app.platform) app.platform->platform_set_status(text);
  }
  void render(App& app, std::vector<ui::UiQuad>& quads, const FrameStamps& stamps) override {
    render_app_frame(app, quads, stamps);
  }
};

bool starts_with_gamepad(std::string_view name) { return name.starts_with("gamepad"); }

enum class SeatPhase : std::uint8_t { joining, seated, ended };

SeatPhase seat_phase(const MatchSession& s) {
  if (std::holds_alternative<JoinFailed>(s.failure)) return SeatPhase::ended;
  if (session_welcomed(s)) return SeatPhase::seated;
  return SeatPhase::joining;
}

MatchSession* session_of(App& app) { return app.game && app.game->session ? app.game->session.get() : nullptr; }

// The pause screen and the screens it opens onto the match itself: the arming screen and the
// question whether to leave.
bool shows_match_screen(const menu::Menu& menu) {
  const std::uint8_t id = menu.state.screen.id;
  return menu.over_match && (id == menu::kScreenPause || id == menu::kScreenArming || id == menu::kScreenConfirmLeave);
}

// The lobby over the match, showing why the session ended.
void open_lobby_after_end(App& app) {
  app.menu.state.screen = menu::MenuScreen{menu::kScreenLobby, 0};
  app.menu.state.back_stack.clear();  // the match under it is gone
  app.menu.ui.focus.reset();
  app.menu.visible = true;
  app.menu.over_match = true;
  if (app.game) app.game->input_blocked = true;
  release_cursor(app);
}

std::pair<std::uint32_t, std::uint32_t> interface_size(const App& app) {
  if (!app.graphics) return {kNoWindowWidth, kNoWindowHeight};
  return {app.graphics->config.width, app.graphics->config.height};
}

}  // namespace

FrameParts& program_frame_parts() {
  static ProgramFrameParts parts;
  return parts;
}

double frame_seconds(FrameInstant previous, FrameInstant now) {
  if (now <= previous) return 0.0;
  const auto span = now - previous;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(span);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(span - whole);
  return static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9;
}

std::size_t handle_device_events(App& app, std::span<const DeviceEvent> events) {
  std::size_t taken = 0;
  // A button of any device counts as the player being there, even one that does nothing here.
  if (app.audio && std::ranges::any_of(events, [](const DeviceEvent& e) {
        return std::holds_alternative<device_event::Button>(e);
      })) {
    audio_input_seen(*app.audio);
  }
  for (std::size_t i = 0; i < events.size(); ++i) {
    const DeviceEvent& event = events[i];
    if (const auto* c = std::get_if<device_event::Connected>(&event)) {
      if (starts_with_gamepad(c->name)) app.gamepad_ids.insert(c->id);
    } else if (const auto* d = std::get_if<device_event::Disconnected>(&event)) {
      app.gamepad_ids.erase(d->id);
    } else if (const auto* b = std::get_if<device_event::Button>(&event)) {
      // Flight sticks and throttles number their buttons freely: only a gamepad's Start pauses.
      if (b->index == kPadStartButton && b->pressed && app.gamepad_ids.contains(b->id) && !app.menu.visible) {
        open_pause_menu(app);
        taken = i + 1;
      }
    }
  }
  return taken;
}

void seat_bookkeeping(App& app) {
  MatchSession* s = session_of(app);
  if (s && !app.applied_map_missing) send_map_loaded(*s, app.applied_map_name);

  if (app.resume_when_seated) {
    if (!s) {
      app.resume_when_seated = false;  // the join went away before it was seated
    } else if (const SeatPhase phase = seat_phase(*s); phase == SeatPhase::seated) {
      app.resume_when_seated = false;
      resume_play(app);
    } else if (phase == SeatPhase::ended) {
      app.resume_when_seated = false;
    }
  }

  // An ending is shown in the lobby once: at once when the menu is closed or shows a screen that
  // acts on the match (which would otherwise show a match that is gone, or leave without a word),
  // else as soon as the player closes the menu.
  const bool ended = s && seat_phase(*s) == SeatPhase::ended;
  if (!ended) {
    app.session_end_seen = false;
    return;
  }
  if (app.menu.visible ? shows_match_screen(app.menu) : !app.session_end_seen) open_lobby_after_end(app);
  if (app.menu.visible && app.menu.state.screen.id == menu::kScreenLobby) app.session_end_seen = true;
}

void time_out_unanswered_join(App& app) {
  menu::MenuState& m = app.menu.state;
  const MatchSession* s = session_of(app);
  // A join of the player's (the menu keeps its record) that the menu's repeats do not time, to a
  // server elsewhere (the in-process match has no address), still waiting for its answer.
  const bool waiting = s && s->link && m.pending_join && !m.join_attempt_at && !m.join_timed_out && !app.join_job &&
                       !s->welcome && !s->match_info && std::holds_alternative<JoinPending>(s->failure) &&
                       s->link->link_peer_address();
  // Timed from what went out, up to the session's last reading: this step runs before the update
  // that reads what the link took in meanwhile, and after a long frame the welcome may be there.
  if (!waiting || session_join_out(*s) < menu::kJoinAnswerWindow) return;
  m.join_timed_out = true;
  const JoinFailureText failure = join_timeout_text(app.menu.ui.strings, m.join_address,
                                                    static_cast<std::uint64_t>(menu::kJoinAnswerWindow.count()));
  log_line(fmt::format("join: {}", net::escape_invisible_chars(failure.detail)));
  open_lobby_after_end(app);
}

void hold_unasked_menu_join(App& app) {
  menu::MenuState& m = app.menu.state;
  if (!m.join_attempt_at || m.join_timed_out || !m.pending_join) return;
  const MatchSession* s = session_of(app);
  const bool asking = !app.join_job && s && s->request_sent_at && s->link_read_at;
  if (!asking) m.join_attempt_at = m.clock();
}

std::string frame_status_text(const App& app) {
  if (app.menu.visible) return "In the menus";
  if (app.game && app.game->session) return session_window_title(*app.game->session);
  return "Flying solo";
}

bool menu_shows_backdrop_scene(const menu::Menu& menu) {
  const std::uint8_t id = menu.state.screen.id;
  return menu.visible && !menu.over_match && id != menu::kScreenLoading && id != menu::kScreenShipEditor &&
         id != menu::kScreenMapEditor;
}

void on_redraw(App& app, WindowShell& shell) { on_redraw(app, shell, program_frame_parts()); }

void on_redraw(App& app, WindowShell& shell, FrameParts& parts) {
  // 1: frame time.
  FrameStamps stamps;
  stamps.start = parts.now();
  const double dt = frame_seconds(app.last_redraw_at, stamps.start);
  stamps.gap_s = dt;
  app.last_redraw_at = stamps.start;

  // 2: the live reload of changed mesh definitions ("--hot-reload").
  run_mesh_hot_reload(app, dt);
  // 3-4: the platform hook and the controllers.
  if (app.platform) app.platform->platform_frame_hook();
  std::vector<DeviceEvent> events = parts.poll_devices(app);
  // 5: the interface-kit demo's frame replaces the rest.
  if (app.ui_demo) return run_ui_demo_step(app, shell, parts, events, dt, stamps);

  // 6-11: device events; the report and feedback jobs' results, the feedback prompt and a captured
  // frame becoming a bug report; the map change and the seat.
  const std::size_t paused_by = handle_device_events(app, events);
  take_job_results(app);
  feedback_prompt_step(app, dt);
  prepare_bug_report(app);
  parts.apply_map_change(app);
  seat_bookkeeping(app);
  // 12: the menu's join, and the time-out of a join it does not repeat. 13: the waiting practice
  // start and the loading card's steps to play.
  take_join_result(app);
  hold_unasked_menu_join(app);
  time_out_unanswered_join(app);
  advance_practice_start(app);

  // 14: the pilot's house shows on the own ship at once.
  if (app.game) {
    const std::optional<std::uint8_t> house = pilot_house();
    game_set_pilot_house(*app.game, house.has_value(), house.value_or(0));
  }

  // 15-16: the menu with the input that waited for it, and its actions; over the match with the
  // menu closed, the in-match overlays.
  const auto [width, height] = interface_size(app);
  std::vector<ui::UiQuad> quads =
      run_menu_step(app, shell, parts, events, paused_by, width, height, static_cast<float>(dt));
  if (!app.menu.visible && app.game && !app.game->scoreboard_held && !app.game->teaser) {
    if (std::vector<ui::UiQuad> overlay = build_match_overlay(app, width, height, static_cast<float>(dt));
        !overlay.empty()) {
      quads = std::move(overlay);
    }
  }

  // 17-18: the menu holds the pilot's controls and closes the chat line. Its backdrop scene shows
  // behind the menu's own screens, not over a match, the loading card or the editors.
  if (app.game) {
    app.game->input_blocked = app.menu.visible;
    game_set_menu_backdrop(*app.game, menu_shows_backdrop_scene(app.menu));
    if (app.menu.visible && app.game->session) close_chat_input(app.game->session->chat);
  }

  // 19: the `Game`.
  stamps.update_start = parts.now();
  if (app.game) parts.update_game(*app.game, dt);

  // 20: a teaser that has shown its last shot ends the program; nothing more of this frame runs.
  if (app.game && app.game->teaser && app.game->teaser->finished) {
    log_line("Teaser finished");
    shell.exit_loop();
    return;
  }

  // 21-22: the menu's sounds, flat, and the director's frame; without audio the menu's sounds and
  // the `Game`'s cues of this frame are dropped.
  if (app.audio) {
    for (const std::string& sound : app.menu.ui_sounds) app.audio->engine->play_flat(sound);
  }
  app.menu.ui_sounds.clear();
  if (app.audio && app.game) {
    // The director's clock is the update's own reading: one reading fewer a frame, and the frame's
    // stages stay as the frame statistics measure them.
    audio_director_frame(*app.audio, *app.game, app.menu.visible, stamps.update_start);
  } else if (app.game) {
    app.game->sound_cues.clear();
  }

  // 23: the status text, twice a second.
  stamps.audio_done = parts.now();
  app.status_timer += dt;
  if (app.graphics && app.status_timer >= kStatusIntervalS) {
    parts.set_status(app, frame_status_text(app));
    app.status_timer = 0.0;
  }
  stamps.status_done = parts.now();

  // 24: drawing.
  if (app.graphics) parts.render(app, quads, stamps);
}

}  // namespace hv::client
