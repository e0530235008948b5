// The connection layer under attack, on the seeded simulated network: traffic forged from a
// connected client's address, replayed and fresh unsecured handshakes from many ports, junk and
// well-formed handshake floods, and peers that fill channels nobody reads.
#include <gtest/gtest.h>

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

#include "hv_net/tests/transport_world.hpp"
#include "hv_net/transport/bytes.hpp"
#include "hv_net/transport/endpoint.hpp"
#include "hv_net/transport/handshake_guard.hpp"
#include "hv_net/transport/packet_codec.hpp"

namespace hv::net::transport {
namespace transport_abuse {
namespace {

using namespace std::chrono_literals;
using namespace test;

// Random bytes shaped like encrypted packets of the types a server reads: right prefix, a plausible
// sequence, sizes up to the datagram cap. Only the tag is wrong, which only decryption finds out.
std::vector<std::uint8_t> forged_packet(Rng& rng) {
  static constexpr PacketType kTypes[] = {PacketType::payload, PacketType::keep_alive, PacketType::disconnect,
                                          PacketType::payload};
  const PacketType type = kTypes[rng.next() % 4];
  const std::size_t size = type == PacketType::payload ? 900 + rng.next() % 300 : 18 + rng.next() % 20;
  std::vector<std::uint8_t> p(size);
  for (auto& b : p) b = static_cast<std::uint8_t>(rng.next());
  const std::uint64_t sequence = rng.next() % 100'000;
  p[0] = prefix_byte(type, sequence);
  for (int i = 0; i < sequence_bytes(sequence); ++i) p[1 + i] = static_cast<std::uint8_t>(sequence >> (8 * i));
  return p;
}

// About 15,000 forged packets a second from the client's own address, and more from everywhere
// else, for longer than the token's time-out: the client's traffic keeps flowing both ways and its
// echoes keep coming back within a few frames.
TEST(ForgedTraffic, FloodFromAConnectedClientsAddressNeitherEndsNorStallsIt) {
  World w(31, LinkParams{0, 0, 10ms}, secured_settings());
  const int c = w.add_secured(token(), sim_address(1, 5000));
  ASSERT_TRUE(w.run_until([&] { return w.client(c).is_connected() && w.server().is_connected(77); }, 2s));
  Rng rng(31);
  std::map<std::uint32_t, Time> sent_at;
  std::uint32_t next = 0, echoed = 0;
  Time worst{};
  std::uint64_t forged = 0;
  const Time start = w.now();
  while (w.now() - start < 7s) {
    w.frame([&] {
      for (int i = 0; i < 250; ++i) {
        w.inject(w.address(c), kServer, forged_packet(rng));
        ++forged;
      }
      for (int i = 0; i < 60; ++i) w.inject(sim_address(static_cast<std::uint8_t>(2 + i % 50), 6000), kServer, forged_packet(rng));
      for (int i = 0; i < 60; ++i) w.inject(kServer, w.address(c), forged_packet(rng));
      sent_at[next] = w.now();
      ASSERT_TRUE(w.client(c).send(Channel::reliable_ordered, numbered(next++, 40)));
      while (auto m = w.server().receive_message(77, Channel::reliable_ordered))
        ASSERT_TRUE(w.server().send(77, Channel::reliable_ordered, *m));
      while (auto m = w.client(c).receive_message(Channel::reliable_ordered)) {
        std::uint32_t k = 0;
        std::memcpy(&k, m->data(), 4);
        ASSERT_EQ(k, echoed++);
        worst = std::max(worst, w.now() - sent_at[k]);
      }
    });
    if (HasFatalFailure()) return;
  }
  EXPECT_TRUE(w.client(c).is_connected());
  EXPECT_TRUE(w.server().is_connected(77));
  EXPECT_GE(echoed + 3, next) << "the echoes stalled";
  EXPECT_LE(worst, 100ms) << "a 20 ms round trip took " << std::chrono::duration<double>(worst).count() << " s";
  const auto& counters = w.server().counters();
  EXPECT_GE(counters.undecryptable + counters.replayed + counters.malformed, forged);
  EXPECT_EQ(counters.over_budget, 0u) << "forged bytes were charged to the client";
  EXPECT_GT(w.client(c).counters().undecryptable, 0u);
}

// What an attacker does to get an unsecured cookie for one of its own ports, and the response it
// then holds: a valid response for that address, which it may send as often as it likes.
struct UnsecuredPeer {
  Address address;
  std::uint64_t client_id = 0;
  KxPublicKey public_key{};
  Key32 secret;
  std::vector<std::uint8_t> response;

