// The socket shells over real loopback UDP through a seeded impairment relay (loss, duplication,
// reordering, jitter, a bandwidth limit) that sits between a client and the server, and many
// clients at once. Loopback datagrams are readable as soon as they are sent, so every side is
// stepped with simulated frame times: nothing sleeps and each run is bounded in frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

#include "hv_net/tests/transport_sim.hpp"
#include "hv_net/transport/client_transport.hpp"
#include "hv_net/transport/server_transport.hpp"

namespace hv::net::transport {
namespace transport_relay {
namespace {

using namespace std::chrono_literals;
using test::LinkParams;

constexpr Time kFrame = 16ms;

Key32 relay_key() {
  std::array<std::uint8_t, 32> b{};
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(90 + 3 * i);
  return Key32(b);
}

std::vector<std::uint8_t> numbered(std::uint32_t k, std::size_t size) {
  std::vector<std::uint8_t> m(size, static_cast<std::uint8_t>(k * 13));
  std::memcpy(m.data(), &k, 4);
  return m;
}

std::uint32_t number_of(const std::vector<std::uint8_t>& m) {
  std::uint32_t k = 0;
  std::memcpy(&k, m.data(), 4);
  return k;
}

// One socket between a client and the server: what the client sends it goes to the server after the
// simulated link's loss, copies, delays and bandwidth, and back the same way. The server sees the
// relay's address as the client's.
class Relay {
 public:
  Relay(const Address& server, std::uint64_t seed, LinkParams to_server, LinkParams to_client)
      : socket_(*UdpSocket::bind(*Address::parse_ip("127.0.0.1", 0))), server_(server), net_(seed) {
    net_.set_link(kClientSide, kServerSide, to_server);
    net_.set_link(kServerSide, kClientSide, to_client);
  }

  Address address() const { return *socket_.local_address(); }

  // Takes every waiting datagram onto the simulated link at `now`, and sends on what is due by then.
  void pump(Time now) {
    std::array<std::uint8_t, 2048> buffer{};
    for (;;) {
      auto got = socket_.receive_from(buffer);
      ASSERT_TRUE(got) << got.error().message();
      if (!*got) break;
      const auto bytes = std::span<const std::uint8_t>(buffer.data(), (*got)->size);
      ASSERT_LE(bytes.size(), kMaxDatagramBytes) << "a datagram over the cap crossed the relay";
      if ((*got)->from == server_) {
        net_.send(now, kServerSide, kClientSide, bytes);
      } else {
        client_ = (*got)->from;
        net_.send(now, kClientSide, kServerSide, bytes);
      }
    }
    net_.deliver_until(now, [&](Time, const Address&, const Address& to, std::span<const std::uint8_t> bytes) {
      if (to == kServerSide)
        (void)socket_.send_to(server_, bytes);
      else if (client_)
        (void)socket_.send_to(*client_, bytes);
    });
  }

  // Sends bytes to the server from the client's address as the server knows it.
  void forge_to_server(std::span<const std::uint8_t> bytes) { (void)socket_.send_to(server_, bytes); }

 private:
  inline static const Address kClientSide = test::sim_address(1, 1);
  inline static const Address kServerSide = test::sim_address(2, 2);
  UdpSocket socket_;
  Address server_;
  std::optional<Address> client_;
  test::SimNetwork net_;
};

// A secured server on loopback whose clients reach it through relays (its public address is the
// relay's, as a token names it).
struct RelayedPair {
  std::optional<ServerTransport> server;
  std::optional<Relay> relay;
  std::optional<ClientTransport> client;
  Time now{};
  static constexpr std::uint64_t kId = 31;

