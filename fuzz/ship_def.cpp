// Ship documents from outside (the mods folder, a server's catalog): reading must never crash,
// and whatever reads must write back to a text that reads back equal and writes back the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hv_sim/ship.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto ship = hv::sim::read_ship_def_document(text);
  if (!ship) return 0;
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
  return 0;
}
