// The map document: reading errors, the canonical writer, the fixed order of the map rules, the
// spawn and bounds rules, loading by name from the mods and data folders, and the shipped maps.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <set>
#include <vector>

#include "hv_json/control_chars.hpp"
#include "hv_sim/maps/map.hpp"
#include "hv_sim/maps/heightfield.hpp"
#include "hv_sim/maps/load.hpp"
#include "hv_sim/maps/spawn.hpp"
#include "hv_sim/maps/placement.hpp"
#include "hv_sim/maps/pylons.hpp"
#include "hv_sim/maps/wreck.hpp"
#include "hv_sim/sim_math.hpp"
#include "hv_sim/tests/maps/support.hpp"

namespace hv::sim {
namespace maps_map_test {
namespace {

namespace fs = std::filesystem;
using map_testing::doc;
using map_testing::error_of;
using map_testing::list_of;

// Minimal records of every kind, each of which reads under its record's full reader too.
constexpr const char* kObject = R"({"kind": "asteroid", "position": [0, 0, 0], "radius_m": 50})";
// Clouds carry colour and opacity on top of the object fields. The rule table passes this record
// to list_of with counts of 64 and 65 to test the cloud limit.
constexpr const char* kCloud =
    R"({"kind": "dust", "position": [0, 0, 0], "radius_m": 100, "colour": [1, 1, 1], "opacity": 0.5})";
// Liners need schema_version 3. The rule table uses this record alone and 16000 or 16001 times to
// reach both the version gate and the count limit.
constexpr const char* kLiner = R"({"position": [0, 0, 0], "radius_m": 10})";
// The same record is accepted under both the `well` and the `black_hole` key, because both keys
// read into one field.
constexpr const char* kWell = R"({"position": [0, 0, 0]})";
// The rule table gates pylons at schema_version 5 and caps them at 64, so this record is repeated
// 64 and 65 times there.
constexpr const char* kPylon = R"({"position": [0, 0, 0], "height_m": 400})";
constexpr const char* kCover = R"({"position": [0, 0, 0], "radius_m": 100})";
// The crack is gated at schema_version 6, one step after pylons and one before cover.
constexpr const char* kCrack = R"({"gap_m": 800, "moon_radius_m": 30000})";
// Terrain is the newest gated record, at schema_version 8. It names its heightfield by file name
// only, and the rule tests never open that file.
constexpr const char* kTerrain =
    R"({"heightfield": "t.hvhf", "columns": 41, "rows": 41, "cell_m": 100, "origin": [-2000, 0, -2000],)"
    R"( "height_scale_m": 100})";
// The habitat is gated at schema_version 5. An empty angles_deg array is enough for it to read.
constexpr const char* kHabitat =
    R"({"radius_m": 1000, "length_m": 4000, "spine_radius_m": 50,)"
    R"( "ribs": {"radius_m": 900, "thickness_m": 20, "spacing_m": 500, "first_x_m": -1500, "count": 7},)"
    R"( "tubes": {"offset_m": 500, "radius_m": 30, "angles_deg": []}})";

// ---- reading ----

TEST(MapReading, MissingNameIsReportedWhereTheObjectCloses) {
  EXPECT_EQ(error_of("{\n  \"schema_version\": 1,\n  \"spawn_points\": []\n}"),
            "map: missing field `name` at line 4 column 1");
}

// Pairs an input text with the exact error string expected for it.
struct ReadCase {
  const char* text;
  const char* error;
};

// Each error ends in a 1-based line and column. The column points at the last character read, so
// `{"name": "x"}` is refused at column 13, its closing brace. The expected-key list names 21 keys,
// but the array form of a map takes 20 elements. That is because `black_hole` and `well` fill one
// field, which the duplicate `well` case shows. A 21-element array is therefore refused as
// trailing characters, not as a wrong length.
TEST(MapReading, RefusesWithTheReadersTexts) {
  // Cases are compared by whole string, so any change to a message, its key list or its position
  // breaks this table.
  const ReadCase cases[] = {
      {R"({})", "map: missing field `name` at line 1 column 2"},
      {R"({"name": "x"})", "map: missing field `spawn_points` at line 1 column 13"},
      {R"({"name": "x", "spawn_points": [], "Name": 1})",
       "map: unknown field `Name`, expected one of `schema_version`, `name`, `spawn_points`, `bounds`, "
       "`objects`, `grade`, `sky`, `fog`, `capitals`, `dust_count`, `clouds`, `liners`, `black_hole`, `well`, "
       "`wreck`, `pylons`, `habitat`, `crack`, `cover`, `terrain`, `ambience_bed` at line 1 column 40"},
      // A key quoted from the document shows its control characters escaped: one line stays one line.
      {R"({"name": "x", "spawn_points": [], "a\u001b[2J\nb": 1})",
       "map: unknown field `a\\u001B[2J\\u000Ab`, expected one of `schema_version`, `name`, `spawn_points`, `bounds`, "
       "`objects`, `grade`, `sky`, `fog`, `capitals`, `dust_count`, `clouds`, `liners`, `black_hole`, `well`, "
       "`wreck`, `pylons`, `habitat`, `crack`, `cover`, `terrain`, `ambience_bed` at line 1 column 49"},
      {R"({"name": "x", "spawn_points": [], "dustcount": 1})",
       "map: unknown field `dustcount`, expected one of `schema_version`, `name`, `spawn_points`, `bounds`, "
       "`objects`, `grade`, `sky`, `fog`, `capitals`, `dust_count`, `clouds`, `liners`, `black_hole`, `well`, "
       "`wreck`, `pylons`, `habitat`, `crack`, `cover`, `terrain`, `ambience_bed` at line 1 column 45"},
      {R"({"name": "x", "spawn_points": [], "well": {"position": [0, 0, 0]}, "black_hole": {}})",
       "map: duplicate field `well` at line 1 column 79"},
      {R"({"name": "x", "spawn_points": [], "capitals": null})",
       "map: invalid type: null, expected a sequence at line 1 column 50"},
      {R"({"name": null, "spawn_points": []})", "map: invalid type: null, expected a string at line 1 column 13"},
      {R"({"name": "x", "spawn_points": [], "sky": 5})",
       "map: invalid type: integer `5`, expected struct SkyDef at line 1 column 42"},
      {R"({"name": "x", "spawn_points": [], "objects": ["rock"]})",
       "map: invalid type: string \"rock\", expected struct MapObject at line 1 column 52"},
      {R"({"schema_version": 2.0, "name": "x", "spawn_points": []})",
       "map: invalid type: floating point `2.0`, expected u32 at line 1 column 22"},
      {R"({"schema_version": -1, "name": "x", "spawn_points": []})",
       "map: invalid value: integer `-1`, expected u32 at line 1 column 21"},
      // An integer stays an integer past 64 bits: out of range, not of the wrong type.
      {R"({"schema_version": 18446744073709551616, "name": "x", "spawn_points": []})",
       "map: invalid value: integer `18446744073709551616`, expected u32 at line 1 column 39"},
      {R"({"name": "x", "spawn_points": [], "dust_count": -100000000000000000000})",
       "map: invalid value: integer `-100000000000000000000`, expected u32 at line 1 column 70"},
      {R"({"name": "x", "spawn_points": [], "dust_count": 1e3})",
       "map: invalid type: floating point `1000.0`, expected u32 at line 1 column 51"},
      {R"([1])", "map: invalid length 1, expected struct MapDef with 20 elements at line 1 column 3"},
      {R"([1, "x"])", "map: invalid length 2, expected struct MapDef with 20 elements at line 1 column 8"},
      {R"([1, "x", [], null, [], null, null, null, [], null, [], [], null, null, [], null, null, [], null, null, 1])",
       "map: trailing characters at line 1 column 104"},
      {R"({"name": "x", "spawn_points": []} x)", "map: trailing characters at line 1 column 35"},
      {R"({"name": "x", "spawn_points": [[[0, 0, 0]]]})",
       "map: invalid length 1, expected struct SpawnPoint with 3 elements at line 1 column 42"},
      {R"({"name": "x", "spawn_points": [[[0, 0], 1]]})",
       "map: invalid length 2, expected an array of length 3 at line 1 column 38"},
      {R"({"name": "x", "spawn_points": [{"position": [0, 0, 0], "team": 1}]})",
       "map: missing field `facing_deg` at line 1 column 65"},
      {R"({"name": "x", "spawn_points": [{"position": [0, 0, 0], "facing_deg": 0, "team": 256}]})",
       "map: invalid value: integer `256`, expected u8 at line 1 column 83"},
      {R"({"name": "x", "spawn_points": [], "capitals": [["carrier"]]})",
       "map: invalid length 1, expected struct CapitalSpawn with 7 elements at line 1 column 58"},
      {R"({"name": "x", "spawn_points": [], "capitals": [{"ship": "carrier", "position": [0, 0, 0]}]})",
       "map: missing field `team` at line 1 column 89"},
      {R"({"name": "x", "spawn_points": [], "bounds": [100, 100]})",
       "map: invalid length 2, expected struct Bounds with 5 elements at line 1 column 54"},
      {R"({"name": "x", "spawn_points": [], "bounds": {"width_m": 1, "depth_m": 1}})",
       "map: missing field `height_m` at line 1 column 72"},
  };
  // Streaming the input after the check makes a failing case name itself.
  for (const ReadCase& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

// The spawn points here use the array form with the team left off. Reading them shows that
// trailing array elements and null keys both fall back to defaults.
TEST(MapReading, AbsentAndNullKeysTakeTheirDefaults) {
  auto m = parse_map_def(R"({"name": "x", "spawn_points": [[[0, 0, 0], 0], [[1, 2, 3], 90]],
      "dust_count": null, "bounds": null, "sky": null, "well": null, "ambience_bed": null,
      "capitals": [{"ship": "carrier", "team": 1, "position": [0, 0, 0], "corridor_length_m": null}]})");
  ASSERT_TRUE(m) << m.error();
  // An absent schema_version reads as 1, not 0. A written 0 is refused by the rules, as the rule
  // table shows.
  EXPECT_EQ(m->schema_version, 1u);
  EXPECT_FALSE(m->dust_count);
  EXPECT_FALSE(m->bounds);
  EXPECT_FALSE(m->sky);
  EXPECT_FALSE(m->well);
  EXPECT_FALSE(m->ambience_bed);
  // The second point's team was never written, and it reads as 0.
  EXPECT_EQ(m->spawn_points[1], (SpawnPoint{{1, 2, 3}, 90.0, 0}));
  // The capital has no facing, indestructible flag or hold_s, and its corridor_length_m is null.
  // All four come back as zero, false or absent.
  const CapitalSpawn& c = m->capitals.at(0);
  EXPECT_EQ(c.facing_deg, 0.0);
  EXPECT_FALSE(c.indestructible);
  EXPECT_FALSE(c.corridor_length_m);
  EXPECT_FALSE(c.hold_s);
}

// Only the three sides are given, so the warning band and the countdown take their defaults of 300
// and 10.
TEST(MapReading, BoundsDefaultWarningAndCountdown) {
  auto m = parse_map_def(doc(1, R"("bounds": {"width_m": 1000, "depth_m": 1000, "height_m": 800})"));
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(*m->bounds, (Bounds{1000, 1000, 800, 300, 10}));
}

// The `black_hole` key is accepted on reading, but the writer only ever emits `well`. The two
// spellings therefore round-trip to one.
TEST(MapReading, BlackHoleIsTheWellWrittenAsWell) {
  auto m = parse_map_def(doc(4, R"("black_hole": {"position": [0, 0, 0], "lensing": "scene"})"));
  ASSERT_TRUE(m) << m.error();
  ASSERT_TRUE(m->well);
  const std::string text = write_map_def(*m);
  EXPECT_NE(text.find("\"well\": {"), std::string::npos) << text;
  EXPECT_EQ(text.find("black_hole"), std::string::npos) << text;
}

// ---- writing ----

TEST(MapWriting, CanonicalLayout) {
  // The writer keeps field order, indents by two spaces, and writes every floating field with a
  // decimal point even when it is whole. Integer fields such as team, schema_version and
  // dust_count are written without one.
  MapDef m;
  m.schema_version = 3;
  // The embedded quotes must come out escaped, as `\"`, in the written text.
  m.name = "two \"rocks\"";
  // Fields are given in the order position, facing_deg, team, which is also the order the writer
  // emits them.
  m.spawn_points = {{{0, 0, 20}, 90, 0}, {{-1.5, 0, 0}, 0, 2}};
  // A warning_m of 0 is still written, because a set Bounds writes all five of its fields.
  m.bounds = Bounds{2000, 1000, 500.5, 0, 8};
  // Capital fields run ship, team, position, facing_deg, indestructible, corridor_length_m,
  // hold_s. Unset optionals are left out. A false indestructible is left out too, which is why the
  // tender's output has no such line.
  m.capitals = {{"carrier", 1, {0, 0, 0}, 180, true, std::nullopt, 2.5}, {"tender", 2, {1, 1, 1}, 0, false, 90, std::nullopt}};
  // dust_count is set to 0 rather than left empty, so it appears in the output. Only absence drops
  // it.
  m.dust_count = 0;
  m.ambience_bed = "hum_low";
  EXPECT_EQ(write_map_def(m), R"({
  "schema_version": 3,
  "name": "two \"rocks\"",
  "spawn_points": [
    {
      "position": [
        0.0,
        0.0,
        20.0
      ],
      "facing_deg": 90.0,
      "team": 0
    },
    {
      "position": [
        -1.5,
        0.0,
        0.0
      ],
      "facing_deg": 0.0,
      "team": 2
    }
  ],
  "bounds": {
    "width_m": 2000.0,
    "depth_m": 1000.0,
    "height_m": 500.5,
    "warning_m": 0.0,
    "countdown_s": 8.0
  },
  "objects": [],
  "capitals": [
    {
      "ship": "carrier",
      "team": 1,
      "position": [
        0.0,
        0.0,
        0.0
      ],
      "facing_deg": 180.0,
      "indestructible": true,
      "hold_s": 2.5
    },
    {
      "ship": "tender",
      "team": 2,
      "position": [
        1.0,
        1.0,
        1.0
      ],
      "facing_deg": 0.0,
      "corridor_length_m": 90.0
    }
  ],
  "dust_count": 0,
  "ambience_bed": "hum_low"
}
)");
}

// Empty lists are dropped from the output, except objects, which is always written even when
// empty.
TEST(MapWriting, EmptyListsAndAbsentRecordsAreLeftOutButObjectsStay) {
  auto m = parse_map_def(R"({"name": "x", "spawn_points": [[[0, 0, 0], 0], [[1, 0, 0], 0]],
      "objects": [], "capitals": [], "clouds": [], "liners": [], "pylons": [], "cover": []})");
  ASSERT_TRUE(m) << m.error();
  const std::string text = write_map_def(*m);
  EXPECT_NE(text.find("\"objects\": []"), std::string::npos);
  for (const char* key : {"capitals", "clouds", "liners", "pylons", "cover", "bounds", "dust_count", "well"}) {
    // Searching for the quoted key rather than the bare word keeps a key from matching inside
    // another key or a value.
    EXPECT_EQ(text.find(fmt::format("\"{}\"", key)), std::string::npos) << key;
  }
  // The canonical text ends with a newline after the closing brace.
  EXPECT_TRUE(text.ends_with("}\n"));
}

// Fills every key at version 8. In the format string, `{{}}` is a literal empty object (a wreck
// built from defaults), and each `{}` takes the next record constant in argument order. The bounds
// use the three-element array form. The second object is a seven-element array carrying variant,
// orientation and tint.
TEST(MapWriting, EveryKeyReadsBackEqual) {
  const std::string extra = fmt::format(
      R"("bounds": [4000, 4000, 3000], "objects": [{}, ["debris", [1, 2, 3], 4, "hull_a", [0, 90, 0], 0.3, true]],)"
      R"( "grade": {{"exposure": 0.5}}, "sky": {{"sun_dir": [0, 1, 0.25]}}, "fog": {{"density": 0.0005}},)"
      R"( "capitals": [["carrier", 1, [0, 0, 0], 45, true, 300, 4]], "dust_count": 20000,)"
      R"( "clouds": [{}], "liners": [{}], "black_hole": {}, "wreck": {{}}, "pylons": [{}],)"
      R"( "habitat": {}, "crack": {}, "cover": [{}], "terrain": {}, "ambience_bed": "a_0")",
      kObject, kCloud, kLiner, kWell, kPylon, kHabitat, kCrack, kCover, kTerrain);
  // The rule table shows that doc(8) passes the rules, so the version-8 wrapper supplies enough
  // spawn points that only the extra keys are under test.
  auto first = parse_map_def(doc(8, extra));
  ASSERT_TRUE(first) << first.error();
  const std::string text = write_map_def(*first);
  auto again = parse_map_def(text);
  ASSERT_TRUE(again) << again.error() << "\n" << text;
  // Equality after a round trip shows that no field is lost or altered by writing.
  EXPECT_EQ(*again, *first);
  // Writing the re-read map gives the same bytes, so canonical text is a fixed point of
  // read-then-write.
  EXPECT_EQ(write_map_def(*again), text);
}

// Each change below touches one field of a different kind: an element of a list, an optional
// record, and an optional number.
TEST(MapWriting, EqualityIsFieldByField) {
  auto a = parse_map_def(doc(2, R"("sky": {"stars": {"seed": 1}})"));
  ASSERT_TRUE(a);
  MapDef b = *a;
  EXPECT_EQ(*a, b);
  // Index 1 exists because doc builds a map that passes the two-point spawn rule.
  b.spawn_points[1].team = 2;
  EXPECT_NE(*a, b);
  b = *a;
  // Clearing an optional that was set counts as a difference, even though an unset sky is valid.
  b.sky.reset();
  EXPECT_NE(*a, b);
  b = *a;
  b.dust_count = 900;
  EXPECT_NE(*a, b);
}

// ---- the rules and their order ----

struct RuleCase {
  // Uses std::string rather than const char*, because most cases are built at run time with doc
  // and fmt::format.
  std::string text;
  std::string error;  // empty: the map passes
};

TEST(MapRules, ApplyInTheirFixedOrder) {
  // Breaks two rules at once, version 0 and a single spawn point. The expected error is the
  // version one, which shows that the version is checked first.
  const std::string one_point = R"({"schema_version": 0, "name": "t", "spawn_points": [[[0, 0, 0], 0]]})";
  const std::string newer =
      "map: field 'schema_version' is newer than this game reads (update the game, or save the file at an older "
      "version)";
  // Only the prefix of the message. Each case appends the offending value, quoted and escaped,
  // followed by a closing parenthesis.
  const std::string bad_bed = "map: field 'ambience_bed' must be 1 to 64 characters of a-z, 0-9 and _ (it is ";
  // The message names the first object that uses a model field, by its index.
  const std::string object_gate =
      "map: objects[1] uses variant, orientation_deg or tint, which need \"schema_version\": 2";
  const std::string hollow_gate = "map: 'hollow' and 'liners' need \"schema_version\": 3";
  const std::string well_gate = "map: 'well' and 'wreck' need \"schema_version\": 4";
  // The tint alone makes this object need version 2.
  const std::string tinted = R"({"kind": "asteroid", "position": [0, 0, 0], "radius_m": 50, "tint": 0.5})";
  const std::string hollow = R"({"kind": "station", "position": [0, 0, 0], "radius_m": 50, "hollow": false})";
  // The plain object comes first and the tinted one second, so the gate must report objects[1].
  const std::string objects = fmt::format(R"("objects": [{}, {}])", kObject, tinted);
  // Teams 0, 1, 0: entries 0 and 2 are invalid, so the expected error names index 0 as the first
  // bad record.
  const std::string capitals_bad_0_and_2 =
      R"("capitals": [["a", 0, [0, 0, 0]], ["b", 1, [0, 0, 0]], ["c", 0, [0, 0, 0]]])";
  // Most cases combine two faults and expect the one checked earlier. Accepted versions run from 1
  // to 8. For bounds, the band must be strictly below half the smallest side: with a 400 m side
  // the limit is 200, so 199.9 passes and 200 fails. A negative zero passes as "zero or more". Per
  // capital, corridor_length_m is checked before hold_s, and hold_s before the team. A positional
  // object written with null model fields counts as having none.
  const RuleCase cases[] = {
      // The format version comes first, then the spawn count.
      {doc(0), "map: field 'schema_version' must be 1 or more"},
      {doc(9), newer},
      {doc(4294967295u), newer},
      {one_point, "map: field 'schema_version' must be 1 or more"},
      {doc(8), ""},
      {R"({"name": "t", "spawn_points": [[[0, 0, 0], 0]], "bounds": [0, 0, 0]})",
       "map: field 'spawn_points' needs at least 2 points"},
      // Bounds: sides, warning band, countdown.
      {doc(1, R"("bounds": [0, 1000, 400, -1, 0])"),
       "map: bounds width_m, depth_m and height_m must be positive numbers"},
      {doc(1, R"("bounds": [1000, 1000, 400, 199.9])"), ""},
      {doc(1, R"("bounds": [1000, 1000, 400, 200])"),
       "map: bounds.warning_m must be zero or more and less than half the smallest side"},
      {doc(1, R"("bounds": [1000, 1000, 400, 0])"), ""},
      {doc(1, R"("bounds": [1000, 1000, 400, -0.0])"), ""},
      {doc(1, R"("bounds": [1000, 1000, 400, -1, 0])"),
       "map: bounds.warning_m must be zero or more and less than half the smallest side"},
      {doc(1, R"("bounds": [500, 500, 500])"),
       "map: bounds.warning_m must be zero or more and less than half the smallest side"},
      {doc(1, R"("bounds": [1000, 1000, 1000, 300, 0])"), "map: bounds.countdown_s must be a positive number"},
      {doc(1, R"("bounds": [1000, 1000, 1000, 300, 0], )" + objects), "map: bounds.countdown_s must be a positive number"},
      // Objects: the model fields need version 2; null is the same as absent.
      {doc(1, objects), object_gate},
      {doc(1, fmt::format(R"("objects": [{}, ["debris", [0, 0, 0], 5, "hull"]])", kObject)), object_gate},
      {doc(1, fmt::format(R"("objects": [{}, ["debris", [0, 0, 0], 5, null, null, null, null]])", kObject)), ""},
      {doc(2, objects), ""},
      // Hollow objects and liners need version 3; objects are looked at before the hollow flag.
      {doc(1, fmt::format(R"("objects": [{}, {}], "liners": [{}])", hollow, tinted, kLiner)),
       "map: objects[1] uses variant, orientation_deg or tint, which need \"schema_version\": 2"},
      {doc(2, fmt::format(R"("objects": [{}])", hollow)), hollow_gate},
      {doc(2, fmt::format(R"("liners": [{}])", kLiner)), hollow_gate},
      {doc(3, fmt::format(R"("objects": [{}], "liners": {})", hollow, list_of(16000, kLiner))), ""},
      {doc(3, fmt::format(R"("liners": {})", list_of(16001, kLiner))), "map: field 'liners' must have 16000 or fewer"},
      // ambience_bed needs no version and comes before dust_count.
      {doc(1, R"("ambience_bed": "deep_space_2")"), ""},
      {doc(1, fmt::format(R"("ambience_bed": "{}")", std::string(64, 'a'))), ""},
      {doc(1, fmt::format(R"("ambience_bed": "{}")", std::string(65, 'a'))),
       bad_bed + "\"" + std::string(65, 'a') + "\")"},
      {doc(1, R"("ambience_bed": "Deep", "dust_count": 5)"), bad_bed + "\"Deep\")"},
      {doc(1, R"("ambience_bed": "")"), bad_bed + "\"\")"},
      {doc(1, R"("ambience_bed": "a\"b\\c\n")"), bad_bed + R"("a\"b\\c\n"))"},
      // dust_count: version 2, at most 20000; it comes before the clouds.
      {doc(1, R"("dust_count": 0)"), "map: field 'dust_count' needs \"schema_version\": 2"},
      {doc(2, R"("dust_count": 20000)"), ""},
      {doc(2, R"("dust_count": 20001)"), "map: field 'dust_count' must be 20000 or fewer"},
      {doc(1, fmt::format(R"("dust_count": 1, "clouds": [{}])", kCloud)),
       "map: field 'dust_count' needs \"schema_version\": 2"},
      // Clouds: version before count.
      {doc(1, fmt::format(R"("clouds": {})", list_of(65, kCloud))), "map: field 'clouds' needs \"schema_version\": 2"},
      {doc(2, fmt::format(R"("clouds": {})", list_of(65, kCloud))), "map: field 'clouds' must have 64 or fewer"},
      {doc(2, fmt::format(R"("clouds": {})", list_of(64, kCloud))), ""},
      {doc(1, fmt::format(R"("clouds": [{}], "well": {})", kCloud, kWell)),
       "map: field 'clouds' needs \"schema_version\": 2"},
      // Well and wreck: version 4, tested before the pylons.
      {doc(3, R"("wreck": {})"), well_gate},
      {doc(3, fmt::format(R"("black_hole": {})", kWell)), well_gate},
      {doc(4, fmt::format(R"("well": {}, "wreck": {{}})", kWell)), ""},
      {doc(3, fmt::format(R"("well": {}, "pylons": [{}])", kWell, kPylon)), well_gate},
      // Pylons: version 5 before the count of 64.
      {doc(4, fmt::format(R"("pylons": {})", list_of(65, kPylon))), "map: 'pylons' need \"schema_version\": 5"},
      {doc(5, fmt::format(R"("pylons": {})", list_of(65, kPylon))), "map: pylons holds at most 64 towers"},
      {doc(5, fmt::format(R"("pylons": {})", list_of(64, kPylon))), ""},
      {doc(6, fmt::format(R"("pylons": {}, "cover": [{}])", list_of(65, kPylon), kCover)),
       "map: pylons holds at most 64 towers"},
      // Cover clouds: version 7 before the count of 64, and before the crack.
      {doc(6, fmt::format(R"("cover": [{}])", kCover)), "map: 'cover' needs \"schema_version\": 7"},
      {doc(7, fmt::format(R"("cover": {})", list_of(65, kCover))), "map: 'cover' holds at most 64 clouds"},
      {doc(7, fmt::format(R"("cover": {})", list_of(64, kCover))), ""},
      {doc(5, fmt::format(R"("cover": [{}], "crack": {})", kCover, kCrack)), "map: 'cover' needs \"schema_version\": 7"},
      // Crack (6) before terrain (8) before habitat (5).
      {doc(5, fmt::format(R"("crack": {})", kCrack)), "map: 'crack' needs \"schema_version\": 6"},
      {doc(5, fmt::format(R"("crack": {}, "terrain": {})", kCrack, kTerrain)), "map: 'crack' needs \"schema_version\": 6"},
      {doc(7, fmt::format(R"("terrain": {}, "habitat": {})", kTerrain, kHabitat)),
       "map: 'terrain' needs \"schema_version\": 8"},
      {doc(4, fmt::format(R"("habitat": {})", kHabitat)), "map: 'habitat' needs \"schema_version\": 5"},
      {doc(5, fmt::format(R"("habitat": {})", kHabitat)), ""},
      {doc(4, fmt::format(R"("habitat": {}, {})", kHabitat, capitals_bad_0_and_2)),
       "map: 'habitat' needs \"schema_version\": 5"},
      // Capital spawns, last: the deck overrides before the team, the first bad record wins.
      {doc(1, capitals_bad_0_and_2), "map: capitals[0] needs a team from 1 and finite numbers"},
      {doc(1, R"("capitals": [["a", 1, [0, 0, 0]], ["b", 1, [0, 0, 0]], ["c", 0, [0, 0, 0]]])"),
       "map: capitals[2] needs a team from 1 and finite numbers"},
      {doc(1, R"("capitals": [{"ship": "a", "team": 0, "position": [0, 0, 0], "hold_s": 0}])"),
       "map: capitals[0] hold_s must be above 0"},
      {doc(1, R"("capitals": [{"ship": "a", "team": 0, "position": [0, 0, 0], "corridor_length_m": -5, "hold_s": 0}])"),
       "map: capitals[0] corridor_length_m must be above 0"},
      {doc(1, R"("capitals": [{"ship": "a", "team": 3, "position": [0, 0, 0], "corridor_length_m": 0.5, "hold_s": 1e-9}])"),
       ""},
  };
  // An empty error means the case must be accepted. Otherwise it must be refused with exactly that
  // text.
  for (const RuleCase& c : cases) {
    auto m = parse_map_def(c.text);
    // Lists built by list_of can run to thousands of records, so the echoed input is cut at 300
    // characters.
    const std::string shown = c.text.size() > 300 ? c.text.substr(0, 300) + "..." : c.text;
    if (c.error.empty()) {
      EXPECT_TRUE(m) << m.error() << "\n" << shown;
    } else {
      // An accepted map is compared as the text "(accepted)", so the failure shows both outcomes
      // as strings.
      EXPECT_EQ(m ? std::string("(accepted)") : m.error(), c.error) << shown;
    }
  }
}

// The writer does not raise the version: a map read at 1 or 5 is written back at the same number,
// even though the newest readable version is 8.
TEST(MapRules, AbsentVersionIsOneAndStaysAsRead) {
  auto m = parse_map_def(R"({"name": "t", "spawn_points": [[[0, 0, 0], 0], [[1, 0, 0], 0]]})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->schema_version, 1u);
  EXPECT_NE(write_map_def(*m).find("\"schema_version\": 1,"), std::string::npos);
  auto v5 = parse_map_def(doc(5));
  ASSERT_TRUE(v5);
  EXPECT_NE(write_map_def(*v5).find("\"schema_version\": 5,"), std::string::npos);
}

// ---- spawn and bounds rules on values no document can spell ----

TEST(SpawnRules, RefuseNonFiniteNumbers) {
  // None of these values can be written in a JSON document, so the check functions are called
  // directly with built records.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A facing of -720 and a team of 255 pass, so the spawn check tests only that the numbers are
  // finite, not their range. The second argument is the index used in the message.
  EXPECT_TRUE(check_spawn_point({{1, 2, 3}, -720, 255}, 0));
  EXPECT_EQ(check_spawn_point({{1, nan, 3}, 0, 0}, 4).error(), "map: spawn_points[4] must be finite numbers");
  EXPECT_EQ(check_spawn_point({{1, 2, 3}, inf, 0}, 0).error(), "map: spawn_points[0] must be finite numbers");

  // A non-finite position gets the same message as a bad team, because both are tested by one
  // check.
  EXPECT_EQ(check_capital_spawn({"a", 1, {0, 0, -inf}, 0, false, std::nullopt, std::nullopt}, 7).error(),
            "map: capitals[7] needs a team from 1 and finite numbers");
  EXPECT_EQ(check_capital_spawn({"a", 1, {0, 0, 0}, nan, false, std::nullopt, std::nullopt}, 0).error(),
            "map: capitals[0] needs a team from 1 and finite numbers");
  // An infinite corridor length is refused with the "above 0" message, so that check also rejects
  // non-finite values.
  EXPECT_EQ(check_capital_spawn({"a", 1, {0, 0, 0}, 0, false, inf, std::nullopt}, 1).error(),
            "map: capitals[1] corridor_length_m must be above 0");
  // NaN fails "above 0" as well, since every comparison with NaN is false.
  EXPECT_EQ(check_capital_spawn({"a", 1, {0, 0, 0}, 0, false, std::nullopt, nan}, 1).error(),
            "map: capitals[1] hold_s must be above 0");

  // These expected messages are the same texts the rule table checks for documents.
  const std::string sides = "map: bounds width_m, depth_m and height_m must be positive numbers";
  const std::string band = "map: bounds.warning_m must be zero or more and less than half the smallest side";
  // A non-finite side fails the sides check before the band or countdown is looked at.
  EXPECT_EQ(check_bounds({inf, 1000, 1000}).error(), sides);
  EXPECT_EQ(check_bounds({1000, nan, 1000}).error(), sides);
  // A NaN or infinite warning band fails the band test rather than passing it.
  EXPECT_EQ(check_bounds({1000, 1000, 1000, nan}).error(), band);
  EXPECT_EQ(check_bounds({1000, 1000, 1000, inf}).error(), band);
  // With a valid band of 300 the countdown is reached, and both infinity and NaN are refused
  // there.
  EXPECT_EQ(check_bounds({1000, 1000, 1000, 300, inf}).error(), "map: bounds.countdown_s must be a positive number");
  EXPECT_EQ(check_bounds({1000, 1000, 1000, 300, nan}).error(), "map: bounds.countdown_s must be a positive number");
}

// ---- loading ----

const fs::path kFixtures = fs::path(HV_TEST_FIXTURES) / "maps";

// Both folders are passed in. The mods folder is searched first, and its file wins whatever format
// it is in.
TEST(MapLoad, ModsFolderShadowsDataFolderWhateverItsForm) {
  const fs::path mods = kFixtures / "mods";
  const fs::path data = kFixtures / "data";
  auto modded = load_map(data, mods, "modded");
  ASSERT_TRUE(modded) << modded.error();
  EXPECT_EQ(modded->name, "modded (mods)");

  // The mods folder holds only a ".map" file for "shadowed": it is the one read, not the data
  // folder's JSON. That file has no name line, so its refusal shows which file was chosen.
  auto shadowed = load_map(data, mods, "shadowed");
  // The error begins with the chosen file's path followed by ": map", which is how these tests
  // tell which file was read.
  ASSERT_FALSE(shadowed);
  EXPECT_TRUE(shadowed.error().starts_with((mods / "maps" / "shadowed.map").string() + ": map")) << shadowed.error();

  // Without a mods folder, the same name resolves to the data folder's copy.
  auto without_mods = load_map(data, std::nullopt, "shadowed");
  ASSERT_TRUE(without_mods) << without_mods.error();
  EXPECT_EQ(without_mods->name, "shadowed (data)");
}

// Within one folder, a .json file is chosen over a .map file of the same name.
TEST(MapLoad, JsonShadowsTheMapFormInOneFolder) {
  auto both = load_map(kFixtures / "data", kFixtures / "mods", "both");
  ASSERT_TRUE(both) << both.error();
  EXPECT_EQ(both->name, "both (json)");
  // find_map_file returns the path it would read, and nullopt when no candidate exists.
  EXPECT_EQ(find_map_file("both", kFixtures / "data"), kFixtures / "data" / "maps" / "both.json");
  EXPECT_EQ(find_map_file("nowhere", kFixtures / "data"), std::nullopt);
}

// A map that reads but breaks a rule has its error prefixed with the file's path and a colon.
TEST(MapLoad, RuleFailuresNameTheFile) {
  const fs::path data = kFixtures / "data";
  auto broken = load_map(data, std::nullopt, "broken");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(),
            (data / "maps" / "broken.json").string() + ": map: field 'spawn_points' needs at least 2 points");
}

// Even though a mods folder is given and .map files are also searched, the not-found message names
// only the data folder's .json path.
TEST(MapLoad, MissingMapNamesTheDataFoldersJsonPath) {
  const fs::path data = kFixtures / "data";
  auto missing = load_map(data, kFixtures / "mods", "nowhere");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            fmt::format("map 'nowhere': {}: No such file or directory", (data / "maps" / "nowhere.json").string()));
}

// Builds on the folder fixture, whose data(), mods(), root_ and write() are used by the tests
// below.
class TempMaps : public map_testing::MapFolders {
 protected:
  // Produces a minimal map that passes the rules and carries a recognisable name, so a successful
  // load shows which file was read. The doubled braces are literal braces for fmt.
  static std::string map_named(std::string_view name) {
    return fmt::format(R"({{"name": "{}", "spawn_points": [[[0, 0, 0], 0], [[1, 0, 0], 0]]}})", name);
  }
};

TEST_F(TempMaps, LookupOrderIsModsJsonModsMapDataJsonDataMap) {
  write(mods() / "maps" / "x.json", map_named("mods json"));
  // This .map text is refused by the loader, so a load that reaches it fails with this file's path
  // as the prefix.
  write(mods() / "maps" / "x.map", "grid: 2x2\n");
  write(data() / "maps" / "x.json", map_named("data json"));
  write(data() / "maps" / "x.map", "grid: 2x2\n");

  auto m = load_map(data(), mods(), "x");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->name, "mods json");

