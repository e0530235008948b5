// The runtime state of one capital ship's parts, shield facings and heavy weapons, held in its
// ShipState, and the questions the step and the cockpit ask of it. The per-part lists are indexed
// by the part's place in the ship's CapitalDef.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "hv_sim/defs/capital.hpp"

namespace hv::sim {

struct Projectile;  // world.hpp, which holds a CapitalState in every capital's ShipState

// A ship's identity: its place in the world's ship list.
using ShipIndex = uint64_t;

struct CapitalState {
  // One entry per part. An entry means something only for parts of the kind it serves; the others
  // keep their starting value.
  std::vector<double> part_hp;  // 0 or less: destroyed
  std::vector<double> part_cooldown_s;  // turrets: time until the next shot may leave
  std::vector<double> ion_charge_s;     // ion parts: time charged at the current aim
  std::vector<double> ion_cooldown_s;
  std::vector<std::optional<ShipIndex>> turret_target;
  std::vector<double> turret_acquire_s;  // turrets: time on the current target
  std::vector<double> turret_cycle_s;    // turrets: place in the burst-and-pause cycle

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

// The first part whose id is exactly `id` (bytes and case), or none.
std::optional<size_t> capital_part_by_name(const CapitalDef& capital, std::string_view id);

// Whether facing 0..3 (F, A, P, S) may hold and regain its shield: true when no generator feeds
// it, or when at least one generator that feeds it still has hit points. Any other facing number
// is a caller's fault and stops the program.
bool capital_facing_powered(const CapitalState& state, const CapitalDef& capital, size_t facing);

// True while every bridge part has hit points; a capital without a bridge always stands.
bool capital_bridge_standing(const CapitalState& state, const CapitalDef& capital);

// The distinct shot ids of the projectiles in flight, ascending: what the step's bookkeeping
// keyed by shot id may keep at the end of a step.
std::set<uint32_t> live_projectile_serials(std::span<const Projectile> projectiles);

}  // namespace hv::sim
