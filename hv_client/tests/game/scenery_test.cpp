// Scenery packs: the naming rules, the variant layout with its limits, the folder load into a real
// renderer with its log lines, and the name lookups.
#include "hv_client/game/scenery.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "hv_client/mesh/pack_writer.hpp"
#include "hv_client/mesh/ship_pack.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/tests/gpu_fixture.hpp"
#include "hv_client/tests/pack_fixture.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::client::test {
namespace game_scenery_test {
namespace {

namespace fs = std::filesystem;

// `triangles` triangles over three vertices, the farthest `reach` from the origin along x.
ModelPrimitive scenery_primitive(std::optional<std::string> name, std::size_t triangles, float reach = 1.0f) {
  // The first vertex sits `reach` along x and the other two sit 0.5 from the origin. With a reach
  // of 0 the farthest point is therefore 0.5, which is why the radius test zeroes every vertex
  // itself to reach the zero case.
  ModelPrimitive p;
  for (const std::array<float, 3> at : {std::array<float, 3>{reach, 0, 0}, {0, 0.5f, 0}, {0, 0, 0.5f}}) {
    p.vertices.push_back({at, {0, 0, 1}, {1, 0, 0, 1}, {0, 0}});
  }
  // Each triangle reuses indices 0, 1, 2, so a part's triangle count, and with it its cost, grows
  // while its vertices and radius stay the same.
  for (std::size_t t = 0; t < triangles; ++t) p.indices.insert(p.indices.end(), {0, 1, 2});
  // A null name gives an unnamed part, which the layout ranks into levels by triangle count
  // instead of by name.
  p.name = std::move(name);
  return p;
}

// Sets base_name through strip_version_suffix, as the loaded models in the folder test show, so
// the lookups can be tested without a pack or a renderer.
SceneryModel named_model(const std::string& name) {
  SceneryModel m;
  m.name = name;
  m.base_name = strip_version_suffix(name);
  return m;
}

// A tag is stripped only as a lowercase letter, digits and an underscore with something after it.
// An uppercase letter, letters without a digit, or nothing after the underscore keep the stem
// whole.
TEST(SceneryNames, TagPrefixAndVersionSuffix) {
  const std::pair<const char*, const char*> tags[] = {
      {"a16_asteroid_v4", "asteroid_v4"}, {"x_rock", "x_rock"}, {"ab_rock", "ab_rock"},
      {"A16_rock", "A16_rock"},           {"a16_", "a16_"},     {"z9_x", "x"},
  };
  for (const auto& [stem, name] : tags) EXPECT_EQ(strip_pack_tag_prefix(stem), name) << stem;
  // Only a final `_v` followed by digits alone is a version. `_v2b` and a bare `_v` stay, only the
  // last suffix goes, and the base may come out empty.
  const std::pair<const char*, const char*> versions[] = {
      {"rock_v12", "rock"}, {"rock_v2", "rock"}, {"rock_v2b", "rock_v2b"}, {"rock_v", "rock_v"},
      {"a_v1_v2", "a_v1"},  {"rock", "rock"},    {"_v3", ""},
  };
  for (const auto& [name, base] : versions) EXPECT_EQ(strip_version_suffix(name), base) << name;
}

// Models 0 and 2 share the base `asteroid`, one with a version and one exact, which lets the
// tie-break between the two kinds of match be seen.
TEST(SceneryNames, LookupsByBaseNameExactNameAndIgnoringVersions) {
  const std::vector<SceneryModel> models = {named_model("asteroid_v4"), named_model("station"),
                                            named_model("asteroid")};
  // `comet` matches no base name, and the call then gives every index rather than none.
  EXPECT_EQ(scenery_models_named(models, "asteroid"), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(scenery_models_named(models, "comet"), (std::vector<std::size_t>{0, 1, 2}));
  // Both names reduce to the base `asteroid`, so each matches model 0 ignoring versions while
  // neither equals its full name.
  EXPECT_TRUE(model_name_matches_ignoring_version("asteroid_v2", models[0]));
  EXPECT_TRUE(model_name_matches_ignoring_version("asteroid", models[0]));
  EXPECT_FALSE(model_name_equals("asteroid_v2", models[0]));
  EXPECT_FALSE(model_name_equals("asteroid", models[0]));
  // `station_v1b` has no valid version suffix, so its base stays `station_v1b` and differs from
  // `station`.
  EXPECT_FALSE(model_name_matches_ignoring_version("station_v1b", models[1]));
  // The exact name wins over an earlier model that only matches ignoring versions.
  EXPECT_EQ(scenery_model_for_name(models, "asteroid"), 2u);
  // With no exact name, the first model whose base matches is chosen; with neither kind of match
  // the result is empty.
  EXPECT_EQ(scenery_model_for_name(models, "asteroid_v9"), 0u);
  EXPECT_EQ(scenery_model_for_name(models, "comet"), std::nullopt);
}

// Parts of 12, 300 and 30 triangles are ranked from most to fewest: level 0 is part 1, level 1 is
// part 2, level 2 is part 0 and level 3 stays empty. The variant takes the pack's name, and its
// total is 12 + 300 + 30 = 342.
TEST(SceneryLayout, UnnamedPartsBecomeLevelsByTriangleCount) {
  const ShipPack pack = test::white_pack("scenery", {scenery_primitive(std::nullopt, 12), scenery_primitive(std::nullopt, 300),
                                                 scenery_primitive(std::nullopt, 30)});
  const auto variants = layout_scenery_variants(pack, "rock");
  ASSERT_TRUE(variants.has_value()) << variants.error();
  ASSERT_EQ(variants->size(), 1u);
  const SceneryVariant& v = (*variants)[0];
  EXPECT_EQ(v.name, "rock");
  EXPECT_EQ(v.levels, (std::array<std::vector<std::size_t>, 4>{{{1}, {2}, {0}, {}}}));
  EXPECT_EQ(v.triangles, 342u);
  const LodCosts triangles = sum_level_triangles(v.levels, pack);
  EXPECT_EQ(triangles, (LodCosts{300, 30, 12, 0}));
  // A set entry keeps its own level's triangles and an unset one repeats the level before it: the
  // unset level 3 takes level 2's 12 rather than its own 0.
  EXPECT_EQ(scenery_effective_costs({0, 1, 2, std::nullopt}, triangles), (LodCosts{300, 30, 12, 12}));
}

TEST(SceneryLayout, NamedPartsAndTheirFaults) {
  // rock_lod0 and rock_far: levels 1 and 2 draw level 0.
  {
    // Variants are named by the text before `_lod0` or `_far` and come out in order of first
    // appearance. `_far` fills level 3.
    const ShipPack pack = test::white_pack("scenery", {scenery_primitive("rock_lod0", 50), scenery_primitive("rock_far", 5),
                                                   scenery_primitive("moon_lod0", 2)});
    const auto variants = layout_scenery_variants(pack, "p");
    ASSERT_TRUE(variants.has_value()) << variants.error();
    ASSERT_EQ(variants->size(), 2u);
    EXPECT_EQ((*variants)[0].name, "rock");
    EXPECT_EQ((*variants)[1].name, "moon");
    // Here levels 1 and 2 are unset and repeat level 0's 50, while the set level 3 keeps
    // rock_far's 5.
    EXPECT_EQ(scenery_effective_costs({7, std::nullopt, std::nullopt, 8}, sum_level_triangles((*variants)[0].levels, pack)),
              (LodCosts{50, 50, 50, 5}));
  }
  // Each case gives a pack class and parts that the layout must refuse, and the exact error text
  // it must give.
  struct Case {
    const char* what;
    std::string model_class;
    std::vector<ModelPrimitive> parts;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({"empty variant name", "scenery", {scenery_primitive("_lod0", 1)},
                   "part `_lod0` is not named <variant>_lod0, _lod1, _lod2 or _far"});
  // Only `_lod0`, `_lod1`, `_lod2` and `_far` name a level, so `_lod3` is refused like any other
  // bad name.
  cases.push_back({"no such level", "scenery", {scenery_primitive("rock_lod0", 1), scenery_primitive("rock_lod3", 1)},
                   "part `rock_lod3` is not named <variant>_lod0, _lod1, _lod2 or _far"});
  // Once any part is named, every part must be; the unnamed one shows as an empty name between the
  // backticks.
  cases.push_back({"one unnamed among named", "scenery", {scenery_primitive("rock_lod0", 1), scenery_primitive(std::nullopt, 1)},
                   "part `` is not named <variant>_lod0, _lod1, _lod2 or _far"});
  cases.push_back({"no finest level", "scenery", {scenery_primitive("rock_lod1", 1)}, "rock: no rock_lod0"});
  // 19000 + 2000 = 21000 triangles over every level exceeds the scenery limit of 20000 per
  // variant.
  cases.push_back({"over the scenery limit", "scenery",
                   {scenery_primitive("big_lod0", 19000), scenery_primitive("big_lod1", 2000)},
                   "big: 21000 triangles with all LODs, over the 20000 per variant"});
  std::vector<ModelPrimitive> five;
  for (int i = 0; i < 5; ++i) five.push_back(scenery_primitive(std::nullopt, 1));
  // Unnamed parts fill at most the four levels, so five are refused. This message names the pack
  // (`p`) rather than a variant.
  cases.push_back({"too many unnamed parts", "scenery", five, "p: 5 unnamed parts; name them <variant>_lod0 .. _far"});
  for (const Case& c : cases) {
    const auto variants = layout_scenery_variants(test::white_pack(c.model_class, c.parts), "p");
    ASSERT_FALSE(variants.has_value()) << c.what;
    EXPECT_EQ(variants.error(), c.message) << c.what;
  }
  // A wreck may be ten times as large.
  const auto wreck = layout_scenery_variants(
      test::white_pack("wreck", {scenery_primitive("big_lod0", 19000), scenery_primitive("big_lod1", 2000)}), "p");
  EXPECT_TRUE(wreck.has_value());
}

// The radius is the largest vertex distance over the listed parts: {0, 1} gives a_lod1's 9 and {0}
// gives 3. An all-zero part is floored to 0.001, and a NaN vertex is passed over, so part 0 still
// gives 3.
TEST(SceneryLayout, RadiusIsTheFarthestFinestVertexAndNeverZero) {
  ShipPack pack = test::white_pack("scenery", {scenery_primitive("a_lod0", 1, 3.0f), scenery_primitive("a_lod1", 1, 9.0f),
                                           scenery_primitive("b_lod0", 1, 0.0f)});
  EXPECT_FLOAT_EQ(scenery_radius({0, 1}, pack), 9.0f);
  EXPECT_FLOAT_EQ(scenery_radius({0}, pack), 3.0f);
  for (PbrVertex& v : pack.primitives[2].vertices) v.position = {0, 0, 0};
  EXPECT_FLOAT_EQ(scenery_radius({2}, pack), 0.001f);
  pack.primitives[0].vertices[1].position = {std::numeric_limits<float>::quiet_NaN(), 0, 0};
  EXPECT_FLOAT_EQ(scenery_radius({0}, pack), 3.0f);
}

// The log of this test alone, and a real renderer to upload into.
class SceneryPacks : public ::testing::Test {
 protected:
  // Opens the client log under this test's temporary folder, so log() sees only its lines. The
  // renderer runs on the headless device the scenery is uploaded into.
  void SetUp() override {
    open_client_log(dir_.path() / "config");
    auto made = renderer_new(headless().device, headless().queue, gpu::TextureFormat::Rgba8UnormSrgb);
    ASSERT_TRUE(made.has_value()) << made.error();
    renderer_.emplace(std::move(*made));
  }
  // Closing the log with nullopt keeps later tests from writing into this test's folder.
  void TearDown() override { open_client_log(std::nullopt); }

  // Reads up to 1 MiB of the log's tail, which is enough to hold every line these tests write.
  std::string log() const { return client_log_tail(1 << 20); }
  bool logged(const std::string& line) const { return log().find(line) != std::string::npos; }
  fs::path folder() const { return dir_.path() / "scenery"; }
  Renderer& r() { return *renderer_; }

  rating::testing::TempDir dir_;
  // Held in an optional so it can be emplaced once renderer_new has succeeded in SetUp.
  std::optional<Renderer> renderer_;
};

// Neither a missing folder nor an empty one gives models, and neither writes any line containing
// `scenery`.
TEST_F(SceneryPacks, AnEmptyOrMissingFolderGivesNoModelsAndNoLine) {
  EXPECT_TRUE(load_scenery_packs(r(), folder()).empty());
  fs::create_directories(folder());
  EXPECT_TRUE(load_scenery_packs(r(), folder()).empty());
  EXPECT_FALSE(logged("scenery"));
}

TEST_F(SceneryPacks, PacksLoadInPathOrderAndAFailingFileIsLeftOut) {
  // The folder mixes a plain pack, a tagged `prop` pack, an upper-case extension, a text file, a
  // wrong class, 40 bytes that are no pack and a pack of two named variants. Only four models
  // survive.
  test::write_bytes(folder() / "b.hvpack", write_ship_pack(test::white_pack("scenery", {scenery_primitive(std::nullopt, 4)})));
  test::write_bytes(folder() / "a16_asteroid_v4.hvpack",
                write_ship_pack(test::white_pack("prop", {scenery_primitive(std::nullopt, 2, 5.0f)})));
  test::write_bytes(folder() / "a.HVPACK", write_ship_pack(test::white_pack("scenery", {scenery_primitive(std::nullopt, 1)})));
  test::write_bytes(folder() / "notes.txt", {std::byte{'x'}});
  test::write_bytes(folder() / "c.hvpack", write_ship_pack(test::white_pack("fighter", {scenery_primitive(std::nullopt, 1)})));
  test::write_bytes(folder() / "d.hvpack", std::vector<std::byte>(40, std::byte{7}));
  test::write_bytes(folder() / "e.hvpack",
                write_ship_pack(test::white_pack("scenery", {scenery_primitive("tower_inside_lod0", 3, 2.0f),
                                                         scenery_primitive("tower_hollow_lod0", 3, 7.0f),
                                                         scenery_primitive("tower_hollow_far", 1, 7.0f)})));

  // Uploaded models are appended after those the renderer already holds, so the first new slot
  // equals this count.
  const std::size_t models_before = r().pbr.models.size();
  const std::vector<SceneryModel> models = load_scenery_packs(r(), folder());
  ASSERT_EQ(models.size(), 4u);
  // The tag is not part of the model's name, but the pack keeps the stem as found.
  EXPECT_EQ(models[0].name, "asteroid_v4");
  EXPECT_EQ(models[0].base_name, "asteroid");
  EXPECT_EQ(models[0].pack, "a16_asteroid_v4");
  EXPECT_EQ(models[0].slots[0], models_before);
  EXPECT_FLOAT_EQ(models[0].radius, 5.0f);
  EXPECT_EQ(models[1].name, "b");
  // A single unnamed level of 4 triangles repeats at every level, giving 4, 4, 4, 4.
  EXPECT_EQ(models[1].costs, (LodCosts{4, 4, 4, 4}));
  EXPECT_EQ(models[2].name, "tower_inside");
  EXPECT_FLOAT_EQ(models[2].radius, 7.0f);  // measured on its hollow outside
  EXPECT_EQ(models[3].name, "tower_hollow");
  // tower_hollow has levels 0 and 3 only, so levels 1 and 2 repeat the 3 of level 0 while `_far`
  // costs 1.
  EXPECT_EQ(models[3].costs, (LodCosts{3, 3, 3, 1}));

  const std::string text = log();
  // The tagged pack is logged before `b`, matching the path order of the models.
  EXPECT_LT(text.find((folder() / "a16_asteroid_v4.hvpack").string()), text.find((folder() / "b.hvpack").string()));
  EXPECT_TRUE(logged(fmt::format("scenery {}: 1 variant(s)", (folder() / "b.hvpack").string())));
  EXPECT_TRUE(logged(fmt::format("scenery {}: 2 variant(s)", (folder() / "e.hvpack").string())));
  EXPECT_TRUE(logged(fmt::format("scenery {}: class `fighter`, not scenery; pack it with --class scenery",
                                 (folder() / "c.hvpack").string())));
  EXPECT_TRUE(logged(fmt::format("scenery {}: ship pack: ", (folder() / "d.hvpack").string())));
  // The upper-case extension and the text file are skipped without any line, unlike the refused
  // and unreadable packs.
  EXPECT_FALSE(logged("a.HVPACK"));
  EXPECT_FALSE(logged("notes.txt"));
}

// Variant `good` lays out fine, but `bad` has no `_lod0`, so the whole pack is refused and nothing
// is added to the list.
TEST_F(SceneryPacks, ARefusedPackAddsNoneOfItsVariants) {
  std::vector<SceneryModel> models;
  const ShipPack pack = test::white_pack("scenery", {scenery_primitive("good_lod0", 1), scenery_primitive("bad_lod1", 1)});
  const auto built = build_scenery_models(models, r(), pack, "p");
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error(), "bad: no bad_lod0");
  EXPECT_TRUE(models.empty());
}

}  // namespace
}  // namespace game_scenery_test
}  // namespace hv::client::test
