// The collision shape's extent and bound, contacts evaluated against it, depth searches, and the
// two sphere constructions the collision phases and shots share.
#include "hv_sim/world/collision_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hv_sim/tests/world/collision_support.hpp"

namespace hv::sim {
namespace world_collision_geometry_test {
namespace {

using testing_support::capsule_fighter;
using testing_support::expect_vec_near;
using testing_support::sphere_fighter;

const Quat kIdentity{};
// A quarter turn about +Y: the nose (-Z) ends up pointing along -X.
const Quat kYawLeft = quat_from_axis_angle({0.0, 1.0, 0.0}, kPi / 2.0);

TEST(ShipSupportExtent, SphereShipReachesItsHitRadiusEveryWay) {
  const ShipDef def = sphere_fighter("dart", 2.5);
  const Vec3 directions[] = {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0.6, 0.0, -0.8}};
  for (const Vec3& d : directions) EXPECT_EQ(ship_support_extent(def, kYawLeft, d), 2.5);
  EXPECT_EQ(ship_bound_radius(def), 2.5);
}

TEST(ShipSupportExtent, CapsulesAreQueriedInTheBodyFrame) {
  const ShipDef def = capsule_fighter();
  // Nose and tail: capsule end at 3 plus radius 1; sideways the wing reaches 2 + 0.5.
  EXPECT_DOUBLE_EQ(ship_support_extent(def, kIdentity, {0, 0, -1}), 4.0);
  EXPECT_DOUBLE_EQ(ship_support_extent(def, kIdentity, {1, 0, 0}), 2.5);
  EXPECT_DOUBLE_EQ(ship_support_extent(def, kIdentity, {0, 1, 0}), 1.0);
  // Turned a quarter left, the nose points along -X and the wing along Z.
  EXPECT_NEAR(ship_support_extent(def, kYawLeft, {-1, 0, 0}), 4.0, 1e-12);
  EXPECT_NEAR(ship_support_extent(def, kYawLeft, {0, 0, 1}), 2.5, 1e-12);
  // Bound: the wing tip (2, 0, 2) plus 0.5 stays inside the nose's 3 + 1.
  EXPECT_DOUBLE_EQ(ship_bound_radius(def), 4.0);
}

TEST(ShipSupportExtent, ShapeWhollyBehindTheDirectionReportsZero) {
  ShipDef def = sphere_fighter();
  def.collision_capsules = {{{0.0, 0.0, 5.0}, {0.0, 0.0, 8.0}, 1.0}};  // all of it aft
  EXPECT_EQ(ship_support_extent(def, kIdentity, {0, 0, -1}), 0.0);
  EXPECT_EQ(ship_support_extent(def, kIdentity, {0, 0, 1}), 9.0);
  EXPECT_EQ(ship_bound_radius(def), 9.0);
}

TEST(EvaluateContact, NormalReachAndDepth) {
  const ShipDef def = capsule_fighter();
  // Contact 10 m ahead of the nose: the ship reaches 4 m toward it.
  const ContactEval ahead = evaluate_contact(def, kIdentity, {0, 0, 0}, {{0, 0, -10}, 7.0});
  expect_vec_near(ahead.normal, {0, 0, 1}, 0.0);
  EXPECT_DOUBLE_EQ(ahead.reach_m, 11.0);
  EXPECT_DOUBLE_EQ(ahead.depth_m, 1.0);

  // On the centre itself the normal is up and the extent is taken downward: the body's radius 1.
  const ContactEval centred = evaluate_contact(def, kIdentity, {1, 2, 3}, {{1, 2, 3 + 1e-7}, 2.0});
  expect_vec_near(centred.normal, {0, 1, 0}, 0.0);
  EXPECT_DOUBLE_EQ(centred.reach_m, 3.0);
}

TEST(ContactDepthSearch, DeepestMaxAndTouching) {
  const ShipDef def = sphere_fighter("dart", 1.0);
  const Vec3 p{0, 0, 0};
  // Depths: 0.5, 0.5, -0.0005 (touching within 1 mm), 0.25, -2.
  const Contact contacts[] = {
      {{2.0, 0, 0}, 1.5}, {{0, 2.0, 0}, 1.5}, {{0, 0, 3.0}, 1.9995}, {{-2.0, 0, 0}, 1.25}, {{0, -5.0, 0}, 2.0}};

  EXPECT_DOUBLE_EQ(max_contact_depth(def, kIdentity, p, contacts), 0.5);
  EXPECT_EQ(max_contact_depth(def, kIdentity, p, {}), -std::numeric_limits<double>::infinity());

  // Equal depths: the later index wins.
  EXPECT_EQ(deepest_contact(def, kIdentity, p, contacts, 0, {99, -1.0}, std::nullopt), (DeepestContact{1, 0.5}));
  // Excluding 1 leaves 0; starting past both finds the shallower 3.
  EXPECT_EQ(deepest_contact(def, kIdentity, p, contacts, 0, {99, -1.0}, size_t{1}), (DeepestContact{0, 0.5}));
  EXPECT_EQ(deepest_contact(def, kIdentity, p, contacts, 2, {99, -1.0}, std::nullopt), (DeepestContact{3, 0.25}));
  // A best deeper than anything walked survives; nothing deeper than 1e-6 hands the best back.
  EXPECT_EQ(deepest_contact(def, kIdentity, p, contacts, 0, {7, 0.6}, std::nullopt), (DeepestContact{7, 0.6}));
  EXPECT_EQ(deepest_contact(def, kIdentity, p, contacts, 4, {7, -3.0}, std::nullopt), (DeepestContact{7, -3.0}));

  std::vector<Vec3> normals{{9, 9, 9}};
  touching_contact_normals(def, kIdentity, p, contacts, normals);
  ASSERT_EQ(normals.size(), 4u);
  expect_vec_near(normals[0], {-1, 0, 0}, 0.0);
  expect_vec_near(normals[1], {0, -1, 0}, 0.0);
  expect_vec_near(normals[2], {0, 0, -1}, 0.0);
  expect_vec_near(normals[3], {1, 0, 0}, 0.0);
  EXPECT_TRUE(ship_contact_reach(def, kIdentity, p, contacts[2]));
  EXPECT_FALSE(ship_contact_reach(def, kIdentity, p, {{0, 0, 3.0}, 1.998}));  // 2 mm apart
}

TEST(SpherePairCirclePoint, CrossingSpheresGiveThePointNearestTheReference) {
  const Vec3 a{0, 0, 0};
  const Vec3 b{6, 0, 0};
  // Radii 5 and 5: the circle is x = 3, radius 4.
  const std::optional<Vec3> up = sphere_pair_circle_point(a, 5.0, b, 5.0, {1, 10, 0});
  ASSERT_TRUE(up);
  expect_vec_near(*up, {3, 4, 0}, 1e-12);
  const std::optional<Vec3> slanted = sphere_pair_circle_point(a, 5.0, b, 5.0, {-7, 0, -3});
  ASSERT_TRUE(slanted);
  expect_vec_near(*slanted, {3, 0, -4}, 1e-12);

  // A reference on the axis takes the fixed perpendicular: for e = +X, sigma = 1, alpha = -1,
  // w = (0, 1, 0).
  const std::optional<Vec3> on_axis = sphere_pair_circle_point(a, 5.0, b, 5.0, {20, 0, 0});
  ASSERT_TRUE(on_axis);
  expect_vec_near(*on_axis, {3, 4, 0}, 1e-12);
  // Along -Z (sign bit of e.z set): sigma = -1, alpha = 1/2, w = (0, -1, 0).
  const std::optional<Vec3> down_axis = sphere_pair_circle_point(a, 5.0, {0, 0, -6}, 5.0, {0, 0, -1});
  ASSERT_TRUE(down_axis);
  expect_vec_near(*down_axis, {0, -4, -3}, 1e-12);
}

TEST(SpherePairCirclePoint, NoPointUnlessTheSpheresCross) {
  const Vec3 ref{0, 5, 0};
  EXPECT_FALSE(sphere_pair_circle_point({0, 0, 0}, 2.0, {5, 0, 0}, 3.0, ref));  // just touching outside
  EXPECT_FALSE(sphere_pair_circle_point({0, 0, 0}, 2.0, {9, 0, 0}, 3.0, ref));  // apart
  EXPECT_FALSE(sphere_pair_circle_point({0, 0, 0}, 5.0, {1, 0, 0}, 4.0, ref));  // touching inside
  EXPECT_FALSE(sphere_pair_circle_point({0, 0, 0}, 5.0, {1, 0, 0}, 2.0, ref));  // nested
  EXPECT_FALSE(sphere_pair_circle_point({0, 0, 0}, 5.0, {0, 0, 0}, 5.0, ref));  // one sphere twice
  EXPECT_FALSE(sphere_pair_circle_point({0, 0, 0}, std::nan(""), {1, 0, 0}, 2.0, ref));
}

TEST(SphereSweepTest, EntryParameterAndMisses) {
  struct Case {
    const char* what;
    Vec3 start;
    Vec3 end;
    bool hit;
    double t;
  };
  const Vec3 c{0, 0, 0};
  const double r = 2.0;
  const Case cases[] = {
      {"straight through", {-4, 0, 0}, {4, 0, 0}, true, 0.25},
      {"line meets it only beyond the end", {-10, 0, 0}, {-6, 0, 0}, false, 0.0},
      {"moving away", {3, 0, 0}, {9, 0, 0}, false, 0.0},
      {"grazing past", {-4, 2.5, 0}, {4, 2.5, 0}, false, 0.0},
      {"start inside", {1, 0, 0}, {9, 0, 0}, true, 0.0},
      {"start on the surface", {0, 2, 0}, {0, 9, 0}, true, 0.0},
      {"point inside", {0.5, 0.5, 0}, {0.5, 0.5, 0}, true, 0.0},
      {"point on the surface", {0, 0, 2}, {0, 0, 2}, true, 0.0},
      {"point outside", {0, 0, 2.001}, {0, 0, 2.001}, false, 0.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const SegmentHit got = sphere_sweep_test(k.start, k.end, c, r);
    EXPECT_EQ(got.hit, k.hit);
    if (k.hit) {
      EXPECT_DOUBLE_EQ(got.t, k.t);
    }
  }
}

}  // namespace
}  // namespace world_collision_geometry_test
}  // namespace hv::sim
