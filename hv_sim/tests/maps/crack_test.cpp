// Crack maps: reading and writing the crack and its columns, mounds, vents and sun, the crack's
// rules in their order with their texts, and a crack map loaded from a file.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "hv_json/record.hpp"
#include "hv_sim/maps/map.hpp"
#include "hv_sim/maps/crack.hpp"
#include "hv_sim/maps/load.hpp"
#include "hv_sim/maps/sun_path.hpp"
#include "hv_sim/tests/maps/support.hpp"
#include "hv_sim/maps/surface.hpp"

namespace hv::sim {
namespace maps_crack_test {
namespace {

using map_testing::error_of;
using map_testing::list_of;

// A map of format `version` with two good spawn points and the given crack.
std::string crack_map(std::string_view crack, uint32_t version = 6) {
  // The crack text is inserted raw, so a case can pass an object, an array, null or a malformed
  // value; the doubled braces are fmt's escape for literal braces. The version defaults to 6
  // because version 5 refuses a crack before any crack rule runs.
  return fmt::format(
      R"({{"schema_version": {}, "name": "c", "spawn_points": [[[0, 0, 0], 0], [[10, 0, 0], 90, 1]], "crack": {}}})",
      version, crack);
}

// ---- reading and writing ----

TEST(CrackReading, ObjectAndArrayFormsReadTheSameCrack) {
  // Object form with every member; the second mound leaves out `ceiling`, which must then read as
  // false.
  auto obj = hv::json::read_document<CrackDef>(R"({
      "gap_m": 900, "moon_radius_m": 40000,
      "columns": [{"x_m": 1, "z_m": 2, "radius_m": 3}],
      "mounds": [{"x_m": 4, "z_m": 5, "height_m": 6, "radius_m": 7, "ceiling": true},
                 {"x_m": 8, "z_m": 9, "height_m": 10, "radius_m": 11}],
      "vents": [{"x_m": 12, "z_m": 13, "radius_m": 14}],
      "sun": {"from_deg": 10, "to_deg": 80, "elevation_deg": 30, "over_s": 600, "light_elevation_deg": 40}})");
  ASSERT_TRUE(obj) << obj.error();
  // The array form gives the same members by position, in the object's key order: gap, moon
  // radius, columns, mounds, vents, sun. A four-value mound leaves `ceiling` at its default, and
  // the five-value sun sets the light elevation.
  auto arr = hv::json::read_document<CrackDef>(
      R"([900, 40000, [[1, 2, 3]], [[4, 5, 6, 7, true], [8, 9, 10, 11]], [[12, 13, 14]], [10, 80, 30, 600, 40]])");
  ASSERT_TRUE(arr) << arr.error();
  // Equal records show that the two forms map positions and keys to the same members.
  EXPECT_EQ(*obj, *arr);

