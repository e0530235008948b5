#include "hv_client/app/join_job.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "hv_client/app/app.hpp"
#include "hv_client/app/practice_start.hpp"
#include "hv_client/menu/join_screen.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/services/job_handle.hpp"
#include "hv_client/session/join.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/session/session_requests.hpp"

namespace hv::client {

JoinConnect default_join_connect() {
  return [](std::string_view address) -> JoinOutcome { return connect_to_server(address); };
}

LessonJoin lesson_join_options(const menu::action::JoinLesson& lesson) {
  if (lesson.pupil.empty()) return LessonJoin{lesson.callsign, std::nullopt, std::nullopt};
  LessonJoin join{lesson.pupil, lesson.callsign, std::nullopt};
  if (!lesson.grant.empty()) join.grant = lesson.grant;
  return join;
}

JoinJob spawn_join_worker(std::string_view address, JoinOptions options, JoinConnect connect) {
  auto [tx, rx] = make_channel<JoinOutcome>();
  struct Work {
    Sender<JoinOutcome> tx;
    std::string address;
    JoinConnect connect;
  };
  auto work = std::make_shared<Work>(Work{std::move(tx), std::string(address), std::move(connect)});
  start_detached_worker([work = std::move(work)]() mutable {
    // A send after the join was dropped or replaced drops the link here, which closes it.
    work->tx.send(work->connect(work->address));
    work.reset();
  });
  return JoinJob{std::move(rx), std::string(address), std::move(options), std::nullopt, 0};
}

void start_join(App& app, std::string_view address, JoinOptions options) {
  menu::Menu& m = app.menu;
  // The menu counts the requests of its join record: past the first, this is the lobby's repeat.
  const bool repeat = m.state.join_attempts > 1 && m.state.pending_join && m.state.pending_join->address == address;
  if (app.join_job) {
    if (app.join_job->address == address) {
      // The link this job makes has not gone out yet: it goes now, as the request that is due.
      JoinJob& job = *app.join_job;
      if (repeat) job.hand_over_poll = std::min(job.hand_over_poll, job.polls + 1);
      return;
    }
    app.join_job.reset();
  } else {
    app.join_return = JoinReturn{m.state.screen, m.state.back_stack, m.over_match};
  }
  app.join_job = spawn_join_worker(address, std::move(options), app.join_connect);
  app.join_job->request = std::max<std::uint32_t>(m.state.join_attempts, 1);
  app.join_job->asked_at = app.session_clock();
  if (repeat) {
    app.join_job->repeat = true;
    app.join_job->hand_over_poll = 1;
  }
  m.state.back_stack.clear();
  m.state.screen = menu::MenuScreen{menu::kScreenLobby, 0};
  m.ui.focus.reset();
  m.visible = true;
  m.over_match = true;
}

std::optional<JoinOutcome> poll_join_job(JoinJob& job) {
  if (job.polls < std::numeric_limits<std::uint32_t>::max()) ++job.polls;
  if (!job.result) {
    std::optional<JoinOutcome> got;
    switch (job.rx.try_recv(got)) {
      case TryRecv::value: job.result = std::move(got); break;
      case TryRecv::empty: return std::nullopt;
      case TryRecv::closed:
        job.result = JoinOutcome(std::unexpected(fmt::format("{}: the connection attempt failed", job.address)));
        break;
    }
  }
  if (!*job.result || job.polls >= job.hand_over_poll) {
    std::optional<JoinOutcome> out = std::move(job.result);
    job.result.reset();
    return out;
  }
  return std::nullopt;
}

namespace {

void join_failed(App& app, std::string text) {
  log_line(fmt::format("join: {}", text));
  menu::Menu& m = app.menu;
  m.state.screen = app.join_return.screen;
  m.state.back_stack = std::move(app.join_return.back_stack);
  m.over_match = app.join_return.over_match;
  m.ui.focus.reset();
  menu::show_join_error(m.state, std::move(text));
}

// The Game's session talks to the same server as `link`.
bool session_to(const App& app, const net::MatchLink& link) {
  if (!app.game || !app.game->session || !app.game->session->link) return false;
  const std::optional<std::string> peer = app.game->session->link->link_peer_address();
  return peer && peer == link.link_peer_address();
}

// The Game's session is one the server has answered and still talks to, over a link to the same
// server as `link`. This runs before the frame's update reads the link, yet a session not marked
// answered has nothing unread to lose: our server answers only the session's requests, and those
// go out at an update that saw the link up, which marks it answered.
bool answered_session_to(const App& app, const net::MatchLink& link) {
  if (!session_to(app, link)) return false;
  const MatchSession& s = *app.game->session;
  return s.server_answered && !std::holds_alternative<JoinFailed>(s.failure);
}

// A join's first session: which request it carries, and when the player asked.
void join_timing(MatchSession& session, const JoinJob& job) {
  session.join_request = job.request;
  session.join_started_at = job.asked_at;
}

}  // namespace

void take_join_result(App& app) {
  if (!app.join_job) return;
  // A join given up is over: a link its requests make after that is not taken up.
  if (app.menu.state.join_timed_out) {
    app.join_job.reset();
    return;
  }
  std::optional<JoinOutcome> outcome = poll_join_job(*app.join_job);
  if (!outcome) return;
  JoinJob job = std::move(*app.join_job);
  app.join_job.reset();
  if (!*outcome) return join_failed(app, std::move(outcome->error()));

  if (const auto* lesson = std::get_if<LessonJoin>(&job.options)) {
    // An Instructor takes no ship: the session asks for the coach seat as soon as the link is up,
    // and play resumes once the server has seated it.
    auto game = game_new_with_link_and_ship(app.data_folder, app.mods_folder, std::move(**outcome), std::nullopt);
    if (!game) return join_failed(app, std::move(game.error()));
    if (game->session) {
      game->session = with_coach_target(std::move(game->session), CoachNamedPupil{lesson->pupil});
      if (lesson->callsign && lesson->grant) {
        game->session = with_lesson_take(std::move(game->session), *lesson->callsign, *lesson->grant);
      }
    }
    if (game->session) {
      set_session_clock(*game->session, app.session_clock);
      join_timing(*game->session, job);
    }
    install_new_game(app, std::move(*game));
    app.resume_when_seated = true;
    return;
  }
  // A repeat whose earlier attempt the server answered meanwhile leaves that session alone: on a
  // slow machine a link is handed over some frames after it was asked for, by when the one before
  // may be up, and the lobby already follows it. The new link closes unused. A join of its own
  // (Retry) starts afresh.
  if (job.repeat && answered_session_to(app, ***outcome)) return;
  const SeatJoin& seat = std::get<SeatJoin>(job.options);
  if (job.repeat && session_to(app, ***outcome)) {
    // The Game already joining this server keeps its map: only the session that never heard from
    // the server is replaced by the repeat's.
    std::unique_ptr<MatchSession> session = new_menu_session(std::move(**outcome));
    if (seat.seat_token) set_session_seat_token(*session, seat.seat_token);
    set_session_clock(*session, app.session_clock);
    session->join_request = job.request;
    session->join_out_before = session_join_out(*app.game->session, app.session_clock());
    app.game->session = std::move(session);
    return;
  }
  auto game = game_new_with_link(app.data_folder, app.mods_folder, std::move(**outcome));
  if (!game) return join_failed(app, std::move(game.error()));
  if (game->session) {
    if (seat.seat_token) set_session_seat_token(*game->session, seat.seat_token);
    set_session_clock(*game->session, app.session_clock);
    join_timing(*game->session, job);
  }
  // The link is only made, not answered: the lobby repeats the join and times it out until the
  // server sends its match information (menu::join_answered).
  install_new_game(app, std::move(*game));
  app.resume_when_seated = false;
  menu::Menu& m = app.menu;
  m.state.back_stack.clear();
  m.state.screen = menu::MenuScreen{menu::kScreenLobby, 0};
  m.ui.focus.reset();
  m.visible = true;
  m.over_match = true;
}

}  // namespace hv::client
