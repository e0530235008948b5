// The ship document: golden files read and written back byte for byte, the defaults of a document
// that gives only its required keys, the array form, and the reading failures of the ship and of
// its seven sub-records with their exact messages and positions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>

#include "hv_json/record.hpp"
#include "hv_json/value.hpp"
#include "hv_sim/defs/ship.hpp"
#include "hv_sim/tests/defs/support.hpp"

namespace hv::sim {
namespace defs_ship_def_test {
namespace {

using def_testing::read_error;
using def_testing::ship_fixture;

// Returns the reader's error text, or a marker when the text reads, so a case that should fail but
// reads shows the marker in the mismatch.
std::string ship_error(std::string_view text) {
  auto r = read_ship_def_document(text);
  if (r) return "(read without error)";
  return r.error();
}

// Reads a text that must be valid. The check is non-fatal and a default ShipDef is returned on
// failure, so the test goes on and its comparisons report the difference.
ShipDef read_ship(std::string_view text) {
  auto r = read_ship_def_document(text);
  EXPECT_TRUE(r.has_value()) << r.error();
  return r.value_or(ShipDef{});
}

// Only the 21 required keys, one per line after the opening brace.
constexpr std::string_view kMinimal = R"({
"id": "dart",
"name": "Dart",
"class": "fighter",
"length_m": 10,
"max_speed": 120,
"boost_speed": 180,
"boost_duration_s": 2,
"boost_cooldown_s": 5,
"acceleration": 40,
"brake_decel": 50,
"pitch_rate_dps": 90,
"yaw_rate_dps": 60,
"roll_rate_dps": 150,
"angular_response_s": 0.2,
"alignment_time_s": 1,
"max_shield": 100,
"max_hull": 80,
"shield_regen_per_s": 10,
"shield_regen_delay_s": 2.5,
"hit_radius_m": 6,
"hardpoints": []
})";

// kMinimal with one member put first.
std::string minimal_with(std::string_view member) {
  return "{" + std::string(member) + "," + std::string(kMinimal.substr(1));
}

// kMinimal without the line of one key (and without the comma it leaves when it was the last).
std::string minimal_without(std::string_view key) {
  std::string text(kMinimal);
  // Matching the newline, the quote and the colon along with the key finds the key only at the
  // start of its own line.
  const size_t at = text.find("\n\"" + std::string(key) + "\":");
  EXPECT_NE(at, std::string::npos) << key;
  const size_t end = text.find('\n', at + 1);
  // Removes from the newline before the key's line up to the next newline, which drops the whole
  // line and leaves 22 lines.
  text.erase(at, end - at);
  // Only hardpoints, the last member, leaves a comma before the closing brace. Removing it leaves
  // "hit_radius_m": 6,\n}, and that comma is erased.
  if (text[at - 1] == ',' && text.compare(at, 2, "\n}") == 0) text.erase(at - 1, 1);
  return text;
}

// Parameterized by the name of a golden file that ship_fixture reads.
class ShipFixture : public ::testing::TestWithParam<const char*> {};

// The fixture must be exactly what write_ship_def produces in key order, number style and
// indentation, and reading the written text must give an equal ShipDef.
TEST_P(ShipFixture, WritesBackByteForByteAndReadsBackEqual) {
  const std::string text = ship_fixture(GetParam());
  const ShipDef ship = read_ship(text);
  const std::string written = write_ship_def(ship);
  EXPECT_EQ(written, text);
  EXPECT_EQ(read_ship(written), ship);
}

INSTANTIATE_TEST_SUITE_P(Golden, ShipFixture, ::testing::Values("fighter.json", "carrier.json"));

// Checks values from each kind of field in the fighter fixture. These include strings with escaped
// quotes and non-ASCII bytes, an absent optional, fixed-length arrays, capsules and hardpoints by
// index, and the optional sub-records, with chaff and missiles present and capital absent.
TEST(ShipDefDocument, FighterFixtureReadsIntoTheRightFields) {
  const ShipDef s = read_ship(ship_fixture("fighter.json"));
  EXPECT_EQ(s.id, "kestrel");
  EXPECT_EQ(s.name, "Kestrel Mk \"\xe2\x85\xa1\"");
  EXPECT_EQ(s.ship_class, ShipClass::fighter);
  EXPECT_EQ(s.boost_acceleration, 85.0);
  EXPECT_FALSE(s.boost_alignment_time_s.has_value());
  EXPECT_EQ(s.drift_turn_scale, 1.35);
  EXPECT_EQ(s.capacitor_refill_s, (std::array<double, 5>{12.0, 8.0, 5.5, 4.0, 2.75}));
  ASSERT_EQ(s.hull_capsules.size(), 2u);
  EXPECT_EQ(s.hull_capsules[1].a, (std::array<double, 3>{-4.75, -0.2, 1.0}));
  EXPECT_EQ(s.hull_capsules[1].radius_m, 0.6);
  EXPECT_EQ(s.shield_radius_m, 7.0);
  EXPECT_EQ(s.eye_m, (std::array<double, 3>{0.0, 0.55, -2.1}));
  ASSERT_EQ(s.hardpoints.size(), 2u);
  EXPECT_EQ(s.hardpoints[1].offset_m[0], 2.4);
  EXPECT_EQ(s.operator_name, "\xc3\x86r\xc3\xb8 Yards");
  EXPECT_EQ(s.engine, (EngineSound{1.15, 0.8}));
  ASSERT_TRUE(s.eject.has_value());
  EXPECT_EQ(s.eject->pod, "escape_pod");
  EXPECT_EQ(s.eject->spin, -4.5);
  EXPECT_EQ(s.collision.shield_damage_frac_per_ms, 0.0025);
  EXPECT_EQ(s.collision.immunity_s, 0.4);
  EXPECT_EQ(s.slots.at("primary"), (std::vector<std::string>{"stock_guns", "heavy_barrels"}));
  ASSERT_TRUE(s.missiles.has_value());
  EXPECT_EQ(s.missiles->count, 6u);
  ASSERT_TRUE(s.chaff.has_value());
  EXPECT_EQ(s.chaff->count, 12u);
  EXPECT_EQ(s.chaff->decoy_min_m, 60.0);
  EXPECT_FALSE(s.capital.has_value());
}

// Reads kMinimal and checks defaults field by field, then fixes the whole written text. That text
// has two-space indentation, one member per line and a newline after the closing brace.
TEST(ShipDefDocument, RequiredKeysAloneTakeEveryDefault) {
  const ShipDef s = read_ship(kMinimal);
  EXPECT_EQ(s.schema_version, 1u);
  EXPECT_EQ(s.max_speed, 120.0);
  EXPECT_EQ(s.capacitor, 60.0);
  EXPECT_EQ(s.capacitor_refill_s, (std::array<double, 5>{10.0, 7.0, 5.0, 3.5, 2.5}));
  EXPECT_EQ(s.convergence_m, 150.0);
  EXPECT_EQ(s.engine, (EngineSound{1.0, 1.0}));
  // CollisionDef's aggregate order matches the collision keys as written below, so 20.0 is
  // graze_angle_deg and 0.5 is immunity_s.
  EXPECT_EQ(s.collision, (CollisionDef{20.0, 12.0, 0.002, 0.25, 0.6, 0.4, 0.1, 25.0, 3.0, 0.5}));
  EXPECT_TRUE(s.hull_capsules.empty() && s.shield_capsules.empty() && s.collision_capsules.empty());
  EXPECT_TRUE(s.slots.empty());
  EXPECT_FALSE(s.boost_acceleration || s.boost_alignment_time_s || s.shield_radius_m || s.eye_m);
  EXPECT_FALSE(s.mesh || s.cockpit || s.canopy || s.operator_name || s.eject);
  EXPECT_FALSE(s.missiles || s.chaff || s.capital);
  EXPECT_EQ(s.boost_turn_scale, 1.0);
  EXPECT_EQ(s.drift_alignment_s, 3.0);
  EXPECT_EQ(s.drift_drag, 25.0);
  EXPECT_EQ(s.drift_cost_per_s, 0.75);
  EXPECT_EQ(s.shield_restart_frac, 0.25);
  EXPECT_EQ(s.shield_transfer_per_s, 25.0);
  EXPECT_EQ(s.capacitor_regen_delay_s, 0.25);

  // Whole numbers gain their ".0", every default is written out, the optional boost alignment
  // time is written as null while the other optional values and the empty lists are left out,
  // and the empty hardpoint list stays.
  EXPECT_EQ(write_ship_def(s), R"({
  "schema_version": 1,
  "id": "dart",
  "name": "Dart",
  "class": "fighter",
  "length_m": 10.0,
  "max_speed": 120.0,
  "boost_speed": 180.0,
  "boost_duration_s": 2.0,
  "boost_cooldown_s": 5.0,
  "boost_alignment_time_s": null,
  "boost_turn_scale": 1.0,
  "drift_turn_scale": 0.0,
  "drift_min_speed": 0.0,
  "drift_alignment_s": 3.0,
  "drift_drag": 25.0,
  "drift_speed_floor": 0.0,
  "drift_cost_per_s": 0.75,
  "slow_turn_scale": 1.0,
  "acceleration": 40.0,
  "brake_decel": 50.0,
  "pitch_rate_dps": 90.0,
  "yaw_rate_dps": 60.0,
  "roll_rate_dps": 150.0,
  "angular_response_s": 0.2,
  "angular_accel_dps2": 0.0,
  "alignment_time_s": 1.0,
  "max_shield": 100.0,
  "max_hull": 80.0,
  "shield_regen_per_s": 10.0,
  "shield_regen_delay_s": 2.5,
  "shield_restart_frac": 0.25,
  "shield_restart_boost": 1.0,
  "shield_transfer_per_s": 25.0,
  "capacitor": 60.0,
  "capacitor_regen_delay_s": 0.25,
  "capacitor_resume_frac": 1.0,
  "capacitor_refill_s": [
    10.0,
    7.0,
    5.0,
    3.5,
    2.5
  ],
  "hit_radius_m": 6.0,
  "convergence_m": 150.0,
  "hardpoints": [],
  "engine": {
    "pitch": 1.0,
    "volume": 1.0
  },
  "collision": {
    "graze_angle_deg": 20.0,
    "graze_max_closing_ms": 12.0,
    "shield_damage_frac_per_ms": 0.002,
    "shield_damage_frac_cap": 0.25,
    "shield_restitution": 0.6,
    "hull_damage_per_ms": 0.4,
    "hull_restitution": 0.1,
    "ski_suction_ms2": 25.0,
    "ski_band_m": 3.0,
    "immunity_s": 0.5
  }
}
)");
}

