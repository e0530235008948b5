// The client side of a connection without sockets: the handshake (secured with a connect token, or
// unsecured with a key exchange), keep-alives, time-outs, the disconnect notice and the message
// channels. The caller feeds it received datagrams and the time, and sends what lands in its outbox.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_net/transport/address.hpp"
#include "hv_net/transport/config.hpp"
#include "hv_net/transport/connect_token.hpp"
#include "hv_net/transport/datagram.hpp"

namespace hv::net::transport {

enum class ClientState : std::uint8_t { connecting, connected, disconnected };

// The reasons a connection that had been made ends with when the server ends it: its goodbye, or
// its silence. The handshake's own failures have reasons of their own.
inline constexpr std::string_view kDisconnectedByServer = "disconnected by server";
inline constexpr std::string_view kConnectionTimedOut = "connection timed out";

class ClientCore {
 public:
  // Connects to the token's addresses in order. Refuses a token naming no server ("connect token
  // names no server"). The client needs no wall clock: it measures the token's lifetime (expire
  // minus create) from the moment it is made, on the `now` values it is given.
  static std::expected<ClientCore, std::string> secured(const ConnectToken& token,
                                                        const ConnectionConfig& config = {});
  // Connects without a token: the client chooses its id (below 2^62; the server refuses the rest).
  static std::expected<ClientCore, std::string> unsecured(const Address& server, std::uint64_t client_id,
                                                          std::uint64_t protocol_id = kProtocolId,
                                                          const ConnectionConfig& config = {});

  ClientCore(ClientCore&&) noexcept;
  ClientCore& operator=(ClientCore&&) noexcept;
  ~ClientCore();

  // One received datagram, at time `now` (never earlier than the last time given).
  void receive(Time now, std::span<const std::uint8_t> datagram, const Address& from);
  // Starts an update: the byte budget renews, handshake packets go out ten times a second, and
  // time-outs end the attempt or the connection.
  void update(Time now);
  // Writes the channels' packets, and a keep-alive when nothing left for a tenth of a second.
  void flush(Time now);
  // Sends the disconnect notice (ten times) when connected; the reason becomes "disconnected by
  // client" unless there already is one.
  void disconnect(Time now);

  // Queued while connecting, sent once connected; false when disconnected (the message is lost) or
  // when the channel refused it.
  bool send(Channel channel, std::span<const std::uint8_t> message);
  // The next message on a channel. Every channel is read or discarded each update: unread messages
  // past the connection's cap end it ("unread messages exceeded their memory cap").
  std::optional<std::vector<std::uint8_t>> receive_message(Channel channel);
  // Bytes of a channel not yet delivered (see Endpoint::queued_bytes), to pace large sends by.
  std::size_t queued_bytes(Channel channel) const;

  ClientState state() const;
  bool is_connected() const { return state() == ClientState::connected; }
  // Why the connection ended; none while connecting or connected.
  const std::optional<std::string>& disconnect_reason() const;
  double rtt_seconds() const;
  // The server currently being spoken to.
  const Address& server_address() const;
  // The slot the server gave this client, once connected.
  std::uint32_t client_index() const;

  std::span<const Datagram> outbox() const;
  void clear_outbox();
  const TransportCounters& counters() const;

 private:
  struct State;
  explicit ClientCore(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace hv::net::transport
