/*
 * Wraps one UDP socket descriptor for the server query and converts between the transport's
 * addresses and the system's socket addresses. A QuerySocket owns its descriptor: it is move-only,
 * a moved-from object holds -1, and the destructor closes whatever is still held. bind_unspecified
 * is the only way to make one; callers then set a read timeout before each blocking receive.
 * socket_address_size gates send_to, and same_socket_address lets a receiver match a reply's
 * sender against the address it sent to.
 */
#include "hv_net/query_socket.hpp"

#include "hv_net/transport/address.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace hv::net {

// Port 0 lets the system pick a free local port; local_size has to match the family because bind
// reads only that many bytes of local.
std::optional<QuerySocket> QuerySocket::bind_unspecified(int family) {
  sockaddr_storage local{};
  socklen_t local_size = 0;
  if (family == AF_INET) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(local);
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_ANY);
    v4.sin_port = 0;
    local_size = sizeof(sockaddr_in);
  } else if (family == AF_INET6) {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(local);
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_any;
    v6.sin6_port = 0;
    local_size = sizeof(sockaddr_in6);
  } else {
    return std::nullopt;
  }
  const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return std::nullopt;
  // Wrapped before bind so that a failed bind closes the descriptor through the destructor as the
  // function returns none.
  QuerySocket socket(fd);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), local_size) != 0) return std::nullopt;
  return socket;
}

QuerySocket::QuerySocket(QuerySocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

QuerySocket& QuerySocket::operator=(QuerySocket&& other) noexcept {
  if (this != &other) {
    // Closes the descriptor it held before taking the other's; the self check keeps a self-move
    // from closing the descriptor it would then keep.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

QuerySocket::~QuerySocket() {
  if (fd_ >= 0) ::close(fd_);
}

bool QuerySocket::send_to(std::span<const std::uint8_t> datagram, const sockaddr_storage& to) {
  const std::size_t to_size = socket_address_size(to);
  if (to_size == 0) return false;
  ssize_t sent = -1;
  // Retried only when a signal interrupted the call; any other error, or a send shorter than the
  // datagram, counts as failure.
  do {
    sent = ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                    static_cast<socklen_t>(to_size));
  } while (sent < 0 && errno == EINTR);
  return sent >= 0 && static_cast<std::size_t>(sent) == datagram.size();
}

bool QuerySocket::set_read_timeout(std::chrono::nanoseconds timeout) {
  // Rounded up to whole microseconds: a zero timeval would mean "wait for ever".
  const auto us = std::chrono::ceil<std::chrono::microseconds>(timeout).count();
  if (us <= 0) return false;
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(us / 1'000'000);
  tv.tv_usec = static_cast<suseconds_t>(us % 1'000'000);
  return ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

namespace {

std::expected<std::size_t, int> receive_from(int fd, std::span<std::uint8_t> buffer, sockaddr_storage& from,
                                             int flags) {
  socklen_t from_size = sizeof from;
  // Zeroed first so any bytes recvfrom does not fill in are defined when the sender is compared
  // afterwards.
  std::memset(&from, 0, sizeof from);
  const ssize_t got = ::recvfrom(fd, buffer.data(), buffer.size(), flags, reinterpret_cast<sockaddr*>(&from),
                                 &from_size);
  // errno is taken at once, before any other call can overwrite it.
  if (got < 0) return std::unexpected(errno);
  return static_cast<std::size_t>(got);
}

}  // namespace

std::expected<std::size_t, int> QuerySocket::receive(std::span<std::uint8_t> buffer, sockaddr_storage& from) {
  return receive_from(fd_, buffer, from, 0);
}

// MSG_DONTWAIT makes only this call non-blocking without changing the socket, so receive still
// waits under its read timeout.
std::expected<std::size_t, int> QuerySocket::try_receive(std::span<std::uint8_t> buffer, sockaddr_storage& from) {
  return receive_from(fd_, buffer, from, MSG_DONTWAIT);
}

// The port goes through htons and the address bytes are copied as they stand, so both are in
// network order as sockaddr expects. Any other family yields AF_UNSPEC, which socket_address_size
// turns into 0 and send_to refuses.
sockaddr_storage socket_address_of(const transport::Address& address) {
  sockaddr_storage storage{};
  const auto ip = address.ip();
  if (address.family() == transport::Address::Family::ipv4) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(address.port());
    std::memcpy(&v4.sin_addr, ip.data(), 4);
  } else if (address.family() == transport::Address::Family::ipv6) {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(address.port());
    std::memcpy(&v6.sin6_addr, ip.data(), 16);
  } else {
    storage.ss_family = AF_UNSPEC;
  }
  return storage;
}

std::size_t socket_address_size(const sockaddr_storage& address) {
  switch (address.ss_family) {
    case AF_INET:
      return sizeof(sockaddr_in);
    case AF_INET6:
      return sizeof(sockaddr_in6);
    default:
      return 0;
  }
}

bool same_socket_address(const sockaddr_storage& a, const sockaddr_storage& b) {
  // Ports and addresses are compared in network order on both sides, so no conversion is needed; a
  // family other than AF_INET or AF_INET6 is never equal, not even to itself.
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET) {
    const auto& x = reinterpret_cast<const sockaddr_in&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in&>(b);
    return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
  }
  if (a.ss_family == AF_INET6) {
    const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
    return x.sin6_port == y.sin6_port && x.sin6_flowinfo == y.sin6_flowinfo &&
           x.sin6_scope_id == y.sin6_scope_id &&
           std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
  }
  return false;
}

}  // namespace hv::net
