// The runtime state of one capital ship's parts, shield facings and heavy weapons, held in its
// ShipState. The per-part lists are indexed by the part's place in the ship's CapitalDef.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "hv_sim/capital.hpp"

namespace hv::sim {

// A ship's identity: its place in the world's ship list.
using ShipIndex = uint64_t;

struct CapitalState {
  // One entry per part.
  std::vector<double> part_hp;  // 0 or less: destroyed
  std::vector<double> part_cooldown_s;
  std::vector<double> ion_charge_s;
  std::vector<double> ion_cooldown_s;
  std::vector<std::optional<ShipIndex>> turret_target;
  std::vector<double> turret_acquire_s;
  std::vector<double> turret_cycle_s;

  std::vector<ShipIndex> lance_struck;  // ships the current lance beam has already hit
  std::array<double, 4> facing_shield{};  // front, aft, port, starboard
  double lance_charge_s = 0.0;
  double lance_cooldown_s = 0.0;
  double lance_beam_s = 0.0;
  std::array<double, 4> facing_wait_s{};  // time since each facing last took damage

  bool operator==(const CapitalState&) const = default;
};

// A capital fresh from the yard: every part at its full hp, every facing full and long untouched
// (1e9 s), all weapon timers at 0.
CapitalState build_capital_part_state(const CapitalDef& capital);

}  // namespace hv::sim
