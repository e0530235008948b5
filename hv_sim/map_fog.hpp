// The map's fog. Held as the document gave it until its reader lands.
#pragma once

#include "hv_sim/map_raw.hpp"

namespace hv::sim {

using FogDef = RawRecord<"FogDef">;

}  // namespace hv::sim
