// Scenery objects, liners (bare collision spheres) and visual clouds. Each record is held as the
// document gave it until its reader lands; the two questions the map's schema gates ask of an
// object are answered on that raw value.
#pragma once

#include <cstddef>

#include "hv_sim/map_raw.hpp"

namespace hv::sim {

inline constexpr size_t kMaxClouds = 64;
inline constexpr size_t kMaxLiners = 16000;

using MapObject = RawRecord<"MapObject">;
using Liner = RawRecord<"Liner">;
using CloudDef = RawRecord<"CloudDef">;

// The object gives `variant`, `orientation_deg` or `tint` (fields of format version 2).
bool uses_model_fields(const MapObject& object);
// The object gives `hollow`, true or false (a field of format version 3).
bool gives_hollow(const MapObject& object);

}  // namespace hv::sim
