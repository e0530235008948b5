// The hull document: reading, the part list and its labels, box and colour edits, adding, copying
// and removing parts, the written text and the built mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/mesh/mesh_def.hpp"
#include "hv_client/mesh_edit/hull_document.hpp"
#include "hv_json/text_file.hpp"
#include "hv_json/value.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::client {
namespace mesh_edit_hull_document_test {
namespace {

// Parses the text and records a test failure carrying the parse error if it is refused. It then
// returns an empty HullDocument, so later checks fail rather than dereference an absent value.
HullDocument doc_of(std::string_view text) {
  auto doc = parse_hull_document(text);
  EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error());
  return doc ? *doc : HullDocument{};
}

// One box part with the given "at" text, unit half sizes and a grey colour. For example,
// box_text("[2, 0, 0]") gives a box centred at x = 2.
std::string box_text(std::string_view at) {
  return std::string(R"({"op": "box", "at": )") + std::string(at) + R"(, "half": [1, 1, 1], "color": [0.5, 0.5, 0.5]})";
}

// Four boxes told apart by their x.
HullDocument four_boxes() {
  // Each box's x equals its index, so after a copy or removal, at_x shows which box moved where.
  return doc_of("{\"parts\": [" + box_text("[0, 0, 0]") + ", " + box_text("[1, 0, 0]") + ", " + box_text("[2, 0, 0]") +
                ", " + box_text("[3, 0, 0]") + "]}");
}

float at_x(const HullDocument& doc, const HullPath& path) {
  auto at = hull_box_vector(doc, path, HullBoxKey::at);
  EXPECT_TRUE(at.has_value());
  // NaN compares unequal to every number, so a part with no readable "at" fails any EXPECT_EQ
  // against a number.
  return at ? (*at)[0] : std::numeric_limits<float>::quiet_NaN();
}

TEST(HullDocument, ReadingRefusesTextWithoutAPartsList) {
  // Each is valid JSON without an array under "parts": an empty object, an array root, a number
  // under "parts", an object under "parts" and a bare number. All give the same message.
  const std::string_view no_parts[] = {"{}", "[]", R"({"parts": 3})", R"({"parts": {}})", "7"};
  for (const std::string_view text : no_parts) {
    auto doc = parse_hull_document(text);
    ASSERT_FALSE(doc.has_value()) << text;
    EXPECT_EQ(doc.error(), "a mesh file needs a `parts` list") << text;
  }
  const std::string_view broken = R"({"parts": [)";
  auto doc = parse_hull_document(broken);
  ASSERT_FALSE(doc.has_value());
  // The unclosed array is not JSON. The error must be the JSON parser's own error behind the "not
  // valid JSON: " prefix.
  EXPECT_EQ(doc.error(), "not valid JSON: " + json::parse_value(broken).error());
}

TEST(HullDocument, AFileIsReadWithTheMeshSizeCap) {
  rating::testing::TempDir dir;
  const std::string good = dir.file("good.json");
  rating::testing::write_file(good, R"({"parts": [{"op": "box"}]})");
  auto doc = read_hull_document(good);
  ASSERT_TRUE(doc.has_value()) << doc.error();
  EXPECT_EQ(list_hull_parts(*doc).size(), 1u);

  const std::string big = dir.file("big.json");
  rating::testing::write_file(big, "{}");
  // resize_file pads with zero bytes, so the file is one byte over the cap. A refusal can then
  // only come from its size.
  std::filesystem::resize_file(big, kMaxMeshFileBytes + 1);
  // An oversized file, an absent file and a folder. Each error must equal what read_text_file
  // gives with the same cap.
  const std::string refused[] = {big, dir.file("missing.json"), dir.path().string()};
  for (const std::string& path : refused) {
    auto read = read_hull_document(path);
    ASSERT_FALSE(read.has_value()) << path;
    EXPECT_EQ(read.error(), read_text_file(path, kMaxMeshFileBytes).error()) << path;
  }
  // Once the file reads, a bad body gets the JSON prefix rather than a file error.
  rating::testing::write_file(good, "{");
  EXPECT_TRUE(read_hull_document(good).error().starts_with("not valid JSON: "));
}

TEST(HullDocument, ListsGroupsAsTheirChildrenAndLabelsThem) {
  const HullDocument doc = doc_of(R"({"parts": [
    {"op": "box"},
    {"op": "mirror_x", "parts": [{"op": "box"}, {"op": "mirror_x", "parts": [{"op": "box"}]}, {"op": "wedge"}]},
    {"half": [1, 1, 1]},
    {"op": 5},
    {"op": "mirror_x"}
  ]})");
  const std::vector<HullPartRef> parts = list_hull_parts(doc);
  const std::vector<HullPartRef> expected = {
      {{0}, "box", false}, {{1, 0}, "box", true}, {{1, 2}, "wedge", true}, {{2}, "?", false}, {{3}, "?", false}};
  EXPECT_EQ(parts, expected);
  // Labels count from 1 in list order, not by path, and add "(both sides)" for children of a
  // group.
  const std::vector<std::string> labels = {"1: box", "2: box (both sides)", "3: wedge (both sides)", "4: ?", "5: ?"};
  EXPECT_EQ(hull_part_labels(parts), labels);
}