  UnsecuredPeer(Address a, std::uint64_t id) : address(a), client_id(id) {
    crypto_kx_keypair(public_key.data(), secret.mutable_bytes().data());
  }

  // Asks for a cookie and answers the challenge; false when the server did not answer.
  bool handshake(World& w) {
    std::optional<UnsecuredChallenge> challenge;
    w.on_server = [&](std::span<const std::uint8_t>, std::span<const Datagram> replies, bool) {
      for (const auto& d : replies)
        if (d.to == address) challenge = read_unsecured_challenge(d.view());
    };
    w.inject(address, kServer, write_unsecured_request(kProtocolId, client_id, public_key));
    w.on_server = nullptr;
    if (!challenge) return false;
    Key32 rx, tx;
    if (crypto_kx_client_session_keys(rx.mutable_bytes().data(), tx.mutable_bytes().data(), public_key.data(),
                                      secret.data(), challenge->server_public.data()) != 0)
      return false;
    response.resize(kMaxDatagramBytes);
    response.resize(write_unsecured_response(UnsecuredResponse{1, public_key, client_id, challenge->cookie}, tx,
                                             kProtocolId, response));
    return true;
  }
  // Sends the response; how many DENIED came back.
  int respond(World& w) {
    int denied = 0;
    w.on_server = [&](std::span<const std::uint8_t>, std::span<const Datagram> replies, bool) {
      for (const auto& d : replies) denied += d.to == address && (d.bytes[0] & 15) == 1;
    };
    w.inject(address, kServer, response);
    w.on_server = nullptr;
    return denied;
  }
};

// 100 ports hold valid responses for a full server and replay them: after the one key exchange each
// cookie buys, a replay costs a table look-up. A refusal is repeated twice for a client whose first
// DENIED was lost, then never again.
TEST(UnsecuredHandshakeAbuse, ReplayedResponsesCostNoKeyExchange) {
  World w(32, LinkParams{0, 0, 10ms}, unsecured_settings(1));
  std::vector<std::uint8_t> genuine_response;
  w.tap = [&](const Address& from, const Address&, std::span<const std::uint8_t> b) {
    if (from == sim_address(1, 5000) && (b[0] & 15) == 9) genuine_response.assign(b.begin(), b.end());
    return true;
  };
  const int c = w.add_unsecured(5, sim_address(1, 5000));
  ASSERT_TRUE(w.run_until([&] { return w.client(c).is_connected() && w.server().is_connected(5); }, 2s));
  w.tap = nullptr;
  ASSERT_FALSE(genuine_response.empty());
  EXPECT_EQ(w.server().counters().key_exchanges, 1u);

  std::vector<UnsecuredPeer> attackers;
  // Ten hosts of ten ports, within each host's allowance of key exchanges.
  for (std::uint16_t port = 0; port < 100; ++port)
    attackers.emplace_back(sim_address(static_cast<std::uint8_t>(90 + port / 10), 20000 + port), 1000 + port);
  int first_denials = 0;
  for (std::size_t i = 0; i < attackers.size(); ++i) {
    // Within one update's allowance of key exchanges.
    if (i % 25 == 0) w.frame();
    ASSERT_TRUE(attackers[i].handshake(w));
    first_denials += attackers[i].respond(w);
  }
  EXPECT_EQ(first_denials, 100) << "a full server refuses each";
  EXPECT_EQ(w.server().counters().key_exchanges, 101u);

  int repeated_denials = 0;
  const auto replayed_before = w.server().counters().replayed;
  for (int round = 0; round < 20; ++round) {
    w.frame();
    for (auto& a : attackers) repeated_denials += a.respond(w);
  }
  EXPECT_EQ(w.server().counters().key_exchanges, 101u) << "a replay cost a key exchange";
  EXPECT_EQ(repeated_denials, 200);
  EXPECT_EQ(w.server().counters().replayed - replayed_before, 100u * 20 - 200);
  EXPECT_TRUE(w.client(c).is_connected());

  // Once the client has left, its own response replayed does not bring back a session.
  w.frame([&] { w.client(c).disconnect(w.now()); });
  ASSERT_TRUE(w.run_until([&] { return !w.server().is_connected(5); }, 1s));
  w.inject(sim_address(1, 5000), kServer, genuine_response);
  w.frame();
  EXPECT_FALSE(w.server().is_connected(5));
  EXPECT_EQ(w.server().counters().key_exchanges, 101u);
}

// Fresh cookies cost a key exchange each, within the host's allowance and the update's: a host
// spending them all leaves another host's client to join as quickly as ever.
TEST(UnsecuredHandshakeAbuse, KeyExchangesOfOneHostAreBoundedAndOthersStillJoin) {
  World w(33, LinkParams{0, 0, 10ms}, unsecured_settings(2));
  const Time start = w.now();
  std::vector<UnsecuredPeer> attackers;
  // Ids in the bots' range: each response is valid, and refused only after its key exchange.
  for (std::uint16_t port = 0; port < 400; ++port)
    attackers.emplace_back(sim_address(99, 30000 + port), kFirstBotClientId + port);
  int c = -1;
  for (std::size_t i = 0; i < attackers.size(); ++i) {
    if (i % 40 == 0) {
      w.frame();
      if (i == 80) c = w.add_unsecured(5, sim_address(1, 5000));
    }
    ASSERT_TRUE(attackers[i].handshake(w));
    attackers[i].respond(w);
  }
  const double seconds = std::chrono::duration<double>(w.now() - start).count();
  const auto& counters = w.server().counters();
  EXPECT_LE(static_cast<double>(counters.key_exchanges),
            HandshakeLimiter::kKeyExchangeBurst + HandshakeLimiter::kKeyExchangeRate * seconds + 1);
  EXPECT_GT(counters.rate_limited, 0u);
  ASSERT_TRUE(w.run_until([&] { return w.client(c).is_connected(); }, 200ms));
}

// A flood that fails the cheap checks (one byte, wrong type, wrong size) from thousands of ports is
// dropped without touching any allowance: clients on the flooding host and on another join at once.
TEST(HandshakeLimiter, JunkIsDroppedBeforeItIsCharged) {
  for (bool secured : {false, true}) {
    SCOPED_TRACE(secured ? "secured" : "unsecured");
    World w(34, LinkParams{0, 0, 5ms}, secured ? secured_settings(64) : unsecured_settings(64));
    const std::vector<std::vector<std::uint8_t>> junk = {
        {0}, {7}, {9}, {3}, std::vector<std::uint8_t>(17, 0x13), std::vector<std::uint8_t>(1077, 0),
        std::vector<std::uint8_t>(100, 0x19)};
    std::uint16_t port = 1;
    int a = -1, b = -1;
    for (int f = 0; f < 20; ++f) {
      // About 300,000 a second: every shared bucket would be drained several times over.
      w.frame([&] {
        for (int i = 0; i < 5000; ++i, port = static_cast<std::uint16_t>(port % 10000 + 1))
          w.inject(sim_address(99, port), kServer, junk[static_cast<std::size_t>(i) % junk.size()]);
      });
      if (f == 5) {
        a = secured ? w.add_secured(token({.client_id = 1}), sim_address(99, 60000)) : w.add_unsecured(1, sim_address(99, 60000));
        b = secured ? w.add_secured(token({.client_id = 2}), sim_address(1, 5000)) : w.add_unsecured(2, sim_address(1, 5000));
      }
      if (f > 5 && w.client(a).is_connected() && w.client(b).is_connected()) break;
    }
    EXPECT_TRUE(w.client(a).is_connected() && w.client(b).is_connected()) << "a join took over 0.23 s";
    EXPECT_EQ(w.server().counters().rate_limited, 0u);
    EXPECT_GE(w.server().counters().malformed, 10'000u);
  }
}

// Well-formed requests from 1,000 ports of one host, 24 times faster than a client asks: each
// port is held to its own allowance, and a client on another port of that host joins at once.
TEST(HandshakeLimiter, FloodFromManyPortsSpendsOnlyItsOwnAllowance) {
  World w(35, LinkParams{0, 0, 5ms}, unsecured_settings(64));
  KxPublicKey key{};
  key[0] = 1;
  int a = -1, b = -1;
  for (int f = 0; f < 30; ++f) {
    w.frame([&] {
      for (int times = 0; times < 4; ++times)
        for (std::uint16_t port = 1; port <= 1000; ++port)
          w.inject(sim_address(99, port), kServer, write_unsecured_request(kProtocolId, port, key));
    });
    if (f == 10) {
      a = w.add_unsecured(1, sim_address(99, 60000));
      b = w.add_unsecured(2, sim_address(1, 5000));
    }
    if (f > 10 && w.client(a).is_connected() && w.client(b).is_connected()) break;
  }
  EXPECT_TRUE(w.client(a).is_connected() && w.client(b).is_connected()) << "a join took over 0.3 s";
  EXPECT_GT(w.server().counters().rate_limited, 10'000u);
}

// The work clock of the budget test, set by the test between the datagrams it hands the server.
Time g_work{};
Time test_work_clock() { return g_work; }

// Handshakes are answered only during the first sixteenth of the update interval after reading
// begins, however many hosts send them; a connected client's packet is handled at any time, and the
// next update opens a fresh window.
TEST(HandshakeBudget, OnlyEarlyHandshakesAreAnsweredAndClientsAlways) {
  struct Case {
    Time interval;
    int answered;  // requests 20 us apart: those before 1/16 of the interval
  };
  for (const Case c : {Case{16'666'667ns, 53}, Case{4'166'667ns, 14}}) {
    SCOPED_TRACE(c.interval.count());
    g_work = Time{};
    ServerSettings settings = unsecured_settings(4);
    settings.update_interval = c.interval;
    settings.work_clock = test_work_clock;
    World w(36, LinkParams{0, 0, 5ms}, settings);
    const int client = w.add_unsecured(5, sim_address(1, 5000));
    ASSERT_TRUE(w.run_until([&] { return w.client(client).is_connected() && w.server().is_connected(5); }, 1s));
    // The client's next payload is held back, to arrive once the window has closed.
    std::vector<std::uint8_t> held;
    w.tap = [&](const Address& from, const Address&, std::span<const std::uint8_t> b) {
      if (from != w.address(client) || !held.empty() || (b[0] & 15) != 5) return true;
      held.assign(b.begin(), b.end());
      return false;
    };
    w.frame([&] { ASSERT_TRUE(w.client(client).send(Channel::reliable_ordered, numbered(1, 40))); });
    ASSERT_FALSE(held.empty());
    w.tap = nullptr;

    KxPublicKey key{};
    key[0] = 1;
    int answered = 0;
    w.on_server = [&](std::span<const std::uint8_t>, std::span<const Datagram> replies, bool) {
      for (const auto& d : replies) answered += d.bytes[0] == static_cast<std::uint8_t>(PacketType::unsecured_challenge);
    };
    const auto request = [&](std::uint8_t host) {
      w.inject(sim_address(host, 7000), kServer, write_unsecured_request(kProtocolId, 1000 + host, key));
    };
    for (int i = 0; i < 100; ++i) {
      g_work = i * Time(20us);
      request(static_cast<std::uint8_t>(10 + i));
    }
    EXPECT_EQ(answered, c.answered);
    const auto dropped = w.server().counters().over_budget;
    EXPECT_EQ(dropped, static_cast<std::uint64_t>(100 - c.answered));

    w.inject(w.address(client), kServer, held);
    EXPECT_EQ(w.server().counters().over_budget, dropped) << "the client's packet was dropped with the handshakes";
    EXPECT_EQ(w.server().receive_message(5, Channel::reliable_ordered), numbered(1, 40));

    w.frame();
    g_work += 1s;
    answered = 0;
    request(200);
    EXPECT_EQ(answered, 1) << "the next update's window did not open";
    w.on_server = nullptr;
  }
}

// A host is an IPv4 address or an IPv6 /64 (one machine may use any address of its own subnet): its
// addresses share its key exchanges, and another host's are its own.
TEST(HandshakeLimiter, HostsAreIpv4AddressesOrIpv6Subnets) {
  HandshakeLimiter limiter;
  const Time now{};
  auto v6 = [](std::uint8_t subnet, std::uint8_t low, std::uint16_t port) {
    std::array<std::uint8_t, 16> ip{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, subnet};
    ip[15] = low;
    return Address::ipv6(ip, port);
  };
  HandshakeLimiter::Host* a = limiter.take_packet(now, v6(1, 1, 1000));
  HandshakeLimiter::Host* b = limiter.take_packet(now, v6(1, 2, 2000));
  HandshakeLimiter::Host* c = limiter.take_packet(now, v6(2, 1, 1000));
  HandshakeLimiter::Host* d = limiter.take_packet(now, sim_address(1, 1000));
  HandshakeLimiter::Host* e = limiter.take_packet(now, sim_address(2, 1000));
  ASSERT_TRUE(a && b && c && d && e);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(d, e);
  for (int i = 0; i < HandshakeLimiter::kKeyExchangeBurst; ++i) EXPECT_TRUE(limiter.take_key_exchange(now, *(i % 2 ? a : b)));
  EXPECT_FALSE(limiter.key_exchange_available(now, *a));
  EXPECT_FALSE(limiter.take_key_exchange(now, *b));
  EXPECT_TRUE(limiter.take_key_exchange(now, *c));
  EXPECT_TRUE(limiter.take_key_exchange(now + 100ms, *a)) << "refilled at its rate";
}

// Past its first 1,024 ports a host's further ports share one allowance; idle entries are forgotten.
TEST(HandshakeLimiter, PortsBeyondAHostsFirstThousandShareOneAllowance) {
  HandshakeLimiter limiter;
  Time now{};
  for (std::uint16_t port = 1; port <= HandshakeLimiter::kPortsPerHost; ++port)
    ASSERT_TRUE(limiter.take_packet(now, sim_address(9, port)));
  EXPECT_EQ(limiter.tracked_addresses(), HandshakeLimiter::kPortsPerHost);
  int taken = 0;
  for (std::uint16_t port = 5000; port < 5100; ++port) taken += limiter.take_packet(now, sim_address(9, port)) != nullptr;
  EXPECT_EQ(taken, static_cast<int>(HandshakeLimiter::kPacketBurst));
  EXPECT_EQ(limiter.tracked_addresses(), HandshakeLimiter::kPortsPerHost);
  // A port that has its own allowance keeps it, and another host is untouched.
  EXPECT_TRUE(limiter.take_packet(now, sim_address(9, 1)));
  EXPECT_TRUE(limiter.take_packet(now, sim_address(8, 5000)));
  now += 10s;
  limiter.begin_update(now);
  EXPECT_EQ(limiter.tracked_addresses(), 0u);
  EXPECT_EQ(limiter.tracked_hosts(), 0u);
}

// The standard reads an encrypted packet by decrypting it, taking its sequence into the replay
// window, and only then checking the plaintext's size: a payload over 1,200 bytes is refused after
// its sequence is spent.
TEST(PacketOrder, OversizedPayloadStillTakesItsSequence) {
  const Key32 key = Key32::random();
  for (std::size_t size : {kMaxPayloadBytes + 1, kMaxCiphertextBytes}) {
    SCOPED_TRACE(size);
    ReplayWindow window;
    std::array<std::uint8_t, kMaxCiphertextBytes> plain{};
    std::vector<std::uint8_t> big(size, 0x42), datagram(kMaxDatagramBytes);
    datagram.resize(write_encrypted_packet(PacketType::payload, 5, big, key, kProtocolId, datagram));
    ASSERT_LE(datagram.size(), kMaxDatagramBytes);
    auto opened = read_encrypted_packet(datagram, key, kProtocolId, kServerReceives, &window, plain);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), PacketDrop::bad_size);

    std::vector<std::uint8_t> fits(10, 1), again(64);
    again.resize(write_encrypted_packet(PacketType::payload, 5, fits, key, kProtocolId, again));
    opened = read_encrypted_packet(again, key, kProtocolId, kServerReceives, &window, plain);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), PacketDrop::replayed);
  }
}

// A small channel cap keeps the unread cap (the three caps together) quick to reach.
ConnectionConfig small_caps() {
  ConnectionConfig c;
  c.channel_memory_cap = 65'536;
  return c;
}

// A peer sending on a channel the application never reads: past the unread cap the connection ends
// with the reason, on either side. Applications that read every channel keep their connection
// however much passes through.
TEST(UnreadMessages, UnreadChannelEndsTheConnectionOnEitherSide) {
  struct Readers {
    bool client, server;
  };
  for (const Channel channel : {Channel::unreliable, Channel::reliable_unordered, Channel::reliable_ordered}) {
    for (const Readers reads : {Readers{true, false}, Readers{false, true}, Readers{true, true}}) {
      SCOPED_TRACE(::testing::Message() << "channel " << static_cast<int>(channel) << ", read by the"
                                        << (reads.client ? " client" : "") << (reads.server ? " server" : ""));
      ServerSettings settings = secured_settings();
      settings.connection = small_caps();
      World w(36, LinkParams{0, 0, 5ms}, settings);
      const int c = w.add_secured(token(), sim_address(1, 5000), small_caps());
      ASSERT_TRUE(w.run_until([&] { return w.client(c).is_connected() && w.server().is_connected(77); }, 2s));
      std::size_t passed = 0;
      for (int f = 0; f < 300 && w.client(c).is_connected(); ++f) {
        w.frame([&] {
          const auto m = numbered(static_cast<std::uint32_t>(f), 4000);
          w.client(c).send(channel, m);
          w.server().send(77, channel, m);
          if (reads.client)
            while (auto got = w.client(c).receive_message(channel)) passed += got->size();
          if (reads.server)
            while (auto got = w.server().receive_message(77, channel)) passed += got->size();
        });
      }
      if (reads.client && reads.server) {
        EXPECT_TRUE(w.client(c).is_connected());
        EXPECT_GT(passed, 2 * 3u * 65'536) << "more than the cap passed each way";
      } else {
        EXPECT_FALSE(w.client(c).is_connected());
        EXPECT_EQ(w.client(c).disconnect_reason(),
                  reads.client ? "disconnected by server" : "unread messages exceeded their memory cap");
      }
    }
  }
}

// Each unread message is charged its bookkeeping too, so a flood of one-byte messages reaches the cap
// as surely as large ones: the memory held is bounded, not only the bytes.
TEST(UnreadMessages, TinyMessagesAreChargedTheirOverhead) {
  const ConnectionConfig config = small_caps();
  Endpoint sender(config), receiver(config);
  struct Hop final : PayloadSink {
    Endpoint* to = nullptr;
    void payload(std::span<const std::uint8_t> p) override { to->read_packet(Time{}, p); }
  } hop;
  hop.to = &receiver;
  const std::uint8_t one[1] = {7};
  std::size_t sent = 0;
  while (!receiver.error() && sent < 100'000) {
    sender.begin_update();
    for (int i = 0; i < 1000; ++i, ++sent) sender.send(Channel::unreliable, one);
    sender.write_packets(Time{}, hop, kMaxPacketOverhead);
  }
  ASSERT_TRUE(receiver.error());
  EXPECT_EQ(*receiver.error(), "unread messages exceeded their memory cap");
  EXPECT_LT(sent, 3 * 65'536 / 40) << "one-byte messages were charged as one byte";
  EXPECT_LE(receiver.unread_bytes(), 3u * 65'536 + 100);
}

}  // namespace
}  // namespace transport_abuse
}  // namespace hv::net::transport
