// A non-blocking UDP socket over IPv4 or IPv6: the only part of the layer that touches the system.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "hv_net/transport/address.hpp"
#include "hv_net/transport/config.hpp"
#include "hv_net/transport/datagram.hpp"

namespace hv::net::transport {

// One datagram of a batch read with a single system call.
struct InboundDatagram {
  static constexpr std::size_t kBufferBytes = 2048;
  std::array<std::uint8_t, kBufferBytes> bytes{};
  std::size_t size = 0;  // bytes in the buffer
  Address from;
  bool truncated = false;  // larger than the buffer: only its first `size` bytes arrived

  std::span<const std::uint8_t> view() const { return {bytes.data(), size}; }
};

class UdpSocket {
 public:
  // Binds to `local` (port 0: the system chooses) and switches to non-blocking mode.
  static std::expected<UdpSocket, std::error_code> bind(const Address& local);

  UdpSocket(UdpSocket&& other) noexcept;
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  ~UdpSocket();

  std::expected<Address, std::error_code> local_address() const;
  Address::Family family() const { return family_; }
  std::error_code set_non_blocking();

  // Never blocks: a full send buffer is an error like any other, and the datagram is lost.
  std::error_code send_to(const Address& to, std::span<const std::uint8_t> bytes);

  struct Received {
    std::size_t size = 0;  // bytes in the buffer
    Address from;
    // Larger than the buffer: only its first `size` bytes arrived. The layer's own packets are then
    // unusable; a reader that looks only at a datagram's head may still use them.
    bool truncated = false;
  };
  // One waiting datagram, or none when nothing waits.
  std::expected<std::optional<Received>, std::error_code> receive_from(std::span<std::uint8_t> buffer);
  // Up to `out.size()` waiting datagrams with one system call, for a server that reads many an
  // update; how many arrived (0 when nothing waits).
  std::expected<std::size_t, std::error_code> receive_many(std::span<InboundDatagram> out);
  // Sends the datagrams with as few system calls as the system allows; failures are lost datagrams,
  // as with send_to.
  void send_many(std::span<const Datagram> datagrams);

 private:
  UdpSocket(int fd, Address::Family family) : fd_(fd), family_(family) {}
  int fd_ = -1;
  Address::Family family_ = Address::Family::none;
};

// Reads waiting datagrams while `more()` holds and the socket has any, handing each to
// `deliver(bytes, from)`; a datagram too large for the buffer is dropped. Returns the text of a
// socket failure, which ends the reading.
template <class More, class Deliver>
std::optional<std::string> receive_datagrams(UdpSocket& socket, More&& more, Deliver&& deliver) {
  std::array<std::uint8_t, 2048> buffer{};
  while (more()) {
    auto got = socket.receive_from(buffer);
    if (!got) return got.error().message();
    if (!*got) break;
    if ((*got)->truncated) continue;
    deliver(std::span<const std::uint8_t>(buffer.data(), (*got)->size), (*got)->from);
  }
  return std::nullopt;
}

// Sends each datagram to its address. A failed send is a lost datagram like any other; the
// channels resend what matters.
void send_datagrams(UdpSocket& socket, std::span<const Datagram> datagrams);

// The system clock as time since 1970; none when the clock is set before 1970.
std::optional<UnixTime> system_unix_time();

}  // namespace hv::net::transport
