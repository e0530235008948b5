// Ships entering the world and coming back after death: the fresh record, consecutive indices,
// what a respawn keeps and resets, and the local pilot's target on a respawn of ship 0.
#include "hv_sim/world/spawn.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "hv_sim/tests/world/capital_support.hpp"
#include "hv_sim/world/capital_state.hpp"

namespace hv::sim {
namespace world_spawn_test {
namespace {

using capital_testing::part;

constexpr double kLargestFinite = std::numeric_limits<double>::max();

// A class with something in every list a spawn fills: two hardpoints, a rack, chaff and flight
// numbers that differ from each other.
ShipDef gunship_def(const char* id = "gunship") {
  ShipDef d;
  d.id = id;
  d.max_speed = 80.0;
  d.boost_duration_s = 3.5;
  d.max_shield = 120.0;
  d.max_hull = 90.0;
  d.capacitor = 55.0;
  d.hit_radius_m = 4.0;
  d.hardpoints = {HardpointDef{"pulse", {1.0, 0.0, 0.0}}, HardpointDef{"pulse", {-1.0, 0.0, 0.0}}};
  d.missiles = MissileRack{"seeker", 4, {}};
  ChaffDef chaff;
  chaff.count = 6;
  d.chaff = chaff;
  return d;
}

// A carrier-like capital with two parts, guns of its own and no rack.
ShipDef warship_def() {
  ShipDef d = capital_testing::capital_def("warship");
  d.max_speed = 20.0;
  d.boost_duration_s = 1.0;
  d.max_shield = 400.0;
  d.capacitor = 10.0;
  d.hardpoints = {HardpointDef{"pulse", {}}};
  d.capital->parts = {part("bridge", PartKind::bridge, {0.0, 10.0, 0.0}, 300.0),
                      part("gun", PartKind::turret, {0.0, 0.0, -50.0}, 150.0)};
  return d;
}

SimWorld spawn_world() {
  SimWorld world;
  for (const ShipDef& d : {gunship_def(), gunship_def("gunship+1.0.2.0"), warship_def(), gunship_def("bare")}) {
    world.defs.ships[d.id] = d;
  }
  world.defs.ships["bare"].hardpoints.clear();
  world.defs.ships["bare"].missiles.reset();
  world.defs.ships["bare"].chaff.reset();
  return world;
}

Quat yaw_deg(double deg) { return quat_from_axis_angle({0.0, 1.0, 0.0}, deg * kDegToRad); }

TEST(Spawn, FreshShipFollowsItsDefinition) {
  SimWorld world = spawn_world();
  const Vec3 position{10.0, -20.0, 30.0};
  const Quat facing_left = yaw_deg(90.0);  // the nose turns from -Z to -X
  const ShipIndex n = spawn_ship(world, "gunship", position, facing_left);
  ASSERT_EQ(n, 0u);
  const ShipState& ship = world.ships[0];

  // At full cruising speed along the nose from the start.
  EXPECT_NEAR(ship.motion.velocity[0], -80.0, 1e-9);
  EXPECT_NEAR(ship.motion.velocity[1], 0.0, 1e-9);
  EXPECT_NEAR(ship.motion.velocity[2], 0.0, 1e-9);

  ShipState expected;
  expected.class_name = "gunship";
  expected.alive = true;
  expected.hull_grace = true;
  expected.motion.position = position;
  expected.motion.orientation = facing_left;
  expected.motion.velocity = ship.motion.velocity;
  expected.motion.boost_left_s = 3.5;
  expected.shield = 120.0;
  expected.shield_rear = 60.0;
  expected.hull = 90.0;
  expected.capacitor = 55.0;
  expected.since_damage_s = kLargestFinite;
  expected.since_energy_use_s = kLargestFinite;
  expected.throttle = 1.0;
  expected.gun_cooldowns_s = {0.0, 0.0};
  expected.burst_counts = {0, 0};
  expected.missiles_left = 4;
  expected.chaff_left = 6;
  expected.power_weapons = 2;
  expected.power_shields = 2;
  expected.power_engines = 2;
  // Everything else at zero, false or none: team 0, no lives used, free of decks, lanes and locks.
  EXPECT_EQ(ship, expected);
}

TEST(Spawn, ShipsGetConsecutiveIndicesAndKeepTheirClassText) {
  SimWorld world = spawn_world();
  const char* classes[] = {"gunship+1.0.2.0", "warship", "bare", "gunship"};
  for (size_t i = 0; i < std::size(classes); ++i) {
    EXPECT_EQ(spawn_ship(world, classes[i], {}, {}), i);
  }
  ASSERT_EQ(world.ships.size(), 4u);
  EXPECT_EQ(world.ships[0].class_name, "gunship+1.0.2.0");
  EXPECT_EQ(ship_base_class(world.ships[0]), "gunship");

  // A capital gets its parts whole; other ships have no part state.
  const ShipState& warship = world.ships[1];
  ASSERT_TRUE(warship.capital.has_value());
  EXPECT_EQ(*warship.capital, build_capital_part_state(*world.defs.ships["warship"].capital));
  EXPECT_EQ(warship.capital->part_hp, (std::vector<double>{300.0, 150.0}));
  EXPECT_FALSE(world.ships[0].capital.has_value());

  // Without hardpoints, a rack or chaff the lists are empty and the counts 0.
  const ShipState& bare = world.ships[2];
  EXPECT_TRUE(bare.gun_cooldowns_s.empty());
  EXPECT_TRUE(bare.burst_counts.empty());
  EXPECT_EQ(bare.missiles_left, 0u);
  EXPECT_EQ(bare.chaff_left, 0u);
}

TEST(Spawn, BaseClassDropsOnlyAValidLoadoutSuffix) {
  struct Case {
    const char* class_name;
    const char* base;
  };
  const Case cases[] = {
      {"gunship", "gunship"},
      {"gunship+1.0.2.0", "gunship"},
      {"gunship+1.2.3", "gunship+1.2.3"},  // not four choices: the whole text is the class
  };
  for (const Case& c : cases) {
    ShipState ship;
    ship.class_name = c.class_name;
    EXPECT_EQ(ship_base_class(ship), c.base) << c.class_name;
  }
}

// Every field away from what a spawn or respawn gives, so that a field the respawn forgets shows.
void wear_out(ShipState& s) {
  s.team = 2;
  s.alive = false;
  s.lives_used = 4;
  s.lock_target = 3;
  s.lock_timer_s = 0.7;
  s.chosen_target = 5;
  s.launch = LaunchState{7, 1, 0.5, 2.0};
  s.has_last_attacker = true;
  s.last_attacker = 6;
  s.last_hit_time_s = 41.0;
  s.last_attacker_life = 2;
  s.deck = DeckDocked{7, 1, 3.0};
  s.relaunch_wait_s = 4.0;
  s.launch_hold_s = 5.0;
  s.burst_counts = {2, 1, 9};
  s.gun_cooldowns_s = {0.3, 0.1, 0.2};
  s.gun_spin = 0.8;
  s.gun_heat = 0.6;
  s.overheat_lockout_s = 1.5;
  s.next_gun = 1;
  s.alternate_delay_s = 0.05;
  s.alternate_fire = true;
  s.shot_rewind_s = 0.12;
  s.missiles_left = 1;
  s.chaff_left = 2;
  s.missile_cooldown_s = 0.4;
  s.chaff_cooldown_s = 0.9;
  s.missile_mode = true;
  s.missile_latch = true;
  s.chaff_latch = true;
  if (s.capital) {
    s.capital->part_hp[0] = 0.0;
    s.capital->lance_struck = {1, 2};
    s.capital->facing_shield = {1.0, 2.0, 3.0, 4.0};
    s.capital->lance_cooldown_s = 8.0;
  }
  s.motion.angular_velocity = {0.1, 0.2, 0.3};
  s.motion.boost_left_s = 0.0;
  s.motion.boost_cooldown_s = 2.0;
  s.motion.drifting = true;
  s.throttle = 0.25;
  s.shield = 0.0;
  s.shield_rear = 0.0;
  s.hull = -3.0;
  s.since_damage_s = 0.1;
  s.shield_restarting = true;
  s.shield_focus = 2;
  s.protection_s = 3.0;
  s.collision_cooldown_s = 0.5;
  s.capacitor = 1.0;
  s.since_energy_use_s = 0.2;
  s.capacitor_locked = true;
  s.power_weapons = 4;
  s.power_shields = 0;
  s.power_engines = 2;
  s.untargetable = true;
  s.in_safe_zone = true;
  s.hull_grace = false;
}

TEST(Respawn, ResetsTheRecordInPlaceAndKeepsWhatThePilotAndRulesSet) {
  for (const char* cls : {"gunship+1.0.2.0", "warship"}) {
    SCOPED_TRACE(cls);
    SimWorld world = spawn_world();
    spawn_ship(world, "bare", {}, {});
    const ShipIndex n = spawn_ship(world, cls, {}, {});
    wear_out(world.ships[n]);
    const ShipState worn = world.ships[n];

    const Vec3 position{-5.0, 6.0, 700.0};
    const Quat facing = yaw_deg(-30.0);
    respawn_ship(world, n, position, facing);

    // What a spawn at that pose gives, plus what a respawn carries over.
    SimWorld fresh_world = spawn_world();
    ShipState expected = fresh_world.ships[spawn_ship(fresh_world, cls, position, facing)];
    expected.team = worn.team;
    expected.lives_used = worn.lives_used + 1;
    expected.untargetable = true;
    expected.in_safe_zone = true;
    expected.alternate_fire = true;
    expected.missile_latch = true;
    expected.chaff_latch = true;
    expected.shot_rewind_s = worn.shot_rewind_s;
    // The attacker's particulars mean nothing once has_last_attacker is cleared; they stay.
    expected.last_attacker = worn.last_attacker;
    expected.last_hit_time_s = worn.last_hit_time_s;
    expected.last_attacker_life = worn.last_attacker_life;
    EXPECT_EQ(world.ships[n], expected);
    EXPECT_EQ(world.ships.size(), 2u);
  }
}

TEST(Respawn, LivesCountUpEveryTime) {
  SimWorld world = spawn_world();
  spawn_ship(world, "gunship", {}, {});
  for (uint32_t life = 1; life <= 3; ++life) {
    world.ships[0].alive = false;
    respawn_ship(world, 0, {}, {});
    EXPECT_EQ(world.ships[0].lives_used, life);
    EXPECT_TRUE(world.ships[0].alive);
  }
}

TEST(Respawn, OnlyShipZeroDropsThePilotsTarget) {
  struct Case {
    ShipIndex respawned;
    std::optional<ShipIndex> target;
    std::vector<std::string> log;
    std::optional<ShipIndex> target_after;
    std::optional<uint64_t> part_after;
  };
  const Case cases[] = {
      {0, 2, {"target Some(2) -> None (respawn, t=12.500)"}, std::nullopt, std::nullopt},
      {0, std::nullopt, {}, std::nullopt, std::nullopt},
      {1, 2, {}, 2, 3},
  };
  for (const Case& c : cases) {
    SimWorld world = spawn_world();
    for (int i = 0; i < 3; ++i) spawn_ship(world, "gunship", {}, {});
    world.time_s = 12.5;
    world.pilot_target = c.target;
    world.pilot_target_part = 3;
    respawn_ship(world, c.respawned, {}, {});
    EXPECT_EQ(world.target_log, c.log) << c.respawned;
    EXPECT_EQ(world.pilot_target, c.target_after) << c.respawned;
    EXPECT_EQ(world.pilot_target_part, c.part_after) << c.respawned;
  }
}

TEST(SpawnDeathTest, UnknownClassOrIndexStopsTheProgram) {
  SimWorld world = spawn_world();
  EXPECT_DEATH(spawn_ship(world, "gunship+9.9.9.9", {}, {}), "no entry found for key");
  spawn_ship(world, "gunship", {}, {});
  EXPECT_DEATH(respawn_ship(world, 1, {}, {}), "not below the ship count");
  world.ships[0].class_name = "retired";
  EXPECT_DEATH(respawn_ship(world, 0, {}, {}), "no entry found for key");
}

}  // namespace
}  // namespace world_spawn_test
}  // namespace hv::sim
