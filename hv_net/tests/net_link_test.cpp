// The client's network link against a small match server built on the same connection layer, over
// real loopback UDP. Loopback datagrams are readable as soon as they are sent, so both sides are
// stepped with simulated frame times and nothing sleeps; every wait is a bounded loop of frames.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "hv_json/fatal.hpp"
#include "hv_net/net_link.hpp"
#include "hv_net/transport/connect_token.hpp"
#include "hv_net/transport/server_transport.hpp"
#include "hv_net/transport/udp_socket.hpp"

// Under a sanitizer the flood test measures the heap instead of resident pages.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HV_NET_LINK_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HV_NET_LINK_TEST_SANITIZED 1
#endif
#endif
#ifdef HV_NET_LINK_TEST_SANITIZED
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace hv::net {
namespace net_link_test {
namespace {

using namespace std::chrono_literals;
using transport::Address;
using transport::Channel;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kFrameNs = 16'000'000;

transport::Key32 server_key() {
  std::array<std::uint8_t, 32> b{};
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(3 * i + 1);
  return transport::Key32(b);
}

struct FromClient {
  Channel channel;
  ClientMessage message;
};

// A match server in miniature: the connection layer's server speaking the game protocol by the
// channel rule, as the dedicated server does.
class TestServer {
 public:
  static TestServer start(const char* host, int max_clients = 4, bool secured = false) {
    auto socket = transport::UdpSocket::bind(*Address::parse_ip(host, 0));
    if (!socket) hv::fatal(fmt::format("test server: bind {}: {}", host, socket.error().message()));
    const Address address = *socket->local_address();
    transport::ServerSettings settings;
    settings.max_clients = max_clients;
    settings.public_address = address;
    settings.wall = *transport::system_unix_time();
    if (secured) settings.private_key = server_key();
    auto server = transport::ServerTransport::open(std::move(*socket), settings);
    if (!server) hv::fatal(fmt::format("test server: {}", server.error()));
    return TestServer(std::move(*server), address);
  }

  void step(std::chrono::nanoseconds elapsed = 16ms) {
    EXPECT_FALSE(server.update(elapsed));
    server.send_packets();
  }
  void send(std::uint64_t client, const ServerMessage& message) {
    EXPECT_TRUE(server.send(client, server_message_channel(message), encode_server_message(message)));
  }
  std::vector<FromClient> receive(std::uint64_t client) {
    std::vector<FromClient> got;
    for (const Channel channel : {Channel::reliable_ordered, Channel::unreliable, Channel::reliable_unordered})
      while (auto payload = server.receive(client, channel)) {
        auto message = decode_client_message(*payload);
        EXPECT_TRUE(message) << "a client payload did not decode";
        if (message) got.push_back({channel, std::move(*message)});
      }
    return got;
  }
  std::vector<std::uint64_t> clients() const { return server.connected_client_ids(); }

  transport::ServerTransport server;
  Address address;

 private:
  TestServer(transport::ServerTransport s, Address a) : server(std::move(s)), address(a) {}
};

void frame(NetLink& link, std::uint64_t seconds = 0, std::uint32_t nanoseconds = kFrameNs) {
  link.link_update(seconds, nanoseconds);
}

// Steps the link and the server (when there is one) until `done` holds; false after `max_frames`.
template <class Done>
bool run_until(NetLink& link, TestServer* server, Done&& done, int max_frames = 300) {
  for (int i = 0; i < max_frames; ++i) {
    if (done()) return true;
    frame(link);
    if (server) server->step();
  }
  return done();
}

// Frames of half a second with no server, until the link is down (time-outs are ten seconds).
bool run_until_down(NetLink& link) {
  for (int i = 0; i < 60 && !link.link_disconnect_reason(); ++i) frame(link, 0, 500'000'000);
  return !link.link_is_connected() && link.link_disconnect_reason().has_value();
}

bool connect(NetLink& link, TestServer& server, std::size_t clients = 1) {
  return run_until(link, &server, [&] { return link.link_is_connected() && server.clients().size() == clients; });
}

Bytes token_bytes(const Address& server, std::vector<Address> addresses = {}) {
  const auto wall = *transport::system_unix_time();
  transport::TokenRequest r;
  r.client_id = 501;
  r.create_time = wall.seconds;
  r.expire_time = wall.seconds + 60;
  r.timeout_seconds = 10;
  r.server_addresses = addresses.empty() ? std::vector<Address>{server} : std::move(addresses);
  auto token = transport::issue_connect_token(r, server_key());
  EXPECT_TRUE(token) << token.error();
  const auto bytes = token->to_bytes();
  return Bytes(bytes.begin(), bytes.end());
}

// Machines without IPv6 (some containers) cannot bind ::1; the test says so and passes.
bool host_available(const char* host) {
  auto probe = transport::UdpSocket::bind(*Address::parse_ip(host, 0));
  if (!probe) std::printf("note: %s cannot be bound here (%s); the exchange over it is not run\n", host,
                          probe.error().message().c_str());
  return probe.has_value();
}

InputSample sample(std::uint32_t seq) {
  InputSample s;
  s.seq = seq;
  s.pitch = 0.5;
  s.throttle = 1.0;
  s.fire = true;
  s.target = 4;
  return s;
}

struct ExchangeCase {
  const char* host;
  bool secured;
  const char* peer_prefix;  // the peer address text without its port
};
void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.host << (c.secured ? " secured" : " unsecured"); }

class NetLinkExchange : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(NetLinkExchange, CarriesTheProtocolOnItsChannelsBothWays) {
  const ExchangeCase c = GetParam();
  if (!host_available(c.host)) return;
  TestServer server = TestServer::start(c.host, 4, c.secured);
  auto made = c.secured ? NetLink::new_secured_link(token_bytes(server.address))
                        : NetLink::new_unsecured_link(server.address, 77);
  ASSERT_TRUE(made) << made.error();
  NetLink link = std::move(*made);
  const std::uint64_t id = c.secured ? 501 : 77;

  EXPECT_EQ(link.link_peer_address(), fmt::format("{}:{}", c.peer_prefix, server.address.port()));
  EXPECT_FALSE(link.link_is_connected());
  EXPECT_EQ(link.link_disconnect_reason(), std::nullopt);
  ASSERT_TRUE(connect(link, server));
  ASSERT_EQ(server.clients(), std::vector<std::uint64_t>{id});

  // The join: build check, then the hello, reliably and in order; the server welcomes.
  link.link_send(client_msg::Version{std::string(kBuildText)});
  client_msg::Hello hello;
  hello.callsign = "pilot";
  hello.arming = 0x4321;
  link.link_send(hello);
  std::vector<FromClient> got;
  ASSERT_TRUE(run_until(link, &server, [&] {
    for (auto& m : server.receive(id)) got.push_back(std::move(m));
    return got.size() >= 2;
  }));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].channel, Channel::reliable_ordered);
  EXPECT_EQ(got[0].message, ClientMessage(client_msg::Version{std::string(kBuildText)}));
  EXPECT_EQ(got[1].channel, Channel::reliable_ordered);
  EXPECT_EQ(got[1].message, ClientMessage(hello));

  server_msg::Welcome welcome;
  welcome.slot = 3;
  welcome.tick_hz = 60.0;
  welcome.callsign = "pilot";
  server.send(id, welcome);
  std::vector<ServerMessage> in;
  ASSERT_TRUE(run_until(link, &server, [&] {
    for (auto& m : link.link_receive()) in.push_back(std::move(m));
    return !in.empty();
  }));
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0], ServerMessage(welcome));

  // The frame's inputs go unreliably, a chat line reliably.
  const client_msg::Inputs inputs{{sample(10), sample(11), sample(12)}};
  link.link_send_inputs(inputs);
  link.link_send(client_msg::Chat{"gg", ChatScope::Team});
  got.clear();
  ASSERT_TRUE(run_until(link, &server, [&] {
    for (auto& m : server.receive(id)) got.push_back(std::move(m));
    return got.size() >= 2;
  }));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].channel, Channel::reliable_ordered);
  EXPECT_EQ(got[0].message, ClientMessage(client_msg::Chat{"gg", ChatScope::Team}));
  EXPECT_EQ(got[1].channel, Channel::unreliable);
  EXPECT_EQ(got[1].message, ClientMessage(inputs));

  // One server frame with a snapshot and the pupil's inputs (unreliable) sent before a chat line
  // (reliable): the chat line still comes first, the unreliable ones in their own order.
  server_msg::Snapshot snapshot;
  snapshot.tick = 900;
  snapshot.time_s = 15.0;
  const server_msg::PupilInputs pupil{-127, 0, 127, true};
  const server_msg::ChatLine chat{"wing", 1, ChatScope::All, "on your six"};
  server.send(id, snapshot);
  server.send(id, pupil);
  server.send(id, chat);
  server.step();
  frame(link);
  EXPECT_EQ(link.link_receive(), (std::vector<ServerMessage>{chat, snapshot, pupil}));

  // Payloads that do not decode are skipped on both channels; the rest arrive and the link stays up.
  for (const Bytes& junk : {Bytes{}, Bytes{0x0C}, Bytes{0x05, 0x09}})
    ASSERT_TRUE(server.server.send(id, Channel::reliable_ordered, junk));
  ASSERT_TRUE(server.server.send(id, Channel::unreliable, Bytes{0x02}));
  server.send(id, server_msg::IdleWarning{20});
  server.send(id, server_msg::PupilInputs{1, 2, 3, false});
  in.clear();
  ASSERT_TRUE(run_until(link, &server, [&] {
    for (auto& m : link.link_receive()) in.push_back(std::move(m));
    return in.size() >= 2;
  }));
  EXPECT_EQ(in, (std::vector<ServerMessage>{server_msg::IdleWarning{20}, server_msg::PupilInputs{1, 2, 3, false}}));
  EXPECT_TRUE(link.link_is_connected());
  EXPECT_EQ(link.link_disconnect_reason(), std::nullopt);
  EXPECT_GT(link.link_rtt_seconds(), 0.0);
  EXPECT_LT(link.link_rtt_seconds(), 1.0);

  // Leaving: the server hears the notice; later sends are lost without harm.
  link.net_link_disconnect();
  EXPECT_FALSE(link.link_is_connected());
  EXPECT_EQ(link.link_disconnect_reason(), "disconnected by client");
  link.link_send(client_msg::Ready{});
  link.link_send_inputs(inputs);
  EXPECT_TRUE(run_until(link, &server, [&] { return server.clients().empty(); }));
  EXPECT_TRUE(link.link_receive().empty());
}