  fs::remove(mods() / "maps" / "x.json");
  m = load_map(data(), mods(), "x");
  ASSERT_FALSE(m);
  EXPECT_TRUE(m.error().starts_with((mods() / "maps" / "x.map").string() + ": map")) << m.error();

  fs::remove(mods() / "maps" / "x.map");
  m = load_map(data(), mods(), "x");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->name, "data json");

  fs::remove(data() / "maps" / "x.json");
  m = load_map(data(), mods(), "x");
  ASSERT_FALSE(m);
  EXPECT_TRUE(m.error().starts_with((data() / "maps" / "x.map").string() + ": map")) << m.error();

  fs::remove(data() / "maps" / "x.map");
  m = load_map(data(), mods(), "x");
  ASSERT_FALSE(m);
  // With every candidate gone, the message names the data folder's .json path, not the last place
  // searched.
  EXPECT_EQ(m.error(), fmt::format("map 'x': {}: No such file or directory", (data() / "maps" / "x.json").string()));
}

// Each name must be refused by the name check before any file lookup, even when a file exists
// where the name would lead.
TEST_F(TempMaps, RefusesNamesThatAreNotPlainBeforeLookingForThem) {
  // A map outside the maps folders that a steered path would reach.
  write(root_ / "secret.json", map_named("secret"));
  // From data/maps, a name of "../secret" would resolve to this file, so its presence shows the
  // refusal is not simply a failed lookup.
  write(data() / "secret.json", map_named("secret"));
  // A name with a control character would break (or forge) the log line that names it.
  write(data() / "maps" / "x\ny.json", map_named("x"));
  // Covers empty and dot names, separators of both kinds, an absolute path, and control
  // characters, including DEL and a multi-byte one. The embedded NUL needs the explicit length of
  // 3, because constructing from the literal alone would stop at the NUL.
  const std::string names[] = {"", "../secret", "..", ".", ".hidden", "sub/x", "sub\\x", std::string("x\0y", 3),
                               (root_ / "secret").string(), "x\ny", "x\x1b[2J", "x\xc2\x85y", "x\x7fy"};
  for (const std::string& name : names) {
    auto m = load_map(data(), mods(), name);
    ASSERT_FALSE(m) << name;
    // The refused name is echoed through escape_control_chars, so the message stays on a single
    // line.
    EXPECT_EQ(m.error(), fmt::format("map '{}': not a plain map name", hv::escape_control_chars(name)));
    // The search set is built with an explicit length so that it includes the NUL. No raw newline,
    // escape, NUL or DEL may remain in the message.
    EXPECT_EQ(m.error().find_first_of(std::string("\n\x1b\0\x7f", 4)), std::string::npos) << m.error();
    // find_map_file applies the same name check and returns nullopt, rather than a path, for every
    // one of these names.
    EXPECT_EQ(find_map_file(name, data()), std::nullopt) << name;
  }
}

