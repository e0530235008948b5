// The world step as a whole: its phases in their order and what they hand each other within one
// step.
#include <gtest/gtest.h>

#include "hv_sim/tests/world/match_harness.hpp"
#include "hv_sim/world/spawn.hpp"
#include "hv_sim/world/step.hpp"

namespace hv::sim {
namespace {

using testing_support::frozen_tables;

SimWorld empty_world() {
  SimWorld world;
  world.defs = frozen_tables();
  world.rng_state = 88172645463325252ull;
  return world;
}

TEST(WorldStep, AWorldWithoutShipsStillMovesItsShotsAndCloudsAndKeepsTime) {
  SimWorld world = empty_world();
  Projectile shot;
  shot.weapon_id = "autocannon";
  shot.owner = 0;
  shot.velocity = {0.0, 0.0, -600.0};
  shot.shot_id = 1;
  world.projectiles.push_back(shot);
  VapourCloud cloud;
  cloud.velocity = {2.0, 0.0, 0.0};
  cloud.sight_s = 10.0;
  cloud.radius_m = 30.0;
  world.vapour_clouds.push_back(cloud);

  const auto events = step_world(world, 0.5, {});
  EXPECT_TRUE(events.empty());
  ASSERT_EQ(world.projectiles.size(), 1u);
  EXPECT_EQ(world.projectiles[0].position, (Vec3{0.0, 0.0, -300.0}));
  EXPECT_EQ(world.projectiles[0].age_s, 0.5);
  ASSERT_EQ(world.vapour_clouds.size(), 1u);
  EXPECT_EQ(world.vapour_clouds[0].position, (Vec3{1.0, 0.0, 0.0}));
  ASSERT_EQ(world.position_history.size(), 1u);
  EXPECT_EQ(world.position_history[0].time_s, 0.5);
  EXPECT_TRUE(world.position_history[0].positions.empty());
  EXPECT_EQ(world.time_s, 0.5);
}

// Two fighters nose to nose 300 m apart: the shooter's rounds leave in phase 2 and strike in
// phase 14 of the steps that follow, and the hits name the shooter.
TEST(WorldStep, GunShotsFiredInTheControlPhaseHitInTheProjectilePhase) {
  SimWorld world = empty_world();
  const ShipIndex shooter = spawn_ship(world, "fighter", {0.0, 0.0, 0.0}, Quat{});
  const ShipIndex target = spawn_ship(world, "fighter", {0.0, 0.0, -300.0}, quat_from_axis_angle({0, 1, 0}, kPi));
  world.ships[shooter].team = 1;
  world.ships[target].team = 2;
  for (ShipState& s : world.ships) s.motion.velocity = {};
  std::vector<ControlInput> inputs(2);
  inputs[shooter].fire = true;

  std::vector<StepEvent> events;
  bool fired_in_first_step = false;
  bool hit = false;
  for (int s = 0; s < 60 && !hit; ++s) {
    for (ShipState& ship : world.ships) ship.motion.velocity = {};
    step_world(world, 1.0 / 60.0, inputs, events);
    for (const StepEvent& e : events) {
      if (s == 0 && std::holds_alternative<WeaponFiredEvent>(e)) fired_in_first_step = true;
      if (const auto* h = std::get_if<HitEvent>(&e)) {
        EXPECT_EQ(h->attacker, shooter);
        EXPECT_EQ(h->victim, target);
        hit = true;
      }
    }
  }
  EXPECT_TRUE(fired_in_first_step);
  EXPECT_TRUE(hit);
}

// Landed and docked ships cannot fire, launch or release chaff whatever their pilots press.
TEST(WorldStep, ShipsOnADeckHaveTheirTriggersCleared) {
  SimWorld world = empty_world();
  const ShipIndex carrier = spawn_ship(world, "carrier", {0.0, 0.0, 0.0}, Quat{});
  world.ships[carrier].motion.velocity = {};
  const ShipIndex n = spawn_ship(world, "fighter", {0.0, 30.0, 0.0}, Quat{});
  world.ships[n].deck = DeckDocked{carrier, 0, 0.0};
  world.ships[n].launch_hold_s = 100.0;
  std::vector<ControlInput> inputs(2);
  inputs[n].fire = true;
  inputs[n].missile_mode = true;
  inputs[n].chaff = true;
  const auto events = step_world(world, 1.0 / 60.0, inputs);
  for (const StepEvent& e : events) {
    EXPECT_FALSE(std::holds_alternative<WeaponFiredEvent>(e));
    EXPECT_FALSE(std::holds_alternative<CountermeasureEvent>(e));
  }
}

TEST(WorldStep, CollisionCooldownsCountDownOncePerStep) {
  SimWorld world = empty_world();
  const ShipIndex n = spawn_ship(world, "fighter", {0.0, 0.0, 0.0}, Quat{});
  world.ships[n].collision_cooldown_s = 0.05;
  step_world(world, 0.02, {});
  EXPECT_DOUBLE_EQ(world.ships[n].collision_cooldown_s, 0.03);
  step_world(world, 0.02, {});
  step_world(world, 0.02, {});
  EXPECT_EQ(world.ships[n].collision_cooldown_s, 0.0);
}

}  // namespace
}  // namespace hv::sim
