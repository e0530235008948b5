// The fighter and bomber model sets and the catalog's capital and ordnance models, loaded from
// folders made here into a real renderer, with the lines they log.
#include "hv_client/game/ship_model_set.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <string>
#include <vector>

#include "hv_client/game/model_catalog.hpp"
#include "hv_client/mesh/glb_model.hpp"
#include "hv_client/mesh/glb_writer.hpp"
#include "hv_client/mesh/pack_writer.hpp"
#include "hv_client/mesh/procedural.hpp"
#include "hv_client/mesh/wreck_shape.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/tests/gpu_fixture.hpp"
#include "hv_client/tests/pack_fixture.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::client::test {
namespace game_model_sets_test {
namespace {

namespace fs = std::filesystem;

Renderer sets_renderer() {
  // A headless renderer drawing to an 8-bit sRGB RGBA target; each fixture takes its own so that
  // model counts start from a known size.
  auto made = renderer_new(headless().device, headless().queue, gpu::TextureFormat::Rgba8UnormSrgb);
  EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
  return std::move(*made);
}

// `triangles` triangles over three vertices around x = `x`.
ModelPrimitive sets_primitive(std::optional<std::string> name, std::size_t triangles, float x = 0.0f) {
  // Each primitive has exactly three vertices at z = 5 and repeats the triangle 0-1-2 `triangles`
  // times, so its triangle count is set freely while its geometry stays one triangle.
  ModelPrimitive p;
  for (const std::array<float, 3> at : {std::array<float, 3>{x, 0, 5}, {x + 1, 0, 5}, {x, 1, 5}}) {
    p.vertices.push_back({at, {0, 0, 1}, {1, 0, 0, 1}, {0, 0}});
  }
  for (std::size_t t = 0; t < triangles; ++t) p.indices.insert(p.indices.end(), {0, 1, 2});
  p.name = std::move(name);
  return p;
}

void sets_write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // Parent folders are created first so a test can write into data folders that do not exist yet.
  std::ofstream(path, std::ios::binary) << text;
}

// A one-material glTF model of a single triangle named "body", scaled by `size`; the three
// distinct UVs give tangent generation a non-degenerate triangle.
std::vector<std::byte> sets_glb(float size) {
  GlbModel model;
  model.materials = {glb_default_material()};
  ModelPrimitive p = sets_primitive("body", 1);
  for (PbrVertex& v : p.vertices) {
    for (float& c : v.position) c *= size;
  }
  p.vertices[0].uv = {0, 0};
  p.vertices[1].uv = {1, 0};
  p.vertices[2].uv = {0, 1};
  generate_glb_tangents(p.vertices, p.indices);
  model.primitives.push_back(p);
  return write_glb_model(model);
}

// The log of this test alone, in a folder of its own.
class ModelSets : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log is opened under this test's temporary config folder, so each test reads only its own
    // lines; TearDown closes it again.
    open_client_log(dir_.path() / "config");
    renderer_.emplace(sets_renderer());
  }
  void TearDown() override { open_client_log(std::nullopt); }

  // Reads up to 1 MiB (1 << 20 bytes) from the end of the log, enough to hold every line one test
  // writes.
  std::string log() const { return client_log_tail(1 << 20); }
  bool logged(const std::string& line) const { return log().find(line) != std::string::npos; }
  fs::path data() const { return dir_.path() / "data"; }
  Renderer& r() { return *renderer_; }

  rating::testing::TempDir dir_;
  std::optional<Renderer> renderer_;
};

