/*
 * Tests that frame building turns a running match into draw lists: the flat world instances
 * (backdrop, hulls, markings, rocks, bolts, ordnance, cockpit), the camera's projection and the
 * billboard list (dust, engines, blast lights, bolts). Most tests start from fixture_game, change
 * a few Game fields, then check what game_world_instances or game_build_frame returns. Meshes are
 * compared by id through one shared catalog. Its upload callback hands out ids from a counter, so
 * each mesh in it gets a distinct number.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "hv_client/app/map_change.hpp"
#include "hv_client/game/frame_billboards.hpp"
#include "hv_client/game/frame_build.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/game_update.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/game/shot_billboards.hpp"
#include "hv_client/game/weapon_styles.hpp"
#include "hv_client/game/world_instances.hpp"
#include "hv_client/hud/cockpit_hud.hpp"
#include "hv_client/hud/label_queue.hpp"
#include "hv_client/mesh/procedural.hpp"
#include "hv_sim/maps/load.hpp"

namespace hv::client {
namespace match_frame_test {
namespace {

namespace fs = std::filesystem;

// Resolved from the HV_SOURCE_DIR build macro, so every test here reads the shipped data files
// from the source tree.
const fs::path kShippedData = fs::path(HV_SOURCE_DIR) / "data";

const ModelCatalog& shipped_catalog() {
  // Built once on the first call and shared by every test. The upload callback ignores the
  // vertices and returns 0, 1, 2 and so on, so catalog fields such as fighter and rock can be told
  // apart by id. ASSERT_* cannot be used inside a value-returning lambda, so a load failure is
  // only recorded here.
  static const ModelCatalog cat = [] {
    std::uint64_t next = 0;
    auto c = build_shipped_model_catalog([&next](std::span<const FlatVertex>) { return next++; });
    EXPECT_TRUE(c.has_value());
    return *c;
  }();
  return cat;
}

// Two fighters 600 m apart, no rocks, the camera detached at the origin looking down -z.
Game fixture_game() {
  // The function returns a Game, so this uses EXPECT rather than ASSERT; a failed load is reported
  // with its error text.
  auto game = game_new(kShippedData, std::nullopt);
  EXPECT_TRUE(game.has_value()) << game.error();
  Game g = std::move(*game);
  // With no map objects and no projectiles, draw counts in the tests depend only on the two ships
  // unless a test adds more.
  g.map_objects.clear();
  g.world.projectiles.clear();
  g.camera.mode = CameraMode::Detached;
  g.camera.position = {0.0, 0.0, 0.0};
  g.camera.orientation = {};
  return g;
}

// Counts the draws whose mesh field equals the given id, using a projection onto FlatDraw::mesh.
std::size_t count_mesh(const std::vector<FlatDraw>& draws, std::uint64_t mesh) {
  return static_cast<std::size_t>(std::ranges::count(draws, mesh, &FlatDraw::mesh));
}

// Hiding the world must drop everything, the cockpit meshes included, whatever the camera mode.
TEST(WorldInstances, HiddenWorldIsEmptyInEveryView) {
  Game g = fixture_game();
  g.world_hidden = true;
  for (const auto mode : {CameraMode::Chase, CameraMode::Cockpit, CameraMode::Detached}) {
    g.camera.mode = mode;
    EXPECT_TRUE(game_world_instances(g, shipped_catalog()).empty());
  }
}

// The normal list opens with the backdrop, scaled by 15000 in its first matrix column, and
// contains marking decals. Choice 1 swaps in the overlay backdrop. Studio mode keeps only the two
// fighter hulls in the studio tint: no backdrop and no decals.
TEST(WorldInstances, StudioHullsAreWhiteWithoutMarkingsOrBackdrop) {
  const ModelCatalog& cat = shipped_catalog();
  Game g = fixture_game();
  const auto normal = game_world_instances(g, cat);
  ASSERT_FALSE(normal.empty());
  EXPECT_EQ(normal[0].mesh, cat.backdrop);
  EXPECT_FLOAT_EQ(normal[0].instance.m0[0], 15000.0f);
  EXPECT_GT(count_mesh(normal, cat.decal_quad), 0u);
  g.backdrop_choice = 1;
  EXPECT_EQ(game_world_instances(g, cat)[0].mesh, cat.backdrop_overlay);

  g.studio = true;
  const auto studio = game_world_instances(g, cat);
  ASSERT_EQ(studio.size(), 2u);
  for (const auto& d : studio) {
    EXPECT_EQ(d.mesh, cat.fighter);
    EXPECT_EQ(d.instance.tint, kStudioHull);
  }
}

// Studio mode leaves only hulls and the shield bubble, so the counts are easy to read. In the
// cockpit the own hull and its bubble are skipped, leaving just the other fighter. In chase view
// both hulls appear, and the bubble is the first draw, in the tint checked.
TEST(WorldInstances, OwnShipHullAndShieldFlashOnlyOutsideTheCockpit) {
  const ModelCatalog& cat = shipped_catalog();
  Game g = fixture_game();
  g.studio = true;  // hulls only
  g.hit_flash = {1.0f, 0.0f};
  g.camera.mode = CameraMode::Cockpit;
  auto draws = game_world_instances(g, cat);
  EXPECT_EQ(count_mesh(draws, cat.bubble), 0u);
  EXPECT_EQ(count_mesh(draws, cat.fighter), 1u);
  g.camera.mode = CameraMode::Chase;
  draws = game_world_instances(g, cat);
  ASSERT_EQ(count_mesh(draws, cat.bubble), 1u);
  EXPECT_EQ(count_mesh(draws, cat.fighter), 2u);
  EXPECT_EQ(draws[0].instance.tint, (Vec4f{0.25f, 0.5f, 1.0f, 1.0f}));
}

// Checks the tail of the cockpit list: planet display, the HUD's instruments, then the shell. With
// 20 draws and 5 instruments, index 13 is the planet display, 14 to 18 the instruments and 19 the
// shell. Exactly two cockpit meshes appear in cockpit view and none in the other views.
TEST(WorldInstances, CockpitViewEndsWithTheOwnShipsCockpit) {
  const ModelCatalog& cat = shipped_catalog();
  Game g = fixture_game();
  g.camera.mode = CameraMode::Cockpit;
  const auto is_cockpit_mesh = [&](const FlatDraw& d) {
    for (const auto& [name, layout] : cat.cockpits.cockpits) {
      if (d.mesh == layout.planet_display || d.mesh == layout.shell) return true;
    }
    return false;
  };
  // The fighter names no cockpit and flies the default one; a ship may name its own.
  for (const char* name : {"", "cockpit_heavy"}) {
    SCOPED_TRACE(name);
    // An empty name leaves the fighter's definition untouched; the second pass points it at the
    // heavy cockpit, which then stays set.
    if (*name != 0) g.world.defs.ships.at("fighter").cockpit = name;
    // The empty-name pass expects the layout stored under "cockpit".
    const CockpitLayout& cockpit = cat.cockpits.cockpits.at(*name != 0 ? name : "cockpit");
    const auto draws = game_world_instances(g, cat);
    // The planet display, the HUD's instruments on the cockpit, then the shell.
    CockpitHudOutput hud;
    hud_build_cockpit(hud, g.world, g.camera, cat.cockpits, g.stick_display);
    // The HUD build uses a shared label queue, and it is cleared here so this test's labels do not
    // carry over.
    clear_hud_label_queue();
    ASSERT_FALSE(hud.cockpit.empty());
    ASSERT_GE(draws.size(), hud.cockpit.size() + 2);
    EXPECT_EQ(draws[draws.size() - 2 - hud.cockpit.size()].mesh, cockpit.planet_display);
    EXPECT_EQ(draws.back().mesh, cockpit.shell);
    EXPECT_EQ(std::ranges::count_if(draws, is_cockpit_mesh), 2);
  }
  for (const auto mode : {CameraMode::Chase, CameraMode::Detached}) {
    g.camera.mode = mode;
    EXPECT_EQ(std::ranges::count_if(game_world_instances(g, cat), is_cockpit_mesh), 0);
  }
}

// The fallback is checked twice: first a definition naming a mesh that is not a hull, then a ship
// whose class is unknown. Both ships draw as the interceptor.
TEST(WorldInstances, UnknownHullMeshOrClassDrawsTheInterceptor) {
  const ModelCatalog& cat = shipped_catalog();
  Game g = fixture_game();
  g.studio = true;
  g.world.defs.ships.at("fighter").mesh = "rock";  // a mesh, but not a ship's
  auto draws = game_world_instances(g, cat);
  EXPECT_EQ(count_mesh(draws, cat.interceptor), 2u);
  g.world.ships[1].class_name = "no_such_class";
  g.studio = false;
  draws = game_world_instances(g, cat);
  EXPECT_EQ(count_mesh(draws, cat.interceptor), 2u);
  // The index assumes the own ship carries exactly ten marking decals in the shipped data.
  EXPECT_EQ(draws[1 + 10 + 1].instance.tint, kHostileHull);  // backdrop, own ship with markings, then ship 1
}

// With house colours cleared there are no markings, so the list is the backdrop plus two hulls.
// The own ship at index 1 is always friendly. The other ship shares its team, yet it is hostile
// when that team is 0 and friendly when it is 1.
TEST(WorldInstances, TeamZeroMakesEveryOtherShipHostile) {
  const ModelCatalog& cat = shipped_catalog();
  Game g = fixture_game();
  g.house_colours.clear();  // no markings
  for (const std::uint8_t team : {0, 1}) {
    g.world.ships[0].team = team;
    g.world.ships[1].team = team;
    const auto draws = game_world_instances(g, cat);
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[1].instance.tint, kFriendlyHull);
    EXPECT_EQ(draws[2].instance.tint, team == 0 ? kHostileHull : kFriendlyHull);
  }
}

// Only the rock is listed, since studio mode is on and there are no ships. At 500 m a scale-2 rock
// is culled and a scale-4 rock is drawn. A scale-10 rock switches to the coarse mesh between 1199
// and 1201 m. The translation's z equals the rock's offset, because the camera sits at the origin.
TEST(WorldInstances, RocksAreCulledBySizeAndCoarseFarAway) {
  const ModelCatalog& cat = shipped_catalog();
  Game g = fixture_game();
  g.studio = true;
  g.world.ships.clear();
  struct Case {
    double distance, scale;
    std::optional<std::uint64_t> mesh;
  };
  for (const Case& c : {Case{500.0, 2.0, std::nullopt}, Case{500.0, 4.0, cat.rock}, Case{1201.0, 10.0, cat.rock_far},
                        Case{1199.0, 10.0, cat.rock}}) {
    SceneObject rock;
    rock.kind = "asteroid";
    rock.position = {0.0, 0.0, -c.distance};
    rock.size = {static_cast<float>(c.scale), static_cast<float>(c.scale), static_cast<float>(c.scale)};
    g.map_objects = {rock};
    const auto draws = game_world_instances(g, cat);
    if (!c.mesh) {
      EXPECT_TRUE(draws.empty()) << c.scale;
      continue;
    }
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].mesh, *c.mesh);
    EXPECT_FLOAT_EQ(draws[0].instance.m3[2], static_cast<float>(-c.distance));
    // Behind the eye it is not drawn.
    g.map_objects[0].position = {0.0, 0.0, c.distance};
    EXPECT_TRUE(game_world_instances(g, cat).empty());
  }
}

TEST(WorldInstances, BeaconIsLitForItsShareOfThePeriod) {
  int lit = 0;
  constexpr int kSamples = 16000;
  // The samples cover ten 1.6 s periods starting at t = -8, so negative times are covered too,
  // with one sample every 0.001 s.
  for (int i = 0; i < kSamples; ++i) lit += beacon_lit(-8.0 + 1.6 * 10.0 * i / kSamples, 0, 1.6) ? 1 : 0;
  // The lit fraction times the period gives the lit time per period, about 0.18 s, which is
  // roughly 1800 lit samples in all.
  EXPECT_NEAR(static_cast<double>(lit) / kSamples * 1.6, 0.18, 0.002);
}

// A field of view of 10 degrees gives a y scale of 1/tan(10°), so the value acts as a half-angle.
// An aspect of 2 halves the x scale. Reversed depth maps the near plane to 1 and the far plane to
// 0.
TEST(FrameBuild, CameraFieldOfViewAndReversedDepth) {
  Game g = fixture_game();
  g.camera.fov_deg = {10.0f, 10.0f};
  const FrameCamera cam = game_camera_params(g, 2.0f);
  const float c = static_cast<float>(1.0 / std::tan(10.0 * sim::kDegToRad));
  EXPECT_NEAR(cam.view_proj[1][1], c, 1e-5f);
  EXPECT_NEAR(cam.view_proj[0][0], c / 2.0f, 1e-5f);
  auto depth = [&](float z) {
    const auto& m = cam.view_proj;
    // Reads the matrix as m[column][row] and divides by the clip w.
    return (m[2][2] * z + m[3][2]) / (m[2][3] * z + m[3][3]);
  };
  EXPECT_NEAR(depth(-g.camera.near_m), 1.0f, 1e-6f);
  EXPECT_NEAR(depth(-g.camera.far_m), 0.0f, 1e-6f);
  EXPECT_EQ(cam.sky, (Vec4f{0.03f, 0.04f, 0.075f, 7.142857e-05f}));
  g.camera.mode = CameraMode::Cockpit;
  // In the cockpit a point 0.05 m ahead lands at depth 1, with w taken as -z = 0.05.
  EXPECT_NEAR((game_camera_params(g, 2.0f).view_proj[2][2] * -0.05f + game_camera_params(g, 2.0f).view_proj[3][2]) / 0.05f,
              1.0f, 1e-4f);
}

bool same_billboard(const Billboard& a, const Billboard& b) {
  // Exact float equality, since both billboards in each comparison come from the same code on the
  // same inputs.
  return a.pos_size == b.pos_size && a.axis_len == b.axis_len && a.colour == b.colour && a.shape == b.shape;
}

// The blast lights of a frame's billboards, in list order.
std::vector<Billboard> blast_lights_of(const FrameDrawList& list) {
  std::vector<Billboard> lights;
  for (const Billboard& b : list.billboards) {
    // A blast light is marked by a negative fourth shape component.
    if (b.shape[3] < 0.0f) lights.push_back(b);
  }
  return lights;
}

TEST(FrameBuild, HitFlashIsOneBlastLight) {
  Game g = fixture_game();
  // The level-to-intensity pairs checked are 1 to 200 and 0.5 to 80.
  for (const auto& [level, intensity] : {std::pair{1.0f, 200.0f}, std::pair{0.5f, 80.0f}}) {
    g.flash_level = level;
    const FrameDrawList list = game_build_frame(g, shipped_catalog());
    const std::vector<Billboard> lights = blast_lights_of(list);
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_TRUE(same_billboard(lights[0], list.billboards.back()));  // after the particles' billboards
    EXPECT_FLOAT_EQ(lights[0].colour[3], intensity);
    EXPECT_FLOAT_EQ(lights[0].pos_size[3], -4.0f);
    EXPECT_FLOAT_EQ(lights[0].pos_size[2], -1.6f);
  }
}

// Of four hostile bolts at 4, 8, 12 and 20 m ahead, only two lights appear, and the second one is
// the final billboard. The first light's intensity is capped: 180 × 0.75² = 101.25 is cut to 70.
// The second is 180 × 0.5² = 45. The light colour is the weapon style's colour.
TEST(FrameBuild, TwoNearestHostileBoltsLightTheCockpit) {
  Game g = fixture_game();
  auto bolt = [](double z, sim::ShipIndex owner) {
    sim::Projectile p;
    p.weapon_id = "gatling";
    p.owner = owner;
    p.position = {0.0, 0.0, z};
    p.velocity = {0.0, 0.0, 400.0};
    return p;
  };
  g.world.projectiles = {bolt(-12.0, 1), bolt(-4.0, 1), bolt(-8.0, 1), bolt(-20.0, 1)};
  FrameDrawList list = game_build_frame(g, shipped_catalog());
  const std::vector<Billboard> lights = blast_lights_of(list);
  ASSERT_EQ(lights.size(), 2u);
  EXPECT_TRUE(same_billboard(lights[1], list.billboards.back()));
  EXPECT_FLOAT_EQ(lights[0].pos_size[3], -3.2f);
  EXPECT_FLOAT_EQ(lights[0].pos_size[2], -1.8f);
  EXPECT_FLOAT_EQ(lights[0].colour[3], std::min(180.0f * 0.75f * 0.75f, 70.0f));
  EXPECT_FLOAT_EQ(lights[1].colour[3], 180.0f * 0.5f * 0.5f);
  EXPECT_EQ((std::array<float, 3>{lights[0].colour[0], lights[0].colour[1], lights[0].colour[2]}),
            weapon_style_by_name("gatling").colour);

  // Our own shots and a teammate's give none.
  g.world.projectiles = {bolt(-4.0, 0)};
  EXPECT_TRUE(blast_lights_of(game_build_frame(g, shipped_catalog())).empty());
  // Team 2 rather than 0, because team 0 would make the other ship hostile again.
  g.world.ships[0].team = 2;
  g.world.ships[1].team = 2;
  g.world.projectiles = {bolt(-4.0, 1)};
  EXPECT_TRUE(blast_lights_of(game_build_frame(g, shipped_catalog())).empty());
}

// Engines the particles draw for the world's live ships: the first four of each ship's mesh.
std::size_t live_engine_count(const Game& g) {
  std::size_t n = 0;
  for (const sim::ShipState& ship : g.world.ships) {
    const sim::ShipDef& def = g.world.defs.ships.at(ship.class_name);
    if (ship.alive) n += std::min<std::size_t>(mesh_engine_positions(def.mesh ? *def.mesh : def.id).size(), 4);
  }
  return n;
}

// After one fixed step there are no effects or projectiles yet. The billboards are then 900 dust
// motes plus four per engine, so two ships with two engines each give 916. The engine billboards
// start at index 900: a glow shape, then a flame segment shape.
TEST(FrameBuild, FreshGameAfterOneUpdateShowsDustAndEnginesButNoTrailYet) {
  auto created = game_new(kShippedData, std::nullopt);
  ASSERT_TRUE(created.has_value()) << created.error();
  Game g = std::move(*created);
  game_update(g, kFixedStepS);
  ASSERT_TRUE(g.particles.effects.empty());
  ASSERT_TRUE(g.world.projectiles.empty());
  const std::size_t engines = live_engine_count(g);
  ASSERT_GT(engines, 0u);
  const FrameDrawList list = game_build_frame(g, shipped_catalog());
  ASSERT_EQ(list.billboards.size(), 900u + 4u * engines);
  // The engines come last, each a glow and three flame segments trailing it.
  EXPECT_EQ(list.billboards[900].shape, (Vec4f{1.2f, 0.5f, 1.5f, 0.0f}));
  EXPECT_EQ(list.billboards[901].shape, (Vec4f{1.4f, 0.35f, 0.9f, 0.0f}));
  // The frame remembers the eye, so the next frame streaks the dust by the camera's motion.
  EXPECT_EQ(g.particles.prev_eye, g.camera.position);

  // A dead ship's engines go out.
  g.world.ships[1].alive = false;
  EXPECT_EQ(game_build_frame(g, shipped_catalog()).billboards.size(), 900u + 4u * live_engine_count(g));
}

// Offscreen mode drops the dust, the three smoke particles and the engines, leaving exactly one
// bolt's billboards. In the full frame the total is 900 + 3 + four per engine + the bolt's count,
// with the bolt's billboards last.
TEST(FrameBuild, OffscreenFramesStartWithTheFirstProjectile) {
  Game g = fixture_game();
  sim::Projectile p;
  p.weapon_id = "autocannon";
  p.owner = 1;
  p.position = {0.0, 3.0, -40.0};
  p.velocity = {0.0, 0.0, 500.0};
  g.world.projectiles = {p};
  Particle smoke;
  smoke.lifetime = 1.0;
  smoke.size = 2.0f;
  g.particles.effects.assign(3, smoke);
  g.offscreen_mode = true;
  const FrameDrawList list = game_build_frame(g, shipped_catalog());
  std::vector<Billboard> bolt;
  bolt_billboards(p, g.camera.position, bolt);
  ASSERT_EQ(list.billboards.size(), bolt.size());
  EXPECT_TRUE(std::equal(bolt.begin(), bolt.end(), list.billboards.begin(), same_billboard));

  g.offscreen_mode = false;
  const FrameDrawList full = game_build_frame(g, shipped_catalog());
  EXPECT_EQ(full.billboards.size(), 900u + 3u + 4u * live_engine_count(g) + bolt.size());
  EXPECT_TRUE(
      std::equal(bolt.begin(), bolt.end(), full.billboards.end() - static_cast<std::ptrdiff_t>(bolt.size()), same_billboard));
}

// The billboard view copies the eye and the mote count. Its right and up axes match the first and
// second columns of the frame camera's view matrix. The count of 1500 then replaces the default
// 900 dust billboards.
TEST(FrameBuild, BillboardViewIsTheEyeTheDustAndTheFrameCamerasAxes) {
  Game g = fixture_game();
  g.camera.mode = CameraMode::Chase;
  g.camera.position = {10.0, -20.0, 30.0};
  g.camera.orientation = sim::quat_from_axis_angle(sim::vnormalize_or({1.0, 2.0, 3.0}, {}), 0.7);
  g.particles.mote_count = 1500;
  const BillboardView view = game_billboard_view(g);
  const FrameCamera cam = game_camera_params(g, 1.5f);
  EXPECT_EQ(view.eye, g.camera.position);
  EXPECT_EQ(view.mote_count, 1500u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(view.right[k], cam.view[k][0]);
    EXPECT_FLOAT_EQ(view.up[k], cam.view[k][1]);
  }
  EXPECT_EQ(game_build_frame(g, shipped_catalog()).billboards.size(), 1500u + 4u * live_engine_count(g));
}

// The autocannon bolt flies along -z, so it needs no turn. It is stretched along its own z by the
// style's length, and its material's fourth value is 2. The torpedo is drawn with the cockpit
// set's cube.
TEST(FrameBuild, BoltsAndOrdnanceInTheWorldList) {
  const ModelCatalog& cat = shipped_catalog();
  Game g = fixture_game();
  g.studio = true;
  g.world.ships.clear();
  sim::Projectile p;
  p.weapon_id = "autocannon";
  p.position = {0.0, 0.0, -80.0};
  p.velocity = {0.0, 0.0, -500.0};
  g.world.projectiles = {p};
  p.weapon_id = "torpedo";
  p.velocity = {500.0, 0.0, 0.0};
  g.world.projectiles.push_back(p);
  const auto draws = game_world_instances(g, cat);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].mesh, cat.bolt);
  EXPECT_EQ(draws[0].instance.material[3], 2.0f);
  EXPECT_NEAR(draws[0].instance.m2[2], weapon_style_by_name("autocannon").length, 1e-6f);
  EXPECT_EQ(draws[1].mesh, cat.cockpits.cube);  // no ordnance model: the cockpit set's cube
  // The torpedo's nose (-z) turned onto +x.
  EXPECT_NEAR(draws[1].instance.m2[0], -1.0f, 1e-6f);
}

// Runs once for each shipped map name listed in the instantiation below.
class ShippedMapWorldList : public ::testing::TestWithParam<const char*> {};

// With 16 ships carrying markings and the whole map installed (its objects, wreck and pylons with
// their walls), the list stays within the renderer's flat instances wherever the camera looks
// from the middle of the map.
TEST_P(ShippedMapWorldList, StaysWithinTheRenderersInstances) {
  const auto map = sim::load_map(kShippedData, std::nullopt, GetParam());
  ASSERT_TRUE(map.has_value()) << map.error();
  Game g = fixture_game();
  install_in_game(g, *map);
  while (g.world.ships.size() < 16) g.world.ships.push_back(g.world.ships[1]);
  // Four camera orientations, all from the origin, each checked against the renderer's limit.
  for (const sim::Quat q : {sim::Quat{}, sim::Quat{0.0, 1.0, 0.0, 0.0}, sim::Quat{kHalfSqrt2, 0.0, 0.0, kHalfSqrt2},
                            sim::Quat{0.0, kHalfSqrt2, 0.0, kHalfSqrt2}}) {
    g.camera.orientation = q;
    EXPECT_LE(game_world_instances(g, shipped_catalog()).size(), kMaxFlatInstances);
  }
}
INSTANTIATE_TEST_SUITE_P(Maps, ShippedMapWorldList,
                         ::testing::Values("arena", "duel", "gorge", "green_drum", "moon_gap", "spindle",
                                           "event_horizon", "the_seam_rift", "palisade", "shoal"));

// Lookup matches exact names only: a trailing space or a capital letter yields a default
// WeaponStyle. The unmatched ordnance name "bomb " still yields the flat scale checked here.
TEST(WeaponStyles, ExactNamesOnly) {
  EXPECT_EQ(weapon_style_by_name("gatling").colour, (std::array<float, 3>{1.0f, 0.62f, 0.2f}));
  EXPECT_EQ(weapon_style_by_name("gatling "), WeaponStyle{});
  EXPECT_EQ(weapon_style_by_name("Gatling"), WeaponStyle{});
  EXPECT_EQ(weapon_style_by_name("laser_piercer").length, 1.9f);
  EXPECT_TRUE(ordnance_style_by_name("bomb").beacon);
  EXPECT_TRUE(ordnance_style_by_name("torpedo").twin_exhaust);
  EXPECT_EQ(ordnance_style_by_name("bomb ").flat_scale, (std::array<float, 3>{0.22f, 0.22f, 1.6f}));
}

// At 160 m/s straight up with full effect strength, the parameters are (0, 1, 0, 0.06). At 1 m/s
// the third component becomes -1.
TEST(FrameBuild, SpeedEffectFollowsTheOwnShip) {
  Game g = fixture_game();
  g.speed_effect = 1.0f;
  g.world.ships[0].motion.velocity = {0.0, 160.0, 0.0};
  EXPECT_EQ(game_speed_effect_params(g), (std::array<float, 4>{0.0f, 1.0f, 0.0f, 0.06f}));
  g.world.ships[0].motion.velocity = {0.0, 1.0, 0.0};
  EXPECT_EQ(game_speed_effect_params(g)[2], -1.0f);
}

}  // namespace
}  // namespace match_frame_test
}  // namespace hv::client
