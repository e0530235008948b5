// Terrain maps: the terrain record's reading, writing and rules, the HVHF heightfield reader with
// every one of its messages, the built surface words, the height query, and the load step that
// reads the heightfield beside the map file and keeps spawns clear of the ground.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "hv_json/record.hpp"
#include "hv_sim/maps/map.hpp"
#include "hv_sim/maps/load.hpp"
#include "hv_sim/maps/terrain.hpp"
#include "hv_sim/maps/heightfield.hpp"
#include "hv_sim/tests/maps/support.hpp"

namespace hv::sim {
namespace maps_heightfield_test {
namespace {

namespace fs = std::filesystem;
using map_testing::error_of;

// ---- building heightfield files ----

struct Hvhf {
  // The header's grid size: bytes() writes these into it and writes columns x rows samples, so a
  // default Hvhf is a 2 x 2 grid of 40 bytes.
  uint32_t columns = 2;
  uint32_t rows = 2;
  uint16_t version = 1;
  uint16_t flags = 0;
  std::vector<uint16_t> samples;  // empty: all 0
  std::vector<uint8_t> splat;     // written after the samples when not empty

  // Builds the file from these fields: "HVHF", then version, flags, columns and rows
  // little-endian, zero padding up to byte 32, then 2 bytes a sample, then the splat bytes as
  // given. A 2 x 2 grid is 32 + 4 * 2 = 40 bytes, or 56 with 16 splat bytes.
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out = {'H', 'V', 'H', 'F'};
    // Writes the n lowest bytes of v, lowest first, so put(0x0102, 2) appends 0x02 then 0x01.
    auto put = [&](uint64_t v, int n) {
      for (int k = 0; k < n; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    put(version, 2);
    put(flags, 2);
    put(columns, 4);
    put(rows, 4);
    // Bytes 16 to 31 stay 0; the reader refuses the file if any of them is set.
    out.resize(32, 0);
    // Multiplied in size_t, so the sample count comes from the header fields and not from the
    // length of samples.
    const size_t n = size_t{columns} * rows;
    // Samples past the end of the vector are written as 0, and samples beyond columns x rows are
    // dropped.
    for (size_t i = 0; i < n; ++i) put(i < samples.size() ? samples[i] : 0, 2);
    out.insert(out.end(), splat.begin(), splat.end());
    return out;
  }
};

// A terrain record that passes the grid and scale rules for the usual sizes, named "t.hvhf", with
// no pads or lanes; tests change one field from here.
TerrainDef terrain_def(uint32_t columns, uint32_t rows, double cell_m = 10, std::array<double, 3> origin = {0, 0, 0},
                       double height_scale_m = 100) {
  TerrainDef t;
  t.heightfield = "t.hvhf";
  t.columns = columns;
  t.rows = rows;
  t.cell_m = cell_m;
  t.origin = origin;
  t.height_scale_m = height_scale_m;
  return t;
}

// Folds success into the text "(accepted)", so one EXPECT_EQ checks both a refusal's exact message
// and an acceptance.
std::string parse_error(const std::vector<uint8_t>& bytes, const TerrainDef& def) {
  auto t = parse_heightfield(bytes, def);
  return t ? std::string("(accepted)") : t.error();
}

// ---- the record: reading and writing ----

std::string map_with_terrain(std::string_view terrain, std::string_view extra = "") {
  // Wraps a terrain object in a schema-8 map with two spawns at y 500; extra keys are appended
  // after a comma only when given. Braces are doubled for fmt.
  return fmt::format(
      R"({{"schema_version": 8, "name": "t", "spawn_points": [[[0, 500, 0], 0], [[10, 500, 0], 90]],)"
      R"( "terrain": {}{}{}}})",
      terrain, extra.empty() ? "" : ", ", extra);
}

// The six required keys: an 11 x 11 grid of 10 m cells from (0, 0, 0), covering x and z from 0 to
// 100 and heights 0 to 100 m.
constexpr const char* kTerrainHead =
    R"("heightfield": "t.hvhf", "columns": 11, "rows": 11, "cell_m": 10, "origin": [0, 0, 0], "height_scale_m": 100)";

TEST(TerrainReading, ReadsEveryKeyAndWritesTheCanonicalForm) {
  // The three pads use each accepted form: an object with a radius, a positional array of name,
  // team, centre, radius and size, and an object with both radius and size.
  const std::string terrain = fmt::format(
      R"({{{}, "pads": [{{"name": "a", "team": 2, "centre": [50, 50], "radius_m": 30}},)"
      R"( ["b", 0, [10, 20], 0, [40, 20]], {{"name": "c", "centre": [0, 0], "radius_m": 30, "size_m": [0, 20]}}],)"
      R"( "lanes": [{{"name": "l", "width_m": 10, "points": [[0, 0], [100, 100]]}}]}})",
      kTerrainHead);
  auto m = parse_map_def(map_with_terrain(terrain));
  ASSERT_TRUE(m) << m.error();
  ASSERT_TRUE(m->terrain);
  const TerrainDef& t = *m->terrain;
  EXPECT_EQ(t.heightfield, "t.hvhf");
  EXPECT_EQ(t.columns, 11u);
  ASSERT_EQ(t.pads.size(), 3u);
  EXPECT_EQ(t.pads[0], (PadDef{"a", 2, {50, 50}, 30, std::nullopt}));
  // The positional pad keeps its zero radius and a given size.
  EXPECT_EQ(t.pads[1], (PadDef{"b", 0, {10, 20}, 0, std::array<double, 2>{40, 20}}));
  ASSERT_EQ(t.lanes.size(), 1u);
  EXPECT_EQ(t.lanes[0].points.size(), 2u);

  const std::string text = hv::json::write_pretty(t);
  // A pad writes name, team and centre always; radius only when not 0, size only when given, so
  // the pad with both (its size is not positive) keeps both.
  EXPECT_EQ(text.find("\"radius_m\": 0"), std::string::npos) << text;
  EXPECT_NE(text.find("\"radius_m\": 30.0,\n      \"size_m\": [\n        0.0,"), std::string::npos) << text;
  // Writing the whole map and reading it back gives an equal map, pads in both forms included.
  auto again = parse_map_def(write_map_def(*m));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *m);

