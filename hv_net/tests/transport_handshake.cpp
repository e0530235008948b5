// The client and server cores together on a seeded simulated network: secured and unsecured
// connects, payloads both ways, the security suite, refusals, time-outs and disconnections.
#include <gtest/gtest.h>

#include "hv_net/tests/transport_world.hpp"
#include "hv_net/transport/endpoint.hpp"
#include "hv_net/transport/packet_codec.hpp"

namespace hv::net::transport {
namespace transport_handshake {
namespace {

using namespace std::chrono_literals;
using namespace test;

// Both sides send reliable and unreliable messages; the reliable ones arrive in order.
void exchange(World& w, int c, std::uint64_t id) {
  // Counters for the reliable stream: to_server and to_client count messages each side has read
  // back in order, and sent counts how many of the 200 each side has queued. numbered's second
  // argument is the payload size; checks elsewhere compare it against m->size(). For example,
  // message 3 is 100 + 3*13 = 139 bytes toward the server and 50 + 3*7 = 71 bytes toward the
  // client, so a message read out of place fails the equality check.
  std::uint32_t to_server = 0, to_client = 0, sent = 0;
  // Index 0 is the server's side and index 1 is the client's side. Each flag is overwritten by the
  // last unreliable message drained in a frame, so it becomes true only once a full 3000-byte
  // message gets through.
  bool unreliable_both_ways[2] = {false, false};
  // A cap of 600 frames leaves room for retransmissions on a lossy link; the loop ends early once
  // both sides have read all 200 messages.
  for (int f = 0; f < 600 && (to_server < 200 || to_client < 200); ++f) {
    w.frame([&] {
      if (sent < 200) {
        // An ASSERT here only leaves the lambda, not exchange, which is why the loop checks
        // HasFatalFailure after each frame.
        ASSERT_TRUE(w.client(c).send(Channel::reliable_ordered, numbered(sent, 100 + sent * 13)));
        ASSERT_TRUE(w.server().send(id, Channel::reliable_ordered, numbered(sent, 50 + sent * 7)));
        ++sent;
      }
      // The results are not checked because unreliable messages may be lost; one arriving in any
      // frame is enough.
      w.client(c).send(Channel::unreliable, numbered(9, 3000));
      w.server().send(id, Channel::unreliable, numbered(9, 3000));
      // Drain everything that is ready. Each message must carry the next expected index and size,
      // so a gap, duplicate or reordering fails at once.
      while (auto m = w.server().receive_message(id, Channel::reliable_ordered)) {
        ASSERT_EQ(*m, numbered(to_server, 100 + to_server * 13));
        ++to_server;
      }
      while (auto m = w.client(c).receive_message(Channel::reliable_ordered)) {
        ASSERT_EQ(*m, numbered(to_client, 50 + to_client * 7));
        ++to_client;
      }
      while (auto m = w.server().receive_message(id, Channel::unreliable)) unreliable_both_ways[0] = m->size() == 3000;
      while (auto m = w.client(c).receive_message(Channel::unreliable)) unreliable_both_ways[1] = m->size() == 3000;
    });
    // Stop after a fatal failure inside the frame, since the ASSERT only returned from the lambda.
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_EQ(to_server, 200u);
  EXPECT_EQ(to_client, 200u);
  EXPECT_TRUE(unreliable_both_ways[0] && unreliable_both_ways[1]);
  // Both sides must have measured a round trip of more than 0.05 seconds by the end of the
  // exchange.
  EXPECT_GT(w.client(c).rtt_seconds(), 0.05);
  EXPECT_GT(w.server().rtt_seconds(id), 0.05);
  // seconds_since_last_packet gives an optional, which is dereferenced here. A connected client
  // that was sending every frame must have been heard from within half a second.
  EXPECT_LT(*w.server().seconds_since_last_packet(id), 0.5);
}

// Seed 1 on the lossy link. The default token connects as client id 77, which is the id the server
// reports.
TEST(Handshake, SecuredConnectCarriesPayloadsBothWays) {
  World w(1, kLossy, secured_settings());
  const int c = w.add_secured(token(), sim_address(1, 5000));
  // Right after it is added the client is still in the handshake, so this checks the state before
  // any frame runs.
  EXPECT_EQ(w.client(c).state(), ClientState::connecting);
  ASSERT_TRUE(w.run_until([&] { return w.client(c).is_connected() && w.server().is_connected(77); }, 5s));
  EXPECT_EQ(w.server().connected_client_ids(), std::vector<std::uint64_t>{77});
  // The first client admitted takes slot 0.
  EXPECT_EQ(w.client(c).client_index(), 0u);
  const auto user = w.server().user_data(77);
  ASSERT_TRUE(user);
  // The user data carried by the default token must decode back to this pilot id.
  EXPECT_EQ(pilot_id_from_user_data(*user), (PilotId{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  exchange(w, c, 77);
  // An empty reason means the connection never ended during the exchange.
  EXPECT_FALSE(w.client(c).disconnect_reason());
}

TEST(Handshake, UnsecuredConnectCarriesPayloadsBothWays) {
  World w(2, kLossy, unsecured_settings());
  // In unsecured mode the number passed in is the client id itself, so the server knows it as
  // 1234.
  const int c = w.add_unsecured(1234, sim_address(1, 5000));
  ASSERT_TRUE(w.run_until([&] { return w.client(c).is_connected() && w.server().is_connected(1234); }, 5s));
  EXPECT_FALSE(w.server().user_data(1234)) << "an unsecured client has no token";
  exchange(w, c, 1234);
}

TEST(Handshake, MessagesSentWhileConnectingLeaveOnceConnected) {
  World w(3, LinkParams{}, secured_settings());
  const int c = w.add_secured(token(), sim_address(1, 5000));
  // The send succeeds while the client is still connecting; the message is held until the
  // connection is up.
  ASSERT_TRUE(w.client(c).send(Channel::reliable_ordered, numbered(1, 10)));
  ASSERT_TRUE(w.run_until([&] { return w.server().is_connected(77); }, 2s));
  // The held message then arrives once the connection exists, within one more second.
  ASSERT_TRUE(w.run_until([&] { return w.server().receive_message(77, Channel::reliable_ordered).has_value(); }, 1s));
}

// Every server reply to a packet that is not yet authenticated is smaller than that packet, so the
// server cannot be used to amplify a forged-source flood.
TEST(Handshake, RepliesToUnauthenticatedPacketsAreSmaller) {
  // The same checks run once with a secured server and once with an unsecured one. The argument 1
  // leaves a single slot, which the second client below finds taken.
  for (bool secured : {true, false}) {
    World w(4, LinkParams{}, secured ? secured_settings(1) : unsecured_settings(1));
    int replies = 0;
    // The hook receives each datagram the server reads, the datagrams it sent in answer, and
    // whether the sender was already connected. Connected traffic is skipped because only replies
    // to unauthenticated packets are checked.
    w.on_server = [&](std::span<const std::uint8_t> in, std::span<const Datagram> out, bool from_connected) {
      if (from_connected) return;
      for (const auto& d : out) {
        // The low four bits of the first byte are printed to identify the packet type in a failure
        // message.
        EXPECT_LT(d.size, in.size()) << "reply of type " << (d.bytes[0] & 15) << " to type " << (in[0] & 15);
        ++replies;
      }
    };
    // A full server's DENIED answers too: the second client finds no free slot.
    const int a = secured ? w.add_secured(token(), sim_address(1, 5000)) : w.add_unsecured(1, sim_address(1, 5000));
    ASSERT_TRUE(w.run_until([&] { return w.client(a).is_connected(); }, 2s));
    const int b = secured ? w.add_secured(token({.client_id = 78}), sim_address(2, 5000))
                          : w.add_unsecured(2, sim_address(2, 5000));
    ASSERT_TRUE(w.run_until([&] { return w.client(b).state() == ClientState::disconnected; }, 2s));
    EXPECT_EQ(w.client(b).disconnect_reason(), "connection denied by server");
    // At least three replies must have been measured across the accepted and the denied
    // handshakes, so the size check was not vacuous.
    EXPECT_GE(replies, 3);
    // Garbage of every size from anywhere gets no answer at all.
    w.on_server = [&](std::span<const std::uint8_t>, std::span<const Datagram> out, bool) { EXPECT_TRUE(out.empty()); };
    // Junk of several lengths is sent, each filled with one repeated byte.
    for (std::size_t n : {1u, 18u, 100u, 1078u, 1225u, 1300u}) {
      std::vector<std::uint8_t> junk(n, 0x5a);
      junk[0] = secured ? 0 : 7;
      // inject hands the bytes straight to the server, and the hook runs for each one.
      w.inject(sim_address(9, 9), kServer, junk);
    }
  }
}

// The attacks of the security suite: each is dropped and counted by the side it targets, and none
// ends a connection.
TEST(HandshakeSecurity, ReplayedPacketIsDropped) {
  World w(5, LinkParams{}, secured_settings());
  const int c = w.add_secured(token(), sim_address(1, 5000));
  ASSERT_TRUE(w.run_until([&] { return w.client(c).is_connected() && w.server().is_connected(77); }, 2s));
  std::vector<std::vector<std::uint8_t>> captured;
  // The tap sees every datagram on the simulated network, and returning true lets it through. Here
  // it keeps copies of the client's datagrams whose first byte has 5 in its low four bits.
  w.tap = [&](const Address& from, const Address&, std::span<const std::uint8_t> b) {
    if (from == w.address(c) && (b[0] & 15) == 5) captured.emplace_back(b.begin(), b.end());
    return true;
  };
  w.frame([&] { w.client(c).send(Channel::reliable_ordered, numbered(1, 20)); });
  // The send in that frame must have produced at least one captured datagram.
  ASSERT_FALSE(captured.empty());
  // One more frame lets the genuine message reach the server and be read.
  w.frame();
  ASSERT_TRUE(w.server().receive_message(77, Channel::reliable_ordered));
  for (const auto& p : captured) w.inject(w.address(c), kServer, p);
  // Every injected copy must be counted as a replay, one count per copy.
  EXPECT_EQ(w.server().counters().replayed, captured.size());
  w.frame();
  // None of the replayed copies yields a second message.
  EXPECT_FALSE(w.server().receive_message(77, Channel::reliable_ordered));
  EXPECT_TRUE(w.server().is_connected(77));
}

TEST(HandshakeSecurity, FlippedBitIsDropped) {
  World w(6, LinkParams{}, secured_settings());
  const int c = w.add_secured(token(), sim_address(1, 5000));
  ASSERT_TRUE(w.run_until([&] { return w.client(c).is_connected() && w.server().is_connected(77); }, 2s));
  int flipped = 0;
  w.tap = [&](const Address&, const Address& to, std::span<const std::uint8_t> b) {
    std::vector<std::uint8_t> copy(b.begin(), b.end());
    // The flipped bit moves from packet to packet: the byte is offset 0 to 6 past the middle and
    // the bit position is 0 to 7. For example, the 10th packet (flipped = 9) has bit 1 flipped at
    // the middle byte plus 2.
    copy[copy.size() / 2 + flipped % 7] ^= static_cast<std::uint8_t>(1u << (flipped % 8));
    ++flipped;
    // The corrupted copy goes in the same direction as the original: to the server from the
    // client's address, or otherwise from the server's address.
    w.net().send(w.now(), to == kServer ? w.address(c) : kServer, to, copy);
    return true;  // the genuine one goes as well
  };
  for (int i = 0; i < 30; ++i) w.frame([&] { w.client(c).send(Channel::reliable_ordered, numbered(i, 30)); });
  // With the tap removed, 30 clean frames let retransmissions finish.
  w.tap = nullptr;
  for (int i = 0; i < 30; ++i) w.frame();
  EXPECT_GT(w.server().counters().undecryptable, 0u);
  EXPECT_GT(w.client(c).counters().undecryptable, 0u);
  int got = 0;
  while (w.server().receive_message(77, Channel::reliable_ordered)) ++got;
  // All 30 messages arrive despite the corrupted copies, and the connection survives.
  EXPECT_EQ(got, 30);
  EXPECT_TRUE(w.client(c).is_connected());
}

TEST(HandshakeSecurity, ForgedDeniedIsIgnored) {
  World w(7, LinkParams{}, secured_settings());
  const int c = w.add_secured(token(), sim_address(1, 5000));
  // From the server's own address, but sealed with a key the attacker made up.
  std::array<std::uint8_t, 64> forged{};
  // The packet is sealed with a fresh random key and sequence 1 << 63, so the client cannot open
  // it.
  const auto n = write_encrypted_packet(PacketType::denied, 1ull << 63, {}, Key32::random(), kProtocolId, forged);
  w.frame();
  w.inject(kServer, w.address(c), std::span<const std::uint8_t>(forged.data(), n));
  // A 3-byte datagram is injected as well. Only one undecryptable packet is expected, so this
  // short one must not be counted there.
  w.inject(kServer, w.address(c), std::vector<std::uint8_t>{1, 2, 3});
  // The forged packet is ignored, and the handshake still completes.
  ASSERT_TRUE(w.run_until([&] { return w.client(c).is_connected(); }, 2s));
  EXPECT_EQ(w.client(c).counters().undecryptable, 1u);
}

struct RefusedToken {
  const char* what;
  TokenOptions options;
  // This pointer to a member picks which server counter each case expects to rise.
  std::uint64_t TransportCounters::*counter;
};

// Tokens the server must not accept: the client never hears back and times out.
TEST(HandshakeSecurity, RefusedTokensAreDroppedAndCounted) {
  // Each case differs from a valid token in one respect: a protocol id other than the server's, or
  // a token created 60 seconds ago with a 59-second lifetime, so it expired one second ago.
  const RefusedToken cases[] = {
      {"wrong protocol id", {.protocol_id = 0xA70002}, &TransportCounters::wrong_protocol},
      {"expired token", {.created_offset = -60, .lifetime = 59}, &TransportCounters::expired_token},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w(8, LinkParams{}, secured_settings());
    const int i = w.add_secured(token(c.options), sim_address(1, 5000));
    // The server sends nothing back, so the client only ends through its own request timeout;
    // hence the long wait.
    ASSERT_TRUE(w.run_until([&] { return w.client(i).state() == ClientState::disconnected; }, 10s));
    EXPECT_EQ(w.client(i).disconnect_reason(), "connection request timed out");
    EXPECT_GT(w.server().counters().*c.counter, 0u);
    EXPECT_TRUE(w.server().connected_client_ids().empty());
  }
}

TEST(HandshakeSecurity, TokenForAnotherServerIsRefused) {
  World w(9, LinkParams{}, secured_settings());
  // The token lists only an address that is not the server's.
  const auto t = token({.addresses = {sim_address(101, 40000)}});
  w.inject(sim_address(1, 5000), kServer, write_connection_request(t));
  EXPECT_EQ(w.server().counters().token_not_for_us, 1u);
  // A refused request gets no reply at all.
  EXPECT_TRUE(w.server().outbox().empty());
}

TEST(HandshakeSecurity, TokenReusedFromSecondAddressIsRefused) {
  World w(10, LinkParams{0, 0, 10ms}, secured_settings());
  const auto t = token();
  // Both start at once; the first address's request reaches the server first.
  const int a = w.add_secured(t, sim_address(1, 5000));
  const int b = w.add_secured(t, sim_address(2, 5000));
  ASSERT_TRUE(w.run_until([&] { return w.client(b).state() == ClientState::disconnected; }, 10s));
  EXPECT_TRUE(w.client(a).is_connected());
  EXPECT_EQ(w.client(b).disconnect_reason(), "connection request timed out");
  EXPECT_GT(w.server().counters().token_reused, 0u);
  // The server keeps the first address that used the token.
  EXPECT_EQ(w.server().client_address(77), w.address(a));
}

TEST(HandshakeSecurity, DuplicateClientIdIsRefused) {
  World w(11, LinkParams{}, secured_settings());
  const int a = w.add_secured(token(), sim_address(1, 5000));
  ASSERT_TRUE(w.run_until([&] { return w.client(a).is_connected(); }, 2s));
  const int b = w.add_secured(token(), sim_address(2, 5000));  // another token, the same id
  ASSERT_TRUE(w.run_until([&] { return w.client(b).state() == ClientState::disconnected; }, 10s));
  EXPECT_EQ(w.client(b).disconnect_reason(), "connection request timed out");
  // A secured duplicate id gets silence and a timeout, unlike the unsecured case below, where the
  // duplicate is denied.
  EXPECT_GT(w.server().counters().already_connected, 0u);
  EXPECT_TRUE(w.client(a).is_connected());
}

TEST(HandshakeSecurity, UnsecuredBotRangeAndHeldIdsAreDenied) {
  World w(12, LinkParams{}, unsecured_settings());
  const int held = w.add_unsecured(5, sim_address(1, 5000));
  ASSERT_TRUE(w.run_until([&] { return w.client(held).is_connected(); }, 2s));
  // Ids from kFirstBotClientId upward are denied, while the id just below it is accepted.
  const int bot = w.add_unsecured(kFirstBotClientId, sim_address(2, 5000));
  const int last_person = w.add_unsecured(kFirstBotClientId - 1, sim_address(3, 5000));
  // A second client claims id 5, which the first client already holds.
  const int copy = w.add_unsecured(5, sim_address(4, 5000));
  ASSERT_TRUE(w.run_until([&] { return w.client(bot).state() == ClientState::disconnected &&
                                       w.client(copy).state() == ClientState::disconnected; }, 3s));
  EXPECT_EQ(w.client(bot).disconnect_reason(), "connection denied by server");
  EXPECT_EQ(w.client(copy).disconnect_reason(), "connection denied by server");
  EXPECT_TRUE(w.client(last_person).is_connected());
  EXPECT_TRUE(w.client(held).is_connected());
  // The existing holder of id 5 keeps its address.
  EXPECT_EQ(w.server().client_address(5), w.address(held));
}

TEST(HandshakeSecurity, SecuredServerIgnoresUnsecuredHandshake) {
  World w(13, LinkParams{}, secured_settings());
  const int c = w.add_unsecured(5, sim_address(1, 5000));
  // An unsecured handshake gets no answer from a secured server, so the client waits out its
  // request timeout; hence the 11-second limit.
  ASSERT_TRUE(w.run_until([&] { return w.client(c).state() == ClientState::disconnected; }, 11s));
  EXPECT_EQ(w.client(c).disconnect_reason(), "connection request timed out");
  EXPECT_TRUE(w.server().connected_client_ids().empty());
}

TEST(HandshakeSecurity, HandshakeFloodFromOneAddressIsRateLimited) {
  World w(14, LinkParams{}, secured_settings());
  const auto request = write_connection_request(token());
  // 200 identical requests from one address in a row.
  for (int i = 0; i < 200; ++i) w.inject(sim_address(1, 5000), kServer, request);
  // At least 150 of them must be turned away by the rate limit, so no more than 50 reach the
  // handshake.
  EXPECT_GE(w.server().counters().rate_limited, 150u);
}

TEST(HandshakeEnd, FullServerDenies) {
  // The argument 1 gives the server a single slot.
  World w(15, LinkParams{}, secured_settings(1));
  const int a = w.add_secured(token(), sim_address(1, 5000));
  ASSERT_TRUE(w.run_until([&] { return w.client(a).is_connected(); }, 2s));
  const int b = w.add_secured(token({.client_id = 78}), sim_address(2, 5000));
  ASSERT_TRUE(w.run_until([&] { return w.client(b).state() == ClientState::disconnected; }, 2s));
  EXPECT_EQ(w.client(b).disconnect_reason(), "connection denied by server");
}

TEST(HandshakeEnd, SilenceTimesOut) {
  World w(16, LinkParams{}, secured_settings());
  // The token sets a 3-second connection timeout.
  const int c = w.add_secured(token({.timeout = 3}), sim_address(1, 5000));
  ASSERT_TRUE(w.run_until([&] { return w.client(c).is_connected() && w.server().is_connected(77); }, 2s));
  // Returning false drops every datagram in both directions.
  w.tap = [](const Address&, const Address&, std::span<const std::uint8_t>) { return false; };
  const Time cut = w.now();
  ASSERT_TRUE(w.run_until([&] { return w.client(c).state() == ClientState::disconnected; }, 5s));
  EXPECT_EQ(w.client(c).disconnect_reason(), "connection timed out");
  // Timeouts are noticed at frame boundaries, so the disconnect lands between one frame before and
  // two frames after the 3 seconds.
  EXPECT_GE(w.now() - cut, 3s - kFrame);
  EXPECT_LE(w.now() - cut, 3s + 2 * kFrame);
  EXPECT_TRUE(w.server().connected_client_ids().empty());
}

TEST(HandshakeEnd, UnansweredRequestAndResponseTimeOut) {
  // Nothing answers at all.
  {
    World w(17, LinkParams{}, secured_settings());
    // Nothing answers at the only address listed, so the request times out after 2 seconds.
    const int c = w.add_secured(token({.addresses = {sim_address(101, 40000)}, .timeout = 2}), sim_address(1, 5000));
    ASSERT_TRUE(w.run_until([&] { return w.client(c).state() == ClientState::disconnected; }, 3s));
    EXPECT_EQ(w.client(c).disconnect_reason(), "connection request timed out");
  }
  // Challenges arrive, but no response reaches the server.
  {
    World w(18, LinkParams{}, secured_settings());
    // Datagrams whose first byte has 3 in its low four bits are dropped in both directions.
    w.tap = [](const Address&, const Address&, std::span<const std::uint8_t> b) { return (b[0] & 15) != 3; };
    const int c = w.add_secured(token({.timeout = 2}), sim_address(1, 5000));
    ASSERT_TRUE(w.run_until([&] { return w.client(c).state() == ClientState::disconnected; }, 3s));
    EXPECT_EQ(w.client(c).disconnect_reason(), "challenge response timed out");
  }
  // The token's own lifetime ends first.
  {
    World w(19, LinkParams{}, secured_settings());
    // A 2-second lifetime is shorter than the 10-second timeout, so expiry is reported first.
    const int c = w.add_secured(token({.addresses = {sim_address(101, 40000)}, .lifetime = 2, .timeout = 10}),
                                sim_address(1, 5000));
    ASSERT_TRUE(w.run_until([&] { return w.client(c).state() == ClientState::disconnected; }, 3s));
    EXPECT_EQ(w.client(c).disconnect_reason(), "connect token expired");
  }
}

TEST(HandshakeEnd, NextAddressAfterTimeOut) {
  World w(20, LinkParams{}, secured_settings());
  // The first address never answers. After its 1-second timeout the client moves to the next
  // listed address.
  const int c = w.add_secured(token({.addresses = {sim_address(101, 40000), kServer}, .timeout = 1}), sim_address(1, 5000));
  ASSERT_TRUE(w.run_until([&] { return w.client(c).is_connected(); }, 3s));
  EXPECT_EQ(w.client(c).server_address(), kServer);
}

TEST(HandshakeEnd, DisconnectNoticesEndBothSides) {
  World w(21, kLossy, secured_settings());
  const int a = w.add_secured(token(), sim_address(1, 5000));
  const int b = w.add_secured(token({.client_id = 78}), sim_address(2, 5000));
  ASSERT_TRUE(w.run_until([&] { return w.server().connected_client_ids().size() == 2; }, 3s));
  // disconnect only marks the client; the next update carries it out.
  w.server().disconnect(77);
  EXPECT_TRUE(w.server().is_connected(77)) << "carried out at the next update";
  // Sends to a client marked for disconnection are refused already.
  EXPECT_FALSE(w.server().send(77, Channel::reliable_ordered, numbered(1, 4)));
  w.frame();
  EXPECT_EQ(w.server().connected_client_ids(), std::vector<std::uint64_t>{78});
  ASSERT_TRUE(w.run_until([&] { return w.client(a).state() == ClientState::disconnected; }, 1s));
  EXPECT_EQ(w.client(a).disconnect_reason(), "disconnected by server");

  // The client's disconnect takes the current time and sets the reason at once, without waiting
  // for a frame.
  w.frame([&] { w.client(b).disconnect(w.now()); });
  EXPECT_EQ(w.client(b).disconnect_reason(), "disconnected by client");
  EXPECT_FALSE(w.client(b).send(Channel::reliable_ordered, numbered(1, 4)));
  ASSERT_TRUE(w.run_until([&] { return w.server().connected_client_ids().empty(); }, 1s));
  // Once client 78 is gone, the server reports no time since its last packet and a round-trip time
  // of 0.
  EXPECT_FALSE(w.server().seconds_since_last_packet(78));
  EXPECT_EQ(w.server().rtt_seconds(78), 0.0);
}

TEST(HandshakeEnd, ChannelOverItsCapEndsTheConnectionWithItsReason) {
  World w(22, LinkParams{}, secured_settings());
  const int c = w.add_secured(token(), sim_address(1, 5000));
  ASSERT_TRUE(w.run_until([&] { return w.client(c).is_connected() && w.server().is_connected(77); }, 2s));
  // The payload is 3 MiB. The test expects two of these queued on one channel to go over its
  // memory cap.
  const std::vector<std::uint8_t> big(3 * 1024 * 1024, 1);
  w.frame([&] {
    w.client(c).send(Channel::reliable_ordered, big);
    w.client(c).send(Channel::reliable_ordered, big);
  });
  // The reason is set within the same frame, and it names the channel that overflowed.
  EXPECT_EQ(w.client(c).disconnect_reason(), "reliable channel 2 exceeded its memory cap");
  // The server then drops the client within one second.
  ASSERT_TRUE(w.run_until([&] { return w.server().connected_client_ids().empty(); }, 1s));
}

}  // namespace
}  // namespace transport_handshake
}  // namespace hv::net::transport
