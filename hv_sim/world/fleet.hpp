// The fleet battle: a two-team match played in phases around the capital-class ships (corvettes,
// frigates and capitals). An open phase decides who attacks, assault phases send the attackers
// after one class of the defenders' ships, and an annihilation is won by the side that still has
// capital-class ships. The phases come from the game mode, the capital ships from the map.
//
// The match server owns one FleetBattle per match: it makes it at set-up, scores kills with
// score_fleet_kill, calls update_fleet_battle after every world step, reads the
// phase, attacker, overtime, time and scores for its snapshots, and ends the match on BattleEnded.
// This record is the one model of the battle; what the server sends are readings of it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "hv_sim/defs/mode.hpp"
#include "hv_sim/maps/spawn.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::sim {

// Why a battle ended; the numbers travel to the clients.
enum class BattleEndReason : uint8_t {
  attackers_won = 0,   // an assault's attacker_wins
  annihilation = 1,    // a side has no capital-class ship left
  defenders_held = 2,  // an assault's defender_wins
  by_hull = 3,         // a timed-out annihilation or a second swap, decided by hull fractions
};

struct BattleResult {
  BattleEndReason reason = BattleEndReason::attackers_won;
  uint8_t winner = 0;  // team 1 or 2; 0 is a draw

  bool operator==(const BattleResult&) const = default;
};

struct FleetBattle {
  ModeDef mode;                           // the phases are read from mode.phases
  std::array<uint32_t, 2> team_scores{};  // teams 1 and 2 in the open phase; raised by score_fleet_kill
  std::vector<uint8_t> capital_alive;     // by ship index: alive at the previous update (1 for other classes)
  uint64_t phase = 0;                     // index into mode.phases
  double phase_elapsed_s = 0.0;
  std::optional<BattleResult> result;     // set once the battle is over
  bool overtime = false;                  // the open phase ran out level and waits for a lead
  bool swapped = false;                   // the one role swap has been used
  bool started = false;                   // the opening PhaseStarted went out
  uint8_t attacker = 0;                   // 1 or 2 once the open phase decided; 0 before

  bool operator==(const FleetBattle&) const = default;
};

// ---- the events of one update; the variant's index is the event's number ----

// 0: the battle started (team 0, phase 0) or a phase began (team = that phase's attacker).
struct PhaseStarted {
  uint8_t team = 0;
  uint64_t phase = 0;
  bool operator==(const PhaseStarted&) const = default;
};
// 1: a capital-class ship of `team` went from alive to dead.
struct CapitalLost {
  uint8_t team = 0;
  ShipIndex ship = 0;
  bool operator==(const CapitalLost&) const = default;
};
// 2
struct BattleEnded {
  BattleEndReason reason = BattleEndReason::attackers_won;
  uint8_t winner = 0;  // 0: a draw
  bool operator==(const BattleEnded&) const = default;
};

using FleetEvent = std::variant<PhaseStarted, CapitalLost, BattleEnded>;

constexpr uint8_t fleet_event_kind(const FleetEvent& event) { return static_cast<uint8_t>(event.index()); }

// Corvettes, frigates and capitals: everything but fighters.
constexpr bool is_capital_class(ShipClass c) { return c != ShipClass::fighter; }

// A battle at its start, or "fleet battle needs exactly 2 teams" (the mode is dropped).
std::expected<FleetBattle, std::string> new_fleet_battle(ModeDef mode, uint8_t team_count);

// One update after a world step: notes capital-class ships lost since the last update, starts the
// battle, advances the phase clock and applies the current phase's rule, then refreshes the
// capital-class ships' untargetable flags. The events come in that order. Once the battle is over
// it only keeps the flags and returns nothing. Every ship's class must be in the world's table and
// the phase index within the mode (a validated mode guarantees it); otherwise the program stops.
std::vector<FleetEvent> update_fleet_battle(FleetBattle& battle, double dt, SimWorld& world);

// A kill by a pilot of `team` (1 or 2) of a ship of the other team: while the battle is undecided
// and its open phase runs, the team's score rises by the mode's points per kill (`scoring.kill`),
// holding at the largest u32 rather than wrapping. Other teams, other phases and a decided battle
// score nothing; a kill never ends the battle by itself.
void score_fleet_kill(FleetBattle& battle, uint8_t team);

// Which ships count when hulls decide.
enum class HullCount : uint8_t { all_capital_classes, capitals_only };

// The team whose counted ships, dead ones included, keep the larger share of their total max_hull:
// 1 or 2, or 0 when the shares are within 1e-9 of each other. A side with no max_hull counted has
// share 0.
uint8_t decide_by_hull(const SimWorld& world, HullCount include);

// Sets untargetable on every capital-class ship (fighters are left alone): only the defenders'
// ships of an assault's target class and every one in an annihilation may be hit; in the open
// phase and after the end none may.
void apply_fleet_protection(const FleetBattle& battle, SimWorld& world);

// Puts the map's capital ships into the world: the world's deck_overrides become one entry per
// spawn that sets corridor_length_m or hold_s, then each spawn becomes a ship of its class and
// team, turned facing_deg about +Y and at rest. Returns the new indices in spawn order. A spawn
// whose class the world's table does not hold fails the whole call before anything changes:
// "map: capitals[{index}] ship '{class}' is not in the ship table". Other spawn properties
// (indestructible) are the caller's.
std::expected<std::vector<ShipIndex>, std::string> place_map_capitals(SimWorld& world,
                                                                      std::span<const CapitalSpawn> spawns);

}  // namespace hv::sim