TEST(ShipDefDocument, KeyOrderDoesNotMatterAndWritingRestoresDeclarationOrder) {
  // The same members, last first.
  std::vector<std::string> lines;
  // kMinimal opens with "{\n" and closes with "\n}", so dropping two bytes at each end leaves the
  // 21 member lines.
  std::string body(kMinimal.substr(2, kMinimal.size() - 4));
  std::stringstream ss(body);
  for (std::string line; std::getline(ss, line);) {
    // Commas are stripped so the new last member has none; they are added back between members
    // below.
    if (!line.empty() && line.back() == ',') line.pop_back();
    lines.push_back(line);
  }
  std::string reversed = "{";
  // k-- > 0 counts down from the last index to 0 without wrapping the unsigned size. Every member
  // but the one written last gets a comma.
  for (size_t k = lines.size(); k-- > 0;) reversed += lines[k] + (k ? ",\n" : "\n");
  reversed += "}";
  const ShipDef a = read_ship(kMinimal);
  const ShipDef b = read_ship(reversed);
  EXPECT_EQ(a, b);
  // Equal output from both texts shows that the writer follows declaration order, not the order
  // the keys were read in.
  EXPECT_EQ(write_ship_def(a), write_ship_def(b));
}

TEST(ShipDefDocument, OptionalValuesNullOrAbsentAndHowTheyAreWritten) {
  const ShipDef absent = read_ship(kMinimal);
  // A null for each of these optional fields reads the same as leaving the key out.
  const ShipDef nulls = read_ship(minimal_with(
      R"("boost_acceleration": null, "boost_alignment_time_s": null, "eye_m": null, "eject": null,)"
      R"( "mesh": null, "capital": null, "missiles": null)"));
  EXPECT_EQ(absent, nulls);
  const std::string text = write_ship_def(nulls);
  EXPECT_EQ(text.find("boost_acceleration"), std::string::npos);
  // Of these, only boost_alignment_time_s is written as null when empty; boost_acceleration and
  // eye_m are left out.
  EXPECT_NE(text.find("\"boost_alignment_time_s\": null,\n"), std::string::npos);
  EXPECT_EQ(text.find("eye_m"), std::string::npos);
}

