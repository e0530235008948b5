/*
 * Encodes and parses the query's request and reply datagrams and runs one blocking query against a
 * server. The put_ and get_ helpers write and read integers little-endian at fixed offsets, so the
 * layout does not depend on the host's byte order. query_server_info ties them together: it makes
 * a QuerySocket, sends a request carrying a random nonce, then loops receiving until a datagram
 * from the server's own address parses as a reply with that nonce, or until query_read_timeout
 * says the time is spent. sodium_init has to succeed before randombytes_buf is called, which is
 * why the query starts with it.
 */
#include "hv_net/query.hpp"

#include <sodium.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "hv_net/query_socket.hpp"

namespace hv::net {

namespace {

// Compared byte for byte at offset 0 of each datagram; the two magics differ, so a request can
// never be taken for a reply or the other way round.
constexpr std::array<std::uint8_t, 4> kRequestMagic = {'H', 'V', 'Q', '1'};
constexpr std::array<std::uint8_t, 4> kReplyMagic = {'H', 'V', 'R', '1'};

// Large enough for any reply; anything longer than a reply is refused by its length anyway.
constexpr std::size_t kReceiveBufferSize = 512;
// A socket read time-out is never set below this, so a nearly spent time-out still gets one wait.
constexpr std::chrono::nanoseconds kMinReadTimeout = std::chrono::milliseconds(1);

// Lowest byte first: put_u16(at, 0x1234) writes 0x34 and then 0x12.
void put_u16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

void put_u32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put_u64(std::uint8_t* at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint16_t get_u16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

// Reads from the highest byte down, shifting the ones already read up, so bytes 78 56 34 12 give
// 0x12345678, the inverse of put_u32.
std::uint32_t get_u32(const std::uint8_t* at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | at[i];
  return v;
}

// Eight bytes from libsodium's random source; sodium_init must have succeeded first, as
// query_server_info checks.
std::uint64_t random_nonce() {
  std::uint64_t nonce = 0;
  randombytes_buf(&nonce, sizeof nonce);
  return nonce;
}

}  // namespace

// out starts zeroed, so bytes 12 to 31 stay zero after the magic and the nonce at 4 to 11.
std::array<std::uint8_t, kQueryRequestSize> encode_query_request(std::uint64_t nonce) {
  std::array<std::uint8_t, kQueryRequestSize> out{};
  std::copy(kRequestMagic.begin(), kRequestMagic.end(), out.begin());
  put_u64(out.data() + 4, nonce);
  return out;
}

// Longer datagrams are accepted and nothing past byte 11 is read; the nonce stays raw bytes, so
// the server echoes it without caring about its byte order.
std::optional<QueryNonceBytes> parse_query_request(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < kQueryRequestSize) return std::nullopt;
  if (!std::equal(kRequestMagic.begin(), kRequestMagic.end(), datagram.begin())) return std::nullopt;
  QueryNonceBytes nonce{};
  std::copy_n(datagram.begin() + 4, nonce.size(), nonce.begin());
  return nonce;
}

QueryReplyTail encode_query_reply_tail(std::uint32_t protocol, std::uint64_t pilots, std::uint16_t max_pilots) {
  QueryReplyTail out{};
  put_u32(out.data(), protocol);
  // Clamped before the narrowing cast: 70000 pilots would otherwise wrap to 4464; they are sent as
  // 65535.
  put_u16(out.data() + 4, static_cast<std::uint16_t>(std::min<std::uint64_t>(pilots, 0xFFFF)));
  put_u16(out.data() + 6, max_pilots);
  return out;
}

std::array<std::uint8_t, kQueryReplySize> encode_query_reply(const QueryNonceBytes& nonce, const QueryReplyTail& tail) {
  std::array<std::uint8_t, kQueryReplySize> out{};
  std::copy(kReplyMagic.begin(), kReplyMagic.end(), out.begin());
  std::copy(nonce.begin(), nonce.end(), out.begin() + 4);
  std::copy(tail.begin(), tail.end(), out.begin() + 12);
  return out;
}

std::array<std::uint8_t, kQueryReplySize> encode_query_reply(const QueryNonceBytes& nonce, std::uint32_t protocol,
                                                             std::uint64_t pilots, std::uint16_t max_pilots) {
  return encode_query_reply(nonce, encode_query_reply_tail(protocol, pilots, max_pilots));
}

std::optional<QueryReply> parse_query_reply(std::span<const std::uint8_t> datagram, std::uint64_t nonce) {
  if (datagram.size() != kQueryReplySize) return std::nullopt;
  if (!std::equal(kReplyMagic.begin(), kReplyMagic.end(), datagram.begin())) return std::nullopt;
  std::array<std::uint8_t, 8> expected{};
  put_u64(expected.data(), nonce);
  // The expected nonce is re-encoded with put_u64 and compared as bytes, the same way
  // encode_query_request wrote it, so a reply carrying any other nonce is refused.
  if (!std::equal(expected.begin(), expected.end(), datagram.begin() + 4)) return std::nullopt;
  return QueryReply{get_u32(datagram.data() + 12), get_u16(datagram.data() + 16), get_u16(datagram.data() + 18)};
}

std::optional<std::chrono::nanoseconds> query_read_timeout(std::chrono::nanoseconds elapsed,
                                                           std::chrono::nanoseconds timeout) {
  // Example: with a 500 ms timeout, 300 ms elapsed gives a 200 ms wait, 499.9995 ms gives 1 ms
  // from the floor, exactly 500 ms still gives 1 ms, and only beyond 500 ms is there none.
  if (elapsed > timeout) return std::nullopt;
  return std::max(timeout - elapsed, kMinReadTimeout);
}

std::optional<QueryAnswer> query_server_info(const sockaddr_storage& server, std::chrono::nanoseconds timeout) {
  using Clock = std::chrono::steady_clock;
  if (sodium_init() < 0) return std::nullopt;
  auto socket = QuerySocket::bind_unspecified(server.ss_family);
  if (!socket) return std::nullopt;

  const std::uint64_t nonce = random_nonce();
  const auto request = encode_query_request(nonce);
  const auto start = Clock::now();
  // The clock starts before the send, so round_trip includes the send call itself.
  if (!socket->send_to(request, server)) return std::nullopt;

  std::array<std::uint8_t, kReceiveBufferSize> buffer{};
  for (;;) {
    // Recomputed on every pass, so skipped, interrupted or early-woken reads all use up one
    // overall deadline instead of restarting it.
    const auto wait = query_read_timeout(Clock::now() - start, timeout);
    if (!wait) return std::nullopt;
    if (!socket->set_read_timeout(*wait)) return std::nullopt;
    sockaddr_storage from{};
    const auto got = socket->receive(buffer, from);
    if (!got) {
      // A signal delivered to this thread is not the server's silence: wait out the time left. The
      // kernel counts the read timeout in scheduler ticks and may wake up to one tick early, so a
      // timed-out read also goes round again until the clock says the time is really up.
      if (got.error() == EINTR || got.error() == EAGAIN || got.error() == EWOULDBLOCK) continue;
      return std::nullopt;
    }
    // Datagrams from another address or port are skipped without ending the wait.
    if (!same_socket_address(from, server)) continue;
    const auto reply = parse_query_reply(std::span(buffer).first(*got), nonce);
    if (!reply) continue;
    return QueryAnswer{reply->protocol, reply->pilots, reply->max_pilots, Clock::now() - start};
  }
}

}  // namespace hv::net
