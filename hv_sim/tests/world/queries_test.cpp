// The cockpit's and the AI pilots' questions about one ship: gun readiness with rotary guns, the
// missile rack's lock and weapon, energy and shield gauges, locks and incoming missiles.
#include "hv_sim/world/queries.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "hv_sim/tests/world/sight_support.hpp"

namespace hv::sim {
namespace world_queries_test {
namespace {

using testing_support::add_ship;
using testing_support::bare_world;

WeaponDef weapon(const char* id, double fire_interval_s) {
  WeaponDef w;
  w.id = id;
  w.fire_interval_s = fire_interval_s;
  return w;
}

// Ship 0 flies class "gunship": a rotary gun and a plain gun, and a rack of guided missiles.
SimWorld gunship_world() {
  SimWorld world = bare_world();
  WeaponDef rotary = weapon("rotary", 0.1);
  rotary.spin_up_s = 1.0;
  rotary.start_interval_s = 0.5;
  world.defs.weapons[rotary.id] = rotary;
  world.defs.weapons["cannon"] = weapon("cannon", 0.4);
  WeaponDef missile = weapon("seeker", 2.0);
  missile.guidance = Guidance{};
  missile.guidance->lock_time_s = 2.0;
  missile.guidance->lock_min_range_m = 150.0;
  world.defs.weapons[missile.id] = missile;

  ShipDef def = testing_support::bare_ship_def("gunship");
  def.capacitor = 80.0;
  def.hardpoints = {HardpointDef{"rotary", {}}, HardpointDef{"cannon", {}}};
  def.missiles = MissileRack{"seeker", 4, {}};
  world.defs.ships[def.id] = def;
  add_ship(world, {});
  world.ships[0].class_name = "gunship";
  world.ships[0].gun_cooldowns_s = {0.0, 0.0};
  return world;
}

TEST(ShipQueries, GunReadinessFollowsTheRotaryGunsSpin) {
  SimWorld world = gunship_world();
  ShipState& ship = world.ships[0];
  struct Case {
    double spin;
    double rotary_cooldown_s;
    double cannon_cooldown_s;
    double want;
  };
  const Case cases[] = {
      {0.0, 0.25, 0.0, (0.5 + 1.0) / 2.0},  // cold: the 0.5 s start interval, half of it left
      {1.0, 0.25, 0.0, (0.0 + 1.0) / 2.0},  // spun up: 0.1 s, so 0.25 s left reads 0
      {0.5, 0.15, 0.2, (0.5 + 0.5) / 2.0},  // half spun: 0.3 s interval
      {2.0, 0.0, 1.0, (1.0 + 0.0) / 2.0},   // spin beyond 1 counts as 1; cooldowns clamp
  };
  for (const Case& c : cases) {
    ship.gun_spin = c.spin;
    ship.gun_cooldowns_s = {c.rotary_cooldown_s, c.cannon_cooldown_s};
    EXPECT_NEAR(guns_ready_fraction(world, 0), c.want, 1e-12) << c.spin;
  }
  // A short cooldown list counts only the guns it covers, still divided by every hardpoint.
  ship.gun_cooldowns_s = {0.0};
  EXPECT_EQ(guns_ready_fraction(world, 0), 0.5);
  ship.gun_cooldowns_s.clear();
  EXPECT_EQ(guns_ready_fraction(world, 0), 0.0);
  EXPECT_EQ(ship_gun_weapon_def(world, 0), &world.defs.weapons.at("rotary"));

  world.defs.ships.at("gunship").hardpoints.clear();
  ship.gun_cooldowns_s = {0.0, 0.0};
  EXPECT_EQ(guns_ready_fraction(world, 0), 0.0);
  EXPECT_EQ(ship_gun_weapon_def(world, 0), nullptr);
}

TEST(ShipQueries, MissileLockAndRackWeapon) {
  SimWorld world = gunship_world();
  world.ships[0].lock_timer_s = 0.5;
  EXPECT_EQ(missile_lock_fraction(world, 0), 0.25);
  world.ships[0].lock_timer_s = 3.0;
  EXPECT_EQ(missile_lock_fraction(world, 0), 1.0);
  EXPECT_EQ(missile_min_lock_range(world, 0), 150.0);
  EXPECT_EQ(missile_weapon_def(world, 0), &world.defs.weapons.at("seeker"));

  // Unguided rack weapon, a weapon missing from the table, no rack: nothing to lock with.
  world.defs.weapons.at("seeker").guidance.reset();
  EXPECT_EQ(missile_lock_fraction(world, 0), 0.0);
  EXPECT_EQ(missile_min_lock_range(world, 0), 0.0);
  EXPECT_NE(missile_weapon_def(world, 0), nullptr);
  world.defs.ships.at("gunship").missiles->weapon = "gone";
  EXPECT_EQ(missile_weapon_def(world, 0), nullptr);
  EXPECT_EQ(missile_lock_fraction(world, 0), 0.0);
  world.defs.ships.at("gunship").missiles.reset();
  EXPECT_EQ(missile_weapon_def(world, 0), nullptr);
  EXPECT_EQ(missile_min_lock_range(world, 0), 0.0);
}

TEST(ShipQueries, EnergyAndShieldGauges) {
  SimWorld world = gunship_world();
  ShipState& ship = world.ships[0];
  struct Case {
    double capacitor;
    double gauge;
    double ratio;
  };
  for (const Case c : {Case{40.0, 0.5, 0.5}, Case{160.0, 1.0, 2.0}, Case{-8.0, 0.0, 0.0}}) {
    ship.capacitor = c.capacitor;
    const CapacitorFraction f = ship_capacitor_fraction(world, 0);
    EXPECT_EQ(f.gauge, c.gauge) << c.capacitor;
    EXPECT_EQ(f.ratio, c.ratio) << c.capacitor;
  }

  ship.shield = 150.0;  // after a change to a class with a smaller shield
  EXPECT_EQ(ship_shield_fraction(world, 0), 1.5);
  EXPECT_EQ(ship_shield_fraction(world, 5), 0.0);
  world.defs.ships.at("gunship").max_shield = 0.0;
  EXPECT_EQ(ship_shield_fraction(world, 0), 0.0);
}

TEST(ShipQueries, LocksOnTheShipCountOnlyWhenStartedByAnotherLiveShip) {
  SimWorld world = gunship_world();
  add_ship(world, {});
  add_ship(world, {});
  world.ships[0].lock_target = 0;
  world.ships[0].lock_timer_s = 1.0;  // on itself
  world.ships[1].lock_target = 0;     // timer still 0
  EXPECT_FALSE(is_ship_locked(world, 0));
  world.ships[2].lock_target = 0;
  world.ships[2].lock_timer_s = 0.1;
  world.ships[2].alive = false;
  EXPECT_FALSE(is_ship_locked(world, 0));
  world.ships[2].alive = true;
  EXPECT_TRUE(is_ship_locked(world, 0));
  EXPECT_FALSE(is_ship_locked(world, 1));
}

TEST(ShipQueries, IncomingMissilesNearestAndSoonest) {
  SimWorld world = gunship_world();
  world.ships[0].motion.velocity = {0.0, 0.0, -10.0};
  EXPECT_EQ(nearest_homing_projectile(world, 0), std::nullopt);
  EXPECT_EQ(incoming_missile_eta(world, 0), std::nullopt);

  auto missile = [&](std::optional<ShipIndex> target, const Vec3& position, const Vec3& velocity) {
    Projectile p;
    p.homing_target = target;
    p.position = position;
    p.velocity = velocity;
    world.projectiles.push_back(p);
  };
  missile(0, {0.0, 0.0, 100.0}, {0.0, 0.0, -10.5});    // barely gaining: closing 0.5 m/s, no time
  missile(std::nullopt, {0.0, 0.0, 10.0}, {0.0, 0.0, -500.0});  // lost its lock
  missile(1, {0.0, 0.0, 20.0}, {0.0, 0.0, -500.0});    // homing on another ship
  EXPECT_EQ(nearest_homing_projectile(world, 0), (Vec3{0.0, 0.0, 100.0}));
  EXPECT_EQ(incoming_missile_eta(world, 0), std::nullopt);

  missile(0, {0.0, 300.0, 0.0}, {0.0, -90.0, 0.0});    // 300 m at 90 m/s: 3.33 s
  missile(0, {0.0, 0.0, 400.0}, {0.0, 0.0, -210.0});   // 400 m closing at 200 m/s: 2 s
  missile(0, {0.0, 0.0, 0.0}, {0.0, 0.0, -500.0});     // on top of the ship: no direction
  EXPECT_EQ(nearest_homing_projectile(world, 0), (Vec3{0.0, 0.0, 0.0}));
  EXPECT_EQ(incoming_missile_eta(world, 0), 2.0);
  EXPECT_EQ(nearest_homing_projectile(world, 9), std::nullopt);
  EXPECT_EQ(incoming_missile_eta(world, 9), std::nullopt);

  // Of two equally near, the first in the list.
  world.projectiles.clear();
  missile(0, {0.0, 50.0, 0.0}, {});
  missile(0, {0.0, -50.0, 0.0}, {});
  EXPECT_EQ(nearest_homing_projectile(world, 0), (Vec3{0.0, 50.0, 0.0}));
}

}  // namespace
}  // namespace world_queries_test
}  // namespace hv::sim
