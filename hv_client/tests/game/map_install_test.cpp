// The map change's installers on the match view: objects and far planes by kind of map, the
// orbiting wreck's pieces, the offline capitals and duel poses, the installers' order with the
// dust and a map that failed to load, the crack's sun, and the world pieces built as the match
// server builds them from the same map.
#include "hv_client/game/map_install.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "hv_client/app/map_change.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/session/match_session.hpp"
#include "hv_server/match_server.hpp"
#include "hv_sim/maps/load.hpp"
#include "hv_sim/maps/map.hpp"
#include "hv_sim/maps/placement.hpp"
#include "hv_sim/maps/sun_path.hpp"
#include "hv_sim/maps/surface.hpp"

namespace hv::client {
namespace game_map_install_test {
namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(HV_SOURCE_DIR) / "data";

Game shipped_game() {
  auto game = game_new(kData, std::nullopt);
  EXPECT_TRUE(game.has_value()) << game.error();
  return std::move(*game);
}

sim::MapDef shipped_map(const char* name) {
  auto map = sim::load_map(kData, std::nullopt, name);
  EXPECT_TRUE(map.has_value()) << map.error();
  return std::move(*map);
}

sim::MapDef map_of(std::string_view text) {
  auto map = sim::parse_map_def(text);
  EXPECT_TRUE(map.has_value()) << map.error();
  return std::move(*map);
}

// Every installable part of a map at once, with round radii so that the 32-bit sizes of scene
// objects give the same spheres as the map's own numbers.
constexpr std::string_view kEveryPart = R"({
  "schema_version": 7,
  "name": "fixture",
  "spawn_points": [
    {"position": [-2500, 0, 0], "facing_deg": 90, "team": 2},
    {"position": [2500, 0, 0], "facing_deg": -90, "team": 1}
  ],
  "objects": [
    {"kind": "asteroid", "position": [0, 200, -1800], "radius_m": 140},
    {"kind": "station", "position": [-1200, 0, 1500], "radius_m": 90, "hollow": true}
  ],
  "capitals": [
    {"ship": "carrier", "team": 1, "position": [3000, 0, 1000], "facing_deg": 0, "indestructible": true},
    {"ship": "carrier", "team": 2, "position": [-3000, 0, 1000], "facing_deg": 180}
  ],
  "dust_count": 1500,
  "clouds": [{"kind": "plume", "position": [-600, 400, 900], "radius_m": 120, "colour": [2, 1, 0.5], "opacity": 0.8}],
  "liners": [[[-1200, 0, 1500], 40], {"position": [-1200, 60, 1500], "radius_m": 25}],
  "well": {"position": [0, 0, 0], "horizon_m": 140},
  "wreck": {"orbit_radius_m": 2600, "period_s": 1200, "pieces": [{"variant": "keel_a", "offset_m": [0, 0, 0], "radius_m": 60},
            {"variant": "bridge_b", "offset_m": [220, 30, 0], "radius_m": 35}]},
  "pylons": [
    {"position": [-3000, 0, -3000], "height_m": 900, "beam": true},
    {"position": [3000, 0, -3000], "height_m": 900, "beam": true},
    {"position": [3000, 0, 3000], "height_m": 600, "lit": false},
    {"position": [-3000, 0, 3000], "height_m": 900, "beam": true}
  ],
  "cover": [{"position": [0, 0, 2200], "radius_m": 600, "squash": 0.4, "seed": 11}],
  "ambience_bed": "space_bed_wreck"
})";

class Recorder final : public MapInstallWatch {
 public:
  void installed(std::string_view step) override { steps.emplace_back(step); }
  std::vector<std::string> steps;
};

