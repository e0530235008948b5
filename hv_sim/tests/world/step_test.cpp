// The world step as a whole: its phases in their order and what they hand each other within one
// step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "hv_sim/tests/world/match_harness.hpp"
#include "hv_sim/tests/world/world_hash.hpp"
#include "hv_sim/world/spawn.hpp"
#include "hv_sim/world/step.hpp"

namespace hv::sim {
namespace world_step_test {
namespace {

using testing_support::frozen_tables;

SimWorld empty_world() {
  SimWorld world;
  world.defs = frozen_tables();
  world.rng_state = 88172645463325252ull;
  return world;
}

// A shot flying down -Z at 600 m/s and a cloud drifting along +X at 2 m/s, both from the origin.
void add_shot_and_cloud(SimWorld& world) {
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
}

TEST(WorldStep, AWorldWithoutShipsStillMovesItsShotsAndCloudsAndKeepsTime) {
  SimWorld world = empty_world();
  add_shot_and_cloud(world);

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

// A world with something moving of every kind: ships under way and firing, a shot and a cloud.
SimWorld busy_world() {
  SimWorld world = empty_world();
  world.ship_collisions = true;
  spawn_ship(world, "fighter", {0.0, 0.0, 0.0}, Quat{});
  spawn_ship(world, "corvette", {0.0, 0.0, -400.0}, Quat{});
  world.ships[0].team = 1;
  world.ships[1].team = 2;
  add_shot_and_cloud(world);
  world.time_s = 12.0;
  return world;
}

uint64_t hash_of(const SimWorld& world) {
  testing_support::WorldHash hash;
  hash.add(world);
  return hash.value();
}

bool motion_finite(const ShipMotion& m) {
  for (size_t k = 0; k < 3; ++k) {
    if (!std::isfinite(m.position[k]) || !std::isfinite(m.velocity[k]) || !std::isfinite(m.angular_velocity[k])) {
      return false;
    }
  }
  return std::isfinite(m.orientation.x) && std::isfinite(m.orientation.y) && std::isfinite(m.orientation.z) &&
         std::isfinite(m.orientation.w) && std::isfinite(m.boost_left_s) && std::isfinite(m.boost_cooldown_s);
}

// A negative, zero, NaN or infinite step length would make everything that moves NaN; such a step
// leaves the world bit for bit as it was and reports nothing.
TEST(WorldStep, AStepLengthThatIsNotAFiniteNumberAboveZeroStepsNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<ControlInput> inputs(2);
  inputs[0].throttle = 1.0;
  inputs[0].pitch = 0.5;
  inputs[0].fire = true;
  for (const double dt : {-1.0, 0.0, -0.0, nan, inf, -inf}) {
    SimWorld world = busy_world();
    const uint64_t before = hash_of(world);
    std::vector<StepEvent> events{WeaponFiredEvent{0}};
    step_world(world, dt, inputs, events);
    EXPECT_EQ(hash_of(world), before) << dt;
    EXPECT_TRUE(events.empty()) << dt;
  }
  // The same world does move on a real step.
  SimWorld world = busy_world();
  const uint64_t before = hash_of(world);
  step_world(world, 1.0 / 60.0, inputs);
  EXPECT_NE(hash_of(world), before);
}

// A ship whose motion holds a value that is not finite is nowhere on the map: it is destroyed at
// the start of the step, like a ship that flew off the map, and its pilot respawns as after any
// death. No one is credited and no phase sees it alive.
TEST(WorldStep, ALiveShipWhoseMotionIsNotFiniteIsDestroyedBeforeAnyPhase) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    void (*spoil)(ShipMotion&, double nan, double inf);
  };
  const Case cases[] = {
      {"position", [](ShipMotion& m, double nan, double) { m.position[1] = nan; }},
      {"velocity", [](ShipMotion& m, double, double inf) { m.velocity[2] = -inf; }},
      {"orientation", [](ShipMotion& m, double nan, double) { m.orientation.w = nan; }},
      {"angular velocity", [](ShipMotion& m, double, double inf) { m.angular_velocity[0] = inf; }},
      {"boost fuel", [](ShipMotion& m, double nan, double) { m.boost_left_s = nan; }},
      {"boost cooldown", [](ShipMotion& m, double, double inf) { m.boost_cooldown_s = inf; }},
  };
  for (const Case& c : cases) {
    SimWorld world = busy_world();
    const double hull = world.ships[1].hull;
    world.ships[1].last_attacker = 0;
    world.ships[1].has_last_attacker = true;
    world.ships[1].last_hit_time_s = world.time_s;
    c.spoil(world.ships[1].motion, nan, inf);
    const auto events = step_world(world, 1.0 / 60.0, {});
    ASSERT_GE(events.size(), 2u) << c.what;
    EXPECT_EQ(events[0], StepEvent(DamageEvent{true, 1, 0.0, hull})) << c.what;
    EXPECT_EQ(events[1], StepEvent(DeathEvent{DeathCause::out_of_bounds, 1})) << c.what;
    EXPECT_FALSE(world.ships[1].alive) << c.what;
    EXPECT_EQ(world.ships[1].hull, 0.0) << c.what;
    EXPECT_TRUE(world.ships[0].alive) << c.what;
    EXPECT_TRUE(motion_finite(world.ships[0].motion)) << c.what;
  }

