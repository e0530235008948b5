// The Elo update after a rated match, the leave penalty and the table's record keeping.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hv_rating/ratings.hpp"

namespace hv::rating {
namespace rating_update_test {
namespace {

const std::string kA(64, 'a');
const std::string kB(64, 'b');
const std::string kC(64, 'c');
const std::string kD(64, 'd');

// Builds a record with the given rating and match count; every other counter keeps its default.
Record seasoned(double rating, uint32_t matches) {
  Record r;
  r.rating = rating;
  r.matches = matches;
  return r;
}

TEST(UpdateRatings, SoloWinBetweenNewPilots) {
  // Pilots are {id, kills, deaths, team}, and the score used for ranking is kills minus deaths. An
  // empty record map makes both pilots new, at 1000 with 0 matches.
  const std::vector<RatedPilot> pilots = {{kA, 3, 1, 0}, {kB, 1, 3, 0}};
  const RecordMap out = update_ratings(pilots, MatchOutcome::SoloWin, 0, {});
  ASSERT_EQ(out.size(), 2u);
  // perf 1.0 against expected 0.5, K 48, both opponents new (weight 0.25): 48 x 0.25 x 0.5.
  EXPECT_EQ(out.at(kA), (Record{1006.0, 1, 1, 3, 1, 6.0, 0}));
  // Record fields run rating, matches, wins, kills, deaths, last_delta, seen. seen stays 0 here
  // because the change number is handed out only when a record is stored in a table.
  EXPECT_EQ(out.at(kB), (Record{994.0, 1, 0, 1, 3, -6.0, 0}));
}

TEST(UpdateRatings, NoWinnerBetweenEqualPilotsChangesNoRating) {
  // With no winner the scores 5 and -5 are ignored. Each pilot's result equals the 0.5 expected
  // between equal ratings, so nothing moves. The match is still counted, and no win is credited.
  const std::vector<RatedPilot> pilots = {{kA, 5, 0, 0}, {kB, 0, 5, 0}};
  const RecordMap out = update_ratings(pilots, MatchOutcome::NoWinner, 0, {});
  for (const auto& id : {kA, kB}) {
    EXPECT_EQ(out.at(id).rating, 1000.0);
    EXPECT_EQ(out.at(id).last_delta, 0.0);
    EXPECT_EQ(out.at(id).matches, 1u);
    EXPECT_EQ(out.at(id).wins, 0u);
  }
}

TEST(UpdateRatings, TiesCountHalfAndOnlyAnOutrightBestWins) {
  // Scores 2, 2, 0: the two leaders beat one and tie one, perf (1 + 0.5) / 2 = 0.75.
  const std::vector<RatedPilot> pilots = {{kA, 2, 0, 0}, {kB, 3, 1, 0}, {kC, 0, 0, 0}};
  const RecordMap out = update_ratings(pilots, MatchOutcome::SoloWin, 0, {});
  // 12.0 is K 48 for a new pilot times the 0.25 weight of new opponents.
  EXPECT_DOUBLE_EQ(out.at(kA).last_delta, 12.0 * (0.75 - 0.5));
  EXPECT_DOUBLE_EQ(out.at(kB).last_delta, 12.0 * (0.75 - 0.5));
  EXPECT_DOUBLE_EQ(out.at(kC).last_delta, 12.0 * (0.0 - 0.5));
  // The top score is shared, so nobody is credited with a win.
  EXPECT_EQ(out.at(kA).wins + out.at(kB).wins + out.at(kC).wins, 0u);
}

TEST(UpdateRatings, TeamWinMixesSideResultWithOwnPerformance) {
  // Scores: a 3, b -1 (team 1, winners); c 0, d -2 (team 2). perf = beaten / 3.
  const std::vector<RatedPilot> pilots = {{kA, 3, 0, 1}, {kB, 0, 1, 1}, {kC, 1, 1, 2}, {kD, 0, 2, 2}};
  const RecordMap out = update_ratings(pilots, MatchOutcome::TeamWin, 1, {});
  // The side result weighs 0.85 and a pilot's own performance 0.15. Worked numbers: a scores 0.15
  // x 1 + 0.85 = 1.0 and gains 6. b scores 0.05 + 0.85 = 0.9 and gains 4.8. c scores 0.1 and loses
  // 4.8. d scores 0 and loses 6.
  const auto delta = [](double perf, bool won) { return 48.0 * 0.25 * (0.15 * perf + (won ? 0.85 : 0.0) - 0.5); };
  EXPECT_EQ(out.at(kA).rating, 1000.0 + delta(1.0, true));
  EXPECT_EQ(out.at(kB).rating, 1000.0 + delta(1.0 / 3.0, true));
  EXPECT_EQ(out.at(kC).rating, 1000.0 + delta(2.0 / 3.0, false));
  EXPECT_EQ(out.at(kD).rating, 1000.0 + delta(0.0, false));
  EXPECT_EQ(out.at(kA).wins, 1u);
  EXPECT_EQ(out.at(kB).wins, 1u);
  // Wins go to every member of the winning side, including b with a negative score.
  EXPECT_EQ(out.at(kC).wins, 0u);
}

TEST(UpdateRatings, TeamMatchWithoutWinnerScoresEachSideHalf) {
  // Both pilots have 40 matches, so K is 20 and each opponent weighs 1.0.
  const RecordMap records = {{kA, seasoned(1200, 40)}, {kB, seasoned(1000, 40)}};
  const std::vector<RatedPilot> pilots = {{kA, 9, 0, 1}, {kB, 0, 9, 2}};
  // Without a winner each side scores 0.5 whatever the kills. a is expected to take about 0.76
  // against a pilot 200 points lower, so a loses about 5.2 and b gains the same.
  const RecordMap out = update_ratings(pilots, MatchOutcome::NoWinner, 0, records);
  const double expected_a = 1.0 / (1.0 + std::pow(10.0, -200.0 / 400.0));
  EXPECT_EQ(out.at(kA).rating, 1200.0 + 20.0 * (0.5 - expected_a));
  const double expected_b = 1.0 / (1.0 + std::pow(10.0, 200.0 / 400.0));
  EXPECT_EQ(out.at(kB).rating, 1000.0 + 20.0 * (0.5 - expected_b));
}

TEST(UpdateRatings, UnderdogGainsMoreAgainstAStrongerPilot) {
  const RecordMap records = {{kA, seasoned(1200, 30)}, {kB, seasoned(1000, 30)}};
  const std::vector<RatedPilot> pilots = {{kA, 0, 1, 0}, {kB, 1, 0, 0}};
  const RecordMap out = update_ratings(pilots, MatchOutcome::SoloWin, 0, records);
  const double expected_b = 1.0 / (1.0 + std::pow(10.0, 200.0 / 400.0));  // about 0.24
  // b was expected to score about 0.24, so an upset win gains 20 x 0.76, about 15.2 points; a
  // loses the same amount.
  EXPECT_EQ(out.at(kB).rating, 1000.0 + 20.0 * (1.0 - expected_b));
  const double expected_a = 1.0 / (1.0 + std::pow(10.0, -200.0 / 400.0));
  EXPECT_EQ(out.at(kA).rating, 1200.0 + 20.0 * (0.0 - expected_a));
  // last_delta is the new rating minus the old one.
  EXPECT_EQ(out.at(kA).last_delta, out.at(kA).rating - 1200.0);
}

TEST(UpdateRatings, StepShrinksWithMatchesPlayed) {
  struct Case {
    uint32_t matches;
    double k;
  };
  // K is 48 below 10 matches, 32 from 10 through 29, and 20 from 30 on. The step is chosen by the
  // match count from before this match.
  for (const Case c : {Case{0, 48}, Case{9, 48}, Case{10, 32}, Case{29, 32}, Case{30, 20}, Case{500, 20}}) {
    // The opponent has 10 matches, so it weighs 1.0 and the gain is K x 0.5.
    const RecordMap records = {{kA, seasoned(1000, c.matches)}, {kB, seasoned(1000, 10)}};
    const std::vector<RatedPilot> pilots = {{kA, 1, 0, 0}, {kB, 0, 1, 0}};
    const RecordMap out = update_ratings(pilots, MatchOutcome::SoloWin, 0, records);
    EXPECT_EQ(out.at(kA).last_delta, c.k * 0.5) << c.matches << " matches";
    EXPECT_EQ(out.at(kA).matches, c.matches + 1);
  }
}

TEST(UpdateRatings, NewOpponentsWeighAQuarterInTheMean) {
  // One seasoned and one new opponent: w = (1.0 + 0.25) / 2.
  const RecordMap records = {{kA, seasoned(1000, 40)}, {kB, seasoned(1000, 40)}};
  const std::vector<RatedPilot> pilots = {{kA, 2, 0, 0}, {kB, 0, 1, 0}, {kC, 0, 1, 0}};
  const RecordMap out = update_ratings(pilots, MatchOutcome::SoloWin, 0, records);
  // kA beats both opponents, so perf is 1.0 against an expected 0.5 among equal ratings. The gain
  // is 20 x 0.625 x 0.5 = 6.25.
  EXPECT_DOUBLE_EQ(out.at(kA).last_delta, 20.0 * 0.625 * 0.5);
}

TEST(UpdateRatings, RatingNeverFallsBelowTheFloor) {
  const RecordMap records = {{kA, seasoned(805, 30)}, {kB, seasoned(805, 30)}};
  const std::vector<RatedPilot> pilots = {{kA, 0, 1, 0}, {kB, 1, 0, 0}};
  const RecordMap out = update_ratings(pilots, MatchOutcome::SoloWin, 0, records);
  // Without the floor the loss would be 20 x (0 - 0.5) = -10, taking 805 to 795. The rating stops
  // at 800, and last_delta records the clamped -5.
  EXPECT_EQ(out.at(kA).rating, 800.0);
  EXPECT_EQ(out.at(kA).last_delta, -5.0);
}

TEST(UpdateRatings, ExtremeStoredRatingsStillGiveFiniteRecords) {
  // Team means overflow to infinity and their difference is NaN; the update must still write
  // numbers the loader accepts.
  const double huge = 1.7e308;
  const RecordMap records = {{kA, seasoned(huge, 40)}, {kB, seasoned(huge, 40)},
                             {kC, seasoned(huge, 40)}, {kD, seasoned(huge, 40)}};
  const std::vector<RatedPilot> pilots = {{kA, 1, 0, 1}, {kB, 1, 0, 1}, {kC, 0, 1, 2}, {kD, 0, 1, 2}};
  const RecordMap out = update_ratings(pilots, MatchOutcome::TeamWin, 1, records);
  for (const auto& [id, r] : out) {
    EXPECT_TRUE(std::isfinite(r.rating)) << id;
    EXPECT_TRUE(std::isfinite(r.last_delta)) << id;
    EXPECT_GE(r.rating, 800.0) << id;
  }
  // The records are written as text and parsed back, and must come back equal.
  const auto reread = parse_ratings(write_ratings_text(out));
  ASSERT_TRUE(reread.has_value()) << reread.error();
  EXPECT_EQ(*reread, out);
}

TEST(UpdateRatings, FewerThanTwoPilotsChangeNothing) {
  const std::vector<RatedPilot> one = {{kA, 10, 0, 0}};
  // With fewer than two pilots there is nobody to rate against, so update_ratings returns an empty
  // map rather than records for the lone pilot.
  EXPECT_TRUE(update_ratings(one, MatchOutcome::SoloWin, 0, {}).empty());
  EXPECT_TRUE(update_ratings({}, MatchOutcome::NoWinner, 0, {}).empty());
}

TEST(UpdateRatings, CountersAddUpWithoutWrapping) {
  Record old = seasoned(1000, 3);
  old.kills = 4294967290u;
  old.seen = 77;
  const RecordMap records = {{kA, old}};
  const std::vector<RatedPilot> pilots = {{kA, 10, 2, 0}, {kB, 2, 10, 0}};
  const RecordMap out = update_ratings(pilots, MatchOutcome::SoloWin, 0, records);
  // 4294967290 + 10 would pass the 32-bit maximum; the sum stops at 4294967295 instead of
  // wrapping.
  EXPECT_EQ(out.at(kA).kills, 4294967295u);
  // kB has no record in the map, and kA starts from its stored 0 deaths, so kA's deaths become 2.
  EXPECT_EQ(out.at(kA).deaths, 2u);
  EXPECT_EQ(out.at(kA).matches, 4u);
  EXPECT_EQ(out.at(kA).seen, 77u);  // the table hands out the new change number when storing
}

TEST(LeavePenalty, StepsWithMatchesPlayedAndStopsAtTheFloor) {
  struct Case {
    double rating;
    uint32_t matches;
    double after;
  };
  // The penalty is 24 below 10 matches, 16 from 10 through 29, and 10 from 30 on. It stops at the
  // 800 floor: 805 ends at 800, and 800 stays.
  for (const Case c : {Case{1000, 12, 984}, Case{1000, 0, 976}, Case{1000, 9, 976}, Case{1000, 29, 984},
                       Case{1000, 30, 990}, Case{805, 40, 800}, Case{800, 5, 800}}) {
    Record r = seasoned(c.rating, c.matches);
    r.wins = 3;
    r.kills = 7;
    r.deaths = 8;
    const Record out = leave_penalty_record(r);
    EXPECT_EQ(out.rating, c.after) << c.rating << " with " << c.matches;
    EXPECT_EQ(out.last_delta, c.after - c.rating);
    EXPECT_EQ(out.matches, c.matches + 1);
    EXPECT_EQ(out.wins, 3u);
    EXPECT_EQ(out.kills, 7u);
    // Only rating, last_delta and matches change; wins, kills and deaths are carried over.
    EXPECT_EQ(out.deaths, 8u);
  }
}

TEST(LeavePenalty, ChargedOnlyToAPilotWithARecord) {
  Ratings ratings;
  ratings.records[kA] = seasoned(1000, 12);
  ratings.change_counter = 5;
  ASSERT_TRUE(charge_leave_penalty(ratings, kA).has_value());
  // seen takes the next change number, counter 5 becoming 6. The record becomes 1000 - 16 with 13
  // matches.
  EXPECT_EQ(ratings.records.at(kA), (Record{984.0, 13, 0, 0, 0, -16.0, 6}));
  EXPECT_TRUE(ratings.dirty);  // no file: the table lives in memory

  ASSERT_TRUE(charge_leave_penalty(ratings, kB).has_value());
  EXPECT_FALSE(has_rating_record(ratings, kB));
  // For a pilot without a record nothing is stored and no change number is used.
  EXPECT_EQ(ratings.change_counter, 6u);
}

TEST(RatingsTable, FindGivesTheDefaultRecordForANewPilot) {
  Ratings ratings;
  // find returns the default record for an unknown id without inserting it, and an empty table has
  // no oldest record.
  EXPECT_EQ(find_rating_record(ratings, kA), Record{});
  EXPECT_EQ(find_rating_record(ratings, kA).rating, 1000.0);
  EXPECT_FALSE(oldest_rating_record(ratings).has_value());
  upsert_rating_record(ratings, kA, seasoned(1234, 2));
  EXPECT_TRUE(has_rating_record(ratings, kA));
  EXPECT_EQ(find_rating_record(ratings, kA).rating, 1234.0);
  // The first upsert into a fresh table numbers the change 1.
  EXPECT_EQ(find_rating_record(ratings, kA).seen, 1u);
}

TEST(RatingsTable, NewPilotAtAFullTableEvictsTheStalestRecord) {
  Ratings ratings;
  // The table is filled to its limit with seen values 10 and up. Ids are zero-padded 64-digit hex,
  // so id order follows i.
  for (size_t i = 0; i < kMaxRatingRecords; ++i) {
    Record r;
    r.seen = i + 10;
    ratings.records.emplace(fmt::format("{:064x}", i), r);
  }
  // Two records share the smallest change number: the first in id order goes.
  ratings.records.at(fmt::format("{:064x}", 500)).seen = 1;
  ratings.records.at(fmt::format("{:064x}", 900)).seen = 1;
  ratings.change_counter = kMaxRatingRecords + 10;
  EXPECT_EQ(oldest_rating_record(ratings), fmt::format("{:064x}", 500));

  // Upserting an id already present replaces its record, and nothing is evicted.
  upsert_rating_record(ratings, fmt::format("{:064x}", 0), Record{});  // an existing pilot
  EXPECT_EQ(ratings.records.size(), kMaxRatingRecords);
  EXPECT_TRUE(has_rating_record(ratings, fmt::format("{:064x}", 500)));

  // A new id at a full table evicts the record with the smallest seen, which here is id 500.
  upsert_rating_record(ratings, kA, Record{});  // a new pilot
  EXPECT_EQ(ratings.records.size(), kMaxRatingRecords);
  EXPECT_FALSE(has_rating_record(ratings, fmt::format("{:064x}", 500)));
  EXPECT_TRUE(has_rating_record(ratings, fmt::format("{:064x}", 900)));
  // The counter started at kMaxRatingRecords + 10. The two upserts numbered +11 and +12, and kA
  // got the second.
  EXPECT_EQ(ratings.records.at(kA).seen, kMaxRatingRecords + 12);
}

}  // namespace
}  // namespace rating_update_test
}  // namespace hv::rating
