// Client messages as the dedicated server reads them from the network. Whatever decodes must
// encode again to bytes that decode to the same message (compared by its bytes, so that NaN
// inputs compare too).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "hv_net/client_messages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto message = hv::net::decode_client_message(std::span<const std::uint8_t>(data, size));
  if (!message) return 0;
  const auto bytes = hv::net::encode_client_message(*message);
  const auto again = hv::net::decode_client_message(bytes);
  if (!again) std::abort();
  if (hv::net::encode_client_message(*again) != bytes) std::abort();
  if (again->index() != message->index()) std::abort();
  return 0;
}
