// Capital ion cannons: the cone seen from each part's own seat, the charge that any target keeps
// running and a lost target or part resets, the cooldown that only pauses it, and the burst of
// bolts with their own scatter, shot ids and one event.
#include "hv_sim/world/ion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hv_sim/tests/world/capital_support.hpp"
#include "hv_sim/world/capital_weapons.hpp"

namespace hv::sim {
namespace world_ion_test {
namespace {

using namespace capital_testing;

constexpr ShipIndex kIonship = 0;
constexpr size_t kStarboardIon = 0;
constexpr size_t kPortIon = 1;
constexpr double kDt = 0.25;
const Vec3 kStarboardSeat{100.0, 0.0, 0.0};
const Vec3 kPortSeat{-100.0, 0.0, 0.0};

// A capital at the origin, nose along -Z, with an ion cannon 100 m out on either beam.
ShipDef ionship_def(uint32_t burst = 3) {
  ShipDef d = capital_def("ionship");
  d.capital->parts = {part("ion_s", PartKind::ion, kStarboardSeat), part("ion_p", PartKind::ion, kPortSeat)};
  IonDef ion;
  ion.weapon = "ion";
  ion.half_angle_deg = 20.0;
  ion.range_m = 1000.0;
  ion.telegraph_s = 0.5;
  ion.cooldown_s = 2.0;
  ion.burst = burst;
  d.capital->ion = ion;
  return d;
}

// The ionship (team 1) and an enemy fighter 300 m straight ahead of the starboard cannon, which
// the port cannon sees 34 degrees off its nose, outside its 20 degree cone.
SimWorld ion_world(uint32_t burst = 3) {
  SimWorld world;
  world.rng_state = 0x2545f4914f6cdd1dull;
  world.next_shot_id = 7;
  world.defs.ships["ionship"] = ionship_def(burst);
  world.defs.ships["fighter"] = fighter_def();
  world.defs.weapons["ion"] = shot_weapon("ion", 400.0, 1.0, 2.0);
  world.ships.push_back(live_ship(world.defs.ships["ionship"], {}, 1));
  world.ships.push_back(live_ship(world.defs.ships["fighter"], {100.0, 0.0, -300.0}, 2));
  return world;
}

std::vector<StepEvent> step(SimWorld& world, int steps = 1) {
  std::vector<StepEvent> events;
  for (int k = 0; k < steps; ++k) step_capital_weapons(world, kDt, events);
  return events;
}

const CapitalState& state_of(const SimWorld& world) { return *world.ships[kIonship].capital; }

TEST(IonCannon, ABurstOfThreeGivesThreeShotsWithTheirOwnScatterAndOneEvent) {
  SimWorld world = ion_world();
  world.ships[kIonship].motion.velocity = {0.0, 0.0, -20.0};
  world.ships[1].motion.velocity = {40.0, 0.0, -20.0};
  EXPECT_TRUE(step(world).empty());
  EXPECT_EQ(state_of(world).ion_charge_s[kStarboardIon], kDt);
  EXPECT_EQ(state_of(world).ion_charge_s[kPortIon], 0.0);

  uint64_t rng = world.rng_state;
  const std::vector<StepEvent> events = step(world);
  EXPECT_EQ(events, (std::vector<StepEvent>{WeaponFiredEvent{kIonship}}));
  ASSERT_EQ(world.projectiles.size(), 3u);
  // 300 m at 400 m/s: 0.75 s of lead at 40 m/s across.
  const Vec3 aim = vnormalize_or(Vec3{30.0, 0.0, -300.0}, {});
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const double u1 = next_uniform(rng);
    next_uniform(rng);
    const Projectile& bolt = world.projectiles[k];
    EXPECT_EQ(bolt.shot_id, 8u + k);
    EXPECT_EQ(bolt.weapon_id, "ion");
    EXPECT_EQ(bolt.owner, kIonship);
    EXPECT_EQ(bolt.position, kStarboardSeat);
    const Vec3 relative = vsub(bolt.velocity, {0.0, 0.0, -20.0});
    EXPECT_NEAR(vlength(relative), 400.0, 1e-9);
    EXPECT_NEAR(degrees_between(relative, aim), std::sqrt(u1) * 2.0, 1e-5);
  }
  EXPECT_EQ(world.rng_state, rng);  // two draws per bolt
  EXPECT_EQ(world.next_shot_id, 10u);
  EXPECT_NE(world.projectiles[0].velocity, world.projectiles[1].velocity);
  EXPECT_EQ(state_of(world).ion_charge_s[kStarboardIon], 0.0);
  EXPECT_EQ(state_of(world).ion_cooldown_s[kStarboardIon], 2.0);
}

TEST(IonCannon, ABurstOfNoneStillFiresItsEvent) {
  SimWorld world = ion_world(0);
  const uint64_t rng = world.rng_state;
  EXPECT_EQ(step(world, 2), (std::vector<StepEvent>{WeaponFiredEvent{kIonship}}));
  EXPECT_TRUE(world.projectiles.empty());
  EXPECT_EQ(world.rng_state, rng);
  EXPECT_EQ(state_of(world).ion_cooldown_s[kStarboardIon], 2.0);
}

TEST(IonCannon, TheChargeFollowsAnyTargetAndResetsWithoutOne) {
  SimWorld world = ion_world();
  world.defs.ships["ionship"].capital->ion->telegraph_s = 1.0;
  step(world, 2);
  EXPECT_EQ(state_of(world).ion_charge_s[kStarboardIon], 0.5);

  // Another ship takes the first's place in the cone: the charge runs on.
  world.ships[1].alive = false;
  world.ships.push_back(live_ship(world.defs.ships["fighter"], {120.0, 0.0, -500.0}, 2));
  step(world);
  EXPECT_EQ(state_of(world).ion_charge_s[kStarboardIon], 0.75);

  // Out of range, the cone is empty: the charge starts again.
  world.ships[2].motion.position = {100.0, 0.0, -1200.0};
  step(world);
  EXPECT_EQ(state_of(world).ion_charge_s[kStarboardIon], 0.0);
}

TEST(IonCannon, ACooldownPausesTheChargeAndALostPartDropsIt) {
  SimWorld world = ion_world();
  world.defs.ships["ionship"].capital->ion->telegraph_s = 1.0;
  step(world, 2);
  world.ships[kIonship].capital->ion_cooldown_s[kStarboardIon] = 0.5;
  step(world);
  EXPECT_EQ(state_of(world).ion_charge_s[kStarboardIon], 0.5);  // held while cooling
  EXPECT_EQ(state_of(world).ion_cooldown_s[kStarboardIon], 0.25);
  step(world);  // the cooldown runs out first, so the charge goes on in this step
  EXPECT_EQ(state_of(world).ion_charge_s[kStarboardIon], 0.75);

  world.ships[kIonship].capital->part_hp[kStarboardIon] = 0.0;
  world.ships[kIonship].capital->ion_cooldown_s[kStarboardIon] = 1.0;
  EXPECT_TRUE(step(world, 8).empty());
  EXPECT_EQ(state_of(world).ion_charge_s[kStarboardIon], 0.0);
  EXPECT_EQ(state_of(world).ion_cooldown_s[kStarboardIon], 0.0);  // still cools down
}

TEST(IonCannon, EachCannonSeesItsOwnConeAndFiresAtItsOwnNearestTarget) {
  SimWorld world = ion_world(1);
  // One fighter ahead of each cannon, each outside the other cannon's cone.
  world.ships.push_back(live_ship(world.defs.ships["fighter"], {-100.0, 0.0, -400.0}, 2));
  // A third, straight ahead of the hull's centre and far out, is in both cones but nearest to
  // neither.
  world.ships.push_back(live_ship(world.defs.ships["fighter"], {0.0, 0.0, -900.0}, 2));
  EXPECT_TRUE(step(world).empty());
  EXPECT_EQ(step(world), (std::vector<StepEvent>{WeaponFiredEvent{kIonship}, WeaponFiredEvent{kIonship}}));
  ASSERT_EQ(world.projectiles.size(), 2u);
  EXPECT_EQ(world.projectiles[0].position, kStarboardSeat);
  EXPECT_EQ(world.projectiles[1].position, kPortSeat);
  EXPECT_LT(degrees_between(world.projectiles[0].velocity, {0.0, 0.0, -1.0}), 2.0 + 1e-9);
  EXPECT_LT(degrees_between(world.projectiles[1].velocity, {0.0, 0.0, -1.0}), 2.0 + 1e-9);

  // Without the port fighter the port cannon charges at the far one instead.
  SimWorld far = ion_world(1);
  far.ships.push_back(live_ship(far.defs.ships["fighter"], {0.0, 0.0, -900.0}, 2));
  step(far);
  EXPECT_EQ(far.ships[kIonship].capital->ion_charge_s[kPortIon], kDt);
  far.ships[2].motion.position = {-100.0, 0.0, 900.0};  // astern of both: gone from every cone
  step(far);
  EXPECT_EQ(far.ships[kIonship].capital->ion_charge_s[kPortIon], 0.0);
}

}  // namespace
}  // namespace world_ion_test
}  // namespace hv::sim
