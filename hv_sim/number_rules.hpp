// The number rules every definition and map check is built from, so that "positive" or "from 0 to
// 1" means the same thing in every document: NaN and infinities never pass a rule.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <string_view>

namespace hv::sim {

// Finite and above 0.
inline bool positive(double v) { return std::isfinite(v) && v > 0.0; }
// Finite and not below 0 (a negative zero counts as 0).
inline bool zero_or_more(double v) { return std::isfinite(v) && v >= 0.0; }
// Finite and from `lo` to `hi`, both included. Float fields widen exactly, so one form serves both.
inline bool within(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

template <class T, size_t N>
bool all_finite(const std::array<T, N>& v) {
  for (T x : v) {
    if (!std::isfinite(x)) return false;
  }
  return true;
}

// The rule texts of the field-form errors of the ship and weapon documents.
inline constexpr std::string_view kPositive = "must be a positive number";
inline constexpr std::string_view kZeroOrMore = "must be zero or more";

}  // namespace hv::sim
