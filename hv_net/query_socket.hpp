// The server query's own UDP socket: blocking, with a read time-out, one per query. (The game
// connection has its own non-blocking sockets; the query never shares them.)
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

struct sockaddr_storage;

namespace hv::net {

namespace transport {
class Address;
}  // namespace transport

class QuerySocket {
 public:
  // A UDP socket bound to the unspecified address of `family` (AF_INET or AF_INET6) with port 0,
  // or none when the family is neither or the socket cannot be made or bound.
  static std::optional<QuerySocket> bind_unspecified(int family);

  QuerySocket(QuerySocket&& other) noexcept;
  QuerySocket& operator=(QuerySocket&& other) noexcept;
  QuerySocket(const QuerySocket&) = delete;
  QuerySocket& operator=(const QuerySocket&) = delete;
  ~QuerySocket();

  // Sends one datagram; false when it was not sent whole.
  bool send_to(std::span<const std::uint8_t> datagram, const sockaddr_storage& to);

  // How long the next receive may wait; false when the socket refuses it.
  bool set_read_timeout(std::chrono::nanoseconds timeout);

  // Receives one datagram into `buffer` (a longer one is cut to the buffer's size) and its
  // sender: its length, or the errno of the failure (EAGAIN or EWOULDBLOCK for the read time-out,
  // EINTR when a signal cut the wait short).
  std::expected<std::size_t, int> receive(std::span<std::uint8_t> buffer, sockaddr_storage& from);
  // The same without waiting: EAGAIN or EWOULDBLOCK when nothing has arrived.
  std::expected<std::size_t, int> try_receive(std::span<std::uint8_t> buffer, sockaddr_storage& from);

 private:
  explicit QuerySocket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The socket address of an IPv4 or IPv6 address with its port (family AF_UNSPEC for none).
sockaddr_storage socket_address_of(const transport::Address& address);

// The byte length of a socket address of family AF_INET or AF_INET6, 0 for any other family.
std::size_t socket_address_size(const sockaddr_storage& address);

// Family, address and port equal; for IPv6 also the flow and scope identifiers.
bool same_socket_address(const sockaddr_storage& a, const sockaddr_storage& b);

}  // namespace hv::net
