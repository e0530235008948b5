#include "hv_client/packs/pack_hasher.hpp"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace hv::client {

namespace {

// How often a transfer waiting for a free buffer looks at its cancel flag.
constexpr std::chrono::milliseconds kPackHasherCancelStep{50};

static_assert(crypto_hash_sha256_BYTES == 32);

}  // namespace

// The ring: slots [head, head + count) (modulo the slot count) hold bytes waiting to be hashed, in
// order; the transfer fills the slot after them, the hashing thread empties the one at `head`. A
// slot's bytes are touched outside the lock only by the side that owns it at that moment.
struct PackHasher::State {
  std::vector<char> buffers;
  std::array<std::size_t, kPackHasherSlots> sizes{};
  crypto_hash_sha256_state sha{};

  std::mutex lock;
  std::condition_variable filled;   // a slot was filled, or the hasher is closing
  std::condition_variable emptied;  // a slot was freed
  std::size_t head = 0;
  std::size_t count = 0;
  bool closing = false;
  bool dropping = false;  // closing without a digest: what waits is not hashed
  bool hasher_waits = false;    // the hashing thread sleeps on `filled`
  bool transfer_waits = false;  // the transfer sleeps on `emptied`

  std::thread thread;

  State() { crypto_hash_sha256_init(&sha); }

  char* slot_data(std::size_t slot) { return buffers.data() + slot * kPackHasherSlotBytes; }

  void hash(std::span<const char> bytes) {
    crypto_hash_sha256_update(&sha, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }

  void run() {
    while (true) {
      std::size_t slot = 0;
      {
        std::unique_lock hold(lock);
        while (count == 0 && !closing) {
          hasher_waits = true;
          filled.wait(hold);
          hasher_waits = false;
        }
        if (count == 0 || dropping) return;
        slot = head;
      }
      hash(std::span<const char>(slot_data(slot), sizes[slot]));
      bool wake = false;
      {
        std::lock_guard hold(lock);
        head = (head + 1) % kPackHasherSlots;
        --count;
        // A transfer that waits for room is woken once half the ring is free, not for every
        // buffer: each wake-up can cost the hashing thread its processor for a while.
        wake = transfer_waits && count <= kPackHasherSlots / 2;
      }
      if (wake) emptied.notify_one();
    }
  }

  // At most one slot's worth.
  bool add_piece(std::span<const char> piece, const std::atomic<bool>* cancel) {
    std::size_t slot = 0;
    {
      std::unique_lock hold(lock);
      while (count == kPackHasherSlots) {
        if (cancel != nullptr && cancel->load()) return false;
        transfer_waits = true;
        emptied.wait_for(hold, kPackHasherCancelStep);
        transfer_waits = false;
      }
      slot = (head + count) % kPackHasherSlots;
    }
    std::memcpy(slot_data(slot), piece.data(), piece.size());
    bool wake = false;
    {
      std::lock_guard hold(lock);
      sizes[slot] = piece.size();
      ++count;
      wake = hasher_waits;
    }
    if (wake) filled.notify_one();
    return true;
  }

  void close(bool drop) {
    if (!thread.joinable()) return;
    bool wake = false;
    {
      std::lock_guard hold(lock);
      closing = true;
      dropping = drop;
      wake = hasher_waits;
    }
    if (wake) filled.notify_one();
    thread.join();
  }
};

PackHasher::PackHasher() : state_(std::make_unique<State>()) {
  try {
    state_->buffers.resize(kPackHasherSlots * kPackHasherSlotBytes);
    state_->thread = std::thread([s = state_.get()] { s->run(); });
  } catch (const std::system_error&) {
    state_->buffers = {};
  }
}

PackHasher::~PackHasher() { state_->close(true); }

bool PackHasher::add(std::span<const char> bytes, const std::atomic<bool>* cancel) {
  State& s = *state_;
  if (!s.thread.joinable()) {
    s.hash(bytes);
    return true;
  }
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), kPackHasherSlotBytes);
    if (!s.add_piece(bytes.first(n), cancel)) return false;
    bytes = bytes.subspan(n);
  }
  return true;
}

std::array<std::uint8_t, 32> PackHasher::finish() {
  state_->close(false);
  std::array<std::uint8_t, 32> out{};
  crypto_hash_sha256_final(&state_->sha, out.data());
  return out;
}

}  // namespace hv::client
