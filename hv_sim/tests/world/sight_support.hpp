// Small worlds for the sight, target, cloud and query tests: plain ships of one bare class placed
// by hand, and a cover cloud line of a chosen density.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "hv_sim/world/world.hpp"

namespace hv::sim::testing_support {

// A class with nothing but what the queries read: shield, hull and hit radius.
inline ShipDef bare_ship_def(const std::string& id = "dart") {
  ShipDef def;
  def.id = id;
  def.max_shield = 100.0;
  def.max_hull = 100.0;
  def.hit_radius_m = 5.0;
  return def;
}

// A world whose class table holds the bare class.
inline SimWorld bare_world() {
  SimWorld world;
  world.defs.ships["dart"] = bare_ship_def();
  return world;
}

// Appends a live ship of the bare class at `position`; returns its index.
inline ShipIndex add_ship(SimWorld& world, const Vec3& position, uint8_t team = 0, bool alive = true) {
  ShipState ship;
  ship.class_name = "dart";
  ship.alive = alive;
  ship.team = team;
  ship.motion.position = position;
  ship.shield = 100.0;
  ship.hull = 100.0;
  world.ships.push_back(ship);
  return world.ships.size() - 1;
}

// A sight line of `length_m` along x, passing `offset_m` above the centre of a cover cloud at
// the origin, its middle at the closest approach.
struct SightLine {
  Vec3 a{};
  Vec3 b{};
};
inline SightLine line_past_centre(double length_m, double offset_m) {
  return {{-0.5 * length_m, offset_m, 0.0}, {0.5 * length_m, offset_m, 0.0}};
}

// The largest offset at which that line still meets `density` in `cloud` (centred at the origin),
// found by halving on the cloud's own density for that very line; a little farther out the density
// is below the target.
inline double offset_for_density(const CoverCloud& cloud, double length_m, double density) {
  double inside = 0.0;
  double outside = cloud.radius_m * cloud.squash;
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (inside + outside);
    const SightLine line = line_past_centre(length_m, mid);
    (cover_cloud_segment_density(cloud, line.a, line.b) >= density ? inside : outside) = mid;
  }
  return inside;
}

}  // namespace hv::sim::testing_support