INSTANTIATE_TEST_SUITE_P(Loopback, NetLinkExchange,
                         ::testing::Values(ExchangeCase{"127.0.0.1", false, "127.0.0.1"},
                                           ExchangeCase{"127.0.0.1", true, "127.0.0.1"},
                                           ExchangeCase{"::1", false, "[::1]"},
                                           ExchangeCase{"::1", true, "[::1]"}),
                         [](const auto& info) {
                           return std::string(info.param.host[0] == ':' ? "Ipv6" : "Ipv4") +
                                  (info.param.secured ? "Secured" : "Unsecured");
                         });

// A server that also sends on the channel the game protocol leaves unused: the link discards it each
// update, so the connection's cap on unread messages never ends it, however much arrives (here more
// than the cap), and the game's own messages still come through.
TEST(NetLink, ServerSendingOnEveryChannelStaysWithinTheCaps) {
  TestServer server = TestServer::start("127.0.0.1");
  auto link = NetLink::new_unsecured_link(server.address, 21);
  ASSERT_TRUE(link) << link.error();
  ASSERT_TRUE(connect(*link, server));
  const Bytes filler(10'000, 0xEE);
  std::size_t pushed = 0, received = 0;
  for (int f = 0; f < 420; ++f) {
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(server.server.send(21, Channel::reliable_unordered, filler));
      pushed += filler.size();
    }
    server.send(21, server_msg::IdleWarning{static_cast<std::uint16_t>(f)});
    server_msg::Snapshot snapshot;
    snapshot.tick = static_cast<std::uint64_t>(f);
    server.send(21, snapshot);
    server.step();
    frame(*link);
    received += link->link_receive().size();
    ASSERT_TRUE(link->link_is_connected()) << link->link_disconnect_reason().value_or("");
  }
  EXPECT_GT(pushed, 3u * 5'242'880);
  EXPECT_GT(received, 2u * 400);
}

