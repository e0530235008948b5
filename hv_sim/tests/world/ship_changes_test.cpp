// Loadout suffixes of class names, moving a ship onto another loadout, the gun bookkeeping after a
// shot, and the target queries and keys for ships and capital parts.
#include "hv_sim/world/ship_changes.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "hv_sim/maps/crack.hpp"
#include "hv_sim/tests/world/sight_support.hpp"
#include "hv_sim/world/sight.hpp"

namespace hv::sim {
namespace world_ship_changes_test {
namespace {

using testing_support::add_ship;
using testing_support::bare_world;

TEST(ShipVariants, SplitReadsExactlyFourByteChoices) {
  struct Case {
    const char* text;
    const char* base;
    uint32_t code;
  };
  const Case cases[] = {
      {"fighter", "fighter", 0},
      {"fighter+1.0.2.0", "fighter", 0x00020001},
      {"fighter+1.2.3", "fighter+1.2.3", 0},          // three numbers
      {"fighter+1.2.3.300", "fighter+1.2.3.300", 0},  // 300 is no byte: three remain
      {"fighter+1.x.2.3.4", "fighter", 0x04030201},   // x skipped
      {"fighter+0.0.0.0", "fighter", 0},
      {"fighter+255.+7.007..9", "fighter", 0x0907'07FF},  // a leading plus, zeros, an empty piece
      {"fighter+1.2.3.4.5", "fighter+1.2.3.4.5", 0},     // five numbers
      {"fighter+1.-2.3.4", "fighter+1.-2.3.4", 0},
      {"fighter+1.2.3.99999999999999999999", "fighter+1.2.3.99999999999999999999", 0},
      {"a+b+1.2.3.4", "a+b+1.2.3.4", 0},  // the first plus splits; "b+1" is no number
      {"+1.2.3.4", "", 0x04030201},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    const ShipVariant v = split_ship_variant(c.text);
    EXPECT_EQ(v.base, c.base) << c.text;
    EXPECT_EQ(v.code, c.code) << c.text;
  }
  EXPECT_EQ(loadout_code_of(loadout_choice_from_code(0x04030201)), 0x04030201u);
  EXPECT_EQ(loadout_choice_from_code(0x00020001), (LoadoutChoice{1, 0, 2, 0}));
}

// Ship 0 flies "fighter" (rack of 4, shield 300); the table already holds two variants: another
// missile choice whose rack holds 2 and shield 150, and another shield choice with the same rack.
struct LoadoutWorld {
  SimWorld world = bare_world();

  LoadoutWorld() {
    ShipDef base = testing_support::bare_ship_def("fighter");
    base.max_shield = 300.0;
    base.missiles = MissileRack{"seeker", 4, {}};
    world.defs.ships["fighter"] = base;
    ShipDef small_rack = base;
    small_rack.id = "fighter+0.1.0.0";
    small_rack.missiles->count = 2;
    small_rack.max_shield = 150.0;
    world.defs.ships[small_rack.id] = small_rack;
    ShipDef other_shield = base;
    other_shield.id = "fighter+0.0.1.0";
    world.defs.ships[other_shield.id] = other_shield;
    ShipDef no_rack = base;
    no_rack.id = "fighter+0.2.0.0";
    no_rack.missiles.reset();
    world.defs.ships[no_rack.id] = no_rack;

    add_ship(world, {});
    ShipState& ship = world.ships[0];
    ship.class_name = "fighter";
    ship.missiles_left = 4;
    ship.shield = 300.0;
    ship.shield_rear = 100.0;
    ship.hull = 77.0;
  }
};

TEST(ShipVariants, ResolveKeepsAFullRackAndEmptiesAPartlyFiredOne) {
  struct Case {
    uint32_t missiles_left;
    uint32_t code;
    uint32_t want;
  };
  const Case cases[] = {
      {4, 0x00000100, 2},  // full rack of 4, new choice holds 2
      {3, 0x00000100, 0},  // partly fired
      {0, 0x00000100, 0},
      {3, 0x00010000, 3},  // same missile choice, another slot changed: min(3, 4)
      {9, 0x00010000, 4},
      {4, 0x00000200, 0},  // no rack at all
  };
  for (const Case& c : cases) {
    LoadoutWorld w;
    w.world.ships[0].missiles_left = c.missiles_left;
    ASSERT_TRUE(resolve_ship_definition(w.world, 0, c.code).has_value());
    EXPECT_EQ(w.world.ships[0].missiles_left, c.want) << c.missiles_left << " " << c.code;
  }

  // From the small rack back to the stock choice keeps the count when the rack was full.
  LoadoutWorld w;
  ASSERT_TRUE(resolve_ship_definition(w.world, 0, 0x00000100).has_value());
  EXPECT_EQ(w.world.ships[0].class_name, "fighter+0.1.0.0");
  ASSERT_TRUE(resolve_ship_definition(w.world, 0, 0).has_value());
  EXPECT_EQ(w.world.ships[0].class_name, "fighter");
  EXPECT_EQ(w.world.ships[0].missiles_left, 4u);
}

TEST(ShipVariants, ResolveCapsTheShieldAndScalesTheRearShare) {
  LoadoutWorld w;
  ASSERT_TRUE(resolve_ship_definition(w.world, 0, 0x00000100).has_value());
  const ShipState& ship = w.world.ships[0];
  EXPECT_EQ(ship.shield, 150.0);
  EXPECT_EQ(ship.shield_rear, 50.0);
  EXPECT_EQ(ship.hull, 77.0);

  // A shield below the new maximum stays; an empty one leaves a rear share above it capped.
  LoadoutWorld low;
  low.world.ships[0].shield = 0.0;
  low.world.ships[0].shield_rear = 20.0;
  ASSERT_TRUE(resolve_ship_definition(low.world, 0, 0x00010000).has_value());
  EXPECT_EQ(low.world.ships[0].shield, 0.0);
  EXPECT_EQ(low.world.ships[0].shield_rear, 0.0);
}

TEST(ShipVariants, AFailedResolveLeavesTheShipAsItWas) {
  LoadoutWorld w;
  const ShipState before = w.world.ships[0];
  const size_t classes = w.world.defs.ships.size();
  const auto result = resolve_ship_definition(w.world, 0, 0x00000003);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "ship 'fighter' has no primary part number 3");
  EXPECT_EQ(w.world.ships[0], before);
  EXPECT_EQ(w.world.defs.ships.size(), classes);
}

TEST(GunShots, BurstsRunGapGapIntervalThenStartOver) {
  WeaponDef burst;
  burst.burst_shots = 3;
  burst.burst_gap_s = 0.05;
  burst.fire_interval_s = 0.6;
  ShipState ship;
  ship.gun_cooldowns_s = {0.0};
  const double want[] = {0.05, 0.05, 0.6, 0.05};
  const uint32_t counts[] = {1, 2, 0, 1};
  for (int k = 0; k < 4; ++k) {
    record_gun_shot(ship, 0, burst, 1);
    EXPECT_EQ(ship.gun_cooldowns_s[0], want[k]) << k;
    ASSERT_EQ(ship.burst_counts.size(), 1u);
    EXPECT_EQ(ship.burst_counts[0], counts[k]) << k;
  }
}

TEST(GunShots, AlternatingFireHandsOverToTheNextGun) {
  WeaponDef gun;
  gun.fire_interval_s = 0.4;
  ShipState ship;
  ship.alternate_fire = true;
  ship.gun_cooldowns_s = {0.0, 0.0};
  ship.burst_counts = {5, 5, 5};  // resized to the hardpoints
  record_gun_shot(ship, 1, gun, 2);
  EXPECT_EQ(ship.burst_counts, (std::vector<uint32_t>{5, 6}));
  EXPECT_EQ(ship.next_gun, 0u);
  EXPECT_EQ(ship.gun_cooldowns_s, (std::vector<double>{0.2, 0.4}));
  EXPECT_EQ(ship.alternate_delay_s, std::numeric_limits<double>::min());
  // A next gun still cooling keeps its own cooldown.
  record_gun_shot(ship, 0, gun, 2);
  EXPECT_EQ(ship.next_gun, 1u);
  EXPECT_EQ(ship.gun_cooldowns_s, (std::vector<double>{0.4, 0.4}));

  // Linked fire hands nothing over; a rotary gun's interval follows its spin.
  WeaponDef rotary = gun;
  rotary.fire_interval_s = 0.1;
  rotary.start_interval_s = 0.5;
  rotary.spin_up_s = 1.0;
  ShipState linked;
  linked.gun_cooldowns_s = {0.0, 0.0};
  linked.gun_spin = 0.5;
  record_gun_shot(linked, 0, rotary, 2);
  EXPECT_DOUBLE_EQ(linked.gun_cooldowns_s[0], 0.3);
  EXPECT_EQ(linked.gun_cooldowns_s[1], 0.0);
  EXPECT_EQ(linked.next_gun, 0u);
}

TEST(GunShotsDeathTest, AHardpointBeyondTheCooldownsStopsTheProgram) {
  ShipState ship;
  ship.gun_cooldowns_s = {0.0};
  EXPECT_DEATH(record_gun_shot(ship, 1, WeaponDef{}, 2), "hardpoint 1 of 2");
}

TEST(ShipQueriesOfTargets, HitRadiusAndCoverDensity) {
  SimWorld world = bare_world();
  add_ship(world, {});
  EXPECT_EQ(ship_hit_radius(world, 0), 5.0);
  world.defs.ships.at("dart").shield_radius_m = 9.0;
  EXPECT_EQ(ship_hit_radius(world, 0), 9.0);
  world.ships[0].shield = 0.0;
  EXPECT_EQ(ship_hit_radius(world, 0), 5.0);

  EXPECT_EQ(cover_density_at_ship(world, 0), 0.0);
  CoverCloud cloud;
  cloud.radius_m = 100.0;
  world.cover_clouds = {cloud};
  EXPECT_EQ(cover_density_at_ship(world, 0), 1.0);
}

// Ship 0 is the pilot; a column at x = 0, z = 100 hides whatever stands behind it.
SimWorld target_world() {
  SimWorld world = bare_world();
  auto crack = std::make_shared<CrackDef>();
  crack->columns = {ColumnDef{0.0, 100.0, 10.0}};
  world.crack_geometry = crack;
  add_ship(world, {}, 1);
  return world;
}

TEST(ShipQueriesOfTargets, AHiddenChosenTargetIsNotSwappedForAnother) {
  SimWorld world = target_world();
  add_ship(world, {0.0, 0.0, 200.0}, 2);  // 1: behind the column
  add_ship(world, {0.0, 0.0, -300.0}, 2); // 2
  add_ship(world, {0.0, 0.0, -50.0}, 1);  // 3: team-mate
  EXPECT_FALSE(target_hidden(world));
  EXPECT_EQ(visible_target(world), 2u);  // no choice: the nearest visible enemy

  world.pilot_target = 1;
  EXPECT_TRUE(target_hidden(world));
  EXPECT_EQ(visible_target(world), std::nullopt);
  world.ships[1].alive = false;  // dead: not hidden, not visible either
  EXPECT_FALSE(target_hidden(world));
  EXPECT_EQ(visible_target(world), 2u);

  world.pilot_target = 3;  // a visible team-mate the pilot chose
  EXPECT_EQ(visible_target(world), 3u);
  world.pilot_target = 17;
  EXPECT_FALSE(target_hidden(world));
  EXPECT_EQ(visible_target(world), 2u);
}

TEST(TargetKeys, CycleWalksTheVisibleShipsNearestFirstAndWraps) {
  SimWorld world = target_world();
  // Visible ships 4, 7, 9 in that order of distance; the rest dead or hidden.
  for (int k = 1; k <= 9; ++k) add_ship(world, {0.0, 0.0, -1000.0}, 2, false);
  world.ships[4] = world.ships[1];
  world.ships[4].alive = true;
  world.ships[4].motion.position = {0.0, 0.0, -100.0};
  world.ships[7] = world.ships[4];
  world.ships[7].team = 1;
  world.ships[7].motion.position = {0.0, 0.0, -200.0};
  world.ships[9] = world.ships[4];
  world.ships[9].motion.position = {0.0, 0.0, -300.0};
  world.ships[2] = world.ships[4];
  world.ships[2].motion.position = {0.0, 0.0, 150.0};  // behind the column
  ASSERT_EQ(visible_ships_by_distance(world), (std::vector<ShipIndex>{4, 7, 9}));

  world.pilot_target = 9;
  world.target_auto_picked = true;
  target_next_visible(world);
  EXPECT_EQ(world.pilot_target, 4u);
  EXPECT_FALSE(world.target_auto_picked);
  EXPECT_EQ(world.target_log.back(), "target Some(9) -> Some(4) (cycle key, t=0.000)");
  target_next_visible(world);
  EXPECT_EQ(world.pilot_target, 7u);

  // A hidden target is no visible target: the cycle starts from the nearest.
  world.pilot_target = 2;
  target_next_visible(world);
  EXPECT_EQ(world.pilot_target, 4u);
  for (ShipIndex i : {4, 7, 9}) world.ships[i].alive = false;
  target_next_visible(world);
  EXPECT_EQ(world.pilot_target, std::nullopt);
}

TEST(TargetKeys, PartKeyWalksTheStandingPartsThenNone) {
  SimWorld world = target_world();
  add_ship(world, {0.0, 0.0, -400.0}, 2);
  CapitalState capital;
  capital.part_hp = {50.0, 0.0, 20.0, -1.0};
  world.ships[1].capital = capital;
  world.pilot_target = 1;

  std::vector<std::optional<uint64_t>> seen;
  for (int k = 0; k < 5; ++k) {
    seen.push_back(targeted_subsystem(world));
    cycle_target_subsystem(world);
  }
  EXPECT_EQ(seen, (std::vector<std::optional<uint64_t>>{std::nullopt, 0, 2, std::nullopt, 0}));

  // A part that falls is no longer the targeted one; one beyond the list never was.
  world.pilot_target_part = 2;
  world.ships[1].capital->part_hp[2] = 0.0;
  EXPECT_EQ(targeted_subsystem(world), std::nullopt);
  cycle_target_subsystem(world);
  EXPECT_EQ(world.pilot_target_part, std::nullopt);
  world.pilot_target_part = std::numeric_limits<uint64_t>::max();
  EXPECT_EQ(targeted_subsystem(world), std::nullopt);
  cycle_target_subsystem(world);
  EXPECT_EQ(world.pilot_target_part, std::nullopt);

  // Without a capital or a visible target the key does nothing.
  world.pilot_target_part = 3;
  world.ships[1].capital.reset();
  cycle_target_subsystem(world);
  EXPECT_EQ(world.pilot_target_part, 3u);
  EXPECT_EQ(targeted_subsystem(world), std::nullopt);
  world.ships[1].capital = capital;
  world.ships[1].motion.position = {0.0, 0.0, 300.0};  // behind the column
  cycle_target_subsystem(world);
  EXPECT_EQ(world.pilot_target_part, 3u);
}

}  // namespace
}  // namespace world_ship_changes_test
}  // namespace hv::sim
