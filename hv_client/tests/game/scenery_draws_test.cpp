// The map's objects as scenery model draws: culling, the model each object takes, its detail
// level, and the matrix and livery of its draw; and the map variants no pack provides.
#include "hv_client/game/scenery_draws.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/game/game.hpp"
#include "hv_client/game/scenery.hpp"

namespace hv::client {
namespace game_scenery_draws_test {
namespace {

// Model i draws model index 100 i + level at each level, radius 2, costs that always fit.
SceneryModel draws_model(const std::string& name, std::size_t i) {
  SceneryModel m;
  m.name = name;
  m.base_name = strip_version_suffix(name);
  for (std::uint64_t l = 0; l < 4; ++l) m.slots[l] = 100 * i + l;
  m.costs = {100, 50, 20, 10};
  m.radius = 2.0f;
  return m;
}

std::vector<SceneryModel> draws_models(std::initializer_list<const char*> names) {
  std::vector<SceneryModel> out;
  for (const char* n : names) out.push_back(draws_model(n, out.size()));
  return out;
}

SceneObject draws_object(const char* kind, sim::Vec3 position, float size, std::uint64_t seed = 0) {
  SceneObject o;
  o.kind = kind;
  o.position = position;
  o.rotation = {0.0, 0.0, 0.0, 1.0};
  o.size = {size, size, size};
  o.seed = seed;
  return o;
}

// A game whose camera sits at the origin looking down -z, 75 degrees high.
Game draws_game() {
  Game g;
  g.camera.mode = CameraMode::Detached;
  g.camera.position = {0.0, 0.0, 0.0};
  g.camera.orientation = {0.0, 0.0, 0.0, 1.0};
  return g;
}

std::vector<ModelDraw> draws_of(const Game& g, const std::vector<SceneryModel>& models,
                                const std::vector<SceneObject>& objects) {
  return build_scenery_draws(g, models, g.camera, objects);
}

TEST(SceneryDraws, NothingWithoutModelsAndNeverADerelictPiece) {
  const Game g = draws_game();
  const std::vector<SceneObject> objects = {draws_object("asteroid", {0, 0, -100}, 20)};
  EXPECT_TRUE(draws_of(g, {}, objects).empty());
  SceneObject derelict = objects[0];
  derelict.variant = "derelict_3";
  EXPECT_TRUE(draws_of(g, draws_models({"derelict_3", "asteroid"}), {derelict}).empty());
  EXPECT_EQ(draws_of(g, draws_models({"asteroid"}), objects).size(), 1u);
}

TEST(SceneryDraws, TooSmallOrWhollyBehindIsCulled) {
  const Game g = draws_game();
  const auto models = draws_models({"asteroid"});
  struct Case {
    sim::Vec3 at;
    float size;
    bool drawn;
  };
  const Case cases[] = {
      {{0, 0, -400}, 2.0f, false},  // 400 x 0.003 = 1.2 over a half size of 1
      {{0, 0, -300}, 2.0f, true},   // 0.9
      {{0, 0, 50}, 120.0f, true},   // 50 m behind, reaching 60 m: it still shows
      {{0, 0, 50}, 80.0f, false},   // reaching 40 m
  };
  for (const Case& c : cases) {
    EXPECT_EQ(draws_of(g, models, {draws_object("asteroid", c.at, c.size)}).size(), c.drawn ? 1u : 0u)
        << c.at[2] << " " << c.size;
  }
}

TEST(SceneryDraws, TheModelByVariantThenByKind) {
  const Game g = draws_game();
  SceneObject rock = draws_object("asteroid", {0, 0, -100}, 40);
  // Level 0 is drawn for an object this large: model index 100 x model.
  const auto model_of = [&](const std::vector<SceneryModel>& models, const SceneObject& o) -> std::optional<std::uint64_t> {
    const auto d = draws_of(g, models, {o});
    if (d.empty()) return std::nullopt;
    return d[0].model_index / 100;
  };
  rock.variant = "rock_v2";
  EXPECT_EQ(model_of(draws_models({"rock_v3", "rock_v2"}), rock), 1u);
  rock.variant = "rock_v9";
  EXPECT_EQ(model_of(draws_models({"station", "rock_v3"}), rock), 1u);
  // A variant no model provides falls back to the kind's family.
  rock.variant = "comet";
  rock.seed = 0;
  EXPECT_EQ(model_of(draws_models({"station", "asteroid_v2"}), rock), 1u);
  // A habitat building whose model is missing is not drawn at all.
  SceneObject barn = draws_object("farm", {0, 0, -100}, 40);
  barn.variant = "barn_v1";
  barn.on_habitat = true;
  EXPECT_EQ(model_of(draws_models({"asteroid"}), barn), std::nullopt);
  // Plain rocks take the family by seed; a kind without a family takes from every model.
  const auto models = draws_models({"asteroid_v1", "station", "asteroid_v2", "asteroid_v3"});
  const std::vector<SceneObject> plain = {draws_object("asteroid", {0, 0, -100}, 40, 4),
                                          draws_object("asteroid", {0, 0, -100}, 40, 5),
                                          draws_object("village", {0, 0, -100}, 40, 6)};
  const auto d = draws_of(g, models, plain);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].model_index, 200u);
  EXPECT_EQ(d[1].model_index, 300u);
  EXPECT_EQ(d[2].model_index, 200u);  // 6 mod 4
}

TEST(SceneryDraws, TheLevelFollowsTheSizeOnScreenWithTheViewNeverUnderTwentyDegrees) {
  Game g = draws_game();
  const auto models = draws_models({"asteroid"});
  // Half size 5.29 m at 1 km fills 3 % of a 20-degree view: level 1. Read at 10 degrees it would be 6 %.
  const float size = static_cast<float>(2.0 * 0.03 * 1000.0 * std::tan(10.0 * sim::kDegToRad));
  const std::vector<SceneObject> objects = {draws_object("asteroid", {0, 0, -1000}, size)};
  g.camera.fov_deg[0] = 10.0f;
  const auto narrow = draws_of(g, models, objects);
  ASSERT_EQ(narrow.size(), 1u);
  EXPECT_EQ(narrow[0].model_index, 1u);
  g.camera.fov_deg[0] = 75.0f;
  const auto wide = draws_of(g, models, objects);
  ASSERT_EQ(wide.size(), 1u);
  EXPECT_EQ(wide[0].model_index, 2u);
}

TEST(SceneryDraws, MatricesAndLiveries) {
  const Game g = draws_game();
  const auto models = draws_models({"asteroid", "debris"});
  SceneObject dark = draws_object("asteroid", {0, 0, -100}, 20);
  dark.tint = 0.0f;
  dark.size = {4, 6, 8};
  SceneObject light = dark;
  light.tint = 1.0f;
  SceneObject piece = draws_object("debris", {0, 0, -100}, 20, 9000);
  piece.hollow = true;
  SceneObject hollow_map_debris = piece;
  hollow_map_debris.seed = 12;
  const auto d = draws_of(g, models, {dark, light, piece, hollow_map_debris});
  ASSERT_EQ(d.size(), 4u);
  EXPECT_FLOAT_EQ(d[0].livery[0], 0.82f);
  EXPECT_FLOAT_EQ(d[0].livery[3], 1.25f);
  EXPECT_FLOAT_EQ(d[1].livery[1], 1.08f);
  EXPECT_FLOAT_EQ(d[2].livery[3], 2.0f);
  EXPECT_FLOAT_EQ(d[3].livery[3], 1.0f);
  // Each axis scaled to the object's extent over the model's diameter of 4 m.
  EXPECT_FLOAT_EQ(d[0].model[0][0], 1.0f);
  EXPECT_FLOAT_EQ(d[0].model[1][1], 1.5f);
  EXPECT_FLOAT_EQ(d[0].model[2][2], 2.0f);
  EXPECT_FLOAT_EQ(d[0].model[3][2], -100.0f);
  EXPECT_FLOAT_EQ(d[0].model[3][3], 1.0f);
  // Without a tint the grey depends on the seed alone.
  SceneObject a = draws_object("asteroid", {0, 0, -100}, 20, 3);
  SceneObject b = draws_object("asteroid", {30, 0, -100}, 60, 3);
  const auto ab = draws_of(g, models, {a, b});
  ASSERT_EQ(ab.size(), 2u);
  EXPECT_EQ(ab[0].livery, ab[1].livery);
  EXPECT_FLOAT_EQ(ab[0].livery[0], 0.82f + 0.26f * shade_hash(3 ^ 0x5eedull));
}

TEST(SceneryDraws, HabitatBuildingsAreLitFromTheAxisAtTheirOwnScale) {
  const Game g = draws_game();
  const auto models = draws_models({"barn_v1"});
  SceneObject farm = draws_object("farm", {0, 100, 0}, 50);
  farm.variant = "barn_v1";
  farm.on_habitat = true;
  SceneObject village = farm;
  village.kind = "village";
  village.seed = 7;
  const auto d = draws_of(g, models, {farm, village});
  ASSERT_EQ(d.size(), 2u);
  // Up is away from the axis: u = (0, -1, 0); no habitat means full daylight.
  const float len = std::sqrt(0.55f * 0.55f + 0.65f * 0.65f + 0.4f * 0.4f);
  EXPECT_NEAR(d[0].livery[0], 0.55f / len, 1e-6f);
  EXPECT_NEAR(d[0].livery[1], -0.65f / len, 1e-6f);
  EXPECT_NEAR(d[0].livery[2], 0.4f / len, 1e-6f);
  EXPECT_FLOAT_EQ(d[0].livery[3], 4.0f);
  EXPECT_FLOAT_EQ(d[1].livery[3], 5.0f + 0.9f * shade_hash(7 ^ 0xa11ull));
  EXPECT_FLOAT_EQ(d[0].model[0][0], 1.8f);
  EXPECT_FLOAT_EQ(d[0].model[1][1], 1.8f);
}

TEST(SceneryDraws, MissingMapVariantsAreNamedOnce) {
  Game g = draws_game();
  const auto with_variant = [](const char* v) {
    SceneObject o = draws_object("debris", {0, 0, 0}, 1);
    o.variant = v;
    return o;
  };
  g.map_objects = {with_variant("derelict_1"), with_variant("hulk"),  with_variant("rock_v2"),
                   with_variant("hulk"),       with_variant("tower"), with_variant("spire_v3"),
                   draws_object("asteroid", {0, 0, 0}, 1)};
  EXPECT_EQ(map_variants_missing_from_packs(g, draws_models({"rock_v7", "spire", "tower"})),
            (std::vector<std::string>{"hulk"}));
  EXPECT_EQ(map_variants_missing_from_packs(g, {}), (std::vector<std::string>{"hulk", "rock_v2", "tower", "spire_v3"}));
}

}  // namespace
}  // namespace game_scenery_draws_test
}  // namespace hv::client
