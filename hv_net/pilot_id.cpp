#include "hv_net/pilot_id.hpp"

#include <sodium.h>

#include <cstring>

#include "hv_json/fatal.hpp"

namespace hv::net {

namespace {

static_assert(GrantNonceHash::kKeySize == crypto_shorthash_KEYBYTES);

std::optional<std::uint8_t> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

}  // namespace

std::optional<std::array<std::uint8_t, 16>> parse_pilot_id_hex(std::string_view text) {
  std::array<std::uint8_t, 16> id{};
  if (text.size() != 2 * id.size()) return std::nullopt;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const auto high = hex_digit(text[2 * i]);
    const auto low = hex_digit(text[2 * i + 1]);
    if (!high || !low) return std::nullopt;
    id[i] = static_cast<std::uint8_t>((*high << 4) | *low);
  }
  return id;
}

GrantNonceHash::GrantNonceHash() {
  if (sodium_init() < 0) hv::fatal("libsodium could not start");
  crypto_shorthash_keygen(key_.data());
}

std::size_t GrantNonceHash::operator()(const GrantNonce& nonce) const {
  std::array<unsigned char, crypto_shorthash_BYTES> out{};
  crypto_shorthash(out.data(), nonce.data(), nonce.size(), key_.data());
  std::uint64_t h = 0;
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
