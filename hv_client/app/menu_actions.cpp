#include "hv_client/app/menu_actions.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "hv_client/app/app.hpp"
#include "hv_client/app/display_settings.hpp"
#include "hv_client/app/graphics_state.hpp"
#include "hv_client/app/join_job.hpp"
#include "hv_client/app/practice_start.hpp"
#include "hv_client/app/report_jobs.hpp"
#include "hv_client/app/window_events.hpp"
#include "hv_client/platform/window_shell.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/platform/open_url.hpp"
#include "hv_client/menu/arming.hpp"
#include "hv_client/menu/loading_card.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/session/session_requests.hpp"

namespace hv::client {

namespace {

namespace act = menu::action;

MatchSession* session_of(App& app) { return app.game ? app.game->session.get() : nullptr; }

void start_practice(App& app, const act::StartPractice& a) {
  log_line(fmt::format("loading card: begin {}", a.map));
  menu::open_loading_card(app.menu.state, a.map);
  // A newer choice replaces one that is still waiting for the card.
  app.pending_practice = a;
}

void take_seat(App& app, const act::TakeSeat& a) {
  MatchSession* session = session_of(app);
  if (!session) return;
  // The arming screen's choices belong to the ship it showed; any other ship, and a choice that
  // cannot be sent, flies its stock build.
  menu::MenuState& m = app.menu.state;
  const std::uint16_t choice = a.ship == m.arming_ship ? menu::arming_choice_to_send(m).value_or(0) : 0;
  send_arming_choice(*session, choice);
  send_hello(*session, a.ship);
  app.resume_when_seated = true;
}

void leave_match(App& app) {
  // A join still waiting goes: its worker's late link is thrown away.
  app.join_job.reset();
  if (auto fresh = game_new(app.data_folder, app.mods_folder)) {
    install_new_game(app, std::move(*fresh));
    app.game->autopilot_on = true;
  }
  // Without a new Game the old one stays: the menu behind it goes on all the same.
  menu::Menu& m = app.menu;
  m.state.back_stack.clear();
  m.state.screen = menu::MenuScreen{menu::kScreenMain, 0};
  m.ui.focus.reset();
  m.visible = true;
  m.over_match = false;
}

// Only the addresses the settings name for the link rows and the supporter card are opened, so a
// link can never become a way to start anything else.
void open_link(App& app, const std::string& url) {
  const ClientSettings& s = app.menu.state.settings;
  const bool listed = !url.empty() && (url == s.site_url || url == s.community_url || url == s.supporter_url);
  if (listed && app.link_spawner) open_url(*app.link_spawner, url);
}

void quit(App& app) {
  remember_music_position(app);
  menu::save_changed_settings(app.menu.state);
  if (app.graphics && app.graphics->window) app.graphics->window->exit_loop();
}

// A new copy of this very program (the running file, not whatever the command line named) with the
// run's own arguments in their order. Only when it started does this run end; otherwise the player
// is told to restart by hand and the menu goes on.
void relaunch(App& app) {
  remember_music_position(app);
  menu::save_changed_settings(app.menu.state);
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  std::optional<int> started;
  std::string why;
  if (error) {
    why = fmt::format("the running program cannot be found: {}", error.message());
  } else if (!app.relaunch_spawner) {
    why = "nothing can start programs in this run";
  } else {
    std::vector<std::string> argv{self.string()};
    if (app.args.size() > 1) argv.insert(argv.end(), app.args.begin() + 1, app.args.end());
    started = app.relaunch_spawner->spawn_detached(argv);
    if (!started) why = fmt::format("{} could not be started", self.string());
  }
  if (!started) {
    log_line(fmt::format("Relaunch failed: {}", why));
    app.menu.state.notice = "Close the game and start it again.";
    return;
  }
  if (app.graphics && app.graphics->window) app.graphics->window->exit_loop();
}

}  // namespace

void run_menu_action(App& app, const menu::MenuAction& action) {
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, act::StartPractice>) {
          start_practice(app, a);
        } else if constexpr (std::is_same_v<A, act::TakeSeat>) {
          take_seat(app, a);
        } else if constexpr (std::is_same_v<A, act::Ready>) {
          if (MatchSession* s = session_of(app)) send_ready(*s);
        } else if constexpr (std::is_same_v<A, act::SetLoadout>) {
          if (MatchSession* s = session_of(app)) send_arming_choice(*s, a.packed);
        } else if constexpr (std::is_same_v<A, act::ChangeShip>) {
          if (MatchSession* s = session_of(app)) send_ship_change(*s, a.ship);
        } else if constexpr (std::is_same_v<A, act::ArmingDone>) {
          if (MatchSession* s = session_of(app)) send_arming_confirm(*s);
        } else if constexpr (std::is_same_v<A, act::Resume>) {
          resume_play(app);
        } else if constexpr (std::is_same_v<A, act::LeaveMatch>) {
          leave_match(app);
        } else if constexpr (std::is_same_v<A, act::Quit>) {
          quit(app);
        } else if constexpr (std::is_same_v<A, act::Connect>) {
          start_join(app, a.address, SeatJoin{});
        } else if constexpr (std::is_same_v<A, act::ConnectWithSeat>) {
          start_join(app, a.address, SeatJoin{a.seat});
        } else if constexpr (std::is_same_v<A, act::JoinLesson>) {
          start_join(app, a.address, lesson_join_options(a));
        } else if constexpr (std::is_same_v<A, act::ApplyDisplaySettings>) {
          apply_display_settings(app);
        } else if constexpr (std::is_same_v<A, act::OpenLink>) {
          open_link(app, a.url);
        } else if constexpr (std::is_same_v<A, act::SendBugReport>) {
          send_prepared_bug_report(app, a);
        } else if constexpr (std::is_same_v<A, act::CloseBugReport>) {
          close_bug_report(app);
        } else if constexpr (std::is_same_v<A, act::SendFeedback>) {
          send_feedback(app, a);
        } else if constexpr (std::is_same_v<A, act::CloseFeedback>) {
          close_feedback_and_resume(app);
        } else if constexpr (std::is_same_v<A, act::NeverAskFeedback>) {
          never_ask_feedback(app);
        } else {
          static_assert(std::is_same_v<A, act::Relaunch>);
          relaunch(app);
        }
      },
      action);
}

}  // namespace hv::client