TEST(HullDocument, BothSidesMakesAGroupThatGoesWithItsLastBox) {
  HullDocument doc = doc_of(R"({"parts": []})");
  // On an empty list, a both-sides box comes wrapped in a new mirror_x group, so its path is {0,
  // 0}. The text shows the defaults: at [1, 0, 0], half [0.5, 0.25, 1] and a grey colour, with
  // keys sorted.
  EXPECT_EQ(add_hull_box(doc, true), (HullPath{0, 0}));
  EXPECT_EQ(hull_document_text(doc), R"({
  "parts": [
    {
      "op": "mirror_x",
      "parts": [
        {
          "at": [
            1.0,
            0.0,
            0.0
          ],
          "color": [
            0.6,
            0.62,
            0.66
          ],
          "half": [
            0.5,
            0.25,
            1.0
          ],
          "op": "box"
        }
      ]
    }
  ]
}
)");
  EXPECT_EQ(hull_part_labels(list_hull_parts(doc)), std::vector<std::string>{"1: box (both sides)"});

  // A one-sided box is appended at the top level at the origin, beside the group at {0}.
  EXPECT_EQ(add_hull_box(doc, false), (HullPath{1}));
  EXPECT_EQ(hull_box_vector(doc, HullPath{1}, HullBoxKey::at), (Vec3f{0.0f, 0.0f, 0.0f}));
  // A second box in the group keeps it through the first removal.
  EXPECT_EQ(copy_hull_part(doc, HullPath{0, 0}), (HullPath{0, 1}));
  EXPECT_TRUE(remove_hull_part(doc, HullPath{0, 1}));
  EXPECT_EQ(list_hull_parts(doc).size(), 2u);
  // Removing the group's last box removes the group too. The one-sided box then moves from {1} to
  // {0}.
  EXPECT_TRUE(remove_hull_part(doc, HullPath{0, 0}));
  const std::vector<HullPartRef> left = {{{0}, "box", false}};
  EXPECT_EQ(list_hull_parts(doc), left);
}

