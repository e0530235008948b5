// Map handovers in process, ticks back to back: the match core with a map rotation, pilots joining
// and leaving around every handover, each match ended by the harness after a short while. After
// every handover the seats, the world and the core's lists are measured, so a seat that leaks or a
// list that only grows shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hv_server/config.hpp"

namespace hv::load {

struct HandoverFigures {
  std::uint64_t handovers = 0;
  std::uint64_t ticks = 0;
  std::uint64_t joins = 0;
  std::uint64_t leaves = 0;
  // Largest sizes seen in the first and in the last tenth of the run (at least one handover each).
  std::size_t ships_early = 0, ships_late = 0;
  std::size_t lists_early = 0, lists_late = 0;  // the per-ship lists, removed-shot log and notices together
  std::uint64_t rss_early_kib = 0, rss_late_kib = 0;  // resident memory after the first and the last tenth
  std::vector<std::string> problems;  // empty: no leak found
};

// `config` must name a map rotation (map_pool). Pilot ids, joins and leaves follow `seed`.
HandoverFigures run_handovers(const server::ServerConfig& config, std::uint64_t handovers, std::uint64_t seed);

}  // namespace hv::load