TEST_F(TempMaps, UnreadableFilesFailWithTheSystemsText) {
  // A lone 0xE9 byte is not valid UTF-8, so the read fails before any JSON parsing happens.
  write(data() / "maps" / "latin1.json", "{\"name\": \"caf\xe9\", \"spawn_points\": []}");
  auto m = load_map(data(), std::nullopt, "latin1");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), fmt::format("map 'latin1': {}: stream did not contain valid UTF-8",
                                   (data() / "maps" / "latin1.json").string()));

  // A directory carrying a map's file name is found by the lookup, and then fails with the
  // system's "Is a directory" text.
  fs::create_directory(data() / "maps" / "folder.json");
  m = load_map(data(), std::nullopt, "folder");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), fmt::format("map 'folder': {}: Is a directory", (data() / "maps" / "folder.json").string()));

  // Refused by its size before anything is read or allocated (the file is sparse).
  const fs::path huge = data() / "maps" / "huge.json";
  write(huge, "{");
  // One byte over kMaxMapFileBytes is the smallest size refused. The message states that limit as
  // 64 MiB.
  fs::resize_file(huge, kMaxMapFileBytes + 1);
  m = load_map(data(), std::nullopt, "huge");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), fmt::format("map 'huge': {}: the file is larger than 64 MiB", huge.string()));
}

