/*
 * Wraps a POSIX UDP descriptor in a move-only owner with non-blocking single and batched send and
 * receive, plus a system-clock reader. Two local helpers convert between Address and
 * sockaddr_storage. A socket bound to IPv6 carries IPv4 peers as mapped addresses. Every send and
 * receive passes MSG_DONTWAIT, so an empty queue or a full buffer returns at once instead of
 * waiting. The family fixed at bind decides how each outbound address is encoded.
 */
#include "hv_net/transport/udp_socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace hv::net::transport {
namespace {

// Captures errno as a system error_code; it must be called right after the failing call, before
// anything else can change errno.
std::error_code last_error() { return {errno, std::system_category()}; }

// Encodes for a socket of socket_family, not of a's own family, and returns the length to hand to
// the system call; the zeroing leaves the flow info, the scope id and the first ten bytes of a
// mapped address at 0.
socklen_t to_sockaddr(const Address& a, Address::Family socket_family, sockaddr_storage& out) {
  std::memset(&out, 0, sizeof out);
  if (socket_family == Address::Family::ipv6) {
    auto& sa = reinterpret_cast<sockaddr_in6&>(out);
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(a.port());
    if (a.family() == Address::Family::ipv4) {
      // A dual-stack socket reaches IPv4 peers through mapped addresses.
      sa.sin6_addr.s6_addr[10] = 0xff;
      sa.sin6_addr.s6_addr[11] = 0xff;
      std::memcpy(sa.sin6_addr.s6_addr + 12, a.ip().data(), 4);
    } else {
      std::memcpy(sa.sin6_addr.s6_addr, a.ip().data(), 16);
    }
    return sizeof(sockaddr_in6);
  }
  auto& sa = reinterpret_cast<sockaddr_in&>(out);
  sa.sin_family = AF_INET;
  sa.sin_port = htons(a.port());
  // send_to and send_many refuse an IPv6 destination on an IPv4 socket before reaching here, and
  // the min keeps the copy within 4 bytes.
  std::memcpy(&sa.sin_addr, a.ip().data(), std::min<std::size_t>(4, a.ip().size()));
  return sizeof(sockaddr_in);
}

// Only ss_family is checked, so an IPv4-mapped source on a dual-stack socket comes back as an IPv6
// Address.
Address from_sockaddr(const sockaddr_storage& in) {
  if (in.ss_family == AF_INET) {
    const auto& sa = reinterpret_cast<const sockaddr_in&>(in);
    std::array<std::uint8_t, 4> ip{};
    std::memcpy(ip.data(), &sa.sin_addr, 4);
    return Address::ipv4(ip, ntohs(sa.sin_port));
  }
  if (in.ss_family == AF_INET6) {
    const auto& sa = reinterpret_cast<const sockaddr_in6&>(in);
    std::array<std::uint8_t, 16> ip{};
    std::memcpy(ip.data(), sa.sin6_addr.s6_addr, 16);
    return Address::ipv6(ip, ntohs(sa.sin6_port));
  }
  // Any other family yields a default Address.
  return Address();
}

}  // namespace

// An invalid local address fails with address_family_not_supported before any descriptor is
// opened.
std::expected<UdpSocket, std::error_code> UdpSocket::bind(const Address& local) {
  if (!local.is_valid()) return std::unexpected(std::make_error_code(std::errc::address_family_not_supported));
  const bool v6 = local.family() == Address::Family::ipv6;
  // SOCK_NONBLOCK makes the socket non-blocking from creation, and SOCK_CLOEXEC keeps the
  // descriptor from being inherited by executed programs.
  const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP);
  if (fd < 0) return std::unexpected(last_error());
  // Wrapped before the remaining steps, so a failing bind closes fd through the destructor when it
  // returns.
  UdpSocket sock(fd, local.family());
  // A server with many clients receives bursts of a tick's worth of datagrams; ask for room (the
  // system may grant less, which only means drops under load).
  const int buffer_bytes = 4 * 1024 * 1024;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer_bytes, sizeof buffer_bytes);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer_bytes, sizeof buffer_bytes);
  sockaddr_storage sa{};
  const socklen_t len = to_sockaddr(local, local.family(), sa);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), len) != 0) return std::unexpected(last_error());
  return sock;
}

