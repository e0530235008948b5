// A lossy network path on a caller's clock: datagrams that enter are dropped, delayed, jittered,
// held back so later ones overtake them, duplicated, or swallowed by periodic blackouts. Seeded, so
// a run can be repeated; the UDP proxy puts one path in each direction of each flow.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hv::load {

using Time = std::chrono::nanoseconds;

struct Impairment {
  double loss = 0.0;       // chance that a datagram is dropped, 0..1
  double duplicate = 0.0;  // chance that a delivered datagram is delivered twice
  double reorder = 0.0;    // chance that a datagram is held back by `reorder_delay`
  Time delay{0};           // one-way delay of every datagram
  Time jitter{0};          // up to this much more, uniformly
  Time reorder_delay{std::chrono::milliseconds(40)};
  Time blackout_every{0};   // 0: no blackouts; else one blackout starts at each multiple of this
  Time blackout_length{0};  // how long each blackout drops everything
};

// Refuses chances outside 0..1 (NaN included), negative times, and a blackout that is as long as
// its period (the path would never carry anything).
std::expected<void, std::string> check_impairment(const Impairment& impairment);

struct PathCounters {
  std::uint64_t entered = 0;
  std::uint64_t delivered = 0;
  std::uint64_t lost = 0;
  std::uint64_t blacked_out = 0;
  std::uint64_t duplicated = 0;
  std::uint64_t reordered = 0;
  std::uint64_t overflowed = 0;  // dropped because the path already held its cap
};

class ImpairedPath {
 public:
  // A path never holds more than this many bytes in flight; a flood beyond it is dropped, as a
  // router's queue would drop it.
  static constexpr std::size_t kMaxHeldBytes = 8u << 20;

  ImpairedPath(const Impairment& impairment, std::uint64_t seed);

  // A datagram enters at `now` (never earlier than a time given before).
  void push(Time now, std::span<const std::uint8_t> bytes);
  // Appends the datagrams due by `now` to `out`, earliest due first; equal times keep their order
  // of entry.
  void take_due(Time now, std::vector<std::vector<std::uint8_t>>& out);
  // When the next held datagram is due; none when nothing is held.
  std::optional<Time> next_due() const;

  bool in_blackout(Time now) const;
  const PathCounters& counters() const { return counters_; }
  std::size_t held_bytes() const { return held_bytes_; }

 private:
  double chance();  // uniform in [0, 1)
  void hold(Time due, std::span<const std::uint8_t> bytes);

  Impairment impairment_;
  std::uint64_t state_;
  std::multimap<Time, std::vector<std::uint8_t>> held_;
  std::size_t held_bytes_ = 0;
  PathCounters counters_;
};

}  // namespace hv::load
