/*
 * Builds the JSON record specs for spawn points, capital spawns and play bounds, and the map-check
 * rules for each. Each spec is a function-local static, built on the first call and returned by
 * reference, so every call shares one instance. Each check reads its argument, changes nothing,
 * and returns fail with the first rule that breaks, or an empty MapCheck when all hold.
 */
#include "hv_sim/maps/spawn.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "hv_json/record.hpp"
#include "hv_sim/number_rules.hpp"
#include "hv_sim/maps/check.hpp"

namespace hv::sim {

using hv::json::field;
using hv::json::RecordSpec;
using hv::json::Tag;
using hv::json::written_when_true;

const RecordSpec& json_record(Tag<SpawnPoint>) {
  // Only position and heading are required; team may be left out.
  static const RecordSpec spec("SpawnPoint", {
      field<&SpawnPoint::position>("position").required(),
      field<&SpawnPoint::facing_deg>("facing_deg").required(),
      field<&SpawnPoint::team>("team"),
  });
  return spec;
}

const RecordSpec& json_record(Tag<CapitalSpawn>) {
  static const RecordSpec spec("CapitalSpawn", {
      field<&CapitalSpawn::ship>("ship").required(),
      field<&CapitalSpawn::team>("team").required(),
      field<&CapitalSpawn::position>("position").required(),
      field<&CapitalSpawn::facing_deg>("facing_deg"),
      // Written only when true, so maps that never use it keep short records.
      written_when_true<&CapitalSpawn::indestructible>("indestructible"),
      field<&CapitalSpawn::corridor_length_m>("corridor_length_m"),
      field<&CapitalSpawn::hold_s>("hold_s"),
  });
  return spec;
}

const RecordSpec& json_record(Tag<Bounds>) {
  static const RecordSpec spec("Bounds", {
      field<&Bounds::width_m>("width_m").required(),
      field<&Bounds::depth_m>("depth_m").required(),
      field<&Bounds::height_m>("height_m").required(),
      field<&Bounds::warning_m>("warning_m"),
      field<&Bounds::countdown_s>("countdown_s"),
  });
  return spec;
}

MapCheck check_spawn_point_count(std::span<const SpawnPoint> points) {
  if (points.size() < kMinSpawnPoints) return fail("map: field 'spawn_points' needs at least 2 points");
  return {};
}

MapCheck check_bounds(const Bounds& b) {
  if (!positive(b.width_m) || !positive(b.depth_m) || !positive(b.height_m)) {
    return fail("map: bounds width_m, depth_m and height_m must be positive numbers");
  }
  // The warning band must leave room inside the box: a band as deep as half the smallest side
  // would warn a ship sitting at the centre.
  const double smallest = std::min({b.width_m, b.depth_m, b.height_m});
  // Example: sides 4000, 3000 and 1000 give smallest 1000, so a warning_m of 300 passes (600 <
  // 1000) and 500 fails (1000 is not below 1000).
  if (!std::isfinite(b.warning_m) || b.warning_m < 0.0 || !(2.0 * b.warning_m < smallest)) {
    return fail("map: bounds.warning_m must be zero or more and less than half the smallest side");
  }
  if (!positive(b.countdown_s)) return fail("map: bounds.countdown_s must be a positive number");
  return {};
}

MapCheck check_capital_spawn(const CapitalSpawn& c, size_t index) {
  // The deck overrides are checked only when set; an unset one keeps the ship class's own value.
  if (c.corridor_length_m && !positive(*c.corridor_length_m)) {
    return fail(fmt::format("map: capitals[{}] corridor_length_m must be above 0", index));
  }
  if (c.hold_s && !positive(*c.hold_s)) {
    return fail(fmt::format("map: capitals[{}] hold_s must be above 0", index));
  }
  // Unlike a spawn point, a capital must have a team, so team 0 fails here; any finite heading
  // passes, with no wrapping into a range.
  if (c.team < 1 || !all_finite(c.position) || !std::isfinite(c.facing_deg)) {
    return fail(fmt::format("map: capitals[{}] needs a team from 1 and finite numbers", index));
  }
  return {};
}

MapCheck check_spawn_point(const SpawnPoint& p, size_t index) {
  // A spawn point's team needs no check, since team 0 serves every team.
  if (!all_finite(p.position) || !std::isfinite(p.facing_deg)) {
    return fail(fmt::format("map: spawn_points[{}] must be finite numbers", index));
  }
  return {};
}

}  // namespace hv::sim
