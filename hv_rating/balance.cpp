/*
 * balance_teams sorts the seat indices by descending rating key and hands each seat in turn to the
 * team picked by a greedy scan, updating that team's running total and count. choose_join_team
 * folds better_team over teams 1..team_count, and better_team gathers each side's ratings through
 * team_ratings, comparing sizes first and totals second.
 */
#include "hv_rating/balance.hpp"

#include <algorithm>
#include <numeric>

#include "hv_json/float_order.hpp"

namespace hv::rating {
std::vector<uint8_t> balance_teams(std::span<const double> ratings, uint8_t team_count) {
  const size_t n = ratings.size();
  std::vector<uint8_t> teams(n, 0);
  if (team_count == 0) return teams;
  // Ceiling of n / team_count: 5 seats on 2 teams gives a cap of 3.
  const size_t cap = (n + team_count - 1) / team_count;

  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  // Highest rating first, the earlier seat first among equals: a stable order, spelled out so that
  // no temporary buffer is needed.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const int64_t ka = hv::total_order_key(ratings[a]);
    const int64_t kb = hv::total_order_key(ratings[b]);
    return ka != kb ? ka > kb : a < b;
  });

  std::vector<double> total(team_count, 0.0);
  std::vector<size_t> count(team_count, 0);
  for (const size_t seat : order) {
    size_t choice = team_count;  // none yet
    // Among teams with room the lowest total wins, then the fewer seats; a full tie keeps the
    // lower team number, because choice only moves on a strict win.
    for (size_t t = 0; t < team_count; ++t) {
      if (count[t] >= cap) continue;
      if (choice == team_count || hv::total_less(total[t], total[choice]) ||
          (hv::total_order_key(total[t]) == hv::total_order_key(total[choice]) && count[t] < count[choice]))
        choice = t;
    }
    // team_count * cap >= n, so some team always has room.
    teams[seat] = static_cast<uint8_t>(choice + 1);
    total[choice] += ratings[seat];
    ++count[choice];
  }
  return teams;
}

std::vector<double> team_ratings(std::span<const SeatRating> seats, uint8_t team) {
  std::vector<double> out;
  for (const SeatRating& s : seats)
    if (s.team == team) out.push_back(s.rating);
  return out;
}

uint8_t better_team(std::span<const SeatRating> seats, uint8_t a, uint8_t b) {
  const std::vector<double> ra = team_ratings(seats, a);
  const std::vector<double> rb = team_ratings(seats, b);
  if (ra.size() != rb.size()) return ra.size() < rb.size() ? a : b;
  const double total_a = std::accumulate(ra.begin(), ra.end(), 0.0);
  const double total_b = std::accumulate(rb.begin(), rb.end(), 0.0);
  // Equal totals keep a, so the fold in choose_join_team favours the lower team number.
  return hv::total_less(total_b, total_a) ? b : a;
}

uint8_t choose_join_team(std::span<const SeatRating> seats, uint8_t team_count) {
  // No teams gives 0 and a single team gives 1, without any comparison.
  if (team_count <= 1) return team_count;
  uint8_t chosen = 1;
  for (unsigned t = 2; t <= team_count; ++t) chosen = better_team(seats, chosen, static_cast<uint8_t>(t));
  return chosen;
}

}  // namespace hv::rating