// A caller that stalls for 12 s of its clock (past the server's few seconds of patience and the
// link's own 10 s time-out) while the server keeps talking: the link's own thread keeps the
// server hearing from it throughout, and the next update hands over everything that came
// meanwhile, the reliable messages in their order before the snapshots, newest last. Time is the
// test's clock, moved a tenth of a second at a time; after each move the test waits (boundedly) for
// the thread to have serviced the link once.
TEST(NetLink, KeptServicedALinkIsHeardThroughAStalledCallerAndCatchesUp) {
  TestServer server = TestServer::start("127.0.0.1");
  auto link = NetLink::new_unsecured_link(server.address, 31);
  ASSERT_TRUE(link) << link.error();
  ASSERT_TRUE(connect(*link, server));
  static std::atomic<std::chrono::steady_clock::time_point> now{std::chrono::steady_clock::time_point{} + 1h};
  EXPECT_FALSE(link->net_link_await_service(0ms)) << "no thread yet";
  link->net_link_keep_serviced([] { return now.load(); });
  // On its clock the link ignores the time an update is given: a bogus hour is no silence.
  frame(*link, 3600, 0);
  ASSERT_TRUE(link->link_is_connected());

  double longest_silence_s = 0.0;
  constexpr int kSteps = 120;
  for (int step = 0; step < kSteps; ++step) {
    now = now.load() + 100ms;
    server.send(31, server_msg::IdleWarning{static_cast<std::uint16_t>(step)});
    server_msg::Snapshot snapshot;
    snapshot.tick = static_cast<std::uint64_t>(step);
    server.send(31, snapshot);
    server.step(100ms);
    ASSERT_TRUE(link->net_link_await_service(5000ms)) << "the thread came round at step " << step;
    longest_silence_s = std::max(longest_silence_s, server.server.seconds_since_last_packet(31).value_or(1e9));
  }
  EXPECT_LT(longest_silence_s, 0.5) << "keep-alives went out ten times a second of the clock";
  frame(*link);
  ASSERT_TRUE(link->link_is_connected()) << link->link_disconnect_reason().value_or("");

  std::vector<std::uint16_t> warnings;
  std::vector<std::uint64_t> ticks;
  bool snapshots_after_warnings = true;
  for (const ServerMessage& m : link->link_receive()) {
    if (const auto* w = std::get_if<server_msg::IdleWarning>(&m)) {
      snapshots_after_warnings = snapshots_after_warnings && ticks.empty();
      warnings.push_back(w->seconds);
    } else if (const auto* snap = std::get_if<server_msg::Snapshot>(&m)) {
      ticks.push_back(snap->tick);
    }
  }
  ASSERT_EQ(warnings.size(), static_cast<std::size_t>(kSteps));
  for (int i = 0; i < kSteps; ++i) EXPECT_EQ(warnings[static_cast<std::size_t>(i)], i);
  EXPECT_TRUE(snapshots_after_warnings);
  ASSERT_FALSE(ticks.empty());
  EXPECT_TRUE(std::is_sorted(ticks.begin(), ticks.end()));
  EXPECT_EQ(ticks.back(), static_cast<std::uint64_t>(kSteps - 1)) << "the newest snapshot is kept";
  EXPECT_TRUE(link->link_receive().empty()) << "handed over once";
}

