// The short history of every ship's position that rewound hit tests read: one sample per step,
// stamped with the time at the end of that step, kept for the longest rewind a shot may carry
// (0.2 s) plus two steps.
#pragma once

#include <cstddef>
#include <optional>

#include "hv_sim/world/world.hpp"

namespace hv::sim {

// The longest lag allowance a gun shot carries.
inline constexpr double kMaxShotRewindS = 0.2;

// The history phase of the step, run while time_s still holds the step's start: appends a sample
// of every live ship's position stamped time_s + dt, then drops samples from the front that are
// older than the rewind window, measured with this step's dt.
void record_position_sample(SimWorld& world, double dt);

// The number of samples with time_s <= t (the queue is in time order).
size_t history_partition_point(const SampleQueue& history, double t);

// Where ship `ship` was at time t: the newest sample at or after the newest time, the oldest at or
// before the oldest time, else the line between the two samples around t. None when there are no
// samples or a sample it needs has no position for the ship (dead then, or not yet spawned).
std::optional<Vec3> sampled_ship_position(const SampleQueue& history, ShipIndex ship, double t);

// The samples that answer for one time, found once and then read for every ship: a shot looks up
// all ships at its rewound time, and searching the queue per ship would cost a search each.
struct HistoryBracket {
  const PositionSample* before = nullptr;  // null: no samples at all
  const PositionSample* after = nullptr;   // null: `before` alone answers
  double s = 0.0;                          // the weight of `after` between the two
};

// The bracket of time t, chosen as sampled_ship_position chooses its samples. Valid while the
// queue is not changed.
HistoryBracket history_bracket(const SampleQueue& history, double t);

// The position of ship `ship` in the bracket: sampled_ship_position's answer for the bracket's time,
// bit for bit.
std::optional<Vec3> bracket_position(const HistoryBracket& bracket, ShipIndex ship);

}  // namespace hv::sim
