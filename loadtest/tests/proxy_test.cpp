// Through the impairing UDP proxy at 20 % loss with duplication and reordering: the connection
// layer's reliable messages arrive exactly once and in order both ways, and against the real server
// the pilots' inputs are never acknowledged out of order and their chat lines never repeat or skip.
#include "loadtest/udp_proxy.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "hv_net/transport/client_transport.hpp"
#include "hv_net/transport/server_transport.hpp"
#include "server_harness.hpp"

namespace hv::load {
namespace proxy_test {
namespace {

using namespace std::chrono_literals;
using net::transport::Address;
using net::transport::Channel;
using net::transport::UdpSocket;

const Impairment kBadNetwork{.loss = 0.2, .duplicate = 0.1, .reorder = 0.2, .delay = 20ms, .jitter = 20ms};

std::vector<std::uint8_t> numbered(std::uint32_t n) {
  std::vector<std::uint8_t> m(2 + n % 300, static_cast<std::uint8_t>(n));
  m[0] = static_cast<std::uint8_t>(n);
  m[1] = static_cast<std::uint8_t>(n >> 8);
  return m;
}
std::uint32_t number_of(const std::vector<std::uint8_t>& m) { return static_cast<std::uint32_t>(m[0] | m[1] << 8); }

TEST(ImpairingProxy, ReliableMessagesExactlyOnceAndInOrderBothWays) {
  const Address loopback = *Address::parse_ip("127.0.0.1", 0);
  auto server_socket = UdpSocket::bind(loopback);
  ASSERT_TRUE(server_socket);
  const Address server_address = *server_socket->local_address();
  net::transport::ServerSettings settings;
  settings.max_clients = 2;
  settings.public_address = server_address;
  settings.wall = *net::transport::system_unix_time();
  auto server = net::transport::ServerTransport::open(std::move(*server_socket), settings);
  ASSERT_TRUE(server) << server.error();
  auto proxy = UdpProxy::open({.listen = loopback, .server = server_address, .to_server = kBadNetwork,
                               .to_client = kBadNetwork, .seed = 11});
  ASSERT_TRUE(proxy) << proxy.error();
  auto client = net::transport::ClientTransport::unsecured(*UdpSocket::bind(loopback), proxy->listen_address(), 5);
  ASSERT_TRUE(client) << client.error();

  // A simulated clock over real sockets: loopback delivers at once, so each step of 5 ms reads
  // what the previous one sent, and no test time is spent waiting.
  constexpr std::uint32_t kMessages = 600;
  std::uint32_t sent_up = 0, sent_down = 0;
  std::vector<std::uint32_t> got_up, got_down;
  const auto step = std::chrono::milliseconds(5);
  Time now{0};
  for (int i = 0; i < 6000 && (got_up.size() < kMessages || got_down.size() < kMessages); ++i) {
    now += step;
    client->update(step);
    server->update(step);
    const auto ids = server->connected_client_ids();
    if (client->is_connected() && !ids.empty()) {
      for (int k = 0; k < 3 && sent_up < kMessages; ++k) client->send(Channel::reliable_ordered, numbered(sent_up++));
      for (int k = 0; k < 3 && sent_down < kMessages; ++k)
        server->send(ids[0], Channel::reliable_ordered, numbered(sent_down++));
      while (auto m = server->receive(ids[0], Channel::reliable_ordered)) got_up.push_back(number_of(*m));
      while (server->receive(ids[0], Channel::unreliable)) {
      }
      while (server->receive(ids[0], Channel::reliable_unordered)) {
      }
    }
    while (auto m = client->receive(Channel::reliable_ordered)) got_down.push_back(number_of(*m));
    while (client->receive(Channel::unreliable)) {
    }
    while (client->receive(Channel::reliable_unordered)) {
    }
    client->send_packets();
    server->send_packets();
    proxy->step(now);
  }
  std::vector<std::uint32_t> expected(kMessages);
  for (std::uint32_t n = 0; n < kMessages; ++n) expected[n] = n & 0xFFFF;
  EXPECT_EQ(got_up, expected);
  EXPECT_EQ(got_down, expected);
  const auto c = proxy->counters();
  EXPECT_GT(c.to_server.lost, 0u);
  EXPECT_GT(c.to_client.duplicated, 0u);
  EXPECT_GT(c.to_client.reordered, 0u);
  EXPECT_FALSE(client->disconnect_reason()) << *client->disconnect_reason();
}

TEST(ImpairingProxy, RealServerKeepsInputsAndChatInOrder) {
  test::ScratchDir dir("proxy");
  auto server = test::start_server(dir.path, R"("max_players": 4,)");
  ASSERT_TRUE(server);
  auto proxy = UdpProxy::open({.listen = *Address::parse_ip("127.0.0.1", 0), .server = server->address(),
                               .to_server = kBadNetwork, .to_client = kBadNetwork, .seed = 5});
  ASSERT_TRUE(proxy) << proxy.error();
  std::vector<LoadPilot> pilots;
  for (std::uint64_t i = 0; i < 3; ++i) {
    auto p = test::new_pilot(proxy->listen_address(), 100 + i, fmt::format("Lossy{}", i));
    ASSERT_TRUE(p);
    pilots.push_back(std::move(*p));
  }
  // At least 3 s of play, then until every pilot has seen enough chat to judge its order; the
  // handshake through a lossy path takes longer on a slow machine (sanitizers, a busy CI runner),
  // so the end is set by what was seen, with a generous limit, rather than by the clock alone.
  const auto enough = [&] {
    return std::ranges::all_of(pilots, [](const LoadPilot& p) {
      return p.state() == PilotState::seated && p.figures().chat_lines_seen > 4;
    });
  };
  const auto origin = std::chrono::steady_clock::now();
  for (Time now{0}; now < 3s || (!enough() && now < 30s); now = std::chrono::steady_clock::now() - origin) {
    proxy->step(now);
    for (auto& p : pilots) p.step(now);
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(server->stop(), 0);
  for (const auto& p : pilots) {
    const auto& f = p.figures();
    SCOPED_TRACE(p.plan().callsign);
    EXPECT_EQ(p.state(), PilotState::seated);
    EXPECT_GT(p.newest_ack(), 0u);
    EXPECT_EQ(f.ack_went_back, 0u);
    EXPECT_EQ(f.ack_ahead, 0u);
    EXPECT_GT(f.chat_lines_seen, 4u);
    EXPECT_EQ(f.chat_order_breaks, 0u);
  }
}

}  // namespace
}  // namespace proxy_test
}  // namespace hv::load