// A link on a clock stamps, with its clock's reading, the service that sent its first connection
// request and the one that found the connection made, once each; a link without a clock stamps
// nothing. A join is timed from these.
TEST(NetLink, StampsItsFirstRequestAndItsConnectionOnItsClock) {
  TestServer server = TestServer::start("127.0.0.1");
  auto plain = NetLink::new_unsecured_link(server.address, 40);
  ASSERT_TRUE(plain) << plain.error();
  ASSERT_TRUE(connect(*plain, server));
  EXPECT_FALSE(plain->net_link_first_request_at());
  EXPECT_FALSE(plain->net_link_connected_at());

  auto link = NetLink::new_unsecured_link(server.address, 41);
  ASSERT_TRUE(link) << link.error();
  static std::atomic<std::chrono::steady_clock::time_point> now{std::chrono::steady_clock::time_point{} + 1h};
  const auto start = now.load();
  link->net_link_keep_serviced([] { return now.load(); });
  ASSERT_TRUE(link->net_link_await_service(5000ms));
  EXPECT_EQ(link->net_link_first_request_at(), start) << "the first service sent it";
  EXPECT_FALSE(link->net_link_connected_at());
  for (int i = 0; i < 100 && !link->link_is_connected(); ++i) {
    now = now.load() + 100ms;
    server.step();
    ASSERT_TRUE(link->net_link_await_service(5000ms));
  }
  ASSERT_TRUE(link->link_is_connected());
  const auto connected_at = link->net_link_connected_at();
  ASSERT_TRUE(connected_at);
  EXPECT_GT(*connected_at, start);
  EXPECT_LE(*connected_at, now.load());
  now = now.load() + 5s;
  ASSERT_TRUE(link->net_link_await_service(5000ms));
  EXPECT_EQ(link->net_link_first_request_at(), start) << "stamped once";
  EXPECT_EQ(link->net_link_connected_at(), connected_at);
}

// What a stalled caller finds of the unreliable messages is bounded: the newest 4 MiB of them, the
// newest last; the rest are dropped as a full socket would drop them, and the link stays up.
TEST(NetLink, AStalledCallerFindsTheNewestUnreliableMessagesUpToTheirBound) {
  TestServer server = TestServer::start("127.0.0.1");
  auto link = NetLink::new_unsecured_link(server.address, 32);
  ASSERT_TRUE(link) << link.error();
  ASSERT_TRUE(connect(*link, server));
  static std::atomic<std::chrono::steady_clock::time_point> now{std::chrono::steady_clock::time_point{} + 1h};
  link->net_link_keep_serviced([] { return now.load(); });
  constexpr int kSent = 120;
  constexpr std::size_t kTextBytes = 48'000;
  for (int step = 0; step < kSent; ++step) {
    now = now.load() + 100ms;
    // The channel is the server's to choose; a large message on the unreliable one is what counts.
    server_msg::ChatLine line;
    line.from = std::to_string(step);
    line.text = std::string(kTextBytes, 'x');
    ASSERT_TRUE(server.server.send(32, Channel::unreliable, encode_server_message(line)));
    server.step(100ms);
    ASSERT_TRUE(link->net_link_await_service(5000ms));
  }
  frame(*link);
  ASSERT_TRUE(link->link_is_connected()) << link->link_disconnect_reason().value_or("");
  std::vector<int> kept;
  for (const ServerMessage& m : link->link_receive()) {
    if (const auto* line = std::get_if<server_msg::ChatLine>(&m)) kept.push_back(std::stoi(line->from));
  }
  ASSERT_FALSE(kept.empty());
  EXPECT_LE(kept.size() * kTextBytes, 4u * 1024 * 1024);
  EXPECT_GT(kept.size(), 4u * 1024 * 1024 / kTextBytes - 2) << "only the excess is dropped";
  EXPECT_EQ(kept.back(), kSent - 1);
  for (std::size_t i = 1; i < kept.size(); ++i) EXPECT_EQ(kept[i], kept[i - 1] + 1) << "the newest, in order";
}

// The memory this process holds: its resident pages, or under a sanitizer (whose shadow memory and
// quarantine make resident pages meaningless) the bytes its heap has handed out and not had back.
std::size_t memory_in_use() {
#ifdef HV_NET_LINK_TEST_SANITIZED
  return __sanitizer_get_current_allocated_bytes();
#else
  long pages = 0, resident = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  const int got = std::fscanf(f, "%ld %ld", &pages, &resident);
  std::fclose(f);
  return got == 2 ? static_cast<std::size_t>(resident) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) : 0;
#endif
}