// The folder's files are read in name order: a.hvpack is a bomber and is refused with a line,
// b.hvpack is the first fighter and is taken, and c.hvpack (40 junk bytes) is never opened, so it
// logs nothing.
TEST_F(ModelSets, TheFirstPackOfItsClassIsTakenAndNoLaterFileIsRead) {
  const fs::path folder = data() / "models" / "fighter";
  test::write_bytes(folder / "a.hvpack", write_ship_pack(test::white_pack("bomber", {sets_primitive(std::nullopt, 1)})));
  ShipPack fighter = test::white_pack("fighter", {sets_primitive(std::nullopt, 2), sets_primitive(std::nullopt, 3, 4.0f)});
  // Engines are numbered from exhaust_0: without it the pack registers none.
  fighter.anchors = {{"exhaust_1", {9, 9, 9}}, {"exhaust_2", {8, 8, 8}}};
  test::write_bytes(folder / "b.hvpack", write_ship_pack(fighter));
  test::write_bytes(folder / "c.hvpack", std::vector<std::byte>(40, std::byte{7}));
  // The positions are copied now because the loader could change the registered list in place.
  const std::vector<Vec3f> engines_before(mesh_engine_positions("fighter").begin(),
                                          mesh_engine_positions("fighter").end());

  const std::size_t models_before = r().pbr.models.size();
  const auto set = load_fighter_pack(r(), data());
  ASSERT_TRUE(set.has_value());
  EXPECT_TRUE(logged(fmt::format("fighter {}: class `bomber`, not fighter", (folder / "a.hvpack").string())));
  // b.hvpack holds 2 + 3 = 5 triangles.
  EXPECT_TRUE(logged(fmt::format("fighter {}: 5 triangles", (folder / "b.hvpack").string())));
  EXPECT_FALSE(logged("c.hvpack"));
  EXPECT_FALSE(logged("LODs"));  // no primitive has a name: the whole pack, quietly
  // The whole pack and its cockpit cut.
  EXPECT_EQ(r().pbr.models.size(), models_before + 2);
  // Without named levels only level 0 holds a model, the whole pack, and every level reports its 5
  // triangles.
  EXPECT_EQ(set->level_models, (std::array<std::optional<std::uint64_t>, 4>{models_before, {}, {}, {}}));
  EXPECT_EQ(set->level_triangles, (std::array<std::uint64_t, 4>{5, 5, 5, 5}));
  EXPECT_EQ(set->full_model, models_before);
  EXPECT_EQ(set->cockpit_model, models_before + 1);
  EXPECT_FALSE(set->rig.has_value());
  const std::vector<Vec3f> engines_after(mesh_engine_positions("fighter").begin(),
                                         mesh_engine_positions("fighter").end());
  EXPECT_EQ(engines_after, engines_before);
}

TEST_F(ModelSets, AnEmptyOrMissingFolderGivesNoSetAndNoLine) {
  fs::create_directories(data() / "models" / "bomber");
  const std::string before = log();
  EXPECT_FALSE(load_bomber_pack(r(), data()).has_value());
  EXPECT_FALSE(load_fighter_pack(r(), data()).has_value());
  EXPECT_EQ(log(), before);
}

TEST_F(ModelSets, LevelsAreUploadedAndALevelOverItsBudgetDrawsTheWholePack) {
  const fs::path folder = data() / "models" / "fighter";
  // Primitives named fighter_lod0, fighter_lod1, fighter_lod2 and fighter_far fill all four levels
  // with 4, 2, 1 and 1 triangles; level 0 is the full model and the cockpit cut is a separate
  // model.
  test::write_bytes(folder / "a.hvpack",
             write_ship_pack(test::white_pack("fighter", {sets_primitive("fighter_lod0", 4), sets_primitive("fighter_lod1", 2),
                                                   sets_primitive("fighter_lod2", 1), sets_primitive("fighter_far", 1)})));
  const auto set = load_fighter_pack(r(), data());
  ASSERT_TRUE(set.has_value());
  for (const auto& level : set->level_models) EXPECT_TRUE(level.has_value());
  EXPECT_EQ(set->level_triangles, (std::array<std::uint64_t, 4>{4, 2, 1, 1}));
  EXPECT_EQ(set->full_model, *set->level_models[0]);
  EXPECT_NE(set->cockpit_model, set->full_model);
  EXPECT_FALSE(logged("LODs"));

  // Level 1 holds one triangle more than its 35000.
  test::write_bytes(folder / "a.hvpack", write_ship_pack(test::white_pack(
                                      "fighter", {sets_primitive("fighter_lod0", 1), sets_primitive("fighter_lod1", 35001)})));
  // Because level 1 exceeds its budget, the loader logs the overrun and falls back to the whole
  // pack at level 0, reporting 1 + 35001 = 35002 triangles at every level.
  const auto whole = load_fighter_pack(r(), data());
  ASSERT_TRUE(whole.has_value());
  EXPECT_TRUE(logged("fighter LODs: LOD 1 has 35001 triangles, over its 35000; drawing the whole pack"));
  EXPECT_EQ(whole->level_models, (std::array<std::optional<std::uint64_t>, 4>{whole->full_model, {}, {}, {}}));
  EXPECT_EQ(whole->level_triangles, (std::array<std::uint64_t, 4>{35002, 35002, 35002, 35002}));
}

