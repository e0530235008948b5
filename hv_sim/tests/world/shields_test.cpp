// Shield regeneration: the halves of an ordinary ship's pool and their focus, the delay and pace by
// shields power level, the restart after a collapse; a capital's facings with its bridge and
// generators.
#include "hv_sim/world/shields.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace hv::sim {
namespace world_shields_test {
namespace {

ShipDef shielded_def() {
  ShipDef d;
  d.id = "fighter";
  d.max_shield = 100.0;
  d.shield_regen_per_s = 10.0;
  d.shield_regen_delay_s = 2.0;
  d.shield_restart_frac = 0.25;
  d.shield_restart_boost = 3.0;
  d.shield_transfer_per_s = 25.0;
  return d;
}

ShipState ship_with(double shield, double rear, uint8_t power, uint8_t focus, double since_damage_s) {
  ShipState s;
  s.alive = true;
  s.shield = shield;
  s.shield_rear = rear;
  s.power_shields = power;
  s.shield_focus = focus;
  s.since_damage_s = since_damage_s;
  return s;
}

TEST(UpdateShipShields, ThePowerLevelSetsTheDelayAndThePace) {
  struct Case {
    uint8_t level;
    double delay_s;  // shield_regen_delay_s x the level's delay factor
    double gain;     // dt x the level's rate factor x shield_regen_per_s
  };
  const double dt = 0.5;
  const Case cases[] = {
      {1, 2.6, 3.0}, {2, 2.0, 5.0}, {3, 1.6, 7.5}, {4, 1.2, 10.0}, {7, 1.2, 10.0},  // above 4 counts as 4
  };
  const ShipDef def = shielded_def();
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.level});
    ShipState waiting = ship_with(50.0, 25.0, c.level, 0, c.delay_s - dt - 0.01);
    update_ship_shields(waiting, def, dt);
    EXPECT_EQ(waiting.shield, 50.0);
    EXPECT_EQ(waiting.since_damage_s, c.delay_s - dt - 0.01 + dt);

    ShipState ready = ship_with(50.0, 25.0, c.level, 0, c.delay_s - dt + 0.01);
    update_ship_shields(ready, def, dt);
    EXPECT_EQ(ready.shield, 50.0 + c.gain);
    EXPECT_EQ(ready.shield_rear, 25.0 + c.gain / 2.0);  // both halves lack 25: each gets half
  }
}

TEST(UpdateShipShields, PowerLevelZeroNeverRegeneratesButTheHalvesStillMove) {
  const ShipDef def = shielded_def();
  ShipState ship = ship_with(60.0, 30.0, 0, 1, 1e6);
  for (int k = 0; k < 4; ++k) update_ship_shields(ship, def, 0.5);
  EXPECT_EQ(ship.shield, 60.0);
  EXPECT_EQ(ship.shield_rear, 0.0);  // 12.5 per step toward the front until the rear is empty
}

TEST(UpdateShipShields, AFocusMovesTheHalvesAtTheTransferRateAndRefillsOnlyItsSide) {
  const ShipDef def = shielded_def();
  // A pool that is not full: the rear drains toward the front and the front deficit regrows.
  ShipState ship = ship_with(60.0, 30.0, 2, 1, 10.0);
  update_ship_shields(ship, def, 0.5);
  EXPECT_EQ(ship.shield_rear, 17.5);
  EXPECT_EQ(ship.shield, 65.0);  // all of it to the front: the rear's target is 0

  // A full pool whose halves have yet to move: the pool stays at its maximum while they do.
  ShipState full = ship_with(100.0, 50.0, 4, 1, 10.0);
  for (int k = 0; k < 4; ++k) {
    update_ship_shields(full, def, 0.5);
    EXPECT_EQ(full.shield, 100.0) << k;
  }
  EXPECT_EQ(full.shield_rear, 0.0);

  // Back to rear focus: the front drains into the rear.
  full.shield_focus = 2;
  update_ship_shields(full, def, 0.5);
  EXPECT_EQ(full.shield_rear, 12.5);
}

TEST(UpdateShipShields, AnEmptyShieldRestartsWithTheBoostUntilItsFraction) {
  const ShipDef def = shielded_def();
  ShipState ship = ship_with(0.0, 0.0, 2, 0, 10.0);
  update_ship_shields(ship, def, 0.5);
  EXPECT_EQ(ship.shield, 15.0);  // 5 per step, boosted three times
  EXPECT_TRUE(ship.shield_restarting);
  update_ship_shields(ship, def, 0.5);
  EXPECT_EQ(ship.shield, 30.0);
  EXPECT_FALSE(ship.shield_restarting);  // 25 % reached
  update_ship_shields(ship, def, 0.5);
  EXPECT_EQ(ship.shield, 35.0);
}

