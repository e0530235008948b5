// A crack world between two moons. Held as the document gave it until its reader lands.
#pragma once

#include "hv_sim/map_raw.hpp"

namespace hv::sim {

using CrackDef = RawRecord<"CrackDef">;

}  // namespace hv::sim
