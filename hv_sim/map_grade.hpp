// The map's colour grade and auto exposure. Held as the document gave it until its reader lands.
#pragma once

#include "hv_sim/map_raw.hpp"

namespace hv::sim {

using GradeDef = RawRecord<"GradeDef">;

}  // namespace hv::sim
