// Ship documents from outside (the mods folder, a server's catalog): reading and checking must
// never crash, and whatever reads must write back to a text that reads back equal and writes back
// the same; a ship that passes its rules passes them again after the round trip.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hv_json/fatal.hpp"
#include "hv_sim/defs/notice.hpp"
#include "hv_sim/defs/ship.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A broken capital sends its detail line to the notice sink; the fuzzer needs no log of them.
  static const bool quiet = [] {
    hv::sim::set_definition_notice_sink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto ship = hv::sim::read_ship_def_document(text);
  auto checked = hv::sim::parse_ship_def(text);
  if (!ship) {
    if (checked || checked.error().form != hv::sim::ShipDefError::Form::parse) {
      hv::fatal("a ship that does not read cannot pass");
    }
    return 0;
  }
  if (checked && !(*checked == *ship)) hv::fatal("a ship that passes is the ship that was read");
  if (!checked && checked.error().text().empty()) hv::fatal("a refusal has a text");
  // Every number read is finite, so the written text must read back equal.
  const std::string written = hv::sim::write_ship_def(*ship);
  auto again = hv::sim::read_ship_def_document(written);
  if (!again) {
    std::fprintf(stderr, "written ship does not read back: %s\n%s", again.error().c_str(), written.c_str());
    std::abort();
  }
  if (!(*again == *ship) || hv::sim::write_ship_def(*again) != written) {
    std::fprintf(stderr, "written ship reads back different:\n%s", written.c_str());
    std::abort();
  }
  if (checked.has_value() != hv::sim::parse_ship_def(written).has_value()) {
    hv::fatal("the ship rules give the same answer after a round trip");
  }
  return 0;
}
