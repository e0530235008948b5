// Small definitions and ships for the deck and capital-weapon tests, built in code so that each
// test shows the numbers it depends on.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "hv_sim/world/capital_state.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::sim::capital_testing {

inline PartDef part(const char* id, PartKind kind, const Vec3& offset, double hp = 100.0, double radius = 5.0) {
  PartDef p;
  p.id = id;
  p.kind = kind;
  p.hp = hp;
  p.offset_m = offset;
  p.radius_m = radius;
  return p;
}

// A fighter with a shield bubble, a rack of 4 missiles and 6 chaff charges.
inline ShipDef fighter_def(const char* id = "fighter", ShipClass cls = ShipClass::fighter) {
  ShipDef d;
  d.id = id;
  d.ship_class = cls;
  d.max_shield = 100.0;
  d.max_hull = 80.0;
  d.capacitor = 60.0;
  d.hit_radius_m = 4.0;
  d.missiles = MissileRack{"missile", 4, {}};
  ChaffDef chaff;
  chaff.count = 6;
  d.chaff = chaff;
  return d;
}

// A capital with no parts and no weapons; tests add what they need.
inline ShipDef capital_def(const char* id) {
  ShipDef d;
  d.id = id;
  d.ship_class = ShipClass::capital;
  d.max_hull = 10000.0;
  d.hit_radius_m = 200.0;
  CapitalDef c;
  c.facing_shield = 1000.0;
  c.part_hull_share = 0.5;
  d.capital = c;
  return d;
}

inline WeaponDef shot_weapon(const char* id, double speed, double fire_interval_s, double spread_deg = 0.0) {
  WeaponDef w;
  w.id = id;
  w.damage = 10.0;
  w.projectile_speed = speed;
  w.fire_interval_s = fire_interval_s;
  w.spread_deg = spread_deg;
  return w;
}

// A live ship of `def` at rest with full shield and hull; capitals get their part state.
inline ShipState live_ship(const ShipDef& def, const Vec3& position = {}, uint8_t team = 1) {
  ShipState s;
  s.class_name = def.id;
  s.team = team;
  s.alive = true;
  s.motion.position = position;
  s.shield = def.max_shield;
  s.hull = def.max_hull;
  s.capacitor = def.capacitor;
  if (def.capital) {
    s.capital = build_capital_part_state(*def.capital);
    s.shield = 4.0 * def.capital->facing_shield;
  }
  return s;
}

inline Quat yaw(double radians) { return quat_from_axis_angle({0.0, 1.0, 0.0}, radians); }

inline Quat negated(const Quat& q) { return {-q.x, -q.y, -q.z, -q.w}; }

// The angle in degrees between two directions.
inline double degrees_between(const Vec3& a, const Vec3& b) { return vangle(a, b) * kRadToDeg; }

inline void expect_near(const Vec3& got, const Vec3& want, double tolerance) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << "component " << k;
}

template <class Event>
size_t count_events(const std::vector<StepEvent>& events) {
  size_t n = 0;
  for (const StepEvent& e : events) n += std::holds_alternative<Event>(e) ? 1 : 0;
  return n;
}

}  // namespace hv::sim::capital_testing
