// A crack world: the narrow gap between two huge moons, one above the play space and one below,
// with columns joining them, mounds rising from either surface, vents marked on the lower moon and
// optionally a sun that sweeps across the sky during the match.
//
// Frame: y is up and the gap is centred on the plane y = 0; columns stand parallel to y and a
// place on a moon is given by its x and z. Lengths in metres, angles in degrees, times in seconds.
// Every crack record skips keys it does not know.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "hv_json/tag.hpp"
#include "hv_sim/maps/check.hpp"

namespace hv::sim {

// Columns, mounds and vents together: every signed distance walks all of them.
inline constexpr size_t kMaxCrackFeatures = 200;

// A pillar joining the two moons; it flares out towards both surfaces.
struct ColumnDef {
  double x_m = 0.0;
  double z_m = 0.0;
  double radius_m = 0.0;  // at the mid-plane

  bool operator==(const ColumnDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<ColumnDef>);

// A spherical cap rising `height_m` out of a moon's surface into the gap.
struct MoundDef {
  double x_m = 0.0;
  double z_m = 0.0;
  double height_m = 0.0;
  double radius_m = 0.0;  // of the sphere that forms the cap
  bool ceiling = false;   // true: hangs from the upper moon

  bool operator==(const MoundDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<MoundDef>);

// A marked spot on the lower moon's surface. Only the visuals use it; ships pass over it.
struct VentDef {
  double x_m = 0.0;
  double z_m = 0.0;
  double radius_m = 0.0;

  bool operator==(const VentDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<VentDef>);

// The sun's azimuth runs from `from_deg` to `to_deg` over `over_s` at a fixed elevation; the scene
// light may use its own elevation.
struct SunPathDef {
  double from_deg = 0.0;
  double to_deg = 0.0;
  double elevation_deg = 0.0;
  double over_s = 0.0;
  std::optional<double> light_elevation_deg;

  bool operator==(const SunPathDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<SunPathDef>);

struct CrackDef {
  double gap_m = 0.0;          // between the two moon surfaces along y
  double moon_radius_m = 0.0;  // of each moon
  std::vector<ColumnDef> columns;
  std::vector<MoundDef> mounds;
  std::vector<VentDef> vents;
  std::optional<SunPathDef> sun;

  bool operator==(const CrackDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<CrackDef>);

// The crack's rules, first failure only, as "map: crack ...": a gap far smaller than the moons,
// at most 200 features, positive sizes, mounds lower than the gap, a sane sun.
MapCheck validate_crack(const CrackDef& crack);

}  // namespace hv::sim
