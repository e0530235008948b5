// Where ships appear (team seats and the open-spot ring), the map's solid spheres with the pylon
// columns, and the obstacle tree that must answer exactly as the plain scan of those spheres.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "hv_sim/world/hull_hits.hpp"
#include "hv_sim/maps/map.hpp"
#include "hv_sim/maps/placement.hpp"
#include "hv_sim/maps/obstacle_index.hpp"

namespace hv::sim {
namespace maps_placement_test {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

SpawnPoint point(double x, double facing_deg, uint8_t team) { return {{x, 0.0, 0.0}, facing_deg, team}; }

MapDef map_with(std::vector<SpawnPoint> points) {
  MapDef map;
  map.name = "t";
  map.spawn_points = std::move(points);
  return map;
}

// Where the pose's nose points: the ship's forward axis -z turned by the rotation.
Vec3 nose(const SpawnPose& pose) { return quat_rotate(pose.rotation, Vec3{0.0, 0.0, -1.0}); }

void expect_near(const Vec3& got, const Vec3& want, double tolerance, const char* what) {
  for (size_t a = 0; a < 3; ++a) EXPECT_NEAR(got[a], want[a], tolerance) << what << " axis " << a;
}

// ---- team seats ----

TEST(MapSpawnPose, TeamPointsThenTeamZeroThenEveryPointWithLayersAbove) {
  struct Case {
    const char* name;
    std::vector<SpawnPoint> points;
    uint8_t team;
    uint64_t seat;
    double want_x;
    double want_y;
  };
  const std::vector<SpawnPoint> mixed = {point(0, 0, 1), point(1, 0, 2), point(2, 0, 1)};
  const std::vector<SpawnPoint> with_any = {point(0, 0, 1), point(1, 0, 0), point(2, 0, 0)};
  const std::vector<SpawnPoint> team_one = {point(0, 0, 1), point(1, 0, 1), point(2, 0, 1)};
  const Case cases[] = {
      {"own points in list order", mixed, 1, 0, 0, 0},
      {"second own point skips the other team's", mixed, 1, 1, 2, 0},
      {"a full round later: 80 m up", mixed, 1, 2, 0, 80},
      {"two rounds later", mixed, 1, 5, 2, 160},
      {"the other team's only point", mixed, 2, 1, 1, 80},
      {"no own points: team 0 points", with_any, 2, 0, 1, 0},
      {"no own points: team 0 points, second", with_any, 2, 1, 2, 0},
      {"neither own nor team 0: every point", team_one, 2, 1, 1, 0},
      {"every point, wrapping", team_one, 3, 4, 1, 80},
      {"no team asks for team 0 points", with_any, 0, 2, 1, 80},
  };
  for (const Case& c : cases) {
    const SpawnPose pose = map_spawn_pose(map_with(c.points), c.team, c.seat);
    EXPECT_EQ(pose.position, (Vec3{c.want_x, c.want_y, 0.0})) << c.name;
  }
}

TEST(MapSpawnPose, HeadingIsATurnAboutUp) {
  const MapDef map = map_with({point(5, 90, 1), point(6, -180, 2)});
  const SpawnPose west = map_spawn_pose(map, 1, 0);
  EXPECT_DOUBLE_EQ(west.rotation.x, 0.0);
  EXPECT_DOUBLE_EQ(west.rotation.y, std::sqrt(0.5));
  EXPECT_DOUBLE_EQ(west.rotation.z, 0.0);
  EXPECT_DOUBLE_EQ(west.rotation.w, std::sqrt(0.5));
  expect_near(nose(west), {-1, 0, 0}, 1e-12, "facing 90 looks along -x");
  expect_near(nose(map_spawn_pose(map, 2, 0)), {0, 0, 1}, 1e-12, "facing -180 looks along +z");
}

TEST(MapSpawnPose, AMapWithoutSpawnPointsGivesTheIdentityAtTheOrigin) {
  const MapDef empty = map_with({});
  EXPECT_EQ(map_spawn_pose(empty, 1, 7), SpawnPose{});
  EXPECT_EQ(open_spawn_spot(empty, 7, {}, 1000), SpawnPose{});
  const Vec3 blocked{0, 10000, 0};
  MapDef boxed = empty;
  boxed.bounds = Bounds{1000, 1000, 1000, 100, 10};
  EXPECT_EQ(open_spawn_spot(boxed, 3, std::span(&blocked, 1), 1000), SpawnPose{});
  EXPECT_EQ(SpawnPose{}.rotation, (Quat{0, 0, 0, 1}));
}

// ---- the open-spot ring ----

MapDef four_points() {
  return map_with({point(0, 10, 1), point(1, 20, 2), point(2, 30, 0), point(3, 40, 1)});
}

TEST(OpenSpawnSpot, WithNobodyElseTheSeatsSpawnPointTeamsIgnored) {
  const MapDef map = four_points();
  const SpawnPose pose = open_spawn_spot(map, 5, {}, 1000);
  EXPECT_EQ(pose.position, (Vec3{1, 0, 0}));
  EXPECT_EQ(pose, map_spawn_pose(map_with({point(1, 20, 2), point(9, 0, 2)}), 2, 0));
}

TEST(OpenSpawnSpot, FirstCandidateFacesTheOtherShipFromTheOriginSide) {
  const MapDef map = four_points();
  struct Case {
    Vec3 other;
    Vec3 want;
    double heading_deg;
  };
  const Case cases[] = {
      {{0, 50, 2000}, {0, 50, 1000}, 180},    // towards the origin is -z; the nose looks back along +z
      {{0, 0, 0}, {1000, 0, 0}, 90},          // straight above the origin: the ring starts at +x
      {{0, -300, 0}, {1000, -300, 0}, 90},
      {{3000, 7, 0}, {2000, 7, 0}, -90},      // the nose looks along +x
  };
  for (const Case& c : cases) {
    const std::vector<Vec3> others = {c.other, {0, 0, 0}};  // the ring goes round the first
    const SpawnPose pose = open_spawn_spot(map, 0, others, 1000);
    expect_near(pose.position, c.want, 1e-9, "position");
    const double half = c.heading_deg * kDegToRad / 2;
    EXPECT_NEAR(std::fabs(pose.rotation.y), std::fabs(std::sin(half)), 1e-12);
    EXPECT_NEAR(std::fabs(pose.rotation.w), std::fabs(std::cos(half)), 1e-12);
    const Vec3 to_other = vdiv(vsub(c.other, pose.position), 1000.0);
    expect_near(nose(pose), to_other, 1e-12, "the nose points at the other ship");
  }
}

TEST(OpenSpawnSpot, ShipsJoiningTogetherGetSpotsApart) {
  // Each new ship joins the list the next one avoids, as bots seated in one moment do.
  const MapDef map = four_points();
  std::vector<Vec3> others = {{0, 0, 0}};
  for (int n = 0; n < 5; ++n) {
    const Vec3 p = open_spawn_spot(map, 1 + n, others, 1000).position;
    for (const Vec3& o : others) EXPECT_GE(vlength(vsub(p, o)), kOpenSpotShipClearanceM) << "ship " << n;
    others.push_back(p);
  }
  // Exactly at the clearance a candidate is still open.
  const Vec3 first{1000, 0, 0};
  const std::vector<Vec3> near = {{0, 0, 0}, {1000, kOpenSpotShipClearanceM, 0}};
  expect_near(open_spawn_spot(map, 0, near, 1000).position, first, 1e-9, "at the clearance");
}

TEST(OpenSpawnSpot, AnObjectWithin150MOfItsRimRejectsACandidate) {
  // The first candidate around the origin is (1000, 0, 0); the second 22.5 degrees further on.
  const Vec3 origin{0, 0, 0};
  const Vec3 second{1000 * std::cos(kTwoPi / 16), 0, 1000 * std::sin(kTwoPi / 16)};
  struct Case {
    double lift;  // the object's distance above the first candidate
    std::optional<bool> hollow;
    bool first_taken;
  };
  const Case cases[] = {
      {249, std::nullopt, false},
      {250, std::nullopt, false},  // no farther than radius + 150 still rejects
      {250.001, std::nullopt, true},
      {249, true, false},  // a hollow object is still in the way of a new ship
  };
  for (const Case& c : cases) {
    MapDef map = four_points();
    MapObject rock;
    rock.position = {1000, c.lift, 0};
    rock.radius_m = 100;
    rock.hollow = c.hollow;
    map.objects = {rock};
    const SpawnPose pose = open_spawn_spot(map, 0, std::span(&origin, 1), 1000);
    expect_near(pose.position, c.first_taken ? Vec3{1000, 0, 0} : second, 1e-9, "candidate");
  }
}

TEST(OpenSpawnSpot, BoundsMarginAndTheWellRejectCandidates) {
  MapDef map = four_points();
  map.bounds = Bounds{4000, 4000, 1000, 50, 10};  // margin max(50, 100) = 100
  const auto spot = [&](Vec3 other) { return open_spawn_spot(map, 2, std::span(&other, 1), 1000).position; };

  // A ring whose nearest point to the middle is at x = 1899 fits; at 1901 the whole ring lies
  // closer than 100 m to the side, and the seat's spawn point is used.
  expect_near(spot({2899, 0, 0}), {1899, 0, 0}, 1e-9, "inside the margin");
  EXPECT_EQ(spot({2901, 0, 0}), (Vec3{2, 0, 0}));
  EXPECT_EQ(spot({0, 401, 0}), (Vec3{2, 0, 0}));  // every candidate is at the ship's height
  expect_near(spot({0, 399, 0}), {1000, 399, 0}, 1e-9, "just low enough");
  map.bounds->warning_m = 200;
  EXPECT_EQ(spot({2801, 0, 0}), (Vec3{2, 0, 0}));

  MapDef well_map = four_points();
  BlackHoleDef well;
  well.position = {1000, 0, 0};
  well.pull_m = 600;
  well.reach_m = 850;
  well_map.well = well;
  const Vec3 origin{0, 0, 0};
  const SpawnPose pose = open_spawn_spot(well_map, 0, std::span(&origin, 1), 1000);
  EXPECT_GT(vlength(vsub(pose.position, well.position)), 850);
  EXPECT_NEAR(vlength(pose.position), 1000, 1e-9);  // still on the ring
  well_map.well->pull_m = 2500;  // the larger of pull and reach counts
  EXPECT_EQ(open_spawn_spot(well_map, 0, std::span(&origin, 1), 1000).position, (Vec3{0, 0, 0}));
}

// ---- obstacle spheres ----

PylonDef pylon(Vec3 position, double height_m, double thickness_m, std::optional<double> radius_m = std::nullopt) {
  PylonDef p;
  p.position = position;
  p.height_m = height_m;
  p.thickness_m = thickness_m;
  p.radius_m = radius_m;
  return p;
}

TEST(PylonObstacleSpheres, AColumnFromBelowToAboveNoFartherApartThanTheThickness) {
  struct Case {
    PylonDef pylon;
    size_t count;
    double reach;
  };
  const Case cases[] = {
      {pylon({5, 100, -7}, 100, 10), 13, 56},         // 112 m in 12 steps of 9.333 m
      {pylon({5, 100, -7}, 100, 10, 80.0), 19, 86},   // the variant's bulk reaches further
      {pylon({0, 0, 0}, 100, 10, 20.0), 13, 56},      // a bulk inside the tower changes nothing
      {pylon({0, 0, 0}, 20, 100), 3, 70},             // thicker than tall: still a sphere at each end
      {pylon({0, 0, 0}, 5000, 1, 5000.0), 10003, 5000.6},
  };
  for (const Case& c : cases) {
    const std::vector<ObstacleSphere> column = pylon_obstacle_spheres(c.pylon);
    ASSERT_EQ(column.size(), c.count);
    const double y = c.pylon.position[1];
    const double lo = y - c.reach;
    const double span = (y + c.reach) - lo;
    const double n = static_cast<double>(c.count - 1);
    for (size_t i = 0; i < column.size(); ++i) {
      // The simulation places sphere i at lo + (i × span) / n, to the bit.
      EXPECT_EQ(column[i].centre, (Vec3{c.pylon.position[0], lo + (static_cast<double>(i) * span) / n,
                                         c.pylon.position[2]}));
      EXPECT_EQ(column[i].radius_m, c.pylon.thickness_m);
    }
  }
  const std::vector<ObstacleSphere> tower = pylon_obstacle_spheres(pylon({5, 100, -7}, 100, 10));
  EXPECT_NEAR(tower[1].centre[1] - tower[0].centre[1], 9.333, 0.001);
  EXPECT_DOUBLE_EQ(tower.front().centre[1], 44);
  EXPECT_DOUBLE_EQ(tower.back().centre[1], 156);
}

TEST(PylonObstacleSpheres, AnUnusableSpacingOrAnEndlessColumnIsOneSphereAtTheCentre) {
  const Vec3 at{3, 4, 5};
  const double spacings[] = {0.0, -0.0, -10.0, kInf, kNaN};
  for (double t : spacings) {
    const std::vector<ObstacleSphere> one = pylon_obstacle_spheres(pylon(at, 100, t));
    ASSERT_EQ(one.size(), 1u) << t;
    EXPECT_EQ(one[0].centre, at);
  }
  for (double height : {2e5, 1e300, kInf}) {
    const std::vector<ObstacleSphere> one = pylon_obstacle_spheres(pylon(at, height, 1));
    ASSERT_EQ(one.size(), 1u) << height;
    EXPECT_EQ(one[0], (ObstacleSphere{at, 1.0}));
  }
  // Just inside the cap: 99,999 steps make 100,000 spheres.
  EXPECT_EQ(pylon_obstacle_spheres(pylon(at, 99997.5, 1)).size(), 100000u);
  EXPECT_EQ(pylon_obstacle_spheres(pylon(at, 99998.5, 1)).size(), 1u);
}

TEST(MapObstacleSpheres, SolidObjectsThenLinersThenPylonColumnsInListOrder) {
  MapDef map = map_with({point(0, 0, 1), point(1, 0, 2)});
  const auto object = [](double x, std::optional<bool> hollow) {
    MapObject o;
    o.position = {x, 0, 0};
    o.radius_m = x + 1;
    o.hollow = hollow;
    return o;
  };
  map.objects = {object(1, std::nullopt), object(2, true), object(3, false)};
  map.liners = {Liner{{10, 0, 0}, 2}, Liner{{11, 0, 0}, 3}};
  map.pylons = {pylon({20, 0, 0}, 100, 10), pylon({30, 0, 0}, 20, 100)};

  std::vector<ObstacleSphere> want = {{{1, 0, 0}, 2}, {{3, 0, 0}, 4}, {{10, 0, 0}, 2}, {{11, 0, 0}, 3}};
  for (const PylonDef& p : map.pylons) {
    const std::vector<ObstacleSphere> column = pylon_obstacle_spheres(p);
    want.insert(want.end(), column.begin(), column.end());
  }
  EXPECT_EQ(map_obstacle_spheres(map), want);
  EXPECT_EQ(want.size(), 4u + 13u + 3u);
  EXPECT_TRUE(map_obstacle_spheres(map_with({})).empty());
}

// ---- the obstacle tree ----

struct Segment {
  Vec3 p0;
  Vec3 p1;
};

// Spheres shaped like a real map (clusters of liners lining hollow stations, pylon columns, loose
// rocks) and the odd values a tree must still answer for.
std::vector<ObstacleSphere> busy_spheres(std::mt19937_64& rng, bool odd_values) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<ObstacleSphere> out;
  for (int station = 0; station < 12; ++station) {
    const Vec3 c{u(rng) * 3000, u(rng) * 800, u(rng) * 3000};
    const double shell = 150 + 100 * (u(rng) + 1);
    for (int k = 0; k < 150; ++k) {
      const Vec3 dir = vnormalize_or({u(rng), u(rng), u(rng)}, {1, 0, 0});
      out.push_back({vadd(c, vscale(dir, shell)), 4 + 10 * (u(rng) + 1)});
    }
  }
  for (int k = 0; k < 8; ++k) {
    const std::vector<ObstacleSphere> column =
        pylon_obstacle_spheres(pylon({u(rng) * 3000, u(rng) * 300, u(rng) * 3000}, 600, 12));
    out.insert(out.end(), column.begin(), column.end());
  }
  for (int k = 0; k < 200; ++k) out.push_back({{u(rng) * 3500, u(rng) * 900, u(rng) * 3500}, 1 + 40 * (u(rng) + 1)});
  // Negative radii count as their size, tiny ones barely exist, duplicates are harmless.
  out.push_back({{10, 10, 10}, -30});
  out.push_back({{-20, 0, 40}, 1e-9});
  out.push_back(out.front());
  if (odd_values) {
    out.push_back({{500, 0, 0}, kNaN});
    out.push_back({{kNaN, 0, 0}, 5});
    out.push_back({{0, 2e70, 0}, 1e69});  // beyond the tree's range
  }
  return out;
}

// Paths of every kind: short shots, long sight lines, points, paths grazing a sphere's surface to
// within rounding (entering or just missing at either end), and values no path should have.
std::vector<Segment> busy_segments(std::mt19937_64& rng, std::span<const ObstacleSphere> spheres) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<Segment> out;
  for (int k = 0; k < 3000; ++k) {
    const Vec3 p0{u(rng) * 3600, u(rng) * 1000, u(rng) * 3600};
    const double length = k % 10 == 0 ? 3000 : 5 + 35 * (u(rng) + 1) / 2;
    const Vec3 dir = vnormalize_or({u(rng), u(rng), u(rng)}, {0, 1, 0});
    out.push_back({p0, vadd(p0, vscale(dir, length))});
  }
  for (int k = 0; k < 300; ++k) {
    const Vec3 p{u(rng) * 3600, u(rng) * 1000, u(rng) * 3600};
    out.push_back({p, p});
  }
  // Tangent and near-tangent paths: pass the surface at r·(1 + e), ending near the touch point.
  // Half of them touch where the sphere meets its box, which is where a tree could go wrong.
  // From far off, the hit test's rounding reaches a few 1e-8 of the distance past the surface.
  const double nudges[] = {0, 1e-16, -1e-16, 1e-15, -1e-15, 1e-13, -1e-13, 1e-11, 1e-9, 1e-7};
  for (size_t k = 0; k < 8000; ++k) {
    const ObstacleSphere& s = spheres[rng() % (spheres.size() - 8)];
    Vec3 side = vnormalize_or({u(rng), u(rng), u(rng)}, {0, 1, 0});
    if (rng() % 2 == 0) {
      side = {0, 0, 0};
      side[rng() % 3] = rng() % 2 == 0 ? 1.0 : -1.0;
    }
    const Vec3 dir = vnormalize_or(vcross(side, {u(rng), u(rng), u(rng)}), {0, 0, 1});
    const double nudge = nudges[rng() % std::size(nudges)];
    const Vec3 touch = vadd(s.centre, vscale(side, std::fabs(s.radius_m) * (1 + nudge)));
    const uint64_t approach = rng() % 4;
    const double before = approach == 0 ? 1e-12 : approach == 3 ? 4000 : 40 * (u(rng) + 1);
    const double after = approach == 1 ? -1e-12 : 40 * (u(rng) + 1);
    out.push_back({vsub(touch, vscale(dir, before)), vadd(touch, vscale(dir, after))});
    // And straight at the surface, stopping on it.
    const Vec3 rim = vadd(s.centre, vscale(side, std::fabs(s.radius_m) * (1 + nudge)));
    out.push_back({vadd(rim, vscale(side, 25)), rim});
  }
  out.push_back({{kNaN, 0, 0}, {0, 0, 0}});
  out.push_back({{0, 0, 0}, {kInf, 0, 0}});
  out.push_back({{-1e80, 0, 0}, {1e80, 0, 0}});
  out.push_back({{1e59, 3, 4}, {-1e59, 3, 4}});
  out.push_back({{0, 5e300, 0}, {0, -5e300, 0}});
  return out;
}