  // Empty pad and lane lists are left out.
  TerrainDef bare = t;
  bare.pads.clear();
  bare.lanes.clear();
  const std::string bare_text = hv::json::write_pretty(bare);
  // The exact text: two-space indents, whole doubles written with ".0", one array element a line
  // and a closing newline.
  EXPECT_EQ(bare_text,
            "{\n  \"heightfield\": \"t.hvhf\",\n  \"columns\": 11,\n  \"rows\": 11,\n  \"cell_m\": 10.0,\n"
            "  \"origin\": [\n    0.0,\n    0.0,\n    0.0\n  ],\n  \"height_scale_m\": 100.0\n}\n");
}

TEST(TerrainReading, RefusesWithTheReadersTexts) {
  // The order in which the reader lists the known keys in its unknown-field message.
  const std::string keys =
      "`heightfield`, `columns`, `rows`, `cell_m`, `origin`, `height_scale_m`, `pads`, `lanes`";
  struct Case {
    std::string terrain;
    std::string error;  // without the position
  } cases[] = {
      {"{}", "missing field `heightfield`"},
      {R"({"heightfield": "t.hvhf", "rows": 2})", "missing field `columns`"},
      {R"({"heightfield": "t.hvhf", "columns": 2, "rows": 2, "cell_m": 1, "height_scale_m": 1})",
       "missing field `origin`"},
      {fmt::format(R"({{{}, "hills": 1}})", kTerrainHead), "unknown field `hills`, expected one of " + keys},
      {fmt::format(R"({{{}, "rows": 2}})", kTerrainHead), "duplicate field `rows`"},
      {R"("t.hvhf")", "invalid type: string \"t.hvhf\", expected struct TerrainDef"},
      {R"(["t.hvhf", 2])", "invalid length 2, expected struct TerrainDef with 8 elements"},
      {fmt::format(R"({{{}, "pads": [{{"centre": [0, 0]}}]}})", kTerrainHead), "missing field `name`"},
      {fmt::format(R"({{{}, "pads": [{{"name": "p"}}]}})", kTerrainHead), "missing field `centre`"},
      {fmt::format(R"({{{}, "pads": [{{"name": "p", "centre": [0, 0], "shape": 1}}]}})", kTerrainHead),
       "unknown field `shape`, expected one of `name`, `team`, `centre`, `radius_m`, `size_m`"},
      {fmt::format(R"({{{}, "pads": [["p"]]}})", kTerrainHead),
       "invalid length 2, expected struct PadDef with 5 elements"},
      {fmt::format(R"({{{}, "pads": [{{"name": "p", "centre": [0, 0, 0]}}]}})", kTerrainHead),
       "invalid length 3, expected an array of length 2"},
      {fmt::format(R"({{{}, "pads": [{{"name": "p", "team": 256, "centre": [0, 0]}}]}})", kTerrainHead),
       "invalid value: integer `256`, expected u8"},
      {fmt::format(R"({{{}, "lanes": [{{"name": "l", "points": []}}]}})", kTerrainHead), "missing field `width_m`"},
      {fmt::format(R"({{{}, "lanes": [{{"name": "l", "width_m": 10}}]}})", kTerrainHead), "missing field `points`"},
      {fmt::format(R"({{{}, "lanes": [1]}})", kTerrainHead), "invalid type: integer `1`, expected struct LaneDef"},
      {fmt::format(R"({{{}, "lanes": [["l", 10]]}})", kTerrainHead),
       "invalid length 2, expected struct LaneDef with 3 elements"},
      {fmt::format(R"({{{}, "lanes": [{{"name": "l", "width_m": 10, "points": [[0]]}}]}})", kTerrainHead),
       "invalid length 1, expected an array of length 2"},
  };
  // Only the prefix is compared, because error_of's message ends with the column, which depends on
  // where in the text the fault lies.
  for (const Case& c : cases) {
    const std::string error = error_of(map_with_terrain(c.terrain));
    EXPECT_TRUE(error.starts_with("map: " + c.error + " at line 1 column ")) << c.terrain << "\n" << error;
  }
}

// ---- the record: rules ----

TEST(TerrainRules, HeightfieldNames) {
  // One folder part or none, lower-case letters, digits, _ and -, and the ".hvhf" ending.
  for (const char* good : {"hills.hvhf", "ground/hills_2.hvhf", "a-b/c-d.hvhf"}) {
    TerrainDef t = terrain_def(2, 2);
    t.heightfield = good;
    EXPECT_TRUE(validate_terrain_def(t)) << good;
  }
  // One character over the longest part; a name whose two parts are each 64 characters passes at
  // the end of this test.
  const std::string long_part(65, 'a');
  // Each name breaks one rule: capitals, three parts, a leading slash, a capital extension, a
  // second dot, an empty stem, "..", a backslash, an empty part, a 65-character part or no
  // extension.
  for (const std::string& bad : {std::string("Hills.hvhf"), std::string("a/b/c.hvhf"), std::string("/hills.hvhf"),
                                 std::string("hills.HVHF"), std::string("hills.old.hvhf"), std::string(".hvhf"),
                                 std::string("../hills.hvhf"), std::string("a\\b.hvhf"), std::string("a//b.hvhf"),
                                 std::string("/.hvhf"), long_part + ".hvhf", std::string("hills")}) {
    TerrainDef t = terrain_def(2, 2);
    t.heightfield = bad;
    auto r = validate_terrain_def(t);
    ASSERT_FALSE(r) << bad;
    // Every bad name gets the same message, with the name quoted inside it.
    EXPECT_EQ(r.error(), fmt::format("map: terrain.heightfield '{}' must be a relative 'folder/file.hvhf' of a-z, "
                                     "0-9, _ and -",
                                     bad));
  }
  TerrainDef t = terrain_def(2, 2);
  t.heightfield = std::string(64, 'f') + "/" + std::string(64, 'g') + ".hvhf";
  EXPECT_TRUE(validate_terrain_def(t));
}

// One terrain record and the message validate_terrain_def must give for it; it is shared by the
// grid tests and the pad and lane tests.
struct RuleCase {
  const char* what;
  TerrainDef terrain;
  std::string error;  // empty: passes
};

TEST(TerrainRules, GridAndScaleInTheirOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Starts each case from a valid 11 x 11 record and applies one change, so the case's change is
  // the only fault.
  auto with = [](auto change) {
    TerrainDef t = terrain_def(11, 11);
    change(t);
    return t;
  };
  const std::string cell = "map: terrain.cell_m must be from 0.5 to 100";
  const std::string origin = "map: terrain.origin must be three finite numbers within 100 km";
  const std::string scale = "map: terrain.height_scale_m must be from 1 to 10000";
  // Both ends of each range pass. NaN fails each range. When two rules fail, the first one checked
  // is the one reported: columns before rows, and cell_m before origin.
  const RuleCase cases[] = {
      {"columns 1", with([](TerrainDef& t) { t.columns = 1; }),
       "map: terrain.columns must be from 2 to 2049 (it is 1)"},
      {"columns 2049", with([](TerrainDef& t) { t.columns = 2049; }), ""},
      {"columns 2050", with([](TerrainDef& t) { t.columns = 2050; }),
       "map: terrain.columns must be from 2 to 2049 (it is 2050)"},
      {"both wrong", with([](TerrainDef& t) { t.columns = 0; t.rows = 0; }),
       "map: terrain.columns must be from 2 to 2049 (it is 0)"},
      {"rows", with([](TerrainDef& t) { t.rows = 4294967295u; }),
       "map: terrain.rows must be from 2 to 2049 (it is 4294967295)"},
      {"cell 0.5", with([](TerrainDef& t) { t.cell_m = 0.5; }), ""},
      {"cell 100", with([](TerrainDef& t) { t.cell_m = 100; }), ""},
      {"cell 0.49", with([](TerrainDef& t) { t.cell_m = 0.49; }), cell},
      {"cell NaN", with([&](TerrainDef& t) { t.cell_m = nan; }), cell},
      {"origin 100 km", with([](TerrainDef& t) { t.origin = {-100000, 100000, 0}; }), ""},
      {"origin beyond", with([](TerrainDef& t) { t.origin = {0, 0, 100000.5}; }), origin},
      {"origin inf", with([&](TerrainDef& t) { t.origin = {0, inf, 0}; }), origin},
      {"scale 1", with([](TerrainDef& t) { t.height_scale_m = 1; }), ""},
      {"scale 10000", with([](TerrainDef& t) { t.height_scale_m = 10000; }), ""},
      {"scale 0.9", with([](TerrainDef& t) { t.height_scale_m = 0.9; }), scale},
      {"scale NaN", with([&](TerrainDef& t) { t.height_scale_m = nan; }), scale},
      {"cell before origin", with([&](TerrainDef& t) { t.cell_m = 0; t.origin[0] = nan; }), cell},
  };
  for (const RuleCase& c : cases) {
    auto r = validate_terrain_def(c.terrain);
    // An empty string stands for success, so passing and failing cases share one comparison.
    EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.what;
  }
}

TEST(TerrainRules, PadsAndLanes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // An 11 x 11 grid 10 m apart from (0, 0): x and z from 0 to 100.
  auto pad = [](PadDef p) {
    TerrainDef t = terrain_def(11, 11);
    t.pads = {PadDef{"ok", 0, {50, 50}, 10, std::nullopt}, p};
    return t;
  };
  auto lane = [](TerrainLaneDef l) {
    TerrainDef t = terrain_def(11, 11);
    t.lanes = {TerrainLaneDef{"ok", 10, {{0, 0}, {100, 100}}}, l};
    return t;
  };
  using Size = std::optional<std::array<double, 2>>;
  const std::string shape =
      "map: terrain.pads[1] needs either a positive radius_m or a positive size_m, and a centre over the terrain";
  const std::string points = "map: terrain.lanes[1] needs 2 to 256 points, all over the terrain";
  std::vector<std::array<double, 2>> many(257, std::array<double, 2>{1, 1});
  TerrainDef seventeen = terrain_def(11, 11);
  // Seventeen pads that each break every pad rule; the count message wins, so the count is checked
  // before any single pad.
  seventeen.pads.assign(17, PadDef{"BAD NAME", 0, {nan, nan}, -1, std::nullopt});
  TerrainDef too_many_lanes = terrain_def(11, 11);
  // Sixty-five empty lanes, which would fail the name, width and point rules; the count message is
  // expected instead.
  too_many_lanes.lanes.assign(65, TerrainLaneDef{"", 0, {}});

  // Radius and size are either-or: a size whose sides are not positive counts as absent, so a
  // radius with size [0, 20] passes. The edge of the grid is inclusive: x 100 is origin 0 plus 10
  // cells of 10 m, and 101 is off.
  const RuleCase cases[] = {
      {"round", pad({"p", 1, {50, 50}, 30, std::nullopt}), ""},
      {"rectangular", pad({"p", 1, {50, 50}, 0, Size{{40, 20}}}), ""},
      {"radius with a size that is not positive", pad({"p", 1, {50, 50}, 30, Size{{0, 20}}}), ""},
      {"both", pad({"p", 1, {50, 50}, 30, Size{{40, 20}}}), shape},
      {"neither", pad({"p", 1, {50, 50}, 0, std::nullopt}), shape},
      {"negative radius", pad({"p", 1, {50, 50}, -5, Size{{40, 20}}}), shape},
      {"radius NaN", pad({"p", 1, {50, 50}, nan, Size{{40, 20}}}), shape},
      {"size NaN", pad({"p", 1, {50, 50}, 0, Size{{nan, 20}}}), shape},
      {"centre on the last column", pad({"p", 1, {100, 0}, 5, std::nullopt}), ""},
      {"centre a metre beyond", pad({"p", 1, {101, 0}, 5, std::nullopt}), shape},
      {"centre NaN", pad({"p", 1, {nan, 0}, 5, std::nullopt}), shape},
      {"pad name", pad({"Pad", 1, {50, 50}, 5, std::nullopt}),
       "map: terrain.pads[1].name must be 1 to 32 characters of a-z, 0-9 and _"},
      {"pad name 33", pad({std::string(33, 'p'), 1, {50, 50}, 5, std::nullopt}),
       "map: terrain.pads[1].name must be 1 to 32 characters of a-z, 0-9 and _"},
      {"seventeen pads, counted first", seventeen, "map: terrain.pads holds at most 16"},
      {"lane", lane({std::string(32, 'l'), 2000, {{0, 0}, {100, 0}, {100, 100}}}), ""},
      {"lane name", lane({"", 10, {{0, 0}, {1, 1}}}),
       "map: terrain.lanes[1].name must be 1 to 32 characters of a-z, 0-9 and _"},
      {"width 9.99", lane({"l", 9.99, {{0, 0}, {1, 1}}}), "map: terrain.lanes[1].width_m must be from 10 to 2000"},
      {"width 2000.5", lane({"l", 2000.5, {{0, 0}, {1, 1}}}), "map: terrain.lanes[1].width_m must be from 10 to 2000"},
      {"one point", lane({"l", 10, {{0, 0}}}), points},
      {"256 points", lane({"l", 10, std::vector<std::array<double, 2>>(256, {1, 1})}), ""},
      {"257 points", lane({"l", 10, many}), points},
      {"a point off the terrain", lane({"l", 10, {{0, 0}, {50, -0.5}}}), points},
      {"65 lanes, counted first", too_many_lanes, "map: terrain.lanes holds at most 64"},
  };
  for (const RuleCase& c : cases) {
    auto r = validate_terrain_def(c.terrain);
    EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.what;
  }
}

// 101 columns of 100 m from -5000 cover -5000 to 5000; heights run from origin y -500 up by the
// 1000 m scale to 500.
TEST(TerrainRules, MustCoverTheBoundsAndStayInsideTheirHeight) {
  // -5000 to 5000 in x and z.
  const TerrainDef t = terrain_def(101, 101, 100, {-5000, -500, -5000}, 1000);
  // Bounds give full extents centred on 0: 12000 by 8000 means x from -6000 to 6000 and z from
  // -4000 to 4000, which a 10000 m square cannot cover.
  EXPECT_EQ(check_terrain_in_bounds(t, Bounds{12000, 8000, 2000}).error(),
            "map: terrain covers x -5000 to 5000, z -5000 to 5000; it must cover the bounds (x and z from -6000 to "
            "6000 and -4000 to 4000)");
  EXPECT_TRUE(check_terrain_in_bounds(t, Bounds{10000, 10000, 2000}));  // edges touching pass
  // The check uses the exact edge 5000.5, while the message rounds it to 5000.
  EXPECT_EQ(check_terrain_in_bounds(t, Bounds{10000, 10001, 2000}).error(),
            "map: terrain covers x -5000 to 5000, z -5000 to 5000; it must cover the bounds (x and z from -5000 to "
            "5000 and -5000 to 5000)");  // 5000.5 printed half to even
  // A height extent of 999 allows ±499.5, printed as 500, and the terrain's top at 500 lies beyond
  // it.
  EXPECT_EQ(check_terrain_in_bounds(t, Bounds{8000, 8000, 999}).error(),
            "map: terrain heights run from -500 to 500 m; they must stay inside the bounds' -500 to 500 m");
  // A scale of 1000.6 raises the top to 500.6, printed as 501, just past the ±500 of a 1000 m
  // extent.
  const TerrainDef high = terrain_def(101, 101, 100, {-5000, -500, -5000}, 1000.6);
  EXPECT_EQ(check_terrain_in_bounds(high, Bounds{8000, 8000, 1000}).error(),
            "map: terrain heights run from -500 to 501 m; they must stay inside the bounds' -500 to 500 m");
}

TEST(TerrainRules, RunInTheMapCheckAfterTheVersionGate) {
  const std::string broken = R"({"heightfield": "t.hvhf", "columns": 1, "rows": 2, "cell_m": 10, "origin": [0, 0, 0],)"
                             R"( "height_scale_m": 100})";
  // Terrain rules run as part of reading the map, so error_of reports them.
  EXPECT_EQ(error_of(map_with_terrain(broken)), "map: terrain.columns must be from 2 to 2049 (it is 1)");
  std::string v7 = map_with_terrain(broken);
  // The first "8" in the text is the schema version, so this makes a version 7 map with the same
  // broken terrain.
  v7.replace(v7.find("8"), 1, "7");
  // The version message is reported instead of the columns rule, so the version gate comes first.
  EXPECT_EQ(error_of(v7), "map: 'terrain' needs \"schema_version\": 8");

  // The bounds rule runs only when the map has bounds. This terrain covers -50 to 50 in x and z,
  // with heights from -200 to -100 m.
  const std::string small = R"({"heightfield": "t.hvhf", "columns": 11, "rows": 11, "cell_m": 10,)"
                            R"( "origin": [-50, -200, -50], "height_scale_m": 100})";
  // No bounds key, so the bounds rule is skipped even though this terrain lies well below 0.
  EXPECT_EQ(error_of(map_with_terrain(small)), "(accepted)");
  EXPECT_EQ(error_of(map_with_terrain(small, R"("bounds": [100, 100, 1000, 10])")), "(accepted)");
  // An x extent of 200 needs -100 to 100, wider than the terrain's -50 to 50.
  EXPECT_EQ(error_of(map_with_terrain(small, R"("bounds": [200, 100, 1000, 10])")),
            "map: terrain covers x -50 to 50, z -50 to 50; it must cover the bounds (x and z from -100 to 100 and -50 "
            "to 50)");
  // A height extent of 300 allows -150 to 150; the ground goes down to -200, so the rule fails.
  EXPECT_EQ(error_of(map_with_terrain(small, R"("bounds": [100, 100, 300, 10])")),
            "map: terrain heights run from -200 to -100 m; they must stay inside the bounds' -150 to 150 m");
}

// ---- the heightfield file ----

TEST(Heightfield, EveryMessage) {
  const TerrainDef def22 = terrain_def(2, 2);
  // Builds a file from a default Hvhf with one field changed.
  auto with = [](auto change) {
    Hvhf h;
    change(h);
    return h.bytes();
  };
  // Byte 31 is the last reserved byte of the header.
  std::vector<uint8_t> reserved = Hvhf{}.bytes();
  reserved[31] = 1;
  std::vector<uint8_t> magic = Hvhf{}.bytes();
  magic[3] = 'G';
  // One byte past a valid 2 x 2 file; its first 31 bytes give the too-short case.
  std::vector<uint8_t> long41 = Hvhf{}.bytes();
  long41.push_back(0);
  const std::vector<uint8_t> short31(long41.begin(), long41.begin() + 31);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    TerrainDef def;
    std::string error;
  } cases[] = {
      {"31 bytes", short31, def22,
       "heightfield is 31 bytes, shorter than its 32-byte header"},
      {"empty", {}, def22, "heightfield is 0 bytes, shorter than its 32-byte header"},
      {"magic", magic, def22, "not a heightfield: the file must start with \"HVHF\""},
      {"version 2", with([](Hvhf& h) { h.version = 2; }), def22,
       "heightfield version 2 is not one this game reads (1 to 1)"},
      {"version 0", with([](Hvhf& h) { h.version = 0; }), def22,
       "heightfield version 0 is not one this game reads (1 to 1)"},
      {"flags 2", with([](Hvhf& h) { h.flags = 2; }), def22,
       "heightfield flags 0x0002 set bits this game does not know (only bit 0, splat)"},
      {"flags 3", with([](Hvhf& h) { h.flags = 3; }), def22,
       "heightfield flags 0x0003 set bits this game does not know (only bit 0, splat)"},
      {"flags 0x8000", with([](Hvhf& h) { h.flags = 0x8000; }), def22,
       "heightfield flags 0x8000 set bits this game does not know (only bit 0, splat)"},
      {"reserved byte 31", reserved, def22, "heightfield header bytes 16 to 31 are reserved and must be 0"},
      {"size before length", with([](Hvhf& h) { h.columns = 64; h.rows = 64; h.samples.clear(); }),
       terrain_def(64, 65), "heightfield is 64 x 64 samples but the map's terrain says 64 x 65"},
      {"41 bytes for 2 x 2", long41, def22, "heightfield is 41 bytes; 2 x 2 samples need exactly 40"},
      {"splat flag without splat", with([](Hvhf& h) { h.flags = 1; }), def22,
       "heightfield is 40 bytes; 2 x 2 samples with splat need exactly 56"},
      {"splat bytes without the flag", with([](Hvhf& h) { h.splat.assign(16, 0); }), def22,
       "heightfield is 56 bytes; 2 x 2 samples need exactly 40"},
      {"2 x 2", Hvhf{}.bytes(), def22, "(accepted)"},
      {"2 x 2 with splat", with([](Hvhf& h) { h.flags = 1; h.splat.assign(16, 7); }), def22, "(accepted)"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.bytes, c.def), c.error) << c.what;
}

TEST(Heightfield, SamplesAndSplatBytesAreKeptAsTheyStand) {
  // A 3 x 2 grid, version 1, flags 1 for splat, with samples that include both ends of the 16-bit
  // range.
  Hvhf h{3, 2, 1, 1, {0, 65535, 1, 2, 3, 0x1234}, {}};
  // Four splat bytes a sample, 24 in all, valued 0, 10, ..., 230, so each byte shows where it
  // lands.
  for (uint8_t k = 0; k < 24; ++k) h.splat.push_back(static_cast<uint8_t>(k * 10));
  auto t = parse_heightfield(h.bytes(), terrain_def(3, 2, 2.5, {1, -50, 3}, 200));
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->heights, (std::vector<uint16_t>{0, 65535, 1, 2, 3, 0x1234}));
  EXPECT_TRUE(t->splat);
  ASSERT_EQ(t->surface.size(), 6u);
  // A sample's four splat bytes are packed into one word, first byte lowest.
  EXPECT_EQ(t->surface[0], 0x1e140a00u);  // bytes 0, 10, 20, 30
  for (size_t i = 0; i < 6; ++i) {
    // surface_byte(w, k) reads byte k, 0 being the lowest, so sample i's byte k is its splat byte
    // 4i + k.
    for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(surface_byte(t->surface[i], k), (4 * i + k) * 10);
  }
  EXPECT_EQ(t->cell_m, 2.5);
  EXPECT_EQ(t->origin, (std::array<double, 3>{1, -50, 3}));
  EXPECT_EQ(t->columns, 3u);
  EXPECT_EQ(t->rows, 2u);
  // Sample 0 is at origin y, 65535 at origin y plus the scale.
  EXPECT_EQ(sample_height(*t, 0), -50.0);
  // The height is origin y plus sample / 65535 times the scale: -50 + 200 = 150.
  EXPECT_EQ(sample_height(*t, 65535), 150.0);
}

// Samples of a grid whose height in metres is f(column, row), for a scale of 6553.5 m (10 samples a
// metre) over origin y 0.
std::vector<uint16_t> samples_of(uint32_t columns, uint32_t rows, auto f) {
  // Row-major, with row r's columns at r * columns + c, in tenths of a metre rounded; 300 m
  // becomes sample 3000.
  std::vector<uint16_t> out;
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < columns; ++c) out.push_back(static_cast<uint16_t>(std::lround(f(c, r) * 10)));
  }
  return out;
}