TEST(ShipDefDocument, ClassNamesAndSlotsAreReadAsTheDocumentsSpellThem) {
  // An enum value may be a string, or an object with the variant as its only key and a null value.
  // class is removed first because it is required and a second one would be a duplicate.
  EXPECT_EQ(read_ship(minimal_without("class").insert(1, R"("class": {"capital": null},)")).ship_class,
            ShipClass::capital);
  EXPECT_EQ(read_ship(minimal_without("class").insert(1, R"("class": "frigate",)")).ship_class,
            ShipClass::frigate);

  // A slot name given twice keeps the later list; the writer puts the names in byte order.
  const ShipDef s = read_ship(minimal_with(
      R"("slots": {"shield": ["s1"], "primary": ["p1", "p2"], "shield": ["s2", "s3"]})"));
  EXPECT_EQ(s.slots.at("shield"), (std::vector<std::string>{"s2", "s3"}));
  const std::string text = write_ship_def(s);
  EXPECT_TRUE(text.ends_with(R"(
  "slots": {
    "primary": [
      "p1",
      "p2"
    ],
    "shield": [
      "s2",
      "s3"
    ]
  }
}
)")) << text;
}

// The reported length counts the leading fields given or defaulted before the first required one
// without a value. For [] schema_version has a default and id is required, so the length is 1.
TEST(ShipDefDocument, ArrayFormStopsAtTheFirstRequiredFieldWithoutAValue) {
  EXPECT_EQ(ship_error("[]"), "invalid length 1, expected struct ShipDef with 57 elements at line 1 column 2");
  // Fields 1 to 9; 10 to 19 have defaults, 20 (acceleration) is required.
  EXPECT_EQ(ship_error(R"([1, "dart", "Dart", "fighter", 10, 120, 180, 2, 5])"),
            "invalid length 19, expected struct ShipDef with 57 elements at line 1 column 50");

  // Fields 1 to 46 read, 47 to 57 at their defaults.
  const std::string fields_1_to_46 =
      R"([1, "dart", "Dart", "fighter", 10, 120, 180, 2, 5, null, null, 1, 0, 0, 3, 25, 0, 0.75, 1,)"
      R"( 40, 50, 90, 60, 150, 0.2, 0, 1, 100, 80, 10, 2.5, 0.25, 1, 25, 60, 0.25, 1,)"
      R"( [10, 7, 5, 3.5, 2.5], 6, [], [], [], null, 150, null, []])";
  // Position 46 is hardpoints, the last required field. Positions 40 to 42 are the three empty
  // capsule lists, and 43 and 45 (shield_radius_m and eye_m) take null as absent.
  EXPECT_EQ(read_ship(fields_1_to_46), read_ship(kMinimal));

  // 58 values: one more than the record has fields.
  std::string too_long = fields_1_to_46;
  // The closing bracket goes, then 11 values for fields 47 to 57 and one more are appended.
  too_long.pop_back();
  too_long += ", null, null, null, {}, null, null, {}, {}, null, null, null, 1]";
  // Refused at the first byte of the 58th value, the final 1.
  EXPECT_EQ(ship_error(too_long), "trailing characters at line 1 column " + std::to_string(too_long.size() - 1));
}

