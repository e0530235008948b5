// Small worlds for the projectile tests: one bare ship class, a gun, a guided missile, an unguided
// rocket with a blast and a guided torpedo with one, each with round numbers the tests can follow.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "hv_sim/world/position_history.hpp"
#include "hv_sim/world/projectiles.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::sim::projectile_testing {

inline constexpr double kDt = 0.25;  // a long step in exact binary, so ages and times add up exactly

// Hit radius 5, no shield bubble: a shot strikes a sphere of 5 m.
inline ShipDef dart_def() {
  ShipDef def;
  def.id = "dart";
  def.max_shield = 100.0;
  def.max_hull = 100.0;
  def.hit_radius_m = 5.0;
  return def;
}

inline WeaponDef plain_weapon(const char* id, double damage, double lifetime_s) {
  WeaponDef w;
  w.id = id;
  w.damage = damage;
  w.shield_multiplier = 1.0;
  w.hull_multiplier = 1.0;
  w.lifetime_s = lifetime_s;
  return w;
}

inline Guidance seeker(double cone_deg = 45.0, double turn_rate_dps = 36.0) {
  Guidance g;
  g.lock_time_s = 1.0;
  g.lock_range_m = 2000.0;
  g.seeker_cone_deg = cone_deg;
  g.turn_rate_dps = turn_rate_dps;
  return g;
}

// "gun" (10 damage), "missile" (guided, 50), "rocket" (unguided, 70, blast 9 m), "torpedo"
// (guided, 200, blast 30 m); all live 2 s.
inline SimWorld projectile_world() {
  SimWorld world;
  world.defs.ships["dart"] = dart_def();
  world.defs.weapons["gun"] = plain_weapon("gun", 10.0, 2.0);
  WeaponDef missile = plain_weapon("missile", 50.0, 2.0);
  missile.guidance = seeker();
  world.defs.weapons["missile"] = missile;
  WeaponDef rocket = plain_weapon("rocket", 70.0, 2.0);
  rocket.blast_radius_m = 9.0;
  world.defs.weapons["rocket"] = rocket;
  WeaponDef torpedo = plain_weapon("torpedo", 200.0, 2.0);
  torpedo.guidance = seeker();
  torpedo.blast_radius_m = 30.0;
  world.defs.weapons["torpedo"] = torpedo;
  return world;
}

// A live ship of `class_name` at `position`, nose along -Z, full shield (half of it rear) and hull.
inline ShipIndex add_ship(SimWorld& world, const Vec3& position, uint8_t team = 0,
                          const std::string& class_name = "dart") {
  const ShipDef& def = world.defs.ships.at(class_name);
  ShipState ship;
  ship.class_name = class_name;
  ship.team = team;
  ship.alive = true;
  ship.motion.position = position;
  ship.shield = def.max_shield;
  ship.shield_rear = def.max_shield / 2.0;
  ship.hull = def.max_hull;
  world.ships.push_back(std::move(ship));
  return world.ships.size() - 1;
}

// A projectile of `weapon_id` fired by `owner` that travels from `from` to `to` in one kDt step.
inline Projectile shot(const char* weapon_id, ShipIndex owner, const Vec3& from, const Vec3& to,
                       uint32_t shot_id = 1) {
  Projectile p;
  p.weapon_id = weapon_id;
  p.owner = owner;
  p.position = from;
  p.velocity = vdiv(vsub(to, from), kDt);
  p.shot_id = shot_id;
  return p;
}

// The tail of a world step: the position sample, the projectile phase and the last phase.
inline std::vector<StepEvent> step_tail(SimWorld& world, double dt = kDt) {
  record_position_sample(world, dt);
  std::vector<StepEvent> events;
  step_projectiles(world, dt, events);
  return finish_step(world, dt, events);
}

template <class Event>
std::vector<Event> events_of(const std::vector<StepEvent>& events) {
  std::vector<Event> out;
  for (const StepEvent& e : events) {
    if (const auto* x = std::get_if<Event>(&e)) out.push_back(*x);
  }
  return out;
}

// The ship the step's one hit event struck, or none without a hit.
inline std::optional<ShipIndex> struck(const std::vector<StepEvent>& events) {
  const auto hits = events_of<HitEvent>(events);
  if (hits.empty()) return std::nullopt;
  return hits.front().victim;
}

inline void expect_near(const Vec3& got, const Vec3& want, double tolerance) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << "component " << k;
}

}  // namespace hv::sim::projectile_testing
