// The clocks of the launches running on the capital ships' lanes, as the match view draws them. A
// clock runs on by the frame time between observations, so a lane animates smoothly between
// snapshots, and snaps to what the ships report when the two drift apart or a new launch starts.
#pragma once

#include <span>
#include <vector>

#include "hv_client/game/game.hpp"
#include "hv_sim/defs/tables.hpp"

namespace hv::client {

// The observations of this frame: every ship riding a launch lane, then (in a session) the
// session's own launch records. `out` is emptied first.
void collect_launch_samples(const Game& game, std::vector<LaunchSample>& out);

// Advances every clock by dt, merges the observations (a new lane is appended; a known one takes
// the observed time when it went back, ran ahead of the clock, or fell more than 0.5 s behind)
// and then keeps only the clocks whose launch is still drawn.
void update_capital_part_timers(std::vector<LaunchClock>& clocks, std::span<const LaunchSample> samples, double dt,
                                const sim::ShipDefTable& defs,
                                std::span<const sim::ShipState> ships);

// Drops, keeping the others' order, the clocks whose ship, class, capital launch definition or
// lane is gone, and those whose launch is over: past the exit until the sled is home, and at least
// 2 s after the exit.
void retain_live_capital_part_timers(std::vector<LaunchClock>& clocks, std::span<const sim::ShipState> ships,
                                     const sim::ShipDefTable& defs);

}  // namespace hv::client
