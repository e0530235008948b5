// Farmsteads and villages on a habitat drum: the ground frame, the kits of each scattered site,
// and the villages at the eight anchors with or without candidate sites near them.
#include "hv_client/game/habitat_placement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "hv_client/mesh/habitat_layout.hpp"
#include "hv_sim/maps/habitat.hpp"
#include "hv_sim/maps/load.hpp"
#include "hv_sim/maps/map.hpp"
#include "hv_sim/maps/surface.hpp"

namespace hv::client {
namespace game_habitat_placement_test {
namespace {

// Loads the green_drum map and returns its habitat. On failure, or when the map has no habitat, it
// records the error and returns a default HabitatDef.
sim::HabitatDef green_drum() {
  auto map = sim::load_map(std::filesystem::path(HV_SOURCE_DIR) / "data", std::nullopt, "green_drum");
  EXPECT_TRUE(map.has_value()) << map.error();
  return map && map->habitat ? *map->habitat : sim::HabitatDef{};
}

// Compares two vectors one axis at a time, naming the axis in any failure message.
void expect_near(const sim::Vec3& a, const sim::Vec3& b, double tol, const std::string& what) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], tol) << what << " axis " << k;
}

// Returns the point at axial x and angle theta whose distance from the axis is radius minus
// surface height plus extra, with y = d cos theta and z = d sin theta. A negative extra lifts the
// point toward the axis: the silo's radial of -2.4, times 1.8, sits 4.32 m above the ground.
sim::Vec3 on_ground(const sim::HabitatDef& h, double x, double theta, double extra) {
  const double d = h.radius_m - sim::habitat_surface_height(h, x, theta) + extra;
  return {x, d * std::cos(theta), d * std::sin(theta)};
}

// Applies the ground frame first, then a turn of yaw about the local +y axis. The quaternion is in
// x, y, z, w order: (0, sin(yaw/2), 0, cos(yaw/2)).
sim::Quat yawed(double theta, double yaw) {
  return sim::quat_mul(habitat_ground_frame(theta), {0.0, std::sin(0.5 * yaw), 0.0, std::cos(0.5 * yaw)});
}

}  // namespace

TEST(HabitatPlacement, GroundFrameStandsObjectsTowardTheAxis) {
  for (const double theta : {0.0, 0.3, 1.5707963267948966, 3.141592653589793, 4.9, -2.0, 6.2}) {
    const sim::Quat q = habitat_ground_frame(theta);
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0, 1e-12) << theta;
    // Local +y must map to -(0, cos theta, sin theta), which points from the shell toward the
    // axis; at theta 0 that is (0, -1, 0).
    expect_near(sim::quat_rotate(q, {0.0, 1.0, 0.0}), {0.0, -std::cos(theta), -std::sin(theta)}, 1e-12,
                "theta " + std::to_string(theta));
    // The axis stays the axis: the frame only turns about x.
    expect_near(sim::quat_rotate(q, {1.0, 0.0, 0.0}), {1.0, 0.0, 0.0}, 1e-12, "axis at " + std::to_string(theta));
  }
  // These are exact values: at 0 a half turn about x, with sign -1, and at pi the identity, where
  // up is already (0, 1, 0).
  EXPECT_EQ(habitat_ground_frame(0.0), (sim::Quat{-1.0, 0.0, 0.0, 0.0}));
  EXPECT_EQ(habitat_ground_frame(sim::kPi), (sim::Quat{0.0, 0.0, 0.0, 1.0}));
}

TEST(HabitatPlacement, FarmsteadKitsStandOnEachScatteredSite) {
  const sim::HabitatDef h = green_drum();
  ASSERT_TRUE(h.farmsteads);
  // The same count and seed rebuild the sites that habitat_settlements uses. The first three
  // objects per site are that site's kit.
  const std::vector<HabitatSite> sites = scatter_habitat_sites(h, h.farmsteads->count, h.farmsteads->seed);
  ASSERT_FALSE(sites.empty());
  const std::vector<SceneObject> objects = habitat_settlements(h);
  ASSERT_GE(objects.size(), 3 * sites.size());
  struct Kit {
    const char* name;
    double along, radial, sideways, yaw;
    float size;
  };
  // Kit offsets are in model units scaled by 1.8. For the silo pair, along 32 becomes 57.6 m in x,
  // sideways 6 becomes a 10.8 m arc (10.8 / radius in angle), and radial -2.4 becomes 4.32 m
  // toward the axis.
  const Kit kits[] = {{"barn_v1", 0, 0, 0, 0, 46.8f}, {"kit_silo_pair", 32, -2.4, 6, 0.4, 82.8f},
                      {"kit_tractor", -16, 0, 20, 1.1, 10.8f}};
  for (std::size_t s = 0; s < sites.size(); ++s) {
    for (std::size_t k = 0; k < 3; ++k) {
      const SceneObject& o = objects[3 * s + k];
      const std::string what = "site " + std::to_string(s) + " kit " + std::to_string(k);
      EXPECT_EQ(o.kind, "farm") << what;
      EXPECT_EQ(o.variant, kits[k].name) << what;
      // Seeds count up through the farm objects: site 2, kit 1 has seed 7.
      EXPECT_EQ(o.seed, 3 * s + k) << what;
      EXPECT_EQ(o.size, (std::array<float, 3>{kits[k].size, kits[k].size, kits[k].size})) << what;
      EXPECT_TRUE(o.hollow && o.on_habitat) << what;
      EXPECT_FALSE(o.tint) << what;
      const double x = sites[s].x + 1.8 * kits[k].along;
      const double theta = sites[s].phi + 1.8 * kits[k].sideways / h.radius_m;
      expect_near(o.position, on_ground(h, x, theta, 1.8 * kits[k].radial), 1e-9, what);
      const sim::Quat q = yawed(sites[s].phi, sites[s].heading + kits[k].yaw);
      EXPECT_NEAR(o.rotation.x, q.x, 1e-12) << what;
      EXPECT_NEAR(o.rotation.y, q.y, 1e-12) << what;
      EXPECT_NEAR(o.rotation.w, q.w, 1e-12) << what;
    }
  }
  // The villages follow: barns round a silo pair, 13 objects a village.
  const std::size_t village_objects = objects.size() - 3 * sites.size();
  ASSERT_EQ(village_objects % 13, 0u);
  EXPECT_GE(village_objects / 13, 8u);
  EXPECT_LE(village_objects / 13, 16u);
  for (std::size_t i = 3 * sites.size(); i < objects.size(); ++i) {
    const SceneObject& o = objects[i];
    const std::size_t v = (i - 3 * sites.size()) / 13, j = (i - 3 * sites.size()) % 13;
    EXPECT_EQ(o.kind, "village");
    EXPECT_TRUE(o.hollow && o.on_habitat);
    EXPECT_EQ(o.variant, j == 12 ? "kit_silo_pair" : "barn_v1");
    // Village v uses seeds 40v + j for its barns and 40v + 39 for the centre; village 2, barn 5
    // has seed 85 and its centre 119.
    EXPECT_EQ(o.seed, 40 * v + (j == 12 ? 39 : j));
    if (j == 12) {
      EXPECT_EQ(o.size, (std::array<float, 3>{144.0f, 144.0f, 144.0f}));
    }
  }
  // A second call must return an identical list, so placement depends only on the HabitatDef.
  EXPECT_EQ(objects, habitat_settlements(h));

  sim::HabitatDef none = h;
  // Without a farmsteads entry, no settlements are made at all, villages included.
  none.farmsteads.reset();
  EXPECT_TRUE(habitat_settlements(none).empty());
}

