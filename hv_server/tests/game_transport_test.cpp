// The game transport over real loopback UDP against the connection layer's own client. Loopback
// datagrams are readable as soon as they are sent, so both sides are stepped with simulated elapsed
// time and nothing sleeps.
#include "hv_server/game_transport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "hv_net/transport/client_transport.hpp"
#include "hv_net/transport/connect_token.hpp"
#include "hv_net/transport/udp_socket.hpp"

namespace hv::server {
namespace game_transport_test {
namespace {

using namespace std::chrono_literals;
using net::transport::Address;
using net::transport::Channel;
using net::transport::ClientTransport;
using net::transport::UdpSocket;

// Each simulated step advances the clients and the server by this much time. Loopback datagrams
// are already readable when sent, so the value only feeds the connection layer's timers and
// nothing waits on it.
constexpr auto kTick = 16ms;

// The secured servers and the connect tokens in secured_client both take their key from this one
// function, so a token is issued under the same key the server is opened with.
net::transport::Key32 test_key() {
  std::array<std::uint8_t, 32> b{};
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(31 + 3 * i);
  return net::transport::Key32(b);
}

// A port on 127.0.0.1 that was free a moment ago: a secured server must know its own public
// address before it binds.
std::uint16_t free_port(const char* ip = "127.0.0.1") {
  // Binding port 0 lets the system choose a free port. The probe is destroyed on return, and
  // callers bind the port it reported. A failed probe records a test failure and yields port 0.
  auto probe = UdpSocket::bind(*Address::parse_ip(ip, 0));
  EXPECT_TRUE(probe);
  return probe ? probe->local_address()->port() : 0;
}

// The result is dereferenced without a check, since a literal IPv4 address with any port is
// expected to parse.
Address loopback(std::uint16_t port) { return *Address::parse_ip("127.0.0.1", port); }

std::unique_ptr<ClientTransport> secured_client(const Address& server, std::uint64_t id,
                                                const net::transport::UserData& user_data) {
  // The token is built from the current wall-clock time. It expires thirty seconds later, carries
  // a five-second timeout, lists only the given server and embeds user_data. It is issued under
  // test_key, the key the secured server is opened with.
  const auto wall = *net::transport::system_unix_time();
  net::transport::TokenRequest r;
  r.client_id = id;
  r.create_time = wall.seconds;
  r.expire_time = wall.seconds + 30;
  r.timeout_seconds = 5;
  r.server_addresses = {server};
  r.user_data = user_data;
  auto token = net::transport::issue_connect_token(r, test_key());
  EXPECT_TRUE(token);
  auto client = ClientTransport::secured(*UdpSocket::bind(loopback(0)), *token);
  EXPECT_TRUE(client) << client.error();
  return std::make_unique<ClientTransport>(std::move(*client));
}

std::unique_ptr<ClientTransport> unsecured_client(const Address& server, std::uint64_t id) {
  // An unsecured client has no token. It names the server address and the id it claims directly.
  auto client = ClientTransport::unsecured(*UdpSocket::bind(loopback(0)), server, id);
  EXPECT_TRUE(client) << client.error();
  return std::make_unique<ClientTransport>(std::move(*client));
}

// One tick of everything: clients first, then the server's update and flush as the session runs it.
void step(ServerTransport& server, std::span<const std::unique_ptr<ClientTransport>> clients) {
  // Clients update and send before the server runs, so their packets from this tick are already
  // waiting when the server updates. Any client update that reports something stops the step.
  for (const auto& c : clients) {
    ASSERT_FALSE(c->update(kTick));
    c->send_packets();
  }
  server.update_transport(kTick);
  // Flushing after the update queues the server's replies, such as handshake responses. The
  // clients read them in the next step.
  server.send_pending_packets();
}

// Steps until every client is connected and the server lists them all.
void connect_all(ServerTransport& server, std::span<const std::unique_ptr<ClientTransport>> clients) {
  // The budget is 200 steps, which is 3.2 simulated seconds at 16 ms. Both sides are checked,
  // because a client can count itself connected before the server lists it. The check runs before
  // stepping, so an already connected set costs no step.
  for (int i = 0; i < 200; ++i) {
    const bool all = std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->is_connected(); });
    if (all && server.connected_client_ids().size() == clients.size()) return;
    step(server, clients);
  }
  // FAIL only returns from this helper. That is why every caller checks HasFailure() right after
  // connect_all.
  FAIL() << "clients did not connect";
}

void send(ClientTransport& client, Channel channel, const net::ClientMessage& message) {
  // Encodes with the network layer's client codec. An ASSERT inside this void helper returns only
  // from the helper.
  ASSERT_TRUE(client.send(channel, net::encode_client_message(message)));
}

net::ClientMessage inputs(std::uint32_t seq) {
  net::InputSample sample;
  // The seq carries the sender's index, so the grouping test can tell apart the two clients'
  // inputs in its expected list.
  sample.seq = seq;
  sample.throttle = 0.5;
  return net::client_msg::Inputs{{sample}};
}

ServerTransport open_secured_on_free_port(int max_clients = 4) {
  const std::uint16_t port = free_port();
  // The socket is bound to the same loopback address that is published. The address the tokens in
  // secured_client list is then the one the server can actually be reached at.
  auto server = ServerTransport::open_secure_transport(loopback(port), loopback(port), max_clients, test_key());
  EXPECT_TRUE(server) << server.error();
  return std::move(*server);
}

ServerTransport open_unsecured_on_free_port(int max_clients = 4) {
  // Port 0 is enough here, because an unsecured server reports its socket's real address, as the
  // first test checks.
  auto server = ServerTransport::open_unsecured_transport(loopback(0), max_clients);
  EXPECT_TRUE(server) << server.error();
  return std::move(*server);
}

TEST(GameTransport, PublicAddressIsTheSocketsOwnUnsecuredAndTheGivenOneSecured) {
  // Bound on the wildcard address, the unsecured server reports the wildcard address as given. It
  // is not turned into a loopback address.
  const std::uint16_t port = free_port("0.0.0.0");
  auto unsecured = ServerTransport::open_unsecured_transport(*Address::parse_ip("0.0.0.0", port), 4);
  ASSERT_TRUE(unsecured) << unsecured.error();
  EXPECT_FALSE(unsecured->secured());
  EXPECT_EQ(unsecured->transport_public_address().to_string(), fmt::format("0.0.0.0:{}", port));

  // Port 0: the system's choice shows.
  auto chosen = ServerTransport::open_unsecured_transport(loopback(0), 4);
  ASSERT_TRUE(chosen);
  EXPECT_NE(chosen->transport_public_address().port(), 0);
  // The reported address is the connection layer's own local address, including the port the
  // system chose.
  EXPECT_EQ(chosen->transport_public_address(), *chosen->connection_layer().local_address());

  // The published address is not local. A secured server reports it unchanged, even though its
  // socket is bound to loopback port 0.
  const Address published = *Address::parse("203.0.113.9:27015");
  auto secured = ServerTransport::open_secure_transport(loopback(0), published, 4, test_key());
  ASSERT_TRUE(secured) << secured.error();
  EXPECT_TRUE(secured->secured());
  EXPECT_EQ(secured->transport_public_address(), published);
}

TEST(GameTransport, OpeningFailuresComeBackAsText) {
  // This first server holds the port, so opening either kind of server on the same address must
  // fail. The failure comes back as error text, not as an exception.
  auto taken = ServerTransport::open_unsecured_transport(loopback(0), 4);
  ASSERT_TRUE(taken);
  const Address busy = taken->transport_public_address();

  auto unsecured = ServerTransport::open_unsecured_transport(busy, 4);
  ASSERT_FALSE(unsecured);
  EXPECT_FALSE(unsecured.error().empty());
  auto secured = ServerTransport::open_secure_transport(busy, busy, 4, test_key());
  ASSERT_FALSE(secured);
  EXPECT_FALSE(secured.error().empty());

  // A creation failure after the bind releases the socket: the port can be bound again at once.
  const std::uint16_t port = free_port();
  // Zero seats is rejected only after the bind. The immediate re-bind below shows that the failed
  // open released the socket.
  auto no_seats = ServerTransport::open_secure_transport(loopback(port), loopback(port), 0, test_key());
  ASSERT_FALSE(no_seats);
  EXPECT_NE(no_seats.error().find("max clients"), std::string::npos) << no_seats.error();
  EXPECT_TRUE(UdpSocket::bind(loopback(port)));
}

// Two clients, secured and unsecured alike: each client's reliable messages come first in their
// order, then its unreliable ones, clients in the layer's order; a payload that does not decode
// and anything sent on the unused channel are left out.
TEST(GameTransport, MessagesArriveGroupedPerClientReliableFirst) {
  // The same scenario runs once for each mode. SCOPED_TRACE labels any failure with the mode it
  // happened in.
  for (const bool is_secured : {true, false}) {
    SCOPED_TRACE(is_secured ? "secured" : "unsecured");
    ServerTransport server = is_secured ? open_secured_on_free_port() : open_unsecured_on_free_port();
    const Address at = server.transport_public_address();
    std::vector<std::unique_ptr<ClientTransport>> clients;
    for (const std::uint64_t id : {101u, 202u})
      clients.push_back(is_secured ? secured_client(at, id, net::transport::pilot_user_data({}))
                                   : unsecured_client(at, id));
    connect_all(server, clients);
    ASSERT_FALSE(HasFailure());
    // The handshake traffic alone must produce no game messages.
    EXPECT_TRUE(server.receive_client_messages().empty());

    // The expected grouping follows the server's client order, not the order the clients sent in,
    // so that order is captured here.
    const std::vector<std::uint64_t> order = server.connected_client_ids();
    for (std::size_t k = 0; k < clients.size(); ++k) {
      ClientTransport& c = *clients[k];
      // The unreliable Inputs is sent first yet expected last. This shows that reliable messages
      // are placed first by channel, not by arrival order.
      send(c, Channel::unreliable, inputs(static_cast<std::uint32_t>(k)));
      ASSERT_TRUE(c.send(Channel::reliable_ordered, std::vector<std::uint8_t>{0xEE, 0x01}));  // no such tag
      send(c, Channel::reliable_ordered, net::client_msg::Ready{});
      // The expected list holds one Ready per client, so this Ready on reliable_unordered is the
      // one that must be dropped.
      send(c, Channel::reliable_unordered, net::client_msg::Ready{});
      // A per-client value, 7 or 8, ties each MapLoaded to its sender.
      send(c, Channel::reliable_ordered, net::client_msg::MapLoaded{static_cast<std::uint32_t>(7 + k)});
      c.send_packets();
    }
    // A single update is enough, because every datagram is already waiting on loopback.
    server.update_transport(kTick);
    const std::vector<ReceivedMessage> got = server.receive_client_messages();

    std::vector<ReceivedMessage> expected;
    for (const std::uint64_t id : order) {
      // Only ids 101 and 202 exist here, so this maps each one back to its send index.
      const std::uint32_t k = id == 101 ? 0 : 1;
      expected.push_back({id, net::client_msg::Ready{}});
      expected.push_back({id, net::client_msg::MapLoaded{7 + k}});
      expected.push_back({id, inputs(k)});
    }
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].client_id, expected[i].client_id) << i;
      EXPECT_TRUE(got[i].message == expected[i].message) << i;
    }
    // Receiving drains the queue: a second call right after returns nothing.
    EXPECT_TRUE(server.receive_client_messages().empty());
  }
}