TEST(HullDocument, BoxEditsClampAndRoundWhatTheyWrite) {
  struct Case {
    const char* what;
    HullBoxKey key;
    size_t axis;
    float value;
    Vec3f expected;
  };
  // Half sizes have a floor of 0.01, which zero and NaN both reach. Both keys are clamped to
  // ±4000, an axis past 2 writes z, and values round to four decimals: 0.123456 becomes 0.1235.
  const Case cases[] = {
      {"half at zero", HullBoxKey::half, 0, 0.0f, {0.01f, 0.2f, 0.3f}},
      {"half NaN", HullBoxKey::half, 1, std::numeric_limits<float>::quiet_NaN(), {0.1f, 0.01f, 0.3f}},
      {"half past the limit", HullBoxKey::half, 2, 1e30f, {0.1f, 0.2f, 4000.0f}},
      {"at far out", HullBoxKey::at, 2, 5000.0f, {0.1f, 0.2f, 4000.0f}},
      {"at far below", HullBoxKey::at, 0, -std::numeric_limits<float>::infinity(), {-4000.0f, 0.2f, 0.3f}},
      {"axis past z", HullBoxKey::at, 7, 1.5f, {0.1f, 0.2f, 1.5f}},
      {"float noise", HullBoxKey::at, 0, 0.5f, {0.5f, 0.2f, 0.3f}},
      {"four decimals", HullBoxKey::at, 1, 0.123456f, {0.1f, 0.1235f, 0.3f}},
  };
  for (const Case& c : cases) {
    // A fresh document per case, so no edit carries into the next.
    HullDocument doc = doc_of(R"({"parts": [{"op": "box", "at": [0.1, 0.2, 0.3], "half": [0.1, 0.2, 0.3]}]})");
    set_hull_box_component(doc, HullPath{0}, c.key, c.axis, c.value);
    EXPECT_EQ(hull_box_vector(doc, HullPath{0}, c.key), c.expected) << c.what;
  }
  // The written digits carry no 32-bit noise.
  HullDocument doc = doc_of(R"({"parts": [{"op": "box", "at": [0.1, 0.2, 0.3]}]})");
  set_hull_box_component(doc, HullPath{0}, HullBoxKey::at, 0, 0.5f);
  // Comparing JSON trees checks that the stored number is the decimal 0.5 that the parser makes,
  // not a float widened with extra digits.
  EXPECT_EQ(doc.root, doc_of(R"({"parts": [{"op": "box", "at": [0.5, 0.2, 0.3]}]})").root);
}

TEST(HullDocument, BoxEditsLeaveWhatIsNoBoxAlone) {
  const HullDocument before = doc_of(R"({"parts": [
    {"op": "box", "at": [1, 2, 3]},
    {"op": "wedge", "at": [1, 2, 3]},
    {"op": "box", "at": [1, "2", 3]},
    {"op": "box", "at": [1, 2]},
    {"op": "box"},
    "box"
  ]})");
  struct Case {
    HullPath path;
    HullBoxKey key;
    float value;
  };
  // The targets are a wedge, an "at" holding a string, a two-number "at", a box with no "half", a
  // bare string, index 6 past the end, the empty path and a path into a box.
  const Case cases[] = {
      {{1}, HullBoxKey::at, 5.0f},  {{2}, HullBoxKey::at, 5.0f},   {{3}, HullBoxKey::at, 5.0f},
      {{4}, HullBoxKey::half, 5.0f}, {{5}, HullBoxKey::at, 5.0f},   {{6}, HullBoxKey::at, 5.0f},
      {{}, HullBoxKey::at, 5.0f},   {{0, 0}, HullBoxKey::at, 5.0f},
      // A position has no stand-in for NaN: the box stays where it is.
      {{0}, HullBoxKey::at, std::numeric_limits<float>::quiet_NaN()},
  };
  for (const Case& c : cases) {
    HullDocument doc = before;
    set_hull_box_component(doc, c.path, c.key, 0, c.value);
    // 99 marks the empty path in the failure output.
    EXPECT_EQ(doc, before) << (c.path.empty() ? 99 : c.path[0]);
    if (c.path.size() == 1 && c.path[0] > 0) {
      // Reading refuses the same top-level parts that writing skips.
      EXPECT_FALSE(hull_box_vector(doc, c.path, c.key).has_value()) << c.path[0];
    }
  }
  // The untouched first box still reads. This shows the refusals come from the parts, not from the
  // document.
  EXPECT_EQ(hull_box_vector(before, HullPath{0}, HullBoxKey::at), (Vec3f{1.0f, 2.0f, 3.0f}));
}

