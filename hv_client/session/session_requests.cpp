/*
 * Reads the session's welcome, roster and latest `NetMatchState` to decide a win, loss or draw,
 * and builds the status line, window title, result word and scoreboard from that one decision in
 * `match_result_for`. The send functions pass the player's requests to `s.link`; most send nothing
 * before the welcome, while a ship change is held in `requested_ship` and an arming choice is
 * stored either way. `with_coach_target` and `with_lesson_take` take and return the session
 * pointer, so they can be chained on a freshly built session.
 */
#include "hv_client/session/session_requests.hpp"

#include <cmath>

#include <fmt/format.h>

#include "hv_client/platform/log.hpp"
#include "hv_net/unicode_text.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {
namespace {

namespace cm = net::client_msg;

// An instructor's call-outs come at most this often, so a held key cannot flood the pupil.
constexpr float kCallOutSpacingS = 0.3f;

// Team 1 then team 2 of a team match: the fleet battle's own scores in a fleet battle, the team
// kills otherwise. None in a match without teams.
const std::vector<std::uint32_t>* team_scores(const net::NetMatchState& st) {
  // A fleet battle always counts as a team match, even with an empty score list; elsewhere an
  // empty list means no teams.
  if (st.fleet) return &st.fleet->team_scores;
  return st.team_scores.empty() ? nullptr : &st.team_scores;
}

// A team match whose winner is known while play still runs.
bool decided(const net::NetMatchState& st) { return !match_over(st) && st.winner_team != 0; }

// A team missing from the list reads as 0 points.
std::uint32_t score_at(const std::vector<std::uint32_t>& scores, std::size_t i) {
  return i < scores.size() ? scores[i] : 0;
}

// There is no result before both the welcome and a match state have arrived.
std::optional<MatchResult> match_result(const MatchSession& s) {
  if (!s.welcome || !s.match_state) return std::nullopt;
  return match_result_for(*s.match_state, s.own_team, own_slot(s));
}

// " m:ss" of a phase's time left; a negative or broken time shows as 0:00.
std::string phase_timer(std::optional<float> left) {
  if (!left) return {};
  // For example, 125.7 s floors to 125 and shows " 2:05".
  const auto whole = sim::sat_cast<std::uint64_t>(std::floor(sim::nan_max(static_cast<double>(*left), 0.0)));
  return fmt::format(" {}:{:02}", whole / 60, whole % 60);
}

// In a fleet battle with an attacker set, the text is the phase name plus ATTACK or DEFEND.
// Otherwise it shows own score first, so team 2 with scores {3, 5} shows "5-3". The phase name
// stays empty outside a fleet battle or for an index the setup lacks.
std::string team_status(const MatchSession& s, const net::NetMatchState& st, const std::vector<std::uint32_t>& scores) {
  std::string phase;
  std::optional<float> left;
  std::uint8_t attacker = 0;
  bool sudden_death = false;
  if (st.fleet) {
    const auto& names = s.welcome->setup.phases;
    if (st.fleet->phase < names.size()) phase = net::unicode::to_upper_text(names[st.fleet->phase]);
    left = st.fleet->time_left_s;
    attacker = st.fleet->attacker;
    sudden_death = st.fleet->overtime;
  }
  const std::string timer = phase_timer(left);
  if (attacker != 0) {
    return fmt::format("{}: {}{} | ", phase, attacker == s.own_team ? "ATTACK" : "DEFEND", timer);
  }
  // Any team number other than 2 reads as the first team.
  const bool second = s.own_team == 2;
  const std::uint32_t own = score_at(scores, second ? 1 : 0);
  const std::uint32_t other = score_at(scores, second ? 0 : 1);
  return fmt::format("{} {}-{}{}{} | ", phase, own, other, sudden_death ? " SUDDEN DEATH" : "", timer);
}

std::string_view trim_space(std::string_view text) {
  // Only the six ASCII whitespace characters are trimmed.
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

bool match_over(const net::NetMatchState& st) {
  return std::holds_alternative<net::HandoverHeld>(st.handover) || (st.fleet && st.fleet->over);
}

// Once the match is over, a winning team decides the result. With no winning team, a team match is
// a draw and a match without teams compares `winner_ship` with `own`. While play runs, only a team
// match with a known winner gives a result.
std::optional<MatchResult> match_result_for(const net::NetMatchState& st, std::uint8_t own_team,
                                            std::uint64_t own) {
  const bool teams = team_scores(st) != nullptr;
  if (match_over(st)) {
    if (st.winner_team != 0) return st.winner_team == own_team ? MatchResult::win : MatchResult::loss;
    if (teams) return MatchResult::draw;
    return st.winner_ship && *st.winner_ship == own ? MatchResult::win : MatchResult::loss;
  }
  if (!teams || !decided(st)) return std::nullopt;
  return st.winner_team == own_team ? MatchResult::win : MatchResult::loss;
}

void send_ready(MatchSession& s) {
  // The click plays at most once per match id during warm-up, but Ready is sent on every call.
  if (s.match_state && s.match_state->warmup_left_s > 0.0) {
    const std::uint32_t match = s.match_state->match_id;
    if (s.ready_cue_match != match) {
      s.ready_cue_match = match;
      s.sound_cues.push_back(SoundCue{cue::interface_click, false, 0});
    }
  }
  s.link->link_send(cm::Ready{});
}

// The choice is remembered even before the welcome, but it is sent only once welcomed.
void send_arming_choice(MatchSession& s, std::uint16_t choice) {
  s.arming_choice = choice;
  if (session_welcomed(s)) s.link->link_send(cm::ArmingChoice{choice});
}

void send_arming_confirm(MatchSession& s) {
  if (session_welcomed(s)) s.link->link_send(cm::ArmingConfirm{});
}

void send_ship_change(MatchSession& s, std::string_view class_name) {
  if (session_welcomed(s)) {
    s.link->link_send(cm::ChangeShip{std::string(class_name)});
  } else {
    s.requested_ship = std::string(class_name);
  }
}

void send_chat_line(MatchSession& s) {
  // The typed line is taken out of the chat even when there is no welcome yet, so in that case it
  // is dropped.
  std::optional<ChatInputLine> typed = take_chat_input(s.chat);
  if (!typed || !s.welcome) return;
  s.link->link_send(cm::Chat{std::move(typed->text), typed->team ? net::ChatScope::Team : net::ChatScope::All});
}

bool send_instructor_callout(MatchSession& s, std::uint8_t line) {
  if (std::holds_alternative<NotCoaching>(s.coach_target) || !session_welcomed(s)) return false;
  // Refused within 0.3 s of the last call-out or for a line past the last valid one; a NaN clock
  // also fails the `>=` test. Returns true only when a call-out is sent.
  if (!(s.callout_clock >= kCallOutSpacingS) || line > net::kLastCallOutLine) return false;
  s.callout_clock = 0.0f;
  s.link->link_send(cm::CallOut{static_cast<net::CallOutLine>(line)});
  return true;
}

void send_map_loaded(MatchSession& s, std::string_view loaded_map) {
  // Sent once per pending match, and only when the loaded map is the one named in the welcome; the
  // pending id is cleared so later calls send nothing.
  if (!s.pending_map_match || !s.welcome || loaded_map != s.welcome->setup.map) return;
  const std::uint32_t match = *s.pending_map_match;
  s.pending_map_match.reset();
  log_line(fmt::format("map change: match {} loaded, telling the server", match));
  s.link->link_send(cm::MapLoaded{match});
}

// Takes ownership and returns the same session; the pointer must not be null.
std::unique_ptr<MatchSession> with_coach_target(std::unique_ptr<MatchSession> s, CoachTarget target) {
  s->coach_target = std::move(target);
  return s;
}

std::unique_ptr<MatchSession> with_lesson_take(std::unique_ptr<MatchSession> s, std::string callsign,
                                               std::string token) {
  s->lesson_take = LessonTake{std::move(callsign), std::move(token)};
  return s;
}

void set_session_seat_token(MatchSession& s, std::optional<std::string> token) { s.seat_token = std::move(token); }

double session_rtt_seconds(const MatchSession& s) { return s.link->link_rtt_seconds(); }

double session_warmup_seconds_left(const MatchSession& s) {
  return s.match_state ? s.match_state->warmup_left_s : 0.0;
}

bool session_own_pilot_ready(const MatchSession& s) {
  for (const RosterEntry& e : s.roster) {
    if (e.own && e.ready) return true;
  }
  return false;
}

std::optional<HandoverState> session_handover_state(const MatchSession& s) {
  if (s.match_state) {
    if (std::holds_alternative<net::HandoverLoading>(s.match_state->handover)) return HandoverState{2, 0};
    if (const auto* engage = std::get_if<net::HandoverEngage>(&s.match_state->handover)) {
      return HandoverState{3, engage->seconds};
    }
  }
  // A pending map load or a running change countdown reports the same state as the loading
  // handover.
  if (s.pending_map_match || s.map_change_countdown != 0) return HandoverState{2, 0};
  return std::nullopt;
}

std::optional<std::pair<std::uint32_t, std::string>> session_result_word(const MatchSession& s) {
  const std::optional<MatchResult> result = match_result(s);
  if (!result) return std::nullopt;
  // Indexed by the value of the result, so the order must follow MatchResult's win, loss and draw.
  static constexpr std::string_view kWords[] = {"win", "loss", "draw"};
  return std::pair{s.match_state->match_id, std::string(kWords[static_cast<int>(*result)])};
}

std::string session_status_line(const MatchSession& s) {
  if (!s.welcome || !s.match_state) return {};
  const net::NetMatchState& st = *s.match_state;
  if (st.warmup_left_s > 0.0) {
    std::size_t ready = 0;
    // Counts ready roster entries, as in "3 of 4 ready".
    for (const RosterEntry& e : s.roster) ready += e.ready ? 1 : 0;
    return fmt::format("WARM-UP: {} of {} ready, starts in {:.0f} s, {} | ", ready, s.roster.size(), st.warmup_left_s,
                       session_own_pilot_ready(s) ? "waiting for the others" : "press Enter when ready");
  }
  if (const std::optional<MatchResult> result = match_result(s)) {
    static constexpr std::string_view kHeads[] = {"VICTORY", "DEFEAT", "DRAW"};
    return fmt::format("{} (next match in {:.0f} s) | ", kHeads[static_cast<int>(*result)], st.next_match_in_s);
  }
  const std::vector<std::uint32_t>* scores = team_scores(st);
  // Outside team matches the line shows only the match id and the kill target.
  if (!scores) return fmt::format("match {}: first to {} | ", st.match_id, st.kills_to_win);
  return team_status(s, st, *scores);
}

std::string session_window_title(const MatchSession& s) {
  if (!s.welcome) return "Joining a server";
  const std::string_view mode = s.welcome->setup.phases.empty() ? "Dogfight" : "Fleet Battle";
  const std::string line = session_status_line(s);
  std::string_view status = trim_space(line);
  while (!status.empty() && status.back() == '|') status.remove_suffix(1);
  status = trim_space(status);
  if (status.empty()) return fmt::format("{} on {}", mode, s.welcome->setup.map);
  return fmt::format("{} on {}: {}", mode, s.welcome->setup.map, status);
}

ScoreboardData session_scoreboard_data(const MatchSession& s) {
  ScoreboardData d;
  // Map and team details are filled only after the welcome; the roster and rows are filled always,
  // and match fields only with a match state.
  if (s.welcome) {
    d.map_name = s.welcome->setup.map;
    d.own_team = s.own_team;
    d.team_count = s.welcome->setup.teams;
  }
  d.roster = s.roster;
  d.rows = collect_roster_rows(s.roster, s.pilot_ranks);
  if (!s.match_state) return d;
  const net::NetMatchState& st = *s.match_state;
  const bool over = match_over(st);
  d.team_totals = st.team_scores;
  if (over && st.winner_ship) {
    for (const RosterEntry& e : s.roster) {
      if (e.ship_index == *st.winner_ship) {
        d.leader_callsign = e.callsign;
        break;
      }
    }
  }
  // The countdown shows only once the match is over or a winning team is known; otherwise it is 0.
  d.next_match_s = over || st.winner_team != 0 ? st.next_match_in_s : 0.0;
  d.match_id = st.match_id;
  d.kills_to_win = st.kills_to_win;
  // True in a fleet battle as well, since fleet scores count as team scores.
  d.team_match = team_scores(st) != nullptr;
  d.winning_team = st.winner_team;
  d.fleet_battle = st.fleet.has_value();
  return d;
}

}  // namespace hv::client
