// The server directory's records, as the client reads a reply the directory (or anyone between)
// sent and as the development directory reads a dedicated server's registration: whatever arrives,
// a reader either gives the records or refuses, and the listings it gives, written the way the
// directory writes them, read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hv_services/directory_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto listings = hv::services::read_directory_reply(body);
  if (listings) {
    const auto again = hv::services::read_directory_reply(hv::services::directory_reply_json(*listings));
    if (!again || *again != *listings) std::abort();
  }
  const auto first = hv::services::read_registration_request(body);
  const auto second = hv::services::read_registration_request(body);
  if (first.has_value() != second.has_value() || (first && *first != *second)) std::abort();
  return 0;
}