TEST(ShipDefDocument, ArrayFormHoldsTheKeysInDeclarationOrder) {
  // The fighter fixture rewritten as an array by the order of the field table reads back equal:
  // the positional order is the key order.
  const std::string text = ship_fixture("fighter.json");
  // The fixture is parsed as a plain JSON value so its members can be looked up by key.
  const auto value = hv::json::parse_value(text);
  ASSERT_TRUE(value.has_value()) << value.error();
  hv::json::Value::Array items;
  for (const hv::json::FieldSpec& f : json_record(hv::json::Tag<ShipDef>{}).fields()) {
    const hv::json::Value* v = value->find(f.key);
    // A key missing from the fixture becomes null, which reads as absent only for optional fields;
    // a null for a defaulted field is refused. This works because the fixture, being writer
    // output, holds every non-optional key.
    items.push_back(v ? *v : hv::json::Value());
  }
  // One item per field of the record's table: 57, the count the length messages also give.
  ASSERT_EQ(items.size(), 57u);
  EXPECT_EQ(read_ship(hv::json::write_compact(hv::json::Value(std::move(items)))), read_ship(text));
}

// The 57 keys in declaration order, as the unknown-field message for a ShipDef lists them.
constexpr std::string_view kShipKeys =
    "one of `schema_version`, `id`, `name`, `class`, `length_m`, `max_speed`, `boost_speed`, "
    "`boost_duration_s`, `boost_cooldown_s`, `boost_acceleration`, `boost_alignment_time_s`, "
    "`boost_turn_scale`, `drift_turn_scale`, `drift_min_speed`, `drift_alignment_s`, `drift_drag`, "
    "`drift_speed_floor`, `drift_cost_per_s`, `slow_turn_scale`, `acceleration`, `brake_decel`, "
    "`pitch_rate_dps`, `yaw_rate_dps`, `roll_rate_dps`, `angular_response_s`, `angular_accel_dps2`, "
    "`alignment_time_s`, `max_shield`, `max_hull`, `shield_regen_per_s`, `shield_regen_delay_s`, "
    "`shield_restart_frac`, `shield_restart_boost`, `shield_transfer_per_s`, `capacitor`, "
    "`capacitor_regen_delay_s`, `capacitor_resume_frac`, `capacitor_refill_s`, `hit_radius_m`, "
    "`hull_capsules`, `shield_capsules`, `collision_capsules`, `shield_radius_m`, `convergence_m`, "
    "`eye_m`, `hardpoints`, `mesh`, `cockpit`, `canopy`, `engine`, `operator`, `eject`, `collision`, "
    "`slots`, `missiles`, `chaff`, `capital`";

