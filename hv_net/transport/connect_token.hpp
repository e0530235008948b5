// Connect tokens: what a backend hands a player so that a secured server lets them in. The layout is
// the public netcode 1.02 one, so independent token minters interoperate with our servers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_net/transport/address.hpp"
#include "hv_net/transport/config.hpp"
#include "hv_net/transport/crypto.hpp"

namespace hv::net::transport {

// "NETCODE 1.02" and a zero byte: the first bytes of every token and connection request, and part
// of the associated data of every encrypted packet.
inline constexpr std::array<std::uint8_t, 13> kVersionText = {'N', 'E', 'T', 'C', 'O', 'D', 'E', ' ',
                                                              '1', '.', '0', '2', 0};
inline constexpr std::size_t kConnectTokenBytes = 2048;
inline constexpr std::size_t kPrivateTokenBytes = 1024;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::size_t kPrivateTokenPlainBytes = kPrivateTokenBytes - kTagBytes;
inline constexpr std::size_t kTokenNonceBytes = 24;
inline constexpr std::size_t kUserDataBytes = 256;
inline constexpr std::size_t kMaxTokenAddresses = 32;
// Base64 text of a 2,048-byte token, padding included.
inline constexpr std::size_t kConnectTokenBase64Chars = 2732;

using UserData = std::array<std::uint8_t, kUserDataBytes>;
using TokenNonce = std::array<std::uint8_t, kTokenNonceBytes>;
using PilotId = std::array<std::uint8_t, 16>;

// The part of a token only the server can read.
struct PrivateToken {
  std::uint64_t client_id = 0;
  std::int32_t timeout_seconds = 0;  // negative: no time-outs (development only)
  std::vector<Address> server_addresses;
  Key32 client_to_server_key;
  Key32 server_to_client_key;
  UserData user_data{};
};

// The token as the client holds it: the encrypted private part plus the public copies of what the
// client needs to connect.
struct ConnectToken {
  std::uint64_t protocol_id = 0;
  std::uint64_t create_time = 0;  // Unix seconds
  std::uint64_t expire_time = 0;  // Unix seconds
  TokenNonce nonce{};
  std::array<std::uint8_t, kPrivateTokenBytes> private_data{};
  std::int32_t timeout_seconds = 0;
  std::vector<Address> server_addresses;
  Key32 client_to_server_key;
  Key32 server_to_client_key;

  // The 2,048-byte serialised form (it holds the session keys: wipe it after use).
  std::array<std::uint8_t, kConnectTokenBytes> to_bytes() const;
  // Standard base64 of `to_bytes`, as the match service carries tokens in JSON.
  std::string to_base64() const;

  // Refuses anything but 2,048 bytes with the version text, at most 32 addresses of type 1 or 2 and
  // a create time not after the expire time. A token naming no address parses (the client refuses
  // it when it connects, with its own message).
  static std::expected<ConnectToken, std::string> from_bytes(std::span<const std::uint8_t> bytes);
  static std::expected<ConnectToken, std::string> from_base64(std::string_view text);
};

struct TokenRequest {
  std::uint64_t protocol_id = kProtocolId;
  std::uint64_t client_id = 0;
  std::uint64_t create_time = 0;  // Unix seconds
  std::uint64_t expire_time = 0;  // Unix seconds
  std::int32_t timeout_seconds = 10;
  std::vector<Address> server_addresses;  // 1 to 32
  UserData user_data{};
};

// Mints a token with fresh random session keys and nonce, its private part sealed under the server
// key.
std::expected<ConnectToken, std::string> issue_connect_token(const TokenRequest& request, const Key32& server_key);

// The private part's plaintext (1,008 bytes, zero padded) and its reader; exposed for the server,
// the tests and the fuzzer.
std::array<std::uint8_t, kPrivateTokenPlainBytes> write_private_token(const PrivateToken& token);
std::expected<PrivateToken, std::string> read_private_token(std::span<const std::uint8_t> plaintext);

// Decrypts and reads a private part; fails when the key, protocol id, expire time or nonce differ
// from the ones it was sealed with.
std::expected<PrivateToken, std::string> open_private_token(std::span<const std::uint8_t, kPrivateTokenBytes> sealed,
                                                            std::uint64_t protocol_id, std::uint64_t expire_time,
                                                            std::span<const std::uint8_t, kTokenNonceBytes> nonce,
                                                            const Key32& server_key);

// Our user data: the bytes "HVA1", the 16-byte pilot id, then zeros.
UserData pilot_user_data(const PilotId& pilot_id);
// The pilot id when the user data starts with "HVA1".
std::optional<PilotId> pilot_id_from_user_data(const UserData& user_data);

}  // namespace hv::net::transport
