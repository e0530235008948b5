/*
 * Wraps libsodium for the transport layer. It provides a one-time library start, memory wiping,
 * random fill, and a fixed 32-byte key that wipes itself when destroyed and compares in constant
 * time. random_bytes and Key32::random start the library themselves, so callers need no set-up
 * order.
 */
#include "hv_net/transport/crypto.hpp"

#include <sodium.h>

#include "hv_json/fatal.hpp"

namespace hv::net::transport {

void init_crypto() {
  // The function-local static runs sodium_init only once; every later call reuses that result, so
  // a failed start stays fatal.
  static const bool ready = sodium_init() >= 0;
  if (!ready) hv::fatal("libsodium could not be initialised");
}

void secure_wipe(std::span<std::uint8_t> bytes) {
  if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
}

void random_bytes(std::span<std::uint8_t> out) {
  init_crypto();
  if (!out.empty()) randombytes_buf(out.data(), out.size());
}

Key32::Key32(std::span<const std::uint8_t, kKeyBytes> bytes) {
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

Key32::~Key32() { wipe(); }

Key32 Key32::random() {
  Key32 k;
  random_bytes(k.bytes_);
  return k;
}

bool Key32::is_zero() const { return sodium_is_zero(bytes_.data(), bytes_.size()) == 1; }

void Key32::wipe() { sodium_memzero(bytes_.data(), bytes_.size()); }

bool Key32::operator==(const Key32& other) const {
  return sodium_memcmp(bytes_.data(), other.bytes_.data(), bytes_.size()) == 0;
}

}  // namespace hv::net::transport
