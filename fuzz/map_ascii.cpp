// ".map" files from arbitrary bytes: reading must never crash, hang or grow without bound, every
// failure is one of the reader's own texts on one line (never a position in the JSON text built in
// memory, which the author cannot see), and every map that passes reads back equal from the JSON it
// is written as.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hv_json/control_chars.hpp"
#include "hv_json/fatal.hpp"
#include "hv_sim/maps/map.hpp"
#include "hv_sim/maps/ascii.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto map = hv::sim::parse_ascii_map(text);
  if (!map) {
    if (!map.error().starts_with("map: ") && !map.error().starts_with("map line ")) {
      hv::fatal("a .map failure text starts with \"map: \" or \"map line \"");
    }
    if (map.error().find(" at line ") != std::string::npos) hv::fatal("a .map failure points into the file");
    if (hv::has_control_chars(map.error())) hv::fatal("a .map failure text is one line");
    return 0;
  }
  if (map->schema_version != 1 || map->spawn_points.size() < 2 || !map->bounds) {
    hv::fatal("a .map file reads as a version 1 map with spawn points and bounds");
  }
  auto again = hv::sim::parse_map_def(hv::sim::write_map_def(*map));
  if (!again || !(*again == *map)) hv::fatal("a .map map reads back equal from its JSON");
  return 0;
}