TEST(HullDocument, ACoordinatePastTheFloatRangeIsWrittenAtTheLimitNotAsNull) {
  HullDocument doc = doc_of(R"({"parts": [{"op": "box", "at": [1e300, 0, -1e300]}]})");
  // Editing y rewrites the whole vector, and the out-of-range x and z are clamped to ±4000.
  set_hull_box_component(doc, HullPath{0}, HullBoxKey::at, 1, 2.0f);
  EXPECT_EQ(hull_box_vector(doc, HullPath{0}, HullBoxKey::at), (Vec3f{4000.0f, 2.0f, -4000.0f}));
  EXPECT_EQ(hull_document_text(doc).find("null"), std::string::npos);
}

TEST(HullDocument, ColoursReadArraysAndPaletteNamesAndWriteArrays) {
  HullDocument doc = doc_of(R"({"palette": {"hull": [0.1, 0.2, 0.3], "short": [1, 1]}, "parts": [
    {"op": "box", "color": "hull"},
    {"op": "box", "color": "missing"},
    {"op": "box", "color": [1, 0, 0.5, 9]},
    {"op": "box", "color": "short"},
    {"op": "box", "color": 3},
    {"op": "box"}
  ]})");
  struct Case {
    HullPath path;
    Colour expected;
  };
  // A palette name gives its array. An unknown name, a two-number palette entry, a number, no
  // colour or a missing path all give kHullDefaultColour. An array of four takes its first three.
  const Case cases[] = {{{0}, {0.1f, 0.2f, 0.3f}}, {{1}, kHullDefaultColour}, {{2}, {1.0f, 0.0f, 0.5f}},
                        {{3}, kHullDefaultColour},  {{4}, kHullDefaultColour}, {{5}, kHullDefaultColour},
                        {{9}, kHullDefaultColour}};
  for (const Case& c : cases) EXPECT_EQ(hull_part_colour(doc, c.path), c.expected) << c.path[0];

  // Channels are clamped to [0, 1] and rounded to four decimals: 1.2 becomes 1.0, -0.1 becomes 0.0
  // and 0.123456 becomes 0.1235. The palette name is replaced by the array.
  set_hull_part_colour(doc, HullPath{1}, {1.2f, -0.1f, 0.123456f});
  const json::Value* colour = (*hull_sibling_list(doc, HullPath{1})->as_array())[1].find("color");
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(*colour, *json::parse_value("[1.0, 0.0, 0.1235]"));
  EXPECT_EQ(hull_part_colour(doc, HullPath{1}), (Colour{1.0f, 0.0f, 0.1235f}));
  // A part without a colour gets one; a NaN channel is written as 0, never as null.
  set_hull_part_colour(doc, HullPath{5}, {std::numeric_limits<float>::quiet_NaN(), 0.5f, 1.0f});
  EXPECT_EQ(hull_part_colour(doc, HullPath{5}), (Colour{0.0f, 0.5f, 1.0f}));
  const HullDocument before = doc;
  set_hull_part_colour(doc, HullPath{9}, {1.0f, 1.0f, 1.0f});
  // Setting a colour at a missing path changes nothing.
  EXPECT_EQ(doc, before);
}

TEST(HullDocument, CopiesAndRemovalsShiftTheLaterPaths) {
  HullDocument doc = four_boxes();
  // The copy goes right after the original and its path is returned. The old {3} moves to {4}.
  EXPECT_EQ(copy_hull_part(doc, HullPath{2}), (HullPath{3}));
  ASSERT_EQ(list_hull_parts(doc).size(), 5u);
  EXPECT_EQ(at_x(doc, {2}), 2.0f);
  EXPECT_EQ(at_x(doc, {3}), 2.0f);
  EXPECT_EQ(at_x(doc, {4}), 3.0f);

  // Removing {0} moves every later part down one, so {0} now holds the box at x = 1.
  EXPECT_TRUE(remove_hull_part(doc, HullPath{0}));
  EXPECT_EQ(at_x(doc, {0}), 1.0f);
  EXPECT_EQ(list_hull_parts(doc).size(), 4u);

  const HullDocument before = doc;
  // None of these reaches a part: the empty path, one past the four parts, below a box, deeper
  // still, and an index past the end.
  const HullPath nowhere[] = {{}, {4}, {0, 0}, {0, 0, 0}, {9, 9}};
  for (const HullPath& path : nowhere) {
    EXPECT_FALSE(copy_hull_part(doc, path).has_value()) << path.size();
    EXPECT_FALSE(remove_hull_part(doc, path)) << path.size();
  }
  EXPECT_EQ(doc, before);
}

