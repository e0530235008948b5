// Loadout part documents from outside (the mods folder, a server's catalog): reading and checking
// must never crash, hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hv_json/fatal.hpp"
#include "hv_json/ids.hpp"
#include "hv_json/record.hpp"
#include "hv_sim/defs/parts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto part = hv::sim::parse_loadout_part(text);
  if (!part) {
    if (part.error().empty()) hv::fatal("a part refusal has a text");
    return 0;
  }
  if (!hv::json::is_valid_def_id(part->id)) hv::fatal("a part that passed has a plain id");
  for (const auto& [key, mod] : part->mods) {
    if (mod.set.has_value() == mod.mul.has_value()) hv::fatal("a part that passed gives set or mul");
  }
  auto again = hv::sim::parse_loadout_part(hv::json::write_pretty(*part));
  if (!again || !(*again == *part)) hv::fatal("a part that passed reads back equal");
  return 0;
}
