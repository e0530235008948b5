// Which matches count for ratings, and the penalty for leaving one that is under way. The match
// server fills in what these rules need to know of its current match.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "hv_rating/ratings.hpp"

namespace hv::rating {

// One seat of the match: people and bots alike.
struct SeatRatingFacts {
  uint64_t client_id = 0;               // 2^62 and above: a bot
  std::optional<std::string> pilot_id;  // none: the client proved no identity
  uint8_t team = 0;
};

struct MatchRatingFacts {
  bool coached = false;       // a coach was seated at any tick of this match, or is seated now
  bool fleet_battle = false;  // fleet battles are never rated
  uint8_t team_count = 0;     // 0: free-for-all
  std::span<const SeatRatingFacts> seats;
  bool ready_up_countdown = false;  // the first match's ready-up countdown is running
  bool match_over = false;
  double match_time_s = 0.0;
};

// Rated: no coach this match, not a fleet battle, at least two people with a pilot id, and in a
// team match those people on at least two different teams.
bool is_match_rated(const MatchRatingFacts& match);

// Charges the leave penalty to the pilot of `client_id` before its seat is removed, when the match
// is rated and under way and the pilot has a record; saves, and on failure writes
// "ratings: could not save: {}" on standard error (the penalty stays charged, the save pending).
void apply_leave_penalty(Ratings& ratings, const MatchRatingFacts& match, uint64_t client_id);

}  // namespace hv::rating
