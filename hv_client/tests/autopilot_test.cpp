#include "hv_client/game/autopilot.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "hv_client/game/game.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_sim/sim_math.hpp"
#include "hv_sim/world/ship_changes.hpp"

namespace hv::client {
namespace autopilot_test {
namespace {

namespace fs = std::filesystem;

Game fresh_game() {
  auto game = game_new(fs::path(HV_SOURCE_DIR) / "data", std::nullopt);
  if (!game) {
    ADD_FAILURE() << game.error();
    return Game{};
  }
  return std::move(*game);
}

// Ship 0 at rest at the origin, nose along -z; the target (ship 1) far off to the side; no rocks.
Game open_space() {
  Game game = fresh_game();
  game.world.obstacle_spheres.clear();
  sim::ShipMotion& own = game.world.ships[0].motion;
  own = sim::ShipMotion{};
  own.orientation = {0.0, 0.0, 0.0, 1.0};
  game.world.ships[1].motion.position = {5000.0, 0.0, 0.0};
  game.world.ships[1].motion.velocity = {0.0, 0.0, 0.0};
  return game;
}

void add_rock(Game& game, const sim::Vec3& centre, double radius) {
  game.world.obstacle_spheres.push_back({{centre[0], centre[1], centre[2]}, radius});
}

TEST(AutopilotWaypoint, ARockAheadOfAShipAtRestCountsUpTo630Metres) {
  // At rest the look-ahead is 150 m/s over 3 s, plus the rock's radius and the 80 m berth.
  struct Case {
    double ahead_m;
    bool steers;
  };
  for (const Case c : {Case{100.0, true}, Case{629.9, true}, Case{630.1, false}, Case{-99.0, true},
                       Case{-101.0, false}}) {
    Game game = open_space();
    add_rock(game, {0.0, 0.0, -c.ahead_m}, 100.0);
    EXPECT_EQ(autopilot_waypoint(game.world, 1).has_value(), c.steers) << c.ahead_m;
  }
  // Beside the travel line: within the 180 m berth it counts, at 180 m it does not.
  for (const auto& [lateral, steers] : {std::pair{179.0, true}, std::pair{180.0, false}}) {
    Game game = open_space();
    add_rock(game, {lateral, 0.0, -300.0}, 100.0);
    EXPECT_EQ(autopilot_waypoint(game.world, 1).has_value(), steers) << lateral;
  }
}

TEST(AutopilotWaypoint, ARockOnTheLineIsPassedOnTheShipsRightSide) {
  Game game = open_space();
  add_rock(game, {0.0, 0.0, -300.0}, 100.0);
  const auto waypoint = autopilot_waypoint(game.world, 1);
  ASSERT_TRUE(waypoint);
  // q = 0: the side is the ship's right axis (+x); w = 300 / 450 × 1.5 + 0.5 = 1.5.
  const sim::Vec3 expected = sim::vscale(sim::vnormalize_or({1.0, 0.0, -1.5}, {}), 600.0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR((*waypoint)[i], expected[i], 1e-9) << i;

  // Flying straight up the right axis leaves nothing of it across the line: the up axis is used.
  Game rolled = open_space();
  rolled.world.ships[0].motion.velocity = {200.0, 0.0, 0.0};
  add_rock(rolled, {300.0, 0.0, 0.0}, 100.0);
  const auto up = autopilot_waypoint(rolled.world, 1);
  ASSERT_TRUE(up);
  EXPECT_GT((*up)[1], 0.0);
  EXPECT_NEAR((*up)[2], 0.0, 1e-9);
}

TEST(AutopilotWaypoint, TheNearerObstacleSteersAndTheTargetIsNone) {
  // A rock left of the line at 400 m and one right of it at 200 m: the nearer pushes left.
  Game game = open_space();
  add_rock(game, {-120.0, 0.0, -400.0}, 100.0);
  add_rock(game, {120.0, 0.0, -200.0}, 100.0);
  auto waypoint = autopilot_waypoint(game.world, 1);
  ASSERT_TRUE(waypoint);
  EXPECT_LT((*waypoint)[0], 0.0);

  // A ship dead ahead is an obstacle unless it is the target.
  Game ships = open_space();
  ships.world.ships.push_back(ships.world.ships[1]);
  ships.world.ships[1].motion.position = {0.0, 0.0, -100.0};
  ships.world.ships[2].motion.position = {5000.0, 0.0, 0.0};
  EXPECT_FALSE(autopilot_waypoint(ships.world, 1));
  EXPECT_TRUE(autopilot_waypoint(ships.world, 2));
  // A dead ship is no obstacle; a ship beyond its 1.2 s horizon is none either.
  ships.world.ships[1].alive = false;
  EXPECT_FALSE(autopilot_waypoint(ships.world, 2));
  ships.world.ships[1].alive = true;
  ships.world.ships[1].motion.position = {0.0, 0.0, -(180.0 + 50.0 + sim::ship_hit_radius(ships.world, 1) + 1.0)};
  EXPECT_FALSE(autopilot_waypoint(ships.world, 2));
}

TEST(AutopilotSession, NoTargetFliesNeutralAndTheSwitchesCombine) {
  Game game = open_space();
  game.autopilot_on = true;
  sim::ControlInput neutral;
  neutral.throttle = 1.0;
  EXPECT_EQ(autopilot_session(game, std::nullopt), neutral);
  EXPECT_EQ(autopilot_session(game, 0), neutral);
  EXPECT_EQ(autopilot_session(game, 7), neutral);

  game.world.ships[1].motion.position = {300.0, 200.0, -500.0};
  game.action_straight = true;
  game.action_boost = true;
  const sim::ControlInput straight = autopilot_session(game, 1);
  EXPECT_EQ(straight.pitch, 0.0);
  EXPECT_EQ(straight.yaw, 0.0);
  EXPECT_EQ(straight.roll, 0.0);
  EXPECT_EQ(straight.throttle, 1.0);
  EXPECT_TRUE(straight.boost);

  game.action_straight = game.action_boost = false;
  game.action_fire_missile = true;
  game.pitch_override = -0.25;
  const sim::ControlInput missile = autopilot_session(game, 1);
  EXPECT_TRUE(missile.fire && missile.missile_mode);
  EXPECT_EQ(missile.pitch, -0.25);
}

TEST(AutopilotSession, AnObstacleAheadEndsABreakOffAndTheShipTurnsAway) {
  // The target straight ahead behind a rock: the autopilot turns off the line toward the detour,
  // and a break-off under way is forgotten.
  const auto yaw_toward = [](bool rock) {
    Game game = open_space();
    game.world.ships[1].motion.position = {0.0, 0.0, -3000.0};
    if (rock) add_rock(game, {0.0, 0.0, -400.0}, 100.0);
    game.autopilot_bot.break_off_active = true;
    game.autopilot_bot.break_off_left_s = 3.0;
    const sim::ControlInput in = autopilot_session(game, 1);
    EXPECT_EQ(game.autopilot_bot.break_off_active, false) << rock;
    return in.yaw;
  };
  EXPECT_GT(yaw_toward(true), 0.05);  // right, the side of a rock dead ahead
}

TEST(AutopilotDuel, FliesAtTheOpponentAndTakesTheBrainsShieldFocus) {
  Game game = open_space();
  game.world.ships[1].motion.position = {0.0, 0.0, -800.0};
  game.autopilot_bot.shield_focus = 0;
  game.shield_focus = 2;
  const sim::ControlInput in = autopilot_duel(game);
  EXPECT_EQ(game.shield_focus, game.autopilot_bot.shield_focus);
  EXPECT_GT(in.throttle, 0.0);
  EXPECT_NEAR(in.yaw, 0.0, 1e-6);
}

}  // namespace
}  // namespace autopilot_test
}  // namespace hv::client
