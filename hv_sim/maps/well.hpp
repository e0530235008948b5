// A gravity well: a black hole at a fixed point with nested zones of pull, an accretion sheet, two
// polar jets and a lensing mode. The map reads it under `well` or `black_hole` and always writes
// `well`.
//
// Zones from the inside out: the horizon (a ship that reaches it is lost), crush, no return, full
// pull, and the reach beyond which nothing is pulled. How the pull and the crush damage vary
// between the radii is the simulation's; the well only carries the numbers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "hv_json/tag.hpp"
#include "hv_sim/maps/check.hpp"

namespace hv::sim {

// How the renderer bends light around the well.
enum class LensingMode : uint8_t { sky = 0, scene = 1 };
std::span<const std::string_view> json_names(hv::json::Tag<LensingMode>);
constexpr hv::json::NameForm json_name_form(hv::json::Tag<LensingMode>) { return hv::json::NameForm::StringOnly; }

// The accretion sheet, measured about the well's axis.
struct TorusDef {
  double inner_m = 170.0;
  double outer_m = 900.0;
  std::array<double, 2> height_m{90.0, 30.0};  // half height at the inner edge, then the outer
  double spin_dps = 1.0;

  bool operator==(const TorusDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<TorusDef>);

// The two polar jets along the axis, one each side of the centre.
struct JetsDef {
  double length_m = 6000.0;
  std::array<double, 2> width_m{60.0, 20.0};  // at the base, then at the tip

  bool operator==(const JetsDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<JetsDef>);

// The defaults make a valid well: 120 < 220 < 400 < 600 < 850 and 15 <= 320 <= 900 <= 2500.
struct BlackHoleDef {
  std::array<double, 3> position{};
  double horizon_m = 120.0;
  double crush_m = 220.0;
  double no_return_m = 400.0;
  double pull_m = 600.0;
  double reach_m = 850.0;
  double lane_m = 450.0;
  double pull_ms2 = 15.0;        // pull at pull_m
  double no_return_ms2 = 320.0;  // at no_return_m
  double crush_ms2 = 900.0;      // at crush_m
  double horizon_ms2 = 2500.0;   // at horizon_m
  double crush_dps = 400.0;      // damage per second at the deepest of the crush zone
  // The four outer radii in one list, outermost first: reach, pull, no return, crush. Only a
  // shorthand of the document: the map folds it into the named radii when it is read, and it is
  // never written.
  std::optional<std::array<double, 4>> zones_m;
  std::array<double, 3> axis{0.2, 0.98, 0.0};  // spin axis of the sheet and the jets, any length
  TorusDef torus;
  uint32_t streamers = 6;
  JetsDef jets;
  LensingMode lensing = LensingMode::sky;

  bool operator==(const BlackHoleDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<BlackHoleDef>);

// Most spiral streamers the renderer draws in the sheet.
inline constexpr uint32_t kMaxWellStreamers = 32;

// Moves a given `zones_m` [a, b, c, d] into reach_m, pull_m, no_return_m and crush_m, replacing
// what they held, and clears it. Tests nothing: `validate_well` then tests the radii as folded.
void fold_well_zones(BlackHoleDef& well);

// The shape (axis, sheet, streamers, jets) first, then the zones and pulls, each group with its
// one message.
MapCheck validate_well(const BlackHoleDef& well);

}  // namespace hv::sim