TEST(GameTransport, TokenPilotIdIsReadOnlyFromHva1UserDataOfASecuredClient) {
  // Both clients carry the same 16 pilot bytes. Only the fourth prefix byte differs, so only the
  // prefix check can decide between them.
  const net::transport::PilotId pilot = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  net::transport::UserData foreign = net::transport::pilot_user_data(pilot);
  foreign[3] = '2';  // "HVA2"

  ServerTransport server = open_secured_on_free_port();
  const Address at = server.transport_public_address();
  std::vector<std::unique_ptr<ClientTransport>> clients;
  clients.push_back(secured_client(at, 1, net::transport::pilot_user_data(pilot)));
  clients.push_back(secured_client(at, 2, foreign));
  connect_all(server, clients);
  ASSERT_FALSE(HasFailure());
  // The layout the backend mints: "HVA1" then the 16 bytes at offsets 4 to 19.
  const auto data = net::transport::pilot_user_data(pilot);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 4, std::begin({'H', 'V', 'A', '1'})));
  // Only client 1 yields an id. Client 2 has the wrong prefix, and client 3 never connected.
  EXPECT_EQ(server.connect_token_pilot_id(1), std::optional<TokenPilotId>(pilot));
  EXPECT_EQ(server.connect_token_pilot_id(2), std::nullopt);
  EXPECT_EQ(server.connect_token_pilot_id(3), std::nullopt);

  ServerTransport open = open_unsecured_on_free_port();
  std::vector<std::unique_ptr<ClientTransport>> plain;
  plain.push_back(unsecured_client(open.transport_public_address(), 1));
  connect_all(open, plain);
  ASSERT_FALSE(HasFailure());
  // An unsecured client has no token, so even a connected one yields no pilot id.
  EXPECT_EQ(open.connect_token_pilot_id(1), std::nullopt);
}

