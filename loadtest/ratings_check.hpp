// The ratings file checker: whether a file is one whole table the server would load and could have
// written, for operators after a crash and for the kill loop of the soak run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hv_rating/ratings.hpp"

namespace hv::load {

struct RatingsReport {
  hv::rating::RecordMap records;
  std::vector<std::string> problems;  // empty: the file is sound
};

// Reads the text as the server does, then checks each record against what the server can write:
// a pilot id of 64 lower-case hex digits, a finite rating of at least 800, a finite last change,
// no more wins than matches.
RatingsReport check_ratings_text(std::string_view text);

// The same for a file (at most the server's size limit); a missing file is a problem here.
RatingsReport check_ratings_file(const std::string& path);

// The record after `penalties` leave penalties, starting from `start`: what a replay of those
// departures must give.
hv::rating::Record replay_leave_penalties(hv::rating::Record start, std::uint32_t penalties);

}  // namespace hv::load