// The scale of 6553.5 m makes each sample step 0.1 m, matching samples_of, over origin y 0. A
// parse failure is recorded and an empty Terrain is returned, so the test carries on.
Terrain built(uint32_t columns, uint32_t rows, std::vector<uint16_t> samples, double cell_m = 1.0) {
  auto t = parse_heightfield(Hvhf{columns, rows, 1, 0, std::move(samples), {}}.bytes(),
                             terrain_def(columns, rows, cell_m, {0, 0, 0}, 6553.5));
  if (!t) ADD_FAILURE() << t.error();
  return t ? *t : Terrain{};
}

TEST(Heightfield, SurfaceWordsOfFlatGroundAndAnEvenSlope) {
  // Without the splat flag, the surface words are built from the heights.
  const Terrain flat = built(5, 4, samples_of(5, 4, [](uint32_t, uint32_t) { return 300.0; }));
  EXPECT_FALSE(flat.splat);
  for (uint32_t w : flat.surface) EXPECT_EQ(w, 0x00808000u);  // slope 0, curvature 128, 128, 0

  // Rising a metre for each metre along x: the sine of 45 degrees everywhere; the clamped
  // neighbour of the first and last columns reads as a hollow and a crest.
  const Terrain plane = built(6, 3, samples_of(6, 3, [](uint32_t c, uint32_t) { return 100.0 + c; }));
  for (uint32_t r = 0; r < 3; ++r) {
    for (uint32_t c = 0; c < 6; ++c) {
      const uint32_t w = plane.surface[r * 6 + c];
      EXPECT_EQ(surface_byte(w, 0), 180) << c << "," << r;
      // Inside the plane the curvature is neutral at 128; the first column reads as a hollow at
      // 254 and the last as a crest at 2.
      const int curvature = c == 0 ? 254 : c == 5 ? 2 : 128;
      EXPECT_EQ(surface_byte(w, 1), curvature) << c << "," << r;
      EXPECT_EQ(surface_byte(w, 2), 128);
      EXPECT_EQ(surface_byte(w, 3), 0);
    }
  }
  // The same plane along z with a cell of 2 m: half the gradient, sin(atan(0.5)) * 255 = 114.04.
  const Terrain along_z = built(3, 5, samples_of(3, 5, [](uint32_t, uint32_t r) { return 10.0 + r; }), 2.0);
  for (uint32_t w : along_z.surface) EXPECT_EQ(surface_byte(w, 0), 114);
}