TEST(GameTransport, ServerMessagesReachTheClientOnTheirChannels) {
  ServerTransport server = open_unsecured_on_free_port();
  std::vector<std::unique_ptr<ClientTransport>> clients;
  clients.push_back(unsecured_client(server.transport_public_address(), 55));
  connect_all(server, clients);
  ASSERT_FALSE(HasFailure());

  const net::ServerMessage chat = net::server_msg::ChatLine{"", 0, net::ChatScope::All, "welcome"};
  // The two messages go out on different channels, so each receive below can check its own
  // channel.
  const net::ServerMessage pupil = net::server_msg::PupilInputs{1, -2, 3, true};
  server.send_reliable(55, chat);
  server.send_unreliable(55, pupil);
  server.send_reliable(56, chat);  // not connected: dropped
  server.send_pending_packets();
  // One client update reads both messages, because the server flushed before it.
  ASSERT_FALSE(clients[0]->update(kTick));

  auto reliable = clients[0]->receive(Channel::reliable_ordered);
  ASSERT_TRUE(reliable);
  EXPECT_TRUE(net::decode_server_message(*reliable) == chat);
  auto unreliable = clients[0]->receive(Channel::unreliable);
  ASSERT_TRUE(unreliable);
  EXPECT_TRUE(net::decode_server_message(*unreliable) == pupil);
  // The reliable message is delivered once. A second receive on the same channel finds nothing.
  EXPECT_FALSE(clients[0]->receive(Channel::reliable_ordered));

  // Only a connected client has a time since its last packet. An unknown id yields nullopt and a
  // round trip of 0.0.
  ASSERT_TRUE(server.seconds_since_last_packet(55));
  EXPECT_GE(*server.seconds_since_last_packet(55), 0.0);
  EXPECT_EQ(server.seconds_since_last_packet(56), std::nullopt);
  EXPECT_EQ(server.client_round_trip_s(56), 0.0);
}

