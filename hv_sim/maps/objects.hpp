// Scenery objects (asteroids, debris, stations), liners (bare collision spheres that nothing is
// drawn for) and visual clouds, with the rules the map check applies to them.
//
// Objects that are not hollow and all liners are solid: they become the map's collision spheres.
// Clouds are only drawn; the map reads, checks and writes them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hv_json/tag.hpp"
#include "hv_sim/maps/check.hpp"

namespace hv::sim {

inline constexpr size_t kMaxClouds = 64;
inline constexpr size_t kMaxLiners = 16000;

enum class MapObjectKind : uint8_t { asteroid = 0, debris = 1, station = 2 };
std::span<const std::string_view> json_names(hv::json::Tag<MapObjectKind>);
constexpr hv::json::NameForm json_name_form(hv::json::Tag<MapObjectKind>) { return hv::json::NameForm::StringOnly; }

// A solid body of scenery. The model fields (`variant`, `orientation_deg`, `tint`) came with
// format version 2, `hollow` with version 3.
struct MapObject {
  MapObjectKind kind = MapObjectKind::asteroid;
  std::array<double, 3> position{};
  double radius_m = 0.0;                                // collision radius
  std::optional<std::string> variant;                   // scenery model variant, a-z 0-9 _
  std::optional<std::array<double, 3>> orientation_deg;  // three angles of the model
  std::optional<float> tint;                            // 0 to 1
  std::optional<bool> hollow;                           // true: drawn but not an obstacle

  bool operator==(const MapObject&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<MapObject>);

// A bare collision sphere.
struct Liner {
  std::array<double, 3> position{};
  double radius_m = 0.0;

  bool operator==(const Liner&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<Liner>);

enum class CloudKind : uint8_t { dust = 0, plume = 1, haze = 2 };
std::span<const std::string_view> json_names(hv::json::Tag<CloudKind>);
constexpr hv::json::NameForm json_name_form(hv::json::Tag<CloudKind>) { return hv::json::NameForm::StringOnly; }

// A cloud the client draws. Colours are linear [r, g, b] and may reach 2 (a glowing cloud).
struct CloudDef {
  CloudKind kind = CloudKind::dust;
  std::array<double, 3> position{};
  double radius_m = 0.0;  // 20 to 1000
  std::array<float, 3> colour{};
  float opacity = 0.0f;
  double swirl_period_s = 0.0;
  uint32_t seed = 0;
  std::array<double, 3> axis{0.0, 1.0, 0.0};  // kept as written, never normalised here
  std::optional<std::array<float, 3>> tail_colour;

  bool operator==(const CloudDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<CloudDef>);

// ---- rules, each failing with its "map: " text; `index` is the record's place in its list ----

// A finite position and a positive radius. The map check runs this over every object before any
// object's model fields are looked at.
MapCheck check_object_sphere(const MapObject& object, size_t index);
// The model fields: their version gate (2), the variant name, finite angles, a tint from 0 to 1.
MapCheck check_object_model(const MapObject& object, size_t index, uint32_t schema_version);
// A finite position and a positive radius.
MapCheck check_liner(const Liner& liner, size_t index);
// Position, radius 20 to 1000, colours 0 to 2, opacity 0 to 1, a non-zero axis, a finite swirl.
MapCheck check_cloud(const CloudDef& cloud, size_t index);

}  // namespace hv::sim
