// Ship definitions and worlds for the collision tests: a spherical fighter with round-number
// collision rules, a capsule-shaped variant, and a world holding them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "hv_sim/world/world.hpp"

namespace hv::sim::testing_support {

// A fighter that collides as a sphere of `radius`. Shield 100, hull 80; shield damage 1% of the
// shield per m/s up to 30%, hull damage 2 per m/s, restitutions 0.5 (shield) and 0.25 (hull).
inline ShipDef sphere_fighter(const char* id = "dart", double radius = 1.0) {
  ShipDef def;
  def.id = id;
  def.ship_class = ShipClass::fighter;
  def.length_m = 10.0;
  def.max_shield = 100.0;
  def.max_hull = 80.0;
  def.hit_radius_m = radius;
  def.collision.graze_angle_deg = 20.0;
  def.collision.graze_max_closing_ms = 12.0;
  def.collision.shield_damage_frac_per_ms = 0.01;
  def.collision.shield_damage_frac_cap = 0.3;
  def.collision.shield_restitution = 0.5;
  def.collision.hull_damage_per_ms = 2.0;
  def.collision.hull_restitution = 0.25;
  def.collision.ski_suction_ms2 = 30.0;
  def.collision.ski_band_m = 3.0;
  def.collision.immunity_s = 0.5;
  return def;
}

// A fighter whose collision shape is a capsule 6 m long along its nose axis (radius 1) with a
// 4 m wing capsule across it (radius 0.5) at its tail.
inline ShipDef capsule_fighter(const char* id = "lance") {
  ShipDef def = sphere_fighter(id, 4.0);
  def.collision_capsules = {{{0.0, 0.0, -3.0}, {0.0, 0.0, 3.0}, 1.0}, {{-2.0, 0.0, 2.0}, {2.0, 0.0, 2.0}, 0.5}};
  return def;
}

// A live ship of `def` at rest at `position`, shield and hull full, nose along -Z.
inline ShipState resting_ship(const ShipDef& def, const Vec3& position = {}) {
  ShipState ship;
  ship.class_name = def.id;
  ship.alive = true;
  ship.motion.position = position;
  ship.shield = def.max_shield;
  ship.shield_rear = def.max_shield / 2.0;
  ship.hull = def.max_hull;
  return ship;
}

inline void add_def(SimWorld& world, const ShipDef& def) { world.defs.ships[def.id] = def; }

inline ShipIndex add_ship_state(SimWorld& world, const ShipState& ship) {
  world.ships.push_back(ship);
  return world.ships.size() - 1;
}

inline void expect_vec_near(const Vec3& got, const Vec3& want, double tolerance) {
  for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << "component " << k;
}

}  // namespace hv::sim::testing_support
