// A few map handovers in process with pilots coming and going: no seat leaks and nothing grows.
// The soak run does the same for 500 handovers (hv_handover_soak).
#include "loadtest/handover_run.hpp"

#include <gtest/gtest.h>

namespace hv::load {
namespace handover_test {
namespace {

TEST(Handovers, SeatsAndListsStayBoundedAcrossHandovers) {
  server::ServerConfig config = server::default_server_config();
  config.data_dir = std::string(HV_SOURCE_DIR) + "/data";
  config.mods_dir = "";
  config.max_players = 6;
  config.map_pool = {"duel", "moon_gap"};
  config.match_over_s = 0.0;
  const auto f = run_handovers(config, 6, 42);
  for (const auto& p : f.problems) ADD_FAILURE() << p;
  EXPECT_EQ(f.handovers, 6u);
  EXPECT_GT(f.joins, 6u);
  EXPECT_GT(f.leaves, 3u);
  EXPECT_GT(f.ships_early, 0u);
}

}  // namespace
}  // namespace handover_test
}  // namespace hv::load