TEST_F(TempMaps, AcceptsValidUtf8AndRefusesMalformedSequences) {
  // Overlong, surrogate, beyond U+10FFFF, truncated and stray continuation bytes.
  const char* bad[] = {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "\x80"};
  for (const char* b : bad) {
    // The spawn list here is empty and would also break the two-point rule. The expected UTF-8
    // error shows that decoding fails first.
    write(data() / "maps" / "u.json", fmt::format(R"({{"name": "{}", "spawn_points": []}})", b));
    auto m = load_map(data(), std::nullopt, "u");
    ASSERT_FALSE(m);
    EXPECT_TRUE(m.error().ends_with("stream did not contain valid UTF-8")) << m.error();
  }
  // Well-formed sequences of two, three and four bytes must read without error.
  write(data() / "maps" / "u.json", map_named("\xc3\xa9\xe2\x82\xac\xf0\x9f\x9a\x80"));
  auto m = load_map(data(), std::nullopt, "u");
  ASSERT_TRUE(m) << m.error();
  // The name comes back byte for byte, unchanged by the reader.
  EXPECT_EQ(m->name, "\xc3\xa9\xe2\x82\xac\xf0\x9f\x9a\x80");
}

// ---- the game's own maps ----

// Every file the game ships under maps/ is read by the loader that reads it in a match: a map by
// load_map under its own name (so no other file shadows it), a heightfield as the terrain of the map
// that names it. A file of any other kind has no loader and no place there.
TEST(ShippedMaps, EveryFileLoadsThroughItsLoader) {
  // Uses the source tree's own data folder, not a fixture, so these tests check the maps as
  // shipped.
  const fs::path data = fs::path(HV_SOURCE_DIR) / "data";
  std::vector<fs::path> files;
  // directory_iterator gives no fixed order, so the paths are sorted to make failures appear in a
  // stable order.
  for (const fs::directory_entry& entry : fs::directory_iterator(data / "maps")) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::set<fs::path> heightfields_read;
  size_t maps = 0;
  for (const fs::path& file : files) {
    const std::string ext = file.extension().string();
    // The first pass loads maps only, so the set of heightfields they name is complete before any
    // .hvhf file is judged.
    if (ext != ".json" && ext != ".map") continue;
    ++maps;
    const std::string name = file.stem().string();
    // The lookup for this file's stem must land on this very file. A .map beside a .json of the
    // same stem would fail here, because the .json shadows it.
    EXPECT_EQ(find_map_file(name, data), file);
    auto m = load_map(data, std::nullopt, name);
    EXPECT_TRUE(m) << file << ": " << m.error();
    // heightfield_path takes the map's own file path, and the result is compared as a path with
    // the files listed in the folder.
    if (m && m->terrain) heightfields_read.insert(heightfield_path(file, *m->terrain));
  }
  // The second pass judges every file that is not a map: a heightfield must be used by some map,
  // and any other kind fails.
  for (const fs::path& file : files) {
    const std::string ext = file.extension().string();
    if (ext == ".json" || ext == ".map") continue;
    if (ext == ".hvhf") {
      EXPECT_TRUE(heightfields_read.contains(file)) << file << " is the terrain of no shipped map";
      continue;
    }
    ADD_FAILURE() << file << ": no loader reads this kind of file";
  }
  // A floor on the number of maps, so an empty or misread folder cannot pass with no files
  // checked.
  EXPECT_GE(maps, 6u);
}

