#include "hv_sim/world/position_history.hpp"

#include <algorithm>

namespace hv::sim {

namespace {

const std::optional<Vec3>& position_in(const PositionSample& sample, ShipIndex ship) {
  static const std::optional<Vec3> kNone;
  return ship < sample.positions.size() ? sample.positions[ship] : kNone;
}

}  // namespace

void record_position_sample(SimWorld& world, double dt) {
  const double end_s = world.time_s + dt;
  // Two steps of slack past the longest rewind, so that interpolation always has a sample on each
  // side of the oldest time a shot can ask for.
  const double oldest_kept_s = (end_s + -kMaxShotRewindS) - 2.0 * dt;
  const auto drop_old = [&] {
    while (!world.position_history.empty() && world.position_history.front().time_s < oldest_kept_s) {
      world.position_history.pop_front();
    }
  };
  // Dropping first frees a slot whose storage the new sample takes over.
  drop_old();
  PositionSample& sample = world.position_history.push_slot();
  sample.time_s = end_s;
  sample.positions.reserve(world.ships.size());
  for (const ShipState& ship : world.ships) {
    sample.positions.push_back(ship.alive ? std::optional<Vec3>(ship.motion.position) : std::nullopt);
  }
  // Only a step of negative length could leave the new sample itself out of the window.
  drop_old();
}

size_t history_partition_point(const SampleQueue& history, double t) {
  const auto it = std::partition_point(history.begin(), history.end(),
                                       [t](const PositionSample& s) { return s.time_s <= t; });
  return static_cast<size_t>(it - history.begin());
}

std::optional<Vec3> sampled_ship_position(const SampleQueue& history, ShipIndex ship, double t) {
  return bracket_position(history_bracket(history, t), ship);
}

HistoryBracket history_bracket(const SampleQueue& history, double t) {
  if (history.empty()) return {};
  if (t >= history.back().time_s) return {&history.back(), nullptr, 0.0};
  if (history.front().time_s >= t) return {&history.front(), nullptr, 0.0};
  const size_t k = history_partition_point(history, t);
  // A time that is not a number falls between no samples; take the oldest as for any early time.
  if (k == 0) return {&history.front(), nullptr, 0.0};
  if (k >= history.size()) return {&history.back(), nullptr, 0.0};
  const PositionSample& before = history[k - 1];
  const PositionSample& after = history[k];
  return {&before, &after, (t - before.time_s) / (after.time_s - before.time_s)};
}

std::optional<Vec3> bracket_position(const HistoryBracket& bracket, ShipIndex ship) {
  if (bracket.before == nullptr) return std::nullopt;
  const std::optional<Vec3>& a = position_in(*bracket.before, ship);
  if (bracket.after == nullptr) return a;
  const std::optional<Vec3>& b = position_in(*bracket.after, ship);
  if (!a || !b) return std::nullopt;
  return vadd(*a, vscale(vsub(*b, *a), bracket.s));
}

}  // namespace hv::sim
