/*
 * Drives a match from ready-up to the next map, each function being one part of the tick and all
 * of them sharing the MatchServer. run_ready_up holds play until enough clients are seated and
 * ready. score_events turns each step's kills and fatal damage into deaths, respawn timers and
 * wins, and run_fleet_battle and run_time_limit can also end the match. run_match_end then rates
 * the match once, waits out match_over_s, rebalances the teams and starts the next map. From there
 * run_handover moves through phase 2 (waiting for clients to load) and phase 3 (the start
 * countdown) back to phase 0, play, with the per-ship lists indexed by world ship slot throughout.
 */
#include "hv_server/match_flow.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <fmt/format.h>

#include "hv_json/log.hpp"
#include "hv_rating/balance.hpp"
#include "hv_rating/rated_match.hpp"
#include "hv_server/spawning.hpp"
#include "hv_sim/world/fleet.hpp"

namespace hv::server {

namespace {

// True when at least one client id is not a bot id; an empty client map gives false.
bool any_person_seated(const MatchServer& server) {
  return std::ranges::any_of(server.clients, [](const auto& c) { return !is_bot_id(c.first); });
}

void note(const std::string& line) { hv::log_line(line); }

// Starts the match-over wait that run_match_end counts down; winner_ship may be empty and
// winning_team 0 for a match without a winner.
void end_match(MatchServer& server, std::optional<uint64_t> winner_ship, uint8_t winning_team) {
  server.match_over = true;
  server.winner_ship = winner_ship;
  server.winning_team = winning_team;
  server.match_over_timer = server.match_over_s;
}

// A slot past the world's ships reads as team 0, no team, rather than indexing out of range.
uint8_t team_of(const MatchServer& server, uint64_t n) {
  return n < server.world.ships.size() ? server.world.ships[n].team : 0;
}

// Clearing ready_countdown ends ready-up for good, since run_ready_up, run_fleet_battle and
// run_time_limit all test it; respawn_match_ship runs for every ship slot and leftover projectiles
// go, so nothing from the warm-up remains.
void start_first_match(MatchServer& server) {
  server.ready_countdown.reset();
  server.match_time_s = 0.0;
  for (uint64_t n = 0; n < server.world.ships.size(); ++n) respawn_match_ship(server, n);
  server.world.projectiles.clear();
}

void rate_match(MatchServer& server) {
  std::vector<hv::rating::SeatRatingFacts> seats;
  // Rates only when the rating rules accept the match's facts and at least kRatedMatchMinS (120 s)
  // of play has been counted.
  if (!hv::rating::is_match_rated(match_rating_facts(server, seats)) || server.match_time_s < kRatedMatchMinS) return;
  std::vector<uint64_t> rated_clients;
  const std::vector<hv::rating::RatedPilot> pilots = collect_rated_pilots(server, rated_clients);
  // With teams, TeamWin when a winning team was set, else NoWinner (a tie); without teams, SoloWin
  // when a winner ship was set.
  hv::rating::MatchOutcome outcome = hv::rating::MatchOutcome::NoWinner;
  if (server.team_count > 0) {
    if (server.winning_team != 0) outcome = hv::rating::MatchOutcome::TeamWin;
  } else if (server.winner_ship) {
    outcome = hv::rating::MatchOutcome::SoloWin;
  }
  const hv::rating::RecordMap updates =
      hv::rating::update_ratings(pilots, outcome, server.winning_team, server.ratings.records);
  for (const auto& [pilot_id, record] : updates) {
    // update_ratings only gives finite records, which the table always takes.
    (void)hv::rating::upsert_rating_record(server.ratings, pilot_id, record);
  }
  // A failed save is only logged; the updated records stay in memory and play goes on.
  if (auto saved = hv::rating::save_ratings(server.ratings); !saved) {
    note(fmt::format("ratings: could not save: {}", saved.error()));
  }
  // Queues a rating card for each rated client and bumps roster_version, marking the roster as
  // changed.
  server.rating_cards_due.insert(server.rating_cards_due.end(), rated_clients.begin(), rated_clients.end());
  ++server.roster_version;
}

// Skipped without teams and for fleet-battle modes, which are the only ones that set mode_def.
void balance_for_next_match(MatchServer& server) {
  if (server.team_count == 0 || server.mode_def) return;
  std::vector<double> ratings;
  for (const auto& [id, entry] : server.clients) {
    // A client without a pilot id counts as 1000.
    ratings.push_back(entry.pilot_id ? hv::rating::find_rating_record(server.ratings, *entry.pilot_id).rating : 1000.0);
  }
  const std::vector<uint8_t> teams = hv::rating::balance_teams(ratings, server.team_count);
  // Teams are matched to clients by position, walking the clients in the same id order in which
  // the ratings were gathered; the bound guards a shorter answer.
  size_t i = 0;
  for (auto& [id, entry] : server.clients) {
    if (i >= teams.size()) break;
    entry.team = teams[i++];
    // The world ship takes the team too, unless the client's ship index is out of range.
    if (entry.ship < server.world.ships.size()) server.world.ships[entry.ship].team = entry.team;
  }
}

// With two or more maps the rotation steps round, so index 2 of 3 goes to 0; with one map that map
// replays from index 0; with none the current map and file replay.
void start_next_map(MatchServer& server) {
  const size_t count = server.map_rotation.size();
  uint64_t index = server.rotation_index;
  RotationMap next;
  if (count < 2) {
    if (server.rotation_index < count) {
      index = 0;
      next = server.map_rotation[0];
    } else {
      next = RotationMap{server.map_file, server.map};
    }
  } else {
    index = (server.rotation_index + 1) % count;
    next = server.map_rotation[index];
  }
  // rotation_index moves only on success; a failed set-up replays the current map and the rotation
  // stays where it was.
  if (auto started = start_match_on_map(server, std::move(next.def), std::move(next.file_name)); started) {
    server.rotation_index = index;
  } else {
    note(fmt::format("handover: could not set up the next map ({}); replaying this one", started.error()));
    (void)start_match_on_map(server, hv::sim::MapDef(server.map), std::string(server.map_file));
  }
  // The new match number makes run_match_end rate the coming match and lets handle_map_loaded drop
  // acknowledgements of an older map; phase 2 then waits for loads.
  ++server.match_number;
  server.phase = 2;
  server.phase_timer_s = 0.0;
  server.map_loaded.clear();
  server.map_change_notices.clear();
  // The load set and notice list start empty; only persons get a MapChange notice, matching
  // run_handover, which never waits on bots.
  for (const auto& [id, entry] : server.clients) {
    if (!is_bot_id(id)) server.map_change_notices.push_back(id);
  }
}

}  // namespace

void run_ready_up(MatchServer& server, double dt) {
  if (!server.ready_countdown) return;
  // Fewer than two clients (bots counted) or no person holds the countdown at its full length
  // instead of pausing it.
  if (server.clients.size() < 2 || !any_person_seated(server)) {
    server.ready_countdown = server.ready_up_timeout_s;
    return;
  }
  // Every client's ready flag set starts the match at once, without waiting out the countdown.
  if (std::ranges::all_of(server.clients, [](const auto& c) { return c.second.ready; })) {
    start_first_match(server);
    return;
  }
  // For example 5.0 s left and dt 0.05 leaves 4.95; at or below zero the match starts.
  const double left = *server.ready_countdown - dt;
  if (left <= 0.0) {
    start_first_match(server);
  } else {
    server.ready_countdown = left;
  }
}

void run_handover(MatchServer& server, double dt) {
  // Phase 3 counts kStartCountdownS down; at zero play (phase 0) begins with the match clock at
  // zero.
  if (server.phase == 3) {
    server.phase_timer_s -= dt;
    if (server.phase_timer_s <= 0.0) {
      server.phase = 0;
      server.phase_timer_s = 0.0;
      server.match_time_s = 0.0;
    }
  } else if (server.phase == 2) {
    // Phase 2 counts up: once every person has loaded, it ends after kHandoverMinS (1 s),
    // otherwise after kHandoverMaxS (20 s).
    server.phase_timer_s += dt;
    const bool all_loaded = std::ranges::all_of(
        server.clients, [&](const auto& c) { return is_bot_id(c.first) || server.map_loaded.contains(c.first); });
    if (server.phase_timer_s >= (all_loaded ? kHandoverMinS : kHandoverMaxS)) {
      // Persons still without the map lose their seat and go into removed_clients; the ids are
      // gathered first so removing seats does not disturb the walk over clients.
      std::vector<uint64_t> missing;
      for (const auto& [id, entry] : server.clients) {
        if (!is_bot_id(id) && !server.map_loaded.contains(id)) missing.push_back(id);
      }
      for (const uint64_t id : missing) {
        note(fmt::format("handover: client {} never loaded the map; removing", id));
        remove_client_seat(server, id);
        server.removed_clients.push_back(id);
      }
      server.phase = 3;
      server.phase_timer_s = kStartCountdownS;
    }
  } else {
    // Outside phases 2 and 3 inputs are left alone.
    return;
  }
  // Between matches nothing a pilot sent earlier may carry over into the next one.
  for (auto& [id, entry] : server.clients) {
    entry.input_history.clear();
    // The acknowledgement point catches up with the last received input, so everything received
    // counts as acknowledged with no history behind it.
    entry.acked_input_seq = entry.last_input_seq;
    entry.controls = hv::sim::ControlInput{};
  }
}

void score_events(MatchServer& server, std::span<const hv::sim::StepEvent> events) {
  const uint64_t ships = server.world.ships.size();
  for (const hv::sim::StepEvent& event : events) {
    if (const auto* kill = std::get_if<hv::sim::KillEvent>(&event)) {
      const uint64_t v = kill->victim;
      const uint64_t k = kill->killer;
      // Kills naming an out-of-range slot, or a barge as victim, are ignored entirely.
      if (v >= ships || k >= ships || is_barge(server, v)) continue;
      // The victim's death and respawn timer are counted before the killer is looked at, so a kill
      // by a barge still costs the victim.
      ++server.ship_deaths[v];
      server.respawn_timers[v] = server.respawn_delay_s;
      if (is_barge(server, k)) continue;
      const uint8_t t = team_of(server, k);
      const uint8_t victim_team = team_of(server, v);
      // A kill of a teammate earns no credit.
      if (t != 0 && v != k && victim_team == t) continue;
      ++server.ship_kills[k];
      // Outside a fleet battle each credited kill can win: team mode counts team_kills[t-1]
      // against kills_to_win, solo mode the killer's own kills; with kills_to_win 10 and team 2 at
      // 9, the next team-2 kill ends the match with that killer as winner ship.
      if (!server.fleet_battle) {
        bool won = false;
        if (t != 0) {
          if (t - 1u < server.team_kills.size()) won = ++server.team_kills[t - 1u] >= server.kills_to_win;
        } else {
          won = server.ship_kills[k] >= server.kills_to_win;
        }
        if (won) end_match(server, k, t);
      } else if (t != 0 && victim_team != t) {
        if (t - 1u < server.team_kills.size()) ++server.team_kills[t - 1u];
        hv::sim::score_fleet_kill(*server.fleet_battle, t);
      }
    } else if (const auto* damage = std::get_if<hv::sim::DamageEvent>(&event)) {
      const uint64_t s = damage->victim;
      // Fatal damage also sets the respawn timer and, for a non-barge, counts a death; non-fatal
      // damage changes nothing.
      if (!damage->fatal || s >= ships) continue;
      server.respawn_timers[s] = server.respawn_delay_s;
      if (!is_barge(server, s)) ++server.ship_deaths[s];
    }
  }
}

std::optional<uint64_t> best_pilot_of_team(const MatchServer& server, uint8_t team) {
  // Team 0 means no team, so there is no best pilot.
  if (team == 0) return std::nullopt;
  std::optional<uint64_t> best;
  for (uint64_t n = 0; n < server.world.ships.size(); ++n) {
    if (is_barge(server, n) || server.world.ships[n].team != team) continue;
    if (!best || server.ship_kills[n] >= server.ship_kills[*best]) best = n;
  }
  return best;
}

void run_fleet_battle(MatchServer& server, double dt) {
  // Runs only during play: not in ready-up and not in a handover phase.
  if (server.ready_countdown || server.phase != 0 || !server.fleet_battle) return;
  for (const hv::sim::FleetEvent& event : hv::sim::update_fleet_battle(*server.fleet_battle, dt, server.world)) {
    if (const auto* ended = std::get_if<hv::sim::BattleEnded>(&event)) {
      // The winner ship comes from best_pilot_of_team and is empty when that team has no non-barge
      // ship.
      end_match(server, best_pilot_of_team(server, ended->winner), ended->winner);
    }
  }
}

void run_time_limit(MatchServer& server, double dt) {
  // Time counts only in play, before the match is over and while a person is seated, so an all-bot
  // server never runs out its clock.
  if (server.ready_countdown || server.phase != 0 || server.match_over || !any_person_seated(server)) return;
  server.match_time_s += dt;
  // Without a limit, or in a fleet battle, the clock runs but never ends the match here.
  if (!server.time_limit_s || server.match_time_s < *server.time_limit_s || server.fleet_battle) return;
  // The match ends with no winner first; a single leader is written in afterwards.
  end_match(server, std::nullopt, 0);
  if (server.team_count > 0) {
    uint32_t most = 0;
    // For example team_kills {7, 7} has two leading teams and stays without a winner; {7, 4} gives
    // index 0, so team 1 wins with its best pilot as winner ship.
    for (const uint32_t k : server.team_kills) most = std::max(most, k);
    const std::vector<uint64_t> teams = teams_with_most_kills(server, most);
    if (teams.size() == 1) {
      server.winning_team = static_cast<uint8_t>(teams[0] + 1);
      server.winner_ship = best_pilot_of_team(server, server.winning_team);
    }
  } else {
    // Barges are left out of the top count, as ships_with_most_kills leaves them out.
    uint32_t most = 0;
    for (uint64_t n = 0; n < server.ship_kills.size(); ++n) {
      if (!is_barge(server, n)) most = std::max(most, server.ship_kills[n]);
    }
    const std::vector<uint64_t> ships = ships_with_most_kills(server, most);
    if (ships.size() == 1) server.winner_ship = ships[0];
  }
}

void run_match_end(MatchServer& server, double dt) {
  // This differs only on the first tick after a match ends, so rating happens once;
  // start_next_map's increment rearms it.
  if (server.rated_match_number != server.match_number) {
    server.rated_match_number = server.match_number;
    rate_match(server);
  }
  server.match_over_timer -= dt;
  // end_match set this timer to match_over_s.
  if (server.match_over_timer > 0.0) return;
  // Teams are balanced before start_next_map, so the new match begins with them.
  balance_for_next_match(server);
  start_next_map(server);
}

std::vector<hv::rating::RatedPilot> collect_rated_pilots(const MatchServer& server, std::vector<uint64_t>& client_ids) {
  std::vector<hv::rating::RatedPilot> pilots;
  std::set<std::string> taken;
  client_ids.clear();
  for (const auto& [id, entry] : server.clients) {
    // insert(...).second is false for a pilot id already listed, so a pilot seated twice is rated
    // once, for the lowest client id.
    if (is_bot_id(id) || !entry.pilot_id || !taken.insert(*entry.pilot_id).second) continue;
    const uint64_t s = entry.ship;
    // A ship index past the score lists gives 0 kills and 0 deaths.
    pilots.push_back({*entry.pilot_id, s < server.ship_kills.size() ? server.ship_kills[s] : 0,
                      s < server.ship_deaths.size() ? server.ship_deaths[s] : 0, entry.team});
    client_ids.push_back(id);
  }
  return pilots;
}

std::vector<uint64_t> ships_with_most_kills(const MatchServer& server, uint32_t kills) {
  std::vector<uint64_t> out;
  for (uint64_t n = 0; n < server.ship_kills.size(); ++n) {
    if (!is_barge(server, n) && server.ship_kills[n] == kills) out.push_back(n);
  }
  return out;
}

std::vector<uint64_t> teams_with_most_kills(const MatchServer& server, uint32_t kills) {
  std::vector<uint64_t> out;
  for (uint64_t i = 0; i < server.team_kills.size(); ++i) {
    if (server.team_kills[i] == kills) out.push_back(i);
  }
  return out;
}

}  // namespace hv::server
