// A habitat world: the inside of a closed drum whose inner wall is a landscape. The drum's axis is
// the map's x axis and it spans x from -length_m/2 to +length_m/2. A place on the ground is an
// axial position `x_m` and an angle `deg` round the axis, from +y towards +z. The ground lies at
// `radius_m` from the axis; heights are measured from there inwards, towards the axis.
//
// Lengths in metres, angles in degrees, times in seconds. Every habitat record skips keys it does
// not know.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "hv_json/tag.hpp"
#include "hv_sim/maps/check.hpp"

namespace hv::sim {

// Towers, bumps, beams and lakes together: every signed distance walks them.
inline constexpr size_t kMaxHabitatFeatures = 600;
inline constexpr uint32_t kMaxHabitatRibs = 400;
inline constexpr uint32_t kMaxCloudBanks = 120;
inline constexpr uint32_t kMaxCloudStreaks = 200;
inline constexpr uint64_t kMaxBirds = 2000;
inline constexpr uint64_t kMaxSheep = 3000;
inline constexpr uint32_t kMaxFarmsteads = 600;

// Rib i is a disc across the drum at x = first_x_m + i × spacing_m, `thickness_m` thick, reaching
// out to `radius_m` from the axis, with one open wedge of `gap_deg` centred at i × gap_step_deg.
struct RibsDef {
  double radius_m = 0.0;
  double thickness_m = 0.0;
  double spacing_m = 0.0;
  double first_x_m = 0.0;
  uint32_t count = 0;
  double gap_deg = 0.0;  // 0: no opening
  double gap_step_deg = 137.5;

  bool operator==(const RibsDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<RibsDef>);

// One pipe per angle, running the drum's whole length with its centre line `offset_m` from the axis.
struct TubesDef {
  double offset_m = 0.0;
  double radius_m = 0.0;
  std::vector<double> angles_deg;

  bool operator==(const TubesDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<TubesDef>);

// A hill on the ground: smooth and rounded, or craggy and terraced when `sharp`.
struct BumpDef {
  double x_m = 0.0;
  double deg = 0.0;
  double height_m = 0.0;
  double radius_m = 0.0;
  bool sharp = false;

  bool operator==(const BumpDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<BumpDef>);

// A river winding the drum's length: at axial position x its centre line is at
// base_deg + amplitude_deg × sin(phase_deg + 360° × x / wavelength_m).
struct RiverDef {
  double base_deg = 0.0;
  double amplitude_deg = 0.0;
  double wavelength_m = 0.0;
  double phase_deg = 0.0;
  double width_m = 0.0;  // width scale of the channel
  double depth_m = 0.0;  // on the centre line

  bool operator==(const RiverDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<RiverDef>);

// A round lake: the hills are flattened inside its radius and blend back in out to 1.4 radii.
struct LakeDef {
  double x_m = 0.0;
  double deg = 0.0;
  double radius_m = 0.0;

  bool operator==(const LakeDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<LakeDef>);

// A round tower rising `height_m` above the ground at its foot, towards the axis.
struct TowerDef {
  double x_m = 0.0;
  double deg = 0.0;
  double height_m = 0.0;
  double radius_m = 0.0;

  bool operator==(const TowerDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<TowerDef>);

// A round beam with rounded ends between two points of the map.
struct BeamDef {
  std::array<double, 3> a{};
  std::array<double, 3> b{};
  double radius_m = 0.0;

  bool operator==(const BeamDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<BeamDef>);

struct BirdsDef {
  uint32_t flocks = 0;
  uint32_t per_flock = 7;

  bool operator==(const BirdsDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<BirdsDef>);

struct SheepDef {
  uint32_t flocks = 0;
  uint32_t per_flock = 9;

  bool operator==(const SheepDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<SheepDef>);

// Farmsteads scattered over the ground; `seed` fixes where.
struct FarmsteadsDef {
  uint32_t count = 0;
  uint32_t seed = 0;

  bool operator==(const FarmsteadsDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<FarmsteadsDef>);

struct CloudCoverDef {
  uint32_t streaks = 0;
  uint32_t banks = 0;

  bool operator==(const CloudCoverDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<CloudCoverDef>);

struct HabitatDef {
  double radius_m = 0.0;  // axis to the ground where nothing raises or cuts it
  double length_m = 0.0;
  double spine_radius_m = 0.0;  // the solid spine along the axis
  RibsDef ribs;
  TubesDef tubes;
  std::vector<BumpDef> bumps;
  std::optional<RiverDef> river;
  std::vector<LakeDef> lakes;
  std::vector<TowerDef> towers;
  std::vector<BeamDef> beams;
  std::optional<BirdsDef> birds;
  std::optional<SheepDef> sheep;
  std::optional<FarmsteadsDef> farmsteads;
  std::optional<CloudCoverDef> cloud_cover;
  double day_s = 120.0;  // daylight part of the cycle
  double night_s = 60.0;

  bool operator==(const HabitatDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<HabitatDef>);

// The habitat's rules, first failure only, as "map: habitat ...".
MapCheck validate_habitat(const HabitatDef& habitat);

}  // namespace hv::sim
