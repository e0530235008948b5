#include "hv_client/game/launch_clocks.hpp"

#include <algorithm>

#include "hv_client/game/capital_rig.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_sim/defs/capital.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {
namespace {

// A drawn launch may lag the reported one by this much before it is put right.
constexpr double kLaunchClockSlackS = 0.5;

// Past the exit a clock lives until the sled is home, and never less than this.
constexpr double kLaunchClockAfterExitS = 2.0;

// The launch definition and lane of a clock, when its ship, class and lane all still exist.
const sim::LaunchDef* launch_def_of_clock(const LaunchClock& c, const sim::ShipDefTable& defs,
                                          std::span<const sim::ShipState> ships) {
  if (c.capital >= ships.size()) return nullptr;
  const auto it = defs.find(ships[c.capital].class_name);
  if (it == defs.end() || !it->second.capital || !it->second.capital->launch) return nullptr;
  const sim::LaunchDef& def = *it->second.capital->launch;
  return c.lane < def.lanes.size() ? &def : nullptr;
}

}  // namespace

void collect_launch_samples(const Game& game, std::vector<LaunchSample>& out) {
  out.clear();
  for (const sim::ShipState& ship : game.world.ships) {
    if (ship.launch) out.push_back({ship.launch->capital, ship.launch->lane, ship.launch->elapsed_s});
  }
  if (game.session) {
    out.insert(out.end(), game.session->launch_clock_samples.begin(), game.session->launch_clock_samples.end());
  }
}

void update_capital_part_timers(std::vector<LaunchClock>& clocks, std::span<const LaunchSample> samples, double dt,
                                const sim::ShipDefTable& defs, std::span<const sim::ShipState> ships) {
  for (LaunchClock& c : clocks) c.clock_s += dt;
  for (const LaunchSample& s : samples) {
    const auto known = std::find_if(clocks.begin(), clocks.end(), [&](const LaunchClock& c) {
      return c.capital == s.capital && c.lane == s.lane;
    });
    if (known == clocks.end()) {
      clocks.push_back({s.capital, s.lane, s.elapsed_s, s.elapsed_s});
      continue;
    }
    const double v = s.elapsed_s;
    if (v < known->last_observed_s || v > known->clock_s || known->clock_s - v > kLaunchClockSlackS) {
      known->clock_s = v;
    }
    known->last_observed_s = v;
  }
  retain_live_capital_part_timers(clocks, ships, defs);
}

void retain_live_capital_part_timers(std::vector<LaunchClock>& clocks, std::span<const sim::ShipState> ships,
                                     const sim::ShipDefTable& defs) {
  std::erase_if(clocks, [&](const LaunchClock& c) {
    const sim::LaunchDef* def = launch_def_of_clock(c, defs, ships);
    if (def == nullptr) return true;
    const sim::LaunchLaneDef& lane = def->lanes[c.lane];
    const double run = 2.0 * (lane.table_z - lane.portal_z) / def->exit_speed;
    const double exit_s = def->wake_s + def->integrate_s + def->rotate_s + def->arm_s + run;
    const double sled = launch_sequence_pose(*def, c.lane, exit_s, run).sled;
    // The sled comes home at 6 m/s.
    return c.clock_s > exit_s + sim::nan_max(-sled / 6.0, kLaunchClockAfterExitS);
  });
}

}  // namespace hv::client