TEST(Heightfield, CurvatureRisesInHollowsAndFallsOnCrests) {
  // A pit and a peak 0.5 m deep in a flat 5 x 5 grid with 10 m cells: the Laplacian is
  // -+2 / 100 / 0.01 = -+2, so the byte is 128 -+ round(127 * 2 / 3) = 128 -+ 85.
  auto grid = [](double centre) {
    // Only the centre sample, column 2 row 2 (index 12), differs from the 50 m ground.
    return samples_of(5, 5, [=](uint32_t c, uint32_t r) { return c == 2 && r == 2 ? centre : 50.0; });
  };
  const Terrain pit = built(5, 5, grid(49.5), 10.0);
  const Terrain peak = built(5, 5, grid(50.5), 10.0);
  EXPECT_EQ(surface_byte(pit.surface[12], 1), 128 + 85);
  EXPECT_EQ(surface_byte(peak.surface[12], 1), 128 - 85);
  // Its four neighbours see the opposite bend, a quarter as strong: 127 * 0.5 / 1.5 = 42.33.
  EXPECT_EQ(surface_byte(pit.surface[7], 1), 128 - 42);
  // Index 13 is column 3 row 2, the peak's neighbour to the right.
  EXPECT_EQ(surface_byte(peak.surface[13], 1), 128 + 42);
  // Slope at a neighbour: gradient 0.5 / 20 across the pit, sin(atan(0.025)) * 255 = 6.37.
  EXPECT_EQ(surface_byte(pit.surface[11], 0), 6);
  // At the pit's centre the neighbours on each side are equal, so the slope is 0.
  EXPECT_EQ(surface_byte(pit.surface[12], 0), 0);
}

