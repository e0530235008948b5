// The client's own gun fire between snapshots and the snapshot values written back into a ship.
#include "hv_sim/world/client_upkeep.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "hv_sim/tests/world/capital_support.hpp"
#include "hv_sim/tests/world/flight_support.hpp"

namespace hv::sim {
namespace world_client_upkeep_test {
namespace {

using capital_testing::expect_near;

// Each shot costs 6 of capacitor, so the two hardpoints firing together take 12: that is why a
// full 60 drops to 48, and why charges of 12, 9 and 5 give two, one and no shots.
WeaponDef cannon() {
  WeaponDef w;
  w.id = "cannon";
  w.projectile_speed = 600.0;
  w.fire_interval_s = 0.25;
  w.energy_per_shot = 6.0;
  return w;
}

// Only the lock time matters here: the lock tests expect a lock timer of the sample fraction times
// 2.0 s, so 0.25 gives 0.5 s.
WeaponDef missile() {
  WeaponDef w;
  w.id = "seeker";
  w.guidance.emplace();
  w.guidance->lock_time_s = 2.0;
  return w;
}

// Ship 0 flies the fixture fighter with two cannons 2 m either side of its nose line, converging
// 400 m ahead; ship 1 is a second fighter to aim locks at.
struct UpkeepWorld {
  SimWorld world;
  ShipDef def = testing_support::load_fighter_def();

  // The class capacitor stays 60 whatever is passed; the argument sets only the ship's current
  // charge. That is why a capacitor fraction of 0.5 writes back 30 and 3.0 is held to 60.
  explicit UpkeepWorld(double capacitor = 60.0, const WeaponDef& weapon = cannon()) {
    def.hardpoints = {HardpointDef{weapon.id, {-2.0, 0.0, 0.0}}, HardpointDef{weapon.id, {2.0, 0.0, 0.0}}};
    def.convergence_m = 400.0;
    def.capacitor = 60.0;
    def.missiles = MissileRack{"seeker", 4, {}};
    world.defs.ships[def.id] = def;
    world.defs.weapons[weapon.id] = weapon;
    world.defs.weapons["seeker"] = missile();
    // The generator and shot counter are seeded so tests can prove that predicted fire leaves both
    // untouched.
    world.rng_state = 0x9E3779B97F4A7C15ull;
    world.next_shot_id = 41;
    // Ship 0 is yawed 0.3 rad about Y, so every expected position and velocity must go through
    // quat_rotate; raw hardpoint offsets would not match.
    ShipState ship = testing_support::flying_ship(def, {100.0, 50.0, -20.0},
                                                  quat_from_axis_angle({0.0, 1.0, 0.0}, 0.3));
    ship.capacitor = capacitor;
    world.ships.push_back(ship);
    // Ship 1 exists only as a lock target, the index that set_lock_from_sample accepts.
    world.ships.push_back(testing_support::flying_ship(def, {0.0, 0.0, -500.0}));
  }