  const CrackDef& c = *obj;
  EXPECT_EQ(c.gap_m, 900.0);
  EXPECT_EQ(c.columns.at(0), (ColumnDef{1, 2, 3}));
  EXPECT_EQ(c.mounds.at(0), (MoundDef{4, 5, 6, 7, true}));
  EXPECT_EQ(c.mounds.at(1), (MoundDef{8, 9, 10, 11, false}));  // `ceiling` absent: on the lower moon
  EXPECT_EQ(c.vents.at(0), (VentDef{12, 13, 14}));
  // The sun's fifth member is optional, so the light elevation of 40 is compared as a present
  // value.
  EXPECT_EQ(c.sun, (SunPathDef{10, 80, 30, 600, 40.0}));
}

TEST(CrackReading, UnknownKeysAreSkippedInEveryRecord) {
  // Unknown keys are skipped whatever their value, nested objects and arrays included. Key case
  // matters: "Ceiling" is unknown, so the mound keeps ceiling false.
  auto c = hv::json::read_document<CrackDef>(R"({
      "gap_m": 900, "note": {"any": [1, "thing"]}, "moon_radius_m": 40000,
      "columns": [{"x_m": 1, "z_m": 2, "radius_m": 3, "glow": true}],
      "mounds": [{"x_m": 4, "z_m": 5, "height_m": 6, "radius_m": 7, "Ceiling": true}],
      "vents": [{"x_m": 12, "z_m": 13, "radius_m": 14, "steam": null}],
      "sun": {"from_deg": 10, "to_deg": 80, "elevation_deg": 30, "over_s": 600, "colour": [1, 1, 1]}})");
  ASSERT_TRUE(c) << c.error();
  EXPECT_FALSE(c->mounds.at(0).ceiling);
  // Besides the required sun keys only "colour" was given, so the optional light elevation stays
  // empty.
  EXPECT_FALSE(c->sun->light_elevation_deg);
  const std::string text = hv::json::write_pretty(*c);
  // Nothing skipped is kept in the record, so writing it back produces none of the stray keys.
  for (const char* stray : {"note", "glow", "Ceiling", "steam", "colour"}) {
    EXPECT_EQ(text.find(stray), std::string::npos) << stray;
  }
}

// One reader failure: the crack text and the message expected after the "map: " prefix.
struct ReadCase {
  const char* crack;
  const char* error;  // after "map: "
};

TEST(CrackReading, RefusesWithTheReadersTexts) {
  // Missing fields are named one at a time, the first missing one in key order. In array form, too
  // few values give "invalid length", while one value too many gives "trailing characters", as the
  // four-value vent shows.
  const ReadCase cases[] = {
      {R"({"moon_radius_m": 1})", "missing field `gap_m`"},
      {R"({})", "missing field `gap_m`"},
      {R"({"gap_m": 1})", "missing field `moon_radius_m`"},
      {R"({"gap_m": 1, "moon_radius_m": 20, "gap_m": 2})", "duplicate field `gap_m`"},
      {R"({"gap_m": 1, "moon_radius_m": 20, "mounds": [{"z_m": 0, "radius_m": 2}]})", "missing field `x_m`"},
      {R"({"gap_m": 1, "moon_radius_m": 20, "mounds": [{"x_m": 0, "z_m": 0, "radius_m": 2}]})",
       "missing field `height_m`"},
      {R"({"gap_m": 1, "moon_radius_m": 20, "sun": {"from_deg": 0, "to_deg": 0, "over_s": 1}})",
       "missing field `elevation_deg`"},
      {R"({"gap_m": 1, "moon_radius_m": 20, "columns": [[1, 2]]})",
       "invalid length 2, expected struct ColumnDef with 3 elements"},
      {R"({"gap_m": 1, "moon_radius_m": 20, "vents": [[1, 2, 3, 4]]})", "trailing characters"},
      {R"({"gap_m": 1, "moon_radius_m": 20, "mounds": [[1, 2, 3]]})",
       "invalid length 3, expected struct MoundDef with 5 elements"},
      {R"({"gap_m": 1, "moon_radius_m": 20, "sun": 5})", "invalid type: integer `5`, expected struct SunPathDef"},
      {R"({"gap_m": "wide", "moon_radius_m": 20})", "invalid type: string \"wide\", expected f64"},
      {R"({"gap_m": 1, "moon_radius_m": 20, "columns": null})", "invalid type: null, expected a sequence"},
      {R"({"gap_m": 1, "moon_radius_m": 20, "mounds": [[1, 2, 3, 4, 1]]})",
       "invalid type: integer `1`, expected a boolean"},
      {R"([1])", "invalid length 1, expected struct CrackDef with 6 elements"},
      {R"(7)", "invalid type: integer `7`, expected struct CrackDef"},
  };
  for (const ReadCase& c : cases) {
    // Each crack is read inside a whole map, so the text carries the map's prefix and a position.
    // Only the start is compared because the column differs from case to case.
    const std::string got = error_of(crack_map(c.crack));
    EXPECT_TRUE(got.starts_with(std::string("map: ") + c.error + " at line 1 column ")) << c.crack << "\n" << got;
  }
}

TEST(CrackWriting, CanonicalLayout) {
  // Empty columns and vents and the unset light elevation are left out of the text. Numbers are
  // written with a decimal point, and keys follow the record's member order.
  CrackDef c;
  c.gap_m = 800;
  c.moon_radius_m = 30000;
  c.mounds = {{1.5, -2, 100, 300, false}};
  c.sun = SunPathDef{0, 90, 25, 600, std::nullopt};
  EXPECT_EQ(hv::json::write_pretty(c), R"({
  "gap_m": 800.0,
  "moon_radius_m": 30000.0,
  "mounds": [
    {
      "x_m": 1.5,
      "z_m": -2.0,
      "height_m": 100.0,
      "radius_m": 300.0,
      "ceiling": false
    }
  ],
  "sun": {
    "from_deg": 0.0,
    "to_deg": 90.0,
    "elevation_deg": 25.0,
    "over_s": 600.0
  }
}
)");
}

