// A habitat drum world. Held as the document gave it until its reader lands.
#pragma once

#include "hv_sim/map_raw.hpp"

namespace hv::sim {

using HabitatDef = RawRecord<"HabitatDef">;

}  // namespace hv::sim
