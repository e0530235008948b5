// Where seated ships come back into play, a new match on the next map with every seat in a fresh
// ship, and taking a seat out of the match. Ship slots never move within a match: a removed
// seat's ship stays in the world, retired, dead and hidden, until the next match start.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "hv_rating/rated_match.hpp"
#include "hv_server/match_server.hpp"
#include "hv_sim/maps/placement.hpp"

namespace hv::server {

// The pose ship slot n takes when it (re)spawns: a barge's own placement, a team ship's place
// among its team's spawn points, or an open spot.
hv::sim::SpawnPose match_spawn_pose(const MatchServer& server, uint64_t n);

// Brings a destroyed ship back (a retired one never comes back), with any requested ship change
// and the seat's part choices.
void respawn_match_ship(MatchServer& server, uint64_t n);

// Rebuilds the world on `map` and reseats every client in a fresh ship; on a failure (the map's
// capitals do not suit the match) nothing changes.
std::expected<void, std::string> start_match_on_map(MatchServer& server, hv::sim::MapDef map, std::string map_file);

// Takes the client out of the match and retires its ship; its bot record goes too.
void remove_client_seat(MatchServer& server, uint64_t client_id);

// The lowest retired ship slot a join may take over instead of adding a ship: no seat flies it,
// it is not a barge and nothing in the world or the match result still names it (targets, locks,
// attribution, shots, clouds, decks, launches, turrets, the winner). Without it a pilot who
// reconnects over and over would grow the world by one ship per visit until the next map.
std::optional<uint64_t> reusable_ship_slot(const MatchServer& server);
// Puts a fresh ship of `class_name` into retired slot n as a join would append one: the slot's
// timers, score and retirement start over.
void reuse_ship_slot(MatchServer& server, uint64_t n, const std::string& class_name, const hv::sim::SpawnPose& pose);

// What the rating rules need to know of the current match; `seats` is filled and referenced.
hv::rating::MatchRatingFacts match_rating_facts(const MatchServer& server,
                                                std::vector<hv::rating::SeatRatingFacts>& seats);

// Charges the leave penalty for a client about to lose its seat, when the match is rated and
// under way.
void apply_leave_penalty(MatchServer& server, uint64_t client_id);

}  // namespace hv::server
