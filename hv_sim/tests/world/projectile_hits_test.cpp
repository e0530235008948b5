// What a projectile's path meets: ships at their rewound positions, shields and hull shapes,
// capital ellipsoids and hull blocks, obstacles and terrain, proximity fuses and blasts.
#include "hv_sim/world/projectile_hits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "hv_sim/maps/surface.hpp"
#include "hv_sim/tests/world/projectile_support.hpp"
#include "hv_sim/world/capital_state.hpp"
#include "hv_sim/world/hull_hits.hpp"

namespace hv::sim {
namespace world_projectile_hits_test {
namespace {

using projectile_testing::add_ship;
using projectile_testing::events_of;
using projectile_testing::expect_near;
using projectile_testing::kDt;
using projectile_testing::projectile_world;
using projectile_testing::shot;
using projectile_testing::step_tail;
using projectile_testing::struck;

// ---- rewound positions ----

TEST(ProjectileHits, ShipsAreStruckWhereTheyWereAtTheShotsRewoundTime) {
  // Ship 1 crosses x = -20 .. 0 at 100 m/s; the step ends at 1.25 s, when it is at x = 0.
  SimWorld base = projectile_world();
  add_ship(base, {0.0, 0.0, 1000.0});  // 0: the shooter, far off
  add_ship(base, {0.0, 0.0, 0.0});     // 1
  base.time_s = 1.0;
  for (const double t : {1.05, 1.15, 1.25}) {
    PositionSample sample;
    sample.time_s = t;
    sample.positions = {Vec3{0.0, 0.0, 1000.0}, Vec3{100.0 * (t - 1.25), 0.0, 0.0}};
    base.position_history.push_back(sample);
  }

  struct Case {
    double rewind_s;
    double x;  // where the shot crosses the ship's line, travelling along -z
    bool hit;
  };
  const Case cases[] = {
      {0.2, -20.0, true},  {0.2, 0.0, false},   // where it was 0.2 s ago, not where it is
      {0.0, 0.0, true},    {0.0, -20.0, false},  // no rewind: where it is now
      {0.1, -10.0, true},                        // on a sample inside the window
      {0.05, -5.0, true},  {0.05, -12.0, false}, // between two samples: on the line between them
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "rewind " << c.rewind_s << " x " << c.x);
    SimWorld world = base;
    Projectile p = shot("gun", 0, {c.x, 0.0, 50.0}, {c.x, 0.0, -50.0});
    p.rewind_s = c.rewind_s;
    world.projectiles = {p};
    std::vector<StepEvent> events;
    step_projectiles(world, kDt, events);
    if (!c.hit) {
      EXPECT_TRUE(events.empty());
      EXPECT_EQ(world.projectiles.size(), 1u);  // flies on
      continue;
    }
    ASSERT_EQ(events.size(), 1u);
    const HitEvent& hit = std::get<HitEvent>(events[0]);
    EXPECT_EQ(hit.victim, 1u);
    EXPECT_EQ(hit.attacker, 0u);
    // Struck on the sphere's front at z = 5, measured from the rewound centre.
    EXPECT_NEAR(hit.offset[0], 0.0f, 1e-4f);
    EXPECT_NEAR(hit.offset[2], 5.0f, 1e-4f);
    EXPECT_TRUE(world.projectiles.empty());
  }