TEST(GameTransport, DisconnectedClientGetsNothingMoreAndLeavesTheList) {
  ServerTransport server = open_unsecured_on_free_port();
  std::vector<std::unique_ptr<ClientTransport>> clients;
  clients.push_back(unsecured_client(server.transport_public_address(), 9));
  connect_all(server, clients);
  ASSERT_FALSE(HasFailure());

  server.disconnect_client(9);
  // Disconnecting twice or disconnecting an unknown id must not fail. The server state is checked
  // only through the list at the end.
  server.disconnect_client(9);  // already disconnecting
  server.disconnect_client(10);  // unknown
  // Both sends come after the disconnect, and the client must never receive them, as checked
  // below.
  server.send_reliable(9, net::server_msg::ChatLine{"", 0, net::ChatScope::All, "too late"});
  server.send_unreliable(9, net::server_msg::PupilInputs{});
  server.send_pending_packets();

  // Up to 20 steps let the disconnect reach the client. The loop stops as soon as the client sees
  // it.
  for (int i = 0; i < 20 && clients[0]->is_connected(); ++i) step(server, clients);
  EXPECT_EQ(clients[0]->disconnect_reason(), "disconnected by server");
  EXPECT_FALSE(clients[0]->receive(Channel::reliable_ordered));
  EXPECT_FALSE(clients[0]->receive(Channel::unreliable));
  EXPECT_TRUE(server.connected_client_ids().empty());
}

TEST(GameTransport, OneEncodedPayloadGoesToSeveralClientsUnreliably) {
  ServerTransport server = open_unsecured_on_free_port();
  std::vector<std::unique_ptr<ClientTransport>> clients;
  clients.push_back(unsecured_client(server.transport_public_address(), 3));
  clients.push_back(unsecured_client(server.transport_public_address(), 4));
  connect_all(server, clients);
  ASSERT_FALSE(HasFailure());

  // One payload is encoded once and shared by every send. Id 5 is not connected, so its copy is
  // dropped.
  net::Snapshot snapshot;
  snapshot.tick = 41;
  const std::vector<std::uint8_t> payload = net::encode_server_message(snapshot);
  for (const std::uint64_t id : {3, 4, 5}) server.send_unreliable_payload(id, payload);  // 5: not connected
  server.send_pending_packets();
  for (auto& client : clients) {
    ASSERT_FALSE(client->update(kTick));
    auto got = client->receive(Channel::unreliable);
    ASSERT_TRUE(got);
    // Each client receives the exact bytes, unchanged, and nothing on the reliable channel.
    EXPECT_EQ(*got, payload);
    EXPECT_FALSE(client->receive(Channel::reliable_ordered));
  }
}

}  // namespace
}  // namespace game_transport_test
}  // namespace hv::server
