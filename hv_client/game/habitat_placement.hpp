// Farmsteads and villages placed on a habitat drum's ground, as hollow scene objects that the
// scenery draws and the habitat's day cycle lights. Built once per map change.
#pragma once

#include <vector>

#include "hv_client/game/scene_objects.hpp"

namespace hv::sim {
struct HabitatDef;
}

namespace hv::client {

// The rotation that stands an object upright on the ground at angle `theta` (its +y toward the axis).
sim::Quat habitat_ground_frame(double theta);

// The farmstead kits of every scattered site, then the villages: one at each of the eight anchors
// (on the nearest candidate site within 500 m, else the anchor itself) and up to eight more on
// candidate sites. Nothing for a habitat without `farmsteads`.
std::vector<SceneObject> habitat_settlements(const sim::HabitatDef& habitat);

}  // namespace hv::client
