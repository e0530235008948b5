// The cloud metadata service's answer, as the dedicated server reads it at start-up: whatever comes
// back, an accepted address is a dotted IPv4 address taken from the answer itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hv_server/program/metadata_lookup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > hv::server::kMetadataReplyMax) return 0;
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  if (const auto ip = hv::server::parse_metadata_reply(reply)) {
    if (ip->size() < 7 || ip->size() > 15 || reply.find(*ip) == std::string_view::npos) std::abort();
    for (const char c : *ip) {
      if (c != '.' && (c < '0' || c > '9')) std::abort();
    }
  }
  return 0;
}