  // A dead ship is left alone whatever its motion holds.
  SimWorld world = busy_world();
  world.ships[1].alive = false;
  world.ships[1].motion.position[0] = nan;
  EXPECT_TRUE(step_world(world, 1.0 / 60.0, {}).empty());
}

// Six fighters in a dogfight with ship collisions on, one of them NaN from the start. Before, the
// ship-pair test let the NaN through to every other ship in one step; now the five stay finite for
// ten seconds, and the sixth, destroyed and respawned, flies finite again.
TEST(WorldStep, ANaNShipAmongFiveLeavesTheFiveFinite) {
  testing_support::MatchHarness match(76);
  match.world.ship_collisions = true;
  for (int k = 0; k < 6; ++k) {
    match.add_ship("fighter", static_cast<uint8_t>(1 + k % 2), {0.0, 0.0, 300.0 * (k % 2)},
                   testing_support::MatchHarness::Pilot::script);
  }
  match.world.ships[2].motion.position = {std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0};
  bool destroyed = false;
  for (int s = 0; s < 600; ++s) {
    match.step();
    if (s == 0) destroyed = std::ranges::count(match.events, StepEvent(DeathEvent{DeathCause::out_of_bounds, 2})) == 1;
    for (ShipIndex n = 0; n < 6; ++n) {
      // The lost ship keeps its NaN while it waits, dead, to respawn.
      if (n == 2 && !match.world.ships[n].alive) continue;
      ASSERT_TRUE(motion_finite(match.world.ships[n].motion)) << "ship " << n << " after step " << s;
    }
  }
  EXPECT_TRUE(destroyed);
  EXPECT_GT(match.world.ships[2].lives_used, 0u);
}

// The ranges the ship rules allow, taken to their ends (and doubled where a loadout part may double
// a stat), fly and collide without a single value going non-finite: a huge ship at every ceiling
// overlapping a tiny one at the length's floor, two more tiny ones overlapping each other, all
// turning flat out, boosting and drifting. (A length of 1e-110 or 1e103 fails here at once.)
TEST(WorldStep, ShipsAtTheEndsOfTheirRangesStayFinite) {
  SimWorld world = empty_world();
  world.ship_collisions = true;
  ShipDef huge = world.defs.ships.at("fighter");
  huge.id = "huge";
  huge.length_m = 20000.0;
  huge.hit_radius_m = 19999.0;
  huge.shield_radius_m = 20000.0;
  huge.max_speed = huge.boost_speed = huge.acceleration = huge.brake_decel = 20000.0;
  huge.boost_acceleration = 20000.0;
  huge.pitch_rate_dps = huge.yaw_rate_dps = 7200.0;
  huge.roll_rate_dps = 3600.0;
  huge.boost_turn_scale = huge.drift_turn_scale = huge.slow_turn_scale = 10.0;
  huge.angular_accel_dps2 = 0.0;
  huge.boost_cooldown_s = 3600.0;
  huge.max_shield = 2e9;
  huge.max_hull = 1e9;
  huge.hull_capsules.clear();
  huge.shield_capsules.clear();
  huge.collision_capsules.clear();
  ShipDef speck = world.defs.ships.at("fighter");
  speck.id = "speck";
  speck.length_m = 0.1;
  speck.hit_radius_m = 0.05;
  speck.shield_radius_m.reset();
  speck.hull_capsules.clear();
  speck.shield_capsules.clear();
  speck.collision_capsules.clear();
  world.defs.ships["huge"] = huge;
  world.defs.ships["speck"] = speck;
  spawn_ship(world, "huge", {0.0, 0.0, 0.0}, Quat{});
  spawn_ship(world, "speck", {3.0, 1.0, 0.0}, Quat{});
  spawn_ship(world, "speck", {50000.0, 0.0, 0.0}, Quat{});
  spawn_ship(world, "speck", {50000.0, 0.05, 0.0}, Quat{});

  std::vector<ControlInput> inputs(4);
  for (int s = 0; s < 600; ++s) {
    for (size_t i = 0; i < inputs.size(); ++i) {
      ControlInput& in = inputs[i];
      in.pitch = (s / 7 + i) % 2 ? 1.0 : -1.0;
      in.yaw = (s / 11 + i) % 2 ? 1.0 : -1.0;
      in.roll = 1.0;
      in.throttle = 1.0;
      in.boost = (s / 40) % 3 == 0;
      in.drift = (s / 40) % 3 == 1;
    }
    step_world(world, 1.0 / 60.0, inputs);
    for (size_t n = 0; n < world.ships.size(); ++n) {
      ASSERT_TRUE(motion_finite(world.ships[n].motion)) << "ship " << n << " after step " << s;
      ASSERT_TRUE(std::isfinite(world.ships[n].shield) && std::isfinite(world.ships[n].hull));
    }
  }
}

}  // namespace
}  // namespace world_step_test
}  // namespace hv::sim
