// The pilot profile reader: any bytes give no profile or one whose written form reads back to the
// same profile.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hv_client/profile/pilot.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto profile = hv::client::parse_pilot_profile(text);
  if (!profile) return 0;
  const auto again = hv::client::parse_pilot_profile(hv::client::pilot_profile_json(*profile));
  if (!again || *again != *profile) __builtin_trap();
  return 0;
}
