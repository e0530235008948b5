// Map documents from arbitrary bytes: reading and checking must never crash, hang or grow without
// bound, and every map that passes must read back equal from the text it is written as.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hv_json/fatal.hpp"
#include "hv_sim/maps/map.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto map = hv::sim::parse_map_def(text);
  if (!map) {
    if (!map.error().starts_with("map: ")) hv::fatal("a map failure text starts with \"map: \"");
    return 0;
  }
  const std::string written = hv::sim::write_map_def(*map);
  auto again = hv::sim::parse_map_def(written);
  if (!again || !(*again == *map)) hv::fatal("a map that passed reads back equal");
  if (hv::sim::write_map_def(*again) != written) hv::fatal("a written map writes the same text again");
  return 0;
}