  RelayedPair(std::uint64_t seed, LinkParams to_server, LinkParams to_client, std::int32_t timeout_seconds = 10) {
    auto socket = UdpSocket::bind(*Address::parse_ip("127.0.0.1", 0));
    const Address server_address = *socket->local_address();
    relay.emplace(server_address, seed, to_server, to_client);
    ServerSettings settings;
    settings.max_clients = 4;
    settings.public_address = relay->address();
    settings.wall = *system_unix_time();
    settings.private_key = relay_key();
    server.emplace(*ServerTransport::open(std::move(*socket), settings));
    TokenRequest r;
    r.client_id = kId;
    r.create_time = settings.wall.seconds;
    r.expire_time = settings.wall.seconds + 120;
    r.timeout_seconds = timeout_seconds;
    r.server_addresses = {relay->address()};
    client.emplace(*ClientTransport::secured(*UdpSocket::bind(*Address::parse_ip("127.0.0.1", 0)),
                                             *issue_connect_token(r, relay_key())));
  }

  // One frame: the relay hands over what is due, both sides read and update, `between` runs, both
  // send, and the relay takes what they sent.
  template <typename F>
  void frame(F&& between) {
    now += kFrame;
    relay->pump(now);
    EXPECT_FALSE(client->update(kFrame));
    EXPECT_FALSE(server->update(kFrame));
    between();
    client->send_packets();
    server->send_packets();
    relay->pump(now);
  }
  bool connect(int max_frames = 600) {
    for (int f = 0; f < max_frames; ++f) {
      if (client->is_connected() && server->connected_client_ids() == std::vector<std::uint64_t>{kId}) return true;
      frame([] {});
    }
    return false;
  }
};

// Both reliable channels, both ways, through 25 % loss with duplicates, reordering, jitter and a
// 10 Mbit/s limit: every message arrives exactly once, those of the ordered channel in order.
TEST(Relay, ReliableChannelsDeliverExactlyOnceThroughALossyLink) {
  const LinkParams link{0.25, 0.10, 20ms, 40ms, 0.10, 100ms, 1'250'000.0, 28};
  RelayedPair p(41, link, link);
  ASSERT_TRUE(p.connect());
  constexpr std::uint32_t kOrdered = 1500, kUnordered = 300, kBig = 700;
  const std::vector<std::uint8_t> big = numbered(kBig, 200'000);
  auto ordered_message = [&](std::uint32_t k) { return k == kBig ? big : numbered(k, 20 + k % 200); };
  std::uint32_t sent = 0;
  std::uint32_t ordered_next[2] = {0, 0};
  std::set<std::uint32_t> unordered[2];
  std::uint32_t unreliable[2] = {0, 0};
  auto take = [&](int side, Channel channel) {
    return side == 0 ? p.client->receive(channel) : p.server->receive(RelayedPair::kId, channel);
  };
  int frames = 0;
  for (; frames < 4000; ++frames) {
    const bool done = ordered_next[0] == kOrdered && ordered_next[1] == kOrdered && unordered[0].size() == kUnordered &&
                      unordered[1].size() == kUnordered;
    if (done) break;
    p.frame([&] {
      for (int i = 0; i < 15 && sent < kOrdered; ++i, ++sent) {
        ASSERT_TRUE(p.client->send(Channel::reliable_ordered, ordered_message(sent)));
        ASSERT_TRUE(p.server->send(RelayedPair::kId, Channel::reliable_ordered, ordered_message(sent)));
        if (sent < kUnordered) {
          ASSERT_TRUE(p.client->send(Channel::reliable_unordered, numbered(sent, 50)));
          ASSERT_TRUE(p.server->send(RelayedPair::kId, Channel::reliable_unordered, numbered(sent, 50)));
        }
      }
      p.client->send(Channel::unreliable, numbered(static_cast<std::uint32_t>(frames), 1000));
      p.server->send(RelayedPair::kId, Channel::unreliable, numbered(static_cast<std::uint32_t>(frames), 1000));
      for (int side = 0; side < 2; ++side) {
        while (auto m = take(side, Channel::reliable_ordered)) {
          ASSERT_EQ(number_of(*m), ordered_next[side]) << "out of order or repeated";
          ASSERT_EQ(*m, ordered_message(ordered_next[side]));
          ++ordered_next[side];
        }
        while (auto m = take(side, Channel::reliable_unordered)) {
          ASSERT_TRUE(unordered[side].insert(number_of(*m)).second) << "delivered twice";
          ASSERT_EQ(*m, numbered(number_of(*m), 50));
        }
        while (take(side, Channel::unreliable)) ++unreliable[side];
      }
    });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(p.client->is_connected()) << *p.client->disconnect_reason();
  }
  std::printf("through 25 %% loss: %u + %u reliable messages each way in %.1f simulated seconds; "
              "%u and %u unreliable ones arrived\n",
              kOrdered, kUnordered, frames * 0.016, unreliable[0], unreliable[1]);
  EXPECT_EQ(ordered_next[0], kOrdered);
  EXPECT_EQ(ordered_next[1], kOrdered);
  EXPECT_EQ(unordered[0].size(), kUnordered);
  EXPECT_EQ(unordered[1].size(), kUnordered);
  EXPECT_GT(unreliable[0], 0u);
  EXPECT_GT(unreliable[1], 0u);
}

// The 300 KB transfer over real sockets: 10 Mbit/s, 25 ms each way, 2 % loss. The statistics come
// from the simulated suite; here a few seeds show the shells and the relay change nothing, with a
// generous bound.
TEST(Relay, LargeMessageOverAThinLink) {
  for (std::uint64_t seed : {51, 52, 53}) {
    const LinkParams link{0.02, 0.0, 25ms, Time{}, 0.0, 100ms, 1'250'000.0, 28};
    RelayedPair p(seed, link, link);
    ASSERT_TRUE(p.connect());
    std::vector<std::uint8_t> message(300'000);
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 7 + seed);
    std::optional<Time> started;
    std::optional<Time> finished;
    std::uint32_t unreliable_sent = 0, unreliable_got = 0;
    for (int f = 0; f < 600 && !finished; ++f) {
      p.frame([&] {
        if (f == 60) {
          ASSERT_TRUE(p.server->send(RelayedPair::kId, Channel::reliable_ordered, message));
          started = p.now;
        }
        if (p.server->send(RelayedPair::kId, Channel::unreliable, numbered(static_cast<std::uint32_t>(f), 1000)) && started)
          ++unreliable_sent;
        while (auto m = p.client->receive(Channel::unreliable)) unreliable_got += started && number_of(*m) >= 60;
        if (auto m = p.client->receive(Channel::reliable_ordered)) {
          EXPECT_EQ(*m, message);
          finished = p.now;
        }
      });
    }
    ASSERT_TRUE(finished);
    const double seconds = std::chrono::duration<double>(*finished - *started).count();
    std::printf("300 KB through the relay, seed %llu: %.3f s; %u of %u unreliable messages meanwhile\n",
                static_cast<unsigned long long>(seed), seconds, unreliable_got, unreliable_sent);
    EXPECT_LE(seconds, 1.0);
    EXPECT_GE(unreliable_got, unreliable_sent / 2);
  }
}

// Junk sent to the server from the client's own address, 3,000 datagrams a second for longer than
// the time-out (the simulated suite floods harder than a socket's default buffer holds between two
// updates): the connection and its traffic carry on.
TEST(Relay, ForgedDatagramsFromTheClientsAddressOverRealSockets) {
  RelayedPair p(61, LinkParams{0, 0, 5ms}, LinkParams{0, 0, 5ms}, 3);
  ASSERT_TRUE(p.connect());
  test::Rng rng(61);
  std::uint32_t sent = 0, echoed = 0;
  for (int f = 0; f < 4 * 60; ++f) {
    p.frame([&] {
      for (int i = 0; i < 50; ++i) {
        std::vector<std::uint8_t> junk(200 + rng.next() % 1000);
        for (auto& b : junk) b = static_cast<std::uint8_t>(rng.next());
        junk[0] = static_cast<std::uint8_t>(0x15 + (rng.next() % 3) * 0x10);  // payload, 1 to 3 sequence bytes
        p.relay->forge_to_server(junk);
      }
      ASSERT_TRUE(p.client->send(Channel::reliable_ordered, numbered(sent++, 30)));
      while (auto m = p.server->receive(RelayedPair::kId, Channel::reliable_ordered))
        p.server->send(RelayedPair::kId, Channel::reliable_ordered, *m);
      while (auto m = p.client->receive(Channel::reliable_ordered)) ASSERT_EQ(number_of(*m), echoed++);
    });
    if (HasFatalFailure()) return;
  }
  EXPECT_TRUE(p.client->is_connected());
  EXPECT_GE(echoed + 3, sent);
  EXPECT_EQ(p.server->core().counters().over_budget, 0u);
  const auto& counters = p.server->core().counters();
  EXPECT_GT(counters.undecryptable + counters.replayed, 10'000u);
}

// 64 clients connect to one server at once and exchange messages both ways.
TEST(Loopback, SixtyFourClientsConnectAndExchangeAtOnce) {
  constexpr int kClients = 64;
  auto socket = UdpSocket::bind(*Address::parse_ip("127.0.0.1", 0));
  ASSERT_TRUE(socket);
  ServerSettings settings;
  settings.max_clients = kClients;
  settings.public_address = *socket->local_address();
  settings.wall = *system_unix_time();
  auto server = ServerTransport::open(std::move(*socket), settings);
  ASSERT_TRUE(server) << server.error();
  std::vector<ClientTransport> clients;
  for (int i = 0; i < kClients; ++i) {
    auto c = ClientTransport::unsecured(*UdpSocket::bind(*Address::parse_ip("127.0.0.1", 0)), settings.public_address,
                                        1000 + static_cast<std::uint64_t>(i));
    ASSERT_TRUE(c) << c.error();
    clients.push_back(std::move(*c));
  }
  auto step = [&](auto&& between) {
    for (auto& c : clients) EXPECT_FALSE(c.update(kFrame));
    EXPECT_FALSE(server->update(kFrame));
    between();
    for (auto& c : clients) c.send_packets();
    server->send_packets();
  };
  int frames = 0;
  auto all_connected = [&] {
    for (const auto& c : clients)
      if (!c.is_connected()) return false;
    return server->connected_client_ids().size() == kClients;
  };
  for (; frames < 600 && !all_connected(); ++frames) step([] {});
  ASSERT_TRUE(all_connected()) << "after " << frames << " frames";
  std::printf("64 clients connected in %.2f simulated seconds\n", frames * 0.016);

  constexpr std::uint32_t kMessages = 30;
  std::vector<std::uint32_t> at_server(kClients, 0), at_client(kClients, 0);
  for (int f = 0; f < 300; ++f) {
    step([&] {
      for (int i = 0; i < kClients; ++i) {
        const std::uint64_t id = 1000 + static_cast<std::uint64_t>(i);
        if (f < static_cast<int>(kMessages)) {
          ASSERT_TRUE(clients[i].send(Channel::reliable_ordered, numbered(static_cast<std::uint32_t>(f), 100 + i)));
          clients[i].send(Channel::unreliable, numbered(static_cast<std::uint32_t>(f), 300));
        }
        while (auto m = server->receive(id, Channel::reliable_ordered)) {
          ASSERT_EQ(*m, numbered(at_server[i]++, 100 + i));
          ASSERT_TRUE(server->send(id, Channel::reliable_ordered, *m));
        }
        while (server->receive(id, Channel::unreliable)) {
        }
        while (auto m = clients[i].receive(Channel::reliable_ordered)) ASSERT_EQ(*m, numbered(at_client[i]++, 100 + i));
      }
    });
    if (HasFatalFailure()) return;
    if (std::all_of(at_client.begin(), at_client.end(), [](std::uint32_t n) { return n == kMessages; })) break;
  }
  for (int i = 0; i < kClients; ++i) {
    EXPECT_EQ(at_server[i], kMessages) << "client " << i;
    EXPECT_EQ(at_client[i], kMessages) << "client " << i;
    EXPECT_TRUE(clients[i].is_connected());
  }
}

}  // namespace
}  // namespace transport_relay
}  // namespace hv::net::transport
