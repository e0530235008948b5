/*
 * Builds the small match world the scope tests draw from: a fighter definition with a gun, a
 * four-missile rack and chaff, a capital definition of 300 m that takes its parts from the caller,
 * and ship states placed by class, position and team. scope_world registers the fighter and its
 * two weapons, then puts the own ship at index 0. Every ship that add_ship appends therefore gets
 * an index after it.
 */
#include "hv_client/tests/hud/scope_fixture.hpp"

#include <utility>

namespace hv::client::test {

// The hardpoint's weapon id "laser" and the rack's "dart" match the weapon keys that scope_world
// registers.
sim::ShipDef scope_fighter_def() {
  sim::ShipDef d;
  d.name = "Lance";
  d.ship_class = json::ShipClass::fighter;
  d.boost_speed = 150.0;
  d.max_shield = 100.0;
  d.max_hull = 200.0;
  d.hit_radius_m = 6.0;
  d.hardpoints = {{"laser", {0, 0, 0}}};
  d.missiles = sim::MissileRack{"dart", 4, {}};
  sim::ChaffDef chaff;
  chaff.count = 6;
  chaff.cooldown_s = 5.0;
  d.chaff = chaff;
  return d;
}

sim::ShipDef scope_capital_def(std::vector<sim::PartDef> parts) {
  sim::ShipDef d;
  d.name = "Bastion";
  d.ship_class = json::ShipClass::corvette;
  d.length_m = 300.0;
  d.boost_speed = 40.0;
  d.max_shield = 1000.0;
  d.max_hull = 5000.0;
  d.hit_radius_m = 150.0;
  sim::CapitalDef cap;
  cap.facing_shield = 400.0;
  cap.parts = std::move(parts);
  d.capital = cap;
  return d;
}

sim::ShipState scope_ship(std::string cls, sim::Vec3 at, uint8_t team) {
  sim::ShipState s;
  s.class_name = std::move(cls);
  s.alive = true;
  s.team = team;
  s.motion.position = at;
  // One cooldown entry, as many as the fighter definition has hardpoints.
  s.gun_cooldowns_s = {0.0};
  s.capacitor = 60.0;
  return s;
}

sim::SimWorld scope_world() {
  sim::SimWorld w;
  w.defs.ships["fighter"] = scope_fighter_def();
  sim::WeaponDef laser;
  laser.id = "laser";
  laser.projectile_speed = 500.0;
  laser.lifetime_s = 2.0;
  laser.fire_interval_s = 0.2;
  w.defs.weapons["laser"] = laser;
  sim::WeaponDef dart;
  dart.id = "dart";
  dart.projectile_speed = 200.0;
  dart.lifetime_s = 6.0;
  sim::Guidance guidance;
  guidance.lock_time_s = 2.0;
  dart.guidance = guidance;
  w.defs.weapons["dart"] = dart;
  w.ships.push_back(scope_ship("fighter", {0, 0, 0}, 1));
  // The stocks equal the definition's rack of 4 and chaff of 6, so the own ship starts full.
  w.ships[0].missiles_left = 4;
  w.ships[0].chaff_left = 6;
  return w;
}

sim::ShipIndex add_ship(sim::SimWorld& world, std::string cls, sim::Vec3 at, uint8_t team) {
  world.ships.push_back(scope_ship(std::move(cls), at, team));
  // The new ship takes the last slot. With scope_world's own ship at 0, the first ship added is
  // index 1.
  return world.ships.size() - 1;
}

}  // namespace hv::client::test