// The source is left at -1 so that only one object ever closes the descriptor.
UdpSocket::UdpSocket(UdpSocket&& other) noexcept : fd_(other.fd_), family_(other.family_) { other.fd_ = -1; }

// Closes the descriptor this object held before taking over the other's; the self-check keeps a
// self-move from closing the descriptor it would keep.
UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    family_ = other.family_;
    other.fd_ = -1;
  }
  return *this;
}

UdpSocket::~UdpSocket() {
  if (fd_ >= 0) ::close(fd_);
}

// After binding port 0, this reports the port the system chose.
std::expected<Address, std::error_code> UdpSocket::local_address() const {
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return std::unexpected(last_error());
  return from_sockaddr(sa);
}

std::error_code UdpSocket::set_non_blocking() {
  const int flags = ::fcntl(fd_, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) return last_error();
  return {};
}

// An IPv4 destination on an IPv6 socket goes out as a mapped address; the reverse is refused here.
std::error_code UdpSocket::send_to(const Address& to, std::span<const std::uint8_t> bytes) {
  if (to.family() == Address::Family::ipv6 && family_ != Address::Family::ipv6)
    return std::make_error_code(std::errc::address_family_not_supported);
  sockaddr_storage sa{};
  const socklen_t len = to_sockaddr(to, family_, sa);
  // MSG_NOSIGNAL keeps a failing send from raising SIGPIPE, and MSG_DONTWAIT makes a full buffer
  // return EAGAIN as an error instead of waiting.
  if (::sendto(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa),
               len) < 0)
    return last_error();
  return {};
}

std::expected<std::optional<UdpSocket::Received>, std::error_code> UdpSocket::receive_from(
    std::span<std::uint8_t> buffer) {
  for (;;) {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    // With MSG_TRUNC, recvfrom returns the datagram's real length even when the buffer was
    // shorter, which is how truncation is detected below.
    const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&sa), &len);
    if (n >= 0) {
      Received r;
      r.from = from_sockaddr(sa);
      // For example, a 3000-byte datagram read into a 2048-byte buffer gives n 3000, truncated
      // true and size 2048.
      r.truncated = static_cast<std::size_t>(n) > buffer.size();
      r.size = std::min(static_cast<std::size_t>(n), buffer.size());
      return r;
    }
    // Nothing waiting is not an error: it is an empty optional inside a successful result.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
    // An interrupted call is retried; an ICMP error for an earlier send says nothing about this
    // socket (and anyone can forge one), so it is passed over.
    if (errno == EINTR || errno == ECONNREFUSED || errno == EHOSTUNREACH || errno == ENETUNREACH) continue;
    return std::unexpected(last_error());
  }
}

// Each InboundDatagram lends its own buffer; one recvmmsg fills up to 64 of them and returns how
// many, leaving the rest of out as it was.
std::expected<std::size_t, std::error_code> UdpSocket::receive_many(std::span<InboundDatagram> out) {
  constexpr std::size_t kMaxBatch = 64;
  // A longer span reads only its first 64 entries per call, so the caller calls again for more.
  const std::size_t n = std::min(out.size(), kMaxBatch);
  if (n == 0) return 0;
  std::array<mmsghdr, kMaxBatch> messages{};
  std::array<iovec, kMaxBatch> vectors{};
  std::array<sockaddr_storage, kMaxBatch> sources{};
  for (std::size_t i = 0; i < n; ++i) {
    vectors[i] = iovec{out[i].bytes.data(), out[i].bytes.size()};
    messages[i].msg_hdr.msg_iov = &vectors[i];
    messages[i].msg_hdr.msg_iovlen = 1;
    // msg_namelen starts at the full storage size, and the kernel rewrites it with the source's
    // actual length.
    messages[i].msg_hdr.msg_name = &sources[i];
    messages[i].msg_hdr.msg_namelen = sizeof sources[i];
  }
  for (;;) {
    // MSG_DONTWAIT with a null timeout returns at once with what is queued, which may be fewer
    // than n.
    const int got = ::recvmmsg(fd_, messages.data(), static_cast<unsigned>(n), MSG_DONTWAIT, nullptr);
    if (got >= 0) {
      for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
        out[i].from = from_sockaddr(sources[i]);
        // msg_len is capped at the buffer size, and MSG_TRUNC in msg_flags marks a datagram that
        // was longer than the buffer.
        out[i].size = std::min<std::size_t>(messages[i].msg_len, out[i].bytes.size());
        out[i].truncated = (messages[i].msg_hdr.msg_flags & MSG_TRUNC) != 0;
      }
      return static_cast<std::size_t>(got);
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    // As for receive_from: retried, or an ICMP error about an earlier send passed over.
    if (errno == EINTR || errno == ECONNREFUSED || errno == EHOSTUNREACH || errno == ENETUNREACH) continue;
    return std::unexpected(last_error());
  }
}

