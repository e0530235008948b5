#include "hv_net/transport/server_transport.hpp"

namespace hv::net::transport {

std::expected<ServerTransport, std::string> ServerTransport::open(UdpSocket socket, const ServerSettings& settings) {
  auto core = ServerCore::create(settings);
  if (!core) return std::unexpected(core.error());
  if (auto ec = socket.set_non_blocking()) return std::unexpected(ec.message());
  return ServerTransport(std::move(socket), std::move(*core));
}

std::optional<std::string> ServerTransport::update(std::chrono::nanoseconds elapsed) {
  if (elapsed.count() > 0) now_ += elapsed;
  // Datagrams beyond the update's bound stay in the socket: a flood costs its sender, not the tick.
  std::optional<std::string> error = receive_datagrams(
      socket_, [this] { return core_.datagrams_this_update() < core_.max_datagrams_per_update(); },
      [this](std::span<const std::uint8_t> datagram, const Address& from) {
        core_.receive(now_, datagram, from);
        // Handshake answers leave at once so that a burst does not pile up in the outbox.
        drain_outbox();
      });
  core_.update(now_);
  drain_outbox();
  return error;
}

void ServerTransport::send_packets() {
  core_.flush(now_);
  drain_outbox();
}

void ServerTransport::drain_outbox() {
  send_datagrams(socket_, core_.outbox());
  core_.clear_outbox();
}

}  // namespace hv::net::transport