TEST(TerrainHeight, BilinearInsideAndClampedOutside) {
  // 3 x 3 samples 10 m apart from (100, 200): heights 0 .. 8 m by column + 3 * row.
  Hvhf h{3, 3, 1, 0, samples_of(3, 3, [](uint32_t c, uint32_t r) { return double(c + 3 * r); }), {}};
  // The origin puts column 0 at x 100 and row 0 at z 200, with y at 0.
  auto made = parse_heightfield(h.bytes(), terrain_def(3, 3, 10, {100, 0, 200}, 6553.5));
  ASSERT_TRUE(made) << made.error();
  const Terrain& t = *made;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The height of one sample with no interpolation, as the expected value.
  auto at = [&](uint32_t c, uint32_t r) { return sample_height(t, t.heights[r * 3 + c]); };

  for (uint32_t r = 0; r < 3; ++r) {
    for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(terrain_height_at(t, 100 + 10.0 * c, 200 + 10.0 * r), at(c, r));
  }
  // Halfway along both axes in the first cell: the mean of 0, 1, 3 and 4 is 2.
  EXPECT_NEAR(terrain_height_at(t, 105, 205), 2.0, 1e-9);
  // Column 1.75 and row 1.25: 1.75 + 3 * 1.25 = 5.5.
  EXPECT_NEAR(terrain_height_at(t, 117.5, 212.5), 5.5, 1e-9);
  // Beyond the last column: the edge column's height at that z.
  EXPECT_EQ(terrain_height_at(t, 500, 210), at(2, 1));
  // Both coordinates below the grid clamp to column 0 and row 0.
  EXPECT_EQ(terrain_height_at(t, -500, -500), at(0, 0));
  // The far corner is the last sample.
  EXPECT_EQ(terrain_height_at(t, 120, 220), at(2, 2));
  // Infinity clamps like any large coordinate.
  EXPECT_EQ(terrain_height_at(t, inf, inf), at(2, 2));
  // Not a number counts as the first column or row; the answer is always a number.
  EXPECT_EQ(terrain_height_at(t, nan, 220), at(0, 2));
  EXPECT_EQ(terrain_height_at(t, nan, nan), at(0, 0));
}

