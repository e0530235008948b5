// Keys and the few cryptographic helpers the connection layer shares. libsodium stays in the .cpp
// files; this header only names what the rest of the layer needs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace hv::net::transport {

inline constexpr std::size_t kKeyBytes = 32;

// Makes libsodium ready; every entry point of the layer calls it, so callers never need to.
void init_crypto();

// Overwrites memory in a way the optimiser keeps: for keys, tokens and plaintext that held them.
void secure_wipe(std::span<std::uint8_t> bytes);

void random_bytes(std::span<std::uint8_t> out);

// A 32-byte secret: the server's private key or a session key. It is wiped when it goes away and has
// no text form, so it cannot reach a log by accident.
class Key32 {
 public:
  Key32() = default;
  explicit Key32(std::span<const std::uint8_t, kKeyBytes> bytes);
  Key32(const Key32&) = default;
  Key32& operator=(const Key32&) = default;
  ~Key32();

  static Key32 random();

  std::span<const std::uint8_t, kKeyBytes> bytes() const { return bytes_; }
  std::span<std::uint8_t, kKeyBytes> mutable_bytes() { return bytes_; }
  const std::uint8_t* data() const { return bytes_.data(); }
  bool is_zero() const;
  void wipe();

  // Constant time, as keys deserve.
  bool operator==(const Key32& other) const;

 private:
  std::array<std::uint8_t, kKeyBytes> bytes_{};
};

}  // namespace hv::net::transport
