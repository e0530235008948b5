// Where ships enter a map and the box they must stay inside: spawn points, the capital ships a map
// places itself, and the play bounds, with the rules the map check applies to each.
//
// Positions are metres from the map origin, y up. A heading `facing_deg` turns about +y; a ship
// looks along -z at heading 0 and along -x at 90. Teams count from 1; team 0 is no team.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "hv_json/tag.hpp"
#include "hv_sim/maps/check.hpp"

namespace hv::sim {

// Fewer than this and a match has nowhere to put the second side.
inline constexpr size_t kMinSpawnPoints = 2;

// One place where a fighter enters the map. Team 0 points serve every team.
struct SpawnPoint {
  std::array<double, 3> position{};
  double facing_deg = 0.0;
  uint8_t team = 0;

  bool operator==(const SpawnPoint&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<SpawnPoint>);

// One capital ship that the map places. `corridor_length_m` and `hold_s`, when set, replace the
// ship class's landing-deck values for the first capital spawn of that class and team.
struct CapitalSpawn {
  std::string ship;  // ship definition id; whether it exists is the match's concern
  uint8_t team = 0;
  std::array<double, 3> position{};
  double facing_deg = 0.0;
  bool indestructible = false;
  std::optional<double> corridor_length_m;
  std::optional<double> hold_s;

  bool operator==(const CapitalSpawn&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<CapitalSpawn>);

// The play box, centred on the map origin: inside when |x| <= width_m/2, |z| <= depth_m/2 and
// |y| <= height_m/2. A ship within `warning_m` of a side is warned; one outside for `countdown_s`
// is lost.
struct Bounds {
  double width_m = 0.0;
  double depth_m = 0.0;
  double height_m = 0.0;
  double warning_m = 300.0;
  double countdown_s = 10.0;

  bool operator==(const Bounds&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<Bounds>);

// ---- rules, each failing with its "map: " text ----

// At least two spawn points.
MapCheck check_spawn_point_count(std::span<const SpawnPoint> points);
// Positive sides, then a warning distance of 0 or more under half the smallest side, then a
// positive countdown.
MapCheck check_bounds(const Bounds& bounds);
// The deck overrides, when set, above 0; then a team from 1 with a finite position and heading.
// `index` is the record's place in `capitals`.
MapCheck check_capital_spawn(const CapitalSpawn& capital, size_t index);
// A finite position and heading. `index` is the point's place in `spawn_points`.
MapCheck check_spawn_point(const SpawnPoint& point, size_t index);

}  // namespace hv::sim
