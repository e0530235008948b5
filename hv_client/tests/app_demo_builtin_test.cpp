// The built-in shots recording: the request the options make, and what it sets on the run's match.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "hv_client/demo/demo_builtin.hpp"
#include "hv_client/demo/shot_director.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/profile/settings.hpp"

namespace hv::client {
namespace app_demo_builtin_test {
namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(HV_SOURCE_DIR) / "data";

// Wraps the strings in an ArgList, so each case is read the same way a real command line would be.
DemoShotOptions options_of(std::vector<std::string> args) { return read_demo_shot_options(ArgList(args)); }

// The output is chosen by precedence, not by argument order. `--record-demo` gives video over
// `--demo-frames`, which gives frames over `--demo-dry`. Flags that only tune a recording, such as
// `--demo-open-map` and `--demo-fov`, ask for no recording at all.
TEST(DemoBuiltin, TheOptionsChooseTheOutputInOrder) {
  struct Case {
    std::vector<std::string> args;
    bool wanted;
    demo::DemoMode mode;
    fs::path path;
  };
  const Case cases[] = {
      {{}, false, demo::DemoMode::dry, {}},
      {{"--demo-open-map", "--demo-fov", "70"}, false, demo::DemoMode::dry, {}},
      {{"--demo-dry"}, true, demo::DemoMode::dry, {}},
      {{"--demo-frames", "frames", "--demo-dry"}, true, demo::DemoMode::frames, "frames"},
      {{"--demo-dry", "--demo-frames", "frames", "--record-demo", "demo.mp4"}, true, demo::DemoMode::video, "demo.mp4"},
  };
  for (const Case& c : cases) {
    // Tags failures with the argument count; the two three-argument cases share a tag.
    SCOPED_TRACE(c.args.size());
    const DemoShotOptions options = options_of(c.args);
    EXPECT_EQ(builtin_demo_wanted(options), c.wanted);
    // The run is built even when no recording is wanted, and then it reports dry mode with an
    // empty path.
    const demo::DemoRun run = builtin_demo_run(options, DemoRunOptions{});
    EXPECT_EQ(run.mode, c.mode);
    EXPECT_EQ(run.path, c.path);
  }
}

TEST(DemoBuiltin, TheRequestCarriesTheBuiltInShotsAndTheRunsChoices) {
  // Positional fields that come back unchanged on the run: map "duel", msaa 2, no bloom, shadow
  // quality 1, and the CPU encoder.
  const DemoRunOptions run_options{"duel", 2, false, 1, true};
  const demo::DemoRun plain = builtin_demo_run(options_of({"--demo-dry"}), run_options);
  EXPECT_EQ(plain.shots, demo::builtin_demo_shots());
  EXPECT_FALSE(plain.only_prefixes);
  EXPECT_FALSE(plain.capture_every);
  EXPECT_EQ(plain.burst, 1u);
  EXPECT_TRUE(plain.actions.empty());
  // Without `--size` and `--fps`, the run takes 2560x1440 at 60 frames a second.
  EXPECT_EQ(plain.width, 2560u);
  EXPECT_EQ(plain.height, 1440u);
  EXPECT_EQ(plain.fps, 60u);
  EXPECT_EQ(plain.lead_in_s, 0.0);
  EXPECT_EQ(plain.settle_s, 1.0);
  EXPECT_EQ(plain.map_name, "duel");
  EXPECT_EQ(plain.msaa, 2u);
  EXPECT_FALSE(plain.bloom);
  EXPECT_EQ(plain.shadow_quality, 1u);
  EXPECT_TRUE(plain.cpu_encoder);

  // An fov of 200 is past the limit the next checks expect. The `--demo-only` text "05, 1," is
  // split on its commas.
  const demo::DemoRun chosen = builtin_demo_run(
      options_of({"--demo-dry", "--size", "640x360", "--fps", "30", "--demo-fov", "200", "--demo-only", "05, 1,"}),
      run_options);
  EXPECT_EQ(chosen.width, 640u);
  EXPECT_EQ(chosen.height, 360u);
  EXPECT_EQ(chosen.fps, 30u);
  ASSERT_EQ(chosen.shots.size(), plain.shots.size());
  for (std::size_t i = 0; i < chosen.shots.size(); ++i) {
    // Every shot gets the clamped 120 degrees, not the requested 200, and keeps its name and
    // order.
    EXPECT_EQ(chosen.shots[i].fov_deg, 120.0f) << chosen.shots[i].name;
    EXPECT_EQ(chosen.shots[i].name, plain.shots[i].name);
  }
  // The trailing comma leaves an empty third prefix, and the space before 1 stays.
  EXPECT_EQ(chosen.only_prefixes, (std::vector<std::string>{"05", " 1", ""})) << "names are not trimmed";

  // A bad angle leaves the shots' own.
  EXPECT_EQ(builtin_demo_run(options_of({"--demo-dry", "--demo-fov", "nan"}), run_options).shots, plain.shots);
}

// The match is changed only when a built-in recording runs; an offline match never seats the pilot.
TEST(DemoBuiltin, ARecordingOpensTheMapAndSetsTheCockpitAngleOnTheRunsMatch) {
  auto game = game_new(kData);
  ASSERT_TRUE(game.has_value()) << game.error();
  const ClientSettings settings;
  const double range = game->autopilot_range_m;
  const float cockpit = game->camera.fov_deg[1];
  // Without an output flag, nothing is recorded, the call gives false, and both the autopilot
  // range and the cockpit angle keep their values.
  EXPECT_FALSE(run_builtin_recording(*game, options_of({"--demo-open-map", "--demo-fov", "100"}), settings, "arena",
                                     kData));
  EXPECT_EQ(game->autopilot_range_m, range);
  EXPECT_EQ(game->camera.fov_deg[1], cockpit);

  // With `--demo-dry` the call returns 2. Opening the map makes the autopilot range infinite, and
  // the fov entry at index 1 takes the requested 100.
  EXPECT_EQ(run_builtin_recording(*game, options_of({"--demo-dry", "--demo-open-map", "--demo-fov", "100"}), settings,
                                  "arena", kData),
            2);
  EXPECT_TRUE(std::isinf(game->autopilot_range_m));
  EXPECT_EQ(game->camera.fov_deg[1], 100.0f);
}

}  // namespace
}  // namespace app_demo_builtin_test
}  // namespace hv::client
