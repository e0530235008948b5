// A terrain with its heightfield. Held as the document gave it until its reader lands.
#pragma once

#include "hv_sim/map_raw.hpp"

namespace hv::sim {

using TerrainDef = RawRecord<"TerrainDef">;

}  // namespace hv::sim
