// Team assignment at a handover and for a pilot joining a match under way.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hv_rating/balance.hpp"

namespace hv::rating {
namespace balance_test {
namespace {

TEST(BalanceTeams, DealsStrongestFirstToTheWeakerTeamWithRoom) {
  struct Case {
    std::vector<double> ratings;
    uint8_t team_count;
    std::vector<uint8_t> teams;
  };
  const Case cases[] = {
      // 1400 to team 1, 1300 to team 2, 1200 to team 2 (1300 < 1400), 1100 to team 1: 2500 each.
      {{1400, 1300, 1200, 1100}, 2, {1, 2, 2, 1}},
      // The input order is the seat order; the result follows it.
      {{1100, 1200, 1300, 1400}, 2, {1, 2, 2, 1}},
      // Equal ratings: the second seat goes to the empty team 2; the third stays with team 1
      // because totals and counts are equal.
      {{1000, 1000, 1000, 1000}, 2, {1, 2, 1, 2}},
      // Three seats, two teams: room for two each, so the split is 2 and 1.
      {{1000, 1000, 1000}, 2, {1, 2, 1}},
      // Room caps a team even when it stays the weaker: 2000 alone on team 1, the rest fill team 2
      // until it is full.
      {{2000, 900, 900, 900}, 2, {1, 2, 2, 1}},
      {{1500, 1400, 1300, 1200, 1100, 1000}, 3, {1, 2, 3, 3, 2, 1}},
      {{1234, 999}, 0, {0, 0}},
      {{1234}, 1, {1}},
      {{}, 2, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(balance_teams(c.ratings, c.team_count), c.teams);
}

TEST(BalanceTeams, TotalsOfTheFirstExampleAreEven) {
  const std::vector<double> ratings = {1400, 1300, 1200, 1100};
  const std::vector<uint8_t> teams = balance_teams(ratings, 2);
  double totals[3] = {0, 0, 0};
  for (size_t i = 0; i < ratings.size(); ++i) totals[teams[i]] += ratings[i];
  EXPECT_EQ(totals[1], 2500.0);
  EXPECT_EQ(totals[2], 2500.0);
}

TEST(BalanceTeams, NaNRatingStillGivesEveryTeamAtMostItsRoom) {
  const std::vector<double> ratings = {std::nan(""), 1000, 1200, 1100, 900};
  const std::vector<uint8_t> teams = balance_teams(ratings, 2);
  int counts[3] = {0, 0, 0};
  for (const uint8_t t : teams) {
    ASSERT_TRUE(t == 1 || t == 2);
    ++counts[t];
  }
  EXPECT_LE(counts[1], 3);
  EXPECT_LE(counts[2], 3);
}

TEST(ChooseJoinTeam, SmallestTeamThenWeakerThenLowerNumber) {
  struct Case {
    std::vector<SeatRating> seats;
    uint8_t team_count;
    uint8_t team;
  };
  const Case cases[] = {
      {{{1, 1000}, {1, 1000}, {1, 1000}, {2, 1500}, {2, 1500}}, 2, 2},  // team 2 has fewer seats
      {{{1, 1000}, {1, 1100}, {2, 1000}, {2, 1000}}, 2, 2},             // 2100 against 2000
      {{{1, 1000}, {2, 1000}, {1, 1050}, {2, 1050}}, 2, 1},             // all equal: the lower number
      {{}, 2, 1},                                                        // an empty team match
      {{{1, 1000}, {2, 900}, {3, 1000}}, 3, 2},
      {{{1, 1000}, {2, 1000}}, 3, 3},
      {{{1, 1000}, {1, 1000}}, 1, 1},
      {{{0, 1000}}, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(choose_join_team(c.seats, c.team_count), c.team);
}

TEST(ChooseJoinTeam, BetterTeamAndTeamRatings) {
  const std::vector<SeatRating> seats = {{1, 1200}, {2, 1000}, {1, 800}, {2, 1100}, {3, 1300}};
  EXPECT_EQ(team_ratings(seats, 1), (std::vector<double>{1200, 800}));
  EXPECT_EQ(team_ratings(seats, 2), (std::vector<double>{1000, 1100}));
  EXPECT_TRUE(team_ratings(seats, 4).empty());
  EXPECT_EQ(better_team(seats, 1, 2), 1);  // 2000 against 2100
  EXPECT_EQ(better_team(seats, 2, 1), 1);
  EXPECT_EQ(better_team(seats, 1, 3), 3);  // one seat against two
  EXPECT_EQ(better_team(seats, 3, 4), 4);  // an empty team has the fewest seats
}

}  // namespace
}  // namespace balance_test
}  // namespace hv::rating
