// The capital weapons phase and its turrets: who a capital may shoot at, target choice within the
// turret's bounds and past its hull, the tracking and burst clocks, the hit chance and the bridge,
// the deviated shot direction, and the order of shots and random draws across capitals.
#include "hv_sim/world/capital_weapons.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "hv_sim/tests/world/capital_support.hpp"

namespace hv::sim {
namespace world_capital_weapons_test {
namespace {

using namespace capital_testing;

constexpr ShipIndex kGunship = 0;
constexpr ShipIndex kTarget = 1;
constexpr size_t kBridge = 0;
constexpr size_t kTurret = 1;
constexpr double kDt = 0.25;
const Vec3 kTurretAt{0.0, 20.0, 0.0};

TurretDef turret_def() {
  TurretDef t;
  t.weapon = "flak";
  t.range_m = 1000.0;
  t.spread_deg = 1.0;
  t.blind_half_angle_deg = 30.0;
  t.min_clearance_m = 50.0;
  t.acquire_s = 0.5;
  t.burst_s = 2.0;
  t.pause_s = 1.0;
  t.hit_max = 0.8;
  t.hit_min = 0.2;
  t.rate_dps = 40.0;
  return t;
}

// A capital at the origin, nose along -Z, with a bridge and one dorsal turret 20 m up.
ShipDef gunship_def() {
  ShipDef d = capital_def("gunship");
  d.capital->parts = {part("bridge", PartKind::bridge, {0.0, 10.0, -50.0}),
                      part("turret", PartKind::turret, kTurretAt)};
  d.capital->turret = turret_def();
  return d;
}

// The gunship (team 1) and one enemy fighter (team 2) 500 m ahead of the turret.
SimWorld turret_world(const ShipDef& gunship = gunship_def()) {
  SimWorld world;
  world.rng_state = 0x9e3779b97f4a7c15ull;
  world.next_shot_id = 40;
  world.defs.ships[gunship.id] = gunship;
  world.defs.ships["fighter"] = fighter_def();
  world.defs.weapons["flak"] = shot_weapon("flak", 500.0, 0.25);
  world.ships.push_back(live_ship(gunship, {}, 1));
  world.ships.push_back(live_ship(world.defs.ships["fighter"], vadd(kTurretAt, {0.0, 0.0, -500.0}), 2));
  return world;
}

std::vector<StepEvent> step(SimWorld& world, int steps = 1) {
  std::vector<StepEvent> events;
  for (int k = 0; k < steps; ++k) step_capital_weapons(world, kDt, events);
  return events;
}

const CapitalState& state_of(const SimWorld& world, ShipIndex i = kGunship) { return *world.ships[i].capital; }

TEST(CapitalTargetOk, EnemiesThatMayBeShotAt) {
  struct Case {
    const char* name;
    std::function<void(SimWorld&)> change;
    ShipIndex ship;
    bool ok;
  };
  const Case cases[] = {
      {"an enemy", [](SimWorld&) {}, kTarget, true},
      {"itself", [](SimWorld&) {}, kGunship, false},
      {"a team mate", [](SimWorld& w) { w.ships[kTarget].team = 1; }, kTarget, false},
      {"a team-0 capital shoots at team-0 ships",
       [](SimWorld& w) {
         w.ships[kGunship].team = 0;
         w.ships[kTarget].team = 0;
       },
       kTarget, true},
      {"a team-0 ship is everyone's enemy", [](SimWorld& w) { w.ships[kTarget].team = 0; }, kTarget, true},
      {"a dead ship", [](SimWorld& w) { w.ships[kTarget].alive = false; }, kTarget, false},
      {"an untargetable ship", [](SimWorld& w) { w.ships[kTarget].untargetable = true; }, kTarget, false},
      {"a ship in a safe zone", [](SimWorld& w) { w.ships[kTarget].in_safe_zone = true; }, kTarget, false},
      {"a protected ship", [](SimWorld& w) { w.ships[kTarget].protection_s = 0.1; }, kTarget, false},
      {"a ship riding a launch lane", [](SimWorld& w) { w.ships[kTarget].launch = LaunchState{}; }, kTarget, false},
  };
  for (const Case& c : cases) {
    SimWorld world = turret_world();
    c.change(world);
    EXPECT_EQ(capital_target_ok(world, kGunship, c.ship), c.ok) << c.name;
  }
}

TEST(Turret, TakesTheNearestEnemyWithinItsBoundsAndClearOfTheHull) {
  HullBlock ahead;  // a wall across the bow, between the turret and anything far ahead
  ahead.z = {-300.0, -200.0};
  ahead.half_width = 100.0;
  ahead.y = {-100.0, 100.0};
  struct Case {
    const char* name;
    std::vector<Vec3> offsets;  // from the turret, one enemy fighter each (ships 1, 2, ...)
    bool hull_blocks;
    std::optional<ShipIndex> want;
  };
  const Case cases[] = {
      {"exactly at the clearance", {{0.0, 0.0, -50.0}}, false, 1},
      {"inside the clearance", {{0.0, 0.0, -49.0}}, false, std::nullopt},
      {"exactly at the range", {{0.0, 0.0, -1000.0}}, false, 1},
      {"beyond the range", {{0.0, 0.0, -1001.0}}, false, std::nullopt},
      {"the nearer of two", {{0.0, 0.0, -600.0}, {0.0, 400.0, 0.0}}, false, 2},
      {"the lower index among equals", {{0.0, 0.0, -400.0}, {400.0, 0.0, 0.0}}, false, 1},
      {"straight astern, in the blind cone", {{0.0, 0.0, 400.0}}, false, std::nullopt},
      {"astern but outside the blind cone", {{0.0, 300.0, 300.0}}, false, 1},
      {"a nearer ship in the blind cone is passed over", {{0.0, 0.0, -600.0}, {0.0, 0.0, 100.0}}, false, 1},
      {"with hull blocks the blind cone does not count", {{0.0, 0.0, 400.0}}, true, 1},
      {"a hull block in the way", {{0.0, 0.0, -500.0}}, true, std::nullopt},
      {"a hull block hides the nearer ship", {{0.0, 0.0, -500.0}, {0.0, 0.0, 700.0}}, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShipDef gunship = gunship_def();
    if (c.hull_blocks) gunship.capital->hull_blocks = {ahead};
    SimWorld world = turret_world(gunship);
    world.ships.resize(1);
    for (const Vec3& offset : c.offsets) {
      world.ships.push_back(live_ship(world.defs.ships["fighter"], vadd(kTurretAt, offset), 2));
    }
    EXPECT_TRUE(step(world).empty());  // still tracking
    EXPECT_EQ(state_of(world).turret_target[kTurret], c.want);
    EXPECT_EQ(state_of(world).turret_acquire_s[kTurret], c.want ? kDt : 0.0);
  }
}

// Which steps fire, for a target in view from the first step on.
std::vector<bool> firing_steps(SimWorld& world, int steps) {
  std::vector<bool> fired;
  for (int k = 0; k < steps; ++k) fired.push_back(!step(world).empty());
  return fired;
}

TEST(Turret, FiresTwoSecondsOfEveryThreeOnceTracked) {
  SimWorld world = turret_world();
  const std::vector<bool> fired = firing_steps(world, 1 + 12 * 4);
  // Tracking reaches acquire_s (0.5 s) in the second step, which already fires.
  EXPECT_FALSE(fired[0]);
  EXPECT_TRUE(fired[1]);
  for (int window = 0; window < 4; ++window) {
    int shots = 0;
    for (int k = 1 + 12 * window; k < 1 + 12 * (window + 1); ++k) shots += fired[k] ? 1 : 0;
    EXPECT_EQ(shots, 8) << "3 s window " << window;  // 2 s of every 3 at one shot per 0.25 s step
  }
  // The pause: cycle clock 2.0 to 2.75 s.
  for (int k = 8; k <= 11; ++k) EXPECT_FALSE(fired[k]) << k;
  EXPECT_TRUE(fired[12]);  // the clock wraps to 0 and the next burst starts
  EXPECT_EQ(world.projectiles.size(), 32u);

  // A slower gun fires at most once per fire_interval_s within the burst.
  SimWorld slow = turret_world();
  slow.defs.weapons["flak"].fire_interval_s = 0.5;
  const std::vector<bool> slow_fired = firing_steps(slow, 12);
  int shots = 0;
  for (int k = 1; k < 12; ++k) shots += slow_fired[k] ? 1 : 0;
  EXPECT_EQ(shots, 4);  // at 0.25, 0.75, 1.25 and 1.75 s into the burst
}

TEST(Turret, SwitchingOrLosingTheTargetRestartsItsClocks) {
  SimWorld world = turret_world();
  step(world, 3);
  EXPECT_EQ(state_of(world).turret_acquire_s[kTurret], 0.75);
  EXPECT_EQ(state_of(world).turret_cycle_s[kTurret], 0.5);

  // A nearer enemy turns up: tracking starts over on it.
  world.ships.push_back(live_ship(world.defs.ships["fighter"], vadd(kTurretAt, {0.0, 0.0, -100.0}), 2));
  EXPECT_TRUE(step(world).empty());
  EXPECT_EQ(state_of(world).turret_target[kTurret], ShipIndex{2});
  EXPECT_EQ(state_of(world).turret_acquire_s[kTurret], kDt);
  EXPECT_EQ(state_of(world).turret_cycle_s[kTurret], 0.0);

  // Every enemy gone: idle with its clocks at 0.
  world.ships[1].alive = false;
  world.ships[2].alive = false;
  step(world);
  EXPECT_EQ(state_of(world).turret_target[kTurret], std::nullopt);
  EXPECT_EQ(state_of(world).turret_acquire_s[kTurret], 0.0);
  EXPECT_EQ(state_of(world).turret_cycle_s[kTurret], 0.0);
}

TEST(Turret, ADestroyedTurretKeepsItsClocksAndOnlyCoolsDown) {
  SimWorld world = turret_world();
  step(world, 2);  // the first shot
  ASSERT_EQ(world.projectiles.size(), 1u);
  CapitalState before = state_of(world);
  world.ships[kGunship].capital->part_hp[kTurret] = 0.0;
  world.ships.push_back(live_ship(world.defs.ships["fighter"], vadd(kTurretAt, {0.0, 0.0, -100.0}), 2));
  EXPECT_TRUE(step(world, 3).empty());
  before.part_hp[kTurret] = 0.0;
  before.part_cooldown_s[kTurret] = 0.0;
  EXPECT_EQ(state_of(world), before);
}

TEST(Turret, TheShotLeavesTheTurretAtWeaponSpeedPlusTheCapitalsVelocity) {
  SimWorld world = turret_world();
  world.ships[kGunship].motion.orientation = yaw(kPi / 2.0);  // nose along -X now
  world.ships[kGunship].motion.velocity = {3.0, 0.0, 4.0};
  world.ships[kTarget].motion.position = {-500.0, 20.0, 0.0};
  const uint64_t rng = world.rng_state;
  const std::vector<StepEvent> events = step(world, 2);
  ASSERT_EQ(events, (std::vector<StepEvent>{WeaponFiredEvent{kGunship}}));
  ASSERT_EQ(world.projectiles.size(), 1u);
  const Projectile& shot = world.projectiles[0];
  EXPECT_EQ(shot.shot_id, 41u);
  EXPECT_EQ(world.next_shot_id, 41u);
  EXPECT_EQ(shot.weapon_id, "flak");
  EXPECT_EQ(shot.owner, kGunship);
  EXPECT_EQ(shot.homing_target, std::nullopt);
  EXPECT_EQ(shot.age_s, 0.0);
  EXPECT_EQ(shot.rewind_s, 0.0);
  expect_near(shot.position, kTurretAt, 1e-12);  // the turret sits on the yaw axis
  EXPECT_NEAR(vlength(vsub(shot.velocity, {3.0, 0.0, 4.0})), 500.0, 1e-9);
  EXPECT_EQ(state_of(world).part_cooldown_s[kTurret], 0.25);
  // Three draws for the shot, none while tracking.
  uint64_t want = rng;
  for (int k = 0; k < 3; ++k) want = xorshift64_next(want);
  EXPECT_EQ(world.rng_state, want);
}

TEST(Turret, HitChanceFallsWithTheTargetsAngularRateAndHalvesWithoutABridge) {
  struct Case {
    const char* name;
    double crossing_ms;  // the target's speed across the line of fire, 500 m out
    bool bridge_lost;
    bool no_bridge_parts;
    double chance;
  };
  // 500 m out, 500 * 20 * pi / 180 m/s across the line is 20 degrees per second.
  const double twenty_dps = 500.0 * 20.0 * kDegToRad;
  const Case cases[] = {
      {"a target coming straight in", 0.0, false, false, 0.8},
      {"with the bridge lost", 0.0, true, false, 0.4},
      {"20 degrees per second across", twenty_dps, false, false, 0.3},
      {"so fast the floor holds", 3.0 * twenty_dps, false, false, 0.2},
      {"the floor, halved", 3.0 * twenty_dps, true, false, 0.1},
      {"a capital without a bridge never halves", 0.0, false, true, 0.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShipDef gunship = gunship_def();
    if (c.no_bridge_parts) gunship.capital->parts[kBridge].kind = PartKind::vent;
    SimWorld world = turret_world(gunship);
    world.defs.weapons["flak"].fire_interval_s = 0.0;
    world.ships[kTarget].motion.velocity = {c.crossing_ms, 0.0, 0.0};
    if (c.bridge_lost) world.ships[kGunship].capital->part_hp[kBridge] = 0.0;
    step(world);  // tracking

    int borderline = 0;
    for (int shot = 0; shot < 40; ++shot) {
      world.ships[kGunship].capital->turret_cycle_s[kTurret] = 0.0;  // stay in the burst
      uint64_t rng = world.rng_state;
      const double u1 = next_uniform(rng);
      const double u2 = next_uniform(rng);
      next_uniform(rng);
      const bool hit = c.chance > u1;
      borderline += (u1 >= 0.1 && u1 < 0.8) ? 1 : 0;
      const double want_deg = hit ? std::sqrt(u2) * 1.0 : 3.0 + 6.0 * u2;

      const Vec3 aim = lead_aim_direction(kTurretAt, world.ships[kTarget], world.ships[kGunship], 500.0, 500.0);
      ASSERT_EQ(step(world).size(), 1u);
      const Vec3 dir = world.projectiles.back().velocity;
      EXPECT_NEAR(degrees_between(dir, aim), want_deg, 1e-5) << "shot " << shot << (hit ? " hit" : " miss");
    }
    EXPECT_GT(borderline, 10);  // draws on both sides of every chance in the table
  }
}

TEST(LeadAimDirection, AimsWhereTheTargetWillBeRelativeToTheCapital) {
  ShipState capital;
  capital.motion.velocity = {0.0, 0.0, -10.0};
  ShipState target;
  target.motion.position = {0.0, 0.0, -1000.0};
  target.motion.velocity = {100.0, 0.0, -10.0};  // 100 m/s across, relative to the capital
  // 1000 m at 500 m/s: two seconds of lead, 200 m to the side.
  const Vec3 aim = lead_aim_direction({0.0, 0.0, 0.0}, target, capital, 1000.0, 500.0);
  expect_near(aim, vnormalize_or(Vec3{200.0, 0.0, -1000.0}, {}), 1e-15);
  // A lead that cannot be formed aims nowhere.
  EXPECT_EQ(lead_aim_direction({0.0, 0.0, -1000.0}, target, capital, 0.0, 0.0), (Vec3{0.0, 0.0, 0.0}));
  EXPECT_EQ(lead_aim_direction({0.0, 0.0, 0.0}, target, capital, 1.0, 0.0), (Vec3{0.0, 0.0, 0.0}));
}

TEST(DeviateDirection, TurnsByThetaAroundTheDirectionAndKeepsUnitLength) {
  const std::vector<Vec3> directions = {
      {0.0, 0.0, 1.0},  {0.0, 0.0, -1.0}, {1.0, 0.0, 0.0},   {0.0, 1.0, -0.0},
      {0.6, 0.0, 0.8},  {0.0, 0.6, -0.8}, vnormalize_or(Vec3{1.0, 2.0, -3.0}, {}),
      vnormalize_or(Vec3{-5.0, 0.5, 1e-9}, {}),
  };
  for (const Vec3& d : directions) {
    for (double theta : {0.0, 0.01, 0.3, 1.2}) {
      for (double phi : {0.0, 1.0, 2.5, 5.9}) {
        SCOPED_TRACE(::testing::Message() << d[0] << "," << d[1] << "," << d[2] << " theta " << theta << " phi " << phi);
        const Vec3 r = deviate_direction(d, theta, phi);
        EXPECT_NEAR(vlength(r), 1.0, 1e-14);
        EXPECT_NEAR(vangle(r, d), theta, 1e-7);
      }
    }
    // Different azimuths turn the same distance different ways.
    const Vec3 a = deviate_direction(d, 0.3, 0.0);
    const Vec3 b = deviate_direction(d, 0.3, kPi);
    EXPECT_NEAR(vangle(a, b), 0.6, 1e-9);
  }
  // The frame follows the sign bit of z: at azimuth 0 a shot along +Z (or with z = +0) turns
  // toward +Y, one along -Z (or with z = -0) toward -Y.
  expect_near(deviate_direction({0.0, 0.0, 1.0}, kPi / 2.0, 0.0), {0.0, 1.0, 0.0}, 1e-15);
  expect_near(deviate_direction({0.0, 0.0, -1.0}, kPi / 2.0, 0.0), {0.0, -1.0, 0.0}, 1e-15);
  expect_near(deviate_direction({1.0, 0.0, 0.0}, kPi / 2.0, 0.0), {0.0, 1.0, 0.0}, 1e-15);
  expect_near(deviate_direction({1.0, 0.0, -0.0}, kPi / 2.0, 0.0), {0.0, -1.0, 0.0}, 1e-15);
  // Without a direction and without a turn there is nothing to normalise.
  EXPECT_EQ(deviate_direction({0.0, 0.0, 0.0}, 0.0, 1.0), (Vec3{0.0, 0.0, 0.0}));
}

TEST(CapitalWeaponsPhase, SkipsDeadCapitalsAndThoseWithoutPartState) {
  for (const bool dead : {true, false}) {
    SimWorld world = turret_world();
    if (dead) {
      world.ships[kGunship].alive = false;
    } else {
      world.ships[kGunship].capital.reset();
    }
    const SimWorld before = world;
    EXPECT_TRUE(step(world, 4).empty());
    EXPECT_EQ(world.ships, before.ships);
    EXPECT_TRUE(world.projectiles.empty());
    EXPECT_EQ(world.rng_state, before.rng_state);
  }
}

TEST(CapitalWeaponsPhase, RunsTurretsThenIonCannonsCapitalByCapital) {
  ShipDef gunship = gunship_def();
  gunship.capital->parts.push_back(part("ion", PartKind::ion, {0.0, 0.0, -20.0}));
  IonDef ion;
  ion.weapon = "ion";
  ion.half_angle_deg = 30.0;
  ion.range_m = 1000.0;
  ion.telegraph_s = 0.5;
  ion.cooldown_s = 10.0;
  ion.burst = 2;
  gunship.capital->ion = ion;
  SimWorld world = turret_world(gunship);
  world.defs.weapons["ion"] = shot_weapon("ion", 400.0, 1.0, 2.0);
  // A second gunship of the other team beside the first, too close for either to shoot at the
  // other; the fighter between them is team 0, everyone's enemy.
  world.ships[kTarget].team = 0;
  ShipState second = world.ships[kGunship];
  second.team = 2;
  second.motion.position = {10.0, 0.0, 0.0};
  world.ships.push_back(second);

  step(world);
  const uint64_t rng = world.rng_state;
  const std::vector<StepEvent> events = step(world);
  // Capital 0: turret shot, ion burst of two; then capital 2 the same.
  const std::vector<StepEvent> want = {WeaponFiredEvent{0}, WeaponFiredEvent{0}, WeaponFiredEvent{2},
                                       WeaponFiredEvent{2}};
  EXPECT_EQ(events, want);
  ASSERT_EQ(world.projectiles.size(), 6u);
  const char* kinds[] = {"flak", "ion", "ion", "flak", "ion", "ion"};
  const ShipIndex owners[] = {0, 0, 0, 2, 2, 2};
  for (size_t k = 0; k < 6; ++k) {
    EXPECT_EQ(world.projectiles[k].weapon_id, kinds[k]) << k;
    EXPECT_EQ(world.projectiles[k].owner, owners[k]) << k;
    EXPECT_EQ(world.projectiles[k].shot_id, 41u + k) << k;
  }
  uint64_t want_rng = rng;
  for (int k = 0; k < 2 * (3 + 2 * 2); ++k) want_rng = xorshift64_next(want_rng);
  EXPECT_EQ(world.rng_state, want_rng);
}

TEST(CapitalWeaponsPhaseDeathTest, AMissingTurretWeaponStopsTheProgram) {
  SimWorld world = turret_world();
  world.defs.weapons.clear();
  std::vector<StepEvent> events;
  EXPECT_DEATH(step_capital_weapons(world, kDt, events), "no entry found for key");
}

}  // namespace
}  // namespace world_capital_weapons_test
}  // namespace hv::sim
