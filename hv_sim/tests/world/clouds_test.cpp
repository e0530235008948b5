// Clouds drifting and expiring; the chaff launcher's press, latch and reload, the locks it breaks
// and the missiles it pulls off into its cloud.
#include "hv_sim/world/clouds.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hv_sim/tests/world/sight_support.hpp"

namespace hv::sim {
namespace world_clouds_test {
namespace {

using testing_support::add_ship;
using testing_support::bare_world;

TEST(VapourClouds, DriftAgeAndVanishWhenTheirLifetimeIsReached) {
  SimWorld world;
  VapourCloud smoke;
  smoke.velocity = {2.0, 0.0, -1.0};
  smoke.sight_s = 20.0;
  VapourCloud brief;
  brief.sight_s = 1.0;
  VapourCloud broken;
  broken.sight_s = std::numeric_limits<double>::quiet_NaN();
  VapourCloud last;
  last.sight_s = 60.0;
  last.owner = 7;
  world.vapour_clouds = {smoke, brief, broken, last};

  for (int k = 1; k <= 39; ++k) {
    vapour_cloud_phase(world, 0.5);
    if (k == 1) {
      ASSERT_EQ(world.vapour_clouds.size(), 3u);  // the NaN lifetime goes at once
    }
  }
  // Present after its 39th phase, the others keeping their order.
  ASSERT_EQ(world.vapour_clouds.size(), 2u);
  EXPECT_EQ(world.vapour_clouds[0].age_s, 19.5);
  EXPECT_EQ(world.vapour_clouds[0].position, (Vec3{39.0, 0.0, -19.5}));
  EXPECT_EQ(world.vapour_clouds[1].owner, 7u);
  // Gone in its 40th, when its age reaches 20.
  vapour_cloud_phase(world, 0.5);
  ASSERT_EQ(world.vapour_clouds.size(), 1u);
  EXPECT_EQ(world.vapour_clouds[0].owner, 7u);
}

// A world of a launcher ship (0), an enemy locked on it (1) and a bystander (2).
struct ChaffWorld {
  SimWorld world = bare_world();
  ChaffDef chaff;

  ChaffWorld() {
    chaff.count = 3;
    chaff.cooldown_s = 1.0;
    chaff.cloud_s = 5.0;
    chaff.decoy_min_m = 100.0;
    chaff.offset_m = {0.0, -2.0, 4.0};
    ShipDef launcher = testing_support::bare_ship_def("flare");
    launcher.chaff = chaff;
    world.defs.ships["flare"] = launcher;

    add_ship(world, {10.0, 20.0, 30.0});
    world.ships[0].class_name = "flare";
    world.ships[0].chaff_left = chaff.count;
    // Turned a quarter to the left: its tail (+z) points along +x.
    world.ships[0].motion.orientation = quat_from_axis_angle({0.0, 1.0, 0.0}, 0.5 * kPi);
    world.ships[0].motion.velocity = {0.0, 0.0, -100.0};
    add_ship(world, {500.0, 0.0, 0.0});
    add_ship(world, {-500.0, 0.0, 0.0});

    WeaponDef missile;
    missile.id = "dart_missile";
    missile.lifetime_s = 10.0;
    missile.guidance = Guidance{};
    world.defs.weapons[missile.id] = missile;
    WeaponDef rocket;
    rocket.id = "rocket";
    rocket.lifetime_s = 10.0;
    world.defs.weapons[rocket.id] = rocket;
  }

