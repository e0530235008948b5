// The capital-ship extension: what the carrier fixture reads into, what each record leaves out
// when written, and the reading failures of the ten capital records with their exact messages and
// positions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

#include "hv_json/record.hpp"
#include "hv_sim/defs/capital.hpp"
#include "hv_sim/defs/ship.hpp"
#include "hv_sim/tests/defs/support.hpp"

namespace hv::sim {
namespace defs_capital_def_test {
namespace {

using def_testing::read_error;
using def_testing::ship_fixture;

// Reads `text` as a whole document of type T; when reading fails, the expectation logs the text
// and the error, and a default T comes back, so the test carries on and fails at its later
// comparisons instead of stopping on an empty result.
template <class T>
T read(std::string_view text) {
  auto r = hv::json::read_document<T>(text);
  EXPECT_TRUE(r.has_value()) << text << ": " << r.error();
  return r.value_or(T{});
}

// The five numbers and `parts` that every CapitalDef document must hold; each missing-field case
// below drops one of them, and the tests that need a minimal record start from this text.
constexpr std::string_view kCapitalRequired =
    R"({"facing_shield":1,"facing_regen_per_s":1,"facing_regen_delay_s":1,"engine_loss":0.5,"part_hull_share":0.5,"parts":[]})";

// Checks one sample from each nested record of the carrier fixture. The part indexes follow the
// fixture's order: 0 is the bridge, 3 a turret, 6 a generator, 9 the ion part and 14 a tank.
TEST(CapitalDef, CarrierFixtureReadsIntoTheRightFields) {
  const auto ship = read_ship_def_document(ship_fixture("carrier.json"));
  ASSERT_TRUE(ship.has_value()) << ship.error();
  EXPECT_EQ(ship->ship_class, ShipClass::capital);
  EXPECT_TRUE(ship->hardpoints.empty());
  EXPECT_EQ(ship->boost_alignment_time_s, 6.5);
  ASSERT_TRUE(ship->capital.has_value());
  const CapitalDef& c = *ship->capital;
  EXPECT_EQ(c.facing_shield, 6000.0);
  EXPECT_EQ(c.part_hull_share, 0.35);
  // ASSERT rather than EXPECT, because the lines below index up to parts[14] and would read past
  // the end of a shorter list.
  ASSERT_EQ(c.parts.size(), 15u);
  EXPECT_EQ(c.parts[0].kind, PartKind::bridge);
  EXPECT_EQ(c.parts[0].loss_hull_damage, 4000.0);
  EXPECT_EQ(c.parts[3].kind, PartKind::turret);
  EXPECT_EQ(c.parts[3].burst_damage, 0.0);
  EXPECT_EQ(c.parts[6].id, "gen_fore");
  EXPECT_EQ(c.parts[6].kind, PartKind::generator);
  EXPECT_EQ(c.parts[6].feeds, (std::vector<std::string>{"F", "P"}));
  EXPECT_EQ(c.parts[9].kind, PartKind::ion);
  EXPECT_EQ(c.parts[14].kind, PartKind::tank);
  EXPECT_EQ(c.parts[14].burst_damage, 220.5);
  EXPECT_EQ(c.parts[14].offset_m, (std::array<double, 3>{20.0, -20.0, 200.0}));
  ASSERT_EQ(c.hit_blocks.size(), 2u);
  EXPECT_EQ(c.hit_blocks[1].half_width, 55.0);
  EXPECT_EQ(c.shield_axes_m, (std::array<double, 3>{90.0, 70.0, 360.0}));
  // All five optional records must be present before the lines below dereference them.
  ASSERT_TRUE(c.turret && c.lance && c.ion && c.deck && c.launch);
  EXPECT_EQ(c.turret->weapon, "flak_battery");
  EXPECT_EQ(c.turret->burst_s, 2.0);
  EXPECT_EQ(c.lance->cylinder_radius_m, 6.0);
  EXPECT_EQ(c.ion->burst, 3u);
  EXPECT_EQ(c.deck->pads.size(), 2u);
  EXPECT_EQ(c.deck->tanks_to_break, 2u);
  EXPECT_EQ(c.deck->lane_start_m[2], 900.0);
  ASSERT_EQ(c.launch->lanes.size(), 2u);
  EXPECT_EQ(c.launch->lanes[0].start_y, -10.0);
  // The second lane has no start_y, so its optional stays empty rather than taking a number.
  EXPECT_FALSE(c.launch->lanes[1].start_y.has_value());
  EXPECT_EQ(c.launch->integrate_s, 1.5);
  ASSERT_EQ(c.hull_blocks.size(), 3u);
  // Only the third hull block gives an x range; the first reads as having none.
  EXPECT_FALSE(c.hull_blocks[0].x.has_value());
  EXPECT_EQ(c.hull_blocks[2].x, (std::array<double, 2>{-10.0, 14.0}));
  EXPECT_EQ(c.hull_blocks[2].y, (std::array<double, 2>{36.0, 62.0}));
  EXPECT_TRUE(c.solid_hull);
}

// A record holding only the required keys must compare equal whatever form it is read from, and
// must write back as the same six keys.
TEST(CapitalDef, RequiredKeysAloneReadAndWriteBackAsThemselves) {
  const CapitalDef c = read<CapitalDef>(kCapitalRequired);
  EXPECT_TRUE(c.parts.empty() && c.hit_blocks.empty() && c.hull_blocks.empty());
  // Every optional record and shield_axes_m reads as empty when its key is missing.
  EXPECT_FALSE(c.shield_axes_m || c.turret || c.lance || c.ion || c.deck || c.launch);
  EXPECT_FALSE(c.solid_hull);
  // The empty parts list is written; the empty block lists, the absent records and a false
  // solid_hull are not.
  EXPECT_EQ(hv::json::write_compact(c),
            R"({"facing_shield":1.0,"facing_regen_per_s":1.0,"facing_regen_delay_s":1.0,"engine_loss":0.5,)"
            R"("part_hull_share":0.5,"parts":[]})");

  // null stands for an absent optional record.
  std::string with_nulls(kCapitalRequired);
  // Inserting at index 1 puts the null keys just after the opening brace, each one followed by a
  // comma, so the object stays well formed.
  with_nulls.insert(1, R"("turret":null,"lance":null,"ion":null,"deck":null,"launch":null,"shield_axes_m":null,)");
  EXPECT_EQ(read<CapitalDef>(with_nulls), c);

  // The array form: the five numbers and an empty part list.
  EXPECT_EQ(read<CapitalDef>("[1,1,1,0.5,0.5,[]]"), c);
  // The full positional form follows the key order of kCapitalKeys: five numbers, parts,
  // hit_blocks, shield_axes_m, turret, lance, ion, deck, launch, hull_blocks, solid_hull. Empty
  // lists, nulls and false here equal the short six-element form above.
  EXPECT_EQ(read<CapitalDef>("[1,1,1,0.5,0.5,[],[],null,null,null,null,null,null,[],false]"), c);

  CapitalDef solid = c;
  solid.solid_hull = true;
  const std::string text = hv::json::write_compact(solid);
  // A true solid_hull is written, and it comes after parts, in key order; the text must then read
  // back to the same record.
  EXPECT_TRUE(text.ends_with(R"("parts":[],"solid_hull":true})")) << text;
  EXPECT_EQ(read<CapitalDef>(text), solid);
}

// PartDef and HullBlock writing: the optional fields that hold nothing are left out, except
// HullBlock's half_width, which is always written.
TEST(CapitalDef, PartsAndBlocksLeaveOutWhatHoldsNothing) {
  PartDef p = read<PartDef>(R"({"id":"v","kind":"vent","hp":1,"offset_m":[0,0,0],"radius_m":2})");
  EXPECT_TRUE(p.feeds.empty());
  EXPECT_EQ(p.loss_hull_damage, 0.0);
  // feeds and the three damage and radius fields are missing here, so they read as empty and zero,
  // and none of them appears in the written text.
  EXPECT_EQ(hv::json::write_compact(p), R"({"id":"v","kind":"vent","hp":1.0,"offset_m":[0.0,0.0,0.0],"radius_m":2.0})");
  // -0.0 compares equal to 0 and is left out like it; a NaN compares unequal and is written (as
  // null), so that the text no longer reads back and the editor refuses to save it.
  p.loss_hull_damage = -0.0;
  p.burst_damage = 12.5;
  p.burst_radius_m = std::nan("");
  p.feeds = {"F"};
  EXPECT_EQ(hv::json::write_compact(p),
            R"({"id":"v","kind":"vent","hp":1.0,"offset_m":[0.0,0.0,0.0],"radius_m":2.0,"feeds":["F"],)"
            R"("burst_damage":12.5,"burst_radius_m":null})");

  // The kind by its name or as an object whose only key is the name.
  EXPECT_EQ(read<PartDef>(R"(["g",{"generator":null},1,[0,0,0],1])").kind, PartKind::generator);
  EXPECT_EQ(read<PartDef>(R"(["g","generator",1,[0,0,0],1,["F"],0,0,0])").kind, PartKind::generator);
  // The enum value follows the order of the variant list in the unknown-variant message: bridge is
  // 0, so tank, the tenth, is 9.
  EXPECT_EQ(static_cast<int>(read<PartDef>(R"(["t","tank",1,[0,0,0],1])").kind), 9);

  // z and y are required and half_width may be missing; the writer emits z, half_width, x, y in
  // that order, with x only when present.
  const HullBlock b = read<HullBlock>(R"({"y":[2,3],"z":[0,1]})");
  EXPECT_EQ(b.half_width, 0.0);
  EXPECT_FALSE(b.x.has_value());
  EXPECT_EQ(hv::json::write_compact(b), R"({"z":[0.0,1.0],"half_width":0.0,"y":[2.0,3.0]})");
  // In the array form the absent x range is written as null in its place, the third of four.
  EXPECT_EQ(read<HullBlock>("[[0,1],0,null,[2,3]]"), b);
  HullBlock with_x = b;
  with_x.x = std::array<double, 2>{-1.0, 4.0};
  EXPECT_EQ(hv::json::write_compact(with_x), R"({"z":[0.0,1.0],"half_width":0.0,"x":[-1.0,4.0],"y":[2.0,3.0]})");
}

// TurretDef requires its first five keys; the other six take defaults, which the aggregate lists
// in order: acquire_s 0.6, burst_s 1.5, pause_s 1.0, hit_max 0.9, hit_min 0.1, rate_dps 40. Unlike
// PartDef, every field is written, defaults included.
TEST(CapitalDef, WeaponDeckAndLaunchRecordsTakeTheirDefaults) {
  const TurretDef t = read<TurretDef>(R"({"weapon":"f","range_m":800,"spread_deg":2,"blind_half_angle_deg":20,"min_clearance_m":5})");
  EXPECT_EQ(t.range_m, 800.0);
  EXPECT_EQ(t, (TurretDef{"f", 800.0, 2.0, 20.0, 5.0, 0.6, 1.5, 1.0, 0.9, 0.1, 40.0}));
  EXPECT_EQ(read<TurretDef>(R"(["f",800,2,20,5])"), t);
  EXPECT_EQ(hv::json::write_compact(t),
            R"({"weapon":"f","range_m":800.0,"spread_deg":2.0,"blind_half_angle_deg":20.0,"min_clearance_m":5.0,)"
            R"("acquire_s":0.6,"burst_s":1.5,"pause_s":1.0,"hit_max":0.9,"hit_min":0.1,"rate_dps":40.0})");

  // LanceDef fills beam_s with 1.0 when it is missing and writes it. An absent cylinder_radius_m
  // is left out of the text, and an explicit null reads the same as leaving the key out.
  const LanceDef l = read<LanceDef>(R"({"half_angle_deg":10,"range_m":900,"telegraph_s":2,"cooldown_s":15,"damage":500})");
  EXPECT_EQ(l.beam_s, 1.0);
  EXPECT_FALSE(l.cylinder_radius_m.has_value());
  EXPECT_EQ(read<LanceDef>(R"({"half_angle_deg":10,"range_m":900,"telegraph_s":2,"cooldown_s":15,"damage":500,"cylinder_radius_m":null})"), l);
  EXPECT_EQ(hv::json::write_compact(l),
            R"({"half_angle_deg":10.0,"range_m":900.0,"telegraph_s":2.0,"cooldown_s":15.0,"damage":500.0,"beam_s":1.0})");

  // A burst of zero shots is accepted by the reader.
  EXPECT_EQ(read<IonDef>(R"({"weapon":"i","half_angle_deg":1,"range_m":1,"telegraph_s":1,"cooldown_s":1,"burst":0})").burst, 0u);

  // All nineteen DeckDef fields by position; the last one, tanks_to_break, is given at the largest
  // u32 value, 4294967295, which reads. One more is refused in the failure table.
  const DeckDef d = read<DeckDef>("[[0,0,0],1,1,1,1,1,1,1,1,[],1,1,1,1,1,1,1,1,4294967295]");
  EXPECT_TRUE(d.pads.empty());  // refused by the capital rules, not by the reader
  EXPECT_EQ(d.tanks_to_break, 4294967295u);

  // A LaunchDef with no lanes and all times at zero still reads, and it writes back in full.
  const LaunchDef launch = read<LaunchDef>(R"({"lanes":[],"exit_speed":0,"wake_s":0,"integrate_s":0,"rotate_s":0,"arm_s":0})");
  EXPECT_TRUE(launch.lanes.empty());
  EXPECT_EQ(hv::json::write_compact(launch),
            R"({"lanes":[],"exit_speed":0.0,"wake_s":0.0,"integrate_s":0.0,"rotate_s":0.0,"arm_s":0.0})");

  // A lane without start_y has no lift; the writer says so with null.
  const LaunchLaneDef lane = read<LaunchLaneDef>("[1,2,3,4]");
  EXPECT_FALSE(lane.start_y.has_value());
  EXPECT_EQ(read<LaunchLaneDef>(R"({"x":1,"y":2,"portal_z":3,"table_z":4,"start_y":null})"), lane);
  EXPECT_EQ(hv::json::write_compact(lane), R"({"x":1.0,"y":2.0,"portal_z":3.0,"table_z":4.0,"start_y":null})");
  EXPECT_EQ(read<LaunchLaneDef>("[1,2,3,4,0.5]").start_y, 0.5);
}

// Record equality uses == on each double: -0.0 equals 0.0, a NaN makes a record unequal even to
// itself, and an empty optional differs from any value.
TEST(CapitalDef, EqualityComparesNumbersAsNumbers) {
  CapitalDef a = read<CapitalDef>(kCapitalRequired);
  a.parts.push_back(read<PartDef>(R"({"id":"v","kind":"vent","hp":1,"offset_m":[0,0,0],"radius_m":2})"));
  CapitalDef b = a;
  b.parts[0].offset_m[1] = -0.0;
  EXPECT_EQ(a, b);
  // A positional launch record whose single lane has four elements, so that lane's start_y is
  // empty.
  b.launch = read<LaunchDef>(R"([[[0,0,0,1]],1,0,0,0,0])");
  EXPECT_NE(a, b);
  a.launch = b.launch;
  EXPECT_EQ(a, b);
  a.launch->lanes[0].start_y = 0.0;  // a value is never equal to none
  EXPECT_NE(a, b);
  b = a;
  b.facing_shield = std::nan("");
  EXPECT_NE(b, b);
}

// The expected-key lists quoted by unknown-field messages; each names every key in declaration
// order, the same order the positional forms use.
constexpr std::string_view kCapitalKeys =
    "one of `facing_shield`, `facing_regen_per_s`, `facing_regen_delay_s`, `engine_loss`, `part_hull_share`, "
    "`parts`, `hit_blocks`, `shield_axes_m`, `turret`, `lance`, `ion`, `deck`, `launch`, `hull_blocks`, "
    "`solid_hull`";
constexpr std::string_view kPartKeys =
    "one of `id`, `kind`, `hp`, `offset_m`, `radius_m`, `feeds`, `loss_hull_damage`, `burst_damage`, "
    "`burst_radius_m`";
constexpr std::string_view kDeckKeys =
    "one of `lane_start_m`, `corridor_length_m`, `corridor_radius_m`, `glide_deg`, `hold_s`, `speed_min`, "
    "`speed_max`, `nose_deg`, `autoland_s`, `pads`, `shield_s`, `energy_s`, `hull_s`, `launch_throttle`, "
    "`launch_kick`, `relaunch_s`, `tower_slow`, `mast_throw_damage`, `tanks_to_break`";

// One failure case: the reader to use, the input, and the whole expected error text, which must
// match exactly, position included.
struct RecordCase {
  std::string (*read)(std::string_view);
  std::string text;
  std::string message;
};

TEST(CapitalRecords, ReadingFailuresGiveExactMessagesAndPositions) {
  // Suffix shared by every expected message; the column number is appended after it.
  const std::string s = " at line 1 column ";
  const RecordCase cases[] = {
      // CapitalDef
      {read_error<CapitalDef>, R"({"facing_shields":1})", "unknown field `facing_shields`, expected " + std::string(kCapitalKeys) + s + "17"},
      {read_error<CapitalDef>, R"({"parts":[],"parts":[]})", "duplicate field `parts`" + s + "19"},
      {read_error<CapitalDef>, R"({"facing_regen_per_s":1})", "missing field `facing_shield`" + s + "24"},
      {read_error<CapitalDef>,
       R"({"facing_shield":1,"facing_regen_per_s":1,"facing_regen_delay_s":1,"engine_loss":0.5,"part_hull_share":0.5})",
       "missing field `parts`" + s + "107"},
      {read_error<CapitalDef>, "[1,1,1,0.5,0.5]", "invalid length 5, expected struct CapitalDef with 15 elements" + s + "15"},
      {read_error<CapitalDef>, "[1,1,1,0.5,0.5,[],[],null,null,null,null,null,null,[],false,1]", "trailing characters" + s + "61"},
      {read_error<CapitalDef>, R"({"solid_hull":null})", "invalid type: null, expected a boolean" + s + "18"},
      {read_error<CapitalDef>, R"({"hit_blocks":null})", "invalid type: null, expected a sequence" + s + "18"},
      {read_error<CapitalDef>, R"({"shield_axes_m":[1,2]})", "invalid length 2, expected an array of length 3" + s + "22"},
      {read_error<CapitalDef>, R"({"turret":"big"})", "invalid type: string \"big\", expected struct TurretDef" + s + "15"},
      {read_error<CapitalDef>, R"("x")", "invalid type: string \"x\", expected struct CapitalDef" + s + "3"},
      // PartDef and PartKind
      {read_error<PartDef>, R"({"id":"a","kind":"turret","hp":1,"offset_m":[0,0,0],"radius":1})",
       "unknown field `radius`, expected " + std::string(kPartKeys) + s + "60"},
      {read_error<PartDef>, R"({"kind":"Generator"})",
       "unknown variant `Generator`, expected one of `bridge`, `engine`, `turret`, `lance`, `generator`, `vent`, "
       "`ion`, `mast`, `tower`, `tank`" + s + "19"},
      {read_error<PartDef>, R"({"kind":4})", "expected value" + s + "9"},
      {read_error<PartDef>, R"({"id":"a","kind":"vent","hp":1,"offset_m":[0,0,0]})", "missing field `radius_m`" + s + "50"},
      {read_error<PartDef>, R"({"id":"a","id":"b"})", "duplicate field `id`" + s + "14"},
      {read_error<PartDef>, R"(["a","vent",1,[0,0,0]])", "invalid length 4, expected struct PartDef with 9 elements" + s + "22"},
      {read_error<PartDef>, R"(["a","vent",1,[0,0,0],1,[],0,0,0,0])", "trailing characters" + s + "34"},
      {read_error<PartDef>, R"({"feeds":"F"})", "invalid type: string \"F\", expected a sequence" + s + "12"},
      {read_error<PartDef>, R"({"offset_m":[1,2]})", "invalid length 2, expected an array of length 3" + s + "17"},
      {read_error<PartDef>, R"({"offset_m":[1,2,3,4]})", "invalid length 4, expected an array of length 3" + s + "21"},
      // HullBlock
      {read_error<HullBlock>, R"({"z":[0,1],"w":2})", "unknown field `w`, expected one of `z`, `half_width`, `x`, `y`" + s + "14"},
      {read_error<HullBlock>, "[]", "invalid length 0, expected struct HullBlock with 4 elements" + s + "2"},
      {read_error<HullBlock>, "[[0,1],2]", "invalid length 3, expected struct HullBlock with 4 elements" + s + "9"},
      {read_error<HullBlock>, "[[0,1],2,null]", "invalid length 3, expected struct HullBlock with 4 elements" + s + "14"},
      {read_error<HullBlock>, "[[0,1],2,[0,1],[0,1],1]", "trailing characters" + s + "22"},
      {read_error<HullBlock>, R"({"z":[0,1],"x":[1]})", "invalid length 1, expected an array of length 2" + s + "18"},
      {read_error<HullBlock>, R"({"y":[0,1]})", "missing field `z`" + s + "11"},
      {read_error<HullBlock>, R"({"z":[0,1]})", "missing field `y`" + s + "11"},
      {read_error<HullBlock>, R"({"z":[0,1],"z":[0,1]})", "duplicate field `z`" + s + "14"},
      // TurretDef: its burst is burst_s, the ion weapon's key is not accepted.
      {read_error<TurretDef>, R"({"weapon":"f","burst":1})",
       "unknown field `burst`, expected one of `weapon`, `range_m`, `spread_deg`, `blind_half_angle_deg`, "
       "`min_clearance_m`, `acquire_s`, `burst_s`, `pause_s`, `hit_max`, `hit_min`, `rate_dps`" + s + "21"},
      {read_error<TurretDef>, R"({"weapon":"f","range_m":1,"blind_half_angle_deg":1})", "missing field `spread_deg`" + s + "51"},
      {read_error<TurretDef>, R"(["f",1,1,1])", "invalid length 4, expected struct TurretDef with 11 elements" + s + "11"},
      {read_error<TurretDef>, R"({"hit_max":1,"hit_max":1})", "duplicate field `hit_max`" + s + "22"},
      {read_error<TurretDef>, R"({"rate_dps":null})", "invalid type: null, expected f64" + s + "16"},
      // LanceDef
      {read_error<LanceDef>, R"({"beam":1})",
       "unknown field `beam`, expected one of `half_angle_deg`, `range_m`, `telegraph_s`, `cooldown_s`, `damage`, "
       "`beam_s`, `cylinder_radius_m`" + s + "7"},
      {read_error<LanceDef>, "[1,1,1,1]", "invalid length 4, expected struct LanceDef with 7 elements" + s + "9"},
      {read_error<LanceDef>, "[1,1,1,1,1,1,null,1]", "trailing characters" + s + "19"},
      {read_error<LanceDef>, R"({"cylinder_radius_m":"wide"})", "invalid type: string \"wide\", expected f64" + s + "27"},
      {read_error<LanceDef>, R"({"damage":1,"damage":1})", "duplicate field `damage`" + s + "20"},
      // IonDef: burst is a shot count.
      {read_error<IonDef>, R"({"burst":2.5})", "invalid type: floating point `2.5`, expected u32" + s + "12"},
      {read_error<IonDef>, R"({"burst":2.0})", "invalid type: floating point `2.0`, expected u32" + s + "12"},
      {read_error<IonDef>, R"({"burst":-1})", "invalid value: integer `-1`, expected u32" + s + "11"},
      {read_error<IonDef>, R"({"burst_s":1})",
       "unknown field `burst_s`, expected one of `weapon`, `half_angle_deg`, `range_m`, `telegraph_s`, "
       "`cooldown_s`, `burst`" + s + "10"},
      {read_error<IonDef>, R"(["i",1,1,1,1])", "invalid length 5, expected struct IonDef with 6 elements" + s + "13"},
      {read_error<IonDef>, R"(["i",1,1,1,1,1,1])", "trailing characters" + s + "16"},
      {read_error<IonDef>, R"({"weapon":"i","weapon":"i"})", "duplicate field `weapon`" + s + "22"},
      // DeckDef
      {read_error<DeckDef>, R"({"pad":[]})", "unknown field `pad`, expected " + std::string(kDeckKeys) + s + "6"},
      {read_error<DeckDef>, "[[0,0,0],1,1,1,1,1,1,1,1,[],1,1,1,1,1,1,1,1]",
       "invalid length 18, expected struct DeckDef with 19 elements" + s + "44"},
      {read_error<DeckDef>, "[[0,0,0],1,1,1,1,1,1,1,1,[],1,1,1,1,1,1,1,1,1,1]", "trailing characters" + s + "47"},
      {read_error<DeckDef>, R"({"tanks_to_break":4294967296})", "invalid value: integer `4294967296`, expected u32" + s + "28"},
      {read_error<DeckDef>, R"({"tanks_to_break":-1})", "invalid value: integer `-1`, expected u32" + s + "20"},
      {read_error<DeckDef>, R"({"tanks_to_break":2.5})", "invalid type: floating point `2.5`, expected u32" + s + "21"},
      {read_error<DeckDef>, R"({"lane_start_m":[1,2]})", "invalid length 2, expected an array of length 3" + s + "21"},
      {read_error<DeckDef>, R"({"pads":[[1,2,3],[1,2]]})", "invalid length 2, expected an array of length 3" + s + "22"},
      {read_error<DeckDef>, R"({"hold_s":"x"})", "invalid type: string \"x\", expected f64" + s + "13"},
      {read_error<DeckDef>, R"({"hold_s":1,"hold_s":1})", "duplicate field `hold_s`" + s + "20"},
      {read_error<DeckDef>, R"({"lane_start_m":[0,0,0]})", "missing field `corridor_length_m`" + s + "24"},
      // LaunchDef
      {read_error<LaunchDef>, R"({"lane":[]})",
       "unknown field `lane`, expected one of `lanes`, `exit_speed`, `wake_s`, `integrate_s`, `rotate_s`, `arm_s`" + s + "7"},
      {read_error<LaunchDef>, "[[],1,1,1,1]", "invalid length 5, expected struct LaunchDef with 6 elements" + s + "12"},
      {read_error<LaunchDef>, R"({"lanes":[[1,2,3]]})", "invalid length 3, expected struct LaneDef with 5 elements" + s + "17"},
      {read_error<LaunchDef>, R"({"lanes":{}})", "invalid type: map, expected a sequence" + s + "9"},
      {read_error<LaunchDef>, R"({"exit_speed":1})", "missing field `lanes`" + s + "16"},
      // LaneDef: the launch lane reports the document's record name.
      {read_error<LaunchLaneDef>, "[1,2,3]", "invalid length 3, expected struct LaneDef with 5 elements" + s + "7"},
      {read_error<LaunchLaneDef>, "[1,2,3,4,5,6]", "trailing characters" + s + "12"},
      {read_error<LaunchLaneDef>, R"({"x":1,"z":1})", "unknown field `z`, expected one of `x`, `y`, `portal_z`, `table_z`, `start_y`" + s + "10"},
      {read_error<LaunchLaneDef>, R"({"x":1,"y":1,"portal_z":1})", "missing field `table_z`" + s + "26"},
      {read_error<LaunchLaneDef>, R"({"start_y":null,"start_y":1})", "duplicate field `start_y`" + s + "25"},
      {read_error<LaunchLaneDef>, "7", "invalid type: integer `7`, expected struct LaneDef" + s + "1"},
  };
  // Streams the input with each mismatch, so a failing case can be told apart in the single loop.
  for (const RecordCase& c : cases) EXPECT_EQ(c.read(c.text), c.message) << c.text;
}

// Each of the six IonDef keys is required on its own: each pass builds the object without one key,
// and the error must name that key at the closing brace, which is the text's full length.
TEST(CapitalRecords, EveryIonKeyIsRequired) {
  const char* keys[] = {"weapon", "half_angle_deg", "range_m", "telegraph_s", "cooldown_s", "burst"};
  const char* values[] = {R"("i")", "1", "1", "1", "1", "2"};
  for (int left_out = 0; left_out < 6; ++left_out) {
    std::string text = "{";
    for (int k = 0; k < 6; ++k) {
      if (k == left_out) continue;
      // A comma goes in only once text holds more than the opening brace, so no object starts with
      // a comma, even when the first key is the one left out.
      if (text.size() > 1) text += ",";
      text += std::string("\"") + keys[k] + "\":" + values[k];
    }
    text += "}";
    EXPECT_EQ(read_error<IonDef>(text),
              std::string("missing field `") + keys[left_out] + "` at line 1 column " + std::to_string(text.size()));
  }
}

// A failure nested deep inside the capital record makes the whole ship document fail, with the
// error text of the nested record and the line and column within the whole fixture.
TEST(CapitalRecords, AFailureDeepInTheCarrierEndsTheWholeShip) {
  std::string text = ship_fixture("carrier.json");
  const size_t at = text.find("\"pads\": [");
  ASSERT_NE(at, std::string::npos);
  // Replaces the six characters "pads" with its quotes by "pad", so only the key name changes and
  // the rest of the fixture keeps its positions.
  text.replace(at, 6, "\"pad\"");
  const auto r = read_ship_def_document(text);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "unknown field `pad`, expected " + std::string(kDeckKeys) + " at line 333 column 11");

  text = ship_fixture("carrier.json");
  // Capitalises only the first tank kind in the fixture; variant names are matched case for case.
  text.replace(text.find("\"kind\": \"tank\""), 14, "\"kind\": \"Tank\"");
  EXPECT_EQ(read_ship_def_document(text).error(),
            "unknown variant `Tank`, expected one of `bridge`, `engine`, `turret`, `lance`, `generator`, `vent`, "
            "`ion`, `mast`, `tower`, `tank` at line 235 column 22");
}

}  // namespace
}  // namespace defs_capital_def_test
}  // namespace hv::sim
