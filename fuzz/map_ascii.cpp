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

namespace {

// Whether `error` ends as a JSON reader's failure does: " at line L column C". Text quoted from the
// file may hold those words too, but a quote always closes before the end of the message.
bool ends_with_reader_position(std::string_view error) {
  const size_t at = error.rfind(" at line ");
  if (at == std::string_view::npos) return false;
  std::string_view rest = error.substr(at + 9);
  const auto digits = [&rest] {
    size_t n = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    rest.remove_prefix(n);
    return n > 0;
  };
  if (!digits() || !rest.starts_with(" column ")) return false;
  rest.remove_prefix(8);
  return digits() && rest.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto map = hv::sim::parse_ascii_map(text);
  if (!map) {
    if (!map.error().starts_with("map: ") && !map.error().starts_with("map line ")) {
      hv::fatal("a .map failure text starts with \"map: \" or \"map line \"");
    }
    if (ends_with_reader_position(map.error())) hv::fatal("a .map failure points into the file");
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