// Builds batches of at most 64 messages, each sent with sendmmsg. The header arrays are reused, so
// each batch is sent before the next one is built.
void UdpSocket::send_many(std::span<const Datagram> datagrams) {
  constexpr std::size_t kMaxBatch = 64;
  std::array<mmsghdr, kMaxBatch> messages{};
  std::array<iovec, kMaxBatch> vectors{};
  std::array<sockaddr_storage, kMaxBatch> targets{};
  while (!datagrams.empty()) {
    // n counts the messages built into this batch; taken counts the datagrams consumed from the
    // span, skipped ones included.
    std::size_t n = 0;
    std::size_t taken = 0;
    for (; taken < datagrams.size() && n < kMaxBatch; ++taken) {
      const Datagram& d = datagrams[taken];
      // A socket of one family cannot reach the other: that datagram is lost, as send_to says.
      if (d.to.family() == Address::Family::ipv6 && family_ != Address::Family::ipv6) continue;
      // The const_cast only fits iovec's non-const pointer; sendmmsg only reads the bytes, and
      // just d.size of them go out.
      vectors[n] = iovec{const_cast<std::uint8_t*>(d.bytes.data()), d.size};
      // Reset because the arrays outlive one batch, and fields from an earlier batch would
      // otherwise remain.
      messages[n] = mmsghdr{};
      messages[n].msg_hdr.msg_iov = &vectors[n];
      messages[n].msg_hdr.msg_iovlen = 1;
      messages[n].msg_hdr.msg_name = &targets[n];
      messages[n].msg_hdr.msg_namelen = to_sockaddr(d.to, family_, targets[n]);
      ++n;
    }
    // Advances by taken, not n, so skipped datagrams are not seen again.
    datagrams = datagrams.subspan(taken);
    // sendmmsg may send only part of a batch, and sent moves past what went: with 64 built and 40
    // sent, the next call starts at message 40. A full buffer ends only this batch; the outer loop
    // still builds the next one.
    for (std::size_t sent = 0; sent < n;) {
      const int r = ::sendmmsg(fd_, messages.data() + sent, static_cast<unsigned>(n - sent), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (r > 0) {
        sent += static_cast<std::size_t>(r);
      } else if (r < 0 && errno == EINTR) {
        continue;
      } else if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) {
        // The send buffer is full: the rest of this batch would fail alike.
        break;
      } else {
        // This one datagram could not go (an unreachable address, say); the others still may.
        ++sent;
      }
    }
  }
}

// All the work is in send_many.
void send_datagrams(UdpSocket& socket, std::span<const Datagram> datagrams) { socket.send_many(datagrams); }

// Seconds and nanoseconds are split from one nanosecond count: 1,500,000,000 ns gives 1 second and
// 500,000,000 ns.
std::optional<UnixTime> system_unix_time() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A negative count means a clock before the epoch; returning none keeps the unsigned casts below
  // from wrapping.
  if (since.count() < 0) return std::nullopt;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return UnixTime{static_cast<std::uint64_t>(ns / 1'000'000'000), static_cast<std::uint32_t>(ns % 1'000'000'000)};
}

}  // namespace hv::net::transport
