// The server's connection layer over a real UDP socket: the sans-IO server core plus the socket.
// The dedicated server's game transport builds on this.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hv_net/transport/server_core.hpp"
#include "hv_net/transport/udp_socket.hpp"

namespace hv::net::transport {

class ServerTransport {
 public:
  // Takes a bound socket (made non-blocking here). `settings.private_key` secures the server; without
  // it the server speaks only the unsecured handshake.
  static std::expected<ServerTransport, std::string> open(UdpSocket socket, const ServerSettings& settings);

  // Advances the clock by `elapsed`, reads waiting datagrams (within the update's bounds of count
  // and time; see ServerSettings), answers handshakes, hands payloads to their connections (before
  // the handshakes read with them), carries out disconnections and time-outs.
  // Returns the text of a socket failure, if any.
  std::optional<std::string> update(std::chrono::nanoseconds elapsed);
  // Sends every connection's ready packets and the keep-alives.
  void send_packets();

  std::vector<std::uint64_t> connected_client_ids() const { return core_.connected_client_ids(); }
  bool send(std::uint64_t client_id, Channel channel, std::span<const std::uint8_t> message) {
    return core_.send(client_id, channel, message);
  }
  // Every channel of every client is read or discarded each update (see ServerCore).
  std::optional<std::vector<std::uint8_t>> receive(std::uint64_t client_id, Channel channel) {
    return core_.receive_message(client_id, channel);
  }
  std::size_t queued_bytes(std::uint64_t client_id, Channel channel) const {
    return core_.queued_bytes(client_id, channel);
  }
  std::optional<double> seconds_since_last_packet(std::uint64_t client_id) const {
    return core_.seconds_since_last_packet(client_id);
  }
  double rtt_seconds(std::uint64_t client_id) const { return core_.rtt_seconds(client_id); }
  std::optional<UserData> user_data(std::uint64_t client_id) const { return core_.user_data(client_id); }
  std::optional<Address> client_address(std::uint64_t client_id) const { return core_.client_address(client_id); }
  void disconnect(std::uint64_t client_id) { core_.disconnect(client_id); }

  bool is_secured() const { return core_.is_secured(); }
  const Address& public_address() const { return core_.public_address(); }
  std::expected<Address, std::error_code> local_address() const { return socket_.local_address(); }
  const ServerCore& core() const { return core_; }

 private:
  ServerTransport(UdpSocket socket, ServerCore core) : socket_(std::move(socket)), core_(std::move(core)) {}
  void drain_outbox();

  // Datagrams read with one system call.
  static constexpr std::size_t kReadBatch = 64;

  UdpSocket socket_;
  ServerCore core_;
  Time now_{};
  std::unique_ptr<std::array<InboundDatagram, kReadBatch>> batch_;  // made at the first update
};

}  // namespace hv::net::transport
