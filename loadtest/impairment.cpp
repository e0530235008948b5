/*
 * Models a faulty network path for load tests. check_impairment rejects chances outside 0..1,
 * negative times and a blackout not shorter than its period. ImpairedPath drops, delays, jitters,
 * reorders and duplicates each pushed datagram, holding copies ordered by due time until take_due
 * hands over those due. held_bytes_ follows the bytes held and caps them at kMaxHeldBytes. All
 * randomness comes from one splitmix64 state, drawn in a fixed order per push, so one seed and the
 * same pushes give the same deliveries.
 */
#include "loadtest/impairment.hpp"

#include <cmath>

namespace hv::load {

std::expected<void, std::string> check_impairment(const Impairment& m) {
  for (const auto& [name, p] : {std::pair<std::string_view, double>{"loss", m.loss},
                                {"duplicate", m.duplicate},
                                {"reorder", m.reorder}}) {
    // Written as a negated range test so that a NaN chance is rejected too.
    if (!(p >= 0.0 && p <= 1.0)) return std::unexpected(std::string(name) + " must be a chance from 0 to 1");
  }
  for (const auto& [name, t] : {std::pair<std::string_view, Time>{"delay", m.delay},
                                {"jitter", m.jitter},
                                {"reorder delay", m.reorder_delay},
                                {"blackout period", m.blackout_every},
                                {"blackout length", m.blackout_length}}) {
    if (t.count() < 0) return std::unexpected(std::string(name) + " must not be negative");
  }
  // With length at or above the period, now % every would always be below it and the path would
  // never deliver.
  if (m.blackout_every.count() > 0 && m.blackout_length >= m.blackout_every)
    return std::unexpected(std::string("a blackout must be shorter than its period"));
  return {};
}

ImpairedPath::ImpairedPath(const Impairment& impairment, std::uint64_t seed)
    : impairment_(impairment), state_(seed) {}

// splitmix64: the same sequence on every platform and library, unlike the standard distributions.
double ImpairedPath::chance() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * 0x1.0p-53;
}

bool ImpairedPath::in_blackout(Time now) const {
  const Time every = impairment_.blackout_every;
  // A zero period or length means no blackout; the test also keeps the remainder below from
  // dividing by zero.
  if (every.count() <= 0 || impairment_.blackout_length.count() <= 0) return false;
  // Period 10, length 2: now 21 leaves 1, dropped; now 23 leaves 3, passed on.
  return now % every < impairment_.blackout_length;
}

void ImpairedPath::hold(Time due, std::span<const std::uint8_t> bytes) {
  // Over the cap the whole datagram is dropped and counted, never held in part.
  if (held_bytes_ + bytes.size() > kMaxHeldBytes) {
    ++counters_.overflowed;
    return;
  }
  held_bytes_ += bytes.size();
  held_.emplace(due, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

void ImpairedPath::push(Time now, std::span<const std::uint8_t> bytes) {
  ++counters_.entered;
  // A blacked-out datagram draws nothing. Otherwise draws go loss, jitter (only when jitter is
  // above 0), reorder, duplicate, then jitter again for a duplicate.
  if (in_blackout(now)) {
    ++counters_.blacked_out;
    return;
  }
  if (chance() < impairment_.loss) {
    ++counters_.lost;
    return;
  }
  const auto delivery_time = [&] {
    Time due = now + impairment_.delay;
    if (impairment_.jitter.count() > 0)
      due += Time(static_cast<std::int64_t>(chance() * static_cast<double>(impairment_.jitter.count())));
    return due;
  };
  Time due = delivery_time();
  // The extra reorder_delay lets datagrams pushed later overtake this one.
  if (chance() < impairment_.reorder) {
    ++counters_.reordered;
    due += impairment_.reorder_delay;
  }
  hold(due, bytes);
  if (chance() < impairment_.duplicate) {
    ++counters_.duplicated;
    // The copy gets its own jitter draw but never the reorder delay.
    hold(delivery_time(), bytes);
  }
}

void ImpairedPath::take_due(Time now, std::vector<std::vector<std::uint8_t>>& out) {
  // Stops at the first entry not yet due, as entries come out in due-time order.
  while (!held_.empty() && held_.begin()->first <= now) {
    auto node = held_.extract(held_.begin());
    held_bytes_ -= node.mapped().size();
    ++counters_.delivered;
    out.push_back(std::move(node.mapped()));
  }
}

// The earliest due time, for a caller to sleep until; none when nothing is held.
std::optional<Time> ImpairedPath::next_due() const {
  if (held_.empty()) return std::nullopt;
  return held_.begin()->first;
}

}  // namespace hv::load
