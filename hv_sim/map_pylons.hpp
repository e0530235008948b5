// Pylon towers and their beams. A tower is held as the document gave it until its reader lands.
#pragma once

#include <cstddef>

#include "hv_sim/map_raw.hpp"

namespace hv::sim {

// More towers than this make the beam links too costly to search each step.
inline constexpr size_t kMaxPylons = 64;

using PylonDef = RawRecord<"PylonDef">;

}  // namespace hv::sim