TEST(UpdateShipShields, OutOfRangeValuesAreHeldToThePool) {
  const ShipDef def = shielded_def();
  ShipState over = ship_with(130.0, 120.0, 0, 0, 0.0);
  update_ship_shields(over, def, 0.5);
  EXPECT_EQ(over.shield, 100.0);
  EXPECT_EQ(over.shield_rear, 87.5);  // held to 100, then 12.5 back toward the front

  ShipState under = ship_with(-5.0, 3.0, 0, 0, 0.0);
  update_ship_shields(under, def, 0.5);
  EXPECT_EQ(under.shield, 0.0);
  EXPECT_EQ(under.shield_rear, 0.0);
  EXPECT_TRUE(under.shield_restarting);
}

PartDef part(const char* id, PartKind kind, std::vector<std::string> feeds = {}) {
  PartDef p;
  p.id = id;
  p.kind = kind;
  p.hp = 100.0;
  p.feeds = std::move(feeds);
  return p;
}

ShipDef capital_def() {
  ShipDef d;
  d.id = "carrier";
  d.ship_class = ShipClass::capital;
  CapitalDef c;
  c.facing_shield = 1000.0;
  c.facing_regen_per_s = 40.0;  // 10 per second in play
  c.facing_regen_delay_s = 8.0;
  c.parts = {part("bridge", PartKind::bridge), part("gen_fa", PartKind::generator, {"F", "A"}),
             part("turret", PartKind::turret)};
  d.capital = c;
  return d;
}

TEST(UpdateCapitalFacingShields, FacingsRegrowAfterTheirDelayWhileTheBridgeStands) {
  struct Case {
    const char* name;
    bool bridge_lost, generator_lost;
    std::array<double, 4> want;
  };
  // Before: F 500 (hit 9 s ago), A 995 (9 s), P 500 (hit 2 s ago), S 1000.
  const Case cases[] = {
      {"regrows after the delay, up to the maximum", false, false, {505, 1000, 500, 1000}},
      {"no bridge: what is left stays", true, false, {500, 995, 500, 1000}},
      {"the facings a lost generator fed drop at once", false, true, {0, 0, 500, 1000}},
  };
  const ShipDef def = capital_def();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShipState ship;
    ship.capital = build_capital_part_state(*def.capital);
    ship.capital->facing_shield = {500.0, 995.0, 500.0, 1000.0};
    ship.capital->facing_wait_s = {9.0, 9.0, 2.0, 1e9};
    if (c.bridge_lost) ship.capital->part_hp[0] = 0.0;
    if (c.generator_lost) ship.capital->part_hp[1] = -3.0;
    ship.shield = 12345.0;  // whatever it held, it ends as the facings' sum
    ship.since_damage_s = 1.0;

    update_capital_facing_shields(ship, def, 0.5);
    EXPECT_EQ(ship.capital->facing_shield, c.want);
    EXPECT_EQ(ship.capital->facing_wait_s, (std::array<double, 4>{9.5, 9.5, 2.5, 1e9}));
    EXPECT_EQ(ship.shield, c.want[0] + c.want[1] + c.want[2] + c.want[3]);
    EXPECT_EQ(ship.since_damage_s, 1.5);
  }
}

TEST(UpdateCapitalFacingShields, ABridgeWithoutAHitPointEntryCountsAsLost) {
  const ShipDef def = capital_def();
  ShipState ship;
  ship.capital = build_capital_part_state(*def.capital);
  ship.capital->part_hp.clear();
  ship.capital->facing_shield = {500.0, 500.0, 500.0, 500.0};
  update_capital_facing_shields(ship, def, 0.5);
  // Unfed facings keep what they have; the generator without an entry no longer feeds F and A.
  EXPECT_EQ(ship.capital->facing_shield, (std::array<double, 4>{0.0, 0.0, 500.0, 500.0}));
}

TEST(UpdateCapitalFacingShields, NothingWithoutACapitalBlockOrState) {
  const ShipDef def = capital_def();
  ShipState bare;
  bare.shield = 7.0;
  const ShipState bare_before = bare;
  update_capital_facing_shields(bare, def, 0.5);
  EXPECT_EQ(bare, bare_before);

  ShipState with_state;
  with_state.capital = build_capital_part_state(*def.capital);
  const ShipState before = with_state;
  update_capital_facing_shields(with_state, shielded_def(), 0.5);
  EXPECT_EQ(with_state, before);
}

}  // namespace
}  // namespace world_shields_test
}  // namespace hv::sim
