#include "hv_server/game_transport.hpp"

#include <algorithm>

#include "hv_json/fatal.hpp"
#include "hv_net/transport/connect_token.hpp"
#include "hv_net/transport/udp_socket.hpp"

namespace hv::server {
namespace {

using net::transport::Address;
using net::transport::Channel;
using net::transport::ServerSettings;
using net::transport::UdpSocket;

// A tick longer than this counts as this long: every clock of the layer is far shorter, and the cap
// keeps its nanosecond clock from overflowing on a bogus elapsed time.
constexpr std::chrono::nanoseconds kMaxElapsed = std::chrono::hours(24);

// The wall clock the connection layer starts from (token expiry is judged against it).
net::transport::UnixTime wall_clock_now() {
  const auto now = net::transport::system_unix_time();
  if (!now) hv::fatal("clock is after 1970");
  return *now;
}

}  // namespace

std::expected<ServerTransport, std::string> ServerTransport::open_secure_transport(const Address& bind,
                                                                                   const Address& public_address,
                                                                                   int max_clients,
                                                                                   const net::transport::Key32& key,
                                                                                   std::chrono::nanoseconds tick_interval) {
  auto socket = UdpSocket::bind(bind);
  if (!socket) return std::unexpected(socket.error().message());
  // The settings' defaults are the game's: protocol identifier 0xA70001, and for both directions
  // 60000 bytes per update with 300 ms resends and 5 MiB on each channel.
  ServerSettings settings;
  settings.max_clients = max_clients;
  settings.public_address = public_address;
  settings.wall = wall_clock_now();
  settings.private_key = key;
  settings.update_interval = tick_interval;
  auto layer = net::transport::ServerTransport::open(std::move(*socket), settings);
  if (!layer) return std::unexpected(layer.error());
  return ServerTransport(std::move(*layer));
}

std::expected<ServerTransport, std::string> ServerTransport::open_unsecured_transport(
    const Address& bind, int max_clients, std::chrono::nanoseconds tick_interval) {
  auto socket = UdpSocket::bind(bind);
  if (!socket) return std::unexpected(socket.error().message());
  // The socket's own address, so a port of 0 reports the port the system chose.
  auto local = socket->local_address();
  if (!local) return std::unexpected(local.error().message());
  ServerSettings settings;
  settings.max_clients = max_clients;
  settings.public_address = *local;
  settings.wall = wall_clock_now();
  settings.update_interval = tick_interval;
  auto layer = net::transport::ServerTransport::open(std::move(*socket), settings);
  if (!layer) return std::unexpected(layer.error());
  return ServerTransport(std::move(*layer));
}

std::optional<TokenPilotId> ServerTransport::connect_token_pilot_id(std::uint64_t client_id) const {
  if (!secured()) return std::nullopt;
  const auto user_data = transport_.user_data(client_id);
  if (!user_data) return std::nullopt;
  return net::transport::pilot_id_from_user_data(*user_data);
}

void ServerTransport::update_transport(std::chrono::nanoseconds elapsed) {
  // A socket failure ends this tick's reading only; the next tick reads again.
  (void)transport_.update(std::clamp(elapsed, std::chrono::nanoseconds::zero(), kMaxElapsed));
}

std::vector<ReceivedMessage> ServerTransport::receive_client_messages() {
  std::vector<ReceivedMessage> received;
  for (const std::uint64_t id : transport_.connected_client_ids()) {
    for (const Channel channel : {Channel::reliable_ordered, Channel::unreliable}) {
      while (auto payload = transport_.receive(id, channel)) {
        auto message = net::decode_client_message(*payload);
        if (message) received.push_back(ReceivedMessage{id, std::move(*message)});
      }
    }
    // The game never uses the reliable unordered channel. What a client sends there is thrown away
    // here: left unread it would hold memory and, past the layer's cap, end the connection.
    while (transport_.receive(id, Channel::reliable_unordered)) {
    }
  }
  return received;
}

void ServerTransport::send_reliable(std::uint64_t client_id, const net::ServerMessage& message) {
  if (!transport_.core().is_connected(client_id)) return;
  (void)transport_.send(client_id, Channel::reliable_ordered, net::encode_server_message(message));
}

void ServerTransport::send_unreliable(std::uint64_t client_id, const net::ServerMessage& message) {
  if (!transport_.core().is_connected(client_id)) return;
  (void)transport_.send(client_id, Channel::unreliable, net::encode_server_message(message));
}

void ServerTransport::send_unreliable_payload(std::uint64_t client_id, std::span<const std::uint8_t> payload) {
  if (!transport_.core().is_connected(client_id)) return;
  (void)transport_.send(client_id, Channel::unreliable, payload);
}

}  // namespace hv::server
