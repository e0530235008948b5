// The lead-in scan over real dry runs of a capture script's local match, and the missile part a
// script fits to the pilot's ship.
#include "hv_client/demo/demo_scan.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "hv_client/demo/demo_tool.hpp"
#include "hv_client/demo/scan.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_sim/defs/tables.hpp"

namespace hv::client {
namespace app_demo_scan_test {
namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(HV_SOURCE_DIR) / "data";
const fs::path kFixtures = fs::path(HV_SOURCE_DIR) / "hv_client" / "tests" / "fixtures" / "demo";

demo::Script fixture(const char* name) {
  auto script = demo::load_demo_script(kFixtures / name);
  if (!script) ADD_FAILURE() << script.error();
  return script.value_or(demo::Script{});
}

struct ScanOutput {
  std::expected<std::string, std::string> best;
  std::vector<std::string> candidates;  // the candidate lines among everything the runs wrote
};

ScanOutput scan(const demo::Script& script) {
  ::testing::internal::CaptureStderr();
  auto best = demo_scan(script, DemoRunOptions{}, kData, std::nullopt);
  std::istringstream err(::testing::internal::GetCapturedStderr());
  ScanOutput out{std::move(best), {}};
  for (std::string line; std::getline(err, line);) {
    if (line.starts_with("lead_in_s ")) out.candidates.push_back(line);
  }
  return out;
}

struct CandidateLine {
  double lead = 0.0;
  double t = 0.0;
  double off = 0.0;
};

CandidateLine parse_candidate(const std::string& line) {
  CandidateLine c;
  double m = 0.0;
  double deg = 0.0;
  const int read = std::sscanf(line.c_str(), "lead_in_s %lf: kill at %lf s (%lf), %lf m, %lf deg off the nose", &c.lead,
                               &c.t, &c.off, &m, &deg);
  EXPECT_EQ(read, 5) << line;
  return c;
}

// Without scripted actions the match plays the same whatever the lead-in: every lead-in sees the
// same kill (the first close one: the wanted second comes before any), the later the lead-in the
// earlier in the recording, and the best lead-in puts it on the wanted second.
TEST(DemoScanRuns, EveryLeadInReplaysTheSameMatchFromItsStart) {
  const ScanOutput out = scan(fixture("scan.json"));
  ASSERT_TRUE(out.best.has_value()) << out.best.error();
  ASSERT_EQ(out.candidates.size(), 5u);
  const double dt = 1.0 / 30.0;
  double match_time = 0.0;
  CandidateLine nearest{0.0, 0.0, 1e9};
  for (std::size_t i = 0; i < out.candidates.size(); ++i) {
    const CandidateLine c = parse_candidate(out.candidates[i]);
    EXPECT_NEAR(c.lead, 0.25 * static_cast<double>(i), 1e-9) << out.candidates[i];
    EXPECT_NEAR(c.off, c.t - 10.0, 1e-3) << out.candidates[i];
    // The lead-in runs whole frames, so the kill's time in the match agrees to within one.
    if (i == 0) match_time = c.lead + c.t;
    EXPECT_NEAR(c.lead + c.t, match_time, dt + 2e-3) << out.candidates[i];
    if (std::abs(c.off) < std::abs(nearest.off)) nearest = c;
  }
  double lead = 0.0;
  double shift = 0.0;
  ASSERT_EQ(std::sscanf(out.best->c_str(), "Best: \"lead_in_s\": %lf, \"action_shift_s\": %lf", &lead, &shift), 2)
      << *out.best;
  EXPECT_NEAR(lead, nearest.lead + nearest.off, 2e-3) << *out.best;
  EXPECT_NEAR(shift, -nearest.off, 2e-3) << *out.best;
  EXPECT_NE(out.best->find(" at 10.000 s; actions move "), std::string::npos) << *out.best;
}

// The script fires its smoke pods at once, and the cloud they leave lets every run count.
TEST(DemoScanRuns, AScriptFiringSmokePodsFindsItsKill) {
  const ScanOutput smoke = scan(fixture("scan_smoke.json"));
  ASSERT_TRUE(smoke.best.has_value()) << smoke.best.error();
  EXPECT_EQ(smoke.candidates.size(), 3u);
}

TEST(DemoScanRuns, AScriptWithoutAScanBlockOrWithAReversedRangeRunsNoMatch) {
  demo::Script none = fixture("scan.json");
  none.scan.reset();
  const ScanOutput no_block = scan(none);
  ASSERT_FALSE(no_block.best.has_value());
  EXPECT_EQ(no_block.best.error(), "--demo-scan needs a `scan` block in the script");

  demo::Script reversed = fixture("scan.json");
  reversed.scan->lead_in_from_s = 1.5;
  ::testing::internal::CaptureStderr();
  const int status = run_demo_scan(reversed, DemoRunOptions{}, kData, std::nullopt);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 2);
  EXPECT_NE(err.find("no close kill near that second in the lead-ins tried: widen the range"), std::string::npos);
  EXPECT_EQ(err.find("Recording"), std::string::npos) << "no match was recorded";
}

TEST(DemoMissilePart, TheMissileIsNumberedInTheShipsListIntoBitsFourToSeven) {
  auto game = game_new(kData);
  ASSERT_TRUE(game.has_value()) << game.error();
  const sim::DefinitionTables& defs = game->world.defs;
  struct Case {
    const char* ship;
    const char* part;
    std::uint16_t arming;
    std::expected<std::uint16_t, std::string> want;
  };
  const auto missing = [](const char* ship, const char* part) {
    return std::unexpected(fmt::format("ship `{}` has no missile part `{}`", ship, part));
  };
  const std::vector<Case> cases{
      {"fighter", "seeker_quad", 0, 0x0000},
      {"fighter", "rocket_pods", 0, 0x0020},
      {"fighter", "smoke_pods", 0, 0x0030},
      {"fighter", "rocket_pods", 0xFFFF, 0xFF2F},  // the other slots keep their parts
      {"bomber", "rocket_pods", 0, 0x0020},
      {"fighter", "plasma_bombs", 0, missing("fighter", "plasma_bombs")},
      {"fighter", "Rocket Pods", 0, missing("fighter", "Rocket Pods")},  // the id, not the shown name
      {"fighter", "autocannons", 0, missing("fighter", "autocannons")},   // a primary part
      {"no_such_ship", "rocket_pods", 0, missing("no_such_ship", "rocket_pods")},
      {"", "rocket_pods", 0, missing("", "rocket_pods")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(arming_with_missile(defs, c.ship, c.part, c.arming), c.want) << c.ship << " " << c.part;
  }

  // Four bits number sixteen parts; the seventeenth cannot be chosen.
  sim::DefinitionTables long_list;
  sim::ShipDef& rack = long_list.ships["rack"];
  for (int i = 0; i < 17; ++i) rack.slots["missile"].push_back(fmt::format("m{}", i));
  EXPECT_EQ(arming_with_missile(long_list, "rack", "m15", 0), 0x00F0);
  EXPECT_EQ(arming_with_missile(long_list, "rack", "m16", 0),
            std::unexpected(std::string(
                "ship `rack`: missile part `m16` is number 16 of its list, and a loadout carries parts 0 to 15 only")));
}

TEST(DemoMissilePart, TheScriptsMissileArmsThePilotWhenSeated) {
  demo::Script script = fixture("scan_smoke.json");
  auto game = build_demo_game(script, kData, std::nullopt);
  ASSERT_TRUE(game.has_value()) << game.error();
  ASSERT_TRUE(game->session);
  EXPECT_EQ(game->session->arming_choice, 0x0030);
  demo::DemoRun run;
  run.fps = 30;
  run.settle_s = 0.0;
  ASSERT_TRUE(demo::settle_demo_match(*game, run).has_value());
  ASSERT_FALSE(game->world.ships.empty());
  EXPECT_EQ(game->world.ships[0].class_name, "fighter+0.3.0.0");

  script.missile = "plasma_bombs";
  const auto refused = build_demo_game(script, kData, std::nullopt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "ship `fighter` has no missile part `plasma_bombs`");
}

}  // namespace
}  // namespace app_demo_scan_test
}  // namespace hv::client
