#include "hv_sim/world/shields.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "hv_sim/world/capital_state.hpp"

namespace hv::sim {

namespace {

// By shields power level 0..4 (higher levels count as 4). Level 0 never regenerates.
constexpr std::array<double, 5> kRegenRateFactor{0.0, 0.6, 1.0, 1.5, 2.0};
constexpr std::array<double, 5> kRegenDelayFactor{0.0, 1.3, 1.0, 0.8, 0.6};

// The share of a definition's facing_regen_per_s that a facing actually regains per second; the
// capital data is tuned against it.
constexpr double kFacingRegenScale = 0.25;
// Far beyond any delay; keeps the timer finite however long a facing goes untouched.
constexpr double kFacingWaitCapS = 1e9;

}  // namespace

void update_ship_shields(ShipState& ship, const ShipDef& def, double dt) {
  double front_target = 0.0;
  double rear_target = 0.0;
  if (ship.shield_focus == 0) {
    front_target = def.max_shield / 2.0;
    rear_target = def.max_shield / 2.0;
  } else if (ship.shield_focus == 1) {
    front_target = def.max_shield;
  } else {
    rear_target = def.max_shield;
  }

  ship.shield = clamp(ship.shield, 0.0, def.max_shield);
  ship.shield_rear = clamp(ship.shield_rear, 0.0, ship.shield);
  if (ship.shield <= 0.0) ship.shield_restarting = true;

  // The halves drift toward the focus's split one way at a time.
  const double transfer = def.shield_transfer_per_s * dt;
  const double front = nan_max(ship.shield - ship.shield_rear, 0.0);
  if (front > front_target) {
    ship.shield_rear += nan_min(front - front_target, transfer);
  } else if (ship.shield_rear > rear_target) {
    ship.shield_rear -= nan_min(ship.shield_rear - rear_target, transfer);
  }

  ship.since_damage_s += dt;

  const size_t level = std::min<size_t>(ship.power_shields, 4);
  if (level > 0 && ship.since_damage_s >= def.shield_regen_delay_s * kRegenDelayFactor[level]) {
    const double front_now = nan_max(ship.shield - ship.shield_rear, 0.0);
    const double front_deficit = nan_max(front_target - front_now, 0.0);
    const double rear_deficit = nan_max(rear_target - ship.shield_rear, 0.0);
    const double deficit = front_deficit + rear_deficit;
    if (deficit > 0.0) {
      const double boost = ship.shield_restarting ? def.shield_restart_boost : 1.0;
      // While the halves are still moving toward a new focus the half being filled can lack more
      // than the pool does; the pool never regrows past max_shield.
      const double headroom = nan_max(def.max_shield - ship.shield, 0.0);
      const double amount =
          nan_min(nan_min(dt * kRegenRateFactor[level] * def.shield_regen_per_s * boost, deficit), headroom);
      ship.shield += amount;
      ship.shield_rear += rear_deficit * amount / deficit;
    }
  }

  if (ship.shield >= def.max_shield * def.shield_restart_frac) ship.shield_restarting = false;
}

void update_capital_facing_shields(ShipState& ship, const ShipDef& def, double dt) {
  if (!def.capital || !ship.capital) return;
  const CapitalDef& capital = *def.capital;
  CapitalState& state = *ship.capital;

  ship.since_damage_s += dt;
  const bool regenerates = capital_bridge_standing(state, capital);
  for (size_t f = 0; f < 4; ++f) {
    state.facing_wait_s[f] = nan_min(state.facing_wait_s[f] + dt, kFacingWaitCapS);
    if (!capital_facing_powered(state, capital, f)) {
      state.facing_shield[f] = 0.0;
    } else if (regenerates && state.facing_wait_s[f] >= capital.facing_regen_delay_s) {
      state.facing_shield[f] = nan_min(state.facing_shield[f] + capital.facing_regen_per_s * kFacingRegenScale * dt,
                                       capital.facing_shield);
    }
  }
  ship.shield = state.facing_shield[0] + state.facing_shield[1] + state.facing_shield[2] + state.facing_shield[3];
}

}  // namespace hv::sim
