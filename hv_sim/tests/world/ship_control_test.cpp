// The ship control phase: who flies and fires, the capacitor in linked and alternating fire, the
// rotary gun's spin, heat and lockout, and the shots the guns put in flight.
#include "hv_sim/world/ship_control.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "hv_sim/tests/world/capital_support.hpp"
#include "hv_sim/tests/world/flight_support.hpp"
#include "hv_sim/world/flight.hpp"
#include "hv_sim/world/gravity.hpp"

namespace hv::sim {
namespace world_ship_control_test {
namespace {

using capital_testing::count_events;
using capital_testing::expect_near;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

WeaponDef cannon(double energy_per_shot = 6.0) {
  WeaponDef w;
  w.id = "cannon";
  w.projectile_speed = 600.0;
  w.lifetime_s = 2.0;
  w.fire_interval_s = 0.25;
  w.energy_per_shot = energy_per_shot;
  return w;
}

// Ship 0 flies the fixture fighter with two cannons 2 m either side of its nose line, its
// capacitor at `capacitor` and just out of use, so that nothing regenerates during a test.
struct GunWorld {
  SimWorld world;
  ShipDef def = testing_support::load_fighter_def();

  explicit GunWorld(double capacitor = 60.0, const WeaponDef& weapon = cannon()) {
    def.hardpoints = {HardpointDef{weapon.id, {-2.0, 0.0, 0.0}}, HardpointDef{weapon.id, {2.0, 0.0, 0.0}}};
    def.capacitor = 60.0;
    def.capacitor_regen_delay_s = 10.0;
    world.defs.ships[def.id] = def;
    world.defs.weapons[weapon.id] = weapon;
    world.rng_state = 0x9E3779B97F4A7C15ull;
    world.next_shot_id = 41;
    ShipState ship = testing_support::flying_ship(def, {100.0, 50.0, -20.0});
    ship.gun_cooldowns_s.assign(def.hardpoints.size(), 0.0);
    ship.burst_counts.assign(def.hardpoints.size(), 0);
    ship.capacitor = capacitor;
    world.ships.push_back(ship);
  }

  void set_hardpoints(std::vector<HardpointDef> hardpoints) {
    def.hardpoints = std::move(hardpoints);
    world.defs.ships[def.id] = def;
    world.ships[0].gun_cooldowns_s.assign(def.hardpoints.size(), 0.0);
  }

  ShipState& ship() { return world.ships[0]; }

