// The fleet battle: its start, capital losses, the open phase with overtime, assaults and their
// outcomes, the one swap, annihilation, hull decisions, protection and the map's capital ships.
#include "hv_sim/world/fleet.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "hv_sim/world/spawn.hpp"

namespace hv::sim {
namespace world_fleet_test {
namespace {

using Events = std::vector<FleetEvent>;

// Builds the smallest ShipDef the fleet code needs. Only id, class and max_hull vary, and max_hull
// is what a ship's hull is measured against when sides are compared by hull share.
ShipDef class_def(const char* id, ShipClass cls, double max_hull) {
  ShipDef d;
  d.id = id;
  d.ship_class = cls;
  d.max_hull = max_hull;
  d.max_speed = 50.0;
  d.hit_radius_m = 5.0;
  return d;
}

// Registers the four classes under their ids so add() can spawn them by name. The world starts
// with no ships, so the first add() gets index 0, and the tests rely on indexes following spawn
// order.
SimWorld fleet_world() {
  SimWorld world;
  for (const ShipDef& d : {class_def("fighter", ShipClass::fighter, 100.0), class_def("corvette", ShipClass::corvette, 1000.0),
                           class_def("frigate", ShipClass::frigate, 2000.0),
                           class_def("capital", ShipClass::capital, 10000.0)}) {
    world.defs.ships[d.id] = d;
  }
  return world;
}

// Spawns at the default position and orientation and sets the team only afterwards. Team 0 puts a
// ship on no side.
ShipIndex add(SimWorld& world, const char* cls, uint8_t team) {
  const ShipIndex i = spawn_ship(world, cls, {}, {});
  world.ships[i].team = team;
  return i;
}

// With score_to_end empty, the phase can end only on time, as the time-only cases below show.
PhaseDef open_phase(double time_s, std::optional<uint32_t> score_to_end) {
  PhaseDef p;
  p.kind = PhaseKind::open;
  p.time_s = time_s;
  p.score_to_end = score_to_end;
  return p;
}

// The default 120 s limit is what the timeout cases reach exactly, with 1 s, then 118 s, then 1 s
// of updates.
PhaseDef assault(ShipClass target, PhaseOutcome on_clear, PhaseOutcome on_timeout, double time_s = 120.0) {
  PhaseDef p;
  p.kind = PhaseKind::assault;
  p.time_s = time_s;
  p.target = target;
  p.on_clear = on_clear;
  p.on_timeout = on_timeout;
  return p;
}

// An annihilation phase has only a time limit; when it runs out, the tests expect a decision by
// hull with frigates counted.
PhaseDef annihilation(double time_s) {
  PhaseDef p;
  p.kind = PhaseKind::annihilation;
  p.time_s = time_s;
  return p;
}

ModeDef mode_of(std::vector<PhaseDef> phases) {
  ModeDef m;
  m.id = "fleet";
  m.phases = std::move(phases);
  return m;
}

// Always asks for two teams, the only count new_fleet_battle accepts. EXPECT_TRUE records a
// failure without stopping, and value_or then hands back a default battle.
FleetBattle battle_of(ModeDef mode) {
  auto battle = new_fleet_battle(std::move(mode), 2);
  EXPECT_TRUE(battle.has_value());
  return battle.value_or(FleetBattle{});
}

// A battle already past its opening event, in `phase` with `attacker` attacking.
FleetBattle battle_in(ModeDef mode, uint64_t phase, uint8_t attacker) {
  // Setting started skips the PhaseStarted{0, 0} that a fresh battle emits on its first update.
  // Phase and attacker are set directly, without the transitions that would normally lead there.
  FleetBattle b = battle_of(std::move(mode));
  b.started = true;
  b.phase = phase;
  b.attacker = attacker;
  return b;
}

// A new battle differs from a default FleetBattle only in its mode, and any team count other than
// 2 gets the same error text.
TEST(FleetBattle, StartsOnlyWithTwoTeams) {
  const ModeDef mode = mode_of({open_phase(300.0, 10)});
  auto battle = new_fleet_battle(mode, 2);
  ASSERT_TRUE(battle.has_value());
  FleetBattle expected;
  expected.mode = mode;
  EXPECT_EQ(*battle, expected);
  for (uint8_t teams : {0, 1, 3}) {
    auto refused = new_fleet_battle(mode, teams);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "fleet battle needs exactly 2 teams");
  }
}

TEST(FleetBattle, FirstUpdateAnnouncesTheStartAfterAnyLoss) {
  SimWorld world = fleet_world();
  add(world, "fighter", 1);
  add(world, "capital", 1);
  FleetBattle battle = battle_of(mode_of({open_phase(300.0, 10)}));
  // PhaseStarted carries the attacking team and then the phase index. The open phase has no
  // attacker, hence {0, 0}, and the start is announced only once.
  EXPECT_EQ(update_fleet_battle(battle, 0.05, world), (Events{PhaseStarted{0, 0}}));
  EXPECT_EQ(update_fleet_battle(battle, 0.05, world), Events{});

  // A frigate already dead at the first update is reported before the start; a dead fighter never.
  SimWorld other = fleet_world();
  add(other, "fighter", 1);
  const ShipIndex frigate = add(other, "frigate", 2);
  other.ships[0].alive = false;
  other.ships[frigate].alive = false;
  FleetBattle fresh = battle_of(mode_of({open_phase(300.0, 10)}));
  // Losses found by the first update come ahead of the start event in the same update.
  EXPECT_EQ(update_fleet_battle(fresh, 0.05, other), (Events{CapitalLost{2, frigate}, PhaseStarted{0, 0}}));
  // After this update the vector holds two entries, and the second one, at the frigate's index, is
  // cleared.
  EXPECT_EQ(fresh.capital_alive, (std::vector<uint8_t>{1, 0}));
}

TEST(FleetBattle, CapitalIsLostOncePerLife) {
  SimWorld world = fleet_world();
  const ShipIndex corvette = add(world, "corvette", 1);
  add(world, "capital", 2);
  FleetBattle battle = battle_of(mode_of({open_phase(300.0, 10)}));
  // This first update only starts the battle and sees both ships alive; its PhaseStarted event is
  // not checked here.
  update_fleet_battle(battle, 0.05, world);

  world.ships[corvette].alive = false;
  // CapitalLost carries the ship's team and index. A repeat update on the same dead ship reports
  // nothing.
  EXPECT_EQ(update_fleet_battle(battle, 0.05, world), (Events{CapitalLost{1, corvette}}));
  EXPECT_EQ(update_fleet_battle(battle, 0.05, world), Events{});

  // Back and dead again between two updates: never seen alive, so not lost twice.
  respawn_ship(world, corvette, {}, {});
  world.ships[corvette].alive = false;
  EXPECT_EQ(update_fleet_battle(battle, 0.05, world), Events{});

  // Alive at one update in between: its next death counts.
  respawn_ship(world, corvette, {}, {});
  EXPECT_EQ(update_fleet_battle(battle, 0.05, world), Events{});
  world.ships[corvette].alive = false;
  // The respawn reuses the corvette's index, so the second loss names the same ship as the first.
  EXPECT_EQ(update_fleet_battle(battle, 0.05, world), (Events{CapitalLost{1, corvette}}));

  // A ship that joins later is tracked from the update that first sees it.
  const ShipIndex late = add(world, "frigate", 2);
  // This update is the first to see the frigate alive. Without it, the following death would go
  // unreported, as the respawn case above shows.
  EXPECT_EQ(update_fleet_battle(battle, 0.05, world), Events{});
  world.ships[late].alive = false;
  EXPECT_EQ(update_fleet_battle(battle, 0.05, world), (Events{CapitalLost{2, late}}));
}

TEST(FleetBattle, OpenPhaseEndsOnScoreOrTimeAndWaitsForALead) {
  // Each step gives the dt to advance, the two team scores forced in before the update, the events
  // that update must return, and the overtime flag expected after it.
  struct Step {
    double dt;
    uint32_t s1;
    uint32_t s2;
    Events events;
    bool overtime;
  };
  struct Case {
    const char* name;
    PhaseDef open;
    std::vector<Step> steps;
    uint8_t attacker;  // after the last step; 0: still open
  };
  // A level score at the target does not end the phase; it starts overtime. Overtime lasts until
  // one team leads, and the lead then ends the phase at once with overtime cleared. A time-only
  // phase ends when the summed dt reaches time_s exactly, here 100 + 100 + 100 = 300.
  const Case cases[] = {
      {"score reached", open_phase(300.0, 10), {{1.0, 10, 7, {PhaseStarted{1, 1}}, false}}, 1},
      {"team 2 leads", open_phase(300.0, 10), {{1.0, 7, 10, {PhaseStarted{2, 1}}, false}}, 2},
      {"level score reached", open_phase(300.0, 10), {{1.0, 10, 10, {}, true}}, 0},
      {"overtime then a lead",
       open_phase(300.0, 10),
       {{299.0, 9, 9, {}, false}, {1.0, 9, 9, {}, true}, {1.0, 9, 9, {}, true}, {1.0, 10, 9, {PhaseStarted{1, 1}}, false}},
       1},
      {"time only, ends exactly at 300",
       open_phase(300.0, std::nullopt),
       {{100.0, 3, 1, {}, false}, {100.0, 3, 1, {}, false}, {100.0, 3, 1, {PhaseStarted{1, 1}}, false}},
       1},
      {"time only, level at 300", open_phase(300.0, std::nullopt), {{300.0, 2, 2, {}, true}}, 0},
      {"overtime lead by team 2", open_phase(300.0, std::nullopt),
       {{300.0, 2, 2, {}, true}, {1.0, 2, 3, {PhaseStarted{2, 1}}, false}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimWorld world = fleet_world();
    // The assault after the open phase gives the open phase a phase 1 to move to. The world is
    // empty, so no losses mix into the events.
    FleetBattle battle = battle_in(mode_of({c.open, assault(ShipClass::capital, PhaseOutcome::attacker_wins,
                                                            PhaseOutcome::defender_wins)}),
                                   0, 0);
    for (size_t k = 0; k < c.steps.size(); ++k) {
      const Step& s = c.steps[k];
      // Scores are written straight into the battle rather than earned through kills, so each step
      // sees exactly the numbers in its row.
      battle.team_scores = {s.s1, s.s2};
      EXPECT_EQ(update_fleet_battle(battle, s.dt, world), s.events) << "step " << k;
      EXPECT_EQ(battle.overtime, s.overtime) << "step " << k;
    }
    // The attacker is the team that led when the open phase ended.
    EXPECT_EQ(battle.attacker, c.attacker);
    EXPECT_EQ(battle.phase, c.attacker == 0 ? 0u : 1u);
    if (c.attacker != 0) {
      // The next phase's clock starts from zero. Time spent in the open phase, overtime included,
      // is not carried into it.
      EXPECT_EQ(battle.phase_elapsed_s, 0.0);
    }
  }
}

// Team 1 attacks team 2's frigates. Team 1's own frigate and team 2's corvette do not count.
struct AssaultWorld {
  // Members are initialised in declaration order, so the world exists before the adds, and the
  // indexes come out 0 to 3 in the order listed.
  SimWorld world = fleet_world();
  ShipIndex own_frigate = add(world, "frigate", 1);
  ShipIndex frigate_a = add(world, "frigate", 2);
  ShipIndex corvette = add(world, "corvette", 2);
  ShipIndex frigate_b = add(world, "frigate", 2);
};

// A kill is worth the mode's points per kill, in the open phase of an undecided battle only.
TEST(FleetBattle, AKillScoresTheModesPointsWhileTheOpenPhaseRuns) {
  ModeDef mode = mode_of({open_phase(300.0, 25), assault(ShipClass::frigate, PhaseOutcome::next, PhaseOutcome::swap),
                          assault(ShipClass::capital, PhaseOutcome::attacker_wins, PhaseOutcome::defender_wins)});
  // Each kill now adds 3 instead of the default 1.
  mode.scoring.kill = 3;
  struct Case {
    const char* what;
    // A captureless lambda converts to this plain function pointer, which sets the one battle
    // field each case varies.
    void (*arrange)(FleetBattle&);
    uint8_t team;
    std::array<uint32_t, 2> scores;
  };
  // Teams other than 1 and 2 score nothing, and overtime still counts as the open phase. A phase
  // index past the mode's end just scores nothing here, unlike update_fleet_battle, which stops
  // the program. UINT32_MAX - 1 plus 3 stops at UINT32_MAX instead of wrapping round.
  const Case cases[] = {
      {"team 1 in the open phase", [](FleetBattle&) {}, 1, {3, 0}},
      {"team 2 in the open phase", [](FleetBattle&) {}, 2, {0, 3}},
      {"no team", [](FleetBattle&) {}, 0, {0, 0}},
      {"a team beyond the two", [](FleetBattle&) {}, 3, {0, 0}},
      {"in overtime", [](FleetBattle& b) { b.overtime = true; }, 1, {3, 0}},
      {"in an assault", [](FleetBattle& b) { b.phase = 1; }, 1, {0, 0}},
      {"after the end", [](FleetBattle& b) { b.result = BattleResult{BattleEndReason::attackers_won, 1}; }, 1, {0, 0}},
      {"a phase beyond the mode", [](FleetBattle& b) { b.phase = 7; }, 1, {0, 0}},
      {"at the top of the count", [](FleetBattle& b) { b.team_scores[0] = UINT32_MAX - 1; }, 1, {UINT32_MAX, 0}},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh battle, so no case sees another's score.
    FleetBattle battle = battle_of(mode);
    c.arrange(battle);
    score_fleet_kill(battle, c.team);
    EXPECT_EQ(battle.team_scores, c.scores) << c.what;
  }

  // Three kills of 3 points, eight of the default 1.
  FleetBattle battle = battle_of(mode);
  for (int k = 0; k < 3; ++k) score_fleet_kill(battle, 2);
  EXPECT_EQ(battle.team_scores, (std::array<uint32_t, 2>{0, 9}));
  FleetBattle plain = battle_of(mode_of({open_phase(300.0, 25)}));
  for (int k = 0; k < 8; ++k) score_fleet_kill(plain, 1);
  EXPECT_EQ(plain.team_scores, (std::array<uint32_t, 2>{8, 0}));
}

TEST(FleetBattle, AssaultEndsWhenTheTargetClassFallsOrTimeRunsOut) {
  struct Case {
    PhaseOutcome outcome;
    Events events;  // of the deciding update
    uint64_t phase_after;
    uint8_t attacker_after;
    std::optional<BattleResult> result;
  };
  // next moves to phase 2 with the same attacker. attacker_wins and defender_wins end the battle
  // in phase 1, won by team 1 and team 2 respectively. swap makes team 2 the attacker and returns
  // to phase 1, the first assault.
  const Case cases[] = {
      {PhaseOutcome::next, {PhaseStarted{1, 2}}, 2, 1, std::nullopt},
      {PhaseOutcome::attacker_wins, {BattleEnded{BattleEndReason::attackers_won, 1}}, 1, 1,
       BattleResult{BattleEndReason::attackers_won, 1}},
      {PhaseOutcome::defender_wins, {BattleEnded{BattleEndReason::defenders_held, 2}}, 1, 1,
       BattleResult{BattleEndReason::defenders_held, 2}},
      {PhaseOutcome::swap, {PhaseStarted{2, 1}}, 1, 2, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.outcome));
    // This third phase gives next somewhere to go; the other outcomes never reach it.
    const PhaseDef last = assault(ShipClass::capital, PhaseOutcome::attacker_wins, PhaseOutcome::defender_wins);
    // Cleared with time left: on_clear applies at once.
    {
      AssaultWorld a;
      // The outcome under test sits in on_clear. on_timeout is only a placeholder here, since the
      // target falls with time left.
      FleetBattle battle = battle_in(
          mode_of({open_phase(300.0, 10), assault(ShipClass::frigate, c.outcome, PhaseOutcome::attacker_wins), last}),
          1, 1);
      a.world.ships[a.frigate_a].alive = false;
      // With frigate_b still alive the phase goes on. Team 2's corvette and team 1's own frigate
      // are not targets.
      EXPECT_EQ(update_fleet_battle(battle, 1.0, a.world), (Events{CapitalLost{2, a.frigate_a}}));
      a.world.ships[a.frigate_b].alive = false;
      Events expected{CapitalLost{2, a.frigate_b}};
      expected.insert(expected.end(), c.events.begin(), c.events.end());
      // The loss that clears the target is reported ahead of the outcome, in the same update.
      EXPECT_EQ(update_fleet_battle(battle, 1.0, a.world), expected);
      EXPECT_EQ(battle.phase, c.phase_after);
      EXPECT_EQ(battle.attacker, c.attacker_after);
      EXPECT_EQ(battle.result, c.result);
    }
    // A frigate still stands at the time limit: on_timeout applies.
    {
      AssaultWorld a;
      FleetBattle battle = battle_in(
          mode_of({open_phase(300.0, 10), assault(ShipClass::frigate, PhaseOutcome::attacker_wins, c.outcome), last}),
          1, 1);
      a.world.ships[a.frigate_a].alive = false;
      update_fleet_battle(battle, 1.0, a.world);
      // 1 s plus 118 s is 119 s, still short of the 120 s limit.
      EXPECT_EQ(update_fleet_battle(battle, 118.0, a.world), Events{});
      // The extra second reaches exactly 120 s, and on_timeout decides.
      EXPECT_EQ(update_fleet_battle(battle, 1.0, a.world), c.events);
      EXPECT_EQ(battle.phase, c.phase_after);
      EXPECT_EQ(battle.attacker, c.attacker_after);
      EXPECT_EQ(battle.result, c.result);
    }
  }
}

TEST(FleetBattle, SecondSwapIsDecidedByCapitalHullsOnly) {
  SimWorld world = fleet_world();
  const ShipIndex cap1 = add(world, "capital", 1);
  const ShipIndex cap2 = add(world, "capital", 2);
  const ShipIndex frigate1 = add(world, "frigate", 1);
  // The single assault swaps on timeout, so its 60 s limit runs twice, once for each attacker.
  FleetBattle battle = battle_in(
      mode_of({open_phase(300.0, 10), assault(ShipClass::capital, PhaseOutcome::attacker_wins, PhaseOutcome::swap, 60.0)}),
      1, 1);

  // The first timeout swaps: the same phase restarts with team 2 attacking and the clock back at
  // zero.
  EXPECT_EQ(update_fleet_battle(battle, 60.0, world), (Events{PhaseStarted{2, 1}}));
  EXPECT_TRUE(battle.swapped);
  EXPECT_EQ(battle.attacker, 2);
  EXPECT_EQ(battle.phase_elapsed_s, 0.0);

  // Team 1's capital kept more of its hull; team 1's frigate is wrecked but does not count here.
  world.ships[cap1].hull = 6000.0;
  world.ships[cap2].hull = 5000.0;
  world.ships[frigate1].hull = 0.0;
  world.ships[frigate1].alive = false;
  // Halfway through team 2's turn, the frigate's loss is reported and the phase continues.
  EXPECT_EQ(update_fleet_battle(battle, 30.0, world), (Events{CapitalLost{1, frigate1}}));
  // At 60 s the second timeout cannot swap again and goes to hull: 6000 / 10000 = 0.6 against 5000
  // / 10000 = 0.5, so team 1 wins. Had the frigate counted, team 1 would have 6000 / 12000 = 0.5,
  // level with team 2.
  EXPECT_EQ(update_fleet_battle(battle, 30.0, world), (Events{BattleEnded{BattleEndReason::by_hull, 1}}));
  EXPECT_EQ(battle.result, (BattleResult{BattleEndReason::by_hull, 1}));
}

TEST(FleetBattle, SwapRestartsAtTheFirstAssault) {
  SimWorld world = fleet_world();
  add(world, "corvette", 1);
  add(world, "capital", 2);
  add(world, "corvette", 2);
  add(world, "capital", 1);
  // The battle starts in phase 2, the capital assault, whose timeout swaps.
  FleetBattle battle = battle_in(mode_of({open_phase(300.0, 10),
                                          assault(ShipClass::corvette, PhaseOutcome::next, PhaseOutcome::defender_wins),
                                          assault(ShipClass::capital, PhaseOutcome::attacker_wins, PhaseOutcome::swap)}),
                                 2, 1);
  // Phase 2 times out at 120 s with team 2's capital standing. The swap returns to phase 1, the
  // corvette assault, not to phase 2.
  EXPECT_EQ(update_fleet_battle(battle, 120.0, world), (Events{PhaseStarted{2, 1}}));
  // Team 2 now attacks team 1's corvettes.
  world.ships[0].alive = false;
  // Ship 0 is team 1's only corvette, so its loss clears the target, and next moves team 2 on to
  // phase 2, all in one update.
  EXPECT_EQ(update_fleet_battle(battle, 1.0, world), (Events{CapitalLost{1, 0}, PhaseStarted{2, 2}}));
}

TEST(FleetBattle, AnnihilationEndsWhenASideIsEmptyOrByHullAtTheLimit) {
  struct Case {
    const char* name;
    bool team1_alive;
    bool team2_alive;
    double dt;
    std::optional<BattleEnded> ended;
  };
  // The fighters stay alive in every case, yet a side whose only non-fighter is dead counts as
  // gone. Both sides gone at once is a draw, with winner 0.
  const Case cases[] = {
      {"both sides gone at once", false, false, 1.0, BattleEnded{BattleEndReason::annihilation, 0}},
      {"team 1 gone", false, true, 1.0, BattleEnded{BattleEndReason::annihilation, 2}},
      {"team 2 gone", true, false, 1.0, BattleEnded{BattleEndReason::annihilation, 1}},
      {"both stand, time left", true, true, 599.0, std::nullopt},
      // Team 2's frigate kept its whole hull, team 1's capital half: frigates count here.
      {"both stand at the limit", true, true, 600.0, BattleEnded{BattleEndReason::by_hull, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimWorld world = fleet_world();
    add(world, "fighter", 1);
    const ShipIndex cap1 = add(world, "capital", 1);
    const ShipIndex frigate2 = add(world, "frigate", 2);
    add(world, "fighter", 2);
    world.ships[cap1].hull = 5000.0;
    FleetBattle battle = battle_of(mode_of({annihilation(600.0)}));
    // A zero-length update starts the battle and sees the ships alive without advancing the phase
    // clock.
    update_fleet_battle(battle, 0.0, world);
    world.ships[cap1].alive = c.team1_alive;
    world.ships[frigate2].alive = c.team2_alive;
    // The deciding update may also carry CapitalLost events, so only its last event is checked.
    const Events events = update_fleet_battle(battle, c.dt, world);
    if (c.ended) {
      ASSERT_FALSE(events.empty());
      EXPECT_EQ(events.back(), FleetEvent{*c.ended});
      EXPECT_EQ(battle.result, (BattleResult{c.ended->reason, c.ended->winner}));
    } else {
      EXPECT_EQ(events, Events{});
      EXPECT_FALSE(battle.result.has_value());
    }
  }

  // No ships at all: a draw by annihilation.
  SimWorld empty = fleet_world();
  FleetBattle battle = battle_of(mode_of({annihilation(600.0)}));
  // Both sides are empty at the first update, so the start and the draw come together.
  EXPECT_EQ(update_fleet_battle(battle, 1.0, empty),
            (Events{PhaseStarted{0, 0}, BattleEnded{BattleEndReason::annihilation, 0}}));
}

TEST(FleetBattle, HullFractionsWithinOneBillionthAreADraw) {
  SimWorld world = fleet_world();
  // A max hull of 1 makes each ship's hull equal to its share.
  world.defs.ships["unit"] = class_def("unit", ShipClass::capital, 1.0);
  const ShipIndex a = add(world, "unit", 1);
  const ShipIndex b = add(world, "unit", 2);
  world.ships[a].hull = 0.5;
  world.ships[b].hull = 0.5 + 1e-10;
  FleetBattle battle = battle_of(mode_of({annihilation(10.0)}));
  // Ten seconds reach the 10 s limit at once. The shares differ by 1e-10, inside the tolerance, so
  // the winner is 0.
  EXPECT_EQ(update_fleet_battle(battle, 10.0, world),
            (Events{PhaseStarted{0, 0}, BattleEnded{BattleEndReason::by_hull, 0}}));

  world.ships[b].hull = 0.5 + 2e-9;
  // A gap of 2e-9 is outside the tolerance, so team 2's larger share wins.
  EXPECT_EQ(decide_by_hull(world, HullCount::capitals_only), 2);
}

TEST(FleetBattle, DecideByHullCountsTheChosenClassesDeadOrAlive) {
  SimWorld world = fleet_world();
  const ShipIndex cap1 = add(world, "capital", 1);      // 10000
  const ShipIndex frigate1 = add(world, "frigate", 1);  // 2000
  const ShipIndex cap2 = add(world, "capital", 2);      // 10000
  const ShipIndex fighter2 = add(world, "fighter", 2);  // never counted
  add(world, "capital", 0);                             // no side
  world.ships[cap1].hull = 8000.0;  // team 1 capitals 0.8; with the frigate 8000 / 12000
  world.ships[frigate1].hull = 0.0;
  world.ships[frigate1].alive = false;
  world.ships[cap2].hull = 7000.0;  // team 2: 0.7 either way
  world.ships[fighter2].hull = 0.0;
  EXPECT_EQ(decide_by_hull(world, HullCount::capitals_only), 1);
  // The dead frigate still counts when frigates are included: its zero hull over 2000 pulls team 1
  // to 8000 / 12000, about 0.667, below team 2's 0.7.
  EXPECT_EQ(decide_by_hull(world, HullCount::all_capital_classes), 2);

  // A side with nothing counted has share 0.
  SimWorld lone = fleet_world();
  add(lone, "frigate", 2);
  // Neither side has a capital, so both shares are 0 and the result is a draw.
  EXPECT_EQ(decide_by_hull(lone, HullCount::capitals_only), 0);
  // Counting frigates gives team 2 2000 / 2000 = 1 against team 1's 0.
  EXPECT_EQ(decide_by_hull(lone, HullCount::all_capital_classes), 2);
  // A hull that is not a number never wins.
  lone.ships[0].hull = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(decide_by_hull(lone, HullCount::all_capital_classes), 0);
}

TEST(FleetBattle, ProtectionFollowsThePhase) {
  // Ships: team 1 fighter, frigate, capital; team 2 fighter, frigate, capital.
  struct Case {
    const char* name;
    uint64_t phase;
    bool ended;
    std::array<bool, 6> untargetable;
  };
  const Case cases[] = {
      {"open", 0, false, {false, true, true, false, true, true}},
      {"assault on frigates, team 1 attacking", 1, false, {false, true, true, false, false, true}},
      {"over", 1, true, {false, true, true, false, true, true}},
  };
  for (const Case& c : cases) {
    // Each case runs with every flag first false and then true. This shows the result for
    // non-fighters does not depend on what was set before.
    for (bool before : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", flags before " << before);
      SimWorld world = fleet_world();
      for (uint8_t team : {1, 2}) {
        for (const char* cls : {"fighter", "frigate", "capital"}) add(world, cls, team);
      }
      FleetBattle battle = battle_in(
          mode_of({open_phase(300.0, 10), assault(ShipClass::frigate, PhaseOutcome::next, PhaseOutcome::attacker_wins),
                   assault(ShipClass::capital, PhaseOutcome::attacker_wins, PhaseOutcome::defender_wins)}),
          c.phase, 1);
      if (c.ended) battle.result = BattleResult{BattleEndReason::attackers_won, 1};
      for (ShipState& s : world.ships) s.untargetable = before;
      apply_fleet_protection(battle, world);
      for (size_t i = 0; i < 6; ++i) {
        // Fighters keep whatever they had.
        const bool expected = i % 3 == 0 ? before : c.untargetable[i];
        EXPECT_EQ(world.ships[i].untargetable, expected) << i;
      }
    }
  }

  SimWorld world = fleet_world();
  add(world, "fighter", 1);
  add(world, "corvette", 1);
  add(world, "capital", 2);
  for (ShipState& s : world.ships) s.untargetable = true;
  FleetBattle battle = battle_of(mode_of({annihilation(600.0)}));
  // update_fleet_battle applies protection itself, and in an annihilation phase every non-fighter
  // becomes targetable.
  update_fleet_battle(battle, 1.0, world);
  EXPECT_TRUE(world.ships[0].untargetable);  // fighters are never touched
  EXPECT_FALSE(world.ships[1].untargetable);
  EXPECT_FALSE(world.ships[2].untargetable);
}

TEST(FleetBattle, AfterTheEndNothingHappensAndCapitalsStayProtected) {
  SimWorld world = fleet_world();
  add(world, "fighter", 1);
  const ShipIndex corvette = add(world, "corvette", 1);
  add(world, "frigate", 2);
  add(world, "capital", 2);
  FleetBattle battle = battle_of(mode_of({annihilation(600.0)}));
  // The corvette is team 1's only non-fighter, so the first update ends the battle by annihilation
  // with team 2 winning. Team 1's live fighter does not keep it in.
  world.ships[corvette].alive = false;
  const Events end = update_fleet_battle(battle, 1.0, world);
  ASSERT_EQ(end.back(), FleetEvent{(BattleEnded{BattleEndReason::annihilation, 2})});

  // This copy of the finished battle shows that later updates change none of its fields, the
  // clocks included.
  const FleetBattle ended = battle;
  for (ShipState& s : world.ships) s.untargetable = false;
  world.ships[3].alive = false;  // a loss after the end is not reported
  EXPECT_EQ(update_fleet_battle(battle, 1.0, world), Events{});
  EXPECT_EQ(battle, ended);
  EXPECT_FALSE(world.ships[0].untargetable);
  // Ships 1 to 3 are protected again after being cleared, including the dead capital at index 3.
  // The fighter at index 0 keeps false.
  for (ShipIndex i = 1; i < 4; ++i) EXPECT_TRUE(world.ships[i].untargetable) << i;
}

TEST(FleetBattle, MapCapitalsArePlacedAtRestWithTheirTeamsAndDeckValues) {
  SimWorld world = fleet_world();
  add(world, "fighter", 0);
  // This earlier override is expected to be replaced once the capitals are placed.
  world.deck_overrides = {DeckOverride{5.0, 5.0, "old", 1}};
  std::vector<CapitalSpawn> spawns(3);
  // The fields in order are class id, team, position, heading in degrees, indestructible, and two
  // optional values that become a DeckOverride.
  spawns[0] = CapitalSpawn{"capital", 1, {100.0, 0.0, 0.0}, 90.0, false, 800.0, std::nullopt};
  spawns[1] = CapitalSpawn{"frigate", 2, {-100.0, 0.0, 0.0}, 0.0, true, std::nullopt, std::nullopt};
  spawns[2] = CapitalSpawn{"capital", 2, {0.0, 50.0, -300.0}, 180.0, false, std::nullopt, 12.0};

  auto placed = place_map_capitals(world, spawns);
  ASSERT_TRUE(placed.has_value()) << placed.error();
  // The fighter holds index 0, so the three capitals take 1 to 3 in spawn order.
  EXPECT_EQ(*placed, (std::vector<ShipIndex>{1, 2, 3}));
  // The old entry is gone. Only spawns with a value leave an entry, tagged with class and team, so
  // spawns[1], which has neither value, leaves none.
  EXPECT_EQ(world.deck_overrides, (std::vector<DeckOverride>{DeckOverride{800.0, std::nullopt, "capital", 1},
                                                            DeckOverride{std::nullopt, 12.0, "capital", 2}}));

  const ShipState& first = world.ships[1];
  EXPECT_EQ(first.class_name, "capital");
  EXPECT_EQ(first.team, 1);
  EXPECT_EQ(first.motion.position, (Vec3{100.0, 0.0, 0.0}));
  // Placed at rest: the velocity is zero, not set along the nose.
  EXPECT_EQ(first.motion.velocity, (Vec3{0.0, 0.0, 0.0}));
  EXPECT_EQ(first.motion.orientation.x, 0.0);
  // A 90° heading is a quarter turn about Y. The half-angle is 45°, so y and w are both sin 45° =
  // cos 45° = √0.5.
  EXPECT_NEAR(first.motion.orientation.y, std::sqrt(0.5), 1e-15);
  EXPECT_EQ(first.motion.orientation.z, 0.0);
  EXPECT_NEAR(first.motion.orientation.w, std::sqrt(0.5), 1e-15);
  EXPECT_TRUE(first.alive);
  EXPECT_FALSE(world.ships[2].untargetable);  // indestructible is the caller's to apply
  EXPECT_EQ(world.ships[3].team, 2);
  EXPECT_EQ(world.ships[3].motion.velocity, (Vec3{0.0, 0.0, 0.0}));
}

TEST(FleetBattle, MapCapitalOfAnUnknownClassChangesNothing) {
  SimWorld world = fleet_world();
  add(world, "fighter", 0);
  world.deck_overrides = {DeckOverride{5.0, 5.0, "old", 1}};
  const std::vector<CapitalSpawn> spawns = {
      CapitalSpawn{"capital", 1, {}, 0.0, false, 800.0, std::nullopt},
      CapitalSpawn{"dreadnought", 2, {}, 0.0, false, std::nullopt, std::nullopt},
  };
  auto placed = place_map_capitals(world, spawns);
  ASSERT_FALSE(placed.has_value());
  EXPECT_EQ(placed.error(), "map: capitals[1] ship 'dreadnought' is not in the ship table");
  // Even capitals[0], which is valid, is not spawned: every entry is checked before the world
  // changes.
  EXPECT_EQ(world.ships.size(), 1u);
  EXPECT_EQ(world.deck_overrides, (std::vector<DeckOverride>{DeckOverride{5.0, 5.0, "old", 1}}));
}

TEST(FleetBattleDeathTest, PhaseBeyondTheModeStopsTheProgram) {
  SimWorld world = fleet_world();
  FleetBattle battle = battle_in(mode_of({open_phase(300.0, 10)}), 1, 1);
  // Unlike score_fleet_kill, which ignores a phase past the end, the update treats it as fatal and
  // names the mode's phase count in the message.
  EXPECT_DEATH(update_fleet_battle(battle, 1.0, world), "not below the mode's 1 phases");
}

}  // namespace
}  // namespace world_fleet_test
}  // namespace hv::sim
