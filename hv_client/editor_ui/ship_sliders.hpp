// The ship editor's sliders, in the order the screen lists them and refers to them by, and the
// labels of the gun hardpoints.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "hv_sim/editor/ship_editor.hpp"

namespace hv::client {

inline constexpr size_t kShipSliderRows = 16;

// Rows 0 to 15: length, top and boost speed, boost duration and cooldown, acceleration, braking,
// pitch, yaw and roll rates, shield, hull, shield regeneration and its delay, hit radius and gun
// convergence.
std::span<const hv::sim::ShipSliderRow, kShipSliderRows> ship_slider_table();

// "{n}: {weapon}" for each hardpoint, counting from 1.
std::vector<std::string> hardpoint_labels(std::span<const hv::sim::HardpointDef> hardpoints);

}  // namespace hv::client
