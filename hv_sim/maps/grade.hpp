// The map's colour grade and automatic exposure, applied by the renderer to the finished frame.
// Every key has a default, so an empty object is a whole grade; a map without a grade is a
// different thing from a grade of defaults. Numbers are single precision.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "hv_json/tag.hpp"
#include "hv_sim/maps/check.hpp"

namespace hv::sim {

// Automatic exposure steers the frame's brightness towards `key`, within the stop limits, at the
// two adaptation rates.
struct AutoExposureDef {
  bool enabled = true;
  float key = 0.016f;
  float strength = 0.5f;
  float min_stops = -1.0f;  // 0 or below
  float max_stops = 0.75f;  // 0 or above
  float brighten_rate = 0.7f;
  float darken_rate = 2.0f;

  bool operator==(const AutoExposureDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<AutoExposureDef>);

struct GradeDef {
  float exposure = 0.0f;  // stops
  float vignette = 0.12f;
  // A colour-grade lookup table by bare name (the asset layer finds it), never a path.
  std::optional<std::string> lut;
  std::array<float, 3> lift{0.0f, 0.0f, 0.0f};  // per channel r, g, b
  std::array<float, 3> gamma{1.0f, 1.0f, 1.0f};
  std::array<float, 3> gain{1.0f, 1.0f, 1.0f};
  AutoExposureDef auto_exposure;

  bool operator==(const GradeDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<GradeDef>);

// The grade's rules, first failure only ("map: grade...."). Changes nothing.
MapCheck validate_grade(const GradeDef& grade);
// The automatic exposure's rules, run by `validate_grade` whether or not it is enabled.
MapCheck validate_auto_exposure(const AutoExposureDef& auto_exposure);

}  // namespace hv::sim
