// Rank titles and the progress through a rank band.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hv_rating/rank.hpp"

namespace hv::rating {
namespace rank_test {
namespace {

// Each case pairs a rating with the title of its band. Read together, the cases show bands 80
// points wide starting at 1000. Ratings below 1000, negative infinity and NaN land in the lowest
// band. Anything from 2120 up, including infinity and 1e300, lands in the top band.
TEST(RankTitles, RatingsMapToTheirBandTitles) {
  struct Case {
    double rating;
    const char* title;
  };
  const double inf = std::numeric_limits<double>::infinity();
  for (const Case c : {Case{999, "Cadet 3"}, Case{1000, "Cadet 3"}, Case{1079.99, "Cadet 3"}, Case{1080, "Cadet 2"},
                       Case{1160, "Cadet 1"}, Case{1240, "Pilot 3"}, Case{1480, "Flight Lead 3"},
                       Case{1720, "Commander 3"}, Case{1960, "Wing Cdr 3"}, Case{2119, "Wing Cdr 2"},
                       Case{2120, "Wing Cdr 1"}, Case{5000, "Wing Cdr 1"}, Case{-inf, "Cadet 3"},
                       Case{inf, "Wing Cdr 1"}, Case{std::nan(""), "Cadet 3"}, Case{1e300, "Wing Cdr 1"}}) {
    // The rating is streamed after a failure so the message names the case that broke.
    EXPECT_EQ(format_rank_title(rating_to_rank(c.rating)), c.title) << c.rating;
  }
}

TEST(RankTitles, BandsReadInOrderAndSaturate) {
  const char* titles[] = {"Cadet 3",       "Cadet 2",       "Cadet 1",     "Pilot 3",     "Pilot 2",
                          "Pilot 1",       "Flight Lead 3", "Flight Lead 2", "Flight Lead 1", "Commander 3",
                          "Commander 2",   "Commander 1",   "Wing Cdr 3",  "Wing Cdr 2",  "Wing Cdr 1"};
  // The rating 1000 + 80 x band is the lower edge of that band, so 1080 must give band 1 and 2120
  // band 14; the title list is indexed by the same band.
  for (uint8_t band = 0; band < kRankBands; ++band) {
    EXPECT_EQ(format_rank_title(rank_band_to_tier(band)), titles[band]) << int(band);
    EXPECT_EQ(rating_to_band(1000.0 + 80.0 * band), band);
  }
  // Band indices past the last one, such as 15 and 255, saturate to the top rank, Rank{4, 1},
  // rather than wrapping or failing.
  EXPECT_EQ(rank_band_to_tier(15), (Rank{4, 1}));
  EXPECT_EQ(rank_band_to_tier(255), (Rank{4, 1}));
}

// Progress is the fraction of the 80-point band already covered. 1040 is 40 points into the band
// starting at 1000, giving 0.5; 2160 is 40 past 2120, also 0.5. From 2200 up progress stays at 1,
// and ratings below 1000 or NaN give 0.
TEST(RatingBand, ProgressThroughTheBand) {
  struct Case {
    double rating;
    double progress;
  };
  for (const Case c : {Case{1000, 0}, Case{1040, 0.5}, Case{999, 0}, Case{0, 0}, Case{1079, 79.0 / 80.0},
                       Case{2160, 0.5}, Case{2199, 79.0 / 80.0}, Case{2200, 1}, Case{5000, 1}, Case{std::nan(""), 0}}) {
    // EXPECT_EQ compares doubles exactly, so rating_band must produce 79.0 / 80.0 with no rounding
    // drift.
    EXPECT_EQ(rating_band(c.rating), c.progress) << c.rating;
  }
}

}  // namespace
}  // namespace rank_test
}  // namespace hv::rating
