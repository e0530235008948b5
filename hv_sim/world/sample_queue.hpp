// The world's position history: a queue of samples, oldest first, kept in a ring that reuses its
// slots. A step adds one sample and drops the oldest, every step of a match; a ring whose dropped
// slots keep their storage does that without touching the heap once it has grown to the window.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <vector>

#include "hv_sim/sim_math.hpp"

namespace hv::sim {

// Every ship's position at the end of one step, for rewound hit tests. A ship added later has no
// entry; a dead ship has none.
struct PositionSample {
  double time_s = 0.0;
  std::vector<std::optional<Vec3>> positions;  // by ship index

  bool operator==(const PositionSample&) const = default;
};

class SampleQueue {
 public:
  template <class Q, class T>
  class Iter {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = PositionSample;
    using difference_type = std::ptrdiff_t;
    using pointer = T*;
    using reference = T&;

    Iter() = default;
    Iter(Q* q, size_t i) : q_(q), i_(i) {}
    reference operator*() const { return (*q_)[i_]; }
    pointer operator->() const { return &(*q_)[i_]; }
    reference operator[](difference_type n) const { return (*q_)[i_ + static_cast<size_t>(n)]; }
    Iter& operator++() { ++i_; return *this; }
    Iter operator++(int) { Iter t = *this; ++i_; return t; }
    Iter& operator--() { --i_; return *this; }
    Iter operator--(int) { Iter t = *this; --i_; return t; }
    Iter& operator+=(difference_type n) { i_ += static_cast<size_t>(n); return *this; }
    Iter& operator-=(difference_type n) { i_ -= static_cast<size_t>(n); return *this; }
    friend Iter operator+(Iter a, difference_type n) { return a += n; }
    friend Iter operator+(difference_type n, Iter a) { return a += n; }
    friend Iter operator-(Iter a, difference_type n) { return a -= n; }
    friend difference_type operator-(const Iter& a, const Iter& b) {
      return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
    }
    friend bool operator==(const Iter& a, const Iter& b) { return a.i_ == b.i_; }
    friend auto operator<=>(const Iter& a, const Iter& b) { return a.i_ <=> b.i_; }

   private:
    Q* q_ = nullptr;
    size_t i_ = 0;
  };
  using iterator = Iter<SampleQueue, PositionSample>;
  using const_iterator = Iter<const SampleQueue, const PositionSample>;

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  PositionSample& operator[](size_t i) { return slots_[(head_ + i) % slots_.size()]; }
  const PositionSample& operator[](size_t i) const { return slots_[(head_ + i) % slots_.size()]; }
  PositionSample& front() { return (*this)[0]; }
  const PositionSample& front() const { return (*this)[0]; }
  PositionSample& back() { return (*this)[count_ - 1]; }
  const PositionSample& back() const { return (*this)[count_ - 1]; }
  iterator begin() { return {this, 0}; }
  iterator end() { return {this, count_}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, count_}; }

  // A new newest sample, emptied but keeping the storage its slot last held.
  PositionSample& push_slot() {
    if (count_ == slots_.size()) grow();
    PositionSample& slot = slots_[(head_ + count_) % slots_.size()];
    ++count_;
    slot.time_s = 0.0;
    slot.positions.clear();
    return slot;
  }
  void push_back(PositionSample sample) { push_slot() = std::move(sample); }
  // Drops the oldest sample; its slot keeps its storage for a later push.
  void pop_front() {
    head_ = (head_ + 1) % slots_.size();
    --count_;
  }
  void clear() {
    head_ = 0;
    count_ = 0;
  }

 private:
  // Twice the slots, the samples moved to the front in order; the spare slots' storage goes too.
  void grow() {
    std::vector<PositionSample> bigger(slots_.empty() ? 16 : 2 * slots_.size());
    for (size_t i = 0; i < count_; ++i) bigger[i] = std::move((*this)[i]);
    slots_ = std::move(bigger);
    head_ = 0;
  }

  std::vector<PositionSample> slots_;
  size_t head_ = 0;
  size_t count_ = 0;
};

}  // namespace hv::sim
