// One total order over doubles for every search and sort that must come out the same on every
// machine: ratings when teams are balanced, ships and parts when the simulation picks among them.
#pragma once

#include <bit>
#include <compare>
#include <cstdint>
#include <limits>

namespace hv {

// Any NaN becomes the one positive quiet NaN. x86 produces its default NaN with the sign bit
// set, which the total order would put below every number; made canonical, every NaN sorts
// above +infinity whatever produced it.
constexpr double canonical_nan(double x) {
  return x != x ? std::numeric_limits<double>::quiet_NaN() : x;
}

// An integer key whose order is the IEEE-754 total order of canonical_nan(x):
// -inf < ... < -0 < +0 < ... < +inf < NaN.
constexpr int64_t total_order_key(double x) {
  const int64_t bits = std::bit_cast<int64_t>(canonical_nan(x));
  return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
}

constexpr std::strong_ordering total_cmp(double a, double b) {
  return total_order_key(a) <=> total_order_key(b);
}

constexpr bool total_less(double a, double b) { return total_order_key(a) < total_order_key(b); }

}  // namespace hv
