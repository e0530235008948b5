// The missile rack phase: locks that cover breaks or weakens, the choice of target, the lock timer,
// one launch per trigger pull, the capital part a missile is aimed at, and bombs and cloud weapons.
#include "hv_sim/world/missile_rack.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hv_sim/tests/world/capital_support.hpp"
#include "hv_sim/tests/world/sight_support.hpp"

namespace hv::sim {
namespace world_missile_rack_test {
namespace {

using capital_testing::count_events;
using capital_testing::expect_near;
using capital_testing::yaw;
using testing_support::add_ship;

// Ship 0 (class "hunter") carries a rack of 4 seekers: a 1 s lock out to 700 m, not closer than
// 50 m, within 30 degrees of the nose. It sits at the origin looking down -z.
struct RackWorld {
  SimWorld world = testing_support::bare_world();
  WeaponDef seeker;

  RackWorld() {
    seeker.id = "seeker";
    seeker.projectile_speed = 300.0;
    seeker.fire_interval_s = 0.5;
    seeker.lifetime_s = 8.0;
    Guidance g;
    g.lock_time_s = 1.0;
    g.lock_range_m = 700.0;
    g.lock_min_range_m = 50.0;
    g.lock_cone_deg = 30.0;
    seeker.guidance = g;
    world.defs.weapons[seeker.id] = seeker;

    ShipDef hunter = testing_support::bare_ship_def("hunter");
    hunter.missiles = MissileRack{"seeker", 4, {0.0, -1.0, 2.0}};
    world.defs.ships["hunter"] = hunter;
    add_ship(world, {});
    world.ships[0].class_name = "hunter";
    world.ships[0].missiles_left = 4;
    world.ships[0].motion.velocity = {0.0, 0.0, -100.0};
    world.next_shot_id = 7;
  }

  ShipState& ship() { return world.ships[0]; }

  std::vector<StepEvent> step(bool fire, bool missile_mode = true, double dt = 0.25) {
    ControlInput input;
    input.fire = fire;
    input.missile_mode = missile_mode;
    const ControlInput inputs[] = {input};
    std::vector<StepEvent> events;
    missile_rack_phase(world, dt, inputs, events);
    return events;
  }
};

TEST(MissileRack, LocksInFourQuarterSecondsThenLaunchesOncePerPull) {
  RackWorld r;
  add_ship(r.world, {0.0, 0.0, -500.0});
  r.ship().protection_s = 3.0;

  for (int k = 1; k <= 3; ++k) {
    EXPECT_TRUE(r.step(true).empty());
    EXPECT_EQ(r.ship().lock_target, ShipIndex{1});
    EXPECT_EQ(r.ship().lock_timer_s, 0.25 * k);
  }
  const std::vector<StepEvent> events = r.step(true);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], StepEvent(MissileLaunchedEvent{0, 1}));
  ASSERT_EQ(r.world.projectiles.size(), 1u);
  const Projectile& m = r.world.projectiles[0];
  EXPECT_EQ(m.homing_target, ShipIndex{1});
  EXPECT_EQ(m.weapon_id, "seeker");
  EXPECT_EQ(m.owner, 0u);
  EXPECT_EQ(m.position, (Vec3{0.0, -1.0, 2.0}));
  // The nose times the missile's speed: the ship's own 100 m/s are not added.
  EXPECT_EQ(m.velocity, (Vec3{0.0, 0.0, -300.0}));
  EXPECT_EQ(m.shot_id, 8u);
  EXPECT_EQ(r.world.next_shot_id, 8u);
  EXPECT_TRUE(r.world.missile_part_aims.empty());
  EXPECT_EQ(r.ship().missiles_left, 3u);
  EXPECT_EQ(r.ship().missile_cooldown_s, 0.5);
  EXPECT_TRUE(r.ship().missile_latch);
  EXPECT_EQ(r.ship().protection_s, 0.0);
  EXPECT_EQ(r.ship().lock_timer_s, 1.0);  // never past lock_time_s

