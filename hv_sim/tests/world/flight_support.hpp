// Ships and worlds for the flight, gravity and history tests, built from the fighter fixture.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "hv_sim/defs/ship.hpp"
#include "hv_sim/defs/weapon.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::sim::testing_support {

inline ShipDef load_fighter_def() {
  std::ifstream in(std::string(HV_TEST_FIXTURES) + "/ships/fighter.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto def = read_ship_def_document(text.str());
  if (!def) {
    ADD_FAILURE() << def.error();
    return {};
  }
  return *def;
}

inline WeaponDef plain_weapon(const char* id) {
  WeaponDef w;
  w.id = id;
  return w;
}

// A rotary gun: spins up over spin_up_s and leaves the ship spin_turn_scale of its turn rate.
inline WeaponDef rotary_weapon(const char* id, double spin_up_s, double spin_turn_scale) {
  WeaponDef w = plain_weapon(id);
  w.spin_up_s = spin_up_s;
  w.spin_turn_scale = spin_turn_scale;
  return w;
}

inline PartDef part(const char* id, PartKind kind, double hp) {
  PartDef p;
  p.id = id;
  p.kind = kind;
  p.hp = hp;
  return p;
}

// A live ship of `def` as a spawn leaves it: at full cruising speed along its nose, boost tank full.
inline ShipState flying_ship(const ShipDef& def, const Vec3& position = {}, const Quat& orientation = {}) {
  ShipState ship;
  ship.class_name = def.id;
  ship.alive = true;
  ship.motion.position = position;
  ship.motion.orientation = orientation;
  ship.motion.velocity = vscale(quat_rotate(orientation, {0.0, 0.0, -1.0}), def.max_speed);
  ship.motion.boost_left_s = def.boost_duration_s;
  ship.throttle = 1.0;
  ship.shield = def.max_shield;
  ship.hull = def.max_hull;
  return ship;
}

// Every number of a motion as its bits, so that comparisons tell -0 from 0 and see NaN.
inline std::array<uint64_t, 16> motion_bits(const ShipMotion& m) {
  return {std::bit_cast<uint64_t>(m.position[0]),         std::bit_cast<uint64_t>(m.position[1]),
          std::bit_cast<uint64_t>(m.position[2]),         std::bit_cast<uint64_t>(m.velocity[0]),
          std::bit_cast<uint64_t>(m.velocity[1]),         std::bit_cast<uint64_t>(m.velocity[2]),
          std::bit_cast<uint64_t>(m.orientation.x),       std::bit_cast<uint64_t>(m.orientation.y),
          std::bit_cast<uint64_t>(m.orientation.z),       std::bit_cast<uint64_t>(m.orientation.w),
          std::bit_cast<uint64_t>(m.angular_velocity[0]), std::bit_cast<uint64_t>(m.angular_velocity[1]),
          std::bit_cast<uint64_t>(m.angular_velocity[2]), std::bit_cast<uint64_t>(m.boost_left_s),
          std::bit_cast<uint64_t>(m.boost_cooldown_s),    uint64_t{m.drifting}};
}

}  // namespace hv::sim::testing_support
