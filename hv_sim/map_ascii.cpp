#include "hv_sim/map_ascii.hpp"

namespace hv::sim {

// The grid reader has not landed: a ".map" file is refused with a text that tells the author what
// to do instead, rather than read as if it were JSON.
std::expected<MapDef, std::string> parse_ascii_map(std::string_view) {
  return std::unexpected(std::string(
      "map: this game does not read the line-based .map form yet; give the map as a .json file"));
}

}  // namespace hv::sim
