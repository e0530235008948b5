// Projectiles in flight: guidance and lost locks, motion and the black hole, expiry, and the last
// phase of the step with its missile aims.
#include "hv_sim/world/projectiles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "hv_sim/maps/crack.hpp"
#include "hv_sim/tests/world/projectile_support.hpp"
#include "hv_sim/world/capital_state.hpp"
#include "hv_sim/world/gravity.hpp"

namespace hv::sim {
namespace world_projectiles_test {
namespace {

using projectile_testing::add_ship;
using projectile_testing::events_of;
using projectile_testing::expect_near;
using projectile_testing::kDt;
using projectile_testing::projectile_world;
using projectile_testing::step_tail;

// The missile seeks within 45 degrees and turns 36 degrees a second: 9 degrees in one step.
constexpr double kMaxTurnDeg = 9.0;

double degrees_between(const Vec3& a, const Vec3& b) { return vangle(a, b) * kRadToDeg; }

// A point `distance` metres from the origin, `degrees` to the right of -z.
Vec3 off_nose(double degrees, double distance) {
  const double a = degrees * kDegToRad;
  return {distance * std::sin(a), 0.0, -distance * std::cos(a)};
}

// Ship 0 far behind, ship 1 the target at `target`, and a missile of ship 0 at the origin flying
// along -z at 100 m/s, homing on ship 1.
SimWorld missile_world(const Vec3& target) {
  SimWorld world = projectile_world();
  add_ship(world, {0.0, 0.0, 3000.0});
  add_ship(world, target);
  Projectile missile;
  missile.weapon_id = "missile";
  missile.homing_target = 1;
  missile.velocity = {0.0, 0.0, -100.0};
  missile.shot_id = 1;
  world.projectiles = {missile};
  return world;
}

// ---- guidance ----

TEST(Projectiles, AGuidedMissileTurnsTowardItsTargetAtItsTurnRateKeepingItsSpeed) {
  // 20 degrees off the nose: one step's turn of 9 degrees.
  SimWorld world = missile_world(off_nose(20.0, 500.0));
  step_tail(world);
  ASSERT_EQ(world.projectiles.size(), 1u);
  const Projectile& turned = world.projectiles[0];
  EXPECT_EQ(turned.homing_target, 1u);
  EXPECT_NEAR(degrees_between(turned.velocity, {0.0, 0.0, -1.0}), kMaxTurnDeg, 1e-9);
  EXPECT_NEAR(degrees_between(turned.velocity, off_nose(20.0, 1.0)), 20.0 - kMaxTurnDeg, 1e-9);
  EXPECT_NEAR(vlength(turned.velocity), 100.0, 1e-9);
  expect_near(turned.position, vscale(turned.velocity, kDt), 1e-12);  // moved along the new heading
  EXPECT_DOUBLE_EQ(turned.age_s, kDt);

  // 5 degrees off: within one step's turn, so it points straight at the target.
  world = missile_world(off_nose(5.0, 500.0));
  step_tail(world);
  expect_near(world.projectiles[0].velocity, vscale(off_nose(5.0, 1.0), 100.0), 1e-9);
}

TEST(Projectiles, AMissileThatLosesItsLockFliesStraightAndNeverReacquires) {
  struct Case {
    const char* what;
    std::function<void(SimWorld&)> spoil;
  };
  const Vec3 target = off_nose(20.0, 500.0);
  const Vec3 midway = vscale(target, 0.5);
  const Case cases[] = {
      {"target dead", [](SimWorld& w) { w.ships[1].alive = false; }},
      {"target landing", [](SimWorld& w) { w.ships[1].deck = DeckLanding{}; }},
      {"target docked", [](SimWorld& w) { w.ships[1].deck = DeckDocked{}; }},
      {"target launching", [](SimWorld& w) { w.ships[1].launch = LaunchState{}; }},
      {"target behind a column",
       [&](SimWorld& w) {
         auto crack = std::make_shared<CrackDef>();
         crack->gap_m = 2000.0;
         crack->moon_radius_m = 1e5;
         crack->columns = {ColumnDef{midway[0], midway[2], 10.0}};
         w.crack_geometry = crack;
       }},
      {"target behind a vapour cloud",
       [&](SimWorld& w) {
         VapourCloud cloud;
         cloud.position = midway;
         cloud.radius_m = 20.0;
         cloud.sight_s = 30.0;
         cloud.sensor_s = 10.0;
         w.vapour_clouds = {cloud};
       }},
      {"target outside the seeker cone", [](SimWorld& w) { w.ships[1].motion.position = off_nose(60.0, 500.0); }},
      {"no such ship", [](SimWorld& w) { w.projectiles[0].homing_target = 7; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimWorld world = missile_world(target);
    c.spoil(world);
    step_tail(world);
    ASSERT_EQ(world.projectiles.size(), 1u);
    EXPECT_EQ(world.projectiles[0].homing_target, std::nullopt);
    EXPECT_EQ(world.projectiles[0].velocity, (Vec3{0.0, 0.0, -100.0}));

    // Back in a world where the target is in plain sight inside the cone, it still flies blind.
    SimWorld clear = missile_world(target);
    clear.projectiles = world.projectiles;
    step_tail(clear);
    ASSERT_EQ(clear.projectiles.size(), 1u);
    EXPECT_EQ(clear.projectiles[0].homing_target, std::nullopt);
    EXPECT_EQ(clear.projectiles[0].velocity, (Vec3{0.0, 0.0, -100.0}));
  }

  // A target still on its deck approach is fair game.
  SimWorld world = missile_world(target);
  world.ships[1].deck = DeckApproach{};
  step_tail(world);
  EXPECT_EQ(world.projectiles[0].homing_target, 1u);
  EXPECT_NEAR(degrees_between(world.projectiles[0].velocity, {0.0, 0.0, -1.0}), kMaxTurnDeg, 1e-9);
}

TEST(Projectiles, ATargetStraightBehindAWideSeekerGivesNoPlaneToTurnIn) {
  SimWorld world = missile_world({0.0, 0.0, 500.0});
  world.defs.weapons["missile"].guidance->seeker_cone_deg = 180.0;
  step_tail(world);
  ASSERT_EQ(world.projectiles.size(), 1u);
  EXPECT_EQ(world.projectiles[0].homing_target, 1u);  // 180 degrees is inside the cone
  EXPECT_EQ(world.projectiles[0].velocity, (Vec3{0.0, 0.0, -100.0}));
}

TEST(Projectiles, AMissileAimedAtACapitalPartSteersForThePartWhileItStands) {
  // A capital turned about by 180 degrees 500 m ahead: its part at (40, 0, 0) in its own frame
  // lies at (-40, 0, -500).
  SimWorld world = missile_world({0.0, 0.0, -500.0});
  ShipDef hulk = projectile_testing::dart_def();
  hulk.id = "hulk";
  hulk.ship_class = ShipClass::capital;
  hulk.hit_radius_m = 60.0;
  CapitalDef capital;
  PartDef part;
  part.id = "gun_deck";
  part.kind = PartKind::turret;
  part.hp = 100.0;
  part.offset_m = {40.0, 0.0, 0.0};
  part.radius_m = 5.0;
  capital.parts = {part};
  hulk.capital = capital;
  world.defs.ships["hulk"] = hulk;
  world.ships[1].class_name = "hulk";
  world.ships[1].capital = build_capital_part_state(capital);
  world.ships[1].motion.orientation = quat_from_axis_angle({0.0, 1.0, 0.0}, kPi);
  world.missile_part_aims = {{1, 0}};
  const SimWorld start = world;

  step_tail(world);
  ASSERT_EQ(world.projectiles.size(), 1u);
  expect_near(world.projectiles[0].velocity, vscale(vnormalize_or({-40.0, 0.0, -500.0}, {}), 100.0), 1e-9);
  EXPECT_EQ(world.missile_part_aims.size(), 1u);

  struct Case {
    const char* what;
    std::function<void(SimWorld&)> change;
  };
  const Case to_centre[] = {
      {"part destroyed", [](SimWorld& w) { w.ships[1].capital->part_hp[0] = 0.0; }},
      {"no aim for this shot", [](SimWorld& w) { w.missile_part_aims = {{2, 0}}; }},
      {"aim beyond the part list", [](SimWorld& w) { w.missile_part_aims = {{1, 5}}; }},
  };
  for (const Case& c : to_centre) {
    SCOPED_TRACE(c.what);
    SimWorld copy = start;
    c.change(copy);
    const auto aims = copy.missile_part_aims;
    step_tail(copy);
    ASSERT_EQ(copy.projectiles.size(), 1u);
    EXPECT_EQ(copy.projectiles[0].homing_target, 1u);
    expect_near(copy.projectiles[0].velocity, {0.0, 0.0, -100.0}, 1e-9);
    // Only shots still in flight keep their aims.
    EXPECT_EQ(copy.missile_part_aims.size(), aims.contains(1) ? 1u : 0u);
  }
}

// ---- motion and life ----

TEST(Projectiles, TheBlackHolePullsOnProjectilesBeforeTheyMove) {
  SimWorld world = projectile_world();
  world.black_hole.emplace();
  world.black_hole->position = {0.0, 0.0, 0.0};
  Projectile p;
  p.weapon_id = "gun";
  p.position = {0.0, 0.0, 500.0};
  p.velocity = {100.0, 0.0, 0.0};
  world.projectiles = {p};
  step_tail(world);
  const Vec3 pull = black_hole_pull_at(*world.black_hole, p.position);
  ASSERT_LT(pull[2], 0.0);
  const Vec3 velocity = vadd(p.velocity, vscale(pull, kDt));
  ASSERT_EQ(world.projectiles.size(), 1u);
  EXPECT_EQ(world.projectiles[0].velocity, velocity);
  EXPECT_EQ(world.projectiles[0].position, vadd(p.position, vscale(velocity, kDt)));
}

TEST(Projectiles, ProjectilesLiveWhileTheirAgeIsBelowTheirLifetimeAndKeepTheirOrder) {
  SimWorld world = projectile_world();
  add_ship(world, {0.0, 0.0, 1000.0});
  auto gun_shot = [](uint32_t id, double age_s) {
    Projectile p;
    p.weapon_id = "gun";
    p.position = {100.0 * id, 0.0, 0.0};
    p.velocity = {0.0, 100.0, 0.0};
    p.age_s = age_s;
    p.shot_id = id;
    return p;
  };
  // The gun's rounds live 2 s; each step is 0.25 s.
  world.projectiles = {gun_shot(1, 1.0), gun_shot(2, 1.75), gun_shot(3, 1.75 - 0.0001), gun_shot(4, 0.0)};
  const auto events = step_tail(world);
  EXPECT_TRUE(events.empty());
  ASSERT_EQ(world.projectiles.size(), 3u);
  EXPECT_EQ(world.projectiles[0].shot_id, 1u);
  EXPECT_EQ(world.projectiles[1].shot_id, 3u);  // 0.0001 s left
  EXPECT_EQ(world.projectiles[2].shot_id, 4u);
}

TEST(Projectiles, ALaterProjectileSeesWhatTheEarlierOnesDid) {
  // Two rounds through a ship that the first one kills: the second flies on through where it was.
  SimWorld world = projectile_world();
  add_ship(world, {0.0, 0.0, 1000.0});
  add_ship(world, {0.0, 0.0, 0.0});
  world.ships[1].shield = 0.0;
  world.ships[1].shield_rear = 0.0;
  world.ships[1].hull = 10.0;
  world.projectiles = {projectile_testing::shot("gun", 0, {0.0, 0.0, 50.0}, {0.0, 0.0, -50.0}, 1),
                       projectile_testing::shot("gun", 0, {0.0, 1.0, 50.0}, {0.0, 1.0, -50.0}, 2)};
  const auto events = step_tail(world);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<HitEvent>(events[0]).victim, 1u);
  EXPECT_EQ(events[1], StepEvent(KillEvent{1, 0, "gun"}));
  ASSERT_EQ(world.projectiles.size(), 1u);
  EXPECT_EQ(world.projectiles[0].shot_id, 2u);
}

// ---- the end of the step ----

TEST(Projectiles, TheLastPhaseKeepsTheAimsOfShotsInFlightAndAdvancesTheClock) {
  struct Case {
    const char* what;
    std::vector<uint32_t> in_flight;
    std::map<uint32_t, uint64_t> aims;
    std::map<uint32_t, uint64_t> kept;
  };
  const Case cases[] = {
      {"some still fly", {7, 2}, {{1, 0}, {2, 3}, {5, 1}}, {{2, 3}}},
      {"none fly", {}, {{1, 0}, {2, 3}}, {}},
      {"no aims", {4}, {}, {}},
      {"all fly", {3, 1}, {{1, 2}, {3, 4}}, {{1, 2}, {3, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimWorld world;
    world.time_s = 10.0;
    for (const uint32_t id : c.in_flight) {
      Projectile p;
      p.shot_id = id;
      world.projectiles.push_back(p);
    }
    world.missile_part_aims = c.aims;
    std::vector<StepEvent> events = {WeaponFiredEvent{3}, DetonationEvent{1, {1.0, 2.0, 3.0}}};
    const std::vector<StepEvent> expected = events;
    EXPECT_EQ(finish_step(world, kDt, events), expected);
    EXPECT_EQ(world.missile_part_aims, c.kept);
    EXPECT_EQ(world.time_s, 10.25);
    EXPECT_EQ(world.projectiles.size(), c.in_flight.size());
  }
}

}  // namespace
}  // namespace world_projectiles_test
}  // namespace hv::sim