  // Without any history nobody can be struck.
  SimWorld world = base;
  world.position_history.clear();
  world.projectiles = {shot("gun", 0, {0.0, 0.0, 50.0}, {0.0, 0.0, -50.0})};
  std::vector<StepEvent> events;
  step_projectiles(world, kDt, events);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(world.projectiles.size(), 1u);
}

// ---- which ship ----

TEST(ProjectileHits, TheEarliestEntryWinsAndEqualEntriesGoToTheLowerIndex) {
  struct Case {
    const char* what;
    Vec3 first;   // ship 1
    Vec3 second;  // ship 2
    ShipIndex struck;
  };
  // The shot runs from z = 50 to z = -50 along the z axis.
  const Case cases[] = {
      {"same place", {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 1},
      {"mirrored about the path", {3.0, 0.0, 0.0}, {-3.0, 0.0, 0.0}, 1},
      {"the higher index is nearer", {0.0, 0.0, -20.0}, {0.0, 0.0, 0.0}, 2},
      {"the lower index is nearer", {0.0, 0.0, 0.0}, {0.0, 0.0, -20.0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimWorld world = projectile_world();
    add_ship(world, {0.0, 0.0, 1000.0});
    add_ship(world, c.first);
    add_ship(world, c.second);
    world.projectiles = {shot("gun", 0, {0.0, 0.0, 50.0}, {0.0, 0.0, -50.0})};
    const auto events = step_tail(world);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(struck(events), c.struck);
  }
}

TEST(ProjectileHits, TheScanPassesOverTheOwnerTheDeadAndTeamMates) {
  struct Case {
    const char* what;
    uint8_t owner_team;
    uint8_t team;
    bool alive;
    bool friendly_fire;
    bool struck;
  };
  const Case cases[] = {
      {"enemy", 1, 2, true, false, true},
      {"dead enemy", 1, 2, false, false, false},
      {"team-mate", 1, 1, true, false, false},
      {"team-mate with friendly fire", 1, 1, true, true, true},
      {"no teams", 0, 0, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimWorld world = projectile_world();
    world.friendly_fire = c.friendly_fire;
    add_ship(world, {0.0, 0.0, 30.0}, c.owner_team);  // 0: the shooter, on its own path
    add_ship(world, {0.0, 0.0, 0.0}, c.team);
    world.ships[1].alive = c.alive;
    world.projectiles = {shot("gun", 0, {0.0, 0.0, 50.0}, {0.0, 0.0, -50.0})};
    const auto events = step_tail(world);
    EXPECT_EQ(struck(events), c.struck ? std::optional<ShipIndex>(1) : std::nullopt);
    EXPECT_EQ(world.projectiles.empty(), c.struck);
  }
}

// ---- shapes ----

TEST(ProjectileHits, AShieldHalfWithNothingLeftLetsTheShotThroughToTheHull) {
  // A shield bubble of 8 m around a hull sphere of 5 m, nose along -z: a shot along -z comes in
  // from behind, one along +z from the front.
  struct Case {
    const char* what;
    bool from_behind;
    double shield;
    double shield_rear;
    double struck_at_z;  // the hit offset
  };
  const Case cases[] = {
      {"rear half holds", true, 100.0, 50.0, 8.0},
      {"rear half empty", true, 100.0, 0.0, 5.0},
      {"front half holds", false, 100.0, 50.0, -8.0},
      {"front half empty", false, 100.0, 100.0, -5.0},
      {"no shield at all", true, 0.0, 0.0, 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimWorld world = projectile_world();
    ShipDef bubble = projectile_testing::dart_def();
    bubble.id = "bubble";
    bubble.shield_radius_m = 8.0;
    world.defs.ships["bubble"] = bubble;
    add_ship(world, {0.0, 0.0, 1000.0});
    add_ship(world, {0.0, 0.0, 0.0}, 0, "bubble");
    world.ships[1].shield = c.shield;
    world.ships[1].shield_rear = c.shield_rear;
    const double z = c.from_behind ? 50.0 : -50.0;
    world.projectiles = {shot("gun", 0, {0.0, 0.0, z}, {0.0, 0.0, -z})};
    const auto hits = events_of<HitEvent>(step_tail(world));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].offset[2], c.struck_at_z, 1e-4);
  }
}

TEST(ProjectileHits, HullCapsulesCountOnlyInsideTheBoundingSphere) {
  // A rod of radius 1 along z from -20 to 20, inside a hit sphere of 12 m.
  SimWorld world = projectile_world();
  ShipDef rod = projectile_testing::dart_def();
  rod.id = "rod";
  rod.hit_radius_m = 12.0;
  rod.hull_capsules = {{{0.0, 0.0, -20.0}, {0.0, 0.0, 20.0}, 1.0}};
  world.defs.ships["rod"] = rod;
  add_ship(world, {0.0, 0.0, 1000.0});
  add_ship(world, {0.0, 0.0, 0.0}, 0, "rod");
  world.ships[1].shield = 0.0;
  world.ships[1].shield_rear = 0.0;

  struct Case {
    Vec3 at;  // where the shot, travelling along +x, crosses x = 0
    bool hit;
  };
  const Case cases[] = {
      {{0.0, 0.0, 8.0}, true},   // through the rod inside the sphere
      {{0.0, 3.0, 8.0}, false},  // inside the sphere, past the rod
      {{0.0, 0.0, 15.0}, false}, // through the rod, outside the sphere
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.at[1] << " " << c.at[2]);
    SimWorld copy = world;
    copy.projectiles = {shot("gun", 0, vadd(c.at, {-30.0, 0.0, 0.0}), vadd(c.at, {30.0, 0.0, 0.0}))};
    const auto hits = events_of<HitEvent>(step_tail(copy));
    ASSERT_EQ(hits.size(), c.hit ? 1u : 0u);
    if (c.hit) {
      EXPECT_NEAR(hits[0].offset[0], -1.0f, 1e-4f);  // on the rod's skin
    }
  }
}

TEST(ProjectileHits, CapitalsAreStruckOnTheirShieldEllipsoidOrTheirHullBlocks) {
  HullBlock hit_block;
  hit_block.half_width = 5.0;
  hit_block.y = {-3.0, 3.0};
  hit_block.z = {-30.0, 30.0};
  HullBlock hull_block = hit_block;
  hull_block.half_width = 15.0;

  struct Case {
    const char* what;
    bool shield_up;
    bool axes;
    std::vector<HullBlock> hit_blocks;
    std::vector<HullBlock> hull_blocks;
    double y;  // height of the shot's path along +x through the centre line
    std::optional<double> struck_at_x;
  };
  const double ellipsoid_x = -20.0 * std::sqrt(0.75);  // where y = 5 meets x²/20² + y²/10² = 1
  const Case cases[] = {
      {"ellipsoid, passing above it", true, true, {}, {}, 15.0, std::nullopt},
      {"ellipsoid, through it", true, true, {}, {}, 5.0, ellipsoid_x},
      {"shield without axes: the sphere", true, false, {}, {}, 15.0, -100.0 * std::sqrt(1.0 - 0.0225)},
      {"shield down: the hit blocks", false, true, {hit_block}, {hull_block}, 0.0, -5.0},
      {"no hit blocks: the hull blocks", false, true, {}, {hull_block}, 0.0, -15.0},
      {"no blocks at all", false, true, {}, {}, 0.0, std::nullopt},
      {"passing the blocks", false, true, {hit_block}, {hull_block}, 4.0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimWorld world = projectile_world();
    ShipDef def = projectile_testing::dart_def();
    def.id = "hulk";
    def.ship_class = ShipClass::capital;
    def.hit_radius_m = 100.0;
    def.max_hull = 5000.0;
    CapitalDef capital;
    capital.facing_shield = 500.0;
    if (c.axes) capital.shield_axes_m = std::array<double, 3>{20.0, 10.0, 60.0};
    capital.hit_blocks = c.hit_blocks;
    capital.hull_blocks = c.hull_blocks;
    def.capital = capital;
    world.defs.ships["hulk"] = def;
    add_ship(world, {0.0, 0.0, 1000.0});
    add_ship(world, {0.0, 0.0, 0.0}, 0, "hulk");
    world.ships[1].capital = build_capital_part_state(capital);
    if (!c.shield_up) world.ships[1].capital->facing_shield = {0.0, 0.0, 0.0, 0.0};
    world.ships[1].shield = c.shield_up ? 2000.0 : 0.0;
    world.ships[1].shield_rear = 0.0;

    world.projectiles = {shot("gun", 0, {-200.0, c.y, 0.0}, {200.0, c.y, 0.0})};
    const auto hits = events_of<HitEvent>(step_tail(world));
    ASSERT_EQ(hits.size(), c.struck_at_x ? 1u : 0u);
    if (c.struck_at_x) {
      EXPECT_NEAR(hits[0].offset[0], *c.struck_at_x, 1e-3);
    }
  }
}

TEST(ProjectileHits, TheQuickRejectionsNeverChangeWhatIsStruck) {
  // Paths aimed at the edges of every kind of shape (a shield bubble wider than the hull, hull
  // capsules, a capital with its shield down, wreck capsules) must get the answer of the exact
  // tests run on everything.
  SimWorld world = projectile_world();
  ShipDef bubble = projectile_testing::dart_def();
  bubble.id = "bubble";
  bubble.shield_radius_m = 9.0;
  bubble.hull_capsules = {{{0.0, 0.0, -7.0}, {0.0, 0.0, 6.0}, 1.5}};
  world.defs.ships["bubble"] = bubble;
  ShipDef hulk = projectile_testing::dart_def();
  hulk.id = "hulk";
  hulk.ship_class = ShipClass::capital;
  hulk.hit_radius_m = 80.0;
  CapitalDef capital;
  HullBlock block;
  block.half_width = 20.0;
  block.y = {-15.0, 15.0};
  block.z = {-70.0, 70.0};
  capital.hull_blocks = {block};
  hulk.capital = capital;
  world.defs.ships["hulk"] = hulk;
  add_ship(world, {0.0, 0.0, 5000.0});  // 0: the shooter
  add_ship(world, {0.0, 0.0, 0.0}, 0, "bubble");
  add_ship(world, {30.0, 0.0, 0.0}, 0, "bubble");
  world.ships[2].shield_rear = 0.0;
  add_ship(world, {-150.0, 20.0, 40.0}, 0, "hulk");
  world.ships[3].capital = build_capital_part_state(capital);
  world.ships[3].shield = 0.0;
  world.ships[3].shield_rear = 0.0;
  add_ship(world, {0.0, 0.0, -40.0});
  world.wreck_capsules = {{{200.0, 0.0, 0.0}, {260.0, 30.0, 0.0}, 8.0},
                          {{200.0, -50.0, 0.0}, {200.0, -50.0, 0.0}, 5.0}};  // a beam and a ball
  record_position_sample(world, kDt);

  uint64_t dice = 0x9E3779B97F4A7C15ull;
  auto between = [&](double lo, double hi) { return lo + (hi - lo) * next_uniform(dice); };
  // Targets: ship centres, and points on the wreck capsules.
  const Vec3 targets[] = {{0.0, 0.0, 0.0}, {30.0, 0.0, 0.0}, {-150.0, 20.0, 40.0}, {0.0, 0.0, -40.0},
                          {230.0, 15.0, 0.0}, {200.0, -50.0, 0.0}};
  const double reaches[] = {9.0, 9.0, 80.0, 5.0, 8.0, 5.0};
  size_t struck_count = 0;
  size_t stopped_count = 0;
  for (int n = 0; n < 3000; ++n) {
    const size_t k = static_cast<size_t>(n) % 6;
    // A path passing the target at about its outer reach, in a random direction.
    const Vec3 u = vnormalize_or({between(-1, 1), between(-1, 1), between(-1, 1)}, {1, 0, 0});
    const Vec3 side = vnormalize_or(vcross(u, {between(-1, 1), between(-1, 1), between(-1, 1)}), {0, 1, 0});
    const Vec3 closest = vadd(targets[k], vscale(side, reaches[k] * between(0.6, 1.2)));
    const Vec3 p0 = vsub(closest, vscale(u, between(-5.0, 40.0)));
    const Vec3 velocity = vscale(u, between(40.0, 200.0));
    const Vec3 p1 = vadd(p0, vscale(velocity, kDt));

    const bool guided = k >= 4;
    SimWorld copy = world;
    Projectile p;
    p.weapon_id = guided ? "missile" : "gun";
    p.position = p0;
    p.velocity = velocity;
    copy.projectiles = {p};
    std::vector<StepEvent> events;
    step_projectiles(copy, kDt, events);

    std::optional<ShipIndex> want;
    double want_t = 0.0;
    for (ShipIndex i = 1; i < world.ships.size(); ++i) {
      const SegmentHit hit =
          ship_segment_hit(world.defs.ships.at(world.ships[i].class_name), world.ships[i],
                           world.ships[i].motion.position, p0, p1);
      if (hit.hit && (!want || hit.t < want_t)) {
        want = i;
        want_t = hit.t;
      }
    }
    const bool blocked = segment_hits_spheres({}, world.wreck_capsules, p0, p1,
                                              want ? std::optional<double>(want_t) : std::nullopt);
    SCOPED_TRACE(::testing::Message() << "path " << n);
    if (guided && blocked) {
      EXPECT_TRUE(events.empty());
      EXPECT_TRUE(copy.projectiles.empty());
      ++stopped_count;
    } else {
      EXPECT_EQ(struck(events), want);
      EXPECT_EQ(copy.projectiles.empty(), want.has_value());
      struck_count += want ? 1 : 0;
    }
  }
  // The paths are near enough to the edges to go both ways often.
  EXPECT_GT(struck_count, 500u);
  EXPECT_GT(stopped_count, 200u);
}

// ---- obstacles and terrain ----

// Moons of radius 100 km with a 200 m gap: the lower surface is the plane y = -100 near the axis.
std::shared_ptr<const CrackDef> flat_crack() {
  auto crack = std::make_shared<CrackDef>();
  crack->gap_m = 200.0;
  crack->moon_radius_m = 1e5;
  return crack;
}

// A drum of radius 1000 along x with a solid spine of radius 50 on its axis.
std::shared_ptr<const HabitatShape> spine_habitat() {
  HabitatDef drum;
  drum.radius_m = 1000.0;
  drum.length_m = 4000.0;
  drum.spine_radius_m = 50.0;
  return std::make_shared<const HabitatShape>(drum);
}

enum class Outcome { flies_on, stopped, detonates };

TEST(ProjectileHits, TerrainStopsGuidedWeaponsAndSetsOffBlastsOnlyInTheHabitat) {
  struct Case {
    const char* weapon;
    bool habitat;  // else the crack
    Outcome outcome;
  };
  const Case cases[] = {
      {"gun", true, Outcome::flies_on},      {"missile", true, Outcome::stopped},
      {"rocket", true, Outcome::detonates},  {"torpedo", true, Outcome::detonates},
      {"gun", false, Outcome::flies_on},     {"missile", false, Outcome::stopped},
      {"rocket", false, Outcome::flies_on},  {"torpedo", false, Outcome::stopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.weapon << (c.habitat ? " into the spine" : " into the moon"));
    SimWorld world = projectile_world();
    add_ship(world, {0.0, 0.0, 900.0});
    Vec3 from{0.0, -70.0, 0.0};
    Vec3 to{0.0, -40.0, 0.0};  // 10 m inside the spine
    if (c.habitat) {
      world.habitat_geometry = spine_habitat();
      ASSERT_LT(habitat_signed_distance(*world.habitat_geometry, to), 0.0);
    } else {
      world.crack_geometry = flat_crack();
      from = {0.0, -80.0, 0.0};
      to = {0.0, -110.0, 0.0};  // 10 m into the lower moon
      ASSERT_LT(crack_signed_distance(*world.crack_geometry, to), 0.0);
    }
    world.projectiles = {shot(c.weapon, 0, from, to)};
    const auto events = step_tail(world);
    switch (c.outcome) {
      case Outcome::flies_on:
        EXPECT_TRUE(events.empty());
        ASSERT_EQ(world.projectiles.size(), 1u);
        expect_near(world.projectiles[0].position, to, 1e-9);
        break;
      case Outcome::stopped:
        EXPECT_TRUE(events.empty());
        EXPECT_TRUE(world.projectiles.empty());
        break;
      case Outcome::detonates:
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(std::get<DetonationEvent>(events[0]).owner, 0u);
        expect_near(std::get<DetonationEvent>(events[0]).position, to, 1e-9);
        EXPECT_TRUE(world.projectiles.empty());
        break;
    }
  }
}

TEST(ProjectileHits, AnObstacleBeforeTheShipStopsGuidedWeaponsOnly) {
  // The shot runs from z = 50 to z = -50; the ship's sphere is entered at z = 5.
  struct Case {
    const char* what;
    const char* weapon;
    std::optional<ObstacleSphere> sphere;
    std::optional<ObstacleCapsule> capsule;
    bool ship_present;
    bool ship_struck;
    Outcome outcome;  // when the ship is not struck
  };
  const ObstacleSphere before{{0.0, 0.0, 20.0}, 3.0};
  const ObstacleSphere after{{0.0, 0.0, -30.0}, 3.0};
  const ObstacleCapsule beam{{-10.0, 0.0, 20.0}, {10.0, 0.0, 20.0}, 2.0};
  const Case cases[] = {
      {"gun through an obstacle", "gun", before, std::nullopt, true, true, Outcome::flies_on},
      {"missile, obstacle first", "missile", before, std::nullopt, true, false, Outcome::stopped},
      {"missile, wreck beam first", "missile", std::nullopt, beam, true, false, Outcome::stopped},
      {"torpedo, obstacle first: no blast", "torpedo", before, std::nullopt, true, false, Outcome::stopped},
      {"missile, obstacle behind the ship", "missile", after, std::nullopt, true, true, Outcome::flies_on},
      {"missile, obstacle and no ship", "missile", after, std::nullopt, false, false, Outcome::stopped},
      {"rocket, obstacle and no ship", "rocket", after, std::nullopt, false, false, Outcome::detonates},
      {"gun, obstacle and no ship", "gun", after, std::nullopt, false, false, Outcome::flies_on},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimWorld world = projectile_world();
    add_ship(world, {0.0, 0.0, 1000.0});
    add_ship(world, {0.0, 0.0, 0.0});
    world.ships[1].alive = c.ship_present;
    if (c.sphere) world.obstacle_spheres = {*c.sphere};
    if (c.capsule) world.wreck_capsules = {*c.capsule};
    world.projectiles = {shot(c.weapon, 0, {0.0, 0.0, 50.0}, {0.0, 0.0, -50.0})};
    const auto events = step_tail(world);
    if (c.ship_struck) {
      EXPECT_EQ(struck(events), 1u);
      EXPECT_TRUE(world.projectiles.empty());
      continue;
    }
    EXPECT_EQ(world.ships[1].hull, 100.0);
    EXPECT_EQ(world.ships[1].shield, 100.0);
    switch (c.outcome) {
      case Outcome::flies_on:
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(world.projectiles.size(), 1u);
        break;
      case Outcome::stopped:
        EXPECT_TRUE(events.empty());
        EXPECT_TRUE(world.projectiles.empty());
        break;
      case Outcome::detonates:
        ASSERT_EQ(events.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<DetonationEvent>(events[0]));
        EXPECT_TRUE(world.projectiles.empty());
        break;
    }
  }
}

TEST(ProjectileHits, LongObstacleListsAnswerAsTheScanOfEverySphere) {
  // Past the length at which the phase searches through an index; the answer must not change,
  // and a changed list must be noticed.
  SimWorld world = projectile_world();
  add_ship(world, {0.0, 0.0, 1000.0});
  for (int k = 0; k < 200; ++k) world.obstacle_spheres.push_back({{500.0 + 10.0 * k, 0.0, 0.0}, 2.0});
  world.projectiles = {shot("missile", 0, {0.0, 0.0, 50.0}, {0.0, 0.0, -50.0}, 1),
                       shot("missile", 0, {1000.0, 0.0, 50.0}, {1000.0, 0.0, -50.0}, 2)};
  step_tail(world);
  ASSERT_EQ(world.projectiles.size(), 1u);  // the second met the sphere at x = 1000
  EXPECT_EQ(world.projectiles[0].shot_id, 1u);

  world.obstacle_spheres[0].centre = {0.0, 0.0, -150.0};  // now in the first one's way
  step_tail(world);
  EXPECT_TRUE(world.projectiles.empty());
}

// ---- blasts ----

TEST(ProjectileHits, TheProximityFuseGoesOffNearAnEnemysHullSphere) {
  // A rocket of ship 0 ending its step `miss` metres from the centre of ship 1 (hit radius 5:
  // the fuse reaches 45 m), never touching it.
  struct Case {
    const char* what;
    double miss;
    uint8_t owner_team;
    uint8_t team;
    bool friendly_fire;
    bool goes_off;
  };
  const double inside = std::nextafter(45.0, 0.0);
  const Case cases[] = {
      {"enemy inside the fuse", inside, 1, 2, false, true},
      {"enemy at the fuse's reach", 45.0, 1, 2, false, false},
      {"team-mate", inside, 1, 1, false, false},
      {"team-mate with friendly fire", inside, 1, 1, true, true},
      {"ship of no team", inside, 1, 0, false, true},
      {"owner of no team", inside, 0, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimWorld world = projectile_world();
    world.friendly_fire = c.friendly_fire;
    add_ship(world, {0.0, 0.0, 1000.0}, c.owner_team);
    add_ship(world, {0.0, 0.0, 0.0}, c.team);
    world.projectiles = {shot("rocket", 0, {c.miss, 0.0, 60.0}, {c.miss, 0.0, 0.0})};
    const auto events = step_tail(world);
    ASSERT_EQ(events.size(), c.goes_off ? 1u : 0u);
    if (c.goes_off) {
      EXPECT_EQ(std::get<DetonationEvent>(events[0]), (DetonationEvent{0, {c.miss, 0.0, 0.0}}));
    }
    EXPECT_EQ(world.projectiles.empty(), c.goes_off);
  }
}

TEST(ProjectileHits, BlastWeaponsDetonateAtTheEndOfTheirLifeOtherShotsVanish) {
  for (const char* weapon : {"rocket", "gun"}) {
    SCOPED_TRACE(weapon);
    SimWorld world = projectile_world();
    add_ship(world, {0.0, 0.0, 1000.0});
    Projectile p = shot(weapon, 0, {0.0, 0.0, 0.0}, {0.0, 0.0, -100.0});
    p.age_s = 2.0 - kDt;  // its 2 s are up at the end of this step
    world.projectiles = {p};
    const auto events = step_tail(world);
    EXPECT_TRUE(world.projectiles.empty());
    if (std::string_view(weapon) == "rocket") {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(std::get<DetonationEvent>(events[0]), (DetonationEvent{0, {0.0, 0.0, -100.0}}));
    } else {
      EXPECT_TRUE(events.empty());
    }
  }
}

TEST(ProjectileHits, ADirectBlastHitSparesItsVictimTheBlastAndNamesTheWeaponInKills) {
  SimWorld world = projectile_world();
  add_ship(world, {0.0, 0.0, 1000.0});  // 0: the shooter
  add_ship(world, {0.0, 0.0, 0.0});     // 1: struck directly, and killed
  add_ship(world, {8.0, 0.0, 5.0});     // 2: beside the hit point
  world.ships[1].hull = 1.0;
  world.ships[1].shield = 0.0;
  world.ships[1].shield_rear = 0.0;
  world.ships[2].hull = 1.0;
  world.ships[2].shield = 0.0;
  world.ships[2].shield_rear = 0.0;
  world.projectiles = {shot("rocket", 0, {0.0, 0.0, 50.0}, {0.0, 0.0, -50.0})};
  const auto events = step_tail(world);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(std::get<HitEvent>(events[0]).victim, 1u);
  EXPECT_EQ(std::get<HitEvent>(events[0]).hull_damage, 70.0);
  EXPECT_EQ(events[1], StepEvent(KillEvent{1, 0, "rocket"}));
  // The blast from the hit point (0, 0, 5): ship 2 is 8 m away, 3 m beyond its hull sphere.
  EXPECT_EQ(std::get<HitEvent>(events[2]).victim, 2u);
  EXPECT_TRUE(std::get<HitEvent>(events[2]).guided);
  EXPECT_EQ(events[3], StepEvent(KillEvent{2, 0, "rocket"}));
  EXPECT_TRUE(events_of<DetonationEvent>(events).empty());
}

// ---- damage ----

TEST(ProjectileHits, WeaponsPowerScalesGunDamageButNotMissiles) {
  struct Case {
    const char* weapon;
    uint8_t power;
    double damage;
  };
  // Levels 0 to 4 scale by 0.7, 0.85, 1, 1.15 and 1.3.
  const Case cases[] = {
      {"gun", 0, 7.0},      {"gun", 1, 8.5},      {"gun", 2, 10.0}, {"gun", 3, 11.5},
      {"gun", 4, 13.0},     {"missile", 4, 50.0}, {"missile", 0, 50.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.weapon << " at power " << int{c.power});
    SimWorld world = projectile_world();
    add_ship(world, {0.0, 0.0, 1000.0});
    add_ship(world, {0.0, 0.0, 0.0});
    world.ships[0].power_weapons = c.power;
    world.ships[1].shield = 0.0;
    world.ships[1].shield_rear = 0.0;
    world.projectiles = {shot(c.weapon, 0, {0.0, 0.0, 50.0}, {0.0, 0.0, -50.0})};
    const auto hits = events_of<HitEvent>(step_tail(world));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_DOUBLE_EQ(hits[0].hull_damage, c.damage);
    EXPECT_EQ(hits[0].guided, std::string_view(c.weapon) == "missile");
  }
}

}  // namespace
}  // namespace world_projectile_hits_test
}  // namespace hv::sim

namespace hv::sim {
namespace world_projectile_hits_test {
namespace {

TEST(ProjectileHits, InFrontMeansAlongTheNoseOrSquareToIt) {
  const Quat turned = quat_from_axis_angle({0.0, 1.0, 0.0}, kPi / 2.0);  // nose along -X
  struct Case {
    Quat orientation;
    Vec3 v;
    bool in_front;
  };
  const Case cases[] = {
      {Quat{}, {0.0, 0.0, -5.0}, true},  {Quat{}, {0.0, 0.0, 5.0}, false}, {Quat{}, {3.0, 1.0, 0.0}, true},
      {turned, {-1.0, 0.0, 0.0}, true},  {turned, {1.0, 0.0, 0.0}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_in_front(c.orientation, c.v), c.in_front) << c.v[0] << "," << c.v[2];
}

}  // namespace
}  // namespace world_projectile_hits_test
}  // namespace hv::sim
