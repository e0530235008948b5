/*
 * Decides whether a match counts for ratings, and charges the leave penalty when a pilot leaves a
 * rated match that is under way. A failed save is only logged, because the caller is removing the
 * seat and cannot act on it.
 */
#include "hv_rating/rated_match.hpp"

#include <set>

#include "hv_json/log.hpp"

namespace hv::rating {

namespace {
// Client ids from this value up are bots. They never count toward the two people a rated match
// needs.
constexpr uint64_t kFirstBotId = uint64_t{1} << 62;
}  // namespace

bool is_match_rated(const MatchRatingFacts& match) {
  if (match.coached || match.fleet_battle) return false;
  size_t people = 0;
  // A set, so several people on one team count once; its size is the number of distinct teams
  // holding a person.
  std::set<uint8_t> teams;
  for (const SeatRatingFacts& seat : match.seats) {
    if (seat.client_id >= kFirstBotId || !seat.pilot_id) continue;
    ++people;
    teams.insert(seat.team);
  }
  if (people < 2) return false;
  // In a free-for-all, two people are enough; a team match with every person on one team is
  // unrated.
  if (match.team_count == 0) return true;
  return teams.size() >= 2;
}

void apply_leave_penalty(Ratings& ratings, const MatchRatingFacts& match, uint64_t client_id) {
  const SeatRatingFacts* seat = nullptr;
  for (const SeatRatingFacts& s : match.seats) {
    if (s.client_id == client_id) {
      seat = &s;
      break;
    }
  }
  // A client id with no seat, or a seat that proved no identity, is left alone.
  if (!seat || !seat->pilot_id) return;
  // The penalty has no minimum match length: it applies as soon as the match clock has run.
  if (match.ready_up_countdown || match.match_over || !(match.match_time_s > 0.0)) return;
  if (!is_match_rated(match) || !has_rating_record(ratings, *seat->pilot_id)) return;
  if (auto saved = charge_leave_penalty(ratings, *seat->pilot_id); !saved) {
    hv::log_line("ratings: could not save: " + saved.error());
  }
}

}  // namespace hv::rating
