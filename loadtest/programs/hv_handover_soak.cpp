// hv_handover_soak [handovers, default 500]: map handovers in process, ticks back to back, with
// pilots joining and leaving; prints the figures and exits 1 when a seat leaked or something grew.
// Run from the repository root (it reads data/).
#include <string>

#include <fmt/format.h>

#include "loadtest/handover_run.hpp"

int main(int argc, char** argv) {
  std::uint64_t handovers = 500;
  if (argc > 1) {
    try {
      handovers = std::stoull(argv[1]);
    } catch (const std::exception&) {
      fmt::print(stderr, "usage: hv_handover_soak [handovers]\n");
      return 2;
    }
  }
  hv::server::ServerConfig config = hv::server::default_server_config();
  config.mods_dir = "";
  config.max_players = 8;
  config.map_pool = {"duel", "moon_gap", "green_drum"};
  config.match_over_s = 0.0;
  const auto f = hv::load::run_handovers(config, handovers, 1);
  fmt::print("handovers: {} in {} ticks, {} joins, {} leaves\n", f.handovers, f.ticks, f.joins, f.leaves);
  fmt::print("ships: at most {} early, {} late; core lists: at most {} early, {} late; rss {} -> {} KiB\n",
             f.ships_early, f.ships_late, f.lists_early, f.lists_late, f.rss_early_kib, f.rss_late_kib);
  for (const auto& p : f.problems) fmt::print("problem: {}\n", p);
  const bool ok = f.problems.empty() && f.handovers == handovers;
  fmt::print("{}\n", ok ? "handover run: ok" : "handover run: FAILED");
  return ok ? 0 : 1;
}
