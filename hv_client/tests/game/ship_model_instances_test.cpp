/*
 * Tests how the game's ships, capital ships, derelicts and projectiles become model draws, and
 * which flat mesh instances the models replace. A level is chosen from the ship's projected size.
 * The nearest animated fighters get their rigged body and parts, and the cockpit view swaps in its
 * own model. Flat placeholders near a modelled ship are removed, capital launch lanes pose rig
 * nodes, and ordnance with a model drops its cube. The helpers give a game stripped of ships and
 * map objects with the camera at the origin looking down -z. They also give a model set with
 * made-up indices, a one-part rig, and flat instances whose mesh id records their depth.
 */
#include "hv_client/game/ship_model_instances.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/game/ship_model_set.hpp"
#include "hv_client/game/world_instances.hpp"
#include "hv_client/hud/placement.hpp"
#include "hv_json/text_file.hpp"

namespace hv::client {
namespace game_ship_model_instances_test {
namespace {

namespace fs = std::filesystem;

const fs::path kShippedData = fs::path(HV_SOURCE_DIR) / "data";

const ModelCatalog& instances_catalog() {
  // The shipped catalog is built once and shared. The counter gives every mesh its own id.
  static const ModelCatalog cat = [] {
    std::uint64_t next = 0;
    auto c = build_shipped_model_catalog([&next](std::span<const FlatVertex>) { return next++; });
    EXPECT_TRUE(c.has_value());
    return *c;
  }();
  return cat;
}

// The shipped definitions with no ship, no rock and no shot; the chase camera at the origin
// looking down -z.
Game instances_game() {
  auto made = game_new(kShippedData, std::nullopt);
  EXPECT_TRUE(made.has_value()) << made.error();
  Game g = std::move(*made);
  g.map_objects.clear();
  g.world.projectiles.clear();
  g.world.ships.clear();
  g.ship_anim_drivers.clear();
  g.camera.mode = CameraMode::Chase;
  g.camera.position = {0.0, 0.0, 0.0};
  g.camera.orientation = {};
  return g;
}

sim::ShipState instances_ship(std::string class_name, const sim::Vec3& at) {
  sim::ShipState s;
  s.class_name = std::move(class_name);
  s.alive = true;
  s.motion.position = at;
  s.motion.orientation = {};
  return s;
}

// Levels 10..13, whole model 10, cockpit-view model 19.
ShipModelSet instances_set() {
  ShipModelSet set;
  set.level_models = {10, 11, 12, 13};
  // The triangle counts go with levels 10 to 13.
  set.level_triangles = {1000, 500, 200, 50};
  set.full_model = 10;
  set.cockpit_model = 19;
  return set;
}

// A rig of one part; rigged fighters draw body 100 (level 0) or 101 and part 200 or 201.
ShipRig instances_rig() {
  auto rig = read_rig(R"({"parts": [{"name": "fin", "driver": "yaw", "pivot": [0, 0, 0], "axis": [0, 1, 0],
                                      "deg": 20, "kind": "surface"}]})");
  EXPECT_TRUE(rig.has_value());
  return rig.value_or(ShipRig{});
}

MeshInstance instances_flat_at(float z) {
  MeshInstance m;
  // The mesh id is the truncated depth, so an instance at z = -17.9 has id 17, and the ones left
  // after a build can be read off as distances.
  m.instance.m3 = {0.0f, 0.0f, z, 1.0f};
  m.mesh = static_cast<std::uint64_t>(-z);
  return m;
}

std::size_t instances_count(const std::vector<ModelDraw>& draws, std::uint64_t model) {
  return static_cast<std::size_t>(
      std::count_if(draws.begin(), draws.end(), [&](const ModelDraw& d) { return d.model_index == model; }));
}