// Each shipped map's name field must equal its file name. It must also survive a write and re-read
// unchanged.
TEST(ShippedMaps, LoadAndReadBackEqual) {
  const fs::path data = fs::path(HV_SOURCE_DIR) / "data";
  for (const char* name : {"arena", "duel", "spindle", "event_horizon", "the_seam_rift", "palisade"}) {
    auto m = load_map(data, std::nullopt, name);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->name, name);
    auto again = parse_map_def(write_map_def(*m));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *m) << name;

    // Both sides of a team match have somewhere to spawn, inside the play box.
    ASSERT_TRUE(m->bounds) << name;
    // Indexed by team. Only teams 0 to 2 are recorded, and the `< 3` guard keeps a larger team
    // from writing past the array.
    bool side[3] = {false, false, false};
    for (const SpawnPoint& p : m->spawn_points) {
      if (p.team < 3) side[p.team] = true;
      // Each axis is measured against its own half-extent minus the warning band. x uses width, y
      // uses height and z uses depth: with width 4000 and warning 300, |x| may be at most 1700.
      EXPECT_LE(std::abs(p.position[0]), m->bounds->width_m / 2 - m->bounds->warning_m) << name;
      EXPECT_LE(std::abs(p.position[1]), m->bounds->height_m / 2 - m->bounds->warning_m) << name;
      EXPECT_LE(std::abs(p.position[2]), m->bounds->depth_m / 2 - m->bounds->warning_m) << name;
      // Nobody starts inside a rock or close enough to hit it before turning.
      for (const MapObject& o : m->objects) {
        const double dx = p.position[0] - o.position[0], dy = p.position[1] - o.position[1],
                     dz = p.position[2] - o.position[2];
        // Centre-to-centre distance must exceed the object's radius plus 150 m, so a point 149 m
        // outside a 50 m rock fails.
        EXPECT_GT(std::sqrt(dx * dx + dy * dy + dz * dz), o.radius_m + 150.0) << name;
      }
    }
    // Team 0 is recorded but not required. Only teams 1 and 2 must each have a point.
    EXPECT_TRUE(side[1] && side[2]) << name;
  }
}

