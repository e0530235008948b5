// The server query: before joining, the client asks a server's query port, outside the game
// connection, which protocol it speaks and how many pilots it holds, and measures the round trip.
//
// Request "HVQ1", client to server, 32 bytes: the magic, an 8-byte nonce (u64 little-endian), 20
// zero bytes. Reply "HVR1", server to client, 20 bytes: the magic, the request's nonce bytes copied
// unchanged, the protocol number (u32 LE), connected pilots (u16 LE, 65535 when there are more) and
// maximum pilots (u16 LE). All integers little-endian.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

struct sockaddr_storage;

namespace hv::net {

inline constexpr std::size_t kQueryRequestSize = 32;
inline constexpr std::size_t kQueryReplySize = 20;

// The nonce as it travels, bytes 4 to 11 of both datagrams.
using QueryNonceBytes = std::array<std::uint8_t, 8>;

// The fields of a reply datagram.
struct QueryReply {
  std::uint32_t protocol = 0;
  std::uint16_t pilots = 0;
  std::uint16_t max_pilots = 0;
  bool operator==(const QueryReply&) const = default;
};

// What a query learns of a server.
struct QueryAnswer {
  std::uint32_t protocol = 0;
  std::uint16_t pilots = 0;
  std::uint16_t max_pilots = 0;
  // From just before the request was sent to the arrival of the matching reply.
  std::chrono::nanoseconds round_trip{0};
  bool operator==(const QueryAnswer&) const = default;
};

std::array<std::uint8_t, kQueryRequestSize> encode_query_request(std::uint64_t nonce);

// The answering side: any datagram of at least 32 bytes that begins with "HVQ1" is a request; the
// bytes after the nonce are not looked at. Gives the nonce bytes to echo, or none.
std::optional<QueryNonceBytes> parse_query_request(std::span<const std::uint8_t> datagram);

// The last three fields of a reply, bytes 12 to 19: the same for every request of one tick, so the
// server packs them once and answers each request with them. More than 65535 pilots are reported
// as 65535.
using QueryReplyTail = std::array<std::uint8_t, 8>;
QueryReplyTail encode_query_reply_tail(std::uint32_t protocol, std::uint64_t pilots, std::uint16_t max_pilots);

// The reply to a request with these nonce bytes.
std::array<std::uint8_t, kQueryReplySize> encode_query_reply(const QueryNonceBytes& nonce, const QueryReplyTail& tail);
std::array<std::uint8_t, kQueryReplySize> encode_query_reply(const QueryNonceBytes& nonce, std::uint32_t protocol,
                                                             std::uint64_t pilots, std::uint16_t max_pilots);

// The reply's fields when the datagram is exactly 20 bytes, begins with "HVR1" and carries this
// nonce; otherwise none (a stale, foreign or malformed datagram).
std::optional<QueryReply> parse_query_reply(std::span<const std::uint8_t> datagram, std::uint64_t nonce);

// How long the query's next receive may wait: none once more than `timeout` has passed since the
// request was sent, otherwise the time left but never below 1 ms.
std::optional<std::chrono::nanoseconds> query_read_timeout(std::chrono::nanoseconds elapsed,
                                                           std::chrono::nanoseconds timeout);

// Asks the server at its query address (IPv4 or IPv6) and waits for the matching reply, for about
// `timeout` at most; none when the server does not answer in time or anything fails on the way
// (the caller treats the server as not answering). Replies from another address or port, and
// malformed or stale ones, are skipped. Blocks: run it on a worker thread. Each call has its own
// socket, bound to the unspecified address of the server address's family, and a fresh nonce from
// the operating system's random source.
std::optional<QueryAnswer> query_server_info(const sockaddr_storage& server, std::chrono::nanoseconds timeout);

}  // namespace hv::net
