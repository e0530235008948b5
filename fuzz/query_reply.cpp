// Server query datagrams from the network: a reply as the client reads it, and a request as the
// answering side reads it. The first 8 bytes of the input are the nonce the client expects.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "hv_net/query.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  std::uint64_t nonce = 0;
  std::memcpy(&nonce, data, sizeof nonce);
  const std::span<const std::uint8_t> datagram(data + 8, size - 8);

  if (const auto reply = hv::net::parse_query_reply(datagram, nonce)) {
    if (datagram.size() != hv::net::kQueryReplySize) std::abort();
  }
  if (const auto request = hv::net::parse_query_request(datagram)) {
    // An answer to it must read back under the nonce the request carried.
    std::uint64_t echoed = 0;
    for (int i = 7; i >= 0; --i) echoed = (echoed << 8) | (*request)[static_cast<std::size_t>(i)];
    const auto answer = hv::net::encode_query_reply(*request, 42, datagram.size(), 16);
    const auto back = hv::net::parse_query_reply(answer, echoed);
    if (!back || back->protocol != 42 || back->max_pilots != 16) std::abort();
  }
  return 0;
}
