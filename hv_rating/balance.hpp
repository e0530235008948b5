// Team balance by rating: at a handover every seat is dealt out afresh, strongest first, to the
// team with the lowest rating total that has room; a pilot joining a match under way goes to the
// smallest team, the weaker one when sizes are equal. Teams are numbered 1..team_count; 0 is no
// team. A seat without a pilot id or without a record counts 1000.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace hv::rating {

struct SeatRating {
  uint8_t team = 0;
  double rating = 1000.0;
};

// One team per seat, in the order of `ratings` (the seats in ascending client id). Every team
// gets at most ceil(n / team_count) seats; a team count of 0 gives every seat 0.
std::vector<uint8_t> balance_teams(std::span<const double> ratings, uint8_t team_count);
// The team for a newcomer, given every other seat (ascending client id): the fewest seats, then
// the lowest rating total, then the lowest number. The newcomer's own rating plays no part.
uint8_t choose_join_team(std::span<const SeatRating> seats, uint8_t team_count);
// The step of choose_join_team: the team with fewer seats; with equal counts b when its total is
// lower, else a.
uint8_t better_team(std::span<const SeatRating> seats, uint8_t a, uint8_t b);
// The ratings of the seats on `team`, in seat order.
std::vector<double> team_ratings(std::span<const SeatRating> seats, uint8_t team);

}  // namespace hv::rating
