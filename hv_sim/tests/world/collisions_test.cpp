// Ships against terrain surfaces, against the solid hulls of capital ships, and against each
// other.
#include "hv_sim/world/collisions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "hv_sim/maps/surface.hpp"
#include "hv_sim/tests/world/collision_support.hpp"

namespace hv::sim {
namespace world_collisions_test {
namespace {

using testing_support::add_def;
using testing_support::add_ship_state;
using testing_support::capsule_fighter;
using testing_support::expect_vec_near;
using testing_support::resting_ship;
using testing_support::sphere_fighter;

// ---- terrain ----

// Moons of radius 100 km with a 200 m gap: the lower surface is the plane y = -100 near x = z = 0.
std::shared_ptr<const CrackDef> flat_crack(double gap_m = 200.0) {
  auto crack = std::make_shared<CrackDef>();
  crack->gap_m = gap_m;
  crack->moon_radius_m = 1e5;
  return crack;
}

TEST(SurfaceCollisions, ShipInsideTheSurfaceIsMovedOutByItsHitRadiusAndStruck) {
  SimWorld world;
  const ShipDef def = capsule_fighter();  // hit radius 4; its capsules play no part here
  add_def(world, def);
  world.crack_geometry = flat_crack();
  // Centre 2 m (half the hit radius) inside the lower moon, falling at 20 m/s.
  ShipState ship = resting_ship(def, {0, -102, 0});
  ship.motion.velocity = {3, -20, 0};
  add_ship_state(world, ship);
  ASSERT_NEAR(crack_signed_distance(*world.crack_geometry, ship.motion.position), -2.0, 1e-9);

  std::vector<StepEvent> events;
  step_surface_collisions(world, events);
  expect_vec_near(world.ships[0].motion.position, {0, -96, 0}, 1e-6);  // moved 1.5 hit radii
  expect_vec_near(world.ships[0].motion.velocity, {3, 10, 0}, 1e-6);   // bounced off its shield
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<DamageEvent>(events[0]).shield_damage, 20.0);
}

TEST(SurfaceCollisions, TheCrackCountsOnlyWhereTheHabitatDoesNotTouch) {
  // A drum of radius 1000 along X with a spine of radius 50 on its axis.
  HabitatDef drum;
  drum.radius_m = 1000;
  drum.length_m = 4000;
  drum.spine_radius_m = 50;
  const auto habitat = std::make_shared<const HabitatShape>(drum);

  struct Case {
    const char* what;
    Vec3 position;
    double gap_m;
    Vec3 position_after;
  };
  const Case cases[] = {
      // Half a metre from the spine's underside and half a metre into a crack whose lower surface
      // is y = -50: the habitat pushes down, away from the spine; the crack would push up.
      {"both touch: the habitat decides", {0, -50.5, 0}, 100.0, {0, -51, 0}},
      // 300 m from the spine and 700 m from the ground, but 5 m into the crack.
      {"only the crack touches", {0, -300, 0}, 590.0, {0, -294, 0}},
      {"neither touches", {0, -300, 0}, 700.0, {0, -300, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimWorld world;
    const ShipDef def = sphere_fighter();
    add_def(world, def);
    world.habitat_geometry = habitat;
    world.crack_geometry = flat_crack(c.gap_m);
    add_ship_state(world, resting_ship(def, c.position));
    std::vector<StepEvent> events;
    step_surface_collisions(world, events);
    expect_vec_near(world.ships[0].motion.position, c.position_after, 1e-6);
  }
}

TEST(SurfaceCollisions, FrigatesAndDeadShipsAreNotMoved) {
  for (const bool frigate : {true, false}) {
    SCOPED_TRACE(frigate ? "frigate" : "dead fighter");
    SimWorld world;
    ShipDef def = sphere_fighter();
    if (frigate) def.ship_class = ShipClass::frigate;
    add_def(world, def);
    world.crack_geometry = flat_crack();
    ShipState ship = resting_ship(def, {0, -100.5, 0});
    ship.alive = frigate;
    add_ship_state(world, ship);
    std::vector<StepEvent> events;
    step_surface_collisions(world, events);
    EXPECT_EQ(world.ships[0].motion.position, (Vec3{0, -100.5, 0}));
  }
}

// ---- capital hulls ----

HullBlock block(std::array<double, 2> x, std::array<double, 2> y, std::array<double, 2> z) {
  HullBlock b;
  b.x = x;
  b.half_width = 1000.0;  // ignored: `x` is given
  b.y = y;
  b.z = z;
  return b;
}

ShipDef solid_capital(std::vector<HullBlock> hull_blocks, std::vector<HullBlock> hit_blocks = {}) {
  ShipDef def = sphere_fighter("bulwark", 50.0);
  def.ship_class = ShipClass::capital;
  def.capital.emplace();
  def.capital->solid_hull = true;
  def.capital->hull_blocks = std::move(hull_blocks);
  def.capital->hit_blocks = std::move(hit_blocks);
  return def;
}

// Capital 0 (posed as given) and a sphere fighter of radius 1, ship 1, at `position`.
SimWorld hull_world(const ShipDef& capital, const Vec3& position, const Quat& orientation = {},
                    const Vec3& capital_position = {}) {
  SimWorld world;
  add_def(world, capital);
  const ShipDef fighter = sphere_fighter();
  add_def(world, fighter);
  ShipState c = resting_ship(capital, capital_position);
  c.motion.orientation = orientation;
  add_ship_state(world, c);
  add_ship_state(world, resting_ship(fighter, position));
  return world;
}

TEST(HullCollisions, CentreInsideABoxIsPushedOutOfItsNearestFace) {
  const HullBlock cube = block({-1, 1}, {-1, 1}, {-1, 1});
  struct Case {
    const char* what;
    HullBlock box;
    Vec3 position;
    Vec3 position_after;
  };
  const Case cases[] = {
      {"every face as near: -x", cube, {0, 0, 0}, {-1, 0, 0}},
      {"y faces nearest and tied: -y", block({-5, 5}, {-2, 2}, {-5, 5}), {0, 0, 0}, {0, -1, 0}},
      {"z faces nearest and tied: -z", block({-5, 5}, {-5, 5}, {-2, 2}), {0, 0, 0}, {0, 0, -1}},
      {"+x", cube, {0.25, 0, 0}, {1.25, 0, 0}},
      {"+y", cube, {0, 0.5, 0}, {0, 1.5, 0}},
      {"-y and +z tied: -y", block({-5, 5}, {-1, 3}, {-3, 1.5}), {0, 0, 0.5}, {0, -1, 0.5}},
      {"+z strictly nearer than -y", block({-5, 5}, {-1, 3}, {-3, 1.5}), {0, 0, 0.6}, {0, 0, 1.6}},
      {"explicit x range", block({-3, 0.5}, {-1, 1}, {-1, 1}), {0, 0, 0}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimWorld world = hull_world(solid_capital({c.box}), c.position);
    std::vector<StepEvent> events;
    step_hull_collisions(world, events);
    // Pushed by the whole hit radius, whatever the depth.
    expect_vec_near(world.ships[1].motion.position, c.position_after, 1e-12);
  }

  // A half-width block, in a capital turned a quarter about Y and moved: -x of the capital's frame
  // is +z of the world's.
  HullBlock symmetric;
  symmetric.half_width = 1.0;
  symmetric.y = {-1, 1};
  symmetric.z = {-1, 1};
  const Quat quarter = quat_from_axis_angle({0, 1, 0}, kPi / 2.0);
  SimWorld turned = hull_world(solid_capital({symmetric}), {10, 0, 0}, quarter, {10, 0, 0});
  std::vector<StepEvent> events;
  step_hull_collisions(turned, events);
  expect_vec_near(turned.ships[1].motion.position, {10, 0, 1}, 1e-12);
}

TEST(HullCollisions, ShipTouchingAFaceIsPushedToItsHitRadiusAndStruckRelativeToTheHull) {
  const ShipDef capital = solid_capital({block({-1, 1}, {-1, 1}, {-1, 1})});
  struct Case {
    const char* what;
    Vec3 velocity;
    Vec3 hull_velocity;
    Vec3 velocity_after;
    size_t events;
  };
  const Case cases[] = {
      {"flying into a hull at rest", {0, -20, 0}, {0, 0, 0}, {0, 10, 0}, 1},
      {"a hull falling away as fast", {0, -20, 0}, {0, -20, 0}, {0, -20, 0}, 0},
      {"resting against a hull that drifts away", {0, 0, 0}, {0, -5, 0}, {0, 0, 0}, 0},
      {"resting as the hull runs into it", {0, 0, 0}, {0, 20, 0}, {0, 30, 0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimWorld world = hull_world(capital, {0.25, 1.5, 0});
    world.ships[0].motion.velocity = c.hull_velocity;
    world.ships[1].motion.velocity = c.velocity;
    std::vector<StepEvent> events;
    step_hull_collisions(world, events);
    expect_vec_near(world.ships[1].motion.position, {0.25, 2, 0}, 1e-12);
    expect_vec_near(world.ships[1].motion.velocity, c.velocity_after, 1e-12);
    EXPECT_EQ(events.size(), c.events);
  }
}

TEST(HullCollisions, HitBlocksStandInForTheHullBlocks) {
  // The big hull block would hold the ship; only the small hit block counts.
  const ShipDef capital = solid_capital({block({-9, 9}, {-9, 9}, {-9, 9})}, {block({-1, 1}, {-1, 1}, {-1, 1})});
  SimWorld world = hull_world(capital, {0, 5, 0});
  std::vector<StepEvent> events;
  step_hull_collisions(world, events);
  expect_vec_near(world.ships[1].motion.position, {0, 5, 0}, 0.0);

  world.ships[1].motion.position = {0, 1.5, 0};
  step_hull_collisions(world, events);
  expect_vec_near(world.ships[1].motion.position, {0, 2, 0}, 0.0);
}

TEST(HullCollisions, SpawnGraceLastsUntilTheShipIsClearOfEverySolidHull) {
  const ShipDef capital = solid_capital({block({-5, 5}, {-5, 5}, {-5, 5})});
  SimWorld world = hull_world(capital, {0, 0, 0});  // ship 1 inside capital 0
  ShipState far_capital = resting_ship(capital, {500, 0, 0});
  add_ship_state(world, far_capital);                 // capital 2
  world.ships[1].hull_grace = true;
  std::vector<StepEvent> events;

  step_hull_collisions(world, events);
  EXPECT_TRUE(world.ships[1].hull_grace);
  expect_vec_near(world.ships[1].motion.position, {0, 0, 0}, 0.0);

  // Capital 0 moves up until its hull is half a metre from the ship: nearer than the hit radius,
  // so the grace holds.
  world.ships[0].motion.position = {0, 5.5, 0};
  step_hull_collisions(world, events);
  EXPECT_TRUE(world.ships[1].hull_grace);
  expect_vec_near(world.ships[1].motion.position, {0, 0, 0}, 0.0);

  // Clear of both: grace ends, but nothing pushes it in that pass.
  world.ships[0].motion.position = {0, 7, 0};
  step_hull_collisions(world, events);
  EXPECT_FALSE(world.ships[1].hull_grace);
  EXPECT_TRUE(events.empty());

  // From then on the hull pushes it.
  world.ships[0].motion.position = {0, 5.5, 0};
  step_hull_collisions(world, events);
  expect_vec_near(world.ships[1].motion.position, {0, -0.5, 0}, 1e-12);
}

TEST(HullCollisions, OnlyFreeSmallShipsAreStopped) {
  const ShipDef capital = solid_capital({block({-5, 5}, {-5, 5}, {-5, 5})});
  enum class Kind { docked, launching, frigate, dead };
  for (const Kind kind : {Kind::docked, Kind::launching, Kind::frigate, Kind::dead}) {
    SCOPED_TRACE(static_cast<int>(kind));
    SimWorld world = hull_world(capital, {0, 4.5, 0});
    if (kind == Kind::docked) world.ships[1].deck = DeckDocked{0, 0, 1.0};
    if (kind == Kind::launching) world.ships[1].launch = LaunchState{};
    if (kind == Kind::frigate) world.defs.ships.at("dart").ship_class = ShipClass::frigate;
    if (kind == Kind::dead) world.ships[1].alive = false;
    std::vector<StepEvent> events;
    step_hull_collisions(world, events);
    expect_vec_near(world.ships[1].motion.position, {0, 4.5, 0}, 0.0);
  }
}

// ---- ship against ship ----

SimWorld pair_world(const ShipDef& a, const Vec3& pa, const Vec3& va, const ShipDef& b, const Vec3& pb,
                    const Vec3& vb) {
  SimWorld world;
  world.ship_collisions = true;
  add_def(world, a);
  add_def(world, b);
  ShipState sa = resting_ship(a, pa);
  sa.motion.velocity = va;
  ShipState sb = resting_ship(b, pb);
  sb.motion.velocity = vb;
  add_ship_state(world, sa);
  add_ship_state(world, sb);
  return world;
}

TEST(ShipCollisions, EqualShipsShareTheOverlapAndTheKick) {
  SimWorld world = pair_world(sphere_fighter(), {0, 0, 0}, {}, sphere_fighter(), {1.5, 0, 0}, {});
  std::vector<StepEvent> events;
  step_ship_collisions(world, events);
  expect_vec_near(world.ships[0].motion.position, {-0.25, 0, 0}, 1e-15);
  expect_vec_near(world.ships[1].motion.position, {1.75, 0, 0}, 1e-15);
  expect_vec_near(world.ships[0].motion.velocity, {-5, 0, 0}, 1e-15);
  expect_vec_near(world.ships[1].motion.velocity, {5, 0, 0}, 1e-15);
  EXPECT_TRUE(events.empty());  // they were not closing

  SimWorld off = pair_world(sphere_fighter(), {0, 0, 0}, {}, sphere_fighter(), {1.5, 0, 0}, {});
  off.ship_collisions = false;
  const std::vector<ShipState> before = off.ships;
  step_ship_collisions(off, events);
  EXPECT_EQ(off.ships, before);
}

TEST(ShipCollisions, TheLighterShipMovesFurther) {
  ShipDef heavy = sphere_fighter("ram");
  heavy.length_m = 20.0;  // 8 times the mass of a 10 m ship
  SimWorld world = pair_world(sphere_fighter(), {0, 0, 0}, {}, heavy, {0, 0, 1.1}, {});
  std::vector<StepEvent> events;
  step_ship_collisions(world, events);
  expect_vec_near(world.ships[0].motion.position, {0, 0, -0.9 * 8.0 / 9.0}, 1e-12);
  expect_vec_near(world.ships[1].motion.position, {0, 0, 1.1 + 0.9 / 9.0}, 1e-12);
  expect_vec_near(world.ships[0].motion.velocity, {0, 0, -80.0 / 9.0}, 1e-12);
  expect_vec_near(world.ships[1].motion.velocity, {0, 0, 10.0 / 9.0}, 1e-12);
}

TEST(ShipCollisions, ClosingShipsAreStruckInTheirCentreOfMassFrame) {
  SimWorld world = pair_world(sphere_fighter(), {0, 0, 0}, {10, 0, 0}, sphere_fighter(), {1.5, 0, 0}, {-10, 0, 0});
  std::vector<StepEvent> events;
  step_ship_collisions(world, events);
  // Kicked to ±5, then each bounced off its shield: 1.5 × 10 m/s back.
  expect_vec_near(world.ships[0].motion.velocity, {-10, 0, 0}, 1e-12);
  expect_vec_near(world.ships[1].motion.velocity, {10, 0, 0}, 1e-12);
  EXPECT_EQ(events, (std::vector<StepEvent>{DamageEvent{false, 0, 20.0, 0.0}, DamageEvent{false, 1, 20.0, 0.0}}));
}

TEST(ShipCollisions, OnlyLiveSmallShipsCollide) {
  ShipDef frigate = sphere_fighter("hauler");
  frigate.ship_class = ShipClass::frigate;
  SimWorld with_frigate = pair_world(sphere_fighter(), {0, 0, 0}, {}, frigate, {1.5, 0, 0}, {});
  std::vector<StepEvent> events;
  step_ship_collisions(with_frigate, events);
  expect_vec_near(with_frigate.ships[0].motion.position, {0, 0, 0}, 0.0);

  SimWorld with_wreck = pair_world(sphere_fighter(), {0, 0, 0}, {}, sphere_fighter(), {1.5, 0, 0}, {});
  with_wreck.ships[1].alive = false;
  step_ship_collisions(with_wreck, events);
  expect_vec_near(with_wreck.ships[0].motion.position, {0, 0, 0}, 0.0);

  // On one spot, the pair separates along Y.
  SimWorld stacked = pair_world(sphere_fighter(), {3, 3, 3}, {}, sphere_fighter(), {3, 3, 3}, {});
  step_ship_collisions(stacked, events);
  expect_vec_near(stacked.ships[0].motion.position, {3, 4, 3}, 1e-15);
  expect_vec_near(stacked.ships[1].motion.position, {3, 2, 3}, 1e-15);
}

// A ship whose position or velocity is not a number must not hand it to the ship beside it: a NaN
// distance fails every "far enough apart" test, so the pair would otherwise be pushed and struck
// with NaN. With the NaN ship 1000 m away, or in the very same spot, the finite ship stays as it was
// (a NaN position) or is only pushed apart and kicked by finite amounts (a NaN velocity).
TEST(ShipCollisions, AShipThatIsNotANumberPassesNothingToItsPartner) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    Vec3 position;
    Vec3 velocity;
  };
  const Case cases[] = {
      {"NaN position", {nan, 0, 0}, {}},
      {"NaN position, 1000 m away on the other axes", {1000, nan, 1000}, {}},
      {"NaN velocity, overlapping", {1.5, 0, 0}, {nan, 0, 0}},
  };
  for (const Case& c : cases) {
    SimWorld world = pair_world(sphere_fighter(), {0, 0, 0}, {3, 0, 0}, sphere_fighter(), c.position, c.velocity);
    std::vector<StepEvent> events;
    step_ship_collisions(world, events);
    const ShipMotion& kept = world.ships[0].motion;
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_TRUE(std::isfinite(kept.position[k])) << c.what;
      EXPECT_TRUE(std::isfinite(kept.velocity[k])) << c.what;
    }
    EXPECT_EQ(world.ships[0].shield, 100.0) << c.what;
    EXPECT_TRUE(events.empty()) << c.what;
  }
}

}  // namespace
}  // namespace world_collisions_test
}  // namespace hv::sim
