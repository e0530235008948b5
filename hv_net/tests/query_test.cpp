/*
 * Tests the query datagrams and the client query against UDP sockets on loopback. The first group
 * checks encode_query_request, parse_query_request, encode_query_reply, parse_query_reply and
 * query_read_timeout on fixed bytes and edge lengths. The live tests run query_server_info on a
 * std::async thread while the test thread plays the server: it receives the request, reads its
 * nonce, optionally sends stray datagrams, then answers. Only then is the future read, so a query
 * that never finishes is bounded by its own time-out and by the five-second receive limit on each
 * TestSocket.
 */
#include "hv_net/query.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <future>
#include <vector>

#include "hv_net/query_socket.hpp"

namespace hv::net {
namespace query_test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

template <std::size_t N>
Bytes bytes_of(const std::array<std::uint8_t, N>& a) {
  // Copies the fixed-size encoder output into a vector so it can be compared with literal byte
  // lists and resized or edited by the tests.
  return Bytes(a.begin(), a.end());
}

// A plain UDP socket on a loopback address with a port the system picks: the test's stand-in for
// a server's query port, and for strangers sending from elsewhere.
class TestSocket {
 public:
  // The local address is zero-initialised, so its port is 0 and bind lets the system pick a free
  // port; getsockname then reads back the real one.
  TestSocket(int family, const char* ip) {
    fd_ = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_storage local{};
    socklen_t size = 0;
    if (family == AF_INET) {
      auto& v4 = reinterpret_cast<sockaddr_in&>(local);
      v4.sin_family = AF_INET;
      ::inet_pton(AF_INET, ip, &v4.sin_addr);
      size = sizeof v4;
    } else {
      auto& v6 = reinterpret_cast<sockaddr_in6&>(local);
      v6.sin6_family = AF_INET6;
      ::inet_pton(AF_INET6, ip, &v6.sin6_addr);
      size = sizeof v6;
    }
    // On a failed bind the descriptor is closed and set to -1, so ok() reports false and the
    // destructor skips it.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), size) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    // address_ now holds the bound address with the chosen port; the tests pass it to
    // query_server_info as the server's address.
    socklen_t got = sizeof address_;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address_), &got);
    // A safety net so that a broken query fails the test instead of hanging it.
    timeval tv{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  TestSocket(const TestSocket&) = delete;
  TestSocket& operator=(const TestSocket&) = delete;
  ~TestSocket() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool ok() const { return fd_ >= 0; }
  const sockaddr_storage& address() const { return address_; }

  // One datagram and its sender, or none after the safety time-out.
  std::optional<std::pair<Bytes, sockaddr_storage>> receive() {
    // Datagrams are copied into a 2048-byte buffer and then cut to the received length. Both an
    // error and the five-second receive limit give nullopt.
    Bytes buffer(2048);
    sockaddr_storage from{};
    socklen_t size = sizeof from;
    const ssize_t got = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
    if (got < 0) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(got));
    return std::pair{buffer, from};
  }

  void send_to(const Bytes& datagram, const sockaddr_storage& to) {
    const ssize_t sent = ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                                  static_cast<socklen_t>(socket_address_size(to)));
    // The ASSERT makes any short send a test failure, so a stray that was not fully sent cannot
    // make a later check pass by accident.
    ASSERT_EQ(sent, static_cast<ssize_t>(datagram.size()));
  }

 private:
  int fd_ = -1;
  sockaddr_storage address_{};
};

// Reads the eight nonce bytes as little-endian, with b[7] as the most significant byte. For
// example, 08 07 06 05 04 03 02 01 gives 0x0102030405060708.
std::uint64_t nonce_of(const QueryNonceBytes& b) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}