TEST(HullDocument, SiblingListNamesTheArrayHoldingThePart) {
  const HullDocument doc = doc_of(R"({"parts": [{"op": "box"}, {"op": "mirror_x", "parts": [{"op": "box"}]}]})");
  const json::Value* roots = doc.root.find("parts");
  EXPECT_EQ(hull_sibling_list(doc, HullPath{0}), roots);
  // For a group's child, the result is the group's own "parts" array.
  EXPECT_EQ(hull_sibling_list(doc, HullPath{1, 0}), (*roots->as_array())[1].find("parts"));
  EXPECT_EQ(hull_sibling_list(doc, HullPath{0, 0}), nullptr);
  EXPECT_EQ(hull_sibling_list(doc, HullPath{5, 0}), nullptr);
  EXPECT_EQ(hull_sibling_list(doc, HullPath{}), nullptr);
  // {1, 0} is a box, so it has no children to hold {1, 0, 0}.
  EXPECT_EQ(hull_sibling_list(doc, HullPath{1, 0, 0}), nullptr);
}

TEST(HullDocument, TextListsKeysInByteOrderAndKeepsUnknownKeys) {
  HullDocument doc = doc_of(R"({"zeta": {"b": 1, "a": [true, null]}, "parts": [{"op": "box", "Z": "kept", "at": [0, 0, 0]}], "class": "fighter"})");
  set_hull_box_component(doc, HullPath{0}, HullBoxKey::at, 0, 2.0f);
  set_hull_id(doc, "dart");
  // Keys go in byte order, so "Z" comes before "at", and unknown keys such as "zeta" and "Z" are
  // kept. The edited vector is written as decimals, while the untouched "b": 1 stays an integer.
  // Indents are two spaces.
  EXPECT_EQ(hull_document_text(doc), R"({
  "class": "fighter",
  "id": "dart",
  "parts": [
    {
      "Z": "kept",
      "at": [
        2.0,
        0.0,
        0.0
      ],
      "op": "box"
    }
  ],
  "zeta": {
    "a": [
      true,
      null
    ],
    "b": 1
  }
}
)");
  // The text reads back into the same document.
  EXPECT_EQ(doc_of(hull_document_text(doc)), doc);
}

TEST(HullDocument, BuildsThroughTheMeshReader) {
  const std::string box = box_text("[0, 0, 0]");
  // The text has no id yet.
  HullDocument doc = doc_of(R"({"schema_version": 1, "class": "prop", "parts": [)" + box + "]}");
  auto nameless = build_hull_mesh(doc);
  ASSERT_FALSE(nameless.has_value());
  // The file name handed to the mesh reader is the id plus ".json". Without an id, the error names
  // ".json".
  EXPECT_TRUE(nameless.error().starts_with("mesh .json: ")) << nameless.error();

  set_hull_id(doc, "crate");
  auto built = build_hull_mesh(doc);
  ASSERT_TRUE(built.has_value()) << built.error();
  EXPECT_EQ(built->id, "crate");
  EXPECT_EQ(built->triangles.size(), 36u);

  // An effect holds at most 400 triangles: 34 boxes are 408.
  std::string many = R"({"schema_version": 1, "class": "effect", "id": "spark", "parts": [)";
  // 34 copies of the same box, a comma before every one but the first.
  for (int k = 0; k < 34; ++k) many += (k ? ", " : "") + box;
  many += "]}";
  auto over = build_hull_mesh(doc_of(many));
  ASSERT_FALSE(over.has_value());
  // The error equals the mesh reader's for the same text named "spark.json", so the triangle cap
  // is applied by that reader.
  EXPECT_EQ(over.error(), parse_mesh_definition("spark.json", hull_document_text(doc_of(many))).error());
}

}  // namespace
}  // namespace mesh_edit_hull_document_test
}  // namespace hv::client
