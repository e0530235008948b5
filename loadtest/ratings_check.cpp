/*
 * Checks a ratings table in three stages: the file is read under the server's size limit, parsed
 * by the server's own parser, and each parsed record is tested against the values the server can
 * write. Every problem becomes one line of text in the report. An empty problem list means the
 * table passed.
 */
#include "loadtest/ratings_check.hpp"

#include <cmath>

#include <fmt/format.h>

namespace hv::load {

RatingsReport check_ratings_text(std::string_view text) {
  RatingsReport report;
  auto records = hv::rating::parse_ratings(text);
  if (!records) {
    report.problems.push_back(fmt::format("not a ratings file: {}", records.error()));
    return report;
  }
  for (const auto& [id, r] : *records) {
    // Exactly 64 characters, all from 0-9 and a-f; an upper-case A fails.
    const bool hex_id = id.size() == 64 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
    if (!hex_id) report.problems.push_back(fmt::format("pilot id `{}` is not 64 lower-case hex digits", id));
    // isfinite is needed because NaN < 800.0 is false, so NaN would otherwise pass.
    if (!std::isfinite(r.rating) || r.rating < 800.0)
      report.problems.push_back(fmt::format("pilot {}: rating {} is below the floor of 800 or not finite", id, r.rating));
    if (!std::isfinite(r.last_delta))
      report.problems.push_back(fmt::format("pilot {}: last change {} is not finite", id, r.last_delta));
    if (r.wins > r.matches)
      report.problems.push_back(fmt::format("pilot {}: {} wins in {} matches", id, r.wins, r.matches));
  }
  // Records are kept even when problems were found; after a parse failure they stay empty.
  report.records = std::move(*records);
  return report;
}

RatingsReport check_ratings_file(const std::string& path) {
  auto text = hv::rating::read_whole_file(path, hv::rating::kMaxRatingsFileBytes);
  if (!text) {
    RatingsReport report;
    report.problems.push_back(text.error().text);
    return report;
  }
  return check_ratings_text(*text);
}

hv::rating::Record replay_leave_penalties(hv::rating::Record start, std::uint32_t penalties) {
  for (std::uint32_t i = 0; i < penalties; ++i) start = hv::rating::leave_penalty_record(start);
  return start;
}

}  // namespace hv::load