TEST(CrackWriting, NullSunAndEmptyListsAreLeftOutAndTheMapReadsBackEqual) {
  // A null sun and an empty columns list read as absent, and only the non-empty vents list is
  // written. Reading the written text gives an equal map, so absent, null and empty are one value.
  auto m = parse_map_def(crack_map(
      R"({"gap_m": 800, "moon_radius_m": 30000, "columns": [], "vents": [[0, 0, 5]], "sun": null})"));
  ASSERT_TRUE(m) << m.error();
  ASSERT_TRUE(m->crack);
  EXPECT_FALSE(m->crack->sun);
  const std::string text = write_map_def(*m);
  for (const char* key : {"\"sun\"", "\"columns\"", "\"mounds\""}) EXPECT_EQ(text.find(key), std::string::npos) << key;
  EXPECT_NE(text.find("\"vents\""), std::string::npos);
  auto again = parse_map_def(text);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *m);
}

// ---- rules ----

TEST(CrackRules, FirstFailingRuleGivesItsText) {
  // With a gap of 800, a moon radius of exactly 8000 (ten gaps) is refused and 8000.000001 passes,
  // so the radius must exceed ten times the gap.
  constexpr const char* kGap = "map: crack needs gap_m above 0 and moon_radius_m far larger than the gap";
  // Columns, mounds and vents are counted together: 100 + 50 + 50 = 200 passes, while 100 + 51 +
  // 50 = 201 fails.
  constexpr const char* kCount = "map: crack has more than 200 features";
  // Each size must be above 0, and a mound's radius must be strictly above its height: height 50
  // with radius 50 is refused.
  constexpr const char* kSizes =
      "map: crack columns, mounds and vents need positive sizes (a mound's radius above its height)";
  // With a gap of 800, a mound of height 800 is refused and one of 799 passes.
  constexpr const char* kMound = "map: crack a mound must be lower than the gap";
  // Both elevation ends are inclusive: 89 and -89 pass, while 89.5 and -90 fail. An over_s of 0
  // passes and -0.5 fails.
  constexpr const char* kSun = "map: crack sun needs over_s of 0 or more and elevation_deg from -89 to 89";
  const std::string col = R"({"x_m": 0, "z_m": 0, "radius_m": 20})";
  const std::string vent = R"({"x_m": 0, "z_m": 0, "radius_m": 20})";
  const std::string mound = R"({"x_m": 0, "z_m": 0, "height_m": 50, "radius_m": 80})";
  // A comma goes before `extra` only when it is non-empty, so crack("") is the bare valid crack.
  const auto crack = [](std::string_view extra) {
    return fmt::format(R"({{"gap_m": 800, "moon_radius_m": 30000{}{}}})", extra.empty() ? "" : ", ", extra);
  };
  // The arguments are passed elevation first to fill the placeholders in order, while callers
  // still pass over_s first.
  const auto sun = [](double over_s, double elevation) {
    return fmt::format(R"("sun": {{"from_deg": 0, "to_deg": 90, "elevation_deg": {}, "over_s": {}}})", elevation,
                       over_s);
  };
  // Rules run in this order: gap, count, sizes, mound heights, sun. Only the first failure is
  // reported: the 201-feature case also has mounds taller than the gap and a negative over_s, yet
  // it gives the count text.
  const struct {
    std::string crack;
    std::string error;  // empty: accepted
  } cases[] = {
      {crack(""), ""},
      {R"({"gap_m": 0, "moon_radius_m": 30000})", kGap},
      {R"({"gap_m": -5, "moon_radius_m": 30000})", kGap},
      {R"({"gap_m": 800, "moon_radius_m": 8000})", kGap},  // exactly ten gaps is not far larger
      {R"({"gap_m": 800, "moon_radius_m": 8000.000001})", ""},
      // 200 features in all pass; 201 fail even when later rules would fail too.
      {crack(fmt::format(R"("columns": {}, "mounds": {}, "vents": {})", list_of(100, col), list_of(50, mound),
                         list_of(50, vent))),
       ""},
      {crack(fmt::format(R"("columns": {}, "mounds": {}, "vents": {}, {})", list_of(100, col),
                         list_of(51, R"({"x_m": 0, "z_m": 0, "height_m": 900, "radius_m": 80})"), list_of(50, vent),
                         sun(-1, 0))),
       kCount},
      {crack(R"("columns": [{"x_m": 0, "z_m": 0, "radius_m": 0}], "mounds": [[0, 0, 0, 0]])"), kSizes},
      {crack(R"("vents": [[0, 0, -1]])"), kSizes},
      {crack(R"("mounds": [[0, 0, 0, 10]])"), kSizes},
      {crack(R"("mounds": [[0, 0, 50, 50]])"), kSizes},  // the radius must exceed the height
      {crack(R"("mounds": [[0, 0, 800, 900]])"), kMound},
      {crack(R"("mounds": [[0, 0, 799, 900]])"), ""},
      {crack(R"("mounds": [[0, 0, 900, 1000]], "vents": [[0, 0, 0]])"), kSizes},  // sizes before heights
      {crack(sun(0, 0)), ""},
      {crack(sun(-0.5, 0)), kSun},
      {crack(sun(10, 89)), ""},
      {crack(sun(10, -89)), ""},
      {crack(sun(10, 89.5)), kSun},
      {crack(sun(10, -90)), kSun},
      {crack(R"("sun": [0, 0, 0, 10, 120])"), ""},  // the light's own elevation is not checked
  };
  for (const auto& c : cases) {
    // error_of gives "(accepted)" for a map that passes, so an empty expected error stands for
    // acceptance.
    EXPECT_EQ(error_of(crack_map(c.crack)), c.error.empty() ? "(accepted)" : c.error) << c.crack;
  }
}