  std::vector<StepEvent> step(bool chaff_button, double dt = 0.25) {
    std::vector<ControlInput> inputs(world.ships.size());
    inputs[0].chaff = chaff_button;
    std::vector<StepEvent> events;
    chaff_phase(world, dt, inputs, events);
    return events;
  }
};

TEST(Chaff, OneCloudPerPressAfterTheReload) {
  ChaffWorld w;
  const std::vector<StepEvent> first = w.step(true);
  ASSERT_EQ(first, (std::vector<StepEvent>{CountermeasureEvent{0}}));
  const ShipState& ship = w.world.ships[0];
  EXPECT_EQ(ship.chaff_left, 2u);
  EXPECT_TRUE(ship.chaff_latch);
  EXPECT_EQ(ship.chaff_cooldown_s, 1.0);
  ASSERT_EQ(w.world.vapour_clouds.size(), 1u);
  const VapourCloud& cloud = w.world.vapour_clouds[0];
  EXPECT_EQ(cloud.owner, 0u);
  // The offset turned with the ship: its +z (aft) now points along +x.
  EXPECT_NEAR(cloud.position[0], 14.0, 1e-12);
  EXPECT_NEAR(cloud.position[1], 18.0, 1e-12);
  EXPECT_NEAR(cloud.position[2], 30.0, 1e-12);
  EXPECT_EQ(cloud.velocity, (Vec3{0.0, 0.0, -30.0}));
  EXPECT_EQ(cloud.sight_s, 5.0);
  EXPECT_EQ(cloud.age_s, 0.0);
  EXPECT_EQ(cloud.radius_m, 0.0);
  EXPECT_EQ(cloud.sensor_s, 0.0);

  // Held down, nothing more; released and pressed before the reload, nothing either.
  struct Step {
    bool button;
    bool releases;
  };
  const Step steps[] = {{true, false}, {false, false}, {true, false}, {false, false}, {true, true}};
  for (const Step& s : steps) EXPECT_EQ(w.step(s.button).size(), s.releases ? 1u : 0u);
  EXPECT_EQ(w.world.ships[0].chaff_left, 1u);
  EXPECT_EQ(w.world.vapour_clouds.size(), 2u);
}

TEST(Chaff, EmptyDeadOrUnequippedShipsReleaseNothing) {
  ChaffWorld w;
  w.world.ships[0].chaff_left = 0;
  EXPECT_TRUE(w.step(true).empty());
  EXPECT_FALSE(w.world.ships[0].chaff_latch);  // no release, no latch

  w.world.ships[0].chaff_left = 1;
  w.world.ships[0].alive = false;
  EXPECT_TRUE(w.step(true).empty());
  EXPECT_TRUE(w.world.vapour_clouds.empty());

  // A class without a launcher keeps its timer; a ship without an input counts down and lets go.
  w.world.ships[1].chaff_cooldown_s = 3.0;
  w.world.ships[0].alive = true;
  w.world.ships[0].chaff_cooldown_s = 3.0;
  w.world.ships[0].chaff_latch = true;
  std::vector<StepEvent> events;
  chaff_phase(w.world, 0.5, {}, events);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(w.world.ships[1].chaff_cooldown_s, 3.0);
  EXPECT_EQ(w.world.ships[0].chaff_cooldown_s, 2.5);
  EXPECT_FALSE(w.world.ships[0].chaff_latch);
  // The collision cooldown is the step's own phase, not the launcher's.
  w.world.ships[0].collision_cooldown_s = 1.0;
  w.step(false);
  EXPECT_EQ(w.world.ships[0].collision_cooldown_s, 1.0);
}

TEST(Chaff, LocksOnTheShipStartOver) {
  ChaffWorld w;
  w.world.ships[1].lock_target = 0;
  w.world.ships[1].lock_timer_s = 0.8;
  w.world.ships[2].lock_target = 1;
  w.world.ships[2].lock_timer_s = 0.6;
  w.world.ships[0].lock_target = 0;
  w.world.ships[0].lock_timer_s = 0.4;  // its own (odd) lock on itself is not another ship's
  w.step(true);
  EXPECT_EQ(w.world.ships[1].lock_target, 0u);
  EXPECT_EQ(w.world.ships[1].lock_timer_s, 0.0);
  EXPECT_EQ(w.world.ships[2].lock_timer_s, 0.6);
  EXPECT_EQ(w.world.ships[0].lock_timer_s, 0.4);
}

TEST(Chaff, DecoysGuidedMissilesFromBeyondTheMinimumRange) {
  ChaffWorld w;
  const Vec3 ship = w.world.ships[0].motion.position;
  auto missile = [&](std::optional<ShipIndex> target, double distance, const char* weapon = "dart_missile") {
    Projectile p;
    p.homing_target = target;
    p.weapon_id = weapon;
    p.position = vadd(ship, Vec3{0.0, distance, 0.0});
    p.velocity = {0.0, -300.0, 0.0};
    p.age_s = 2.0;
    w.world.projectiles.push_back(p);
  };
  missile(0, 100.0);                            // 0: exactly at decoy_min_m: keeps its target
  missile(0, std::nextafter(100.0, 200.0));     // 1: just beyond: decoyed
  missile(1, 500.0);                            // 2: homing on another ship
  missile(std::nullopt, 500.0);                 // 3: not homing
  missile(0, 500.0, "rocket");                  // 4: homing but unguided weapon
  missile(0, 4000.0);                           // 5: too far to reach the cloud in its lifetime
  const std::vector<Projectile> before = w.world.projectiles;
  w.step(true);
  const std::vector<Projectile>& after = w.world.projectiles;
  const Vec3 cloud = w.world.vapour_clouds.at(0).position;

  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[2], before[2]);
  EXPECT_EQ(after[3], before[3]);
  EXPECT_EQ(after[4], before[4]);

  const Projectile& decoyed = after[1];
  EXPECT_EQ(decoyed.homing_target, std::nullopt);
  const Vec3 to_cloud = vsub(cloud, decoyed.position);
  const double l = vlength(to_cloud);
  EXPECT_NEAR(vlength(decoyed.velocity), 300.0, 1e-9);
  EXPECT_NEAR(vdot(vdiv(decoyed.velocity, 300.0), vdiv(to_cloud, l)), 1.0, 1e-12);
  // It expires on arrival at the cloud.
  EXPECT_DOUBLE_EQ(decoyed.age_s, 10.0 - l / 300.0);

  // The far one flies at the cloud but cannot get there before it would have expired anyway.
  EXPECT_EQ(after[5].homing_target, std::nullopt);
  EXPECT_EQ(after[5].age_s, 2.0);
}

TEST(Chaff, AStillMissileKeepsItsAge) {
  ChaffWorld w;
  Projectile p;
  p.homing_target = 0;
  p.weapon_id = "dart_missile";
  p.position = {10.0, 220.0, 30.0};
  p.age_s = 1.0;
  w.world.projectiles = {p};
  w.step(true);
  // Its speed counts as 1e-6 m/s: it is pointed at the cloud at that speed and, the cloud being
  // ages away at it, keeps its age.
  EXPECT_EQ(w.world.projectiles[0].homing_target, std::nullopt);
  EXPECT_EQ(w.world.projectiles[0].age_s, 1.0);
  EXPECT_NEAR(vlength(w.world.projectiles[0].velocity), 1e-6, 1e-18);
}

}  // namespace
}  // namespace world_clouds_test
}  // namespace hv::sim
