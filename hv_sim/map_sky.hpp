// The map's sky (sun disc, stars, bodies). Held as the document gave it until its reader lands.
#pragma once

#include "hv_sim/map_raw.hpp"

namespace hv::sim {

using SkyDef = RawRecord<"SkyDef">;

}  // namespace hv::sim