// ---- files and the load step ----

class TerrainFiles : public map_testing::MapFolders {
 protected:
  // A terrain map over a flat 11 x 11 grid, 100 m cells from (-500, -500), whose ground stands at
  // 200 m everywhere (sample 65535 over origin y 100 and a 100 m scale).
  static std::string terrain_map(std::string_view heightfield, double second_y, std::string_view extra = "") {
    return fmt::format(
        R"({{"schema_version": 8, "name": "t", "spawn_points": [[[0, 400, 0], 0], [[50, {}, 50], 0]],)"
        R"( "terrain": {{"heightfield": "{}", "columns": 11, "rows": 11, "cell_m": 100,)"
        R"( "origin": [-500, 100, -500], "height_scale_m": 100}}{}}})",
        hv::json::format_f64(second_y), heightfield, extra);
  }
  // 121 = 11 * 11 samples, all at 65535, the top of the scale.
  static std::vector<uint8_t> flat_field() { return Hvhf{11, 11, 1, 0, std::vector<uint16_t>(121, 65535), {}}.bytes(); }
};

TEST_F(TerrainFiles, LoadTerrainFailuresBeginWithThePath) {
  const TerrainDef def = terrain_def(2, 2);
  // data() is the data folder set up by MapFolders; no file is written here.
  const fs::path missing = data() / "none.hvhf";
  // A failure to open the file gives the path and the system's message.
  EXPECT_EQ(load_terrain(missing, def).error(), missing.string() + ": No such file or directory");
  EXPECT_EQ(load_terrain(data(), def).error(), data().string() + ": Is a directory");

  // 57 bytes for 2 x 2 is past even the splat size: refused from its size, so its content (which
  // would fail the magic) is never looked at.
  const fs::path big = data() / "big.hvhf";
  // Past 56, the largest size a 2 x 2 grid can have, so the size guard refuses it.
  write(big, std::vector<uint8_t>(57, 'x'));
  EXPECT_EQ(load_terrain(big, def).error(),
            big.string() + ": heightfield is 57 bytes; 2 x 2 samples need exactly 40 or 56 with splat");
  // Likewise a sparse gigabyte: nothing is read or allocated for it.
  fs::resize_file(big, uint64_t{1} << 30);
  EXPECT_EQ(load_terrain(big, def).error(),
            big.string() + ": heightfield is 1073741824 bytes; 2 x 2 samples need exactly 40 or 56 with splat");

  // Within the size guard, the reader's own rules speak, behind the path.
  const fs::path junk = data() / "junk.hvhf";
  // 56 bytes pass the size guard, which refuses only sizes past the largest valid one, so the
  // reader rejects the content for its magic.
  write(junk, std::vector<uint8_t>(56, 'x'));
  EXPECT_EQ(load_terrain(junk, def).error(), junk.string() + ": not a heightfield: the file must start with \"HVHF\"");
  std::vector<uint8_t> long41 = Hvhf{}.bytes();
  long41.push_back(0);
  // 41 is below the guard's limit, so the reader's own length message is given, not the guard's
  // "40 or 56" one.
  write(junk, long41);
  EXPECT_EQ(load_terrain(junk, def).error(),
            junk.string() + ": heightfield is 41 bytes; 2 x 2 samples need exactly 40");
  Hvhf flags3;
  flags3.flags = 3;
  write(junk, flags3.bytes());
  EXPECT_EQ(load_terrain(junk, def).error(),
            junk.string() + ": heightfield flags 0x0003 set bits this game does not know (only bit 0, splat)");

  // A good file loads, with and without splat.
  Hvhf splat{2, 2, 1, 1, {1, 2, 3, 4}, std::vector<uint8_t>(16, 9)};
  write(junk, splat.bytes());
  auto t = load_terrain(junk, def);
  ASSERT_TRUE(t) << t.error();
  EXPECT_TRUE(t->splat);
  EXPECT_EQ(t->heights, (std::vector<uint16_t>{1, 2, 3, 4}));
  EXPECT_EQ(t->surface, std::vector<uint32_t>(4, 0x09090909u));
}

