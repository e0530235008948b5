// Cover clouds, which hide ships from sight. A cloud is held as the document gave it until its
// reader lands.
#pragma once

#include <cstddef>

#include "hv_sim/map_raw.hpp"

namespace hv::sim {

// Every sight test walks all cover clouds; this keeps that walk short.
inline constexpr size_t kMaxCoverClouds = 64;

using CoverCloud = RawRecord<"CoverCloud">;

}  // namespace hv::sim
