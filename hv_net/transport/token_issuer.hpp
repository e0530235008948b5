// What the programs that mint connect tokens by hand share (the token tool, the load client): the
// server's key read from its key file, and a token request that starts now.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "hv_net/transport/address.hpp"
#include "hv_net/transport/connect_token.hpp"
#include "hv_net/transport/crypto.hpp"

namespace hv::net::transport {

// A token's life when none is asked for: long enough to connect, short enough to be of little use
// to whoever copies it.
inline constexpr std::uint64_t kDefaultTokenExpireSeconds = 45;
inline constexpr std::int32_t kDefaultTokenTimeoutSeconds = 10;

// The server's key from a file holding its 64 hexadecimal digits (the configuration's netcode_key)
// and at most a line break after them. Refuses anything else before reading more than a key's
// worth of bytes, and an all-zero key. The errors name the file, never its content.
std::expected<Key32, std::string> read_server_key_file(const std::string& path);

// A request for a token created now by the system clock and expiring `expire_seconds` later; an
// error when the clock reads before 1970.
std::expected<TokenRequest, std::string> token_request_now(std::uint64_t client_id, std::vector<Address> addresses,
                                                           std::uint64_t expire_seconds = kDefaultTokenExpireSeconds,
                                                           std::int32_t timeout_seconds = kDefaultTokenTimeoutSeconds);

}  // namespace hv::net::transport