TEST(ShipModelInstances, WantedLevelsFollowTheProjectedSizeAgainstSinglePrecisionThresholds) {
  // Levels 0 and 1 start at the single-precision 0.1 and 0.04: below 0.04 is level 2, and 0.012
  // and 0 fall to level 3.
  EXPECT_EQ(ship_wanted_level(0.2), 0u);
  EXPECT_EQ(ship_wanted_level(0.1), 1u);  // 0.1 lies below the single-precision 0.1
  EXPECT_EQ(ship_wanted_level(0.04), 1u);  // above the single-precision 0.04
  EXPECT_EQ(ship_wanted_level(0.0399999), 2u);
  EXPECT_EQ(ship_wanted_level(0.012), 3u);
  EXPECT_EQ(ship_wanted_level(0.0), 3u);

  // A 6.75 m fighter seen at u = 0.1 draws level 1; a little nearer, level 0.
  Game g = instances_game();
  // With a 75° field of view, t is tan 37.5°. At d = 6.75 / (0.1 t) the 6.75 m fighter's projected
  // size is exactly 0.1, which is below the float 0.1, giving level 1. At 0.999 d it is about
  // 0.1001, giving level 0.
  const double t = std::tan(0.5 * 75.0 * sim::kDegToRad);
  const double d = 6.75 / (0.1 * t);
  g.world.ships = {instances_ship("fighter", {0.0, 0.0, -d}), instances_ship("fighter", {0.0, 0.0, -d * 0.999})};
  FrameDrawList frame;
  std::vector<ModelDraw> out;
  build_fighter_model_instances(g, instances_set(), frame, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].model_index, 11u);
  EXPECT_EQ(out[1].model_index, 10u);
  // The ship's livery is its house's colour.
  const auto& c = g.house_colours[std::min<std::uint64_t>(g.ship_houses[0], g.house_colours.size() - 1)];
  EXPECT_EQ(out[0].livery, (Vec4f{c[0], c[1], c[2], 1.0f}));
  EXPECT_FLOAT_EQ(out[0].model[3][2], static_cast<float>(-d));
}

TEST(ShipModelInstances, TheFourNearestAnimatedFightersAreRigged) {
  Game g = instances_game();
  g.fighter_rig = instances_rig();
  ShipModelSet set = instances_set();
  set.rig = RiggedShipModel{{100, 101}, instances_rig(), {{200, 201}}};
  // Listed out of order so that rigging must follow distance: 20, 30, 40 and 50 m are rigged, and
  // the ship at 60 m is the single draw.
  const double distances[] = {40.0, 30.0, 50.0, 20.0, 60.0};
  for (const double d : distances) g.world.ships.push_back(instances_ship("fighter", {0.0, 0.0, -d}));
  g.ship_anim_drivers.assign(5, {0.5f});
  FrameDrawList frame;
  std::vector<ModelDraw> out;
  build_fighter_model_instances(g, set, frame, out);
  EXPECT_EQ(instances_count(out, 100), 4u);
  EXPECT_EQ(instances_count(out, 200), 4u);
  ASSERT_EQ(instances_count(out, 10), 1u);
  const auto single = std::find_if(out.begin(), out.end(), [](const ModelDraw& d) { return d.model_index == 10; });
  EXPECT_FLOAT_EQ(single->model[3][2], -60.0f);

  // A ship whose parts rest (every value below 0.002) is one draw even when it is the nearest, and
  // the fifth takes its place among the rigged.
  g.ship_anim_drivers[3] = {0.0019f};
  out.clear();
  build_fighter_model_instances(g, set, frame, out);
  EXPECT_EQ(instances_count(out, 100), 4u);
  ASSERT_EQ(instances_count(out, 10), 1u);
  const auto rested = std::find_if(out.begin(), out.end(), [](const ModelDraw& d) { return d.model_index == 10; });
  EXPECT_FLOAT_EQ(rested->model[3][2], -20.0f);

  // Without the view's rig nothing is rigged.
  g.fighter_rig.reset();
  out.clear();
  build_fighter_model_instances(g, set, frame, out);
  EXPECT_EQ(instances_count(out, 100), 0u);
  EXPECT_EQ(out.size(), 5u);
}

