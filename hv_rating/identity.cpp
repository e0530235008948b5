#include "hv_rating/identity.hpp"

#include <sodium.h>

#include <fmt/format.h>

#include "hv_json/fatal.hpp"
#include "hv_json/hex.hpp"

namespace hv::rating {
namespace {

void ensure_sodium() {
  // Safe to call from any thread and any number of times.
  if (sodium_init() < 0) hv::fatal("libsodium could not be initialised");
}

// The encoding of the neutral point (x = 0, y = 1).
constexpr PublicKey kIdentityPoint = {1};

// libsodium's point addition checks that both operands decode to points of the curve and nothing
// more (no subgroup test), which is exactly "a valid compressed point".
bool decodes_as_point(const PublicKey& p) {
  PublicKey sum{};
  return crypto_core_ed25519_add(sum.data(), p.data(), kIdentityPoint.data()) == 0;
}

// Small order (a weak key): eight times the point is the neutral point.
bool has_small_order(const PublicKey& p) {
  PublicKey q = p;
  for (int i = 0; i < 3; ++i) {
    PublicKey doubled{};
    if (crypto_core_ed25519_add(doubled.data(), q.data(), q.data()) != 0) return false;
    q = doubled;
  }
  return q == kIdentityPoint;
}

}  // namespace

std::string generate_pilot_key() {
  ensure_sodium();
  PilotKey seed{};
  randombytes_buf(seed.data(), seed.size());
  std::string out;
  encode_hex_lower(seed, out);
  sodium_memzero(seed.data(), seed.size());
  return out;
}

bool is_valid_pilot_key_text(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text)
    if (hv::hex_digit(c) < 0) return false;
  return true;
}

std::optional<PilotKey> parse_pilot_key_hex(std::string_view text) { return hv::parse_hex<32>(text); }

void encode_hex_lower(std::span<const uint8_t> bytes, std::string& out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out.reserve(out.size() + 2 * bytes.size());
  for (const uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xf];
  }
}

std::string signed_hello_text(std::string_view server_address, uint64_t minute) {
  return fmt::format("hv-hello-v1|{}|{}", server_address, minute);
}

std::optional<IdentityProof> sign_hello(std::string_view key_text, std::string_view server_address,
                                        uint64_t minute) {
  auto seed = parse_pilot_key_hex(key_text);
  if (!seed) return std::nullopt;
  ensure_sodium();
  PublicKey public_key{};
  std::array<uint8_t, crypto_sign_SECRETKEYBYTES> secret{};
  // RFC 8032 key derivation from the seed; cannot fail.
  crypto_sign_seed_keypair(public_key.data(), secret.data(), seed->data());
  sodium_memzero(seed->data(), seed->size());

  const std::string text = signed_hello_text(server_address, minute);
  Signature signature{};
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       secret.data());
  sodium_memzero(secret.data(), secret.size());

  IdentityProof proof;
  encode_hex_lower(public_key, proof.public_key);
  encode_hex_lower(signature, proof.signature);
  return proof;
}

std::optional<std::string> pilot_id_of_key(std::string_view public_key_text) {
  const auto key = hv::parse_hex<32>(public_key_text);
  if (!key) return std::nullopt;
  ensure_sodium();
  if (!decodes_as_point(*key)) return std::nullopt;
  std::array<uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), key->data(), key->size());
  std::string id;
  encode_hex_lower(digest, id);
  return id;
}

bool verify_hello_at_minute(const PublicKey& public_key, const Signature& signature,
                            std::string_view server_address, uint64_t minute) {
  ensure_sodium();
  const std::string text = signed_hello_text(server_address, minute);
  // libsodium's verification is the strict form: it refuses a non-canonical S and a small-order
  // key or R before checking the equation.
  return crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                     text.size(), public_key.data()) == 0;
}

std::optional<std::string> verify_hello_identity(std::string_view public_key_text, std::string_view signature_text,
                                                 std::string_view server_address, uint64_t minute) {
  // A server that does not know its own public address cannot tell which address was signed.
  if (server_address.empty()) return std::nullopt;
  auto id = pilot_id_of_key(public_key_text);
  if (!id) return std::nullopt;
  const PublicKey key = *hv::parse_hex<32>(public_key_text);
  if (has_small_order(key)) return std::nullopt;
  const auto signature = hv::parse_hex<64>(signature_text);
  if (!signature) return std::nullopt;

  // Signed two minutes ago up to one minute ahead, oldest first.
  const uint64_t first = minute >= 2 ? minute - 2 : 0;
  const uint64_t last = minute < UINT64_MAX ? minute + 1 : minute;
  for (uint64_t m = first;; ++m) {
    if (verify_hello_at_minute(key, *signature, server_address, m)) return id;
    if (m == last) break;
  }
  return std::nullopt;
}

}  // namespace hv::rating