TEST_F(ModelSets, EyePointsComeFromTheDefinitionsWhenTheyHaveThreeNumbers) {
  struct Case {
    const char* text;
    std::array<float, 3> eye;
  };
  // eye_m is taken only when its first three entries are numbers, and extra entries are ignored;
  // two numbers, a string, a missing key, an array root or text that is not JSON all give the
  // fallback (0, 1, -4.85).
  const Case cases[] = {
      {R"({"eye_m": [1, 2, 3, 4]})", {1.0f, 2.0f, 3.0f}},
      {R"({"eye_m": [0, 1.2]})", {0.0f, 1.0f, -4.85f}},
      {R"({"eye_m": [0, "a", 1]})", {0.0f, 1.0f, -4.85f}},
      {R"({"id": "bomber"})", {0.0f, 1.0f, -4.85f}},
      {R"([0, 1, 2])", {0.0f, 1.0f, -4.85f}},
      {"not json", {0.0f, 1.0f, -4.85f}},
  };
  EXPECT_EQ(bomber_eye_point(data()), kDefaultBomberEyePoint);  // no file
  for (const Case& c : cases) {
    sets_write_text(data() / "ships" / "bomber.json", c.text);
    EXPECT_EQ(bomber_eye_point(data()), c.eye) << c.text;
  }
  // The shipped bomber definition places the eye at (0, 1.3, -3.6), and the shipped fighter at (0,
  // 1, -2.1).
  EXPECT_EQ(bomber_eye_point(fs::path(HV_SOURCE_DIR) / "data"), (std::array<float, 3>{0.0f, 1.3f, -3.6f}));
  // The fighter's cockpit is cut where its camera sits.
  EXPECT_EQ(fighter_eye_point(data()), kDefaultFighterEyePoint);
  EXPECT_EQ(fighter_eye_point(fs::path(HV_SOURCE_DIR) / "data"), (std::array<float, 3>{0.0f, 1.0f, -2.1f}));
}

TEST_F(ModelSets, TheFighterFileOfTheCommandLineReplacesThePackAndFailsWithoutFallingBack) {
  test::write_bytes(data() / "models" / "fighter" / "a.hvpack",
             write_ship_pack(test::white_pack("fighter", {sets_primitive(std::nullopt, 1)})));
  // A ".hvpack" name is read as a glTF model, which refuses it: no fighter at all.
  const fs::path named_pack = dir_.path() / "ship.hvpack";
  test::write_bytes(named_pack, write_ship_pack(test::white_pack("fighter", {sets_primitive(std::nullopt, 1)})));
  test::write_bytes(data() / "models" / "bomber" / "b.hvpack",
             write_ship_pack(test::white_pack("bomber", {sets_primitive(std::nullopt, 1)})));
  const ShipModelSets refused = load_ship_model_sets(r(), named_pack, data());
  EXPECT_FALSE(refused.fighter.has_value());
  EXPECT_TRUE(refused.bomber.has_value());
  EXPECT_TRUE(logged(fmt::format("--pbr-fighter {}: not a .glb file", named_pack.string())));
  const fs::path missing = dir_.path() / "missing.glb";
  EXPECT_FALSE(load_fighter_model_file(r(), missing, data()).has_value());
  // A missing file logs the system's error text under the option's name.
  EXPECT_TRUE(logged(fmt::format("--pbr-fighter {}: No such file or directory", missing.string())));

  // ".hvpk" is the pack's name on the command line.
  const fs::path pack = dir_.path() / "ship.hvpk";
  test::write_bytes(pack, write_ship_pack(test::white_pack("fighter", {sets_primitive(std::nullopt, 3)})));
  const auto from_pack = load_fighter_model_file(r(), pack, data());
  ASSERT_TRUE(from_pack.has_value());
  EXPECT_EQ(from_pack->level_triangles[0], 3u);

  // A glTF model stands in at every level and in the cockpit.
  const fs::path glb = dir_.path() / "ship.glb";
  test::write_bytes(glb, sets_glb(2.0f));
  // A glTF model has one model only, so it fills level 0 and the cockpit and reports its single
  // triangle at every level.
  const auto model = load_fighter_model_file(r(), glb, data());
  ASSERT_TRUE(model.has_value());
  EXPECT_EQ(model->level_models, (std::array<std::optional<std::uint64_t>, 4>{model->full_model, {}, {}, {}}));
  EXPECT_EQ(model->cockpit_model, model->full_model);
  EXPECT_EQ(model->level_triangles, (std::array<std::uint64_t, 4>{1, 1, 1, 1}));

  // Without the option the pack of the folder is the fighter.
  EXPECT_TRUE(load_ship_model_sets(r(), std::nullopt, data()).fighter.has_value());
}