TEST(ShipModelInstances, InTheCockpitTheOwnFighterIsTheCockpitModelNeverRiggedAndKeepsWhatIsNearIt) {
  Game g = instances_game();
  g.fighter_rig = instances_rig();
  ShipModelSet set = instances_set();
  set.rig = RiggedShipModel{{100, 101}, instances_rig(), {{200, 201}}};
  // The only ship is the camera's own, at the origin, with a flat instance 5 m ahead of it.
  g.world.ships = {instances_ship("fighter", {0.0, 0.0, 0.0})};
  g.ship_anim_drivers.assign(1, {0.5f});
  g.camera.mode = CameraMode::Cockpit;
  FrameDrawList frame;
  frame.instances = {instances_flat_at(-5.0f)};
  std::vector<ModelDraw> out;
  build_fighter_model_instances(g, set, frame, out);
  ASSERT_EQ(out.size(), 1u);
  // The cockpit model replaces the fighter whatever its animation, and the flat instance ahead is
  // not removed as a placeholder.
  EXPECT_EQ(out[0].model_index, 19u);
  EXPECT_EQ(frame.instances.size(), 1u);

  // In the chase view the own fighter is drawn like any other: rigged, its placeholder gone.
  g.camera.mode = CameraMode::Chase;
  out.clear();
  build_fighter_model_instances(g, set, frame, out);
  EXPECT_EQ(instances_count(out, 100), 1u);
  EXPECT_TRUE(frame.instances.empty());
}

TEST(ShipModelInstances, PlaceholdersWithinTheRadiusGoButNotWhatSitsByTheEye) {
  Game g = instances_game();
  // The fighter at -6 removes the flat instances at -8 and -17.9 but keeps -2, near the eye, and
  // -30. The bomber at -200 then removes -190 but not -30.
  g.world.ships = {instances_ship("fighter", {0.0, 0.0, -6.0}), instances_ship("bomber", {0.0, 0.0, -200.0})};
  FrameDrawList frame;
  frame.instances = {instances_flat_at(-2.0f), instances_flat_at(-8.0f), instances_flat_at(-17.9f),
                     instances_flat_at(-30.0f), instances_flat_at(-190.0f)};
  std::vector<ModelDraw> out;
  build_fighter_model_instances(g, instances_set(), frame, out);
  std::vector<std::uint64_t> left;
  for (const MeshInstance& m : frame.instances) left.push_back(m.mesh);
  EXPECT_EQ(left, (std::vector<std::uint64_t>{2, 30, 190}));
  // The bomber's radius is 14 m.
  build_bomber_model_instances(g, instances_set(), frame, out);
  left.clear();
  for (const MeshInstance& m : frame.instances) left.push_back(m.mesh);
  EXPECT_EQ(left, (std::vector<std::uint64_t>{2, 30}));
  // The same out list collects both builds, one draw per ship.
  EXPECT_EQ(out.size(), 2u);
}