TEST(QueryDatagrams, RequestAndReplyBytes) {
  // After the four magic bytes, the nonce 0x0102030405060708 appears low byte first as 08 07 … 01.
  // Zero padding then fills the request to 32 bytes.
  const Bytes request = bytes_of(encode_query_request(0x0102030405060708));
  Bytes want_request = {0x48, 0x56, 0x51, 0x31, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
  want_request.resize(32, 0);
  EXPECT_EQ(request, want_request);

  const auto nonce = parse_query_request(request);
  ASSERT_TRUE(nonce);
  // The reply is 20 bytes: four magic bytes, the echoed nonce, protocol 42 as four little-endian
  // bytes (2A 00 00 00), then pilots 3 and max 16 as two bytes each.
  EXPECT_EQ(bytes_of(encode_query_reply(*nonce, 42, 3, 16)),
            (Bytes{0x48, 0x56, 0x52, 0x31, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x2A, 0x00, 0x00, 0x00, 0x03,
                   0x00, 0x10, 0x00}));
  // 70 000 pilots does not fit in 16 bits and saturates to FF FF. A max of 300 is 0x012C, stored
  // low byte first as 2C 01.
  const Bytes crowded = bytes_of(encode_query_reply(*nonce, 42, 70'000, 300));
  EXPECT_EQ(crowded[16], 0xFF);
  EXPECT_EQ(crowded[17], 0xFF);
  EXPECT_EQ(crowded[18], 0x2C);
  EXPECT_EQ(crowded[19], 0x01);
}

TEST(QueryDatagrams, RequestsAreAtLeast32BytesStartingWithTheMagic) {
  Bytes request = bytes_of(encode_query_request(0xA1B2C3D4E5F60718));
  // A request longer than 32 bytes still parses, and its nonce is unaffected by the trailing
  // bytes.
  request.resize(100, 0xEE);  // bytes after the nonce are not looked at
  const auto nonce = parse_query_request(request);
  ASSERT_TRUE(nonce);
  EXPECT_EQ(nonce_of(*nonce), 0xA1B2C3D4E5F60718u);

  // 31 bytes, one changed magic byte and an empty span are each rejected.
  request.resize(31);
  EXPECT_FALSE(parse_query_request(request));
  Bytes reply_magic = bytes_of(encode_query_request(1));
  reply_magic[3] = '2';
  EXPECT_FALSE(parse_query_request(reply_magic));
  EXPECT_FALSE(parse_query_request({}));
}

TEST(QueryDatagrams, RepliesMustBeExactAndCarryTheNonce) {
  const std::uint64_t nonce = 0x1122334455667788;
  const QueryNonceBytes nonce_bytes = *parse_query_request(encode_query_request(nonce));
  const Bytes good = bytes_of(encode_query_reply(nonce_bytes, 42, 65535, 65534));
  EXPECT_EQ(parse_query_reply(good, nonce), (QueryReply{42, 65535, 65534}));

  // A reply must have exactly the encoded length. One byte more or one byte less is refused, as is
  // a reply carrying the request magic.
  Bytes longer = good;
  longer.push_back(0);
  Bytes shorter(good.begin(), good.end() - 1);
  Bytes request_magic = good;
  request_magic[2] = 'Q';
  EXPECT_FALSE(parse_query_reply(longer, nonce));
  EXPECT_FALSE(parse_query_reply(shorter, nonce));
  EXPECT_FALSE(parse_query_reply(request_magic, nonce));
  // The xor changes only the nonce's most significant byte, so a single differing byte of the
  // nonce is enough to reject the reply.
  EXPECT_FALSE(parse_query_reply(good, nonce ^ 0x0100000000000000));
  EXPECT_FALSE(parse_query_reply({}, nonce));
}

TEST(QueryDatagrams, ReadTimeOutIsTheTimeLeftButAtLeastOneMillisecond) {
  struct Case {
    std::chrono::nanoseconds elapsed, timeout;
    std::optional<std::chrono::nanoseconds> want;
  };
  // The result is timeout minus elapsed, with a floor of 1 ms. For example, 1200 ms of 1500 ms
  // gives 300 ms, and 10 µs left is raised to 1 ms. Reaching the time-out exactly still gives 1
  // ms, and a zero time-out also gives 1 ms. Only elapsed past the time-out, even by 1 ns, gives
  // nullopt.
  const Case cases[] = {
      {0ns, 1500ms, 1500ms},
      {1200ms, 1500ms, 300ms},
      {1500ms - 10us, 1500ms, 1ms},
      {1500ms, 1500ms, 1ms},
      {1500ms + 1ns, 1500ms, std::nullopt},
      {0ns, 0ns, 1ms},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(query_read_timeout(c.elapsed, c.timeout), c.want) << c.elapsed.count() << " of " << c.timeout.count();
  }
}

// A received request: its raw bytes, the query socket that sent it (where every answer and stray
// is aimed), and the parsed nonce.
struct Request {
  Bytes bytes;
  sockaddr_storage from{};
  QueryNonceBytes nonce{};
};

// Waits for the query's request, then sends every datagram a query must skip: a reply with another
// nonce, the right reply from another port and from another address, a 21-byte reply, and the
// request's own magic.
std::optional<Request> answer_with_strays(TestSocket& server, TestSocket& other_port, TestSocket& other_host) {
  // Gives nullopt if no datagram arrives within the socket's five-second limit, or if the datagram
  // is not a valid request.
  auto received = server.receive();
  if (!received) return std::nullopt;
  Request request{received->first, received->second, {}};
  const auto nonce = parse_query_request(request.bytes);
  if (!nonce) return std::nullopt;
  request.nonce = *nonce;
  // Each stray names its own pilot count, so that taking one shows in the answer.
  const auto reply = [&](std::uint64_t pilots) { return bytes_of(encode_query_reply(*nonce, 42, pilots, 16)); };

  // Flipping every bit of the first nonce byte keeps the reply's length and magic valid, so only
  // the nonce check can reject it.
  QueryNonceBytes wrong = *nonce;
  wrong[0] ^= 0xFF;
  server.send_to(bytes_of(encode_query_reply(wrong, 42, 101, 16)), request.from);
  other_port.send_to(reply(102), request.from);
  if (other_host.ok()) other_host.send_to(reply(103), request.from);
  Bytes longer = reply(104);
  longer.push_back(0);
  server.send_to(longer, request.from);
  Bytes request_magic = reply(105);
  request_magic[2] = 'Q';
  server.send_to(request_magic, request.from);
  return request;
}

TEST(QueryServerInfo, TakesTheServersReplyAndSkipsStrays) {
  TestSocket server(AF_INET, "127.0.0.1"), other_port(AF_INET, "127.0.0.1"), other_host(AF_INET, "127.0.0.2");
  ASSERT_TRUE(server.ok() && other_port.ok());
  // The query runs on its own thread because it blocks waiting for the reply that this thread
  // sends after the strays.
  const sockaddr_storage address = server.address();
  auto query = std::async(std::launch::async, [address] { return query_server_info(address, 5s); });

  const auto request = answer_with_strays(server, other_port, other_host);
  ASSERT_TRUE(request) << "no request arrived";
  ASSERT_EQ(request->bytes.size(), 32u);
  // The request starts with the magic, then the nonce in bytes 4 to 11, then zeros up to byte 31.
  EXPECT_EQ(Bytes(request->bytes.begin(), request->bytes.begin() + 4), (Bytes{'H', 'V', 'Q', '1'}));
  EXPECT_EQ(Bytes(request->bytes.begin() + 12, request->bytes.end()), Bytes(20, 0));
  EXPECT_EQ(request->from.ss_family, AF_INET);

  server.send_to(bytes_of(encode_query_reply(request->nonce, 42, 3, 16)), request->from);
  const auto answer = query.get();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->protocol, 42u);
  // The accepted reply says 3 pilots. Every stray named 101 to 105, so any stray taken would show
  // here.
  EXPECT_EQ(answer->pilots, 3);
  EXPECT_EQ(answer->max_pilots, 16);
  EXPECT_GT(answer->round_trip, 0ns);
  EXPECT_LT(answer->round_trip, 5s);
}

TEST(QueryServerInfo, TimeOutHoldsWhileOnlyStraysArrive) {
  TestSocket server(AF_INET, "127.0.0.1"), other_port(AF_INET, "127.0.0.1"), other_host(AF_INET, "127.0.0.2");
  ASSERT_TRUE(server.ok() && other_port.ok());
  const sockaddr_storage address = server.address();
  // The time-out is short so the test stays quick. The timer starts inside the async task, so it
  // measures only the query itself.
  static constexpr auto kTimeout = 200ms;
  auto query = std::async(std::launch::async, [address] {
    const auto start = std::chrono::steady_clock::now();
    const auto answer = query_server_info(address, kTimeout);
    return std::pair{answer, std::chrono::steady_clock::now() - start};
  });
  ASSERT_TRUE(answer_with_strays(server, other_port, other_host)) << "no request arrived";
  const auto [answer, waited] = query.get();
  EXPECT_FALSE(answer);
  // None of the strays ended the wait early.
  EXPECT_GE(waited, kTimeout);
}

TEST(QueryServerInfo, EachQueryDrawsAFreshNonce) {
  TestSocket server(AF_INET, "127.0.0.1");
  ASSERT_TRUE(server.ok());
  const sockaddr_storage address = server.address();
  std::vector<std::uint64_t> nonces;
  // The two queries run one after another against the same socket, and each is answered before the
  // next begins. The nonces are compared only after both have finished.
  for (int i = 0; i < 2; ++i) {
    auto query = std::async(std::launch::async, [address] { return query_server_info(address, 5s); });
    const auto received = server.receive();
    ASSERT_TRUE(received);
    const auto nonce = parse_query_request(received->first);
    ASSERT_TRUE(nonce);
    nonces.push_back(nonce_of(*nonce));
    server.send_to(bytes_of(encode_query_reply(*nonce, 42, 0, 8)), received->second);
    ASSERT_TRUE(query.get());
  }
  EXPECT_NE(nonces[0], nonces[1]);
}

TEST(QueryServerInfo, AsksAnIpv6ServerFromAnIpv6Socket) {
  TestSocket server(AF_INET6, "::1");
  // Machines without IPv6 (some containers) cannot bind ::1; the test says so and passes, as the
  // transport's loopback tests do.
  if (!server.ok()) {
    std::printf("note: IPv6 loopback unavailable on this machine; the IPv6 query is not run\n");
    return;
  }
  const sockaddr_storage address = server.address();
  auto query = std::async(std::launch::async, [address] { return query_server_info(address, 5s); });
  const auto received = server.receive();
  ASSERT_TRUE(received);
  // The request comes from an IPv6 socket, since its sender's family is AF_INET6.
  EXPECT_EQ(received->second.ss_family, AF_INET6);
  const auto nonce = parse_query_request(received->first);
  ASSERT_TRUE(nonce);
  server.send_to(bytes_of(encode_query_reply(*nonce, 42, 5, 6)), received->second);
  const auto answer = query.get();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->pilots, 5);
  EXPECT_EQ(answer->max_pilots, 6);
}

TEST(QueryServerInfo, AnAddressOfNoKnownFamilyGivesNone) {
  sockaddr_storage address{};
  address.ss_family = AF_UNIX;
  // An address family other than IPv4 or IPv6 makes the query return no answer. The short 50 ms
  // time-out keeps the test quick either way.
  EXPECT_FALSE(query_server_info(address, 50ms));
}

}  // namespace
}  // namespace query_test
}  // namespace hv::net
