// The packet layouts of the handshake and of encrypted traffic: the prefix byte, the sequence, the
// ChaCha20-Poly1305 (IETF) encryption and the replay window. Types 0 to 6 are netcode 1.02 byte for
// byte; types 7 to 9 are our unsecured handshake, which a secured server never accepts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>

#include "hv_net/transport/connect_token.hpp"
#include "hv_net/transport/crypto.hpp"
#include "hv_net/transport/datagram.hpp"

namespace hv::net::transport {

enum class PacketType : std::uint8_t {
  request = 0,     // connection request, not encrypted, 1,078 bytes
  denied = 1,      // 0 plaintext bytes
  challenge = 2,   // challenge sequence + encrypted challenge token, 308 bytes
  response = 3,    // the challenge echoed back, 308 bytes
  keep_alive = 4,  // client index u32, max clients u32
  payload = 5,     // 1 to 1,200 bytes
  disconnect = 6,  // 0 bytes
  unsecured_request = 7,
  unsecured_challenge = 8,
  unsecured_response = 9,
};

inline constexpr std::size_t kConnectionRequestBytes = 1078;
inline constexpr std::size_t kChallengeTokenBytes = 300;
inline constexpr std::size_t kChallengeTokenPlainBytes = kChallengeTokenBytes - kTagBytes;
inline constexpr std::size_t kChallengePlainBytes = 8 + kChallengeTokenBytes;
inline constexpr std::size_t kKeepAlivePlainBytes = 8;
// Prefix byte, one sequence byte and the tag: no encrypted packet is smaller.
inline constexpr std::size_t kMinEncryptedPacketBytes = 18;
// The longest ciphertext a datagram the layer reads can carry. A reader's plaintext buffer holds this
// much, so that a payload over 1,200 bytes is still decrypted and its sequence taken into the replay
// window before its size is refused, in the order the standard fixes.
inline constexpr std::size_t kMaxCiphertextBytes = kMaxDatagramBytes - kMinEncryptedPacketBytes;
inline constexpr std::size_t kReplayWindowSize = 256;

// Netcode's packet sequence: one counter per direction, starting at 0.
class ReplayWindow {
 public:
  ReplayWindow() { reset(); }
  void reset();
  // True for a sequence 256 or more below the newest, or one already taken.
  bool already_received(std::uint64_t sequence) const;
  // Only after the packet decrypted.
  void advance(std::uint64_t sequence);

 private:
  std::uint64_t most_recent_ = 0;
  std::array<std::uint64_t, kReplayWindowSize> received_{};
};

// The packet types one side accepts; anything else is dropped unread.
class PacketTypeSet {
 public:
  constexpr PacketTypeSet(std::initializer_list<PacketType> types) {
    for (auto t : types) bits_ |= static_cast<std::uint16_t>(1u << static_cast<unsigned>(t));
  }
  constexpr bool has(PacketType t) const { return (bits_ >> static_cast<unsigned>(t)) & 1u; }