TEST(MapInstall, ObjectsAndFarPlaneFollowTheKindOfMap) {
  const sim::MapDef habitat = shipped_map("green_drum");
  const sim::MapDef crack = shipped_map("moon_gap");
  sim::MapObject solid;
  solid.position = {500.0, 0.0, 0.0};
  solid.radius_m = 30.0;
  sim::MapObject hollow = solid;
  hollow.hollow = true;
  const std::vector<sim::MapObject> objects{solid, hollow, solid};

  Game game;
  // A gravity well keeps only what ships fly through.
  game_set_map_objects(game, objects);
  game.camera.far_m = 1.0f;
  game_set_map(game, sim::BlackHoleDef{}, std::nullopt, std::nullopt);
  ASSERT_EQ(game.map_objects.size(), 1u);
  EXPECT_TRUE(game.map_objects[0].hollow);
  EXPECT_TRUE(game.world.obstacle_spheres.empty());
  EXPECT_EQ(game.world.black_hole, sim::BlackHoleDef{});
  EXPECT_EQ(game.camera.far_m, 20000.0f);

  // A crack does the same and sees out to both moons.
  game_set_map_objects(game, objects);
  game_set_map(game, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(game.map_objects.size(), 3u);
  EXPECT_FALSE(game.world.black_hole);
  game_set_crack(game, crack.crack);
  ASSERT_EQ(game.map_objects.size(), 1u);
  EXPECT_TRUE(game.map_objects[0].hollow);
  EXPECT_EQ(game.camera.far_m, 45000.0f);
  ASSERT_TRUE(game.world.crack_geometry);
  EXPECT_EQ(*game.world.crack_geometry, *crack.crack);
  // Without one only the world's crack goes.
  game_set_crack(game, std::nullopt);
  EXPECT_FALSE(game.world.crack_geometry);
  EXPECT_EQ(game.camera.far_m, 45000.0f);

  // A habitat has no free-floating objects at all, the default field included: only its
  // farmsteads and villages, which stand on the ground and block nothing.
  game_set_map_objects(game, {});
  ASSERT_EQ(game.map_objects.size(), kDefaultAsteroidCount);
  game_set_map(game, std::nullopt, std::nullopt, habitat.habitat);
  EXPECT_FALSE(game.map_objects.empty());
  for (const SceneObject& o : game.map_objects) {
    EXPECT_TRUE(o.kind == "farm" || o.kind == "village") << o.kind;
    EXPECT_TRUE(o.hollow && o.on_habitat);
  }
  EXPECT_TRUE(game.world.obstacle_spheres.empty());
  EXPECT_EQ(game.camera.far_m, 40000.0f);
  ASSERT_TRUE(game.world.habitat_geometry);

  game_set_map(game, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_FALSE(game.world.habitat_geometry);
  EXPECT_EQ(game.camera.far_m, 20000.0f);
}

TEST(MapInstall, WreckPiecesAreHollowDebrisPosedEachFrame) {
  Game game;
  sim::MapObject rock;
  rock.radius_m = 10.0;
  const std::vector<sim::MapObject> objects{rock};
  game_set_map_objects(game, objects);
  game.world.time_s = 40.0;

  sim::WreckDef wreck;
  wreck.proxy_count = 1;
  wreck.proxy_start_m = -100.0;
  wreck.length_m = 300.0;
  wreck.proxy_radius_m = 25.0;
  game_set_map(game, std::nullopt, wreck, std::nullopt);
  ASSERT_EQ(game.wreck_object, std::optional<std::size_t>(1));
  ASSERT_EQ(game.map_objects.size(), 2u);
  ASSERT_EQ(game.wreck_parts, (std::vector<sim::Vec3>{{50.0, 0.0, 0.0}}));  // -100 + 0.5 x 300
  const SceneObject& proxy = game.map_objects[1];
  EXPECT_EQ(proxy.kind, "debris");
  EXPECT_FALSE(proxy.variant);
  EXPECT_EQ(proxy.tint, std::optional<float>(0.6f));
  EXPECT_EQ(proxy.seed, 9000u);
  EXPECT_EQ(proxy.size, (std::array<float, 3>{50.0f, 50.0f, 50.0f}));
  EXPECT_TRUE(proxy.hollow);
  EXPECT_EQ(game.world.obstacle_spheres.size(), 1u);  // the wreck collides as the world's wreck
  EXPECT_EQ(game.world.wreck, wreck);

  const auto expect_posed = [&](double t) {
    const sim::WreckPose pose = sim::wreck_pose_at(wreck, t);
    const sim::Quat q{pose.rotation[0], pose.rotation[1], pose.rotation[2], pose.rotation[3]};
    const sim::Vec3 at = sim::vadd(pose.position, sim::quat_rotate(q, {50.0, 0.0, 0.0}));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(game.map_objects[1].position[k], at[k], 1e-9) << t;
    EXPECT_EQ(game.map_objects[1].rotation, q);
  };
  expect_posed(40.0);
  game.world.time_s = 300.0;
  game_pose_wreck_parts(game);
  expect_posed(300.0);

  // Its own pieces, with their variants, and proxies spread from end to end when it has none.
  sim::WreckDef pieces = wreck;
  pieces.pieces = {{"keel", {1.0, 2.0, 3.0}, 40.0}};
  game_set_map(game, std::nullopt, pieces, std::nullopt);
  ASSERT_EQ(game.map_objects.size(), 3u);  // the scene keeps the earlier wreck's objects
  EXPECT_EQ(game.wreck_object, std::optional<std::size_t>(2));
  EXPECT_EQ(game.map_objects[2].variant, std::optional<std::string>("keel"));
  EXPECT_EQ(game.wreck_parts, (std::vector<sim::Vec3>{{1.0, 2.0, 3.0}}));
  wreck.proxy_count = 3;
  game_set_map_objects(game, objects);
  game_set_map(game, std::nullopt, wreck, std::nullopt);
  EXPECT_EQ(game.wreck_parts, (std::vector<sim::Vec3>{{-100.0, 0.0, 0.0}, {50.0, 0.0, 0.0}, {200.0, 0.0, 0.0}}));
  EXPECT_EQ(game.map_objects.back().seed, 9002u);

  game_set_map(game, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_FALSE(game.wreck_object);
  EXPECT_TRUE(game.wreck_parts.empty());
  EXPECT_FALSE(game.world.wreck);
}

TEST(MapInstall, DuelPosesComeFromTheTeamsPointsElseTheFirstTwo) {
  Game game = shipped_game();
  const auto expect_at = [&](std::size_t ship, const sim::SpawnPose& pose) {
    EXPECT_EQ(game.world.ships[ship].motion.position, pose.position) << ship;
    EXPECT_EQ(game.world.ships[ship].motion.orientation, pose.rotation) << ship;
  };
  const auto turn = [](double deg) {
    return sim::Quat{0.0, std::sin(0.5 * deg * sim::kDegToRad), 0.0, std::cos(0.5 * deg * sim::kDegToRad)};
  };

  // Team points win wherever they stand in the list.
  const std::vector<sim::SpawnPoint> teams{{{0, 0, 0}, 0.0, 0}, {{1, 0, 0}, 10.0, 2}, {{2, 0, 0}, 20.0, 1}};
  game.since_respawn_s = 9.0;
  game.world.ships[1].alive = false;
  game_place_capitals(game, teams, {});
  ASSERT_TRUE(game.offline_spawns);
  EXPECT_EQ(*game.offline_spawns, std::pair(sim::SpawnPose{{2, 0, 0}, turn(20.0)}, sim::SpawnPose{{1, 0, 0}, turn(10.0)}));
  expect_at(0, game.offline_spawns->first);
  expect_at(1, game.offline_spawns->second);
  EXPECT_TRUE(game.world.ships[1].alive);
  EXPECT_EQ(game.since_respawn_s, 0.0);
  EXPECT_EQ(game.world.ships[0].team, 0);
  EXPECT_EQ(game.world.ships[1].team, 0);

  // No teams: the first two points.
  const std::vector<sim::SpawnPoint> plain{{{5, 0, 0}, 0.0, 0}, {{6, 0, 0}, 180.0, 0}, {{7, 0, 0}, 0.0, 0}};
  game_place_capitals(game, plain, {});
  ASSERT_TRUE(game.offline_spawns);
  expect_at(0, {{5, 0, 0}, turn(0.0)});
  expect_at(1, {{6, 0, 0}, turn(180.0)});

  // One point is no duel: the default poses.
  game_place_capitals(game, std::span(plain).first(1), {});
  EXPECT_FALSE(game.offline_spawns);
  expect_at(0, kDefaultSpawnA);
  expect_at(1, kDefaultSpawnB);
  game_place_capitals(game, {}, {});
  EXPECT_FALSE(game.offline_spawns);
  expect_at(1, kDefaultSpawnB);
}

TEST(MapInstall, CapitalsJoinBeyondTheDuelAndDieAtTheNextChange) {
  Game game = shipped_game();
  const sim::MapDef map = map_of(kEveryPart);
  game_place_capitals(game, map.spawn_points, map.capitals);
  ASSERT_EQ(game.world.ships.size(), 4u);
  EXPECT_EQ(game.offline_capitals, (std::vector<std::uint64_t>{2, 3}));
  EXPECT_EQ(game.world.ships[0].team, 1);
  EXPECT_EQ(game.world.ships[1].team, 2);
  EXPECT_EQ(game.world.ships[0].motion.position, (sim::Vec3{2500, 0, 0}));  // team 1's point
  const sim::ShipState& held = game.world.ships[2];
  EXPECT_EQ(held.class_name, "carrier");
  EXPECT_EQ(held.team, 1);
  EXPECT_TRUE(held.alive);
  EXPECT_TRUE(held.untargetable);  // indestructible
  EXPECT_EQ(held.motion.position, (sim::Vec3{3000, 0, 1000}));
  EXPECT_FALSE(game.world.ships[3].untargetable);

  // The next map's capitals replace them; the earlier ones stay in the list, dead.
  game_place_capitals(game, map.spawn_points, std::span(map.capitals).first(1));
  ASSERT_EQ(game.world.ships.size(), 5u);
  EXPECT_FALSE(game.world.ships[2].alive);
  EXPECT_FALSE(game.world.ships[3].alive);
  EXPECT_EQ(game.offline_capitals, (std::vector<std::uint64_t>{4}));

  // A map without capitals: no teams, and none placed.
  game_place_capitals(game, map.spawn_points, {});
  EXPECT_FALSE(game.world.ships[4].alive);
  EXPECT_TRUE(game.offline_capitals.empty());
  EXPECT_EQ(game.world.ships[0].team, 0);
  EXPECT_EQ(game.world.ships[1].team, 0);

  // A class the world does not hold places nothing.
  sim::CapitalSpawn unknown = map.capitals[0];
  unknown.ship = "no_such_ship";
  game_place_capitals(game, map.spawn_points, std::span(&unknown, 1));
  EXPECT_EQ(game.world.ships.size(), 5u);
  EXPECT_TRUE(game.offline_capitals.empty());
}

TEST(MapInstall, AMapChangeRunsTheInstallersInOrderAndAFailedOneClearsEveryList) {
  Game game = shipped_game();
  const std::optional<sim::MapDef> map = map_of(kEveryPart);
  Recorder recorder;
  install_in_game(game, map, &recorder);
  EXPECT_EQ(recorder.steps,
            (std::vector<std::string>{"game_set_map_objects", "game_place_capitals", "game_set_liners", "game_set_map",
                                      "game_set_crack", "game_set_cover_clouds", "mote_count", "game_set_clouds",
                                      "game_set_pylons", "ambience_bed"}));
  EXPECT_EQ(game.particles.mote_count, std::optional<std::uint32_t>(1500));
  EXPECT_EQ(game.ambience_bed, std::optional<std::string>("space_bed_wreck"));
  EXPECT_EQ(game.clouds, map->clouds);
  EXPECT_EQ(game.pylons, map->pylons);
  EXPECT_EQ(game.liners.size(), 2u);
  EXPECT_EQ(game.offline_capitals.size(), 2u);
  // The well left the hollow station, and the wreck's two pieces follow it.
  ASSERT_EQ(game.map_objects.size(), 3u);
  EXPECT_EQ(game.map_objects[0].kind, "station");
  EXPECT_EQ(game.wreck_object, std::optional<std::size_t>(1));
  EXPECT_EQ(game.world.cover_clouds, map->cover);

  // A map that failed to load: every part goes, the generated field comes back.
  install_in_game(game, std::nullopt);
  EXPECT_EQ(game.map_objects.size(), kDefaultAsteroidCount);
  EXPECT_TRUE(game.liners.empty() && game.pylons.empty() && game.clouds.empty() && game.offline_capitals.empty());
  EXPECT_FALSE(game.wreck_object || game.offline_spawns || game.ambience_bed || game.particles.mote_count);
  EXPECT_FALSE(game.world.black_hole || game.world.wreck || game.world.habitat_geometry || game.world.crack_geometry);
  EXPECT_TRUE(game.world.beam_segments.empty() && game.world.beam_sheets.empty() && game.world.cover_clouds.empty());
  EXPECT_FALSE(game.world.ships[2].alive || game.world.ships[3].alive);
  EXPECT_EQ(game.world.obstacle_spheres.size(), kDefaultAsteroidCount);

  // With a session the server places the capitals and seats the ships.
  game.session = std::make_unique<MatchSession>();
  recorder.steps.clear();
  install_in_game(game, map, &recorder);
  EXPECT_EQ(recorder.steps.size(), 9u);
  EXPECT_EQ(std::ranges::count(recorder.steps, "game_place_capitals"), 0);
  EXPECT_TRUE(game.offline_capitals.empty());
}

// The offline world is built from the same pieces as the match server's world of the same map,
// so what a pilot hits offline is what a server's pilot hits.
TEST(MapInstall, WorldPiecesMatchTheMatchServersOwn) {
  // Without the well, which takes the solid objects out of the view's scene.
  sim::MapDef open = map_of(kEveryPart);
  open.well.reset();
  for (const sim::MapDef& map : {open, shipped_map("palisade"), shipped_map("moon_gap")}) {
    SCOPED_TRACE(map.name);
    Game game = shipped_game();
    install_in_game(game, map);
    sim::SimWorld served;
    server::install_map_geometry(served, map);
    // Objects that are not hollow, then liners, then each pylon's column.
    EXPECT_EQ(game.world.obstacle_spheres, served.obstacle_spheres);
    EXPECT_EQ(game.world.beam_segments, served.beam_segments);
    EXPECT_EQ(game.world.beam_sheets, served.beam_sheets);
    EXPECT_EQ(game.world.wreck, served.wreck);
    EXPECT_EQ(game.world.cover_clouds, served.cover_clouds);
    EXPECT_EQ(game.world.crack_geometry != nullptr, served.crack_geometry != nullptr);
    if (served.crack_geometry) {
      EXPECT_EQ(*game.world.crack_geometry, *served.crack_geometry);
    }
  }
  const sim::MapDef fixture = map_of(kEveryPart);
  Game with_well = shipped_game();
  install_in_game(with_well, fixture);
  sim::SimWorld served_well;
  server::install_map_geometry(served_well, fixture);
  EXPECT_EQ(with_well.world.black_hole, served_well.black_hole);
  EXPECT_EQ(with_well.world.beam_segments, served_well.beam_segments);
  EXPECT_EQ(with_well.world.beam_sheets, served_well.beam_sheets);
  ASSERT_EQ(with_well.world.beam_segments.size(), 4u);  // two senders whose partners are lit

  const sim::MapDef drum = shipped_map("green_drum");
  Game game = shipped_game();
  install_in_game(game, drum);
  sim::SimWorld served;
  server::install_map_geometry(served, drum);
  ASSERT_TRUE(game.world.habitat_geometry && served.habitat_geometry);
  const sim::Vec3 probe{100.0, -2500.0, 300.0};
  EXPECT_EQ(sim::habitat_signed_distance(*game.world.habitat_geometry, probe),
            sim::habitat_signed_distance(*served.habitat_geometry, probe));
}

TEST(MapInstall, CrackSunLightsTheFrameOnlyOnACrackMap) {
  Game game;
  EXPECT_FALSE(game_crack_sun_light(game));
  const sim::MapDef map = shipped_map("moon_gap");
  ASSERT_TRUE(map.crack && map.crack->sun);
  game_set_crack(game, map.crack);
  game.world.time_s = 95.0;
  const auto sun = game_crack_sun_light(game);
  ASSERT_TRUE(sun);
  const sim::Vec3 light = *sim::sun_path_light_direction(*map.crack, 95.0);
  const sim::Vec3 seen = *sim::sun_path_direction(*map.crack, 95.0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(sun->first[k], static_cast<float>(light[k]));
    EXPECT_EQ(sun->second[k], static_cast<float>(seen[k]));
  }
  // A crack without a sun path lights nothing of its own.
  sim::CrackDef dark = *map.crack;
  dark.sun.reset();
  game_set_crack(game, dark);
  EXPECT_FALSE(game_crack_sun_light(game));
}

}  // namespace
}  // namespace game_map_install_test
}  // namespace hv::client
