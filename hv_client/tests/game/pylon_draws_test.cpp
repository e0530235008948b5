// The pylon block of the world list: the tower's boxes by ring spacing and height, the lights of
// lit pylons, which pylons get an energy wall, the wall's quad and the beam edges' thickness.
#include "hv_client/game/pylon_draws.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "hv_client/game/game.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/game/world_instances.hpp"
#include "hv_sim/maps/pylons.hpp"

namespace hv::client {
namespace game_pylon_draws_test {
namespace {

ModelCatalog catalog() {
  ModelCatalog c;
  c.cube = 7;
  c.energy_wall = 9;
  return c;
}

sim::PylonDef pylon(double x, bool lit, bool beam, double spacing = 0.0) {
  sim::PylonDef p;
  p.position = {x, 0.0, 0.0};
  p.height_m = 100.0;
  p.thickness_m = 4.0;
  p.ring_every_m = spacing;
  p.lit = lit;
  p.beam = beam;
  return p;
}

std::vector<MeshInstance> draws_of(std::vector<sim::PylonDef> pylons) {
  Game game;
  game.pylons = std::move(pylons);
  game.camera.position = {0.0, 0.0, 500.0};
  std::vector<MeshInstance> out;
  pylon_instances(game, catalog(), out);
  return out;
}

std::size_t walls(const std::vector<MeshInstance>& draws) {
  return static_cast<std::size_t>(std::ranges::count(draws, 9u, &MeshInstance::mesh));
}

// Heights (camera-relative y) of the boxes drawn with exactly this scale.
std::vector<float> heights_of_scale(const std::vector<MeshInstance>& draws, float sx, float sy) {
  std::vector<float> out;
  for (const MeshInstance& d : draws) {
    const float x = std::hypot(d.instance.m0[0], d.instance.m0[1], d.instance.m0[2]);
    const float y = std::hypot(d.instance.m1[0], d.instance.m1[1], d.instance.m1[2]);
    if (std::abs(x - sx) < 1e-4f && std::abs(y - sy) < 1e-4f) out.push_back(d.instance.m3[1]);
  }
  return out;
}

TEST(PylonDraws, TowerPiecesFollowTheRingSpacing) {
  // No rings: mast, four legs, plinth and cap (two boxes each).
  EXPECT_EQ(draws_of({pylon(0.0, false, false)}).size(), 9u);

  // Height 10, spacing 4: collars at 0, 4 and 8 above the foot; the last bay is 2 m tall and is
  // braced only by a tower thinner than that.
  for (const double t : {1.5, 2.5}) {
    sim::PylonDef p = pylon(0.0, false, false, 4.0);
    p.height_m = 10.0;
    p.thickness_m = t;
    const std::vector<MeshInstance> d = draws_of({p});
    const float tf = static_cast<float>(t);
    std::vector<float> collars = heights_of_scale(d, 2.9f * tf, 0.45f * tf);
    std::ranges::sort(collars);
    EXPECT_EQ(collars, (std::vector<float>{-5.0f, -5.0f, -1.0f, -1.0f, 3.0f, 3.0f})) << t;
    const std::size_t braces = t < 2.0 ? 24 : 16;
    EXPECT_EQ(d.size(), 9u + 6u + braces) << t;
  }

  // A lit tower adds one ring light per level and its two lamp heads: 100 m every 25 m is five.
  const std::vector<MeshInstance> lit = draws_of({pylon(0.0, true, false, 25.0)});
  const std::vector<MeshInstance> dark = draws_of({pylon(0.0, false, false, 25.0)});
  ASSERT_EQ(lit.size(), dark.size() + 5u + 2u);
  for (std::size_t k = dark.size(); k < lit.size(); ++k) {
    EXPECT_EQ(lit[k].instance.tint, (Vec4f{0.85f, 1.0f, 0.7f, 1.0f}));  // the marker colour
    EXPECT_GE(lit[k].instance.material[3], 0.5f);
  }
  // Lamp heads sit just past the tower's ends: half the height plus 0.6 of the thickness.
  EXPECT_FLOAT_EQ(lit[lit.size() - 2].instance.m3[1], -52.4f);
  EXPECT_FLOAT_EQ(lit.back().instance.m3[1], 52.4f);
}

TEST(PylonDraws, WallsJoinEachBeamSenderToTheNextLitPylon) {
  struct Case {
    std::vector<sim::PylonDef> pylons;
    std::size_t walls;
    const char* why;
  };
  const Case cases[] = {
      {{pylon(0.0, true, true)}, 0, "a single pylon would link to itself"},
      {{pylon(0.0, true, true), pylon(500.0, true, false)}, 1, "a lit pylon without a beam still receives"},
      {{pylon(0.0, true, true), pylon(500.0, true, true)}, 2, "both send, the second back to the first"},
      {{pylon(0.0, true, true), pylon(500.0, false, true)}, 0, "an unlit pylon neither sends nor receives"},
      {{pylon(0.0, true, true), pylon(500.0, true, false), pylon(900.0, true, true)}, 2, "the last wraps to the first"},
  };
  for (const Case& c : cases) {
    const std::vector<MeshInstance> d = draws_of(c.pylons);
    EXPECT_EQ(walls(d), c.walls) << c.why;
    // Each wall comes with its two beam edges of 24 boxes, after every tower and light.
    std::size_t towers = 0;
    for (const sim::PylonDef& p : c.pylons) towers += 9 + (p.lit ? 2 : 0);
    EXPECT_EQ(d.size(), towers + c.walls * 49) << c.why;
    if (c.walls > 0) {
      EXPECT_EQ(d[towers].mesh, 9u) << c.why;
    }
  }
}

TEST(PylonDraws, WallQuadSpansThePylonsAndBeamsStayVisibleFarAway) {
  sim::PylonDef a = pylon(0.0, true, true);
  sim::PylonDef b = pylon(600.0, true, true);
  b.height_m = 200.0;
  const std::vector<MeshInstance> d = draws_of({a, b});
  const auto wall = std::ranges::find(d, 9u, &MeshInstance::mesh);
  ASSERT_NE(wall, d.end());
  const RenderInstance& q = wall->instance;
  EXPECT_EQ(q.m0, (Vec4f{600.0f, 0.0f, 0.0f, 0.0f}));  // A's middle to B's
  // Upright, as tall as the mean of the spans: (2 x 52.4 + 2 x 102.4) / 2.
  EXPECT_NEAR(q.m1[1], 154.8f, 1e-3f);
  EXPECT_EQ(q.m2, (Vec4f{0.0f, 0.0f, 1.0f, 0.0f}));
  EXPECT_EQ(q.m3, (Vec4f{300.0f, 0.0f, -500.0f, 1.0f}));
  EXPECT_EQ(q.material[1], -600.0f);  // the energy wall's width for its pattern
  EXPECT_NEAR(q.tint[0], 0.85f * (0.85f + 0.15f * std::sin(0.0f)), 1e-6f);

  // The first beam edge runs along the lower beam points, cut in 24 boxes along its length.
  const RenderInstance& first = std::next(wall)->instance;
  EXPECT_NEAR(first.m3[0], 12.5f, 1e-3f);
  EXPECT_NEAR(first.m3[1], -52.4f - (102.4f - 52.4f) / 48.0f, 1e-3f);
  EXPECT_GT(std::hypot(first.m1[0], first.m1[1], first.m1[2]), 25.0f);

  // About 3.4 pixels of a 1080-line view: 48 m at 10 km in a 75-degree view, 2.5 m up close.
  EXPECT_NEAR(pylon_beam_thickness(10000.0, 75.0f), 48.3, 0.05);
  EXPECT_EQ(pylon_beam_thickness(100.0, 75.0f), 2.5);
  // Far away each box is as thick as that, give or take its pulse.
  Game far;
  far.pylons = {a, b};
  far.camera.position = {300.0, 0.0, 10000.0};
  std::vector<MeshInstance> out;
  pylon_instances(far, catalog(), out);
  const float thick = std::hypot(out[23].instance.m0[0], out[23].instance.m0[1], out[23].instance.m0[2]);
  const double expected = pylon_beam_thickness(std::hypot(300.0 - 12.5, 10000.0), 75.0f);
  EXPECT_GE(thick, 0.82 * expected * 0.999);
  EXPECT_LE(thick, 1.18 * expected * 1.001);
}

TEST(PylonDraws, TheWorldListDrawsPylonsAfterTheRocks) {
  Game game;
  game.camera.mode = CameraMode::Detached;
  game.studio = true;
  game.pylons = {pylon(0.0, false, false)};
  const ModelCatalog c = catalog();
  const std::vector<MeshInstance> list = game_world_instances(game, c);
  // No ships, no rocks, no backdrop in the studio: the tower alone.
  EXPECT_EQ(list.size(), 9u);
  EXPECT_TRUE(std::ranges::all_of(list, [](const MeshInstance& d) { return d.mesh == 7u; }));
  game.world_hidden = true;
  EXPECT_TRUE(game_world_instances(game, c).empty());
}

// A tower drawn as a scenery model: its `variant` names the model, with or without a version.
ModelCatalog catalog_with_tower() {
  ModelCatalog c = catalog();
  SceneryModel m;
  m.name = "pylon_tower_v2";
  m.base_name = "pylon_tower";
  m.slots = {std::nullopt, 11, 12, std::nullopt};
  m.radius = 2.0f;
  c.scenery.push_back(m);
  return c;
}

TEST(PylonDraws, AVariantWithoutRadiusShowsOnlyItsLights) {
  Game game;
  sim::PylonDef p = pylon(0.0, true, false, 20.0);
  p.variant = "pylon_tower_v1";
  game.pylons = {p};
  game.camera.position = {0.0, 0.0, 500.0};
  std::vector<MeshInstance> flat;
  pylon_instances(game, catalog_with_tower(), flat);
  std::vector<MeshInstance> lights_only;
  game.pylons[0].variant.reset();
  pylon_instances(game, catalog(), lights_only);
  // Lights: six ring lights and two lamp heads; the tower's boxes are gone.
  EXPECT_EQ(flat.size(), 8u);
  EXPECT_GT(lights_only.size(), flat.size());
  std::vector<ModelDraw> models;
  game.pylons[0].variant = "pylon_tower_v1";
  pylon_model_draws(game, catalog_with_tower(), models);
  EXPECT_TRUE(models.empty());
}

TEST(PylonDraws, ATowerModelDrawsTheLevelItsSizeAsksFor) {
  Game game;
  sim::PylonDef p = pylon(0.0, false, false);
  p.variant = "pylon_tower";
  p.radius_m = 50.0;
  game.pylons = {p};
  // Seen from 500 m in a 75-degree view it is large (level 0, drawn by the next level the model
  // holds); from 5 km it asks for level 2; from 50 km for level 3, which the model lacks.
  const std::pair<double, std::optional<std::uint64_t>> cases[] = {{500.0, 11}, {5000.0, 12}, {50000.0, std::nullopt}};
  for (const auto& [distance, model] : cases) {
    game.camera.position = {0.0, 0.0, distance};
    std::vector<ModelDraw> draws;
    pylon_model_draws(game, catalog_with_tower(), draws);
    ASSERT_EQ(draws.size(), model ? 1u : 0u) << distance;
    if (!model) continue;
    EXPECT_EQ(draws[0].model_index, *model);
    EXPECT_EQ(draws[0].livery, (Vec4f{1.0f, 1.0f, 1.0f, 3.0f}));
    EXPECT_FLOAT_EQ(draws[0].model[0][0], 25.0f);  // 50 m over the model's 2 m
    EXPECT_FLOAT_EQ(draws[0].model[3][2], static_cast<float>(-distance));
  }
  game.world_hidden = true;
  std::vector<ModelDraw> hidden;
  pylon_model_draws(game, catalog_with_tower(), hidden);
  EXPECT_TRUE(hidden.empty());
}

}  // namespace
}  // namespace game_pylon_draws_test
}  // namespace hv::client