// A hostile server floods a caller stalled for 20 s (a map build, a first shader compile) with as
// many tiny unreliable messages as the connection layer's budget carries, 30 updates a second (10
// under a sanitizer, which makes each message costly to send and read), while the link's own thread
// keeps reading them. What the link keeps for the caller is
// bounded by what holding it really costs, not by payload bytes alone (empty ones have none): the
// process grows by a few MiB, not by hundreds; the first receive after the stall is prompt and hands
// over the newest messages, the last snapshot last; and the connection lasts.
TEST(NetLink, AFloodOfTinyUnreliableMessagesThroughAStallStaysWithinItsMemory) {
  constexpr int kFloodPerUpdate = 20'000;
#ifdef HV_NET_LINK_TEST_SANITIZED
  constexpr int kUpdatesPerStep = 1;
#else
  constexpr int kUpdatesPerStep = 3;
#endif
  constexpr auto kStep = 100ms;
  constexpr int kSteps = 200;  // 20 s of the link's clock
  constexpr std::size_t kGrowthBound = 32u << 20;
  struct Case {
    const char* what;
    std::size_t bytes;  // neither an empty nor a one-byte payload decodes as a message
  };
  for (const Case c : {Case{"empty messages", 0}, Case{"one-byte messages", 1}}) {
    SCOPED_TRACE(c.what);
    TestServer server = TestServer::start("127.0.0.1");
    auto link = NetLink::new_unsecured_link(server.address, 33);
    ASSERT_TRUE(link) << link.error();
    ASSERT_TRUE(connect(*link, server));
    static std::atomic<std::chrono::steady_clock::time_point> now{std::chrono::steady_clock::time_point{} + 1h};
    link->net_link_keep_serviced([] { return now.load(); });
    const Bytes tiny(c.bytes, 0x0C);
    std::uint64_t tick = 0;
    const auto flood_step = [&] {
      now = now.load() + kStep;
      for (int u = 0; u < kUpdatesPerStep; ++u) {
        server_msg::Snapshot snapshot;
        snapshot.tick = tick++;
        server.send(33, snapshot);
        for (int i = 0; i < kFloodPerUpdate; ++i) (void)server.server.send(33, Channel::unreliable, tiny);
        server.step(kStep / kUpdatesPerStep);
      }
      return link->net_link_await_service(5000ms);
    };
    // A first step warms both sides' buffers before the measure is taken.
    ASSERT_TRUE(flood_step());
    frame(*link);
    (void)link->link_receive();
    const std::size_t before = memory_in_use();
    const std::uint64_t datagrams_before = server.server.core().counters().datagrams_sent;
    std::size_t peak = before;
    for (int step = 0; step < kSteps; ++step) {
      ASSERT_TRUE(flood_step()) << "the thread came round at step " << step;
      peak = std::max(peak, memory_in_use());
    }
    const double datagrams_per_update =
        static_cast<double>(server.server.core().counters().datagrams_sent - datagrams_before) /
        (kSteps * kUpdatesPerStep);
    // The flood ends with a quiet update that carries one snapshot: the newest message of all.
    now = now.load() + kStep;
    server_msg::Snapshot last;
    last.tick = tick;
    server.send(33, last);
    server.step(kStep);
    ASSERT_TRUE(link->net_link_await_service(5000ms));

    frame(*link);
    const auto started = std::chrono::steady_clock::now();
    const std::vector<ServerMessage> received = link->link_receive();
    const double receive_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::size_t after = memory_in_use();
    std::printf("note: %s: %.1f datagrams an update; growth %.1f MiB at the peak, %.1f MiB after the first "
                "receive (%zu messages, %.3f s)\n",
                c.what, datagrams_per_update, static_cast<double>(peak - before) / (1 << 20),
                static_cast<double>(after > before ? after - before : 0) / (1 << 20), received.size(), receive_s);
    EXPECT_LE(peak - before, kGrowthBound);
    EXPECT_LE(after > before ? after - before : 0, kGrowthBound);
    EXPECT_LT(receive_s, 5.0) << "a sanity bound, not a measure of speed";
    ASSERT_FALSE(received.empty());
    EXPECT_LE(received.size(), NetLink::kKeptUnreliableMessagesAtMost);
    EXPECT_EQ(received.back(), ServerMessage(last)) << "the newest is kept, and last";
    EXPECT_TRUE(link->link_is_connected()) << link->link_disconnect_reason().value_or("");
  }
}