  std::vector<StepEvent> step(const ControlInput& input, double dt = 0.02) {
    std::vector<StepEvent> events;
    const ControlInput inputs[] = {input};
    ship_control_phase(world, dt, inputs, events);
    return events;
  }
};

ControlInput trigger(bool alternate = false) {
  ControlInput input;
  input.throttle = 1.0;
  input.fire = true;
  input.alternate_fire = alternate;
  return input;
}

TEST(ShipControlEnergy, LinkedFirePaysForTheWholeSalvoAlternatingFireForOneGun) {
  struct Case {
    const char* name;
    bool alternate;
    double capacitor;
    size_t shots;
    double left;
    bool locked;
  };
  const Case cases[] = {
      {"linked, 10 for two guns of 6", false, 10.0, 0, 10.0, false},
      {"alternating, 10 for one gun of 6", true, 10.0, 1, 4.0, true},
      {"linked, exactly enough", false, 12.0, 2, 0.0, true},
      {"linked, enough for one more salvo", false, 24.0, 2, 12.0, false},
      {"linked, enough but less than a gun more", false, 17.0, 2, 5.0, true},
      {"alternating, less than a shot", true, 5.0, 0, 5.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GunWorld g(c.capacitor);
    const std::vector<StepEvent> events = g.step(trigger(c.alternate));
    EXPECT_EQ(g.world.projectiles.size(), c.shots);
    EXPECT_EQ(count_events<WeaponFiredEvent>(events), c.shots);
    EXPECT_EQ(g.ship().capacitor, c.left);
    EXPECT_EQ(g.ship().capacitor_locked, c.locked);
    EXPECT_EQ(g.world.next_shot_id, 41u + c.shots);
    for (size_t k = 0; k < g.world.projectiles.size(); ++k) EXPECT_EQ(g.world.projectiles[k].shot_id, 42u + k);
  }
}

TEST(ShipControlEnergy, ALockedCapacitorHoldsTheGunsUntilItRefillsToTheResumeLevel) {
  GunWorld g(10.0);
  g.step(trigger(true));
  ASSERT_TRUE(g.ship().capacitor_locked);
  ASSERT_EQ(g.world.projectiles.size(), 1u);

  // 4 left would pay for nothing anyway; with 8 the lock alone holds the guns.
  g.ship().capacitor = 8.0;
  g.ship().gun_cooldowns_s = {0.0, 0.0};
  g.step(trigger(true));
  EXPECT_EQ(g.world.projectiles.size(), 1u);

  // Regeneration: level 4 refills the fighter's 60 in 2.75 s once the delay has passed, and the
  // lock lets go at capacitor_resume_frac (0.35 of 60 = 21).
  g.ship().since_energy_use_s = 10.0;
  g.ship().power_weapons = 4;
  g.ship().capacitor = 20.0;
  const ControlInput idle;
  g.step(idle, 0.01);
  EXPECT_EQ(g.ship().capacitor, 20.0 + 60.0 / 2.75 * 0.01);
  EXPECT_TRUE(g.ship().capacitor_locked);
  g.step(idle, 0.05);
  EXPECT_FALSE(g.ship().capacitor_locked);

  // Full stays full; the clock of the last use is capped.
  g.ship().capacitor = 60.0;
  g.ship().since_energy_use_s = std::numeric_limits<double>::max();
  g.step(idle);
  EXPECT_EQ(g.ship().capacitor, 60.0);
  EXPECT_EQ(g.ship().since_energy_use_s, 1e9);

  // Before the delay nothing comes back.
  g.ship().capacitor = 10.0;
  g.ship().since_energy_use_s = 0.0;
  g.step(idle);
  EXPECT_EQ(g.ship().capacitor, 10.0);
  EXPECT_EQ(g.ship().since_energy_use_s, 0.02);
}

TEST(ShipControlGuns, LinkedFireWaitsForEveryGun) {
  GunWorld g;
  g.ship().gun_cooldowns_s = {0.0, 0.1};
  g.step(trigger());
  EXPECT_TRUE(g.world.projectiles.empty());
  EXPECT_EQ(g.ship().capacitor, 60.0);
  EXPECT_DOUBLE_EQ(g.ship().gun_cooldowns_s[1], 0.08);

  // Both ready: both fire together, each then cooling for the fire interval.
  g.ship().gun_cooldowns_s = {0.0, 0.0};
  g.step(trigger());
  EXPECT_EQ(g.world.projectiles.size(), 2u);
  EXPECT_EQ(g.ship().gun_cooldowns_s, (std::vector<double>{0.25, 0.25}));
  EXPECT_EQ(g.ship().capacitor, 48.0);
}

TEST(ShipControlGuns, AlternatingFireTakesTurnsAndSwitchingBackLinesTheGunsUp) {
  GunWorld g;
  std::vector<double> shot_x;
  for (int k = 0; k < 12; ++k) {
    const size_t before = g.world.projectiles.size();
    g.step(trigger(true), 0.05);
    ASSERT_LE(g.world.projectiles.size(), before + 1) << "step " << k;
    if (g.world.projectiles.size() > before) {
      // Which side the shot left from, in the ship's frame (the ship's right is world +x here).
      shot_x.push_back(g.world.projectiles.back().position[0] - g.ship().motion.position[0]);
    }
  }
  // Over 0.6 s at a 0.25 s interval per gun, shared by two guns: a shot every 0.125 s or so.
  ASSERT_GE(shot_x.size(), 4u);
  for (size_t k = 0; k < shot_x.size(); ++k) {
    EXPECT_EQ(shot_x[k] < 0.0, k % 2 == 0) << "shot " << k;
  }

  // Back to linked fire: every gun waits for the slowest one, and the rotation starts over.
  g.ship().gun_cooldowns_s = {0.2, 0.1};
  g.ship().next_gun = 1;
  g.ship().burst_counts = {3, 1};
  ControlInput linked = trigger(false);
  linked.fire = false;
  g.step(linked, 0.05);
  EXPECT_FALSE(g.ship().alternate_fire);
  EXPECT_DOUBLE_EQ(g.ship().gun_cooldowns_s[0], 0.15);
  EXPECT_DOUBLE_EQ(g.ship().gun_cooldowns_s[1], 0.15);
  EXPECT_EQ(g.ship().next_gun, 0u);
  EXPECT_EQ(g.ship().burst_counts, (std::vector<uint32_t>{0, 0}));
}

TEST(ShipControlGuns, AnIdleTriggerResetsTheRotationOnlyOnceEveryGunIsReady) {
  GunWorld g;
  g.ship().alternate_fire = true;
  g.ship().next_gun = 1;
  g.ship().burst_counts = {2, 0};
  g.ship().gun_cooldowns_s = {0.0, 0.03};
  ControlInput idle;
  idle.alternate_fire = true;
  g.step(idle);
  EXPECT_EQ(g.ship().next_gun, 1u);
  g.step(idle);
  EXPECT_EQ(g.ship().next_gun, 0u);
  EXPECT_EQ(g.ship().burst_counts, (std::vector<uint32_t>{0, 0}));
}

TEST(ShipControlGuns, RotaryGunSpinsHeatsLocksOutAndCools) {
  WeaponDef minigun = cannon(1.0);
  minigun.id = "minigun";
  minigun.spin_up_s = 1.0;
  minigun.spin_down_s = 2.0;
  minigun.start_interval_s = 0.25;
  minigun.fire_interval_s = 0.25;
  minigun.heat_per_shot = 0.375;
  minigun.heat_cool_per_s = 0.5;
  minigun.overheat_lockout_s = 1.0;
  minigun.spin_turn_scale = 0.5;
  GunWorld g(60.0, minigun);
  g.set_hardpoints({HardpointDef{"minigun", {0.0, -1.0, -3.0}}});

  struct Expect {
    double spin, heat, lockout;
    size_t shots;
  };
  // dt 0.25: spin +0.25 a step while firing, -0.125 while not; heat +0.375 a shot, -0.125 a step
  // of rest. The third shot overheats it: 1 s of lockout in which the held trigger does nothing.
  const Expect held[] = {
      {0.25, 0.375, 0.0, 1}, {0.5, 0.75, 0.0, 2},   {0.75, 1.0, 1.0, 3},   {0.625, 0.875, 0.75, 3},
      {0.5, 0.75, 0.5, 3},   {0.375, 0.625, 0.25, 3}, {0.625, 1.0, 1.0, 4},
  };
  for (size_t k = 0; k < std::size(held); ++k) {
    SCOPED_TRACE(k);
    g.step(trigger(), 0.25);
    EXPECT_EQ(g.ship().gun_spin, held[k].spin);
    EXPECT_EQ(g.ship().gun_heat, held[k].heat);
    EXPECT_EQ(g.ship().overheat_lockout_s, held[k].lockout);
    EXPECT_EQ(g.world.projectiles.size(), held[k].shots);
  }

  // Released: spins down at 1/spin_down_s and cools at heat_cool_per_s, to no less than 0.
  const ControlInput idle;
  g.step(idle, 0.25);
  EXPECT_EQ(g.ship().gun_spin, 0.5);
  EXPECT_EQ(g.ship().gun_heat, 0.875);
  for (int k = 0; k < 20; ++k) g.step(idle, 0.25);
  EXPECT_EQ(g.ship().gun_spin, 0.0);
  EXPECT_EQ(g.ship().gun_heat, 0.0);
  EXPECT_EQ(g.ship().overheat_lockout_s, 0.0);
}

TEST(ShipControlGuns, MissileModeGivesTheTriggerToTheRackWhenThereIsOne) {
  ControlInput input = trigger();
  input.missile_mode = true;

  GunWorld with_rack;
  ASSERT_TRUE(with_rack.def.missiles.has_value());
  with_rack.step(input);
  EXPECT_TRUE(with_rack.world.projectiles.empty());

  GunWorld without_rack;
  without_rack.def.missiles.reset();
  without_rack.world.defs.ships[without_rack.def.id] = without_rack.def;
  without_rack.step(input);
  EXPECT_EQ(without_rack.world.projectiles.size(), 2u);
}

TEST(ShipControlPhase, ShipsBeyondTheInputsOnDecksOrDeadAreHeldBack) {
  GunWorld g;
  const ShipState base = g.ship();
  g.world.ships.push_back(base);  // 1: beyond the inputs
  g.world.ships.push_back(base);  // 2: docked
  g.world.ships[2].deck = DeckDocked{0, 0, 1.0};
  g.world.ships.push_back(base);  // 3: riding a launch lane
  g.world.ships[3].launch = LaunchState{};
  g.world.ships.push_back(base);  // 4: dead
  g.world.ships[4].alive = false;
  for (ShipState& s : g.world.ships) {
    s.protection_s = 1.0;
    s.shield = 10.0;
    s.capacitor = 30.0;
    s.since_energy_use_s = 100.0;
  }

  std::vector<StepEvent> events;
  ControlInput input = trigger();
  input.throttle = 0.5;
  const std::vector<ControlInput> inputs(4, input);
  ship_control_phase(g.world, 0.1, std::span(inputs).first(1), events);

  // Beyond the inputs: throttle 0, no shots, but it flies and regenerates.
  EXPECT_EQ(g.world.ships[1].throttle, 0.0);
  EXPECT_NE(g.world.ships[1].motion.position, base.motion.position);
  EXPECT_GT(g.world.ships[1].capacitor, 30.0);
  EXPECT_DOUBLE_EQ(g.world.ships[1].protection_s, 0.9);

  ship_control_phase(g.world, 0.1, inputs, events);
  for (ShipIndex i : {ShipIndex{2}, ShipIndex{3}}) {
    SCOPED_TRACE(i);
    const ShipState& s = g.world.ships[i];
    EXPECT_EQ(s.throttle, 0.5);
    EXPECT_DOUBLE_EQ(s.protection_s, 0.8);
    EXPECT_EQ(s.motion, base.motion);
    EXPECT_EQ(s.shield, 10.0);
    EXPECT_EQ(s.capacitor, 30.0);
  }
  EXPECT_EQ(g.world.ships[4].throttle, base.throttle);
  EXPECT_EQ(g.world.ships[4].protection_s, 1.0);
  EXPECT_EQ(g.world.ships[4].motion, base.motion);

  // Ship 0 fired in the first pass (its guns then cool), ship 1 only once it had an input; the
  // held-back ships never. Firing ended the shooters' protection.
  ASSERT_EQ(g.world.projectiles.size(), 4u);
  const ShipIndex owners[] = {0, 0, 1, 1};
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(g.world.projectiles[k].owner, owners[k]);
  EXPECT_EQ(g.world.ships[0].protection_s, 0.0);
  EXPECT_EQ(g.world.ships[1].protection_s, 0.0);
  EXPECT_EQ(count_events<WeaponFiredEvent>(events), 4u);
}

TEST(ShipControlPhase, FliesWithTheEffectiveDefinitionThenFeelsTheBlackHole) {
  GunWorld g;
  BlackHoleDef hole;
  hole.position = {100.0, 50.0, -520.0};
  g.world.black_hole = hole;
  g.ship().power_engines = 4;

  ControlInput input;
  input.throttle = 1.0;
  input.yaw = 0.5;
  ShipMotion expected = g.ship().motion;
  integrate_ship_flight(expected, effective_flight_def(g.def, g.ship(), g.world.defs.weapons), input, 0.02);
  apply_black_hole_pull(hole, expected, 0.02);
  ASSERT_NE(black_hole_pull_at(hole, expected.position), (Vec3{}));
  g.step(input);
  EXPECT_EQ(testing_support::motion_bits(g.ship().motion), testing_support::motion_bits(expected));
}

TEST(ShipControlShots, LeaveFromTheHardpointTowardTheConvergencePointWithTheShipsVelocity) {
  GunWorld g;
  g.ship().motion.orientation = quat_from_axis_angle({0.0, 1.0, 0.0}, 0.3);
  ControlInput input = trigger();
  input.throttle = 1.0;
  g.step(input);
  ASSERT_EQ(g.world.projectiles.size(), 2u);
  const ShipState& ship = g.ship();
  const Quat& q = ship.motion.orientation;
  for (size_t h = 0; h < 2; ++h) {
    SCOPED_TRACE(h);
    const Projectile& p = g.world.projectiles[h];
    const Vec3 offset = g.def.hardpoints[h].offset_m;
    EXPECT_EQ(p.weapon_id, "cannon");
    EXPECT_EQ(p.owner, 0u);
    EXPECT_FALSE(p.homing_target.has_value());
    EXPECT_EQ(p.age_s, 0.0);
    expect_near(p.position, vadd(ship.motion.position, quat_rotate(q, offset)), 1e-9);
    // No spread: straight at the point 175 m ahead on the nose line, plus the ship's velocity.
    const Vec3 aim = vnormalize_or(vsub(Vec3{0.0, 0.0, -g.def.convergence_m}, offset), {});
    expect_near(vsub(p.velocity, ship.motion.velocity), vscale(quat_rotate(q, aim), 600.0), 1e-9);
  }
}

TEST(ShipControlShots, SpreadDrawsTwoNumbersPerShotAndStaysInItsCone) {
  WeaponDef scatter = cannon();
  scatter.spread_deg = 4.0;
  GunWorld a(60.0, scatter);
  GunWorld b(60.0, scatter);
  const uint64_t seed = a.world.rng_state;
  a.step(trigger());
  b.step(trigger());
  // Two shots, two draws each, the same shots from the same state.
  uint64_t expected_state = seed;
  for (int k = 0; k < 4; ++k) expected_state = xorshift64_next(expected_state);
  EXPECT_EQ(a.world.rng_state, expected_state);
  EXPECT_EQ(a.world.projectiles, b.world.projectiles);

  const ShipState& ship = a.ship();
  for (size_t h = 0; h < 2; ++h) {
    const Vec3 offset = a.def.hardpoints[h].offset_m;
    const Vec3 aim = quat_rotate(ship.motion.orientation,
                                 vnormalize_or(vsub(Vec3{0.0, 0.0, -a.def.convergence_m}, offset), {}));
    const Vec3 shot = vsub(a.world.projectiles[h].velocity, ship.motion.velocity);
    EXPECT_NEAR(vlength(shot), 600.0, 1e-9);
    EXPECT_LE(vangle(shot, aim) * kRadToDeg, 4.0 + 1e-9);
    EXPECT_GT(vangle(shot, aim), 0.0);
  }

  // A world whose generator is 0 draws 0: every shot flies straight at the convergence point.
  GunWorld zero(60.0, scatter);
  zero.world.rng_state = 0;
  zero.step(trigger());
  const Vec3 aim0 = quat_rotate(zero.ship().motion.orientation,
                                vnormalize_or(vsub(Vec3{0.0, 0.0, -175.0}, Vec3{-2.0, 0.0, 0.0}), {}));
  expect_near(vsub(zero.world.projectiles[0].velocity, zero.ship().motion.velocity), vscale(aim0, 600.0), 1e-9);
}

TEST(ShipControlShots, CarryThePilotsLagAllowanceHeldToAFifthOfASecond) {
  const double kInf = std::numeric_limits<double>::infinity();
  const std::pair<double, double> cases[] = {{0.0, 0.0},  {0.12, 0.12}, {0.2, 0.2},  {0.35, 0.2},
                                             {-0.1, 0.0}, {kNaN, 0.0},   {kInf, 0.2}};
  for (const auto& [rewind, carried] : cases) {
    SCOPED_TRACE(rewind);
    GunWorld g;
    g.ship().shot_rewind_s = rewind;
    g.step(trigger());
    ASSERT_EQ(g.world.projectiles.size(), 2u);
    EXPECT_EQ(g.world.projectiles[0].rewind_s, carried);
    EXPECT_EQ(g.world.projectiles[1].rewind_s, carried);
  }
}

TEST(HardpointAim, TurnsTheNoseOntoTheConvergencePoint) {
  const Vec3 nose{0.0, 0.0, -1.0};
  // Already on the nose line, or sitting on the point itself: no turn.
  EXPECT_EQ(hardpoint_aim_rotation({0.0, 0.0, -3.0}, 150.0), Quat{});
  EXPECT_EQ(hardpoint_aim_rotation({0.0, 0.0, -150.0}, 150.0), Quat{});
  // The point behind the hardpoint: a half turn about -Y.
  expect_near(quat_rotate(hardpoint_aim_rotation({0.0, 0.0, -200.0}, 150.0), nose), {0.0, 0.0, 1.0}, 1e-12);
  expect_near(quat_rotate(hardpoint_aim_rotation({0.0, 0.0, -200.0}, 150.0), {1.0, 0.0, 0.0}), {-1.0, 0.0, 0.0},
              1e-12);
  // Off the nose line: the nose lands on the direction to the point.
  const Vec3 offset{3.0, -1.5, 2.0};
  const Vec3 aim = vnormalize_or(vsub(Vec3{0.0, 0.0, -150.0}, offset), {});
  expect_near(quat_rotate(hardpoint_aim_rotation(offset, 150.0), nose), aim, 1e-12);
}

}  // namespace
}  // namespace world_ship_control_test
}  // namespace hv::sim
