// Rank titles: a rating maps to one of 15 bands of 80 points from 1000 up, read as a tier (Cadet
// to Wing Cdr) and a division (3, 2, 1 from the bottom of the tier to its top).
#pragma once

#include <cstdint>
#include <string>

namespace hv::rating {

inline constexpr uint8_t kRankBands = 15;

struct Rank {
  uint8_t tier = 0;      // 0..4: "Cadet", "Pilot", "Flight Lead", "Commander", "Wing Cdr"
  uint8_t division = 3;  // 3, 2 or 1
  bool operator==(const Rank&) const = default;
};

// The band of a rating: floor((rating - 1000) / 80) limited to 0..14; NaN gives 0.
uint8_t rating_to_band(double rating);
Rank rating_to_rank(double rating);
// Bands above 14 count as 14.
Rank rank_band_to_tier(uint8_t band);
// "Cadet 3" .. "Wing Cdr 1". The tier must be 0..4.
std::string format_rank_title(uint8_t tier, uint8_t division);
inline std::string format_rank_title(Rank rank) { return format_rank_title(rank.tier, rank.division); }

// How far (0..1) the rating has come through its band; below 1000 gives 0, 2200 and above gives 1.
double rating_band(double rating);

}  // namespace hv::rating