  // Held: nothing more, however long.
  for (int k = 0; k < 6; ++k) EXPECT_TRUE(r.step(true).empty());
  // Released, then pulled: the lock is still complete, the next one leaves at once.
  r.step(false);
  EXPECT_FALSE(r.ship().missile_latch);
  EXPECT_EQ(count_events<MissileLaunchedEvent>(r.step(true)), 1u);
  EXPECT_EQ(r.world.projectiles.back().shot_id, 9u);

  // Released and pulled again before the rack has reloaded (0.5 s): nothing, and no latch; pulled
  // again in the step the reload runs out: the third.
  r.step(false, true, 0.125);
  EXPECT_TRUE(r.step(true, true, 0.125).empty());
  EXPECT_FALSE(r.ship().missile_latch);
  r.step(false, true, 0.125);
  EXPECT_EQ(count_events<MissileLaunchedEvent>(r.step(true, true, 0.125)), 1u);
  EXPECT_EQ(r.ship().missiles_left, 1u);
}

TEST(MissileRack, TheTriggerOutsideMissileModeAndAnEmptyRackLaunchNothing) {
  RackWorld r;
  add_ship(r.world, {0.0, 0.0, -500.0});
  r.ship().lock_target = 1;
  r.ship().lock_timer_s = 1.0;
  // Gun mode: no lock kept, no launch, and the trigger does not latch the rack.
  r.ship().missile_latch = true;
  EXPECT_TRUE(r.step(true, false).empty());
  EXPECT_FALSE(r.ship().lock_target.has_value());
  EXPECT_EQ(r.ship().lock_timer_s, 0.0);
  EXPECT_FALSE(r.ship().missile_latch);
  EXPECT_FALSE(r.ship().missile_mode);

  // Empty: the lock still grows to complete, the trigger does nothing.
  r.ship().missiles_left = 0;
  for (int k = 0; k < 6; ++k) EXPECT_TRUE(r.step(true).empty());
  EXPECT_TRUE(r.ship().missile_mode);
  EXPECT_EQ(r.ship().lock_timer_s, 1.0);
  EXPECT_TRUE(r.world.projectiles.empty());
}

TEST(MissileRack, LeavingTheConeRestartsTheLockAndLosingTheTargetDropsIt) {
  RackWorld r;
  add_ship(r.world, {0.0, 0.0, -500.0});
  r.step(false);
  r.step(false);
  EXPECT_EQ(r.ship().lock_timer_s, 0.5);

  struct Case {
    const char* name;
    Vec3 position;
    bool kept;
  };
  // Out of the cone the target is kept with the timer at 0.
  const Case cases[] = {
      {"too far", {0.0, 0.0, -701.0}, true},
      {"too close", {0.0, 0.0, -49.0}, true},
      {"outside 30 degrees", {300.0, 0.0, -500.0}, true},
      {"behind", {0.0, 0.0, 500.0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r.world.ships[1].motion.position = c.position;
    r.step(false);
    EXPECT_EQ(r.ship().lock_target, ShipIndex{1});
    EXPECT_EQ(r.ship().lock_timer_s, 0.0);
    r.world.ships[1].motion.position = {0.0, 0.0, -500.0};
    r.step(false);
    EXPECT_EQ(r.ship().lock_timer_s, 0.25);
  }

  // A dead target leaves nothing to lock on.
  r.world.ships[1].alive = false;
  r.step(false);
  EXPECT_FALSE(r.ship().lock_target.has_value());
  EXPECT_EQ(r.ship().lock_timer_s, 0.0);
}

TEST(MissileRack, PicksTheChosenTargetOrElseTheNearestEnemyInSight) {
  struct Case {
    const char* name;
    std::optional<ShipIndex> chosen;
    std::optional<ShipIndex> locked;  // none: no target at all
  };
  // Ships: 1 team-mate at 100 m; 2 enemy at 400 m; 3 enemy at 300 m; 4 enemy docked at 200 m;
  // 5 dead enemy at 150 m; 6 enemy at 300 m (ties with 3); 7 enemy landing at 250 m.
  const Case cases[] = {
      {"no choice: nearest enemy, lower index on a tie", std::nullopt, 3},
      {"chosen enemy in sight", 2, 2},
      {"chosen team-mate: ignored", 1, 3},
      {"chosen dead ship: ignored", 5, 3},
      {"chosen self: ignored", 0, 3},
      {"chosen past the list: ignored", 99, 3},
      {"chosen docked enemy: no target", 4, std::nullopt},
      {"chosen landing enemy: no target", 7, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RackWorld r;
    r.ship().team = 1;
    add_ship(r.world, {0.0, 0.0, -100.0}, 1);
    add_ship(r.world, {0.0, 0.0, -400.0}, 2);
    add_ship(r.world, {0.0, 0.0, -300.0}, 2);
    add_ship(r.world, {0.0, 0.0, -200.0}, 2);
    r.world.ships[4].deck = DeckDocked{};
    add_ship(r.world, {0.0, 0.0, -150.0}, 2, false);
    add_ship(r.world, {0.0, 300.0, 0.0}, 2);
    add_ship(r.world, {0.0, 0.0, -250.0}, 2);
    r.world.ships[7].deck = DeckLanding{};
    r.ship().chosen_target = c.chosen;
    r.ship().lock_target = 3;
    r.ship().lock_timer_s = 0.5;
    r.step(false);
    EXPECT_EQ(r.ship().lock_target, c.locked);
    EXPECT_EQ(r.ship().chosen_target, c.chosen);  // only cover clears the pilot's choice
  }

  // With team 0 every other ship is an enemy, team 0 included.
  RackWorld r;
  add_ship(r.world, {0.0, 0.0, -400.0}, 0);
  add_ship(r.world, {0.0, 0.0, -200.0}, 3);
  add_ship(r.world, {0.0, 0.0, -100.0}, 0);
  r.step(false);
  EXPECT_EQ(r.ship().lock_target, ShipIndex{3});
}

TEST(MissileRack, AHiddenChosenTargetDropsTheLockWithoutFallingBack) {
  RackWorld r;
  add_ship(r.world, {0.0, 0.0, -500.0});
  add_ship(r.world, {200.0, 0.0, 0.0});
  // A fresh cloud weapon's cloud between ship 0 and ship 1, not on the way to ship 2.
  VapourCloud smoke;
  smoke.position = {0.0, 0.0, -350.0};
  smoke.radius_m = 40.0;
  smoke.sight_s = 30.0;
  smoke.sensor_s = 10.0;
  r.world.vapour_clouds.push_back(smoke);
  r.ship().chosen_target = 1;
  r.ship().lock_target = 1;
  r.ship().lock_timer_s = 0.75;
  r.step(true);
  EXPECT_FALSE(r.ship().lock_target.has_value());
  EXPECT_EQ(r.ship().lock_timer_s, 0.0);
  EXPECT_EQ(r.ship().chosen_target, ShipIndex{1});

  // Without a choice the nearest ship in sight is taken, a hidden nearer one passed over.
  r.ship().chosen_target.reset();
  r.world.vapour_clouds[0].position = {150.0, 0.0, 0.0};
  r.step(false);
  EXPECT_EQ(r.ship().lock_target, ShipIndex{1});
}

TEST(MissileRackCover, CoverAlongTheSightLineShortensAndSlowsTheLock) {
  const struct {
    double density, range, rate;
  } table[] = {{0.0, 1.0, 1.0}, {0.15, 0.875, 0.75}, {0.3, 0.75, 0.5}, {0.69, 0.75, 0.5}, {1.0, 0.75, 0.5}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.density);
    const LockCover cover = lock_cover_for_density(row.density);
    EXPECT_DOUBLE_EQ(cover.range_factor, row.range);
    EXPECT_DOUBLE_EQ(cover.rate, row.rate);
  }
}

// Ship 0 at (-290, y, 0) looking along +x at ship 1 at (290, y, 0): a 580 m sight line through a
// cover cloud at the origin, passing it at the offset where the line's density is `density`.
// Both ships sit outside the cloud.
struct CoverLine {
  RackWorld r;
  explicit CoverLine(double density) {
    CoverCloud cloud;
    cloud.radius_m = 200.0;
    cloud.squash = 1.0;
    const double y = testing_support::offset_for_density(cloud, 580.0, density);
    r.world.cover_clouds.push_back(cloud);
    r.ship().motion.position = {-290.0, y, 0.0};
    r.ship().motion.orientation = yaw(-0.5 * kPi);
    add_ship(r.world, {290.0, y, 0.0});
  }
};

TEST(MissileRackCover, AtDensityPointThreeTheLockReachesThreeQuartersAndTakesTwiceAsLong) {
  {
    CoverLine line(0.3);
    // 580 m is beyond 0.75 x 700 = 525 m: locking on, but never in the cone.
    line.r.step(false);
    EXPECT_EQ(line.r.ship().lock_target, ShipIndex{1});
    EXPECT_EQ(line.r.ship().lock_timer_s, 0.0);
    // Within 525 m: half speed, eight quarter seconds to a complete lock.
    line.r.world.ships[1].motion.position[0] = 200.0;
    for (int k = 1; k <= 7; ++k) {
      EXPECT_TRUE(line.r.step(true).empty());
      EXPECT_NEAR(line.r.ship().lock_timer_s, 0.125 * k, 1e-12);
    }
    EXPECT_EQ(count_events<MissileLaunchedEvent>(line.r.step(true)), 1u);
  }
  {
    CoverLine line(0.15);
    // 580 m is within 0.875 x 700 = 612.5 m; the lock grows at 0.75 per second.
    line.r.step(false);
    EXPECT_EQ(line.r.ship().lock_target, ShipIndex{1});
    EXPECT_NEAR(line.r.ship().lock_timer_s, 0.1875, 1e-6);
  }
  {
    CoverLine line(0.0);
    line.r.world.cover_clouds.clear();
    line.r.step(false);
    EXPECT_EQ(line.r.ship().lock_timer_s, 0.25);
  }
}

TEST(MissileRackCover, AShipInCoverLosesItsLockAndChosenTargetRackOrNot) {
  struct Case {
    const char* name;
    bool rack;
    bool in_cloud;
  };
  const Case cases[] = {
      {"rack, in cover", true, true},
      {"no rack, in cover", false, true},
      {"rack, in the clear", true, false},
      {"no rack, in the clear", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RackWorld r;
    add_ship(r.world, {0.0, 0.0, -300.0});
    if (!c.rack) r.ship().class_name = "dart";
    CoverCloud cloud;
    cloud.radius_m = 100.0;
    cloud.position = c.in_cloud ? Vec3{0.0, 0.0, 60.0} : Vec3{0.0, 0.0, 400.0};
    r.world.cover_clouds.push_back(cloud);
    r.ship().lock_target = 1;
    r.ship().lock_timer_s = 0.5;
    r.ship().chosen_target = 1;
    r.step(false);
    EXPECT_EQ(r.ship().lock_target.has_value(), !c.in_cloud);
    EXPECT_EQ(r.ship().chosen_target.has_value(), !c.in_cloud);
    EXPECT_EQ(r.ship().lock_timer_s, c.in_cloud ? 0.0 : (c.rack ? 0.75 : 0.5));
  }
}

TEST(MissileRack, AimsAtTheStandingCapitalPartClosestToTheNose) {
  RackWorld r;
  ShipDef carrier = capital_testing::capital_def("carrier");
  // Turned a quarter, the capital's x lies along world -z and its z along world +x.
  carrier.capital->parts = {
      capital_testing::part("far_mast", PartKind::mast, {100.0, 0.0, 0.0}),
      capital_testing::part("bridge", PartKind::bridge, {0.0, 0.0, 0.0}),
      capital_testing::part("engine", PartKind::engine, {0.0, 0.0, 100.0}, 100.0, 20.0),
      capital_testing::part("tower", PartKind::tower, {-40.0, 0.0, 0.0}),
  };
  r.world.defs.ships["carrier"] = carrier;
  ShipState target = capital_testing::live_ship(carrier, {0.0, 0.0, -500.0}, 2);
  r.world.ships.push_back(target);
  r.world.ships[1].motion.orientation = yaw(0.5 * kPi);
  // On the nose line: the far mast 600 m away (beyond 500 m plus its 5 m radius), the bridge at
  // 500 m (destroyed) and the tower at 460 m; the engine 100 m to the side, 11 degrees off.
  r.world.ships[1].capital->part_hp[1] = 0.0;
  EXPECT_EQ(aimed_capital_part(r.world, 0, 1, 500.0, 30.0), 3u);
  r.world.ships[1].capital->part_hp[3] = -1.0;
  EXPECT_EQ(aimed_capital_part(r.world, 0, 1, 500.0, 30.0), 2u);
  EXPECT_FALSE(aimed_capital_part(r.world, 0, 1, 500.0, 10.0).has_value());

  for (int k = 0; k < 4; ++k) r.step(true);
  ASSERT_EQ(r.world.projectiles.size(), 1u);
  EXPECT_EQ(r.world.missile_part_aims.at(r.world.projectiles[0].shot_id), 2u);

  // Every part down: locked as a ship, no aim recorded.
  for (double& hp : r.world.ships[1].capital->part_hp) hp = 0.0;
  r.ship().missile_cooldown_s = 0.0;
  r.step(false);
  EXPECT_EQ(count_events<MissileLaunchedEvent>(r.step(true)), 1u);
  EXPECT_EQ(r.world.missile_part_aims.size(), 1u);
}

// Ship 0 carries a bomb or a cloud weapon instead of seekers.
struct DropWorld : RackWorld {
  explicit DropWorld(bool cloud) {
    WeaponDef load;
    load.id = cloud ? "smoke_pot" : "bomb";
    load.projectile_speed = 20.0;
    load.fire_interval_s = 1.0;
    if (cloud) {
      load.vapour = Vapour{150.0, 12.0, 30.0};
    } else {
      load.blast_radius_m = 60.0;
    }
    world.defs.weapons[load.id] = load;
    world.defs.ships["hunter"].missiles->weapon = load.id;
    ship().lock_target = 0;
    ship().lock_timer_s = 0.5;
  }
};

TEST(MissileRackDrops, ABombKeepsTheShipsVelocityAndDropsOncePerPull) {
  DropWorld d(false);
  std::vector<StepEvent> events = d.step(true);
  EXPECT_FALSE(d.ship().lock_target.has_value());
  EXPECT_EQ(d.ship().lock_timer_s, 0.0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], StepEvent(WeaponFiredEvent{0}));
  ASSERT_EQ(d.world.projectiles.size(), 1u);
  const Projectile& bomb = d.world.projectiles[0];
  EXPECT_FALSE(bomb.homing_target.has_value());
  EXPECT_EQ(bomb.weapon_id, "bomb");
  EXPECT_EQ(bomb.position, (Vec3{0.0, -1.0, 2.0}));
  EXPECT_EQ(bomb.velocity, (Vec3{0.0, 0.0, -120.0}));
  EXPECT_EQ(bomb.shot_id, 8u);
  EXPECT_EQ(d.ship().missiles_left, 3u);
  EXPECT_EQ(d.ship().missile_cooldown_s, 1.0);

  // Held for longer than the reload: still only the one.
  for (int k = 0; k < 8; ++k) EXPECT_TRUE(d.step(true).empty());
  d.step(false);
  EXPECT_EQ(count_events<WeaponFiredEvent>(d.step(true)), 1u);
  // Gun mode: the trigger is the guns', the rack stays quiet.
  d.step(false);
  d.ship().missile_cooldown_s = 0.0;
  EXPECT_TRUE(d.step(true, false).empty());
  EXPECT_EQ(d.world.projectiles.size(), 2u);
}

TEST(MissileRackDrops, ACloudWeaponTakesARoundButNoShotId) {
  DropWorld d(true);
  d.ship().motion.orientation = yaw(0.5 * kPi);
  const std::vector<StepEvent> events = d.step(true);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], StepEvent(CountermeasureEvent{0}));
  EXPECT_TRUE(d.world.projectiles.empty());
  EXPECT_EQ(d.world.next_shot_id, 7u);
  EXPECT_EQ(d.ship().missiles_left, 3u);
  ASSERT_EQ(d.world.vapour_clouds.size(), 1u);
  const VapourCloud& cloud = d.world.vapour_clouds[0];
  EXPECT_EQ(cloud.owner, 0u);
  expect_near(cloud.position, {2.0, -1.0, 0.0}, 1e-12);
  EXPECT_EQ(cloud.velocity, (Vec3{}));
  EXPECT_EQ(cloud.age_s, 0.0);
  EXPECT_EQ(cloud.sight_s, 30.0);
  EXPECT_EQ(cloud.radius_m, 150.0);
  EXPECT_EQ(cloud.sensor_s, 12.0);
}

TEST(MissileRackDrops, NothingDropsFromADeadDockedOrLaunchingShip) {
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    DropWorld d(false);
    if (k == 0) d.ship().alive = false;
    if (k == 1) d.ship().deck = DeckDocked{};
    if (k == 2) d.ship().launch = LaunchState{};
    d.ship().missile_cooldown_s = 0.1;
    EXPECT_TRUE(d.step(true).empty());
    EXPECT_EQ(d.ship().missiles_left, 4u);
    EXPECT_FALSE(d.ship().missile_latch);
    EXPECT_EQ(d.ship().missile_cooldown_s, 0.0);
  }
  // On approach a ship may still drop.
  DropWorld d(false);
  d.ship().deck = DeckApproach{};
  EXPECT_EQ(d.step(true).size(), 1u);
}