TEST(CrackRules, SchemaSixIsNeededBeforeAnyRule) {
  // The version check comes before every crack rule, so a crack with gap 0 under version 5 still
  // gets the version text. A null crack is no crack and passes even under version 1.
  EXPECT_EQ(error_of(crack_map(R"({"gap_m": 800, "moon_radius_m": 30000})", 5)),
            "map: 'crack' needs \"schema_version\": 6");
  EXPECT_EQ(error_of(crack_map(R"({"gap_m": 0, "moon_radius_m": 0})", 5)), "map: 'crack' needs \"schema_version\": 6");
  EXPECT_EQ(error_of(crack_map("null", 1)), "(accepted)");
}

// ---- files ----

TEST(CrackMaps, FixtureLoadsWithItsFeatures) {
  // Loads the map named "crack" from the test worlds directory.
  auto m = load_map(std::filesystem::path(HV_TEST_FIXTURES) / "worlds", std::nullopt, "crack");
  ASSERT_TRUE(m) << m.error();
  ASSERT_TRUE(m->crack);
  EXPECT_EQ(m->crack->gap_m, 600.0);
  EXPECT_EQ(m->crack->columns.size(), 2u);
  EXPECT_EQ(m->crack->mounds.size(), 2u);
  // The fixture's second mound hangs from the upper moon.
  EXPECT_TRUE(m->crack->mounds[1].ceiling);
  EXPECT_EQ(m->crack->vents.size(), 1u);
  ASSERT_TRUE(m->crack->sun);
  EXPECT_EQ(m->crack->sun->light_elevation_deg, 35.0);
}

// The game's own crack map: it loads, reads back equal, and every spawn point stands well clear
// of the moons, columns and mounds, inside the play box.
TEST(CrackMaps, ShippedMapIsPlayable) {
  // Loads the map shipped in the source data directory.
  auto m = load_map(std::filesystem::path(HV_SOURCE_DIR) / "data", std::nullopt, "moon_gap");
  ASSERT_TRUE(m) << m.error();
  // Writing the map and reading it again must give an equal map.
  auto again = parse_map_def(write_map_def(*m));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *m);
  ASSERT_TRUE(m->crack);
  ASSERT_TRUE(m->bounds);
  // The shipped sun path must give a direction at time 0.
  EXPECT_TRUE(sun_path_direction(*m->crack, 0));
  // Marks which of teams 0 to 2 have a spawn point; higher team numbers are skipped so the index
  // stays in range.
  bool side[3] = {false, false, false};
  for (const SpawnPoint& p : m->spawn_points) {
    if (p.team < 3) side[p.team] = true;
    const Vec3 at{p.position[0], p.position[1], p.position[2]};
    // By signed distance, each spawn point must lie more than 300 m outside the crack's solids.
    EXPECT_GT(crack_signed_distance(*m->crack, at), 300.0) << at[0] << " " << at[1] << " " << at[2];
    // Spawn points must stay inside the play box, less its warning margin, on both x and z.
    EXPECT_LE(std::abs(at[0]), m->bounds->width_m / 2 - m->bounds->warning_m);
    EXPECT_LE(std::abs(at[2]), m->bounds->depth_m / 2 - m->bounds->warning_m);
  }
  // Team 1 and team 2 each need a spawn point; team 0 is not required.
  EXPECT_TRUE(side[1] && side[2]);
}

}  // namespace
}  // namespace maps_crack_test
}  // namespace hv::sim
