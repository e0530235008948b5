// The dedicated server's game transport: the UDP socket of the game port and the server side of the
// connection layer, carrying one encoded protocol message per transport message. The session layer
// drives it once per tick: update, list the clients, take their messages, send, flush.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hv_net/client_messages.hpp"
#include "hv_net/server_messages.hpp"
#include "hv_net/transport/address.hpp"
#include "hv_net/transport/crypto.hpp"
#include "hv_net/transport/server_transport.hpp"

namespace hv::server {

// One message a client sent, decoded.
struct ReceivedMessage {
  std::uint64_t client_id = 0;
  net::ClientMessage message;
};

// The 16-byte pilot id a secured connect token carries.
using TokenPilotId = std::array<std::uint8_t, 16>;

// A moved-from transport may only be destroyed or assigned to.
class ServerTransport {
 public:
  static constexpr std::chrono::nanoseconds kDefaultTickInterval{16'666'667};

  // Binds the game socket and opens the secured connection layer: only clients holding a connect
  // token sealed under `key` that names `public_address` get in. The text of an I/O or creation
  // failure otherwise; nothing stays open then.
  // `tick_interval` bounds the work a handshake flood may cost each tick (see
  // net::transport::ServerSettings::update_interval).
  static std::expected<ServerTransport, std::string> open_secure_transport(
      const net::transport::Address& bind, const net::transport::Address& public_address, int max_clients,
      const net::transport::Key32& key, std::chrono::nanoseconds tick_interval = kDefaultTickInterval);
  // The unsecured handshake (encrypted, not authenticated); the public address is the socket's own.
  static std::expected<ServerTransport, std::string> open_unsecured_transport(
      const net::transport::Address& bind, int max_clients,
      std::chrono::nanoseconds tick_interval = kDefaultTickInterval);

  ServerTransport(ServerTransport&&) noexcept = default;
  ServerTransport& operator=(ServerTransport&&) noexcept = default;

  // True for a transport opened with a key.
  bool secured() const { return transport_.is_secured(); }
  // The public address given to a secured transport; the bound local address of an unsecured one.
  const net::transport::Address& transport_public_address() const { return transport_.public_address(); }

  // The connected clients, in the connection layer's slot order.
  std::vector<std::uint64_t> connected_client_ids() const { return transport_.connected_client_ids(); }
  // Seconds since the last packet from that client; none for an unknown id.
  std::optional<double> seconds_since_last_packet(std::uint64_t client_id) const {
    return transport_.seconds_since_last_packet(client_id);
  }
  // The round-trip estimate in seconds; 0 for an unknown id (and before the first sample).
  double client_round_trip_s(std::uint64_t client_id) const { return transport_.rtt_seconds(client_id); }
  // The pilot id of a secured client's connect token when its user data begins with "HVA1"; always
  // none on an unsecured transport.
  std::optional<TokenPilotId> connect_token_pilot_id(std::uint64_t client_id) const;

  // First thing each tick: advances resend and time-out clocks by `elapsed`, reads the waiting
  // datagrams, answers handshakes, drops timed-out clients and carries out disconnections. The
  // layer's errors are dropped here: a failing client times out and leaves the id list.
  void update_transport(std::chrono::nanoseconds elapsed);

  // Every message each connected client sent since the last call, client by client; each client's
  // reliable messages in their order come first, then its unreliable ones. Payloads that do not
  // decode are dropped. Call once per tick.
  std::vector<ReceivedMessage> receive_client_messages();

  // Queued for the next `send_pending_packets`; a message for an id not connected (or one already
  // disconnecting) is dropped without a word.
  void send_reliable(std::uint64_t client_id, const net::ServerMessage& message);
  void send_unreliable(std::uint64_t client_id, const net::ServerMessage& message);
  // An already encoded message, unreliably: the snapshot encoded once and sent to many clients.
  void send_unreliable_payload(std::uint64_t client_id, std::span<const std::uint8_t> payload);

  // The connection layer says goodbye over the next updates; the id then leaves the list. Unknown or
  // already disconnecting ids are left as they are.
  void disconnect_client(std::uint64_t client_id) { transport_.disconnect(client_id); }

  // Last thing each tick: sends every client's ready packets. Send failures are not reported.
  void send_pending_packets() { transport_.send_packets(); }

  // The connection layer underneath, for counters and tests.
  const net::transport::ServerTransport& connection_layer() const { return transport_; }

 private:
  explicit ServerTransport(net::transport::ServerTransport transport) : transport_(std::move(transport)) {}

  net::transport::ServerTransport transport_;
};

}  // namespace hv::server
