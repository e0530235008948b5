// The two ways the game thread and the render thread talk without a lock: a bounded queue with one
// writer and one reader (new voices one way, finished voices back), and a latest-value slot (a triple
// buffer) in which the newest unread value replaces an older unread one (volume, rate, pan and the
// like). Both are sized when made; neither allocates, locks or waits afterwards.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace hv::audio {

// One producer thread pushes, one consumer thread pops. Capacity is fixed at construction.
template <class T>
class SpscRing {
 public:
  explicit SpscRing(std::size_t capacity) : size_(capacity + 1), slots_(std::make_unique<T[]>(capacity + 1)) {}
  SpscRing(const SpscRing&) = delete;
  SpscRing& operator=(const SpscRing&) = delete;

  // Producer only. False when the ring is full (the value is not taken).
  bool push(const T& value) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t next = tail + 1 == size_ ? 0 : tail + 1;
    if (next == head_.load(std::memory_order_acquire)) return false;
    slots_[tail] = value;
    tail_.store(next, std::memory_order_release);
    return true;
  }

  // Consumer only. False when the ring is empty.
  bool pop(T& out) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    out = slots_[head];
    head_.store(head + 1 == size_ ? 0 : head + 1, std::memory_order_release);
    return true;
  }

  std::size_t capacity() const { return size_ - 1; }

 private:
  const std::size_t size_;
  std::unique_ptr<T[]> slots_;
  // Apart, so that the two threads do not share a cache line for their own index.
  alignas(64) std::atomic<std::size_t> head_{0};
  alignas(64) std::atomic<std::size_t> tail_{0};
};

// One writer thread, one reader thread; the reader sees only the newest value written since it last
// read. Three buffers: the writer owns one, the reader owns one, the third is handed over by an atomic
// exchange of its index together with a "fresh" mark.
template <class T>
class LatestSlot {
 public:
  // Writer only.
  void write(const T& value) {
    buffers_[back_] = value;
    const std::uint8_t old = middle_.exchange(static_cast<std::uint8_t>(back_ | kFresh), std::memory_order_acq_rel);
    back_ = static_cast<std::uint8_t>(old & kIndex);
  }

  // Reader only. False (and `out` untouched) when nothing new was written since the last read.
  bool read(T& out) {
    if ((middle_.load(std::memory_order_relaxed) & kFresh) == 0) return false;
    const std::uint8_t old = middle_.exchange(front_, std::memory_order_acq_rel);
    front_ = static_cast<std::uint8_t>(old & kIndex);
    out = buffers_[front_];
    return true;
  }

 private:
  static constexpr std::uint8_t kIndex = 3;
  static constexpr std::uint8_t kFresh = 4;
  T buffers_[3]{};
  std::uint8_t back_ = 0;   // the writer's
  std::uint8_t front_ = 2;  // the reader's
  std::atomic<std::uint8_t> middle_{1};
};

}  // namespace hv::audio