TEST_F(TerrainFiles, SpawnsMustClearTheGroundBy20Metres) {
  // Ground at 200 m under the whole grid, beside the map file in the maps folder.
  write(data() / "maps" / "ground.hvhf", flat_field());
  const fs::path map_file = data() / "maps" / "t.json";

  // 219.5 m is half a metre short of the 20 m clearance over 200 m ground.
  write(map_file, terrain_map("ground.hvhf", 219.5));
  auto m = load_map(data(), std::nullopt, "t");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), map_file.string() + ": map: spawn_points[1] must be at least 20 m above the terrain");

  // Exactly 20 m passes, so the clearance is inclusive.
  write(map_file, terrain_map("ground.hvhf", 220));
  m = load_map(data(), std::nullopt, "t");
  ASSERT_TRUE(m) << m.error();
  // The map is the document as read: the heightfield leaves nothing behind in it.
  auto plain = parse_map_def(terrain_map("ground.hvhf", 220));
  ASSERT_TRUE(plain);
  EXPECT_EQ(*m, *plain);

  // Capital spawns are held to the same clearance, after every spawn point.
  write(map_file,
        terrain_map("ground.hvhf", 220, R"(, "capitals": [["carrier", 1, [0, 500, 0]], ["carrier", 2, [0, 210, 0]]])"));
  EXPECT_EQ(load_map(data(), std::nullopt, "t").error(),
            map_file.string() + ": map: capitals[1] must be at least 20 m above the terrain");

  // A spawn off the grid is measured against the nearest edge.
  write(map_file, terrain_map("ground.hvhf", 220, R"(, "capitals": [["carrier", 1, [9000, 215, -9000]]])"));
  EXPECT_EQ(load_map(data(), std::nullopt, "t").error(),
            map_file.string() + ": map: capitals[0] must be at least 20 m above the terrain");
}

