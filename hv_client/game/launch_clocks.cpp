#include "hv_client/game/launch_clocks.hpp"

#include <algorithm>

#include "hv_client/session/match_session.hpp"

namespace hv::client {
namespace {

// A drawn launch may lag the reported one by this much before it is put right.
constexpr double kLaunchClockSlackS = 0.5;

// The lane still exists: its ship is in the world and its class has that lane. How long a clock
// lives after the launch has ended is decided with the capital ship's launch animation.
bool lane_exists(const LaunchClock& c, const sim::ShipDefTable& defs, std::span<const sim::ShipState> ships) {
  if (c.capital >= ships.size()) return false;
  const auto it = defs.find(ships[c.capital].class_name);
  if (it == defs.end() || !it->second.capital || !it->second.capital->launch) return false;
  return c.lane < it->second.capital->launch->lanes.size();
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
  std::erase_if(clocks, [&](const LaunchClock& c) { return !lane_exists(c, defs, ships); });
}

}  // namespace hv::client
