// Ships against the map's obstacle spheres and the wreck's capsules: push-outs and impacts, ski
// suction, and ships wedged between several obstacles placed, slid or backed up.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hv_sim/tests/world/collision_support.hpp"
#include "hv_sim/world/collision_geometry.hpp"
#include "hv_sim/world/collisions.hpp"

namespace hv::sim {
namespace world_obstacle_collisions_test {
namespace {

using testing_support::add_def;
using testing_support::add_ship_state;
using testing_support::expect_vec_near;
using testing_support::resting_ship;
using testing_support::sphere_fighter;

constexpr double kDt = 0.1;

// A world of one sphere fighter of radius 1 (see sphere_fighter) at `position`.
SimWorld world_with_ship(const Vec3& position, const Vec3& velocity = {}) {
  SimWorld world;
  const ShipDef def = sphere_fighter();
  add_def(world, def);
  ShipState ship = resting_ship(def, position);
  ship.motion.velocity = velocity;
  add_ship_state(world, ship);
  return world;
}

// Spheres of radius 1 around the X axis, `spread` m from it in the plane x = 0: below 2 m too
// tight a ring for a ship of radius 1 to pass; it fits only where it is 2 m from each of them.
std::vector<ObstacleSphere> ring(int count, double spread = 1.5) {
  std::vector<ObstacleSphere> spheres;
  for (int k = 0; k < count; ++k) {
    const double angle = kTwoPi * k / count;
    spheres.push_back({{0.0, spread * std::cos(angle), spread * std::sin(angle)}, 1.0});
  }
  return spheres;
}

std::vector<Contact> contacts_of(const std::vector<ObstacleSphere>& spheres) {
  std::vector<Contact> contacts;
  for (const ObstacleSphere& s : spheres) contacts.push_back({s.centre, s.radius_m});
  return contacts;
}

double max_depth(const SimWorld& world, const std::vector<ObstacleSphere>& spheres, const Vec3& p) {
  const std::vector<Contact> contacts = contacts_of(spheres);
  return max_contact_depth(world.defs.ships.at("dart"), {}, p, contacts);
}

TEST(ObstacleCollisions, OnePenetratedObstacleIsPushedOutAndStruck) {
  struct Case {
    const char* what;
    Vec3 position;
    Vec3 velocity;
    Vec3 position_after;
    Vec3 velocity_after;
    size_t events;
  };
  const Case cases[] = {
      {"running in: bounced and damaged", {0, 3, 0}, {0, -20, 0}, {0, 6, 0}, {0, 10, 0}, 1},
      {"on the centre: pushed straight up", {0, 0, 0}, {0, 0, 0}, {0, 6, 0}, {0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimWorld world = world_with_ship(c.position, c.velocity);
    world.obstacle_spheres = {{{0, 0, 0}, 5.0}, {{0, 40, 0}, 5.0}};  // the second is out of reach
    std::vector<StepEvent> events;
    step_obstacle_collisions(world, kDt, {}, events);
    expect_vec_near(world.ships[0].motion.position, c.position_after, 1e-12);
    expect_vec_near(world.ships[0].motion.velocity, c.velocity_after, 1e-12);
    EXPECT_EQ(events.size(), c.events);
  }
}

TEST(ObstacleCollisions, ZeroLengthWreckCapsuleIsASphereAtItsEnd) {
  SimWorld with_sphere = world_with_ship({1, 2, 0}, {0, -20, 0});
  with_sphere.obstacle_spheres = {{{0, 0, 0}, 5.0}};
  SimWorld with_capsule = world_with_ship({1, 2, 0}, {0, -20, 0});
  with_capsule.wreck_capsules = {{{0, 0, 0}, {0, 0, 0}, 5.0}};
  std::vector<StepEvent> sphere_events;
  std::vector<StepEvent> capsule_events;
  step_obstacle_collisions(with_sphere, kDt, {}, sphere_events);
  step_obstacle_collisions(with_capsule, kDt, {}, capsule_events);
  EXPECT_EQ(with_capsule.ships, with_sphere.ships);
  EXPECT_EQ(capsule_events, sphere_events);

  // A long capsule is met at the point of its axis nearest the ship.
  SimWorld beam = world_with_ship({7, 2, 0});
  beam.wreck_capsules = {{{-10, 0, 0}, {10, 0, 0}, 3.0}};
  std::vector<StepEvent> events;
  step_obstacle_collisions(beam, kDt, {}, events);
  expect_vec_near(beam.ships[0].motion.position, {7, 4, 0}, 1e-12);
}

TEST(ObstacleCollisions, SkiSuctionPullsAShieldedShipSkimmingTheSurface) {
  struct Case {
    const char* what;
    Vec3 velocity;
    double shield;
    Vec3 velocity_after;
  };
  // Ship 7 m above a sphere of radius 5: 1 m beyond contact, inside the 3 m band.
  const Case cases[] = {
      {"parallel, shield up", {50, 0, 0}, 100, {50, -3, 0}},
      {"parallel, shield down", {50, 0, 0}, 0, {50, 0, 0}},
      {"leaving just under 12 m/s", {0, 11.5, 0}, 100, {0, 8.5, 0}},
      {"leaving at 12 m/s", {0, 12, 0}, 100, {0, 12, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimWorld world = world_with_ship({0, 7, 0}, c.velocity);
    world.ships[0].shield = c.shield;
    world.obstacle_spheres = {{{0, 0, 0}, 5.0}};
    std::vector<StepEvent> events;
    step_obstacle_collisions(world, kDt, {}, events);
    expect_vec_near(world.ships[0].motion.velocity, c.velocity_after, 1e-12);
    expect_vec_near(world.ships[0].motion.position, {0, 7, 0}, 0.0);
    EXPECT_TRUE(events.empty());
  }
  // Beyond the band nothing pulls.
  SimWorld far = world_with_ship({0, 9.5, 0}, {50, 0, 0});
  far.obstacle_spheres = {{{0, 0, 0}, 5.0}};
  std::vector<StepEvent> events;
  step_obstacle_collisions(far, kDt, {}, events);
  expect_vec_near(far.ships[0].motion.velocity, {50, 0, 0}, 0.0);
}

TEST(ObstacleCollisions, AShipKilledInTheGatherGoesNoFurther) {
  SimWorld world = world_with_ship({0, 3, 0}, {0, -50, 0});
  world.ships[0].shield = 0.0;
  world.ships[0].shield_rear = 0.0;
  world.ships[0].hull = 10.0;
  // The second sphere would push the ship again (and the pair would be resolved).
  world.obstacle_spheres = {{{0, 0, 0}, 5.0}, {{0, 8, 0}, 4.0}};
  std::vector<StepEvent> events;
  step_obstacle_collisions(world, kDt, std::vector<Vec3>{{0, 60, 0}}, events);
  EXPECT_FALSE(world.ships[0].alive);
  expect_vec_near(world.ships[0].motion.position, {0, 6, 0}, 1e-12);
  expect_vec_near(world.ships[0].motion.velocity, {0, 12.5, 0}, 1e-12);
  EXPECT_EQ(events, (std::vector<StepEvent>{DamageEvent{true, 0, 0.0, 10.0}, DeathEvent{DeathCause::collision, 0}}));
}

TEST(ObstacleCollisions, FrigatesCapitalsLaunchesAndDeadShipsAreNotMoved) {
  enum class Kind { frigate, capital, launching, dead };
  for (const Kind kind : {Kind::frigate, Kind::capital, Kind::launching, Kind::dead}) {
    SCOPED_TRACE(static_cast<int>(kind));
    SimWorld world = world_with_ship({0, 3, 0}, {0, -20, 0});
    ShipDef& def = world.defs.ships.at("dart");
    if (kind == Kind::frigate) def.ship_class = ShipClass::frigate;
    if (kind == Kind::capital) def.ship_class = ShipClass::capital;
    if (kind == Kind::launching) world.ships[0].launch = LaunchState{};
    if (kind == Kind::dead) world.ships[0].alive = false;
    world.obstacle_spheres = {{{0, 0, 0}, 5.0}};
    const ShipState before = world.ships[0];
    std::vector<StepEvent> events;
    step_obstacle_collisions(world, kDt, {}, events);
    EXPECT_EQ(world.ships[0], before);
    EXPECT_TRUE(events.empty());
  }
}

// The ship hit points here at the start of the gather; the cooldown keeps it from taking damage,
// and a bare hull with no restitution makes every gather impact remove the inward speed exactly.
SimWorld wedged_world(const std::vector<ObstacleSphere>& spheres, const Vec3& position, const Vec3& velocity) {
  SimWorld world = world_with_ship(position, velocity);
  world.defs.ships.at("dart").collision.hull_restitution = 0.0;
  world.ships[0].shield = 0.0;
  world.ships[0].shield_rear = 0.0;
  world.ships[0].collision_cooldown_s = 10.0;
  world.obstacle_spheres = spheres;
  return world;
}

TEST(ObstacleCollisions, WedgedBetweenTwoTheShipSlidesAlongTheirCrease) {
  const std::vector<ObstacleSphere> pair = {{{0, -1.5, 0}, 1.0}, {{0, 1.5, 0}, 1.0}};
  SimWorld world = wedged_world(pair, {0.1, 0, 0}, {-30, 0, 10});
  std::vector<StepEvent> events;
  step_obstacle_collisions(world, kDt, std::vector<Vec3>{{3, 0, 0}}, events);
  const ShipMotion& m = world.ships[0].motion;
  // The nearest place touching both: the crossing circle of the spheres grown by the ship's radius.
  expect_vec_near(m.position, {std::sqrt(4.0 - 2.25), 0, 0}, 1e-12);
  // Still running into both after the per-contact slide, it follows the crease (along Z).
  expect_vec_near(m.velocity, {0, 0, 10}, 1e-9);
  EXPECT_TRUE(events.empty());
}

TEST(ObstacleCollisions, WedgedInACornerOfThreeTheShipTouchesAllOfThem) {
  // The ship ran through the middle of a ring of three from +X: every push in the ring's plane
  // leaves it in another sphere, so it goes back to where all three are touched at once. Their
  // normals lean back against the velocity enough for one pass of sliding to leave it moving out.
  const std::vector<ObstacleSphere> corner = ring(3);
  SimWorld world = wedged_world(corner, {0, 0, 0}, {-50, 0, 0});
  std::vector<StepEvent> events;
  step_obstacle_collisions(world, kDt, std::vector<Vec3>{{3, 0, 0}}, events);
  const ShipMotion& m = world.ships[0].motion;
  expect_vec_near(m.position, {std::sqrt(4.0 - 2.25), 0, 0}, 1e-9);
  const ShipDef& def = world.defs.ships.at("dart");
  std::vector<Vec3> normals;
  touching_contact_normals(def, {}, m.position, contacts_of(corner), normals);
  EXPECT_EQ(normals.size(), 3u);
  EXPECT_LE(max_depth(world, corner, m.position), FEASIBLE_DEPTH_M);
  for (const Vec3& n : normals) EXPECT_GE(vdot(m.velocity, n), -1e-9);
  EXPECT_GT(vlength(m.velocity), 1.0);
}

TEST(ObstacleCollisions, WedgedInATightCornerOfThreeTheShipStops) {
  // Nearly flat against the ring's plane the three normals face each other: sliding along one
  // pushes the ship into the next, so it stops.
  const std::vector<ObstacleSphere> corner = ring(3, 1.98);
  SimWorld world = wedged_world(corner, {0, 0, 0}, {-50, 0, 0});
  std::vector<StepEvent> events;
  step_obstacle_collisions(world, kDt, std::vector<Vec3>{{3, 0, 0}}, events);
  const ShipMotion& m = world.ships[0].motion;
  expect_vec_near(m.position, {std::sqrt(4.0 - 1.98 * 1.98), 0, 0}, 1e-9);
  EXPECT_LE(max_depth(world, corner, m.position), FEASIBLE_DEPTH_M);
  expect_vec_near(m.velocity, {0, 0, 0}, 0.0);
}

// Six spheres in the ring and one on the axis either side of it: from the middle there is no way
// out touching at most three of the five deepest, and the way out between two ring spheres runs
// along the gap direction until 3.1525 m from the axis.
std::vector<ObstacleSphere> closed_ring() {
  std::vector<ObstacleSphere> spheres = ring(6);
  spheres.push_back({{-2.0, 0, 0}, 1.0});
  spheres.push_back({{2.0, 0, 0}, 1.0});
  return spheres;
}

TEST(ObstacleCollisions, ShipThatCannotBePlacedBacksUpAlongItsPathByBisection) {
  const std::vector<ObstacleSphere> spheres = closed_ring();
  const Vec3 gap = {0.0, std::cos(kPi / 6.0), std::sin(kPi / 6.0)};  // between ring spheres 0 and 1
  SimWorld world = wedged_world(spheres, {0, 0, 0}, {0, 0, 0});
  std::vector<StepEvent> events;
  step_obstacle_collisions(world, kDt, std::vector<Vec3>{vscale(gap, 2.0)}, events);

  // Tried: the step's start at 2 m (blocked), then strides of 0.25 m; free first at 3.25 m, then
  // bisected 24 times between 3.0 and 3.25 m.
  const Vec3 p = world.ships[0].motion.position;
  const double t = vdot(p, gap);
  expect_vec_near(p, vscale(gap, t), 1e-12);
  const double exit = (3.0 * std::cos(kPi / 6.0) + std::sqrt(9.0 * std::cos(kPi / 6.0) * std::cos(kPi / 6.0) + 7.0)) / 2.0;
  EXPECT_GE(t, exit - 2e-4);  // 0.1 mm of depth is tolerated
  EXPECT_LE(t, exit + 0.25 / (1 << 24) * 1.01);
  EXPECT_LE(max_depth(world, spheres, p), FEASIBLE_DEPTH_M);
  EXPECT_GT(max_depth(world, spheres, vscale(gap, t - 0.25 / (1 << 23))), FEASIBLE_DEPTH_M);
}

TEST(ObstacleCollisions, ShipThatCannotBePlacedAndDidNotMoveKeepsThePassesResult) {
  const std::vector<ObstacleSphere> spheres = closed_ring();
  SimWorld world = wedged_world(spheres, {0, 0, 0}, {0, 0, 0});
  std::vector<StepEvent> events;
  step_obstacle_collisions(world, kDt, std::vector<Vec3>{{0, 0, 0}}, events);
  const Vec3 p = world.ships[0].motion.position;
  EXPECT_NE(p, (Vec3{0, 0, 0}));
  EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));
  EXPECT_GT(max_depth(world, spheres, p), FEASIBLE_DEPTH_M);

  // The same world stepped again from the same state ends in the same place, to the bit.
  SimWorld again = wedged_world(spheres, {0, 0, 0}, {0, 0, 0});
  step_obstacle_collisions(again, kDt, std::vector<Vec3>{{0, 0, 0}}, events);
  EXPECT_EQ(again.ships[0].motion.position, p);
}

}  // namespace
}  // namespace world_obstacle_collisions_test
}  // namespace hv::sim