TEST_F(TerrainFiles, TheHeightfieldLiesBesideTheMapFileThatWasRead) {
  // The data folder has a good map and heightfield; the mods folder's map of the same name has a
  // broken heightfield beside it, and that one is the one read.
  write(data() / "maps" / "t.json", terrain_map("fields/ground.hvhf", 400));
  write(data() / "maps" / "fields" / "ground.hvhf", flat_field());
  ASSERT_TRUE(load_map(data(), mods(), "t"));

  // The mods map of the same name is read in preference to the data one, and its heightfield is
  // looked for only in the mods folder.
  write(mods() / "maps" / "t.json", terrain_map("fields/ground.hvhf", 400));
  const fs::path mods_field = mods() / "maps" / "fields" / "ground.hvhf";
  EXPECT_EQ(load_map(data(), mods(), "t").error(), mods_field.string() + ": No such file or directory");
  // A file one row short is refused with the mods path in front.
  write(mods_field, Hvhf{11, 10, 1, 0, {}, {}}.bytes());
  EXPECT_EQ(load_map(data(), mods(), "t").error(),
            mods_field.string() + ": heightfield is 11 x 10 samples but the map's terrain says 11 x 11");
  write(mods_field, flat_field());
  EXPECT_TRUE(load_map(data(), mods(), "t"));

  // heightfield_path joins the map file's folder, "." for a bare name, with the record's
  // heightfield, here "t.hvhf".
  EXPECT_EQ(heightfield_path("gorge.json", terrain_def(2, 2)), fs::path("./t.hvhf"));
  EXPECT_EQ(heightfield_path("/x/maps/gorge.json", terrain_def(2, 2)), fs::path("/x/maps/t.hvhf"));
}

TEST(HeightfieldSize, SaturatesForCountsNoFileCouldHold) {
  // 32 header bytes plus 2 a sample, plus 4 a sample more with splat: 32 + 8 = 40 and 40 + 16 =
  // 56.
  EXPECT_EQ(heightfield_bytes(4, false), 40u);
  EXPECT_EQ(heightfield_bytes(4, true), 56u);
  // The largest grid: 2049 * 2049 = 4198401 samples, times 6 bytes, plus 32 is 25190438.
  EXPECT_EQ(heightfield_bytes(uint64_t{2049} * 2049, true), 25190438u);
  const uint64_t most = uint64_t{4294967295u} * 4294967295u;
  // Past the range of uint64_t the result sticks at its largest value instead of wrapping.
  EXPECT_EQ(heightfield_bytes(most, true), std::numeric_limits<uint64_t>::max());
  // A definition no rule has checked still cannot make the reader ask for more than it was given.
  EXPECT_EQ(parse_error(Hvhf{}.bytes(), terrain_def(2, 2)), "(accepted)");
  std::vector<uint8_t> huge = Hvhf{}.bytes();
  // Bytes 8 to 15 are the columns and rows fields, each set to 4294967295, so the header matches
  // the unchecked record.
  huge[8] = huge[9] = huge[10] = huge[11] = huge[12] = huge[13] = huge[14] = huge[15] = 0xff;
  // The need saturates, so the 40 bytes given are compared to it and refused before any sample is
  // read.
  EXPECT_EQ(parse_error(huge, terrain_def(4294967295u, 4294967295u)),
            "heightfield is 40 bytes; 4294967295 x 4294967295 samples need exactly 18446744073709551615");
}

// ---- the game's own terrain map ----

TEST(ShippedTerrain, GorgeLoadsAndReadsBackEqual) {
  // HV_SOURCE_DIR is expected from the build; the test reads the gorge map from the game's data
  // folder.
  const fs::path data = fs::path(HV_SOURCE_DIR) / "data";
  auto m = load_map(data, std::nullopt, "gorge");
  ASSERT_TRUE(m) << m.error();
  ASSERT_TRUE(m->terrain);
  auto again = parse_map_def(write_map_def(*m));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *m);

  // The heightfield is the generator's: the whole height range is used sensibly, the canyon floor
  // under the team pads is low and level, and both teams spawn over their pads.
  auto t = load_terrain(heightfield_path(data / "maps" / "gorge.json", *m->terrain), *m->terrain);
  ASSERT_TRUE(t) << t.error();
  EXPECT_FALSE(t->splat);
  for (const PadDef& pad : m->terrain->pads) {
    // Team 0 pads are skipped; only team pads are checked.
    if (pad.team == 0) continue;
    const double ground = terrain_height_at(*t, pad.centre[0], pad.centre[1]);
    EXPECT_LT(ground, -1700.0) << pad.name;
    // Truncating the distance from the origin gives the sample at the lower corner of the pad
    // centre's cell. It lies inside the grid because the pad rules keep centres over the terrain.
    const auto column = static_cast<size_t>((pad.centre[0] - t->origin[0]) / t->cell_m);
    const auto row = static_cast<size_t>((pad.centre[1] - t->origin[2]) / t->cell_m);
    // A slope byte under 20 is a sine under about 0.08, near level.
    EXPECT_LT(surface_byte(t->surface[row * t->columns + column], 0), 20) << pad.name;
    bool spawns_here = false;
    for (const SpawnPoint& s : m->spawn_points) {
      // A spawn counts for a pad when it has the pad's team and lies within radius_m of its centre
      // in x and z.
      spawns_here = spawns_here || (s.team == pad.team && std::hypot(s.position[0] - pad.centre[0],
                                                                     s.position[2] - pad.centre[1]) <= pad.radius_m);
    }
    EXPECT_TRUE(spawns_here) << pad.name;
  }
}

}  // namespace
}  // namespace maps_heightfield_test
}  // namespace hv::sim