// A capital pack with a few named primitives spread over 100 m, so the grid cuts it into pieces.
ShipPack sets_capital(const std::string& model_class) {
  // Primitives sit at x = -50, 0, 10, 50 and -50 with 2, 1, 5, 1 and 7 triangles, so the filtered
  // pack spans about 100 m along x.
  return test::white_pack(model_class, {sets_primitive("hull", 2, -50.0f), sets_primitive("lift_plate_L", 1, 0.0f),
                                 sets_primitive("shield_dome", 5, 10.0f), sets_primitive("shield", 1, 50.0f),
                                 sets_primitive("hull_far", 7, -50.0f)});
}

TEST_F(ModelSets, CapitalPacksLoadInNameOrderUnderTheirUntaggedNamesWithPiecesAndRigs) {
  // b, a and x16_frigate are capital packs written out of name order, and s is a scenery pack that
  // must be refused; the rig file for "b" is empty so its parse error can be checked.
  const fs::path folder = data() / "models" / "capital";
  test::write_bytes(folder / "b.hvpack", write_ship_pack(sets_capital("capital")));
  test::write_bytes(folder / "a.hvpack", write_ship_pack(sets_capital("capital")));
  test::write_bytes(folder / "x16_frigate.hvpack", write_ship_pack(sets_capital("capital")));
  test::write_bytes(folder / "s.hvpack", write_ship_pack(sets_capital("scenery")));
  sets_write_text(data() / "rigs" / "frigate_rig.json",
                  R"({"frame": "game", "nodes": {"lift_plate_L": {"pivot_game": [0, 0, 5]},
                                                  "turntable_L": {"pivot_game": [0, 0, 5], "parent": "lift_plate_L"}}})");
  sets_write_text(data() / "rigs" / "b_rig.json", "");

  ModelCatalog cat;
  load_capital_models(r(), cat, data());
  // Models are uploaded in file-name order, so ids rise a < b < frigate, and "x16_frigate" is
  // stored as "frigate".
  ASSERT_EQ(cat.capital_models.size(), 3u);
  EXPECT_LT(cat.capital_models.at("a"), cat.capital_models.at("b"));
  EXPECT_LT(cat.capital_models.at("b"), cat.capital_models.at("frigate"));
  const std::string text = log();
  EXPECT_LT(text.find((folder / "a.hvpack").string()), text.find((folder / "b.hvpack").string()));
  // The shield dome and the coarser level are dropped, "shield" (6 bytes) stays: 2 + 1 + 1 triangles.
  EXPECT_TRUE(logged(fmt::format("capital {}: 4 triangles", (folder / "a.hvpack").string())));
  EXPECT_TRUE(logged(fmt::format("capital {}: class `scenery`, not capital", (folder / "s.hvpack").string())));
  EXPECT_FALSE(cat.capital_models.contains("s"));

  // Pieces on the grid: three occupied cells along x, each registered as the wreck shape.
  const std::vector<CapitalPiece>& pieces = cat.capital_pieces.at("frigate");
  // The kept primitives lie at x = -50, 0 and 50, one grid cell each; the pieces are uploaded
  // after the capital's own model, so their ids are higher, and their triangles add back up to 4.
  ASSERT_EQ(pieces.size(), 3u);
  std::uint64_t triangles = 0;
  for (const CapitalPiece& p : pieces) {
    triangles += p.triangles;
    EXPECT_GT(p.model, cat.capital_models.at("frigate"));
  }
  EXPECT_EQ(triangles, 4u);
  EXPECT_EQ(lookup_wreck_shape("frigate").size(), 3u);

  // The frigate's rig binds: one node of two has primitives. The empty rig file of "b" is logged
  // under its name, and its model and pieces stay.
  ASSERT_TRUE(cat.capital_rigs.contains("frigate"));
  // Of the rig's two nodes only lift_plate_L names a primitive, so turntable_L has no part model.
  const CapitalRigModel& rig = cat.capital_rigs.at("frigate");
  EXPECT_TRUE(rig.hull_model.has_value());
  ASSERT_EQ(rig.node_models.size(), 2u);
  EXPECT_TRUE(rig.node_models[0].has_value());
  EXPECT_FALSE(rig.node_models[1].has_value());
  EXPECT_TRUE(logged("capital frigate: 1 of 2 rig nodes drawn as parts"));
  // A rig that fails to parse is logged and left out, but the model and its pieces are kept; a
  // missing rig file gives no rig and no line.
  EXPECT_TRUE(logged("capital b: capital rig: "));
  EXPECT_FALSE(cat.capital_rigs.contains("b"));
  EXPECT_TRUE(cat.capital_pieces.contains("b"));
  EXPECT_FALSE(cat.capital_rigs.contains("a"));  // no rig file: quietly none
}

