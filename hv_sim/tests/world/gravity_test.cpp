// The black hole's pull law and where it acts, and the wreck's solids posed in world space.
#include "hv_sim/world/gravity.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "hv_sim/tests/world/flight_support.hpp"

namespace hv::sim {
namespace world_gravity_test {
namespace {

using testing_support::flying_ship;
using testing_support::load_fighter_def;

// The document's default well: radii 120 < 220 < 400 < 600 < 850, pulls 15, 320, 900, 2500.
BlackHoleDef default_well() { return BlackHoleDef{}; }

double pull_at_distance(const BlackHoleDef& bh, double d) {
  const Vec3 p = black_hole_pull_at(bh, vadd(bh.position, Vec3{d, 0.0, 0.0}));
  EXPECT_EQ(p[1], 0.0);
  EXPECT_EQ(p[2], 0.0);
  EXPECT_LE(p[0], 0.0);  // toward the centre
  return -p[0];
}

TEST(BlackHolePull, FollowsItsKnotsZoneByZone) {
  const BlackHoleDef bh = default_well();
  struct Case {
    double d;
    double want;
  };
  const double t300 = 100.0 / 180.0;
  const Case cases[] = {
      {900.0, 0.0},                               // beyond reach
      {850.0, 0.0},                               // at reach exactly
      {849.0, 15.0 * (1.0 / 250.0) * (1.0 / 250.0)},  // just inside: the square of the depth
      {725.0, 15.0 * 0.25},
      {600.0, 15.0},  // knots
      {500.0, 15.0 + 305.0 * 0.125},
      {400.0, 320.0},
      {300.0, 320.0 + 580.0 * (t300 * t300 * t300)},
      {220.0, 900.0},
      {170.0, 900.0 + 1600.0 * 0.125},
      {120.0, 2500.0},
      {50.0, 2500.0},  // constant inside the horizon
      {1e-3, 2500.0},
      {9e-7, 0.0},  // at the centre
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    EXPECT_NEAR(pull_at_distance(bh, c.d), c.want, 1e-12 * (1.0 + c.want));
  }
}

TEST(BlackHolePull, ZonesMeetContinuouslyAtEveryKnot) {
  const BlackHoleDef bh = default_well();
  const double knots[][2] = {{600.0, 15.0}, {400.0, 320.0}, {220.0, 900.0}, {120.0, 2500.0}};
  for (const auto& k : knots) {
    SCOPED_TRACE(k[0]);
    EXPECT_NEAR(pull_at_distance(bh, k[0] + 1e-7), k[1], 1e-4);
    EXPECT_NEAR(pull_at_distance(bh, k[0] - 1e-7), k[1], 1e-4);
  }
}

TEST(BlackHolePull, PointsAtTheCentreFromAnywhere) {
  BlackHoleDef bh = default_well();
  bh.position = {10.0, -5.0, 2.0};
  const Vec3 point = vadd(bh.position, Vec3{-150.0, 200.0, 0.0});  // 250 m out
  const Vec3 pull = black_hole_pull_at(bh, point);
  const double g = vlength(pull);
  const double t = 150.0 / 180.0;
  EXPECT_NEAR(g, 320.0 + 580.0 * t * t * t, 1e-9);
  EXPECT_NEAR(pull[0] / g, 0.6, 1e-15);
  EXPECT_NEAR(pull[1] / g, -0.8, 1e-15);
  EXPECT_EQ(pull[2], 0.0);
}

TEST(BlackHolePull, RadiiThatHoldNoZonePullNothing) {
  BlackHoleDef bh = default_well();
  bh.pull_m = std::nan("");
  bh.no_return_m = std::nan("");
  EXPECT_EQ(black_hole_pull_at(bh, {700.0, 0.0, 0.0}), (Vec3{0.0, 0.0, 0.0}));
  EXPECT_EQ(black_hole_pull_at(default_well(), {std::nan(""), 0.0, 0.0}), (Vec3{0.0, 0.0, 0.0}));
}

TEST(BlackHolePull, ChangesVelocityNotPositionAndSparesCapitalShips) {
  const BlackHoleDef bh = default_well();
  const ShipDef fighter = load_fighter_def();
  ShipDef capital = fighter;
  capital.capital = CapitalDef{};
  const std::optional<BlackHoleDef> well = bh;

  ShipMotion m = flying_ship(fighter, {500.0, 0.0, 0.0}).motion;  // heading -Z at 120 m/s
  const ShipMotion before = m;
  pull_ship_toward_black_hole(well, fighter, m, 0.5);
  EXPECT_EQ(m.position, before.position);
  EXPECT_NEAR(m.velocity[0], -53.125 * 0.5, 1e-12);
  EXPECT_EQ(m.velocity[2], before.velocity[2]);

  ShipMotion c = before;
  pull_ship_toward_black_hole(well, capital, c, 0.5);
  EXPECT_EQ(c, before);
  pull_ship_toward_black_hole(std::nullopt, fighter, c, 0.5);
  EXPECT_EQ(c, before);

  ShipMotion direct = before;
  apply_black_hole_pull(bh, direct, 0.5);
  EXPECT_EQ(direct, m);
}

// A wreck at t = 0 with no phase and no tilt sits at (R, 0, 0) with its local X along world +Z,
// its local Y up and its local Z toward the centre (world -X).
WreckDef plain_wreck() {
  WreckDef w;
  w.orbit_radius_m = 1000.0;
  w.tilt_deg = 0.0;
  w.proxy_start_m = 20.0;
  w.length_m = 600.0;
  w.proxy_radius_m = 35.0;
  return w;
}

void expect_near(const Vec3& got, const Vec3& want, double tol = 1e-9) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tol) << "component " << k;
}

TEST(WreckSolids, ProxySpheresLieAlongTheWrecksOwnXAxis) {
  struct Case {
    uint32_t count;
    std::vector<double> local_x;
  };
  const Case cases[] = {
      {1, {320.0}},  // one sphere: half way along
      {0, {320.0}},  // a count of 0 still stands one sphere in
      {3, {20.0, 320.0, 620.0}},
      {5, {20.0, 170.0, 320.0, 470.0, 620.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    WreckDef w = plain_wreck();
    w.proxy_count = c.count;
    std::vector<ObstacleCapsule> out = {ObstacleCapsule{}};  // stale content is replaced
    pose_wreck_solids(w, 0.0, out);
    ASSERT_EQ(out.size(), c.local_x.size());
    for (size_t i = 0; i < out.size(); ++i) {
      expect_near(out[i].a, {1000.0, 0.0, c.local_x[i]});
      EXPECT_EQ(out[i].a, out[i].b);
      EXPECT_EQ(out[i].radius_m, 35.0);
    }
  }
}

TEST(WreckSolids, RingsBecomeClosedChainsOfCapsulesOnTheRing) {
  const Vec3 normals[] = {{0.0, 0.0, 1.0}, {0.0, 0.0, -1.0}, {0.0, 1.0, 0.0}, {1.0, 2.0, -3.0}};
  for (const Vec3& normal : normals) {
    SCOPED_TRACE(::testing::Message() << normal[0] << "," << normal[1] << "," << normal[2]);
    WreckDef w = plain_wreck();
    w.phase_deg = 33.0;
    w.tilt_deg = 17.0;
    const Vec3 centre{40.0, 5.0, -8.0};
    w.solids = {WreckSolid{WreckSolid::Ring{centre, normal, 30.0, 4.0, 8}}};
    std::vector<ObstacleCapsule> out;
    pose_wreck_solids(w, 12.5, out);
    ASSERT_EQ(out.size(), 8u);

    const WreckPose pose = wreck_pose_at(w, 12.5);
    const Quat q{pose.rotation[0], pose.rotation[1], pose.rotation[2], pose.rotation[3]};
    const Vec3 world_centre = vadd(quat_rotate(q, centre), pose.position);
    const Vec3 world_normal = quat_rotate(q, vdiv(normal, vlength(normal)));
    const double chord = 2.0 * 30.0 * std::sin(kPi / 8.0);
    for (size_t j = 0; j < 8; ++j) {
      SCOPED_TRACE(j);
      EXPECT_EQ(out[j].radius_m, 4.0);
      EXPECT_NEAR(vlength(vsub(out[j].a, world_centre)), 30.0, 1e-9);
      EXPECT_NEAR(vdot(vsub(out[j].a, world_centre), world_normal), 0.0, 1e-9);
      EXPECT_NEAR(vlength(vsub(out[j].b, out[j].a)), chord, 1e-9);
      // Consecutive capsules share their end point exactly, and the last closes the ring.
      EXPECT_EQ(out[j].b, out[(j + 1) % 8].a);
    }
  }
}

TEST(WreckSolids, CapsulesAndRingsArePosedInListOrder) {
  WreckDef w = plain_wreck();
  w.solids = {
      WreckSolid{WreckSolid::Capsule{{0.0, 0.0, 0.0}, {100.0, 0.0, 0.0}, 12.0}},
      WreckSolid{WreckSolid::Ring{{0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, 30.0, 4.0, 8}},
      WreckSolid{WreckSolid::Ring{{0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, 30.0, 4.0, 0}},  // adds nothing
      WreckSolid{WreckSolid::Capsule{{0.0, 10.0, 0.0}, {0.0, 10.0, 0.0}, 6.0}},
  };
  std::vector<ObstacleCapsule> out;
  pose_wreck_solids(w, 0.0, out);
  ASSERT_EQ(out.size(), 10u);
  expect_near(out[0].a, {1000.0, 0.0, 0.0});
  expect_near(out[0].b, {1000.0, 0.0, 100.0});
  EXPECT_EQ(out[0].radius_m, 12.0);
  // The ring's first point lies along its second axis, which for a normal along local Z is local Y.
  expect_near(out[1].a, {1000.0, 30.0, 0.0});
  EXPECT_EQ(out[8].b, out[1].a);
  expect_near(out[9].a, {1000.0, 10.0, 0.0});
  EXPECT_EQ(out[9].radius_m, 6.0);
}

TEST(WreckSolids, TheWorldPosesItsWreckAtItsOwnTime) {
  SimWorld world;
  world.wreck_capsules = {ObstacleCapsule{}, ObstacleCapsule{}};
  pose_world_wreck(world);
  EXPECT_TRUE(world.wreck_capsules.empty());

  WreckDef w = plain_wreck();
  w.proxy_count = 1;
  w.proxy_start_m = -300.0;  // the one sphere at the wreck's own origin
  world.wreck = w;
  world.time_s = 225.0;  // a quarter of the 900 s orbit
  pose_world_wreck(world);
  ASSERT_EQ(world.wreck_capsules.size(), 1u);
  expect_near(world.wreck_capsules[0].a, {0.0, 0.0, 1000.0}, 1e-9);
}

}  // namespace
}  // namespace world_gravity_test
}  // namespace hv::sim
