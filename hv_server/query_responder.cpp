#include "hv_server/query_responder.hpp"

#include <algorithm>
#include <array>

#include "hv_net/client_messages.hpp"
#include "hv_net/transport/server_core.hpp"

namespace hv::server {

namespace {

// Large enough for any request: only its first twelve bytes are read.
constexpr std::size_t kQueryBufferBytes = 512;

}  // namespace

std::expected<QuerySocket, std::error_code> bind_query_socket(const net::transport::Address& address) {
  // UdpSocket::bind switches the socket to non-blocking mode and closes it on any failure.
  auto socket = net::transport::UdpSocket::bind(address);
  if (!socket) return std::unexpected(socket.error());
  auto local = socket->local_address();
  if (!local) return std::unexpected(local.error());
  return QuerySocket(std::move(*socket), *local);
}

std::uint64_t count_people(std::span<const std::uint64_t> seated_client_ids) {
  const auto is_person = [](std::uint64_t id) { return id < net::transport::kFirstBotClientId; };
  return static_cast<std::uint64_t>(std::ranges::count_if(seated_client_ids, is_person));
}

net::QueryReplyTail query_reply_tail(std::uint64_t people, std::uint64_t max_players) {
  return net::encode_query_reply_tail(net::kProtocolVersion, people,
                                      static_cast<std::uint16_t>(std::min<std::uint64_t>(max_players, 0xFFFF)));
}

void answer_queries(QuerySocket& socket, const net::QueryReplyTail& tail) {
  std::array<std::uint8_t, kQueryBufferBytes> buffer{};
  for (int i = 0; i < kQueriesPerTick; ++i) {
    auto got = socket.socket().receive_from(buffer);
    if (!got || !*got) return;
    // A longer datagram arrives cut to the buffer; its head is all a request needs.
    const auto nonce = net::parse_query_request(std::span<const std::uint8_t>(buffer.data(), (*got)->size));
    if (!nonce) continue;
    // The reply is smaller than the request, so a forged sender address gains its owner nothing.
    (void)socket.socket().send_to((*got)->from, net::encode_query_reply(*nonce, tail));
  }
}

}  // namespace hv::server
