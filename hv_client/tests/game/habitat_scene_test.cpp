// A habitat's life and weather: scattering birds, sheep and clouds from seeds, the cover clouds in
// drum coordinates, the drift, the rain, the drawn animals and billboards, and how the match view
// installs the scene and wets the canopy with it.
#include "hv_client/game/habitat_scene.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

#include "hv_client/game/game.hpp"
#include "hv_client/game/glass_input.hpp"
#include "hv_client/game/cockpit_glass.hpp"
#include "hv_client/game/map_install.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/game/world_instances.hpp"
#include "hv_client/render/frame.hpp"
#include "hv_sim/maps/cover.hpp"
#include "hv_sim/maps/habitat.hpp"
#include "hv_sim/maps/load.hpp"
#include "hv_sim/maps/map.hpp"
#include "hv_sim/maps/surface.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {
namespace game_habitat_scene_test {
namespace {

sim::HabitatDef life_drum() {
  sim::HabitatDef h;
  h.radius_m = 1600.0;
  h.length_m = 7200.0;
  h.spine_radius_m = 70.0;
  h.ribs = {950.0, 36.0, 1200.0, -3000.0, 0, 0.0, 137.5};
  h.birds = sim::BirdsDef{4, 5};
  h.sheep = sim::SheepDef{6, 8};
  h.cloud_cover = sim::CloudCoverDef{12, 6};
  return h;
}

sim::HabitatDef green_drum() {
  auto map = sim::load_map(std::filesystem::path(HV_SOURCE_DIR) / "data", std::nullopt, "green_drum");
  EXPECT_TRUE(map.has_value()) << map.error();
  return map && map->habitat ? *map->habitat : sim::HabitatDef{};
}

HabitatCloud raining_cloud(double rain) {
  HabitatCloud c;
  c.x0 = 0.0;
  c.theta = 0.0;
  c.distance = 1200.0;
  c.length = 800.0;
  c.width = 200.0;
  c.rain = rain;
  return c;
}

}  // namespace

TEST(HabitatScene, ScatteringIsFromSeedsAndFollowsTheHabitatsLists) {
  const sim::HabitatDef h = life_drum();
  const std::optional<HabitatScene> a = scatter_habitat_fauna(h);
  ASSERT_TRUE(a);
  EXPECT_EQ(a, scatter_habitat_fauna(h));
  EXPECT_TRUE(a->clouds.empty());
  EXPECT_EQ(a->birds.size(), 20u);
  EXPECT_FALSE(a->sheep.empty());
  EXPECT_LE(a->sheep.size(), 48u);
  EXPECT_EQ(a->radius_m, 1600.0);
  for (const SheepRecord& s : a->sheep) {
    const double height = sim::habitat_surface_height(h, s.x, s.angle);
    EXPECT_TRUE(height >= 0.0 && height <= 12.0);
    EXPECT_LE(std::abs(s.x), 0.5 * h.length_m - 1500.0 + 22.0);
  }
  for (const BirdRecord& b : a->birds) {
    EXPECT_TRUE(b.flap_rate >= 2.5 && b.flap_rate < 4.0);
    EXPECT_TRUE(std::abs(b.speed) >= 0.035 && std::abs(b.speed) < 0.07);
  }

  sim::HabitatDef bare = h;
  bare.birds.reset();
  bare.sheep.reset();
  bare.cloud_cover.reset();
  EXPECT_FALSE(scatter_habitat_fauna(bare));

  // Only a cloud cover: a scene with clouds and no animals.
  bare.cloud_cover = sim::CloudCoverDef{3, 2};
  const std::optional<HabitatScene> clouds_only = scatter_habitat_fauna(bare);
  ASSERT_TRUE(clouds_only);
  EXPECT_TRUE(clouds_only->birds.empty() && clouds_only->sheep.empty());
  const HabitatScene scene = habitat_scene_new(bare);
  EXPECT_EQ(scene.clouds.size(), 5u);
  EXPECT_TRUE(scene.birds.empty() && scene.sheep.empty() && scene.cover_clouds.empty());
  for (std::size_t i = 0; i < scene.clouds.size(); ++i) {
    const HabitatCloud& c = scene.clouds[i];
    EXPECT_TRUE(c.distance > 0.0 && c.distance < bare.radius_m);
    if (i < 3) {
      EXPECT_EQ(c.rain, 0.0);
    }
  }
  // More banks leave the streaks as they were.
  bare.cloud_cover->banks = 7;
  const std::vector<HabitatCloud> more = habitat_cover_clouds(bare);
  EXPECT_TRUE(std::equal(scene.clouds.begin(), scene.clouds.end(), more.begin()));

  // Flocks of nobody spend nothing, however many.
  sim::HabitatDef empty_flocks = bare;
  empty_flocks.birds = sim::BirdsDef{4'000'000'000u, 0};
  empty_flocks.sheep = sim::SheepDef{4'000'000'000u, 0};
  const std::optional<HabitatScene> nobody = scatter_habitat_fauna(empty_flocks);
  ASSERT_TRUE(nobody);
  EXPECT_TRUE(nobody->birds.empty() && nobody->sheep.empty());
}

TEST(HabitatScene, ShortDrumsAndHighGroundPinTheFlocks) {
  sim::HabitatDef h = life_drum();
  h.length_m = 2800.0;
  const HabitatScene short_drum = habitat_scene_new(h);
  ASSERT_FALSE(short_drum.birds.empty());
  for (const BirdRecord& b : short_drum.birds) EXPECT_EQ(b.home_x, 0.0);
  for (const SheepRecord& s : short_drum.sheep) EXPECT_LE(std::abs(s.x), 22.0);

  // Ground 80 m up everywhere: every home try fails and the flocks circle (0, angle 0).
  h.length_m = 7200.0;
  h.bumps = {{0.0, 0.0, 80.0, 1e7, false}};
  const HabitatScene high = habitat_scene_new(h);
  ASSERT_EQ(high.birds.size(), 20u);
  for (const BirdRecord& b : high.birds) {
    EXPECT_EQ(b.home_x, 0.0);
    EXPECT_EQ(b.home_angle, 0.0);
  }
  EXPECT_TRUE(high.sheep.empty());
}

TEST(HabitatScene, CloudsDriftAndWrapAlongTheDrum) {
  HabitatCloud c;
  c.x0 = 11690.0;
  c.drift_mps = 10.0;
  EXPECT_EQ(habitat_cloud_x(c, 0.0), 11690.0);
  EXPECT_EQ(habitat_cloud_x(c, 1.0), -11700.0);
  c.drift_mps = -10.0;
  c.x0 = -11695.0;
  EXPECT_EQ(habitat_cloud_x(c, 1.0), 11695.0);
}

TEST(HabitatScene, RainFallsUnderRainingCloudsBetweenTheirInnerFaceAndTheGround) {
  HabitatScene scene;
  scene.radius_m = 1600.0;
  scene.half_length_m = 3600.0;
  scene.clouds = {raining_cloud(2.4)};
  const double r = 1500.0;
  // across = angle x r / width.
  const auto across = [&](double a) { return DrumVec{0.0, r * std::cos(a * 200.0 / r), r * std::sin(a * 200.0 / r)}; };
  struct Case {
    const char* what;
    DrumVec p;
    double rain;
  };
  const Case cases[] = {
      {"on the axis", {0.0, 0.5, 0.0}, 0.0},
      {"under the centre", across(0.0), 1.0},
      {"half a width across", across(0.5), 1.0},
      {"0.9 across", across(0.9), 0.5},
      {"past the cloud's end", {820.0, r, 0.0}, 0.0},
      {"above the cloud's inner face", {0.0, 1000.0, 0.0}, 0.0},
      {"beyond the shell", {0.0, 1700.0, 0.0}, 0.0},
      {"NaN", {std::numeric_limits<double>::quiet_NaN(), r, 0.0}, 0.0},
  };
  for (const Case& k : cases) EXPECT_NEAR(habitat_rain_at(scene, k.p, 0.0), k.rain, 1e-9) << k.what;

  // Light rain still counts a fifth; a dry cloud none; a cloud past the end wall none.
  scene.clouds = {raining_cloud(0.1)};
  EXPECT_NEAR(habitat_rain_at(scene, across(0.0), 0.0), 0.2, 1e-12);
  scene.clouds = {raining_cloud(0.0)};
  EXPECT_EQ(habitat_rain_at(scene, across(0.0), 0.0), 0.0);
  scene.clouds = {raining_cloud(2.4)};
  scene.clouds[0].x0 = 5000.0;
  EXPECT_EQ(habitat_rain_at(scene, {5000.0, r, 0.0}, 0.0), 0.0);
}

TEST(HabitatScene, CoverCloudsInDrumCoordinatesAndTheirLevel) {
  sim::CoverCloud cloud;
  cloud.position = {100.0, 0.0, 3000.0};
  cloud.radius_m = 400.0;
  cloud.seed = 1;
  const PolarCoverCloud p = polar_cover_cloud(cloud);
  EXPECT_EQ(p.axial, 100.0);
  EXPECT_NEAR(p.angle, 1.5708, 1e-4);
  EXPECT_EQ(p.distance, 3000.0);
  EXPECT_EQ(p.radius, 400.0);
  EXPECT_EQ(p.radius_again, 400.0);
  EXPECT_EQ(p.reserved, 0.0);
  EXPECT_NEAR(p.size_factor, 1.4, 1e-12);
  EXPECT_NEAR(p.phase, 0.6180339887f, 1e-6f);
  cloud.radius_m = 300.0;
  EXPECT_EQ(polar_cover_cloud(cloud).size_factor, 0.0);
  cloud.radius_m = 3000.0;
  EXPECT_EQ(polar_cover_cloud(cloud).size_factor, 2.4);

  HabitatScene scene;
  scene.radius_m = 1600.0;
  sim::CoverCloud near_axis;
  near_axis.position = {0.0, 0.0, 100.0};
  near_axis.radius_m = 300.0;
  scene.cover_clouds = {polar_cover_cloud(near_axis)};
  EXPECT_EQ(habitat_cloud_level(scene, {0.0, 0.5, 0.5}, 0.0), 0.0);
  EXPECT_EQ(habitat_cloud_level(scene, {0.0, 0.0, 90.0}, 0.0), 1.0);
  EXPECT_EQ(habitat_cloud_level(scene, {0.0, 0.0, 1700.0}, 0.0), 0.0);
  EXPECT_EQ(habitat_cloud_level(scene, {0.0, 0.0, 450.0}, 0.0), 0.0);
  // Between the core and the edge: the simulation's density for the same point.
  const DrumVec mid{0.0, 0.0, 100.0 + 0.6 * 300.0};
  EXPECT_NEAR(habitat_cloud_level(scene, mid, 0.0), sim::cover_cloud_segment_density(near_axis, mid, mid), 1e-9);
  EXPECT_GT(habitat_cloud_level(scene, mid, 0.0), 0.0);
  EXPECT_LT(habitat_cloud_level(scene, mid, 0.0), 1.0);
}

TEST(HabitatScene, MapChangeInstallsTheSceneAndTheGlassGetsWetInsideCoverAndRain) {
  const sim::HabitatDef h = green_drum();
  auto made = game_new(std::filesystem::path(HV_SOURCE_DIR) / "data", std::nullopt);
  ASSERT_TRUE(made.has_value()) << made.error();
  Game game = std::move(*made);
  sim::CoverCloud cloud;
  cloud.position = {0.0, 1000.0, 0.0};
  cloud.radius_m = 200.0;
  game_set_cover_clouds(game, std::span<const sim::CoverCloud>(&cloud, 1));
  EXPECT_FALSE(game.habitat_scene);
  game_set_map(game, std::nullopt, std::nullopt, h);
  ASSERT_TRUE(game.habitat_scene);
  EXPECT_EQ(game.habitat_scene->cover_clouds, std::vector<PolarCoverCloud>{polar_cover_cloud(cloud)});
  EXPECT_EQ(game.habitat_scene->birds.size(), 96u);
  EXPECT_FALSE(game.habitat_scene->sheep.empty());
  EXPECT_EQ(game.habitat_scene->clouds.size(), 70u);

  // Inside the cover cloud the droplets are its density; the rain is out of the way.
  game.habitat_scene->clouds.clear();
  game.world.ships[0].motion.position = {0.0, 1000.0 + 0.5 * 200.0, 0.0};
  const DrumVec p = game.world.ships[0].motion.position;
  const double density = habitat_cloud_level(*game.habitat_scene, p, 0.0);
  ASSERT_GT(density, 0.0);
  ASSERT_LT(density, 1.0);
  EXPECT_EQ(gather_glass_input(game).droplet_source, static_cast<float>(density));
  // Under a raining cloud the rain wets it.
  game.habitat_scene->cover_clouds.clear();
  game.habitat_scene->clouds = {raining_cloud(2.4)};
  game.world.ships[0].motion.position = {0.0, 1500.0, 0.0};
  game.step_accumulator_s = 0.0;
  EXPECT_EQ(gather_glass_input(game).droplet_source, 1.0f);

  // Cover clouds that come later land in the scene too; a map without a habitat empties it.
  game_set_cover_clouds(game, {});
  EXPECT_TRUE(game.habitat_scene->cover_clouds.empty());
  game_set_map(game, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_FALSE(game.habitat_scene);

  // The animals are among the world's draws only while there is a scene.
  Game view;
  view.studio = true;
  ModelCatalog catalog;
  catalog.bird_meshes = {101, 102, 103};
  catalog.sheep_mesh = 104;
  game_set_map(view, std::nullopt, std::nullopt, h);
  ASSERT_TRUE(view.habitat_scene);
  const BirdRecord& b = view.habitat_scene->birds.front();
  view.camera.position = {b.home_x, (h.radius_m - 200.0) * std::cos(b.home_angle), (h.radius_m - 200.0) * std::sin(b.home_angle)};
  const auto animals = [&] {
    std::size_t n = 0;
    for (const FlatDraw& d : game_world_instances(view, catalog)) n += d.mesh >= 101 ? 1 : 0;
    return n;
  };
  EXPECT_GE(animals(), 12u);
  game_set_map(view, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(animals(), 0u);
}

TEST(HabitatScene, AnimalsAreDrawnNearTheEyeInTheirFlapFramesAndShyFromShips) {
  const sim::HabitatDef h = green_drum();
  HabitatScene scene = habitat_scene_new(h);
  ASSERT_FALSE(scene.birds.empty());
  const std::array<std::uint64_t, 3> birds{11, 12, 13};
  // One bird, looked at from its home.
  scene.birds.resize(1);
  scene.sheep.clear();
  BirdRecord& b = scene.birds[0];
  b.flap_rate = 1.0;
  b.flap_phase = 0.0;
  const DrumVec eye{b.home_x, (h.radius_m - 300.0) * std::cos(b.home_angle), (h.radius_m - 300.0) * std::sin(b.home_angle)};
  struct Frame {
    double tau;
    std::uint64_t mesh;
  };
  // Quarter cycles: level, fins up, level, fins down.
  for (const Frame f : {Frame{0.1, 12}, Frame{0.3, 11}, Frame{0.6, 12}, Frame{0.85, 13}}) {
    std::vector<MeshInstance> out;
    habitat_fauna_instances(scene, h, birds, 14, eye, f.tau, {}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].mesh, f.mesh) << f.tau;
    // Scaled 2.2, +y toward the axis.
    const Vec4f& up = out[0].instance.m1;
    EXPECT_NEAR(std::hypot(up[0], up[1], up[2]), 2.2, 1e-5);
    const DrumVec pos{out[0].instance.m3[0] + eye[0], out[0].instance.m3[1] + eye[1], out[0].instance.m3[2] + eye[2]};
    const double pr = std::hypot(pos[1], pos[2]);
    EXPECT_NEAR((up[1] * pos[1] + up[2] * pos[2]) / (2.2 * pr), -1.0, 1e-5);
  }
  // A ship 100 m off pushes the bird (1 - 100/220)^2 x 160 m further away.
  std::vector<MeshInstance> free, shy;
  habitat_fauna_instances(scene, h, birds, 14, eye, 0.1, {}, free);
  const DrumVec at{free[0].instance.m3[0] + eye[0], free[0].instance.m3[1] + eye[1], free[0].instance.m3[2] + eye[2]};
  const DrumVec ship{at[0] + 100.0, at[1], at[2]};
  habitat_fauna_instances(scene, h, birds, 14, eye, 0.1, std::span<const DrumVec>(&ship, 1), shy);
  const double push = (1.0 - 100.0 / 220.0) * (1.0 - 100.0 / 220.0) * 160.0;
  EXPECT_NEAR(shy[0].instance.m3[0] + eye[0], at[0] - push, 1e-2);
  // Far from the eye nothing is drawn.
  std::vector<MeshInstance> far;
  habitat_fauna_instances(scene, h, birds, 14, {b.home_x + 9000.0, 0.0, 0.0}, 0.1, {}, far);
  EXPECT_TRUE(far.empty());
}

TEST(HabitatScene, CloudsAreSevenPuffsWithCurtainsAndStreaksUnderRainAndTheEndsGlow) {
  const sim::HabitatDef h = green_drum();
  HabitatScene scene;
  scene.radius_m = h.radius_m;
  scene.half_length_m = 0.5 * h.length_m;
  scene.clouds = {raining_cloud(0.0)};
  std::vector<Billboard> out;
  const DrumVec eye{0.0, 0.0, 0.0};
  habitat_cloud_billboards(scene, eye, 0.0, 1.0, out);
  ASSERT_EQ(out.size(), 7u);
  for (const Billboard& b : out) {
    EXPECT_EQ(b.shape[3], 10.3f);
    EXPECT_EQ(b.colour[3], 0.5f);
  }
  out.clear();
  scene.clouds = {raining_cloud(1.0)};
  habitat_cloud_billboards(scene, eye, 3.0, 0.0, out);
  // Seven puffs, three curtains, 80 streaks (all over 120 m from the eye on the axis).
  ASSERT_EQ(out.size(), 7u + 3u + 80u);
  EXPECT_NEAR(out[7].colour[3], 0.2f * 0.3f, 1e-6f);
  for (std::size_t i = 7; i < out.size(); ++i) {
    EXPECT_NEAR(out[i].axis_len[1], 1.0f, 1e-6f) << i;  // falling along the radius, at angle 0
  }
  // Out of sight beyond 9 km, or past the end wall, a cloud shows nothing.
  out.clear();
  habitat_cloud_billboards(scene, {0.0, 0.0, 9500.0}, 0.0, 1.0, out);
  scene.clouds[0].x0 = 4000.0;
  habitat_cloud_billboards(scene, {4000.0, 1200.0, 0.0}, 0.0, 1.0, out);
  EXPECT_TRUE(out.empty());

  // The light at the ends: clouds first, then 7 billboards at each end wall.
  scene.clouds.clear();
  habitat_light_billboards(h, scene, eye, 0.0, 0.0, out);
  ASSERT_EQ(out.size(), 14u);
  EXPECT_EQ(out[0].pos_size[0], static_cast<float>(-0.5 * h.length_m));
  EXPECT_EQ(out[7].pos_size[0], static_cast<float>(0.5 * h.length_m));
  EXPECT_NEAR(out[0].colour[3], 1.1f, 1e-6f);  // noon: k = 1
  EXPECT_EQ(out[2].axis_len[3], 3800.0f);
  EXPECT_EQ(out[6].axis_len[3], 4800.0f);
}

TEST(HabitatScene, TheCloudHashTableNeverChangesTheBillboards) {
  // Long enough that no cloud drifts past the end walls.
  sim::HabitatDef h = life_drum();
  h.length_m = 23400.0;
  HabitatScene scene = habitat_scene_new(h);
  ASSERT_EQ(scene.cloud_hashes.size(), scene.clouds.size());
  const auto draw = [](const HabitatScene& s) {
    std::vector<Billboard> out;
    habitat_cloud_billboards(s, {0.0, 0.0, 0.0}, 40.0, 0.7, out);
    return out;
  };
  const auto same = [](const std::vector<Billboard>& a, const std::vector<Billboard>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].pos_size != b[i].pos_size || a[i].axis_len != b[i].axis_len || a[i].colour != b[i].colour ||
          a[i].shape != b[i].shape) {
        return false;
      }
    }
    return true;
  };
  HabitatScene bare = scene;
  bare.cloud_hashes.clear();
  bare.cloud_hash_values.clear();
  const std::vector<Billboard> drawn = draw(bare);
  // Puffs and rain streaks both drawn.
  ASSERT_GT(std::count_if(drawn.begin(), drawn.end(), [](const Billboard& b) { return b.shape[0] == 1.5f; }), 0);
  ASSERT_GT(std::count_if(drawn.begin(), drawn.end(), [](const Billboard& b) { return b.shape[3] == 10.3f; }), 0);
  EXPECT_TRUE(same(draw(scene), drawn));

  // Clouds changed after the table was made (their seeds, or more rain than it has streaks for),
  // and entries pointing out of the table: each such cloud works its hashes out again.
  const auto stale = [&](auto&& change) {
    HabitatScene changed = scene;
    change(changed);
    HabitatScene fresh = changed;
    fresh.cloud_hashes.clear();
    return same(draw(changed), draw(fresh));
  };
  EXPECT_TRUE(stale([](HabitatScene& s) {
    for (HabitatCloud& c : s.clouds) c.seed += 0.25f;
  }));
  EXPECT_TRUE(stale([](HabitatScene& s) {
    for (HabitatCloud& c : s.clouds) c.rain = 2.4;
  }));
  EXPECT_TRUE(stale([](HabitatScene& s) {
    for (CloudHashes& e : s.cloud_hashes) e.first = 1u << 30;
  }));
  HabitatScene rehashed = scene;
  for (HabitatCloud& c : rehashed.clouds) c.seed += 0.25f;
  habitat_scene_hash_clouds(rehashed);
  EXPECT_TRUE(stale([&](HabitatScene& s) { s = rehashed; }));
}

}  // namespace game_habitat_scene_test
}  // namespace hv::client
