// Which matches are rated, and when leaving one costs rating.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "hv_rating/rated_match.hpp"

namespace hv::rating {
namespace rated_match_test {
namespace {

// Two distinct 64-character identity strings used as the pilot ids on the seats below.
const std::string kA(64, 'a');
const std::string kB(64, 'b');
// A client id with bit 62 set. The cases expect a seat holding it to make the match unrated even
// when the other seat is a fully identified pilot.
constexpr uint64_t kBot = (uint64_t{1} << 62) + 1;

TEST(IsMatchRated, Table) {
  struct Case {
    const char* what;
    std::vector<SeatRatingFacts> seats;
    uint8_t team_count;
    bool coached;
    bool fleet;
    bool rated;
  };
  // Seats are {client id, identity, team}. A match counts as rated only when every seat is an
  // identified non-bot client, there is no coaching and no fleet battle, and, with teams, the
  // seats cover both sides. In the last case both pilots sit on team 1 and the bot alone on team
  // 2, which counts as one side.
  const Case cases[] = {
      {"two pilots, free-for-all", {{1, kA, 0}, {2, kB, 0}}, 0, false, false, true},
      {"one pilot and a bot", {{1, kA, 0}, {kBot, kB, 0}}, 0, false, false, false},
      {"a client without identity", {{1, kA, 0}, {2, std::nullopt, 0}}, 0, false, false, false},
      {"coached", {{1, kA, 0}, {2, kB, 0}}, 0, true, false, false},
      {"fleet battle", {{1, kA, 1}, {2, kB, 2}}, 2, false, true, false},
      {"teams on both sides", {{1, kA, 1}, {2, kB, 2}}, 2, false, false, true},
      {"teams, all on one side", {{1, kA, 1}, {2, kB, 1}, {kBot, std::nullopt, 2}}, 2, false, false, false},
  };
  for (const Case& c : cases) {
    MatchRatingFacts m;
    m.seats = c.seats;
    m.team_count = c.team_count;
    m.coached = c.coached;
    m.fleet_battle = c.fleet;
    // The case name is streamed so a failure tells which row of the table broke.
    EXPECT_EQ(is_match_rated(m), c.rated) << c.what;
  }
}

TEST(ApplyLeavePenalty, OnlyARatedMatchUnderWayCosts) {
  const std::vector<SeatRatingFacts> seats = {{1, kA, 0}, {2, kB, 0}};
  // Each call builds a fresh table in which only kA has a record, at the default 1000 rating with
  // 12 matches. 12 matches puts kA in the 10 to 29 step, so a penalty takes 1000 down to 984.
  auto fresh = [&] {
    Ratings r;
    Record rec;
    rec.matches = 12;
    upsert_rating_record(r, kA, rec);
    return r;
  };
  MatchRatingFacts under_way;
  under_way.seats = seats;
  // A running clock with neither the countdown nor the match-over flag set is the only state the
  // test charges.
  under_way.match_time_s = 0.5;

  Ratings charged = fresh();
  apply_leave_penalty(charged, under_way, 1);
  EXPECT_EQ(find_rating_record(charged, kA).rating, 984.0);
  // The penalty counts the left match as played, taking matches from 12 to 13.
  EXPECT_EQ(find_rating_record(charged, kA).matches, 13u);

  struct Case {
    const char* what;
    MatchRatingFacts match;
    uint64_t client;
  };
  MatchRatingFacts countdown = under_way, over = under_way, not_started = under_way, nan_clock = under_way;
  countdown.ready_up_countdown = true;
  over.match_over = true;
  not_started.match_time_s = 0.0;
  nan_clock.match_time_s = std::nan("");
  // Every case must leave the table unchanged. They cover: a countdown, an ended match, a zero
  // clock, a NaN clock, client 9 which holds no seat, and client 2 whose identity kB has no
  // record.
  const Case untouched[] = {
      {"ready-up countdown", countdown, 1}, {"match over", over, 1},     {"clock not run", not_started, 1},
      {"clock NaN", nan_clock, 1},          {"not seated", under_way, 9}, {"no record", under_way, 2},
  };
  for (const Case& c : untouched) {
    Ratings r = fresh();
    apply_leave_penalty(r, c.match, c.client);
    EXPECT_EQ(find_rating_record(r, kA).rating, 1000.0) << c.what;
    // This check shows the penalty never creates a record for a pilot who had none.
    EXPECT_FALSE(has_rating_record(r, kB)) << c.what;
  }
}

}  // namespace
}  // namespace rated_match_test
}  // namespace hv::rating
