// Pilot ids written in hexadecimal (the server configuration's `coach_pupil`), and the state
// against which a coaching server checks the coach grants that instructors present.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace hv::net {

// 32 hexadecimal digits in either case, two per byte, the high digit first; none for any other
// text.
std::optional<std::array<std::uint8_t, 16>> parse_pilot_id_hex(std::string_view text);

// The single-use nonce of a coach grant.
using GrantNonce = std::array<std::uint8_t, 8>;

// Hashes grant nonces with a keyed hash (SipHash through libsodium's short hash) under a random key
// of its own: the nonces come from outside, and with a fixed hash a client could pick nonces that
// all land in one bucket and make every grant check slow.
class GrantNonceHash {
 public:
  static constexpr std::size_t kKeySize = 16;
  // A fresh random key from the operating system.
  GrantNonceHash();
  std::size_t operator()(const GrantNonce& nonce) const;

 private:
  std::array<std::uint8_t, kKeySize> key_{};
};

struct CoachGrantChecker {
  // Grants already accepted: nonce to expiry in seconds (16-byte entries). Empty at construction.
  std::unordered_map<GrantNonce, std::uint64_t, GrantNonceHash> seen_grants;
  // The secret key that signs coach grants (the configuration's `coach_grant_key`).
  std::array<std::uint8_t, 32> grant_key{};
  // A time reference in seconds, supplied by the caller.
  std::uint64_t reference_s = 0;
};

// A checker for this key and time reference, with no grants seen and hash keys of its own.
CoachGrantChecker new_coach_grant_checker(const std::array<std::uint8_t, 32>& grant_key, std::uint64_t reference_s);

}  // namespace hv::net