TEST(MissileRack, ARackWeaponTheWorldLacksLeavesTheShipAlone) {
  RackWorld r;
  add_ship(r.world, {0.0, 0.0, -500.0});
  r.world.defs.ships["hunter"].missiles->weapon = "unknown";
  r.ship().missile_cooldown_s = 0.4;
  r.ship().missile_latch = true;
  r.ship().lock_target = 1;
  r.ship().lock_timer_s = 0.5;
  const ShipState before = r.ship();
  EXPECT_TRUE(r.step(false, true).empty());
  EXPECT_EQ(r.ship(), before);
}

TEST(MissileRack, ShipsBeyondTheInputsActOnAnIdleInput) {
  RackWorld r;
  add_ship(r.world, {0.0, 0.0, -500.0});
  r.ship().lock_target = 1;
  r.ship().lock_timer_s = 1.0;
  r.ship().missile_mode = true;
  r.ship().missile_latch = true;
  std::vector<StepEvent> events;
  missile_rack_phase(r.world, 0.25, {}, events);
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(r.ship().missile_mode);
  EXPECT_FALSE(r.ship().missile_latch);
  EXPECT_FALSE(r.ship().lock_target.has_value());
}

}  // namespace
}  // namespace world_missile_rack_test
}  // namespace hv::sim
