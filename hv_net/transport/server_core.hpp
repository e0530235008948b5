// The server side of the connection layer without sockets: answers handshakes (secured with connect
// tokens, or unsecured), holds up to `max_clients` connections with their message channels, sends
// keep-alives, times clients out, and protects itself from floods. The caller feeds it datagrams and
// the time, and sends what lands in its outbox.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hv_net/transport/address.hpp"
#include "hv_net/transport/config.hpp"
#include "hv_net/transport/connect_token.hpp"
#include "hv_net/transport/crypto.hpp"
#include "hv_net/transport/datagram.hpp"

namespace hv::net::transport {

inline constexpr int kMaxServerClients = 1024;
// Client ids from here up belong to the server's bots; an unsecured client may not take them.
inline constexpr std::uint64_t kFirstBotClientId = std::uint64_t{1} << 62;

struct ServerSettings {
  std::uint64_t protocol_id = kProtocolId;
  int max_clients = 0;
  // The address clients are told to reach; a secured server only accepts tokens that name it.
  Address public_address;
  // The time the core is made; later time comes from the `now` values.
  UnixTime wall;
  // Secured with this key (from configuration, never built in); unsecured when absent.
  std::optional<Key32> private_key;
  ConnectionConfig connection;
  // The caller's time between updates. Besides their count, the work packets from outside any
  // connection may cost in an update is bounded by it: handshakes are answered only during the
  // first sixteenth of it after reading begins (later ones are dropped unexamined), and the socket is
  // read for at most three twentieths; so no flood, from however many addresses, pushes the
  // caller's tick past its interval. 1 ms and 2.5 ms at 60 updates a second.
  Time update_interval = std::chrono::nanoseconds(16'666'667);
  // Measures that work; the system's monotonic clock when none is given.
  WorkClock work_clock = nullptr;
};

class ServerCore {
 public:
  static std::expected<ServerCore, std::string> create(const ServerSettings& settings);

  ServerCore(ServerCore&&) noexcept;
  ServerCore& operator=(ServerCore&&) noexcept;
  ~ServerCore();

  // One received datagram at time `now` (never earlier than the last time given). Anything that is
  // not a well-formed, authentic packet for this server is dropped and counted.
  void receive(Time now, std::span<const std::uint8_t> datagram, const Address& from);
  // Starts an update: byte and receive budgets renew; requested disconnections are carried out
  // (with the disconnect notice), and silent clients are timed out.
  void update(Time now);
  // Writes every connection's packets, and keep-alives to connections idle for a tenth of a second.
  void flush(Time now);

  // Ids of the connected clients, in slot order.
  std::vector<std::uint64_t> connected_client_ids() const;
  bool is_connected(std::uint64_t client_id) const;
  // False for an unknown or departing client, or a message the channel refused.
  bool send(std::uint64_t client_id, Channel channel, std::span<const std::uint8_t> message);
  // Bytes of a channel to the client not yet delivered (see Endpoint::queued_bytes); 0 for an
  // unknown id. A server sending more than a client's link carries paces itself by it.
  std::size_t queued_bytes(std::uint64_t client_id, Channel channel) const;
  // The next message the client sent on a channel. The application reads or discards every channel
  // of every client each update: unread messages past the connection's cap end it.
  std::optional<std::vector<std::uint8_t>> receive_message(std::uint64_t client_id, Channel channel);
  // Seconds since the last authenticated packet of that client; none for an unknown id.
  std::optional<double> seconds_since_last_packet(std::uint64_t client_id) const;
  // The client's round-trip estimate; 0 for an unknown id.
  double rtt_seconds(std::uint64_t client_id) const;
  // The user data of the client's connect token; none for an unknown id or an unsecured server.
  std::optional<UserData> user_data(std::uint64_t client_id) const;
  std::optional<Address> client_address(std::uint64_t client_id) const;
  // Marks a client for disconnection; the next update sends the notice and frees its slot.
  void disconnect(std::uint64_t client_id);

  bool is_secured() const;
  const Address& public_address() const;
  int max_clients() const;
  // The most datagrams one update handles; the socket shell stops reading there. A connected
  // client's packets are never dropped for this bound (each client has its own receive budget),
  // only handshake packets are.
  std::size_t max_datagrams_per_update() const;
  std::size_t datagrams_this_update() const;
  // The longest the socket shell reads in one update, and the clock it measures that by.
  Time read_time_per_update() const;
  Time work_time() const;
  // Whether a connected client sends from this address: its packets are handled before handshakes.
  bool holds_address(const Address& address) const;

  std::span<const Datagram> outbox() const;
  void clear_outbox();
  const TransportCounters& counters() const;

 private:
  struct State;
  explicit ServerCore(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace hv::net::transport
