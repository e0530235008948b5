/*
 * Wraps the sans-IO ClientCore around a UDP socket. Both factories build the core first, check
 * that the socket can reach the core's server address and make the socket non-blocking. After
 * that, update, send_packets and disconnect each pass the transport's own clock `now_` to the core
 * and then send whatever the core left in its outbox. Only update moves the clock, so send_packets
 * and disconnect reuse the time of the last update.
 */
#include "hv_net/transport/client_transport.hpp"

#include <fmt/format.h>

namespace hv::net::transport {
namespace {

// Datagrams read per update at most; the rest wait in the socket for the next one.
constexpr int kMaxReadsPerUpdate = 4096;

// Only an IPv6 server paired with a non-IPv6 socket is refused; an IPv4 server passes with either
// socket family.
std::optional<std::string> check_family(const UdpSocket& socket, const Address& server) {
  if (server.family() == Address::Family::ipv6 && socket.family() != Address::Family::ipv6)
    return fmt::format("an IPv4 socket cannot reach the IPv6 server {}", server.to_string());
  return std::nullopt;
}

}  // namespace

std::expected<ClientTransport, std::string> ClientTransport::secured(UdpSocket socket, const ConnectToken& token,
                                                                     const ConnectionConfig& config) {
  auto core = ClientCore::secured(token, config);
  if (!core) return std::unexpected(core.error());
  // The address checked is the one the core took from the token, which is why the core has to
  // exist before this check.
  if (auto bad = check_family(socket, core->server_address())) return std::unexpected(*bad);
  if (auto ec = socket.set_non_blocking()) return std::unexpected(ec.message());
  return ClientTransport(std::move(socket), std::move(*core));
}

std::expected<ClientTransport, std::string> ClientTransport::unsecured(UdpSocket socket, const Address& server,
                                                                       std::uint64_t client_id,
                                                                       std::uint64_t protocol_id,
                                                                       const ConnectionConfig& config) {
  auto core = ClientCore::unsecured(server, client_id, protocol_id, config);
  if (!core) return std::unexpected(core.error());
  if (auto bad = check_family(socket, server)) return std::unexpected(*bad);
  if (auto ec = socket.set_non_blocking()) return std::unexpected(ec.message());
  return ClientTransport(std::move(socket), std::move(*core));
}

std::optional<std::string> ClientTransport::update(std::chrono::nanoseconds elapsed) {
  // A zero or negative step leaves the clock unchanged, so the core never sees time go backwards.
  if (elapsed.count() > 0) now_ += elapsed;
  // The predicate answers true for its first 4,096 calls and false after that. Every datagram read
  // in this update reaches the core with the same `now_`.
  int reads = 0;
  std::optional<std::string> error = receive_datagrams(
      socket_, [&reads] { return reads++ < kMaxReadsPerUpdate; },
      [this](std::span<const std::uint8_t> datagram, const Address& from) { core_.receive(now_, datagram, from); });
  // The core updates after the datagrams are fed, so its time-outs take the packets that just
  // arrived into account.
  core_.update(now_);
  drain_outbox();
  // A read error is returned only after the core has updated and its outbox has gone out.
  return error;
}

void ClientTransport::send_packets() {
  core_.flush(now_);
  drain_outbox();
}

void ClientTransport::disconnect() {
  core_.disconnect(now_);
  drain_outbox();
}

bool ClientTransport::send(Channel channel, std::span<const std::uint8_t> message) {
  return core_.send(channel, message);
}

std::optional<std::vector<std::uint8_t>> ClientTransport::receive(Channel channel) {
  return core_.receive_message(channel);
}

void ClientTransport::drain_outbox() {
  send_datagrams(socket_, core_.outbox());
  // Clearing after each send keeps the next drain from sending the same datagrams again.
  core_.clear_outbox();
}

}  // namespace hv::net::transport
