// The line-based ".map" form: a header of settings, a legend and a grid of one-character cells,
// turned into the same map document as a JSON map and held to the same rules.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "hv_sim/map.hpp"

namespace hv::sim {

// Reads the whole text of a ".map" file into a checked map, or the one failure text. Reads no
// other file and keeps no state.
std::expected<MapDef, std::string> parse_ascii_map(std::string_view text);

}  // namespace hv::sim