TEST(ShipModelInstances, WithoutASetNothingIsHandedOverAndTheFlatHullsStay) {
  Game g = instances_game();
  g.world.ships = {instances_ship("fighter", {0.0, 0.0, -20.0}), instances_ship("bomber", {0.0, 0.0, -40.0}),
                   instances_ship("mystery", {0.0, 0.0, -60.0})};
  // The hit flash gives the fighter's shield bubble among the flat instances.
  g.hit_flash = {1.0f, 0.0f, 0.0f};  // the fighter's shield flashes
  FrameDrawList frame;
  game_world_instances(g, instances_catalog(), frame.instances);
  const std::size_t flat = frame.instances.size();
  // The one default draw is kept without a set and replaced once a set is given.
  std::vector<ModelDraw> out{ModelDraw{}};
  EXPECT_FALSE(game_ship_model_draws(g, instances_catalog(), ShipModelSets{}, frame, out));
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(frame.instances.size(), flat);

  // With the fighter's set only: the fighter is a model, the bomber and the unknown class keep
  // their hulls (the unknown one drawn as an interceptor).
  ShipModelSets sets;
  sets.fighter = instances_set();
  EXPECT_TRUE(game_ship_model_draws(g, instances_catalog(), sets, frame, out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FLOAT_EQ(out[0].model[3][2], -20.0f);
  // A hull is any instance at that depth other than a cube, decal quad or bubble mesh.
  const auto hull_at = [&](float z) {
    return std::any_of(frame.instances.begin(), frame.instances.end(), [&](const MeshInstance& m) {
      return m.instance.m3[2] == z && m.mesh != instances_catalog().cube && m.mesh != instances_catalog().decal_quad &&
             m.mesh != instances_catalog().bubble;
    });
  };
  EXPECT_FALSE(hull_at(-20.0f));
  EXPECT_TRUE(hull_at(-40.0f));
  EXPECT_TRUE(hull_at(-60.0f));
  EXPECT_TRUE(std::any_of(frame.instances.begin(), frame.instances.end(), [&](const MeshInstance& m) {
    return m.instance.m3[2] == -60.0f && m.mesh == instances_catalog().interceptor;
  }));
  // Only a ship's own flat pieces are placeholders: its shield flash stays.
  EXPECT_TRUE(std::any_of(frame.instances.begin(), frame.instances.end(), [&](const MeshInstance& m) {
    return m.instance.m3[2] == -20.0f && m.mesh == instances_catalog().bubble;
  }));
}

// The carrier with its shipped rig; every node its own model, 600 + the node's index.
ModelCatalog instances_capital_catalog() {
  // The carrier gets hull 501 and node models from 600 up. `ghost` has a capital model but no rig;
  // the derelict test uses it as a model with no ship definition.
  ModelCatalog cat = instances_catalog();
  const auto text = hv::read_text_file(kShippedData / "rigs" / "carrier_rig.json", 1 << 20);
  EXPECT_TRUE(text.has_value());
  auto rig = parse_capital_rig(text.value_or(""));
  EXPECT_TRUE(rig.has_value());
  CapitalRigModel model;
  model.hull_model = 501;
  model.rig = rig.value_or(CapitalRig{});
  for (std::size_t k = 0; k < model.rig.nodes.size(); ++k) model.node_models.push_back(600 + k);
  cat.capital_models["carrier"] = 500;
  cat.capital_rigs["carrier"] = model;
  cat.capital_models["ghost"] = 502;
  return cat;
}

TEST(CapitalModelInstances, OfTwoLanesOnOneSideTheLaterInTheDefinitionTakesTheSlot) {
  Game g = instances_game();
  sim::ShipDef& carrier = g.world.defs.ships.at("carrier");
  ASSERT_TRUE(carrier.capital && carrier.capital->launch && carrier.capital->launch->lanes.size() == 2);
  sim::LaunchDef& launch = *carrier.capital->launch;
  launch.lanes[1].x = launch.lanes[0].x;  // both on the left
  g.world.ships = {instances_ship("fighter", {0.0, 0.0, 50.0}), instances_ship("carrier", {0.0, 0.0, -1500.0})};
  // Both clocks belong to ship 1, the carrier: lane 0 at 2 s and lane 1 at 5 s.
  g.launch_clocks = {{1, 0, 2.0, 0.0}, {1, 1, 5.0, 0.0}};
  const ModelCatalog cat = instances_capital_catalog();
  std::vector<ModelDraw> out;
  build_capital_model_instances(g, cat, out);
  const CapitalRigModel& rig = cat.capital_rigs.at("carrier");
  ASSERT_EQ(out.size(), 1 + rig.node_models.size());
  EXPECT_EQ(out[0].model_index, 501u);
  const Mat4f ship = out[0].model;
  EXPECT_FLOAT_EQ(ship[3][2], -1500.0f);

  // The duration passed is twice the lane's table-to-portal distance over the exit speed.
  const auto lane_pose = [&](std::size_t lane, double clock) {
    const sim::LaunchLaneDef& l = launch.lanes[lane];
    return launch_sequence_pose(launch, lane, clock, 2.0 * (l.table_z - l.portal_z) / launch.exit_speed);
  };
  const auto later = capital_rig_node_matrices(rig.rig, {lane_pose(1, 5.0), LaunchPose{}, LaunchPose{}});
  const auto earlier = capital_rig_node_matrices(rig.rig, {lane_pose(0, 2.0), LaunchPose{}, LaunchPose{}});
  // differs checks that the two lanes' poses really give different node matrices, so a pass cannot
  // come from identical poses.
  bool differs = false;
  for (std::size_t k = 0; k < rig.node_models.size(); ++k) {
    EXPECT_EQ(out[1 + k].model_index, 600u + k);
    // Each node is drawn at the ship matrix times its own rig matrix.
    EXPECT_EQ(out[1 + k].model, hud_mul(ship, later[k])) << rig.rig.nodes[k].name;
    differs = differs || out[1 + k].model != hud_mul(ship, earlier[k]);
  }
  EXPECT_TRUE(differs);
}

TEST(CapitalModelInstances, CapitalsTolerateUnknownClassesAndDerelictsNeedAModelAndADefinition) {
  Game g = instances_game();
  g.world.ships = {instances_ship("fighter", {0.0, 0.0, 0.0}), instances_ship("mystery", {0.0, 0.0, -100.0}),
                   instances_ship("carrier", {0.0, 0.0, -2000.0})};
  // The dead carrier adds no draw; only the derelict does.
  g.world.ships[2].alive = false;
  SceneObject derelict;
  derelict.variant = "derelict_carrier";
  derelict.position = {10.0, 0.0, -3000.0};
  derelict.size = {100.0f, 320.0f, 50.0f};
  SceneObject ghost = derelict;
  ghost.variant = "derelict_ghost";  // a model, but no ship definition names it
  SceneObject missing = derelict;
  missing.variant = "derelict_frigate";  // a definition, but no model
  g.map_objects = {ghost, derelict, missing};
  std::vector<ModelDraw> out;
  build_capital_model_instances(g, instances_capital_catalog(), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].model_index, 500u);
  // A derelict is drawn with the carrier's plain model 500 in a fixed grey, not with the rigged
  // hull.
  EXPECT_EQ(out[0].livery, (Vec4f{0.36f, 0.35f, 0.34f, 1.0f}));
  // The derelict's 320 m size over the carrier's 640 m gives the scale of 0.5.
  EXPECT_FLOAT_EQ(out[0].model[0][0], 0.5f);  // 320 m over the carrier's 640
  EXPECT_FLOAT_EQ(out[0].model[3][0], 10.0f);

  // Nothing at all without capital models.
  out.clear();
  // With the plain shipped catalog there are no capital models, so neither ships nor derelicts are
  // drawn.
  build_capital_model_instances(g, instances_catalog(), out);
  EXPECT_TRUE(out.empty());
}

TEST(OrdnanceModelInstances, AWeaponWithAModelFliesAsItsModelAndDrawsNoFlatCube) {
  Game g = instances_game();
  g.world.ships = {instances_ship("fighter", {0.0, 0.0, 50.0})};
  sim::Projectile torpedo;
  torpedo.weapon_id = "torpedo";
  torpedo.position = {0.0, 0.0, -40.0};
  torpedo.velocity = {0.0, 0.0, -90.0};
  // The autocannon bolt is never the cube, so the count below measures the torpedo alone.
  sim::Projectile bolt = torpedo;
  bolt.weapon_id = "autocannon";
  g.world.projectiles = {bolt, torpedo};
  ModelCatalog cat = instances_catalog();

  // Without its model the torpedo is the grey cube of the cockpit set.
  const auto cubes = [&] {
    const auto flat = game_world_instances(g, cat);
    return std::count_if(flat.begin(), flat.end(), [&](const MeshInstance& m) { return m.mesh == cat.cockpits.cube; });
  };
  std::vector<ModelDraw> out;
  build_ordnance_model_instances(g, cat, out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(cubes(), 1);

  cat.ordnance_models["torpedo"] = 77;
  build_ordnance_model_instances(g, cat, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].model_index, 77u);
  // A projectile flying along -z keeps the identity rotation, and its draw takes a zero livery.
  EXPECT_EQ(out[0].model[0], (Vec4f{1.0f, 0.0f, 0.0f, 0.0f}));  // flying along -z: no turn
  EXPECT_FLOAT_EQ(out[0].model[3][2], -40.0f);
  EXPECT_EQ(out[0].livery, (Vec4f{0.0f, 0.0f, 0.0f, 0.0f}));
  // Once the torpedo has a model, the flat build leaves out its cube.
  EXPECT_EQ(cubes(), 0);
}

}  // namespace
}  // namespace game_ship_model_instances_test
}  // namespace hv::client