TEST_F(ModelSets, OrdnanceTakesThePackElseTheGlbAndAMissingFileIsQuiet) {
  const fs::path folder = data() / "models" / "ordnance";
  // With only the glTF file present the torpedo loads, keyed by the file name without its
  // "ordnance_" prefix, and nothing is logged.
  test::write_bytes(folder / "ordnance_torpedo.glb", sets_glb(1.0f));
  ModelCatalog cat;
  const std::string before = log();
  load_ordnance_models(r(), cat, data());
  ASSERT_EQ(cat.ordnance_models.size(), 1u);
  EXPECT_TRUE(cat.ordnance_models.contains("torpedo"));
  EXPECT_EQ(log(), before);

  // A refused pack beside a good glTF model: logged, and the glTF model is the bomb's.
  test::write_bytes(folder / "ordnance_bomb.hvpack", std::vector<std::byte>(16, std::byte{1}));
  test::write_bytes(folder / "ordnance_bomb.glb", sets_glb(1.0f));
  // A good pack wins over the glTF model beside it.
  test::write_bytes(folder / "ordnance_dart.hvpack", write_ship_pack(test::white_pack("prop", {sets_primitive("dart", 1)})));
  test::write_bytes(folder / "ordnance_dart.glb", std::vector<std::byte>(16, std::byte{1}));
  ModelCatalog again;
  const std::size_t first = r().pbr.models.size();
  load_ordnance_models(r(), again, data());
  EXPECT_EQ(again.ordnance_models.size(), 3u);
  EXPECT_TRUE(logged(fmt::format("ordnance {}: ship pack: ", (folder / "ordnance_bomb.hvpack").string())));
  EXPECT_FALSE(logged("ordnance_dart.glb"));
  // Table order: the dart's pack, the torpedo, then the bomb.
  EXPECT_EQ(again.ordnance_models.at("dart_missile"), first);
  EXPECT_EQ(again.ordnance_models.at("torpedo"), first + 1);
  EXPECT_EQ(again.ordnance_models.at("bomb"), first + 2);
}

TEST_F(ModelSets, TheShippedModelsAllLoad) {
  // Loads everything from the shipped data folder: the carrier must have a model, a rig and
  // pieces, and every ordnance table entry must load.
  const fs::path shipped = fs::path(HV_SOURCE_DIR) / "data";
  ModelCatalog cat;
  load_capital_models(r(), cat, shipped);
  load_ordnance_models(r(), cat, shipped);
  EXPECT_TRUE(cat.capital_models.contains("carrier"));
  EXPECT_TRUE(cat.capital_rigs.contains("carrier"));
  EXPECT_FALSE(cat.capital_pieces.at("carrier").empty());
  EXPECT_EQ(cat.ordnance_models.size(), kOrdnanceModelFiles.size());
  const ShipModelSets sets = load_ship_model_sets(r(), std::nullopt, shipped);
  ASSERT_TRUE(sets.fighter && sets.bomber);
  // In the shipped data only the fighter has a rig, and no level goes over its triangle budget.
  EXPECT_TRUE(sets.fighter->rig.has_value());
  EXPECT_FALSE(sets.bomber->rig.has_value());
  EXPECT_FALSE(logged("LODs"));
}

}  // namespace
}  // namespace game_model_sets_test
}  // namespace hv::client::test
