// The query responder: game clients measure a listed server and read its pilot count with a small
// UDP query to the query port. The server answers from its tick, on a non-blocking socket of its
// own, apart from the game transport's.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <system_error>

#include "hv_net/query.hpp"
#include "hv_net/transport/address.hpp"
#include "hv_net/transport/udp_socket.hpp"

namespace hv::server {

// Requests answered per tick at most; the rest wait in the socket for the next tick, so a flood of
// queries costs the tick a bounded amount of work.
inline constexpr int kQueriesPerTick = 64;

// The bound query socket with the local address it was given.
class QuerySocket {
 public:
  QuerySocket(QuerySocket&&) noexcept = default;
  QuerySocket& operator=(QuerySocket&&) noexcept = default;

  net::transport::UdpSocket& socket() { return socket_; }
  const net::transport::Address& local_address() const { return local_; }

 private:
  friend std::expected<QuerySocket, std::error_code> bind_query_socket(const net::transport::Address& address);
  QuerySocket(net::transport::UdpSocket socket, net::transport::Address local)
      : socket_(std::move(socket)), local_(local) {}

  net::transport::UdpSocket socket_;
  net::transport::Address local_;
};

// A non-blocking UDP socket bound to `address` (port 0: the system chooses), or the system's error.
std::expected<QuerySocket, std::error_code> bind_query_socket(const net::transport::Address& address);

// The socket's local address: the port the start-up banner and the server list announce.
inline const net::transport::Address& query_socket_address(const QuerySocket& socket) { return socket.local_address(); }

// People among the seated client ids: ids from 2^62 up are bots and not counted.
std::uint64_t count_people(std::span<const std::uint64_t> seated_client_ids);

// The reply's last eight bytes for this tick: the game's protocol number, the people in the match
// and the seats (both reported as 65535 when larger).
net::QueryReplyTail query_reply_tail(std::uint64_t people, std::uint64_t max_players);

// Answers up to 64 waiting requests with `tail` after the request's nonce. Datagrams under 32 bytes
// or without the "HVQ1" magic are passed over; the first receive that finds nothing (or fails) ends
// the round; send failures are ignored. Never blocks, and allocates nothing.
void answer_queries(QuerySocket& socket, const net::QueryReplyTail& tail);

}  // namespace hv::server
