/*
 * Checks how the client turns map data into scene objects and obstacle spheres. An empty map
 * yields the built-in field of 700 seeded asteroids, pinned bit for bit so it is the same
 * everywhere. Map objects keep their kind, variant, tint and hollow flag. Their size comes from
 * the radius, and their rotation from the given orientation in degrees or else from a turn set by
 * their index. Obstacle spheres list solid objects first, then liners, then each pylon's column.
 */
#include "hv_client/game/scene_objects.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hv_sim/maps/objects.hpp"
#include "hv_sim/maps/placement.hpp"
#include "hv_sim/maps/pylons.hpp"

namespace hv::client {
namespace scene_objects_test {
namespace {

TEST(SceneObjects, DefaultFieldIsSevenHundredFixedAsteroids) {
  const auto field = default_asteroids();
  ASSERT_EQ(field.size(), 700u);
  for (std::size_t n = 0; n < field.size(); ++n) {
    const SceneObject& o = field[n];
    ASSERT_EQ(o.kind, "asteroid");
    // The seed is the object's index in the field.
    ASSERT_EQ(o.seed, n);
    ASSERT_FALSE(o.variant || o.tint || o.hollow || o.on_habitat);
    // Inside the field's box, of a size the generator allows.
    ASSERT_LE(std::fabs(o.position[0]), 3000.0);
    ASSERT_LE(std::fabs(o.position[1]), 1800.0);
    ASSERT_LE(std::fabs(o.position[2]), 3000.0);
    ASSERT_GE(o.size[0], 6.0f);
    ASSERT_LT(o.size[0], 56.0f);
    const double norm = o.rotation.x * o.rotation.x + o.rotation.y * o.rotation.y + o.rotation.z * o.rotation.z +
                        o.rotation.w * o.rotation.w;
    // The rotations are unit quaternions to double precision.
    ASSERT_NEAR(norm, 1.0, 1e-12);
  }
  // The first asteroid, to every digit, so the field is the same on every machine.
  const SceneObject& first = field[0];
  // These rounded values are readable checks; the exact ones follow.
  EXPECT_NEAR(first.position[0], 2158.76, 0.005);
  EXPECT_NEAR(first.position[1], -380.52, 0.005);
  EXPECT_NEAR(first.position[2], -116.47, 0.005);
  EXPECT_NEAR(first.size[0], 36.24f, 0.005f);
  EXPECT_NEAR(first.size[1], 49.50f, 0.005f);
  EXPECT_NEAR(first.size[2], 38.00f, 0.005f);
  // Pinned bit for bit, first and last: the generator and its float steps must not drift.
  const SceneObject& last = field.back();
  EXPECT_EQ(first.position, (sim::Vec3{0x1.0dd8789fe702cp+11, -0x1.7c83e2f64dcfdp+8, -0x1.d1e41a122e60ep+6}));
  EXPECT_EQ(first.size, (std::array<float, 3>{0x1.21e98p+5f, 0x1.8bfc34p+5f, 0x1.3001b2p+5f}));
  EXPECT_EQ(first.rotation,
            (sim::Quat{-0x1.3ae756ce1a774p-2, -0x1.488ef80a6cf14p-2, 0x1.6cd2b6a32fb6cp-4, -0x1.c86219ad0fa5bp-1}));
  EXPECT_EQ(last.position, (sim::Vec3{-0x1.dcbcbce4f9a71p+10, -0x1.3e7668ac1728p+9, -0x1.5b46da7497229p+11}));
  EXPECT_EQ(last.size, (std::array<float, 3>{0x1.b58632p+4f, 0x1.1f9ce2p+4f, 0x1.14f27cp+5f}));
  EXPECT_EQ(last.rotation,
            (sim::Quat{-0x1.e8264486d5f89p-3, 0x1.5938a5b0dbcd8p-5, -0x1.0bc0c3d8d113dp-2, -0x1.de654b44fa386p-1}));
  // A second call gives an equal field, and a map with no objects falls back to it.
  EXPECT_EQ(field, default_asteroids());
  EXPECT_EQ(scene_objects_from_map({}), field);
}

TEST(SceneObjects, MapObjectsKeepTheirFieldsAndTurn) {
  std::vector<sim::MapObject> objects(3);
  objects[0].kind = sim::MapObjectKind::station;
  objects[0].position = {1, 2, 3};
  objects[0].radius_m = 40;
  objects[0].variant = "hub_v2";
  objects[0].tint = 0.25f;
  objects[0].orientation_deg = std::array<double, 3>{90, 0, 0};
  objects[1].kind = sim::MapObjectKind::debris;
  objects[1].radius_m = 5;
  objects[1].hollow = true;
  // A radius too large for a float clamps to the largest float rather than becoming infinity
  // (checked at the end).
  objects[2].radius_m = 1e300;  // past the f32 range

  const auto scene = scene_objects_from_map(objects);
  ASSERT_EQ(scene.size(), 3u);
  EXPECT_EQ(scene[0].kind, "station");
  EXPECT_EQ(scene[0].variant, "hub_v2");
  EXPECT_EQ(scene[0].tint, 0.25f);
  // A radius of 40 gives a size of 80 on each axis: the diameter.
  EXPECT_EQ(scene[0].size, (std::array<float, 3>{80, 80, 80}));
  // A quarter turn about y: +x goes to -z.
  const sim::Vec3 x = sim::quat_rotate(scene[0].rotation, {1, 0, 0});
  EXPECT_NEAR(x[2], -1.0, 1e-12);
  EXPECT_EQ(scene[1].kind, "debris");
  EXPECT_TRUE(scene[1].hollow);
  // The seed is the index in the map list.
  EXPECT_EQ(scene[1].seed, 1u);
  // Without an orientation, object n is turned by n times the golden angle: object 0 not at all.
  EXPECT_EQ(scene[1].rotation, (sim::quat_mul(sim::quat_mul(sim::quat_from_axis_angle({1, 0, 0}, 2.399963),
                                                            sim::quat_from_axis_angle({0, 1, 0}, 1.7 * 2.399963)),
                                              sim::quat_from_axis_angle({0, 0, 1}, 0.6 * 2.399963))));
  EXPECT_EQ(scene[2].size[0], std::numeric_limits<float>::max());
}

TEST(SceneObjects, ObstaclesComeFromSolidObjectsThenLinersThenPylons) {
  // Object 0 has size {8,4,6}, giving a sphere of radius 2, half its smallest side. Hollow object
  // 1 gives none. Object 2 gives radius 10.
  std::vector<SceneObject> objects(3);
  objects[0].position = {10, 0, 0};
  objects[0].size = {8, 4, 6};
  objects[1].hollow = true;
  objects[1].size = {100, 100, 100};
  objects[2].position = {0, 0, 30};
  objects[2].size = {20, 20, 20};
  const std::vector<sim::ObstacleSphere> liners{{{5, 5, 5}, 3}};
  std::vector<sim::PylonDef> pylons(1);
  pylons[0].position = {0, 100, 0};
  pylons[0].thickness_m = 10;
  const auto column = sim::pylon_obstacle_spheres(pylons[0]);

  const auto spheres = scene_obstacle_spheres(objects, liners, pylons);
  // The two solid objects and one liner come before all of the pylon's column spheres.
  ASSERT_EQ(spheres.size(), 3 + column.size());
  EXPECT_EQ(spheres[0], (sim::ObstacleSphere{{10, 0, 0}, 2}));
  EXPECT_EQ(spheres[1], (sim::ObstacleSphere{{0, 0, 30}, 10}));
  EXPECT_EQ(spheres[2], liners[0]);
  EXPECT_EQ(spheres.back(), column.back());
  // Each of the 700 asteroids gives exactly one sphere.
  EXPECT_EQ(scene_obstacle_spheres(default_asteroids(), {}, {}).size(), 700u);
}

}  // namespace
}  // namespace scene_objects_test
}  // namespace hv::client
