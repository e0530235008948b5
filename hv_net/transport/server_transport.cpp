#include "hv_net/transport/server_transport.hpp"

#include <algorithm>

namespace hv::net::transport {

std::expected<ServerTransport, std::string> ServerTransport::open(UdpSocket socket, const ServerSettings& settings) {
  auto core = ServerCore::create(settings);
  if (!core) return std::unexpected(core.error());
  if (auto ec = socket.set_non_blocking()) return std::unexpected(ec.message());
  return ServerTransport(std::move(socket), std::move(*core));
}

std::optional<std::string> ServerTransport::update(std::chrono::nanoseconds elapsed) {
  if (elapsed.count() > 0) now_ += elapsed;
  if (!batch_) batch_ = std::make_unique<std::array<InboundDatagram, kReadBatch>>();
  // Datagrams beyond the update's bounds (their count, the time spent reading) stay in the socket:
  // a flood costs its sender, not the tick.
  const Time started = core_.work_time();
  std::optional<std::string> error;
  while (core_.datagrams_this_update() < core_.max_datagrams_per_update() &&
         core_.work_time() - started < core_.read_time_per_update()) {
    const std::size_t room =
        std::min(kReadBatch, core_.max_datagrams_per_update() - core_.datagrams_this_update());
    auto got = socket_.receive_many(std::span(*batch_).first(room));
    if (!got) {
      error = got.error().message();
      break;
    }
    if (*got == 0) break;
    const auto batch = std::span(*batch_).first(*got);
    // Connected clients first, so that their packets never wait behind a burst of handshakes that
    // came in the same read; the order within each kind stays the order of arrival.
    std::array<bool, kReadBatch> from_client{};
    for (std::size_t i = 0; i < batch.size(); ++i) from_client[i] = core_.holds_address(batch[i].from);
    for (const bool clients : {true, false}) {
      for (std::size_t i = 0; i < batch.size(); ++i) {
        if (from_client[i] != clients || batch[i].truncated) continue;
        core_.receive(now_, batch[i].view(), batch[i].from);
      }
    }
    // Handshake answers leave with each read so that a burst does not pile up in the outbox.
    drain_outbox();
  }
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