// A pylon fence is lethal: no spawn point stands within 300 m of a beam or of a tower's column.
TEST(ShippedMaps, PylonFencesKeepClearOfTheSpawnPoints) {
  const fs::path data = fs::path(HV_SOURCE_DIR) / "data";
  auto m = load_map(data, std::nullopt, "palisade");
  ASSERT_TRUE(m) << m.error();
  // The beams are built by the same function used in play, so this tests the fence as it is
  // actually built.
  const std::vector<BeamSegment> beams = pylon_beam_links(m->pylons);
  ASSERT_EQ(beams.size(), 2 * m->pylons.size());  // a closed fence: every pylon sends to the next
  // Projects p onto the segment and clamps t to [0, 1], so points beyond an end measure to that
  // end. For a = (0,0,0), b = (10,0,0) and p = (15,3,0), t = 1.5 is clamped to 1, giving a
  // distance of √34 ≈ 5.83 to b.
  const auto distance_to_segment = [](const Vec3& p, const Vec3& a, const Vec3& b) {
    const Vec3 ab = vsub(b, a);
    const double t = std::clamp(vdot(vsub(p, a), ab) / vdot(ab, ab), 0.0, 1.0);
    return vlength(vsub(p, vadd(a, vscale(ab, t))));
  };
  for (const SpawnPoint& s : m->spawn_points) {
    for (const BeamSegment& beam : beams) EXPECT_GT(distance_to_segment(s.position, beam.a, beam.b), 300.0);
    for (const PylonDef& p : m->pylons) {
      // The tower columns are measured through their obstacle spheres, each of which needs 300 m
      // beyond its own radius.
      for (const ObstacleSphere& o : pylon_obstacle_spheres(p)) {
        EXPECT_GT(vlength(vsub(s.position, o.centre)), o.radius_m + 300.0);
      }
    }
  }
}