TEST(HabitatPlacement, VillagesStillStandAtTheAnchorsWithoutFarmsOrCandidates) {
  sim::HabitatDef h = green_drum();
  h.farmsteads = sim::FarmsteadsDef{0, 4117};
  // No site anywhere: every anchor is used as it is, facing 0.7.
  sim::HabitatDef drowned = h;
  // The lake added here leaves no candidate site, so each village falls back to its bare anchor.
  drowned.lakes.push_back({0.0, 0.0, 1e6});
  const std::vector<SceneObject> objects = habitat_settlements(drowned);
  ASSERT_EQ(objects.size(), 8u * 13u);
  // Each anchor is given as an axial x and an angle theta.
  const double anchors[8][2] = {{3000, 4.9}, {1800, 4.88}, {1000, 4.92}, {-1000, sim::kPi},
                                {-2000, sim::kPi}, {-300, sim::kPi}, {900, sim::kPi}, {3000, sim::kPi}};
  for (std::size_t v = 0; v < 8; ++v) {
    const SceneObject& centre = objects[13 * v + 12];
    expect_near(centre.position, on_ground(drowned, anchors[v][0], anchors[v][1], 0.0), 1e-9,
                "village " + std::to_string(v));
    const sim::Quat q = yawed(anchors[v][1], 0.7);
    EXPECT_NEAR(centre.rotation.x, q.x, 1e-12);
    EXPECT_NEAR(centre.rotation.y, q.y, 1e-12);
    EXPECT_NEAR(centre.rotation.z, q.z, 1e-12);
    EXPECT_NEAR(centre.rotation.w, q.w, 1e-12);
    // House sizes: L = (g x 16 + 30) x 1.8 with g and the two shape numbers from the indices.
    const double f = 0.8 + 0.1 * static_cast<double>((7 * v) % 5);
    for (std::size_t j = 0; j < 12; ++j) {
      const double g = static_cast<double>((11 * v + 37 * j) % 17) / 17.0;
      const double len = (g * 16.0 + 30.0) * 1.8;
      // For village 0, house 0: g = 0, len = 54, and the shape term is 0.8, so w = 54 × 0.8 × 0.8
      // = 34.56. The steps mirror the code's order because the float comparison is exact.
      const float w = static_cast<float>(len * (static_cast<double>((53 * j + 29 * v) % 13) / 13.0 * 0.45 + 0.8) * f);
      EXPECT_EQ(objects[13 * v + j].size[0], w) << v << "/" << j;
      EXPECT_EQ(objects[13 * v + j].size[2], w) << v << "/" << j;
    }
  }

  // With candidates, a farmstead count of 0 still places the eight anchored villages first; a
  // village either keeps its anchor with yaw 0.7 or sits on a candidate within 500 m of it.
  const std::vector<SceneObject> lived = habitat_settlements(h);
  ASSERT_GE(lived.size(), 8u * 13u);
  EXPECT_EQ(lived.front().kind, "village");
  for (std::size_t v = 0; v < 8; ++v) {
    const sim::Vec3& p = lived[13 * v + 12].position;
    // The angle is recovered from y and z. The distance then combines the axial offset with the
    // wrapped angle turned into arc length at the drum radius.
    const double theta = std::atan2(p[2], p[1]);
    const double dist = std::hypot(p[0] - anchors[v][0], wrap_angle(theta - anchors[v][1]) * h.radius_m);
    EXPECT_LT(dist, 500.0) << "village " << v;
  }
}

}  // namespace game_habitat_placement_test
}  // namespace hv::client