// A hostile server floods a stalled caller with tiny reliable ordered messages, 15,000 a tenth of a
// second (within the connection's window of unacknowledged messages, so that all of them arrive).
// Reliable messages cannot be dropped: the link keeps them up to its bound, counted at what each
// costs, then ends with the reason in words and takes no more. Neither the wait nor the first
// receive after it, which decodes what waited, grows the process by more than a few MiB, even when
// every message decodes (the empty refusal: a tag and an empty text).
TEST(NetLink, AFloodOfTinyReliableMessagesThroughAStallEndsTheLinkWithinItsMemory) {
  constexpr int kFloodPerUpdate = 5'000;
  constexpr int kUpdatesPerStep = 3;
  constexpr auto kStep = 100ms;
  constexpr int kSteps = 200;
  constexpr std::size_t kGrowthBound = 32u << 20;
  struct Case {
    const char* what;
    Bytes payload;
  };
  const Case cases[] = {{"empty messages", {}}, {"one-byte messages", {0x0C}}, {"empty refusals", {0x03, 0x00}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestServer server = TestServer::start("127.0.0.1");
    auto link = NetLink::new_unsecured_link(server.address, 34);
    ASSERT_TRUE(link) << link.error();
    ASSERT_TRUE(connect(*link, server));
    static std::atomic<std::chrono::steady_clock::time_point> now{std::chrono::steady_clock::time_point{} + 1h};
    link->net_link_keep_serviced([] { return now.load(); });
    frame(*link);
    const std::size_t before = memory_in_use();
    std::size_t peak = before;
    std::size_t sent = 0;
    int step = 0;
    for (; step < kSteps && !link->link_disconnect_reason(); ++step) {
      now = now.load() + kStep;
      for (int u = 0; u < kUpdatesPerStep; ++u) {
        for (int i = 0; i < kFloodPerUpdate && server.server.send(34, Channel::reliable_ordered, c.payload); ++i) {
          ++sent;
        }
        server.step(kStep / kUpdatesPerStep);
      }
      if (!link->net_link_await_service(5000ms)) break;  // the thread ends with the link
      peak = std::max(peak, memory_in_use());
    }
    frame(*link);
    const auto started = std::chrono::steady_clock::now();
    const std::vector<ServerMessage> received = link->link_receive();
    const double receive_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::size_t after = memory_in_use();
    std::printf("note: %s: %zu sent in %d steps; growth %.1f MiB at the peak, %.1f MiB after the first receive "
                "(%zu messages, %.3f s)\n",
                c.what, sent, step, static_cast<double>(peak - before) / (1 << 20),
                static_cast<double>(after > before ? after - before : 0) / (1 << 20), received.size(), receive_s);
    EXPECT_LE(peak - before, kGrowthBound);
    EXPECT_LE(after > before ? after - before : 0, kGrowthBound);
    EXPECT_LT(receive_s, 5.0) << "a sanity bound, not a measure of speed";
    EXPECT_LE(received.size(), NetLink::kKeptReliableBytes / NetLink::kMessageOverhead + 1);
    EXPECT_FALSE(link->link_is_connected());
    EXPECT_EQ(link->link_disconnect_reason(), NetLink::kReliableOverflowReason);
    frame(*link);
    EXPECT_TRUE(link->link_receive().empty()) << "nothing more is taken";
  }
}

// Messages that are small on the wire but decode large: a list of empty records is a byte each on
// the wire and a whole record in memory. A hostile server sends them to a caller stalled for
// seconds, as fast as the connection carries them (the reliable ones as the channel has room), then
// an honest chat line and an honest snapshot. The link decodes each message as its thread takes it,
// keeps it at what it decodes into, and refuses one that would decode past the wire reader's bound:
// the process grows by tens of MiB at most, during the stall and after the first receive, the link
// stays up, and the honest messages arrive after whatever of the flood is kept.
TEST(NetLink, FloodsOfMessagesThatDecodeLargeStayWithinTheLinksMemory) {
#ifdef HV_NET_LINK_TEST_SANITIZED
  constexpr std::size_t kShipNames = 600'000;  // still well past the bound once decoded
#else
  constexpr std::size_t kShipNames = 5'000'000;
#endif
  constexpr std::size_t kEvents = 12'000;
  constexpr int kSnapshots = 400;
  constexpr std::size_t kGrowthBound = 64u << 20;
  constexpr auto kUpdate = 20ms;
  constexpr int kUpdatesPerService = 3;
  const std::size_t kChannelCap = transport::ConnectionConfig{}.channel_memory_cap;
  struct Case {
    const char* what;
    Channel channel;
    Bytes payload;
    int count;
  };
  const auto flood_match_info = [&] {
    server_msg::MatchInfo info;
    info.setup.ship_pool.assign(kShipNames, std::string());
    return encode_server_message(info);
  };
  const auto flood_snapshot = [&] {
    server_msg::Snapshot snapshot;
    snapshot.tick = 5;
    snapshot.events.assign(kEvents, sim::WeaponFiredEvent{0});
    return encode_server_message(snapshot);
  };
  const Case cases[] = {
      {"snapshots of weapon-fired events", Channel::unreliable, flood_snapshot(), kSnapshots},
      {"match infos of empty ship names", Channel::reliable_ordered, flood_match_info(), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestServer server = TestServer::start("127.0.0.1");
    auto link = NetLink::new_unsecured_link(server.address, 35);
    ASSERT_TRUE(link) << link.error();
    ASSERT_TRUE(connect(*link, server));
    static std::atomic<std::chrono::steady_clock::time_point> now{std::chrono::steady_clock::time_point{} + 1h};
    link->net_link_keep_serviced([] { return now.load(); });
    frame(*link);
    (void)link->link_receive();
    const std::size_t before = memory_in_use();
    std::size_t peak = before;
    // A few server updates, then the link's thread comes round with the clock moved on.
    const auto step = [&] {
      for (int u = 0; u < kUpdatesPerService; ++u) server.step(kUpdate);
      now = now.load() + kUpdatesPerService * kUpdate;
      const bool serviced = link->net_link_await_service(5000ms);
      peak = std::max(peak, memory_in_use());
      return serviced;
    };
    int sent = 0;
    int steps = 0;
    for (; sent < c.count && steps < 4000; ++steps) {
      // A reliable message waits for room in the channel (past its cap the connection would end);
      // unreliable ones go two an update, what the update's bytes carry.
      if (c.channel == Channel::unreliable) {
        for (int t = 0; t < 2 * kUpdatesPerService && sent < c.count; ++t, ++sent) {
          ASSERT_TRUE(server.server.send(35, c.channel, c.payload));
        }
      } else if (server.server.queued_bytes(35, c.channel) + c.payload.size() <= kChannelCap) {
        ASSERT_TRUE(server.server.send(35, c.channel, c.payload));
        ++sent;
      }
      ASSERT_TRUE(step()) << "the thread came round at step " << steps << ": "
                          << link->link_disconnect_reason().value_or("");
    }
    ASSERT_EQ(sent, c.count);
    server_msg::ChatLine chat;
    chat.from = "honest";
    chat.text = "after the flood";
    server.send(35, chat);
    server_msg::Snapshot honest;
    honest.tick = 6;
    server.send(35, honest);
    for (int i = 0; i < 400 && server.server.queued_bytes(35, Channel::reliable_ordered) > 0; ++i) {
      ASSERT_TRUE(step());
    }
    ASSERT_TRUE(step());

    frame(*link);
    const auto started = std::chrono::steady_clock::now();
    const std::vector<ServerMessage> received = link->link_receive();
    const double receive_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::size_t after = memory_in_use();
    std::size_t flood_kept = 0;
    for (const ServerMessage& m : received) {
      const auto* snapshot = std::get_if<server_msg::Snapshot>(&m);
      flood_kept += std::holds_alternative<server_msg::MatchInfo>(m) || (snapshot && snapshot->tick == 5);
    }
    std::printf("note: %s: %d sent (%zu bytes each) in %d steps; growth %.1f MiB at the peak, %.1f MiB after the "
                "first receive (%zu messages, %zu of the flood, %.4f s)\n",
                c.what, sent, c.payload.size(), steps, static_cast<double>(peak - before) / (1 << 20),
                static_cast<double>(after > before ? after - before : 0) / (1 << 20), received.size(), flood_kept,
                receive_s);
    EXPECT_LE(peak - before, kGrowthBound);
    EXPECT_LE(after > before ? after - before : 0, kGrowthBound);
    EXPECT_LT(receive_s, 5.0) << "a sanity bound, not a measure of speed";
    EXPECT_TRUE(link->link_is_connected()) << link->link_disconnect_reason().value_or("");
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received.front(), ServerMessage(chat)) << "the reliable message comes first";
    EXPECT_EQ(received.back(), ServerMessage(honest)) << "the newest is kept, and last";
    if (c.channel == Channel::reliable_ordered) {
      EXPECT_EQ(flood_kept, 0u) << "each would decode past the bound: refused";
    } else {
      // Each kept at what it decodes into, so only the newest few fit the unreliable bound.
      EXPECT_LE(flood_kept * kEvents * sizeof(sim::StepEvent), NetLink::kKeptUnreliableBytes);
    }
  }
}

TEST(NetLink, ConnectUnsecuredTakesItsIdFromTheClock) {
  TestServer server = TestServer::start("127.0.0.1");
  const auto before = *transport::system_unix_time();
  auto link = NetLink::connect_unsecured(server.address);
  const auto after = *transport::system_unix_time();
  ASSERT_TRUE(link) << link.error();
  ASSERT_TRUE(connect(*link, server));
  const std::uint64_t id = server.clients().at(0);
  EXPECT_GE(id, before.seconds * 1'000'000'000ull + before.nanoseconds);
  EXPECT_LE(id, after.seconds * 1'000'000'000ull + after.nanoseconds);
}

TEST(NetLink, ServerDisconnectingTheClientIsTheReason) {
  TestServer server = TestServer::start("127.0.0.1");
  auto link = NetLink::new_unsecured_link(server.address, 5);
  ASSERT_TRUE(link);
  ASSERT_TRUE(connect(*link, server));
  server.server.disconnect(5);
  ASSERT_TRUE(run_until(*link, &server, [&] { return !link->link_is_connected(); }));
  EXPECT_EQ(link->link_disconnect_reason(), "disconnected by server");
}

TEST(NetLink, LostServerTimesOutAndIsClassifiedByWhetherTheLinkWasUp) {
  struct Case {
    const char* what;
    bool connect_first;
    const char* reason;
    const char* line;
  };
  const Case cases[] = {
      {"killed while connected", true, "connection timed out",
       "HV-4104: The connection to the server was lost. (connection timed out)"},
      {"killed before it answered", false, "connection request timed out",
       "HV-4101: The server did not answer. (connection request timed out)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<TestServer> server = TestServer::start("127.0.0.1");
    auto link = NetLink::new_unsecured_link(server->address, 9);
    ASSERT_TRUE(link);
    if (c.connect_first) {
      ASSERT_TRUE(connect(*link, *server));
    }
    const bool was_connected = link->link_is_connected();
    server.reset();
    ASSERT_TRUE(run_until_down(*link));
    EXPECT_EQ(link->link_disconnect_reason(), c.reason);
    EXPECT_EQ(classify_disconnect_reason(was_connected, *link->link_disconnect_reason()), c.line);
  }
}

TEST(NetLink, FullServerRefusesTheLink) {
  TestServer server = TestServer::start("127.0.0.1", 1);
  auto first = NetLink::new_unsecured_link(server.address, 1);
  ASSERT_TRUE(first);
  ASSERT_TRUE(connect(*first, server));
  auto second = NetLink::new_unsecured_link(server.address, 2);
  ASSERT_TRUE(second);
  ASSERT_TRUE(run_until(*second, &server, [&] { return second->link_disconnect_reason().has_value(); }));
  EXPECT_FALSE(second->link_is_connected());
  EXPECT_EQ(second->link_disconnect_reason(), "connection denied by server");
  EXPECT_EQ(classify_disconnect_reason(false, *second->link_disconnect_reason()),
            "HV-4103: The server did not accept the connection. (connection denied by server)");
  EXPECT_EQ(server.clients(), std::vector<std::uint64_t>{1});
}

// Datagrams waiting at a socket whose first byte names the disconnect packet (type 6 in its low bits).
int drain_disconnect_notices(transport::UdpSocket& socket) {
  int notices = 0;
  std::array<std::uint8_t, 2048> buffer{};
  for (;;) {
    auto got = socket.receive_from(buffer);
    if (!got || !*got) return notices;
    if ((*got)->size > 0 && (buffer[0] & 0x0F) == 6) ++notices;
  }
}

TEST(NetLink, DroppingSaysGoodbyeOnlyWhileTheConnectionLasts) {
  for (const bool timed_out : {false, true}) {
    SCOPED_TRACE(timed_out ? "after a time-out" : "while connected");
    std::optional<TestServer> server = TestServer::start("127.0.0.1");
    const Address address = server->address;
    auto made = NetLink::new_unsecured_link(address, 12);
    ASSERT_TRUE(made) << made.error();
    std::optional<NetLink> link = std::move(*made);
    ASSERT_TRUE(connect(*link, *server));
    // The server goes away; a plain socket takes its port to see what the client still sends.
    server.reset();
    auto listener = transport::UdpSocket::bind(address);
    ASSERT_TRUE(listener) << listener.error().message();
    if (timed_out) {
      ASSERT_TRUE(run_until_down(*link));
    }
    (void)drain_disconnect_notices(*listener);
    link.reset();
    EXPECT_EQ(drain_disconnect_notices(*listener), timed_out ? 0 : 10);
  }
}

TEST(NetLink, ClassifiesDisconnectReasons) {
  struct Case {
    bool was_connected;
    const char* reason;
    const char* line;
  };
  const Case cases[] = {
      {true, "disconnected by server", "HV-4104: The connection to the server was lost. (disconnected by server)"},
      // A connection that came up and ended between two looks at it still ends as only a connection does.
      {false, "disconnected by server", "HV-4104: The connection to the server was lost. (disconnected by server)"},
      {false, "connection timed out", "HV-4104: The connection to the server was lost. (connection timed out)"},
      {false, "Challenge Response TIMED OUT", "HV-4101: The server did not answer. (Challenge Response TIMED OUT)"},
      {false, "connection denied by server",
       "HV-4103: The server did not accept the connection. (connection denied by server)"},
      {false, "connect token expired", "HV-4103: The server did not accept the connection. (connect token expired)"},
      {false, "timed\nout", "HV-4103: The server did not accept the connection. (timedout)"},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_disconnect_reason(c.was_connected, c.reason), c.line) << c.reason;
}

TEST(NetLink, ChannelRuleSendsOnlyTheFastChangingMessagesUnreliably) {
  static_assert(std::variant_size_v<ServerMessage> == std::variant_size_v<ClientMessage>);
  const auto check = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
    // Server tags 2 and 10 are the snapshot and the pupil's inputs.
    EXPECT_EQ(server_message_channel(ServerMessage(std::in_place_index<I>)),
              I == 2 || I == 10 ? Channel::unreliable : Channel::reliable_ordered)
        << "server message " << I;
    const ClientMessage message(std::in_place_index<I>);
    EXPECT_EQ(client_message_channel(message),
              client_message_tag(message) == 6 ? Channel::unreliable : Channel::reliable_ordered)
        << "client message " << I;
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (check(std::integral_constant<std::size_t, I>{}), ...);
  }(std::make_index_sequence<std::variant_size_v<ServerMessage>>{});
}

// Descriptors used up to the process's limit, so that any socket the code under test opens fails.
class NoFreeDescriptors {
 public:
  NoFreeDescriptors() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 128);
    setrlimit(RLIMIT_NOFILE, &low);
    for (;;) {
      const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) break;
      fds_.push_back(fd);
    }
  }
  ~NoFreeDescriptors() {
    for (int fd : fds_) ::close(fd);
    setrlimit(RLIMIT_NOFILE, &saved_);
  }

 private:
  rlimit saved_{};
  std::vector<int> fds_;
};

