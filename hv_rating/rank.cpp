/*
 * Ratings map to bands 80 wide starting at 1000, bands map to a tier and a division counting down
 * from 3, and rating_band gives the progress inside the band.
 */
#include "hv_rating/rank.hpp"

#include <array>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "hv_json/fatal.hpp"

namespace hv::rating {
namespace {

constexpr double kFirstBand = 1000.0;
constexpr double kBandWidth = 80.0;
constexpr std::array<std::string_view, 5> kTierNames = {"Cadet", "Pilot", "Flight Lead", "Commander", "Wing Cdr"};

}  // namespace

uint8_t rating_to_band(double rating) {
  // Limited while still a double: a plain cast of NaN or of a huge value is undefined.
  const double band = std::floor((rating - kFirstBand) / kBandWidth);
  // Every rating below 1080, and NaN, lands in band 0.
  if (!(band > 0.0)) return 0;
  if (band >= kRankBands - 1) return kRankBands - 1;
  return static_cast<uint8_t>(band);
}

Rank rank_band_to_tier(uint8_t band) {
  if (band >= kRankBands) band = kRankBands - 1;
  // Three bands per tier: band 3 (a rating of 1250) is tier 1, division 3, titled "Pilot 3".
  return Rank{static_cast<uint8_t>(band / 3), static_cast<uint8_t>(3 - band % 3)};
}

Rank rating_to_rank(double rating) { return rank_band_to_tier(rating_to_band(rating)); }

std::string format_rank_title(uint8_t tier, uint8_t division) {
  if (tier >= kTierNames.size()) hv::fatal(fmt::format("rank tier {} is out of range", tier));
  return fmt::format("{} {}", kTierNames[tier], division);
}

double rating_band(double rating) {
  const uint8_t band = rating_to_band(rating);
  // 1250 gives (1250 - 1240) / 80 = 0.125; below the first band or past the top band this clamps
  // to 0 or 1.
  const double progress = (rating - (kFirstBand + kBandWidth * band)) / kBandWidth;
  if (!(progress > 0.0)) return 0.0;
  return progress < 1.0 ? progress : 1.0;
}

}  // namespace hv::rating