  ShipState& ship() { return world.ships[0]; }
};

TEST(PredictGunFire, ShotsLeaveTheHardpointsTowardTheConvergencePointWithoutTouchingTheGenerator) {
  UpkeepWorld w;
  // The third argument is the trigger and the fourth the step length; the shots are returned to
  // the caller instead of being pushed into world.projectiles.
  const std::vector<Projectile> shots = predict_gun_fire(w.world, 0, true, 0.02);
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(w.world.rng_state, 0x9E3779B97F4A7C15ull);
  EXPECT_EQ(w.world.next_shot_id, 41u);
  EXPECT_TRUE(w.world.projectiles.empty());

  const ShipState& ship = w.ship();
  const Quat& q = ship.motion.orientation;
  for (size_t h = 0; h < 2; ++h) {
    const Projectile& shot = shots[h];
    EXPECT_EQ(shot.weapon_id, "cannon");
    EXPECT_EQ(shot.owner, 0u);
    // Predicted shots carry no shot id, 0 here, since next_shot_id stays at 41.
    EXPECT_EQ(shot.shot_id, 0u);
    EXPECT_EQ(shot.rewind_s, 0.0);
    EXPECT_FALSE(shot.homing_target);
    const Vec3 offset = w.def.hardpoints[h].offset_m;
    expect_near(shot.position, vadd(ship.motion.position, quat_rotate(q, offset)), 1e-12);
    // Aimed from the hardpoint at the point 400 m ahead of the nose, in the ship's frame.
    const Vec3 aim = vnormalize_or(vsub(Vec3{0.0, 0.0, -400.0}, offset), {0.0, 0.0, -1.0});
    expect_near(shot.velocity, vadd(ship.motion.velocity, vscale(quat_rotate(q, aim), 600.0)), 1e-9);
  }
  // 60 - 2 × 6 = 48, and each gun's cooldown restarts at the weapon's 0.25 s interval.
  EXPECT_EQ(ship.capacitor, 48.0);
  EXPECT_EQ(ship.since_energy_use_s, 0.0);
  EXPECT_EQ(ship.gun_cooldowns_s, (std::vector<double>{0.25, 0.25}));
}

TEST(PredictGunFire, DeadShipOrReleasedTriggerFiresNothingAndAnIdleGunResetsItsTurn) {
  // With dead set, a dead ship holds the trigger; with dead clear, a live ship has its trigger
  // released. Neither fires.
  for (const bool dead : {true, false}) {
    UpkeepWorld w;
    w.ship().alive = !dead;
    w.ship().next_gun = 1;
    w.ship().burst_counts = {2, 1};
    w.ship().gun_cooldowns_s = {0.05, 0.0};
    // Still cooling: the turn is kept.
    EXPECT_TRUE(predict_gun_fire(w.world, 0, dead, 0.02).empty());
    EXPECT_EQ(w.ship().next_gun, 1u);
    EXPECT_EQ(w.ship().burst_counts, (std::vector<uint32_t>{2, 1}));
    // Cooled: the next pull starts from the first gun and a fresh burst.
    EXPECT_TRUE(predict_gun_fire(w.world, 0, dead, 0.04).empty());
    EXPECT_EQ(w.ship().next_gun, 0u);
    EXPECT_EQ(w.ship().burst_counts, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(w.ship().capacitor, 60.0);
  }
}

TEST(PredictGunFire, AlternatingFireTakesTurnsAndACoolingGunIsStoodInFor) {
  UpkeepWorld w;
  // With alternate_fire and next_gun 1, only the right gun at +2 m fires, and the turn passes back
  // to gun 0.
  w.ship().alternate_fire = true;
  w.ship().next_gun = 1;
  std::vector<Projectile> shots = predict_gun_fire(w.world, 0, true, 0.02);
  ASSERT_EQ(shots.size(), 1u);
  const ShipMotion& motion = w.ship().motion;
  expect_near(shots[0].position, vadd(motion.position, quat_rotate(motion.orientation, {2.0, 0.0, 0.0})), 1e-12);
  EXPECT_EQ(w.ship().next_gun, 0u);

  // Gun 0's turn while it is still cooling: gun 1, ready, fires in its place.
  UpkeepWorld cooling;
  cooling.ship().alternate_fire = true;
  // Gun 0 still has 0.1 s left against a 0.02 s step. The shot landing on the ship's +X side shows
  // that gun 1 fired.
  cooling.ship().gun_cooldowns_s = {0.1, 0.0};
  shots = predict_gun_fire(cooling.world, 0, true, 0.02);
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_GT(vdot(vsub(shots[0].position, cooling.ship().motion.position),
                 quat_rotate(cooling.ship().motion.orientation, {1.0, 0.0, 0.0})),
            0.0);
}

TEST(PredictGunFire, TheCapacitorPaysShotByShotAndLocks) {
  struct Case {
    double capacitor;
    size_t shots;
  };
  // 12 pays both shots, 9 pays one and leaves 3, and 5 pays none. Every case sets
  // capacitor_locked, and a held trigger a full second later still fires nothing.
  for (const Case c : {Case{12.0, 2}, Case{9.0, 1}, Case{5.0, 0}}) {
    UpkeepWorld w(c.capacitor);
    EXPECT_EQ(predict_gun_fire(w.world, 0, true, 0.02).size(), c.shots) << c.capacitor;
    EXPECT_TRUE(w.ship().capacitor_locked) << c.capacitor;
    EXPECT_TRUE(predict_gun_fire(w.world, 0, true, 1.0).empty()) << c.capacitor;
  }
}

TEST(PredictGunFire, RotaryGunSpinsHeatsAndLocksOut) {
  WeaponDef rotary = cannon();
  rotary.id = "rotary";
  rotary.spin_up_s = 0.5;
  rotary.spin_down_s = 1.0;
  rotary.start_interval_s = 0.25;
  rotary.fire_interval_s = 0.05;
  rotary.heat_per_shot = 0.3;
  rotary.heat_cool_per_s = 0.5;
  rotary.overheat_lockout_s = 2.0;
  rotary.energy_per_shot = 0.0;
  UpkeepWorld w(60.0, rotary);
  // Spin after 0.1 s is 0.1 / 0.5 = 0.2. Two shots of 0.3 heat from 0.5 would pass 1.0, but the
  // expected heat is exactly 1.0, and that starts the 2 s lockout.
  w.ship().gun_heat = 0.5;
  EXPECT_EQ(predict_gun_fire(w.world, 0, true, 0.1).size(), 2u);
  EXPECT_DOUBLE_EQ(w.ship().gun_spin, 0.2);
  EXPECT_EQ(w.ship().gun_heat, 1.0);
  EXPECT_EQ(w.ship().overheat_lockout_s, 2.0);
  // Locked out: the trigger spins it down and lets it cool instead.
  EXPECT_TRUE(predict_gun_fire(w.world, 0, true, 1.0).empty());
  EXPECT_DOUBLE_EQ(w.ship().gun_heat, 0.5);
  EXPECT_EQ(w.ship().gun_spin, 0.0);
}

TEST(ClientUpkeep, UnknownShipsClassesAndWeaponsArePassedOver) {
  UpkeepWorld w;
  const ShipState before = w.ship();
  // There is no ship 7: nothing changes, and the lock sample's fraction comes back as given.
  EXPECT_TRUE(predict_gun_fire(w.world, 7, true, 0.02).empty());
  set_gun_readiness(w.world, 7, 0.5);
  set_capacitor_fraction(w.world, 7, 0.5);
  EXPECT_EQ(set_lock_from_sample(w.world, 7, true, 1, 0.5), 0.5);
  EXPECT_EQ(w.ship(), before);

  // A class name missing from defs.ships stops both firing and readiness updates.
  w.ship().class_name = "nobody";
  EXPECT_TRUE(predict_gun_fire(w.world, 0, true, 0.02).empty());
  set_gun_readiness(w.world, 0, 0.0);
  EXPECT_EQ(w.ship().gun_cooldowns_s, before.gun_cooldowns_s);

  // A hardpoint weapon the tables do not hold neither fires nor waits.
  UpkeepWorld missing;
  // Gun 0 names no weapon in the tables, so only gun 1 fires, and readiness 0 sets only gun 1's
  // cooldown to its 0.25 s.
  missing.world.defs.ships[missing.def.id].hardpoints[0].weapon = "gone";
  EXPECT_EQ(predict_gun_fire(missing.world, 0, true, 0.02).size(), 1u);
  set_gun_readiness(missing.world, 0, 0.0);
  EXPECT_EQ(missing.ship().gun_cooldowns_s, (std::vector<double>{0.0, 0.25}));
}

TEST(ClientUpkeep, SnapshotValuesAreWrittenBack) {
  UpkeepWorld w;
  // Readiness 1 clears the cooldowns and 0 sets them to the full interval; NaN leaves the last
  // values in place.
  set_gun_readiness(w.world, 0, 255.0 / 255.0);
  EXPECT_EQ(w.ship().gun_cooldowns_s, (std::vector<double>{0.0, 0.0}));
  set_gun_readiness(w.world, 0, 0.0);
  EXPECT_EQ(w.ship().gun_cooldowns_s, (std::vector<double>{0.25, 0.25}));
  set_gun_readiness(w.world, 0, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(w.ship().gun_cooldowns_s, (std::vector<double>{0.25, 0.25}));

  set_capacitor_fraction(w.world, 0, 0.5);
  EXPECT_EQ(w.ship().capacitor, 30.0);
  set_capacitor_fraction(w.world, 0, 3.0);
  EXPECT_EQ(w.ship().capacitor, 60.0);

  struct Case {
    double fraction;
    double returned;
    double timer_s;
  };
  // Fraction 1.5 comes back unchanged but the timer stops at the 2.0 s lock time. -0.2 comes back
  // as 0 with a zero timer.
  for (const Case c : {Case{1.5, 1.5, 2.0}, Case{-0.2, 0.0, 0.0}, Case{0.25, 0.25, 0.5}}) {
    EXPECT_EQ(set_lock_from_sample(w.world, 0, true, 1, c.fraction), c.returned);
    EXPECT_EQ(w.ship().lock_timer_s, c.timer_s);
    EXPECT_EQ(w.ship().lock_target, std::optional<ShipIndex>(1));
  }
  // A target that is not a ship of the world is no lock target.
  set_lock_from_sample(w.world, 0, true, 200, 0.5);
  EXPECT_FALSE(w.ship().lock_target);
  set_lock_from_sample(w.world, 0, false, 1, 0.5);
  EXPECT_FALSE(w.ship().lock_target);
  // No guided rack weapon: no lock time.
  w.world.defs.weapons.erase("seeker");
  set_lock_from_sample(w.world, 0, true, 1, 0.5);
  EXPECT_EQ(w.ship().lock_timer_s, 0.0);
}

TEST(ClientUpkeep, DeckOverridesComeFromTheSpawnsThatSetThem) {
  SimWorld world;
  world.deck_overrides.push_back(DeckOverride{1.0, 2.0, "old", 1});
  std::vector<CapitalSpawn> spawns(3);
  spawns[0].ship = "carrier";
  spawns[0].team = 1;
  spawns[0].hold_s = 4.0;
  spawns[1].ship = "plain";
  spawns[2].ship = "tender";
  spawns[2].team = 2;
  spawns[2].corridor_length_m = 300.0;
  // The list is rebuilt from scratch: the old entry goes, the spawn that sets neither value adds
  // nothing, and each other spawn keeps only the value it set.
  set_deck_overrides(world, spawns);
  EXPECT_EQ(world.deck_overrides, (std::vector<DeckOverride>{DeckOverride{std::nullopt, 4.0, "carrier", 1},
                                                              DeckOverride{300.0, std::nullopt, "tender", 2}}));
}

}  // namespace
}  // namespace world_client_upkeep_test
}  // namespace hv::sim
