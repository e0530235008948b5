// Weapon documents from outside (the mods folder, a server's catalog): reading and checking must
// never crash, hang or grow without bound, and a refusal always names why.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hv_json/fatal.hpp"
#include "hv_json/record.hpp"
#include "hv_sim/defs/weapon.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto weapon = hv::sim::parse_weapon_def(text);
  if (!weapon) {
    const std::string message = weapon.error().text();
    if (!message.starts_with("could not parse weapon JSON: ") && !message.starts_with("weapon '")) {
      hv::fatal("a weapon refusal names the weapon document");
    }
    return 0;
  }
  // A weapon that passed holds finite numbers only, so its text reads back to the same weapon.
  auto again = hv::sim::parse_weapon_def(hv::json::write_pretty(*weapon));
  if (!again || !(*again == *weapon)) hv::fatal("a weapon that passed reads back equal");
  return 0;
}