 private:
  std::uint16_t bits_ = 0;
};

inline constexpr PacketTypeSet kServerReceives{PacketType::response, PacketType::keep_alive, PacketType::payload,
                                               PacketType::disconnect};
inline constexpr PacketTypeSet kClientReceives{PacketType::denied, PacketType::challenge, PacketType::keep_alive,
                                               PacketType::payload, PacketType::disconnect};

// Why a datagram was dropped; each side counts them.
enum class PacketDrop : std::uint8_t {
  too_small,
  bad_type,           // a type number of 7 or more where only 0..6 are spoken, or a bad prefix byte
  unexpected_type,    // a type this side never receives
  bad_sequence_bytes, // a sequence-byte count outside 1..8
  replayed,
  does_not_decrypt,   // damaged, forged, or sealed under another key or protocol id
  bad_size,           // the plaintext size does not fit its type
};

// Counts a dropped packet under its cause. Causes without a counter of their own are malformed.
void count_drop(TransportCounters& counters, PacketDrop drop);

// Bytes needed to write a sequence number with its high zero bytes left out (1 for 0).
int sequence_bytes(std::uint64_t sequence);
// Prefix byte: the type in the low four bits, the sequence-byte count in the high four.
std::uint8_t prefix_byte(PacketType type, std::uint64_t sequence);
std::size_t encrypted_packet_size(std::size_t plaintext_bytes, std::uint64_t sequence);

// Writes prefix, sequence and the sealed plaintext with its tag into `out`; returns the datagram size,
// or 0 when `out` is too small.
std::size_t write_encrypted_packet(PacketType type, std::uint64_t sequence, std::span<const std::uint8_t> plaintext,
                                   const Key32& key, std::uint64_t protocol_id, std::span<std::uint8_t> out);

struct OpenedPacket {
  PacketType type = PacketType::denied;
  std::uint64_t sequence = 0;
  std::span<const std::uint8_t> plaintext;  // inside the caller's buffer
};

// Reads an encrypted packet in the order the layer fixes: size, type, sequence bytes, replay check
// (keep-alive, payload, disconnect; only when `replay` is given), decryption, window advance,
// plaintext size. `plaintext_out` receives the plaintext and should hold kMaxCiphertextBytes; a
// ciphertext longer than a caller's shorter buffer is a bad size before decryption.
std::expected<OpenedPacket, PacketDrop> read_encrypted_packet(std::span<const std::uint8_t> datagram, const Key32& key,
                                                              std::uint64_t protocol_id, PacketTypeSet allowed,
                                                              ReplayWindow* replay,
                                                              std::span<std::uint8_t> plaintext_out);

// Connection request: a zero byte, version text, protocol id, expire time, token nonce and the
// token's sealed private part; exactly 1,078 bytes.
std::array<std::uint8_t, kConnectionRequestBytes> write_connection_request(const ConnectToken& token);

struct ConnectionRequest {
  std::uint64_t protocol_id = 0;
  std::uint64_t expire_time = 0;
  std::span<const std::uint8_t, kTokenNonceBytes> nonce;
  std::span<const std::uint8_t, kPrivateTokenBytes> sealed_token;
};
// Checks the size, the zero prefix and the version text; the views point into `datagram`.
std::optional<ConnectionRequest> read_connection_request(std::span<const std::uint8_t> datagram);

// Challenge token: client id, user data, zero padding, sealed under the server's per-process
// challenge key with nonce = four zero bytes and the challenge sequence.
struct ChallengeToken {
  std::uint64_t client_id = 0;
  UserData user_data{};
};
std::array<std::uint8_t, kChallengeTokenBytes> seal_challenge_token(const ChallengeToken& token,
                                                                    std::uint64_t challenge_sequence,
                                                                    const Key32& challenge_key);
std::optional<ChallengeToken> open_challenge_token(std::span<const std::uint8_t, kChallengeTokenBytes> sealed,
                                                   std::uint64_t challenge_sequence, const Key32& challenge_key);

// --- The unsecured handshake (ours) ---
inline constexpr std::size_t kKxPublicKeyBytes = 32;
inline constexpr std::size_t kCookieBytes = 32;
// Prefix byte 8, the server's key-exchange public key, the cookie.
inline constexpr std::size_t kUnsecuredChallengeBytes = 1 + kKxPublicKeyBytes + kCookieBytes;
using KxPublicKey = std::array<std::uint8_t, kKxPublicKeyBytes>;
using Cookie = std::array<std::uint8_t, kCookieBytes>;

// Type 7: prefix byte 7, version text, protocol id, client id, the client's ephemeral public key,
// zero padding to 1,078 bytes (as large as a secured request, so the server's answer is always much
// smaller than what caused it).
std::array<std::uint8_t, kConnectionRequestBytes> write_unsecured_request(std::uint64_t protocol_id,
                                                                         std::uint64_t client_id,
                                                                         const KxPublicKey& client_public);
struct UnsecuredRequest {
  std::uint64_t protocol_id = 0;
  std::uint64_t client_id = 0;
  KxPublicKey client_public{};
};
std::optional<UnsecuredRequest> read_unsecured_request(std::span<const std::uint8_t> datagram);

std::array<std::uint8_t, kUnsecuredChallengeBytes> write_unsecured_challenge(const KxPublicKey& server_public,
                                                                             const Cookie& cookie);
struct UnsecuredChallenge {
  KxPublicKey server_public{};
  Cookie cookie{};
};
std::optional<UnsecuredChallenge> read_unsecured_challenge(std::span<const std::uint8_t> datagram);

// Type 9: prefix byte (9 and the sequence-byte count), the sequence, then in the clear the client's
// public key, the client id and the cookie, then a ChaCha20-Poly1305 tag under the client-to-server
// key over no plaintext, whose associated data is the version text, protocol id, prefix byte and
// those clear fields. The server checks the cookie (a cheap HMAC) before it spends a key exchange,
// and the tag proves the sender holds the private key behind the public one.
inline constexpr std::size_t kUnsecuredResponseFields = kKxPublicKeyBytes + 8 + kCookieBytes;
struct UnsecuredResponse {
  std::uint64_t sequence = 0;
  KxPublicKey client_public{};
  std::uint64_t client_id = 0;
  Cookie cookie{};
};
std::size_t write_unsecured_response(const UnsecuredResponse& response, const Key32& client_to_server_key,
                                     std::uint64_t protocol_id, std::span<std::uint8_t> out);
// The clear fields, without checking the tag.
std::optional<UnsecuredResponse> read_unsecured_response(std::span<const std::uint8_t> datagram);
bool verify_unsecured_response(std::span<const std::uint8_t> datagram, const Key32& client_to_server_key,
                               std::uint64_t protocol_id);

}  // namespace hv::net::transport
