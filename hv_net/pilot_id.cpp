/*
 * Parses hexadecimal pilot ids, hashes grant nonces with libsodium's keyed short hash under a key
 * drawn per hash object, and builds coach grant checkers; the static assert ties the key array to
 * libsodium's key size.
 */
#include "hv_net/pilot_id.hpp"

#include <sodium.h>

#include <cstring>

#include "hv_json/fatal.hpp"
#include "hv_json/hex.hpp"

namespace hv::net {

namespace {

static_assert(GrantNonceHash::kKeySize == crypto_shorthash_KEYBYTES);

}  // namespace

std::optional<std::array<std::uint8_t, 16>> parse_pilot_id_hex(std::string_view text) {
  return hv::parse_hex<16>(text);
}

GrantNonceHash::GrantNonceHash() {
  // Initialisation must succeed before keygen draws random bytes; a second call is harmless.
  if (sodium_init() < 0) hv::fatal("libsodium could not start");
  crypto_shorthash_keygen(key_.data());
}

std::size_t GrantNonceHash::operator()(const GrantNonce& nonce) const {
  std::array<unsigned char, crypto_shorthash_BYTES> out{};
  crypto_shorthash(out.data(), nonce.data(), nonce.size(), key_.data());
  std::uint64_t h = 0;
  // memcpy copies the 8-byte digest without an unaligned read, in the machine's byte order.
  std::memcpy(&h, out.data(), sizeof h);
  return static_cast<std::size_t>(h);
}

CoachGrantChecker new_coach_grant_checker(const std::array<std::uint8_t, 32>& grant_key, std::uint64_t reference_s) {
  CoachGrantChecker checker;
  checker.grant_key = grant_key;
  checker.reference_s = reference_s;
  return checker;
}

}  // namespace hv::net
