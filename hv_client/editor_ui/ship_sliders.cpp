/*
 * Holds the ship editor's slider table and hands it out as a fixed-size span. Each row names a
 * ShipDef member, a label, a range and a step. Callers refer to rows by index, so reordering or
 * inserting rows changes which ship field every index reaches. Also makes the numbered labels of
 * the gun hardpoints.
 */
#include "hv_client/editor_ui/ship_sliders.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace hv::client {
namespace {

using hv::sim::ship_slider_row;
using hv::sim::ShipDef;
using hv::sim::ShipSliderRow;

// Each row is ship_slider_row<member>(label, min, max, step), and the label matches the member's
// name. For example, length_m runs from 4 to 2000 m in steps of 0.5, and max_shield runs from 0 to
// 1000 in steps of 5. Rows whose minimum is 0, such as boost_duration_s or max_shield, let the
// value be switched off entirely.
constexpr std::array<ShipSliderRow, kShipSliderRows> kShipSliderTable = {
    ship_slider_row<&ShipDef::length_m>("length_m", 4.0, 2000.0, 0.5),
    ship_slider_row<&ShipDef::max_speed>("max_speed", 10.0, 400.0, 1.0),
    ship_slider_row<&ShipDef::boost_speed>("boost_speed", 10.0, 600.0, 1.0),
    ship_slider_row<&ShipDef::boost_duration_s>("boost_duration_s", 0.0, 20.0, 0.1),
    ship_slider_row<&ShipDef::boost_cooldown_s>("boost_cooldown_s", 0.0, 30.0, 0.1),
    ship_slider_row<&ShipDef::acceleration>("acceleration", 5.0, 600.0, 1.0),
    ship_slider_row<&ShipDef::brake_decel>("brake_decel", 5.0, 600.0, 1.0),
    ship_slider_row<&ShipDef::pitch_rate_dps>("pitch_rate_dps", 5.0, 240.0, 1.0),
    ship_slider_row<&ShipDef::yaw_rate_dps>("yaw_rate_dps", 5.0, 240.0, 1.0),
    ship_slider_row<&ShipDef::roll_rate_dps>("roll_rate_dps", 5.0, 360.0, 1.0),
    ship_slider_row<&ShipDef::max_shield>("max_shield", 0.0, 1000.0, 5.0),
    ship_slider_row<&ShipDef::max_hull>("max_hull", 5.0, 5000.0, 5.0),
    ship_slider_row<&ShipDef::shield_regen_per_s>("shield_regen_per_s", 0.0, 50.0, 0.5),
    ship_slider_row<&ShipDef::shield_regen_delay_s>("shield_regen_delay_s", 0.0, 30.0, 0.5),
    ship_slider_row<&ShipDef::hit_radius_m>("hit_radius_m", 1.0, 500.0, 0.5),
    ship_slider_row<&ShipDef::convergence_m>("convergence_m", 20.0, 1000.0, 5.0),
};

}  // namespace

// The span covers a namespace-scope constexpr array, so it stays valid for the whole run and has
// the same static extent of kShipSliderRows.
std::span<const ShipSliderRow, kShipSliderRows> ship_slider_table() { return kShipSliderTable; }

// Labels count from 1 while indices count from 0, so hardpoints[2] gives "3: " followed by its
// weapon. An empty span gives an empty vector.
std::vector<std::string> hardpoint_labels(std::span<const hv::sim::HardpointDef> hardpoints) {
  std::vector<std::string> labels;
  labels.reserve(hardpoints.size());
  for (size_t k = 0; k < hardpoints.size(); ++k) labels.push_back(fmt::format("{}: {}", k + 1, hardpoints[k].weapon));
  return labels;
}

}  // namespace hv::client