struct ShipCase {
  std::string text;
  std::string message;
};

TEST(ShipDefDocument, ObjectFormFailuresNameTheKeyAndPosition) {
  // kMinimal has 23 lines: the opening brace, 21 members and the closing brace. " x" after it puts
  // the x at column 3 of that line.
  const int last_line = 23;  // the closing brace of kMinimal
  const ShipCase cases[] = {
      // Keys are matched byte for byte.
      {minimal_with(R"("Id": "dart")"), "unknown field `Id`, expected " + std::string(kShipKeys) + " at line 1 column 5"},
      // A repeated key is refused before its value is read, even with an equal value.
      {minimal_with(R"("id": "dart", "id": "dart")"), "duplicate field `id` at line 1 column 19"},
      {minimal_with(R"("max_speed": "fast")"), "invalid type: string \"fast\", expected f64 at line 1 column 20"},
      // A null is a value of the wrong type for a field with a default.
      {minimal_with(R"("drift_drag": null)"), "invalid type: null, expected f64 at line 1 column 19"},
      {minimal_with(R"("schema_version": 1.0)"), "invalid type: floating point `1.0`, expected u32 at line 1 column 22"},
      {minimal_with(R"("schema_version": -1)"), "invalid value: integer `-1`, expected u32 at line 1 column 21"},
      {minimal_with(R"("schema_version": 4294967296)"),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 29"},
      {minimal_without("class").insert(1, R"("class": "Fighter",)"),
       "unknown variant `Fighter`, expected one of `fighter`, `corvette`, `frigate`, `capital` at line 1 column 19"},
      {minimal_without("class").insert(1, R"("class": 3,)"), "expected value at line 1 column 11"},
      {minimal_with(R"("capacitor_refill_s": [1, 2, 3, 4])"),
       "invalid length 4, expected an array of length 5 at line 1 column 35"},
      {minimal_with(R"("capacitor_refill_s": [1, 2, 3, 4, 5, 6])"),
       "invalid length 6, expected an array of length 5 at line 1 column 41"},
      {minimal_with(R"("eye_m": [0, 1])"), "invalid length 2, expected an array of length 3 at line 1 column 16"},
      {minimal_with(R"("eye_m": [0, 1, 2, 3])"), "invalid length 4, expected an array of length 3 at line 1 column 22"},
      {minimal_with(R"("slots": {"primary": [1]})"), "invalid type: integer `1`, expected a string at line 1 column 24"},
      {minimal_with(R"("slots": {"primary": "gun"})"),
       "invalid type: string \"gun\", expected a sequence at line 1 column 27"},
      {minimal_with(R"("hardpoints": {})"), "invalid type: map, expected a sequence at line 1 column 15"},
      // Every required key, the first absent one in declaration order reported at the end.
      {minimal_without("hardpoints"),
       "missing field `hardpoints` at line 22 column 1"},
      {minimal_without("class"), "missing field `class` at line 22 column 1"},
      {minimal_without("length_m"), "missing field `length_m` at line 22 column 1"},
      // A bad value is reported before an absent key.
      {minimal_without("id").insert(1, R"("max_hull": true,)"),
       "invalid type: boolean `true`, expected f64 at line 1 column 17"},
      {"\"dart\"", "invalid type: string \"dart\", expected struct ShipDef at line 1 column 6"},
      {"42", "invalid type: integer `42`, expected struct ShipDef at line 1 column 2"},
      {std::string(kMinimal) + " x", "trailing characters at line " + std::to_string(last_line) + " column 3"},
      {std::string(kMinimal.substr(0, 36)), "EOF while parsing a string at line 4 column 4"},
  };
  // Each case reads the whole text as a ShipDef and compares the full message, position included.
  for (const ShipCase& c : cases) EXPECT_EQ(ship_error(c.text), c.message) << c.text;
}

TEST(ShipDefDocument, NumbersAreWrittenShortestAndNonFiniteAsNull) {
  ShipDef s = read_ship(kMinimal);
  // These values test the shortest-form writer: 0.1 has no exact binary form, 1.5e20 and 1e-7 take
  // exponents, and -0.0 keeps its sign.
  s.length_m = 0.1;
  s.max_speed = 1.5e20;
  s.boost_speed = 1e-7;
  s.acceleration = -0.0;
  const std::string text = write_ship_def(s);
  EXPECT_NE(text.find("\"length_m\": 0.1,"), std::string::npos);
  EXPECT_NE(text.find("\"max_speed\": 1.5e20,"), std::string::npos);
  EXPECT_NE(text.find("\"boost_speed\": 1e-7,"), std::string::npos);
  EXPECT_NE(text.find("\"acceleration\": -0.0,"), std::string::npos);
  // Each written form reads back to the same double.
  EXPECT_EQ(read_ship(text), s);

  // A ship with a non-finite number never reads back equal: the editor will not save it.
  s.max_hull = std::numeric_limits<double>::infinity();
  const std::string bad = write_ship_def(s);
  EXPECT_NE(bad.find("\"max_hull\": null,"), std::string::npos);
  EXPECT_EQ(ship_error(bad), "invalid type: null, expected f64 at line 29 column 18");
}

TEST(ShipDefDocument, EqualityComparesNumbersAsNumbers) {
  ShipDef a = read_ship(kMinimal);
  ShipDef b = a;
  // -0.0 compares equal to 0.0 as a double, so the ships are equal even though the writer would
  // print the two differently.
  b.drift_min_speed = -0.0;
  EXPECT_EQ(a, b);
  a.length_m = std::nan("");
  b.length_m = a.length_m;
  EXPECT_NE(a, b);  // a NaN equals nothing, itself included
  b = read_ship(kMinimal);
  a = b;
  // The slots map takes part in equality too.
  a.slots["primary"] = {"x"};
  EXPECT_NE(a, b);
}

// ---- the seven sub-records, read on their own ----

struct RecordCase {
  // Reads the text as one sub-record type and returns the text to compare; each case uses
  // read_error instantiated for that type.
  std::string (*read)(std::string_view);
  std::string text;
  std::string message;
};

TEST(ShipSubRecords, ReadingFailuresGiveExactMessagesAndPositions) {
  // Length messages follow the ship's rule. MissileRack's [] reports 0 because weapon, its first
  // field, has no default, while EjectDef stops at mass_t, the fourth, giving 3. Extra array
  // elements are refused at the first extra one. A skipped unknown key's value is still parsed,
  // which is why the "x":[, case fails there.
  const RecordCase cases[] = {
      // HitCapsule: unknown keys are skipped, the rest is refused as elsewhere.
      {read_error<HitCapsule>, R"({"a":[0,0,0],"a":[0,0,0]})", "duplicate field `a` at line 1 column 16"},
      {read_error<HitCapsule>, R"({"a":[0,0,0],"b":[0,0,0]})", "missing field `radius_m` at line 1 column 25"},
      {read_error<HitCapsule>, R"([[0,0,0]])", "invalid length 1, expected struct HitCapsule with 3 elements at line 1 column 9"},
      {read_error<HitCapsule>, R"([[0,0,0],[0,0,0],1,2])", "trailing characters at line 1 column 20"},
      {read_error<HitCapsule>, R"({"a":[0,0,0],"b":[0,0],"radius_m":1})",
       "invalid length 2, expected an array of length 3 at line 1 column 22"},
      {read_error<HitCapsule>, R"({"a":[0,0,0],"x":[,"b":[0,0,0],"radius_m":1})", "expected value at line 1 column 19"},
      {read_error<HitCapsule>, "true", "invalid type: boolean `true`, expected struct HitCapsule at line 1 column 4"},
      // HardpointDef
      {read_error<HardpointDef>, R"({"weapon":"g","offset_m":[0,0,0],"label":"x"})",
       "unknown field `label`, expected `weapon` or `offset_m` at line 1 column 40"},
      {read_error<HardpointDef>, R"({"weapon":"g","weapon":"g"})", "duplicate field `weapon` at line 1 column 22"},
      {read_error<HardpointDef>, R"(["g"])", "invalid length 1, expected struct HardpointDef with 2 elements at line 1 column 5"},
      {read_error<HardpointDef>, R"({"weapon":5})", "invalid type: integer `5`, expected a string at line 1 column 11"},
      {read_error<HardpointDef>, R"({"offset_m":[0,0,0]})", "missing field `weapon` at line 1 column 20"},
      {read_error<HardpointDef>, R"({"weapon":"g","offset_m":[0,0,0,0]})",
       "invalid length 4, expected an array of length 3 at line 1 column 34"},
      {read_error<HardpointDef>, R"("g")", "invalid type: string \"g\", expected struct HardpointDef at line 1 column 3"},
      // EngineSound
      {read_error<EngineSound>, R"({"pitch":1,"gain":1})", "unknown field `gain`, expected `pitch` or `volume` at line 1 column 17"},
      {read_error<EngineSound>, R"({"pitch":1,"pitch":2})", "duplicate field `pitch` at line 1 column 18"},
      {read_error<EngineSound>, R"({"pitch":null})", "invalid type: null, expected f64 at line 1 column 13"},
      {read_error<EngineSound>, R"([1,1,1])", "trailing characters at line 1 column 6"},
      {read_error<EngineSound>, R"("loud")", "invalid type: string \"loud\", expected struct EngineSound at line 1 column 6"},
      // ChaffDef
      {read_error<ChaffDef>, R"({"count":1,"cooldown_s":1,"cloud_s":1,"offset_m":[0,0,0]})",
       "missing field `decoy_min_m` at line 1 column 57"},
      {read_error<ChaffDef>, R"({"cooldown_s":1,"cloud_s":1,"decoy_min_m":1})", "missing field `count` at line 1 column 44"},
      {read_error<ChaffDef>, R"({"cnt":1})",
       "unknown field `cnt`, expected one of `count`, `cooldown_s`, `cloud_s`, `decoy_min_m`, `offset_m` at line 1 column 6"},
      {read_error<ChaffDef>, R"({"count":2.5})", "invalid type: floating point `2.5`, expected u32 at line 1 column 12"},
      {read_error<ChaffDef>, R"({"count":"4"})", "invalid type: string \"4\", expected u32 at line 1 column 12"},
      {read_error<ChaffDef>, R"([1,1,1,1])", "invalid length 4, expected struct ChaffDef with 5 elements at line 1 column 9"},
      // MissileRack
      {read_error<MissileRack>, R"({"weapon":"m","count":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 24"},
      {read_error<MissileRack>, R"({"weapon":"m","count":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 32"},
      {read_error<MissileRack>, R"({"weapon":"m","count":2.0})", "invalid type: floating point `2.0`, expected u32 at line 1 column 25"},
      {read_error<MissileRack>, R"([])", "invalid length 0, expected struct MissileRack with 3 elements at line 1 column 2"},
      {read_error<MissileRack>, R"({"weapon":"m","count":1,"ofset_m":[0,0,0]})",
       "unknown field `ofset_m`, expected one of `weapon`, `count`, `offset_m` at line 1 column 33"},
      {read_error<MissileRack>, R"({"weapon":"m","count":1,"count":1})", "duplicate field `count` at line 1 column 31"},
      {read_error<MissileRack>, R"({"weapon":"m","count":1})", "missing field `offset_m` at line 1 column 24"},
      // CollisionDef: all defaults, so no length failure; unknown keys list all ten.
      {read_error<CollisionDef>, R"({"immunity":1})",
       "unknown field `immunity`, expected one of `graze_angle_deg`, `graze_max_closing_ms`, "
       "`shield_damage_frac_per_ms`, `shield_damage_frac_cap`, `shield_restitution`, `hull_damage_per_ms`, "
       "`hull_restitution`, `ski_suction_ms2`, `ski_band_m`, `immunity_s` at line 1 column 11"},
      {read_error<CollisionDef>, R"([1,2,3,4,5,6,7,8,9,10,11])", "trailing characters at line 1 column 23"},
      {read_error<CollisionDef>, R"({"ski_band_m":1,"ski_band_m":1})", "duplicate field `ski_band_m` at line 1 column 28"},
      {read_error<CollisionDef>, R"(null)", "invalid type: null, expected struct CollisionDef at line 1 column 4"},
      // EjectDef
      {read_error<EjectDef>, R"([[0,1,0],30,1])", "invalid length 3, expected struct EjectDef with 5 elements at line 1 column 14"},
      {read_error<EjectDef>, R"([[0,1,0],30,1,0.3,"pod",1])", "trailing characters at line 1 column 25"},
      {read_error<EjectDef>, R"({"dir":[0,1,0],"speed_ms":30,"spin":1,"mass_t":0.3,"pod":7})",
       "invalid type: integer `7`, expected a string at line 1 column 58"},
      {read_error<EjectDef>, R"({"dir":[0,1,0],"speed":30})",
       "unknown field `speed`, expected one of `dir`, `speed_ms`, `spin`, `mass_t`, `pod` at line 1 column 22"},
      {read_error<EjectDef>, R"({"pod":null,"pod":null})", "duplicate field `pod` at line 1 column 17"},
      {read_error<EjectDef>, R"({"dir":[0,1,0],"speed_ms":30,"spin":1})", "missing field `mass_t` at line 1 column 38"},
  };
  for (const RecordCase& c : cases) EXPECT_EQ(c.read(c.text), c.message) << c.text;
}

TEST(ShipSubRecords, WhatReadsAndWhatIsWrittenBack) {
  // A capsule reads past keys it does not know, whatever their value.
  EXPECT_EQ(hv::json::read_document<HitCapsule>(
                R"({"a":[0,0,1],"label":"nose","b":[1,1,1],"tint":{"rgb":[1,[2]]},"radius_m":2,"note":null})"),
            (HitCapsule{{0, 0, 1}, {1, 1, 1}, 2}));

  // Both EngineSound fields have defaults, so an empty object or array reads as {1.0, 1.0}, and a
  // one-element array sets only pitch, the first field.
  EXPECT_EQ(hv::json::read_document<EngineSound>("{}"), (EngineSound{1.0, 1.0}));
  EXPECT_EQ(hv::json::read_document<EngineSound>("[]"), (EngineSound{1.0, 1.0}));
  EXPECT_EQ(hv::json::read_document<EngineSound>("[2]"), (EngineSound{2.0, 1.0}));

  CollisionDef only_immunity;
  only_immunity.immunity_s = 0.75;
  // A CollisionDef object may give any subset of its keys. In array form values fill fields from
  // the first, so [1,2] sets graze_max_closing_ms, the second, to 2.
  EXPECT_EQ(hv::json::read_document<CollisionDef>(R"({"immunity_s":0.75})"), only_immunity);
  EXPECT_EQ(hv::json::read_document<CollisionDef>("{}"), CollisionDef{});
  EXPECT_EQ(hv::json::read_document<CollisionDef>("[1,2]")->graze_max_closing_ms, 2.0);

  // 4294967295, the largest u32, reads; one more is refused in the cases above.
  EXPECT_EQ(hv::json::read_document<MissileRack>(R"({"weapon":"m","count":4294967295,"offset_m":[0,0,0]})")->count,
            4294967295u);

  // The pod: null and absent read alike and are written alike, without the key.
  const auto null_pod = hv::json::read_document<EjectDef>(R"({"dir":[0,1,0],"speed_ms":30,"spin":1,"mass_t":0.3,"pod":null})");
  const auto no_pod = hv::json::read_document<EjectDef>(R"([[0,1,0],30,1,0.3])");
  ASSERT_TRUE(null_pod && no_pod);
  EXPECT_EQ(*null_pod, *no_pod);
  // The written object has no pod key, and whole numbers gain ".0".
  EXPECT_EQ(hv::json::write_compact(*null_pod), R"({"dir":[0.0,1.0,0.0],"speed_ms":30.0,"spin":1.0,"mass_t":0.3})");
  EjectDef with_pod = *null_pod;
  with_pod.pod = "seat";
  EXPECT_EQ(hv::json::write_compact(with_pod),
            R"({"dir":[0.0,1.0,0.0],"speed_ms":30.0,"spin":1.0,"mass_t":0.3,"pod":"seat"})");
  // In array form the pod is the fifth value.
  EXPECT_EQ(hv::json::read_document<EjectDef>(R"([[0,1,0],30,1,0.3,"seat"])"), with_pod);
}

TEST(ShipSubRecords, AFailureInsideASubRecordEndsTheShipWithItsPosition) {
  std::string text = minimal_with(R"("chaff": {"count": 3, "cooldown_s": 1, "cloud_s": 4, "decoy_min_m": 50,
"offset_m": [0, 0, 1], "cloud": 1})");
  EXPECT_EQ(ship_error(text),
            "unknown field `cloud`, expected one of `count`, `cooldown_s`, `cloud_s`, `decoy_min_m`, `offset_m` at "
            "line 2 column 30");
  // A missing required key in the second capsule is reported at the end of that capsule, with the
  // column counted in the whole ship text, and the ship read fails with the capsule's message.
  text = minimal_with(R"("hull_capsules": [{"a": [0, 0, 0], "b": [0, 0, 1], "radius_m": 1}, {"a": [0, 0, 0]}])");
  EXPECT_EQ(ship_error(text), "missing field `b` at line 1 column 84");
}

}  // namespace
}  // namespace defs_ship_def_test
}  // namespace hv::sim
