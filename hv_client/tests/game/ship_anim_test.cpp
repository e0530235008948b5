/*
 * Tests how fighter rigs turn ship state into per-part driver values in ship_anim_drivers, one
 * float list per world ship. The tests cover the shipped rig at warm-up, live against staged
 * poses, brakes driven by smoothed acceleration, and gear and canopy during a session handover.
 * They also cover a broken or missing rig file and the per-level instance list of a rigged
 * fighter. Most tests build a Game from the shipped data folder, then may swap in a test rig
 * before calling update_ship_animation, game_warm_up or game_update.
 */
#include "hv_client/game/ship_anim.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "hv_client/game/game.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_client/tests/session_fixture.hpp"

namespace hv::client {
namespace game_ship_anim_test {
namespace {

namespace fs = std::filesystem;

// HV_SOURCE_DIR is a build-time definition, so the tests read the data folder of the source tree.
const fs::path kShippedData = fs::path(HV_SOURCE_DIR) / "data";

// On failure this records the error and returns an empty Game, so the test fails on its assertions
// instead of dereferencing an empty result.
Game fresh_game() {
  auto game = game_new(kShippedData, std::nullopt);
  if (!game) {
    ADD_FAILURE() << game.error();
    return Game{};
  }
  return std::move(*game);
}

// One part per driver that shows its input at once (a turn too small to rate-limit).
ShipRig input_rig() {
  // The driver values come out in part order: brake at 0, gear at 1, canopy at 2 and yaw at 3,
  // which the indices in the tests below rely on.
  auto rig = read_rig(R"({"parts": [
      {"name": "brake", "driver": "brake", "pivot": [0, 0, 0], "axis": [1, 0, 0], "deg": 0.0005},
      {"name": "gear", "driver": "gear", "pivot": [0, 0, 0], "axis": [1, 0, 0], "deg": 0.0005},
      {"name": "canopy", "driver": "canopy", "pivot": [0, 0, 0], "axis": [1, 0, 0], "deg": 0.0005},
      {"name": "fin", "driver": "yaw", "pivot": [0, 0, 0], "axis": [1, 0, 0], "deg": 0.0005, "kind": "surface"}]})");
  if (!rig) ADD_FAILURE() << rig.error();
  return rig.value_or(ShipRig{});
}

TEST(FighterAnimation, TheShippedRigLoadsAndTheWarmUpSettlesLiveOrStagedPoses) {
  Game game = fresh_game();
  ASSERT_TRUE(game.fighter_rig.has_value());
  // The shipped rig's three parts give three values per ship. The staged case below shows part 0
  // follows the canopy and parts 1 and 2 follow yaw.
  ASSERT_EQ(game.fighter_rig->parts.size(), 3u);
  EXPECT_EQ(game.warm_up_pose.source, kAnimPoseLive);
  // Ship 1 turns left at its full yaw rate: its rudders follow it, ship 0's stay straight.
  game.world.ships[1].motion.angular_velocity = {0.0, game.fighter_def.yaw_rate_dps * sim::kDegToRad, 0.0};
  game_warm_up(game, FighterAnimInputs{});
  ASSERT_EQ(game.ship_anim_drivers.size(), game.world.ships.size());
  const std::vector<float> turning{0.0f, -1.0f, -1.0f};
  const std::vector<float> straight{0.0f, 0.0f, 0.0f};
  EXPECT_EQ(game.ship_anim_drivers[1], turning);
  EXPECT_EQ(game.ship_anim_drivers[0], straight);

  // A staged pose moves every fighter alike, whatever it does.
  FighterAnimInputs staged;
  staged.parts.canopy = 1.0f;
  staged.parts.yaw = 0.5f;
  // A source other than kAnimPoseLive stages the pose, which is applied to every ship in place of
  // its own state.
  staged.source = 0;
  game_warm_up(game, staged);
  EXPECT_EQ(game.warm_up_pose, staged);
  for (const auto& values : game.ship_anim_drivers) EXPECT_EQ(values, (std::vector<float>{1.0f, 0.5f, 0.5f}));

  // The match update keeps animating: a ship without a driver list gets one.
  game.ship_anim_drivers.clear();
  // Even with no time passed, the update gives a driver list back to each ship.
  game_update(game, 0.0);
  EXPECT_EQ(game.ship_anim_drivers.size(), game.world.ships.size());
}

TEST(FighterAnimation, AccelerationOpensTheBrakesAndSlowingDoesNot) {
  Game game = fresh_game();
  game.fighter_rig = input_rig();
  sim::ShipMotion& motion = game.world.ships[0].motion;
  motion.velocity = {0.0, 0.0, -100.0};
  update_ship_animation(game, 1.0f);  // the first speed seen: no acceleration yet
  // The track holds the speed and the smoothed acceleration. The first update has no earlier
  // speed, so the acceleration starts at 0.
  EXPECT_EQ(game.ship_speed_track[0], (std::array<float, 2>{100.0f, 0.0f}));
  motion.velocity = {0.0, 0.0, -70.0};
  update_ship_animation(game, 1.0f);
  // Slowing from 100 to 70 m/s in 1 s is a raw -30 m/s². The smoothing closes 1 - e^-4, about 98%,
  // of the gap per second, giving about -29.45.
  const float smoothed = static_cast<float>(-30.0 * (1.0 - std::exp(-4.0)));
  EXPECT_NEAR(game.ship_speed_track[0][1], smoothed, 1e-4f);
  EXPECT_EQ(game.ship_anim_drivers[0][0], 0.0f);  // a raw -30 m/s² is a fraction of 0
  motion.velocity = {0.0, 0.0, -130.0};
  update_ship_animation(game, 1.0f);
  // Speeding up from 70 to 130 in 1 s is a raw +60 m/s², which pulls the smoothed value well above
  // 0 and opens the brake almost fully, never past 1.
  EXPECT_GT(game.ship_anim_drivers[0][0], 0.9f);
  EXPECT_LE(game.ship_anim_drivers[0][0], 1.0f);
}

TEST(FighterAnimation, AParkedSessionPutsEveryFightersGearDown) {
  auto script = std::make_shared<testing::Script>();
  // A fake link gives the game a session, so the test can set the match state's handover itself.
  auto made = game_new_with_link_and_ship(kShippedData, std::nullopt, std::make_unique<testing::FakeLink>(script),
                                          std::nullopt);
  ASSERT_TRUE(made) << made.error();
  Game& game = *made;
  game.fighter_rig = input_rig();
  update_ship_animation(game, 0.1f);
  // Value 1 is the gear of input_rig; without a match state it stays up.
  EXPECT_EQ(game.ship_anim_drivers[1][1], 0.0f);
  game.session->match_state.emplace();
  game.session->match_state->handover = net::HandoverHeld{};  // phase 1: still flying
  update_ship_animation(game, 0.1f);
  EXPECT_EQ(game.ship_anim_drivers[1][1], 0.0f);
  // Only the loading phase of the handover lowers the gear, and it opens the canopy of every ship
  // alike.
  game.session->match_state->handover = net::HandoverLoading{};
  update_ship_animation(game, 0.1f);
  for (size_t n = 0; n < game.world.ships.size(); ++n) {
    EXPECT_EQ(game.ship_anim_drivers[n][1], 1.0f) << n;  // gear
    EXPECT_EQ(game.ship_anim_drivers[n][2], 1.0f) << n;  // canopy
  }
}

// A data folder that is the shipped one but for its rigs folder.
fs::path data_with_rig(const std::string& name, const std::string& rig_text) {
  // Removes any earlier run's folder first, then links every top-level entry of the shipped data
  // except `rigs`, which gets only the given rig text.
  const fs::path root = fs::path(::testing::TempDir()) / name;
  fs::remove_all(root);
  fs::create_directories(root / "rigs");
  for (const fs::directory_entry& e : fs::directory_iterator(kShippedData)) {
    if (e.path().filename() != "rigs") fs::create_directory_symlink(e.path(), root / e.path().filename());
  }
  std::ofstream(root / "rigs" / "fighter_rig.json") << rig_text;
  return root;
}

TEST(FighterAnimation, ABrokenRigIsLoggedAndTheGameStartsWithoutIt) {
  // A `parts` value that is a number instead of a list makes the rig unreadable.
  const fs::path data = data_with_rig("ship_anim_broken_rig", R"({"parts": 3})");
  ::testing::internal::CaptureStderr();
  auto game = game_new(data, std::nullopt);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(game) << game.error();
  // The game still builds; the rig is only left out and the problem goes to stderr with the file's
  // path.
  EXPECT_FALSE(game->fighter_rig.has_value());
  const std::string path = (data / "rigs" / "fighter_rig.json").string();
  EXPECT_NE(log.find(path + ": rig: no parts list; the parts stay still"), std::string::npos) << log;
  update_ship_animation(*game, 0.5f);  // nothing to animate
  // With no rig, no ship gets a driver list.
  EXPECT_TRUE(game->ship_anim_drivers.empty());

  // A missing file is simply no rig, without a word.
  fs::remove(data / "rigs" / "fighter_rig.json");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(load_fighter_rig(data).has_value());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // remove_all deletes the symbolic links without following them, so the shipped data stays
  // untouched.
  fs::remove_all(data);
}

TEST(RiggedShipDraws, TheBodyThenEachPartWithAModelAtTheLevel) {
  RiggedShipModel model;
  model.rig = read_rig(R"({"parts": [
      {"name": "a", "driver": "gear", "pivot": [0, 0, 0], "axis": [0, 1, 0], "deg": 90, "ease": "linear"},
      {"name": "b", "driver": "gear", "pivot": [0, 0, 0], "axis": [0, 1, 0], "deg": 90}]})")
                   .value();
  // Level 0 uses the first entry of body_models and part_models, any later level the second. Part
  // a has no second model.
  model.body_models = {10, 11};
  model.part_models = {{20, std::nullopt}, {30, 31}};
  const Mat4f ship{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}}};
  const Vec4f livery{0.1f, 0.2f, 0.3f, 1.0f};
  const std::vector<float> values{1.0f, 0.0f};
  // Part a's value of 1 with linear easing turns it the full 90°, while part b's 0 leaves it at
  // rest.
  const auto level0 = build_rigged_ship_instances(model, values, 0, ship, livery);
  ASSERT_EQ(level0.size(), 3u);
  EXPECT_EQ(level0[0].model_index, 10u);
  EXPECT_EQ(level0[0].model, ship);
  EXPECT_EQ(level0[1].model_index, 20u);
  // Part a is turned a quarter about +y inside the ship: its x axis now points along -z.
  EXPECT_NEAR(level0[1].model[0][2], -1.0f, 1e-6f);
  // The pivot is at the origin, so turning the part leaves the ship's translation column as it
  // was.
  EXPECT_EQ(level0[1].model[3], (Vec4f{5, 6, 7, 1}));
  EXPECT_EQ(level0[2].model_index, 30u);
  EXPECT_EQ(level0[2].livery, livery);
  const auto level1 = build_rigged_ship_instances(model, values, 3, ship, livery);  // any level past 0
  // Part a has no model past level 0, so only the body and part b are drawn.
  ASSERT_EQ(level1.size(), 2u);
  EXPECT_EQ(level1[0].model_index, 11u);
  EXPECT_EQ(level1[1].model_index, 31u);
}

}  // namespace
}  // namespace game_ship_anim_test
}  // namespace hv::client