TEST(ObstacleIndex, AnswersExactlyAsTheScanOfEverySphere) {
  std::mt19937_64 rng(20240917);
  for (bool odd_values : {false, true}) {
    const std::vector<ObstacleSphere> spheres = busy_spheres(rng, odd_values);
    const ObstacleIndex index(spheres);
    EXPECT_EQ(index.size(), spheres.size());
    const std::vector<ObstacleCapsule> capsules = {{{100, 0, 0}, {100, 0, 300}, 8}, {{-700, 50, 20}, {-700, 50, 20}, 30}};
    const std::vector<Segment> segments = busy_segments(rng, spheres);
    const std::optional<double> limits[] = {std::nullopt, 0.0, 0.5, 1.0, 1e-9, kNaN};
    size_t hits = 0;
    size_t checked = 0;
    for (size_t k = 0; k < segments.size(); ++k) {
      const Segment& s = segments[k];
      // Mostly no limit, as for a shot that struck no ship.
      const uint64_t pick = rng() % (2 * std::size(limits));
      const std::optional<double> limit = pick < std::size(limits) ? limits[pick] : std::nullopt;
      const std::span<const ObstacleCapsule> with = rng() % 5 == 0 ? std::span(capsules) : std::span<const ObstacleCapsule>{};
      const bool want = segment_hits_spheres(spheres, with, s.p0, s.p1, limit);
      ASSERT_EQ(segment_hits_indexed(index, with, s.p0, s.p1, limit), want)
          << "segment " << k << " (" << s.p0[0] << ", " << s.p0[1] << ", " << s.p0[2] << ") to (" << s.p1[0]
          << ", " << s.p1[1] << ", " << s.p1[2] << ")";
      hits += want ? 1 : 0;
      ++checked;
    }
    // The sample must exercise both answers in earnest.
    EXPECT_GT(hits, checked / 10);
    EXPECT_LT(hits, checked - checked / 10);
  }
}

