// The query responder over real loopback UDP. Loopback datagrams wait in the receiving socket as
// soon as they are sent, so one call of the responder sees everything sent before it.
#include "hv_server/query_responder.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace hv::server {
namespace query_responder_test {
namespace {

using net::transport::Address;
using net::transport::UdpSocket;
using Bytes = std::vector<std::uint8_t>;

// Ids at or above this value count as bots: of the seated ids below, 1, 7 and kBot - 1 are people.
constexpr std::uint64_t kBot = std::uint64_t{1} << 62;

Address loopback(std::uint16_t port) { return *Address::parse_ip("127.0.0.1", port); }

// A game client's end: sends datagrams to the query port and collects what comes back.
struct Asker {
  UdpSocket socket = *UdpSocket::bind(loopback(0));

  // send_to gives back a value that is false on success.
  void send(const Bytes& datagram, const Address& to) { ASSERT_FALSE(socket.send_to(to, datagram)); }
  // Drains the socket until receive_from returns an error or no datagram, copying the bytes of
  // each reply.
  std::vector<Bytes> replies() {
    std::vector<Bytes> got;
    std::array<std::uint8_t, 2048> buffer{};
    for (;;) {
      auto r = socket.receive_from(buffer);
      if (!r || !*r) return got;
      got.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>((*r)->size));
    }
  }
};

// The four magic bytes, then eight nonce bytes counting up from first_nonce_byte, then zeros up to
// size, or cut short when size is smaller.
Bytes request(std::uint8_t first_nonce_byte, std::size_t size = 32) {
  Bytes b = {'H', 'V', 'Q', '1'};
  for (std::uint8_t i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(first_nonce_byte + i));
  b.resize(size, 0);
  return b;
}

TEST(QueryResponder, AnswersWithNonceProtocolPeopleAndSeats) {
  auto socket = bind_query_socket(loopback(0));
  ASSERT_TRUE(socket) << socket.error().message();
  const Address at = query_socket_address(*socket);
  EXPECT_NE(at.port(), 0);

  // Three people and two bots seated, eight seats.
  const std::vector<std::uint64_t> seated = {1, kBot, 7, kBot + 1, kBot - 1};
  EXPECT_EQ(count_people(seated), 3u);
  // The tail depends only on the people and seat counts, so it is built once and passed to each
  // round.
  const auto tail = query_reply_tail(count_people(seated), 8);

  Asker asker;
  asker.send(request(1), at);
  answer_queries(*socket, tail);
  const std::vector<Bytes> got = asker.replies();
  ASSERT_EQ(got.size(), 1u);
  // The whole reply is compared against a fixed byte sequence, so any change to its layout shows
  // up here.
  EXPECT_EQ(got[0], (Bytes{0x48, 0x56, 0x52, 0x31, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x2A, 0x00,
                           0x00, 0x00, 0x03, 0x00, 0x08, 0x00}));
}

TEST(QueryResponder, AnswersOnlyRequestsOfAtLeast32BytesWithTheMagic) {
  auto socket = bind_query_socket(loopback(0));
  ASSERT_TRUE(socket);
  const Address at = query_socket_address(*socket);
  Bytes wrong_magic = request(1);
  // Changing only the last magic byte is enough for the request to be ignored.
  wrong_magic[3] = '2';
  struct Case {
    const char* what;
    Bytes datagram;
    bool answered;
  } cases[] = {
      {"31 bytes", request(1, 31), false},
      {"wrong magic", wrong_magic, false},
      {"empty", Bytes{}, false},
      {"exactly 32 bytes", request(9, 32), true},
      {"longer than the receive buffer", request(9, 1000), true},
  };
  // Each case uses a fresh Asker so that replies from one case cannot be counted in another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Asker asker;
    asker.send(c.datagram, at);
    answer_queries(*socket, query_reply_tail(0, 2));
    const std::vector<Bytes> got = asker.replies();
    ASSERT_EQ(got.size(), c.answered ? 1u : 0u);
    if (c.answered) {
      // Bytes 4 to 11 of the reply carry the request's eight nonce bytes, 9 through 16 here.
      EXPECT_EQ(Bytes(got[0].begin() + 4, got[0].begin() + 12), (Bytes{9, 10, 11, 12, 13, 14, 15, 16}));
    }
  }
}

// A burst answers 64 per tick; the rest wait for the next one, and an empty socket ends the round.
TEST(QueryResponder, AnswersAtMost64PerTick) {
  auto socket = bind_query_socket(loopback(0));
  ASSERT_TRUE(socket);
  Asker asker;
  // All 100 requests are waiting in the socket before the first round.
  for (int i = 0; i < 100; ++i) asker.send(request(static_cast<std::uint8_t>(i)), query_socket_address(*socket));
  const auto tail = query_reply_tail(1, 16);
  std::vector<std::size_t> per_tick;
  for (int tick = 0; tick < 3; ++tick) {
    answer_queries(*socket, tail);
    per_tick.push_back(asker.replies().size());
  }
  // 64 are answered, the 36 left are answered in the next round, and none in the third.
  EXPECT_EQ(per_tick, (std::vector<std::size_t>{64, 36, 0}));
}

TEST(QueryResponder, CountsAndSeatsSaturateAt65535) {
  // 70000 people are capped while 300 seats fit; 2^20 seats are capped the same way, and the first
  // four bytes are the same in both tails.
  EXPECT_EQ(query_reply_tail(70'000, 300), (net::QueryReplyTail{0x2A, 0, 0, 0, 0xFF, 0xFF, 0x2C, 0x01}));
  EXPECT_EQ(query_reply_tail(0, 1u << 20), (net::QueryReplyTail{0x2A, 0, 0, 0, 0, 0, 0xFF, 0xFF}));
}

TEST(QueryResponder, BindingATakenPortFails) {
  auto first = bind_query_socket(loopback(0));
  ASSERT_TRUE(first);
  // Binding the first socket's exact address again fails with address_in_use.
  auto second = bind_query_socket(query_socket_address(*first));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), std::errc::address_in_use);
}

}  // namespace
}  // namespace query_responder_test
}  // namespace hv::server
