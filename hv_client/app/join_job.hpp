// The menu's join in the background: a worker makes the link to the server while the frame loop
// keeps drawing the lobby, and the frame driver collects the outcome once per frame without
// waiting: a new `Game` on the lobby, or the menu back where the join started with the error.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hv_client/menu/menu.hpp"
#include "hv_client/platform/channel.hpp"
#include "hv_client/session/session_clock.hpp"
#include "hv_net/match_link.hpp"

namespace hv::client {

struct App;

// A plain join, or one with the seat the match service holds for the pilot.
struct SeatJoin {
  std::optional<std::string> seat_token;
  bool operator==(const SeatJoin&) const = default;
};
// An Instructor's join: the pupil to coach, and for a lesson taken through the match service the
// callsign its grant was issued for with the grant. A friend's join carries no grant: whether an
// Instructor may sit beside the pupil is the server's rule.
struct LessonJoin {
  std::string pupil;
  std::optional<std::string> callsign;
  std::optional<std::string> grant;
  bool operator==(const LessonJoin&) const = default;
};
using JoinOptions = std::variant<SeatJoin, LessonJoin>;
// The join a JoinLesson asks for: an accepted take names the pupil apart from the Instructor's
// callsign; a friend's join names only the pupil, as its callsign.
LessonJoin lesson_join_options(const menu::action::JoinLesson& lesson);

// The worker's one message: the link, or why there is none.
using JoinOutcome = std::expected<std::unique_ptr<net::MatchLink>, std::string>;
// What the worker runs: `connect_to_server` with the system's resolver in the game.
using JoinConnect = std::function<JoinOutcome(std::string_view address)>;
JoinConnect default_join_connect();

// A link is handed over no earlier than this poll, so the lobby is seen before the match begins.
inline constexpr std::uint32_t kJoinHandOverPoll = 3;

struct JoinJob {
  Receiver<JoinOutcome> rx;
  std::string address;
  JoinOptions options;
  std::optional<JoinOutcome> result;  // taken from the channel, not yet handed over
  std::uint32_t polls = 0;
  // The poll from which the link is handed over: a repeat's goes out at once, the lobby stands.
  std::uint32_t hand_over_poll = kJoinHandOverPoll;
  // The lobby's repeat of a join that gets no answer, not a join of its own.
  bool repeat = false;
  // Which of the join's requests this is (1 the first), and when the player asked for the join: its
  // first request is timed from there, in part, should the link be slow to go out.
  std::uint32_t request = 1;
  std::optional<SessionInstant> asked_at{};
};

// Where the menu goes back to when the join fails: the screen it started from with its back stack.
struct JoinReturn {
  menu::MenuScreen screen;
  std::vector<menu::MenuScreen> back_stack;
  bool over_match = false;
};

// Starts the worker on a detached thread; it owns its copy of the address and the connect step.
JoinJob spawn_join_worker(std::string_view address, JoinOptions options, JoinConnect connect);
// A join for the address; one for another address replaces the running job (its late outcome is
// thrown away) and keeps the place to return to. A repeat (the menu's join record counts more than
// one request) is handed over as soon as its link is made; one due while a job for the address is
// on its way hands that job's link over at its next poll instead of waiting for the job. The menu
// shows the lobby over the match.
void start_join(App& app, std::string_view address, JoinOptions options);
// Never waits: nothing yet; an error at once; a link from the job's hand-over poll on. A worker
// gone without a word is "{address}: the connection attempt failed".
std::optional<JoinOutcome> poll_join_job(JoinJob& job);
// The frame's join step: the outcome becomes a new `Game` on the lobby, or the error on the screen
// the join started from. A repeat's link takes the place of the unanswered session of the `Game`
// already joining that server, so the map it shows is not built again; once the menu gave the join
// up, a late link is closed unused. The new session carries the join's timing on: when the player
// asked, for its first request's; the replaced session's time unanswered (up to now: its question
// was out until it went), for a repeat's.
void take_join_result(App& app);

}  // namespace hv::client
