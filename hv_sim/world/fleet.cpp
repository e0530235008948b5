/*
 * Runs a two-team fleet battle through the mode's list of phases and emits phase, capital-loss and
 * end events. On each step, update_fleet_battle records capitals that died since the last step and
 * advances the current phase's clock. The phase's kind then decides whether to stay, move on or
 * end, and last the code sets which capital-class ships may be targeted. The phase handlers change
 * the battle's attacker, phase index, clock, swap and overtime flags in place, and start_phase
 * resets the clock. Kills score only in an opening phase.
 */
#include "hv_sim/world/fleet.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "hv_json/fatal.hpp"
#include "hv_sim/world/client_upkeep.hpp"
#include "hv_sim/world/spawn.hpp"

namespace hv::sim {

namespace {

// Hull shares closer than this are a draw: rounding in the sums must not pick a winner.
constexpr double kHullDrawMargin = 1e-9;

// Stops the program when the phase index has run past the mode's list, so callers may then use the
// phase freely.
const PhaseDef& current_phase(const FleetBattle& battle) {
  if (battle.phase >= battle.mode.phases.size()) {
    hv::fatal(fmt::format("fleet battle phase {} is not below the mode's {} phases", battle.phase,
                          battle.mode.phases.size()));
  }
  return battle.mode.phases[battle.phase];
}

bool capital_class_ship(const SimWorld& world, const ShipState& ship) {
  return is_capital_class(ship_def_of(world, ship).ship_class);
}

// Teams are numbered 1 and 2, so 3 minus one team gives the other: 1 gives 2, and 2 gives 1.
uint8_t defender_of(uint8_t attacker) { return static_cast<uint8_t>(3 - attacker); }

// Once result is set, later updates only reapply protection and emit nothing.
void end_battle(FleetBattle& battle, BattleEndReason reason, uint8_t winner, std::vector<FleetEvent>& events) {
  battle.result = BattleResult{reason, winner};
  events.push_back(BattleEnded{reason, winner});
}

void start_phase(FleetBattle& battle, uint64_t phase, std::vector<FleetEvent>& events) {
  battle.phase = phase;
  battle.phase_elapsed_s = 0.0;
  events.push_back(PhaseStarted{battle.attacker, phase});
}

// The opening phase: the leader when it ends becomes the attacker; a level score waits for a lead.
void update_open(FleetBattle& battle, const PhaseDef& phase, bool timed_out, std::vector<FleetEvent>& events) {
  const uint32_t s1 = battle.team_scores[0];
  const uint32_t s2 = battle.team_scores[1];
  // A phase without score_to_end ends only on time or from overtime.
  const bool score_reached = phase.score_to_end && (s1 >= *phase.score_to_end || s2 >= *phase.score_to_end);
  // Once in overtime, every step checks the score again, so the first step with a lead ends the
  // phase.
  if (!timed_out && !score_reached && !battle.overtime) return;
  if (s1 == s2) {
    battle.overtime = true;
    return;
  }
  battle.overtime = false;
  // The attacker is set before start_phase so the PhaseStarted event names the new attacker. The
  // opening always leads to phase 1, which the mode must have or the next current_phase call stops
  // the program.
  battle.attacker = s1 > s2 ? 1 : 2;
  start_phase(battle, 1, events);
}

// Falls back to phase 0 when the mode has no assault phase.
uint64_t first_assault_phase(const ModeDef& mode) {
  for (uint64_t i = 0; i < mode.phases.size(); ++i) {
    if (mode.phases[i].kind == PhaseKind::assault) return i;
  }
  return 0;
}

void apply_outcome(FleetBattle& battle, PhaseOutcome outcome, const SimWorld& world, std::vector<FleetEvent>& events) {
  const uint8_t defender = defender_of(battle.attacker);
  switch (outcome) {
    case PhaseOutcome::next:
      // Moving past the last phase is caught by current_phase on the next update.
      start_phase(battle, battle.phase + 1, events);
      return;
    case PhaseOutcome::attacker_wins:
      end_battle(battle, BattleEndReason::attackers_won, battle.attacker, events);
      return;
    case PhaseOutcome::defender_wins:
      end_battle(battle, BattleEndReason::defenders_held, defender, events);
      return;
    case PhaseOutcome::swap:
      // The roles change once; a second swap would go round forever, so the hulls decide.
      if (battle.swapped) {
        end_battle(battle, BattleEndReason::by_hull, decide_by_hull(world, HullCount::capitals_only), events);
        return;
      }
      battle.swapped = true;
      // The former defender attacks, and play restarts at the mode's first assault phase.
      battle.attacker = defender;
      start_phase(battle, first_assault_phase(battle.mode), events);
      return;
  }
  hv::fatal(fmt::format("fleet battle outcome {} is not one of the four", static_cast<unsigned>(outcome)));
}

// An assault: ends as soon as the defenders have no live ship of the target class, else at its
// time limit.
void update_assault(FleetBattle& battle, const PhaseDef& phase, bool timed_out, const SimWorld& world,
                    std::vector<FleetEvent>& events) {
  if (!phase.target || !phase.on_clear || !phase.on_timeout) {
    hv::fatal(fmt::format("fleet battle assault phase {} lacks its target or an outcome", battle.phase));
  }
  const uint8_t defender = defender_of(battle.attacker);
  bool target_stands = false;
  for (const ShipState& ship : world.ships) {
    if (ship.alive && ship.team == defender && ship_def_of(world, ship).ship_class == *phase.target) {
      target_stands = true;
      break;
    }
  }
  // A cleared target wins over a timeout in the same step: if the last target ship dies on the
  // step the clock runs out, on_clear applies.
  if (target_stands && !timed_out) return;
  apply_outcome(battle, target_stands ? *phase.on_timeout : *phase.on_clear, world, events);
}

void update_annihilation(FleetBattle& battle, bool timed_out, const SimWorld& world, std::vector<FleetEvent>& events) {
  uint64_t k1 = 0;
  uint64_t k2 = 0;
  for (const ShipState& ship : world.ships) {
    if (!ship.alive || !capital_class_ship(world, ship)) continue;
    if (ship.team == 1) ++k1;
    if (ship.team == 2) ++k2;
  }
  if (k1 == 0 || k2 == 0) {
    // Both sides empty is a draw (0); otherwise the side that still has capitals wins, e.g. k1 = 0
    // and k2 = 3 gives team 2.
    const uint8_t winner = k1 == k2 ? 0 : (k1 == 0 ? 2 : 1);
    end_battle(battle, BattleEndReason::annihilation, winner, events);
    return;
  }
  if (timed_out) {
    end_battle(battle, BattleEndReason::by_hull, decide_by_hull(world, HullCount::all_capital_classes), events);
  }
}

}  // namespace

// Only the team count is checked; all other battle state starts at its defaults.
std::expected<FleetBattle, std::string> new_fleet_battle(ModeDef mode, uint8_t team_count) {
  if (team_count != 2) return std::unexpected(std::string("fleet battle needs exactly 2 teams"));
  FleetBattle battle;
  battle.mode = std::move(mode);
  return battle;
}

std::vector<FleetEvent> update_fleet_battle(FleetBattle& battle, double dt, SimWorld& world) {
  std::vector<FleetEvent> events;
  // A finished battle emits nothing more but keeps reasserting protection every step.
  if (battle.result) {
    apply_fleet_protection(battle, world);
    return events;
  }

  // A ship the battle has not seen yet counts as alive, so that one added dead is not reported.
  battle.capital_alive.resize(world.ships.size(), 1);
  for (ShipIndex i = 0; i < world.ships.size(); ++i) {
    const ShipState& ship = world.ships[i];
    if (!capital_class_ship(world, ship)) continue;
    // CapitalLost fires only on the step a capital goes from alive to dead; a ship seen alive
    // again sets its flag back to 1 and can be reported again.
    if (battle.capital_alive[i] == 1 && !ship.alive) events.push_back(CapitalLost{ship.team, i});
    battle.capital_alive[i] = ship.alive ? 1 : 0;
  }

  // The opening PhaseStarted carries attacker 0 and phase 0 and is sent once, on the first
  // unfinished update.
  if (!battle.started) {
    battle.started = true;
    events.push_back(PhaseStarted{0, 0});
  }

  battle.phase_elapsed_s += dt;
  const PhaseDef& phase = current_phase(battle);
  // The clock is advanced before the check, so with time_s 60 and dt 0.5 the 120th step of the
  // phase times out.
  const bool timed_out = battle.phase_elapsed_s >= phase.time_s;
  switch (phase.kind) {
    case PhaseKind::open:
      update_open(battle, phase, timed_out, events);
      break;
    case PhaseKind::assault:
      update_assault(battle, phase, timed_out, world, events);
      break;
    case PhaseKind::annihilation:
      update_annihilation(battle, timed_out, world, events);
      break;
  }

  // Runs after the phase handlers, so a phase change made this step already sets the new
  // targeting.
  apply_fleet_protection(battle, world);
  return events;
}

// Points go only to teams 1 and 2, and only while an unfinished battle is in an opening phase;
// other kills are ignored.
void score_fleet_kill(FleetBattle& battle, uint8_t team) {
  if (team != 1 && team != 2) return;
  if (battle.result || battle.phase >= battle.mode.phases.size()) return;
  if (battle.mode.phases[battle.phase].kind != PhaseKind::open) return;
  uint32_t& score = battle.team_scores[team - 1u];
  const uint32_t points = battle.mode.scoring.kill;
  // Saturating add: a score of UINT32_MAX − 5 plus 10 points stays at UINT32_MAX instead of
  // wrapping.
  score = points > UINT32_MAX - score ? UINT32_MAX : score + points;
}

uint8_t decide_by_hull(const SimWorld& world, HullCount include) {
  std::array<double, 2> hull{};
  std::array<double, 2> max_hull{};
  for (const ShipState& ship : world.ships) {
    if (ship.team != 1 && ship.team != 2) continue;
    const ShipDef& def = ship_def_of(world, ship);
    const bool counted = include == HullCount::capitals_only ? def.ship_class == ShipClass::capital
                                                             : is_capital_class(def.ship_class);
    if (!counted) continue;
    hull[ship.team - 1] += ship.hull;
    max_hull[ship.team - 1] += def.max_hull;
  }
  std::array<double, 2> share{};
  for (size_t t = 0; t < 2; ++t) {
    // A team with no counted maximum hull gets share 0.
    share[t] = max_hull[t] > 0.0 ? hull[t] / max_hull[t] : 0.0;
    // A hull that is not a number keeps nothing; it must not decide the battle either way.
    if (std::isnan(share[t])) share[t] = 0.0;
  }
  // Written so that a difference that is not a number (two infinite shares) is a draw as well.
  if (!(std::fabs(share[0] - share[1]) >= kHullDrawMargin)) return 0;
  return share[0] > share[1] ? 1 : 2;
}

void apply_fleet_protection(const FleetBattle& battle, SimWorld& world) {
  // After a result there is no current phase, and every capital-class ship becomes untargetable.
  const PhaseDef* phase = battle.result ? nullptr : &current_phase(battle);
  const uint8_t defender = defender_of(battle.attacker);
  for (ShipState& ship : world.ships) {
    const ShipClass cls = ship_def_of(world, ship).ship_class;
    // Ships outside the capital classes keep whatever untargetable value they had.
    if (!is_capital_class(cls)) continue;
    if (phase == nullptr) {
      ship.untargetable = true;
      continue;
    }
    switch (phase->kind) {
      case PhaseKind::annihilation:
        ship.untargetable = false;
        break;
      case PhaseKind::assault:
        // Only the defender's ships of the assault's target class can be targeted; with no target
        // set, none can.
        ship.untargetable = !(ship.team == defender && phase->target && cls == *phase->target);
        break;
      case PhaseKind::open:
        ship.untargetable = true;
        break;
    }
  }
}

std::expected<std::vector<ShipIndex>, std::string> place_map_capitals(SimWorld& world,
                                                                      std::span<const CapitalSpawn> spawns) {
  // The map names classes by text and is checked without the match's tables; a class this world
  // does not know must not stop the server, so every spawn is checked before anything changes.
  for (size_t i = 0; i < spawns.size(); ++i) {
    if (!world.defs.ships.contains(spawns[i].ship)) {
      return std::unexpected(fmt::format("map: capitals[{}] ship '{}' is not in the ship table", i, spawns[i].ship));
    }
  }

  // Reached only once every spawn has passed the check, so a rejected map leaves the world
  // unchanged.
  set_deck_overrides(world, spawns);

  std::vector<ShipIndex> placed;
  placed.reserve(spawns.size());
  for (const CapitalSpawn& spawn : spawns) {
    const double half = spawn.facing_deg * kDegToRad / 2.0;
    // A yaw about the y axis by facing_deg: the quaternion holds the sine and cosine of half the
    // angle, so 90° gives y = w ≈ 0.707.
    const Quat orientation{0.0, std::sin(half), 0.0, std::cos(half)};
    const ShipIndex index = spawn_ship(world, spawn.ship, spawn.position, orientation);
    ShipState& ship = world.ships[index];
    ship.team = spawn.team;
    // Capitals start at rest whatever spawn_ship set, and indices are returned in spawn order.
    ship.motion.velocity = {};
    placed.push_back(index);
  }
  return placed;
}

}  // namespace hv::sim
