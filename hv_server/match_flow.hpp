// The match flow inside the tick: the first match's ready-up countdown, the handover to the next
// map (waiting for the seats to load it, then a start countdown), kill scoring, the fleet battle's
// result, the time limit, and the end of a match with its ratings, team balance and next map.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hv_rating/ratings.hpp"
#include "hv_server/match_server.hpp"

namespace hv::server {

// A handover ends after at least this long once every person has the map, at the latest after
// the longer time; then the next match counts down.
inline constexpr double kHandoverMinS = 1.0;
inline constexpr double kHandoverMaxS = 20.0;
inline constexpr double kStartCountdownS = 10.0;
// Shorter matches are never rated.
inline constexpr double kRatedMatchMinS = 120.0;

// Runs the ready-up countdown while it exists; starts the first match when it ends.
void run_ready_up(MatchServer& server, double dt);
// Handover phases 2 and 3, holding every seat's inputs at zero while either runs.
void run_handover(MatchServer& server, double dt);
// Scores the kills and destructions of one step's events, in order.
void score_events(MatchServer& server, std::span<const hv::sim::StepEvent> events);
// Advances the fleet battle during play; a battle result ends the match.
void run_fleet_battle(MatchServer& server, double dt);
// Counts played time while a person is seated and ends the match when the limit is reached.
void run_time_limit(MatchServer& server, double dt);
// Every tick of a match that is over: ratings once, then the wait, then the next map.
void run_match_end(MatchServer& server, double dt);

// The seated persons with a pilot id in client-id order, each pilot id once; `client_ids` gets the
// client id of every pilot listed.
std::vector<hv::rating::RatedPilot> collect_rated_pilots(const MatchServer& server, std::vector<uint64_t>& client_ids);
// Non-barge ship slots with exactly `kills`, in slot order.
std::vector<uint64_t> ships_with_most_kills(const MatchServer& server, uint32_t kills);
// 0-based team indexes whose team kills equal `kills`, in team order.
std::vector<uint64_t> teams_with_most_kills(const MatchServer& server, uint32_t kills);
// The non-barge ship of team `team` with the most kills, the higher slot among equals.
std::optional<uint64_t> best_pilot_of_team(const MatchServer& server, uint8_t team);

}  // namespace hv::server
