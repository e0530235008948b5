// The running SHA-256 of a pack download, computed on a thread of its own while the transfer
// receives and writes the next chunk. Hashing costs more than receiving over TLS and writing
// together, so done in turn on one thread it more than halves the download's speed.
//
// The chunks wait in a small ring of fixed buffers (`kPackHasherSlots` of `kPackHasherSlotBytes`), so
// a download holds the same bounded memory whatever its size; a transfer that gets ahead waits for a
// free buffer. Chunks are hashed in the order they were handed over.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

namespace hv::client {

inline constexpr std::size_t kPackHasherSlotBytes = 64 * 1024;
inline constexpr std::size_t kPackHasherSlots = 8;

class PackHasher {
 public:
  // When no thread can be started, `add` hashes in place instead.
  PackHasher();
  // Ends the thread without hashing what still waits (a failed download needs no digest).
  ~PackHasher();
  PackHasher(const PackHasher&) = delete;
  PackHasher& operator=(const PackHasher&) = delete;

  // Hands the bytes over (copied), waiting for free buffers while the hashing is behind. False,
  // with the bytes not hashed, when `cancel` (may be null) is raised while it waits, so a cancelled
  // transfer is never held here.
  bool add(std::span<const char> bytes, const std::atomic<bool>* cancel);
  // The SHA-256 of everything added: waits until all of it is hashed and ends the thread. Once.
  std::array<std::uint8_t, 32> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace hv::client
