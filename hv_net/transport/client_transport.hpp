// The client's connection over a real UDP socket: the sans-IO client core plus the socket it reads
// and writes. NetLink builds on this.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hv_net/transport/client_core.hpp"
#include "hv_net/transport/udp_socket.hpp"

namespace hv::net::transport {

class ClientTransport {
 public:
  // Takes a bound socket (made non-blocking here) and starts connecting. Fails for a token naming
  // no server, or a server the socket's address family cannot reach.
  static std::expected<ClientTransport, std::string> secured(UdpSocket socket, const ConnectToken& token,
                                                             const ConnectionConfig& config = {});
  static std::expected<ClientTransport, std::string> unsecured(UdpSocket socket, const Address& server,
                                                               std::uint64_t client_id,
                                                               std::uint64_t protocol_id = kProtocolId,
                                                               const ConnectionConfig& config = {});

  // Advances the clock by `elapsed`, reads every waiting datagram, runs the handshake, time-outs and
  // resend timers, and sends handshake packets. Returns the text of a socket failure, if any (the
  // connection goes on; failed sends are not reported).
  std::optional<std::string> update(std::chrono::nanoseconds elapsed);
  // Sends the packets the channels have ready (new messages, resends, acknowledgements).
  void send_packets();
  // Sends the disconnect notice when connected; later sends are discarded.
  void disconnect();

  // Queued while connecting; discarded (false) once disconnected.
  bool send(Channel channel, std::span<const std::uint8_t> message);
  // Every channel is read or discarded each update (see ClientCore).
  std::optional<std::vector<std::uint8_t>> receive(Channel channel);
  std::size_t queued_bytes(Channel channel) const { return core_.queued_bytes(channel); }

  ClientState state() const { return core_.state(); }
  bool is_connected() const { return core_.is_connected(); }
  // None while connecting or connected.
  const std::optional<std::string>& disconnect_reason() const { return core_.disconnect_reason(); }
  double rtt_seconds() const { return core_.rtt_seconds(); }
  const Address& server_address() const { return core_.server_address(); }
  std::expected<Address, std::error_code> local_address() const { return socket_.local_address(); }
  const ClientCore& core() const { return core_; }

 private:
  ClientTransport(UdpSocket socket, ClientCore core) : socket_(std::move(socket)), core_(std::move(core)) {}
  void drain_outbox();

  UdpSocket socket_;
  ClientCore core_;
  Time now_{};
};

}  // namespace hv::net::transport
