// A gravity well (read under `well` or `black_hole`). Held as the document gave it until its
// reader lands, so its `zones_m` is kept as given rather than folded into the named radii.
#pragma once

#include "hv_sim/map_raw.hpp"

namespace hv::sim {

using BlackHoleDef = RawRecord<"BlackHoleDef">;

}  // namespace hv::sim
