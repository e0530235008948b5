// What the shell, the menus and the HUD do with a match session between two updates: the
// player's requests (ready, arming, ship, chat, call-outs, map loaded), the set-up of a new
// session, and the match facts they show (status line, window title, result, handover, scoreboard).
// Main thread only. Requests that need a seat are dropped before the welcome; a ship change is kept
// for the hello instead, and Ready is sent in any state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hv_client/session/match_session.hpp"

namespace hv::client {

// ---- requests ----

// Sends Ready; the first press of a warm-up also plays the interface click.
void send_ready(MatchSession& session);
void send_arming_choice(MatchSession& session, std::uint16_t choice);
void send_arming_confirm(MatchSession& session);
void send_ship_change(MatchSession& session, std::string_view class_name);
// Sends the typed chat line once welcomed; the typed line is gone either way.
void send_chat_line(MatchSession& session);
// An instructor's call-out, at least 0.3 s after the previous one. True when it was sent.
bool send_instructor_callout(MatchSession& session, std::uint8_t line);
// Tells the server the pending map is loaded when `loaded_map` is the welcome's map, byte for byte.
void send_map_loaded(MatchSession& session, std::string_view loaded_map);

// ---- set-up, before the first update ----

std::unique_ptr<MatchSession> with_coach_target(std::unique_ptr<MatchSession> session, CoachTarget target);
std::unique_ptr<MatchSession> with_lesson_take(std::unique_ptr<MatchSession> session, std::string callsign,
                                               std::string token);
void set_session_seat_token(MatchSession& session, std::optional<std::string> token);

// ---- facts ----

double session_rtt_seconds(const MatchSession& session);
double session_warmup_seconds_left(const MatchSession& session);
bool session_own_pilot_ready(const MatchSession& session);

struct HandoverState {
  std::uint8_t phase = 0;      // 2 loading, 3 the start countdown
  std::uint8_t countdown = 0;  // tenths of a second in phase 3; not meaningful in phase 2

  bool operator==(const HandoverState&) const = default;
};
// The server's handover when it reports one; otherwise phase 2 while this client is still loading
// the new map or waiting for the new match's first snapshots.
std::optional<HandoverState> session_handover_state(const MatchSession& session);

// ---- the match's result: one reading for the status line, the result cue and the scoreboard ----

// The match has ended and the server holds everyone until the next one; a fleet battle also
// reports its own end.
bool match_over(const net::NetMatchState& state);

enum class MatchResult : std::uint8_t { win, loss, draw };
// The result for a pilot of `own_team` in ship slot `own_slot`: known once the match is over, or
// while a team match still runs with its winner decided. An ended match without a winning team is
// a draw in a team match (a time-limit tie) and a loss for everyone but the winning ship otherwise.
std::optional<MatchResult> match_result_for(const net::NetMatchState& state, std::uint8_t own_team,
                                            std::uint64_t own_slot);

// (match id, "win" | "loss" | "draw") once the match has a result for us.
std::optional<std::pair<std::uint32_t, std::string>> session_result_word(const MatchSession& session);

// "WARM-UP: ...", "VICTORY (...)", "match 3: first to 25", a fleet phase with its score and timer,
// each followed by " | "; empty before the welcome.
std::string session_status_line(const MatchSession& session);
// "Joining a server", "Dogfight on arena: match 3: first to 25" and the like.
std::string session_window_title(const MatchSession& session);

// What the scoreboard shows. The roster is handed over as the session keeps it; the HUD makes its
// rows.
struct ScoreboardData {
  std::string map_name;
  std::vector<std::uint32_t> team_totals;
  std::vector<RosterEntry> roster;
  std::vector<RosterRow> rows;  // what the scoreboard draws: the named pilots with their ranks
  std::optional<std::string> leader_callsign;
  double next_match_s = 0.0;
  std::uint32_t match_id = 0;
  std::uint32_t kills_to_win = 0;
  bool team_match = false;
  std::uint8_t own_team = 0;
  std::uint8_t winning_team = 0;
  std::uint8_t team_count = 0;  // the match's teams, 0 in a free-for-all
  bool fleet_battle = false;

  bool operator==(const ScoreboardData&) const = default;
};
ScoreboardData session_scoreboard_data(const MatchSession& session);

}  // namespace hv::client