TEST(ObstacleIndex, EmptyAndTinyIndexesStillTestCapsules) {
  const std::vector<ObstacleCapsule> rod = {{{0, 0, -10}, {0, 0, 10}, 2}};
  const ObstacleIndex none;
  EXPECT_EQ(none.size(), 0u);
  EXPECT_FALSE(segment_hits_indexed(none, {}, {-5, 0, 0}, {5, 0, 0}, std::nullopt));
  EXPECT_TRUE(segment_hits_indexed(none, rod, {-5, 0, 0}, {5, 0, 0}, std::nullopt));
  EXPECT_TRUE(segment_hits_indexed(none, rod, {-5, 0, 0}, {5, 0, 0}, 0.31));  // the rod is entered at 0.3
  EXPECT_FALSE(segment_hits_indexed(none, rod, {-5, 0, 0}, {5, 0, 0}, 0.29));

  const std::vector<ObstacleSphere> ball = {{{0, 50, 0}, 5}};
  const ObstacleIndex one(ball);
  EXPECT_TRUE(segment_hits_indexed(one, {}, {0, 0, 0}, {0, 100, 0}, std::nullopt));
  EXPECT_TRUE(segment_hits_indexed(one, {}, {0, 0, 0}, {0, 100, 0}, 0.4501));
  EXPECT_FALSE(segment_hits_indexed(one, {}, {0, 0, 0}, {0, 100, 0}, 0.45));
  EXPECT_FALSE(segment_hits_indexed(one, {}, {0, 0, 0}, {0, 40, 0}, std::nullopt));

  // A sphere without bounds holds every path that may start at 0, as in the scan.
  const std::vector<ObstacleSphere> everywhere = {{{0, 50, 0}, 5}, {{-900, -900, -900}, kInf}};
  const ObstacleIndex all(everywhere);
  for (const std::optional<double> limit : {std::optional<double>{}, std::optional<double>{0.0}, std::optional<double>{0.1}}) {
    const bool want = segment_hits_spheres(everywhere, {}, {3000, 0, 0}, {3010, 0, 0}, limit);
    EXPECT_EQ(want, !limit || *limit > 0);
    EXPECT_EQ(segment_hits_indexed(all, {}, {3000, 0, 0}, {3010, 0, 0}, limit), want);
  }
}

}  // namespace
}  // namespace maps_placement_test
}  // namespace hv::sim