TEST(NetLink, TokenErrorsComeBeforeAnySocket) {
  transport::TokenRequest r;
  r.server_addresses = {*Address::parse("127.0.0.1:1")};
  r.expire_time = 10;
  auto token = *transport::issue_connect_token(r, server_key());
  token.server_addresses.clear();
  const auto empty_slots = token.to_bytes();

  // Taken before the descriptors run out: the sanitizer build checks the first virtual call on an
  // object with a pipe, which it could not open then.
  const std::string too_many_files = std::error_code(EMFILE, std::system_category()).message();
  std::expected<NetLink, std::string> unsecured = std::unexpected(std::string());
  std::expected<NetLink, std::string> no_server = std::unexpected(std::string());
  {
    NoFreeDescriptors exhausted;
    // The check that the exhaustion bites: a link that must bind fails to.
    unsecured = NetLink::new_unsecured_link(*Address::parse("127.0.0.1:9"), 1);
    no_server = NetLink::new_secured_link(empty_slots);
  }
  ASSERT_FALSE(unsecured);
  EXPECT_EQ(unsecured.error(), too_many_files);
  ASSERT_FALSE(no_server);
  EXPECT_EQ(no_server.error(), "connect token names no server");

  Bytes wrong_version(empty_slots.begin(), empty_slots.end());
  wrong_version[0] = 'X';
  for (const Bytes& bytes : {Bytes{}, Bytes{1, 2, 3}, Bytes(2048, 0), wrong_version,
                             Bytes(empty_slots.begin(), empty_slots.end() - 1)}) {
    auto link = NetLink::new_secured_link(bytes);
    ASSERT_FALSE(link);
    EXPECT_TRUE(link.error().starts_with("connect token: ")) << link.error();
  }
}

TEST(NetLink, SecuredLinkTalksToTheFirstServerTheTokenNames) {
  TestServer server = TestServer::start("127.0.0.1", 4, true);
  // A second, unused address behind the first: the link speaks to the first.
  const Address other = *Address::parse("127.0.0.1:9");
  auto link = NetLink::new_secured_link(token_bytes(server.address, {server.address, other}));
  ASSERT_TRUE(link) << link.error();
  EXPECT_EQ(link->link_peer_address(), server.address.to_string());
  EXPECT_TRUE(connect(*link, server));
}

TEST(NetLink, UnusableServerAddressBindsNothing) {
  auto link = NetLink::new_unsecured_link(Address(), 1);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error(), "no server address");
}

}  // namespace
}  // namespace net_link_test
}  // namespace hv::net
