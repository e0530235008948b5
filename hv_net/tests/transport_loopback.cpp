// The socket shells over real loopback UDP, IPv4 and IPv6. Loopback datagrams are readable as soon
// as they are sent, so the test steps both sides with simulated elapsed time and never sleeps.
#include <gtest/gtest.h>

#include <cstdio>

#include "hv_net/transport/client_transport.hpp"
#include "hv_net/transport/packet_codec.hpp"
#include "hv_net/transport/server_transport.hpp"

namespace hv::net::transport {
namespace transport_loopback {
namespace {

using namespace std::chrono_literals;

// Byte i is 200 - i. The same key issues the token and is the server's private key, which the
// secured handshake needs.
Key32 loopback_key() {
  std::array<std::uint8_t, 32> b{};
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(200 - i);
  return Key32(b);
}

// Byte i is k*7 + i modulo 256, so messages with different k differ and a wrong order fails the
// comparisons.
std::vector<std::uint8_t> message(std::uint32_t k, std::size_t size) {
  std::vector<std::uint8_t> m(size);
  for (std::size_t i = 0; i < size; ++i) m[i] = static_cast<std::uint8_t>(k * 7 + i);
  return m;
}

// Runs one connect, exchange and disconnect over `host`. When `secured` is set, the server gets a
// private key and the client a connect token; otherwise the client uses the unsecured handshake
// with id 4242.
void exchange_over(const char* host, bool secured) {
  const UnixTime wall = *system_unix_time();
  // Port 0 lets the system choose a free port, and local_address reads it back so the token and
  // the client can name it.
  auto server_socket = UdpSocket::bind(*Address::parse_ip(host, 0));
  ASSERT_TRUE(server_socket) << server_socket.error().message();
  const Address server_address = *server_socket->local_address();
  ASSERT_NE(server_address.port(), 0);

  ServerSettings settings;
  settings.max_clients = 4;
  settings.public_address = server_address;
  settings.wall = wall;
  if (secured) settings.private_key = loopback_key();
  auto server = ServerTransport::open(std::move(*server_socket), settings);
  ASSERT_TRUE(server) << server.error();
  EXPECT_EQ(server->public_address(), server_address);

  auto client_socket = UdpSocket::bind(*Address::parse_ip(host, 0));
  ASSERT_TRUE(client_socket) << client_socket.error().message();
  // Starts as an empty error so it can be declared before either branch assigns a factory result.
  std::expected<ClientTransport, std::string> client = std::unexpected(std::string());
  const std::uint64_t id = 4242;
  if (secured) {
    TokenRequest r;
    r.client_id = id;
    r.create_time = wall.seconds;
    // The token expires 30 seconds after the wall time the server was given, and it names only
    // this server.
    r.expire_time = wall.seconds + 30;
    r.timeout_seconds = 5;
    r.server_addresses = {server_address};
    r.user_data = pilot_user_data(PilotId{7});
    // The issued token goes through base64 and back, so the client uses the form a text-delivered
    // token would have.
    auto token = ConnectToken::from_base64(issue_connect_token(r, loopback_key())->to_base64());
    ASSERT_TRUE(token);
    client = ClientTransport::secured(std::move(*client_socket), *token);
  } else {
    client = ClientTransport::unsecured(std::move(*client_socket), server_address, id);
  }
  ASSERT_TRUE(client) << client.error();
  EXPECT_EQ(client->server_address(), server_address);

  const std::vector<std::uint8_t> large = message(99, 20'000);
  std::uint32_t to_server = 0, to_client = 0, sent = 0;
  bool got_large = false, got_unreliable = false;
  // Bounded at 2000 steps of 16 ms. The loop ends early once 50 messages have gone each way and
  // both the large message and an unreliable one have arrived.
  for (int step = 0; step < 2000 && !(to_server == 50 && to_client == 50 && got_large && got_unreliable); ++step) {
    ASSERT_FALSE(client->update(16ms));
    ASSERT_FALSE(server->update(16ms));
    // Sending starts only when both sides see the connection and the server lists exactly this
    // client.
    if (client->is_connected() && server->connected_client_ids() == std::vector<std::uint64_t>{id}) {
      if (sent < 50) {
        client->send(Channel::reliable_ordered, message(sent, 100));
        server->send(id, Channel::reliable_ordered, message(sent, 200));
        // The 20,000-byte message follows the first 200-byte one on the same ordered channel.
        if (sent == 0) server->send(id, Channel::reliable_ordered, large);
        ++sent;
      }
      // An unreliable 5,000-byte message goes every step; only one needs to arrive.
      server->send(id, Channel::unreliable, message(1, 5000));
    }
    while (auto m = server->receive(id, Channel::reliable_ordered)) ASSERT_EQ(*m, message(to_server++, 100));
    while (auto m = client->receive(Channel::reliable_ordered)) {
      // The large message is told apart by size (20,000 against 200) and does not count toward
      // to_client.
      if (m->size() == large.size()) {
        ASSERT_EQ(*m, large);
        got_large = true;
        continue;
      }
      ASSERT_EQ(*m, message(to_client++, 200));
    }
    while (auto m = client->receive(Channel::unreliable)) got_unreliable = *m == message(1, 5000);
    // Sends after reading, so anything queued this step leaves before the next update.
    client->send_packets();
    server->send_packets();
  }
  EXPECT_EQ(to_server, 50u);
  EXPECT_EQ(to_client, 50u);
  EXPECT_TRUE(got_large);
  EXPECT_TRUE(got_unreliable);
  // No relay sits between them, so the server sees the client's own socket address.
  EXPECT_EQ(server->client_address(id), *client->local_address());
  // Only a secured client carries user data, taken from its token.
  if (secured)
    EXPECT_EQ(pilot_id_from_user_data(*server->user_data(id)), PilotId{7});
  else
    EXPECT_FALSE(server->user_data(id));

  client->disconnect();
  EXPECT_EQ(client->disconnect_reason(), "disconnected by client");
  // Gives the server up to 10 updates to notice the disconnect.
  for (int step = 0; step < 10 && !server->connected_client_ids().empty(); ++step) ASSERT_FALSE(server->update(16ms));
  EXPECT_TRUE(server->connected_client_ids().empty());
}

// The work clock of the flood test: each reading moves it on by `g_step`.
Time g_work{};
Time g_step{};
// Each reading adds g_step to g_work and returns the result. While g_step is zero the clock stands
// still and no window can run out.
Time stepping_clock() { return g_work += g_step; }

// A flood of requests queued ahead of a connected client's packet: the client's message arrives in
// that same update, the flood is dropped once the handshake window has closed, and reading ends
// with the read window, leaving the rest in the socket for the next updates.
TEST(Loopback, AFloodAheadOfAClientDelaysNeitherItNorTheUpdate) {
  // Resets the shared clock so the test does not depend on the state earlier tests left behind.
  g_work = Time{};
  g_step = Time{};
  auto server_socket = UdpSocket::bind(*Address::parse_ip("127.0.0.1", 0));
  ASSERT_TRUE(server_socket);
  ServerSettings settings;
  settings.max_clients = 4;
  settings.public_address = *server_socket->local_address();
  settings.wall = *system_unix_time();
  settings.work_clock = stepping_clock;
  auto server = ServerTransport::open(std::move(*server_socket), settings);
  ASSERT_TRUE(server) << server.error();
  auto client = ClientTransport::unsecured(*UdpSocket::bind(*Address::parse_ip("127.0.0.1", 0)),
                                           settings.public_address, 9);
  ASSERT_TRUE(client);
  // Connects while the stepping clock stands still, so only the step count bounds the handshake.
  for (int step = 0; step < 100 && !(client->is_connected() && !server->connected_client_ids().empty()); ++step) {
    client->update(16ms);
    server->update(16ms);
    server->send_packets();
  }
  ASSERT_TRUE(client->is_connected());

  // Forty ports, each within its own allowance: only the update's window can stop them.
  std::vector<UdpSocket> flooders;
  // Binding each socket to port 0 gives forty distinct source addresses.
  for (int i = 0; i < 40; ++i) flooders.push_back(*UdpSocket::bind(*Address::parse_ip("127.0.0.1", 0)));
  KxPublicKey key{};
  const auto flood = [&](int each) {
    for (int n = 0; n < each; ++n)
      for (std::size_t i = 0; i < flooders.size(); ++i)
        ASSERT_FALSE(flooders[i].send_to(settings.public_address, write_unsecured_request(kProtocolId, 500 + i, key)));
  };
  // One request from each socket, client ids 500 + i, queued ahead of the client's packet.
  flood(1);
  ASSERT_TRUE(client->send(Channel::reliable_ordered, message(5, 64)));
  client->send_packets();
  // Every reading of the clock is 1.5 ms later: the handshake window (1 ms at 60 Hz) is over at its
  // first look, and the read window (2.5 ms) after one read.
  g_step = 1500us;
  const auto before = server->core().counters();
  server->update(16ms);
  EXPECT_EQ(server->receive(9, Channel::reliable_ordered), message(5, 64));
  // All 40 requests are counted over budget, yet the client's message from the same update was
  // delivered.
  EXPECT_EQ(server->core().counters().over_budget - before.over_budget, 40u);

  flood(5);
  // Five requests from each of forty sockets make 200 datagrams; the count is taken before the
  // update that reads them.
  std::uint64_t read = server->core().counters().datagrams_received;
  server->update(16ms);
  const std::uint64_t first = server->core().counters().datagrams_received - read;
  EXPECT_GT(first, 0u);
  EXPECT_LT(first, 200u) << "the read went on past its window";
  for (int i = 0; i < 10; ++i) server->update(16ms);
  // Counted from before the second flood, so at least all 200 have been read by now.
  EXPECT_GE(server->core().counters().datagrams_received - read, 200u) << "the later updates read the rest";
}

TEST(Loopback, SecuredExchangeOverIpv4) { exchange_over("127.0.0.1", true); }
TEST(Loopback, UnsecuredExchangeOverIpv4) { exchange_over("127.0.0.1", false); }

// Machines without IPv6 (some containers) cannot bind ::1; the test says so and passes.
bool ipv6_loopback_available() {
  // Port 0 is enough, and the probe socket closes when it goes out of scope.
  auto probe = UdpSocket::bind(*Address::parse_ip("::1", 0));
  if (!probe) {
    std::printf("note: IPv6 loopback unavailable on this machine (%s); the IPv6 exchange is not run\n",
                probe.error().message().c_str());
    return false;
  }
  return true;
}

TEST(Loopback, SecuredExchangeOverIpv6) {
  if (ipv6_loopback_available()) exchange_over("::1", true);
}
TEST(Loopback, UnsecuredExchangeOverIpv6) {
  if (ipv6_loopback_available()) exchange_over("::1", false);
}

TEST(Loopback, ClientRefusesServerItsSocketCannotReach) {
  auto socket = UdpSocket::bind(*Address::parse_ip("127.0.0.1", 0));
  ASSERT_TRUE(socket);
  // An IPv4 socket paired with an IPv6 server must fail at creation, before any packet is sent.
  auto client = ClientTransport::unsecured(std::move(*socket), *Address::parse("[::1]:27015"), 1);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error(), "an IPv4 socket cannot reach the IPv6 server [::1]:27015");
}

TEST(Loopback, TokenNamingNoServerIsRefused) {
  TokenRequest r;
  r.server_addresses = {*Address::parse("127.0.0.1:1")};
  r.expire_time = 10;
  auto token = *issue_connect_token(r, loopback_key());
  // The addresses are cleared after issuing, and from_bytes accepts a token with none. The refusal
  // must therefore come from ClientTransport::secured.
  token.server_addresses.clear();
  auto parsed = ConnectToken::from_bytes(token.to_bytes());
  ASSERT_TRUE(parsed);
  auto socket = UdpSocket::bind(*Address::parse_ip("127.0.0.1", 0));
  ASSERT_TRUE(socket);
  auto client = ClientTransport::secured(std::move(*socket), *parsed);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error(), "connect token names no server");
}

}  // namespace
}  // namespace transport_loopback
}  // namespace hv::net::transport
