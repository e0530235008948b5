#include "hv_net/transport/config.hpp"

#include <fmt/format.h>

namespace hv::net::transport {

Time steady_work_clock() { return std::chrono::steady_clock::now().time_since_epoch(); }

std::optional<std::string> validate(const ConnectionConfig& config) {
  // One update must fit at least one full payload packet, or a 1,024-byte slice could never leave.
  if (config.bytes_per_update < kMaxDatagramBytes)
    return fmt::format("bytes_per_update must be at least {} (one full datagram)", kMaxDatagramBytes);
  if (config.resend_after.count() <= 0) return std::string("resend_after must be positive");
  if (config.channel_memory_cap < 65'536)
    return std::string("channel_memory_cap must be at least 65536 bytes");
  return std::nullopt;
}

}  // namespace hv::net::transport