// An orbiting wreck never passes through a spawn point: over a whole revolution every piece it
// is drawn with and every proxy sphere it collides with keeps 150 m beyond its radius from each
// point, and it stays inside the play box.
TEST(ShippedMaps, OrbitingWrecksKeepClearOfTheSpawnPoints) {
  // Only the spindle map is checked, and it must have both a wreck and bounds for this test to
  // mean anything.
  const fs::path data = fs::path(HV_SOURCE_DIR) / "data";
  auto m = load_map(data, std::nullopt, "spindle");
  ASSERT_TRUE(m) << m.error();
  ASSERT_TRUE(m->wreck && m->bounds);
  const WreckDef& w = *m->wreck;
  // Holds both the drawn pieces and the collision proxies, each as a local-frame centre and a
  // radius, so every pose test below covers both.
  std::vector<std::pair<std::array<double, 3>, double>> parts;  // local centre, radius
  for (const WreckPiece& piece : w.pieces) parts.push_back({piece.offset_m, piece.radius_m});
  for (uint32_t i = 0; i < w.proxy_count; ++i) {
    // Proxies are spaced evenly along local x from proxy_start_m across length_m. With 5 proxies,
    // t is 0, 0.25, 0.5, 0.75 and 1, and a single proxy sits at the midpoint.
    const double t = w.proxy_count < 2 ? 0.5 : static_cast<double>(i) / (w.proxy_count - 1);
    parts.push_back({{w.proxy_start_m + t * w.length_m, 0.0, 0.0}, w.proxy_radius_m});
  }
  ASSERT_FALSE(parts.empty());
  // Samples the pose 720 times over one period.
  constexpr int kSteps = 720;
  for (int step = 0; step < kSteps; ++step) {
    // w.period_s is multiplied by step first, so the time is computed in double and never by
    // integer division.
    const WreckPose pose = wreck_pose_at(w, w.period_s * step / kSteps);
    // The four rotation components are copied into the quaternion in the same order the pose
    // stores them.
    const Quat q{pose.rotation[0], pose.rotation[1], pose.rotation[2], pose.rotation[3]};
    for (const auto& [local, radius] : parts) {
      // The world centre is the pose position plus the local offset rotated by the pose.
      const Vec3 c = vadd(pose.position, quat_rotate(q, local));
      for (int k = 0; k < 3; ++k) {
        // Axis 0 uses width, axis 1 height and axis 2 depth, the same pairing as the spawn-point
        // check.
        const double half = k == 0 ? m->bounds->width_m / 2 : k == 1 ? m->bounds->height_m / 2 : m->bounds->depth_m / 2;
        // The whole sphere, not just its centre, must stay within the box.
        EXPECT_LE(std::abs(c[k]) + radius, half) << "step " << step << " axis " << k;
      }
      for (const SpawnPoint& p : m->spawn_points) {
        EXPECT_GT(vlength(vsub(c, p.position)), radius + 150.0) << "step " << step;
      }
      // Nor through the rocks of the spindle itself.
      for (const MapObject& o : m->objects) {
        // Hollow objects are skipped, since the wreck may pass inside them. An absent flag counts
        // as solid.
        if (o.hollow.value_or(false)) continue;
        // Here the clearance is only the sum of the two radii, with no margin beyond them.
        EXPECT_GT(vlength(vsub(c, o.position)), radius + o.radius_m) << "step " << step;
      }
    }
  }
}

}  // namespace
}  // namespace maps_map_test
}  // namespace hv::sim
