// Scenery of a map: objects, liners and visual clouds (reading, writing and their rules in order),
// and cover clouds with their density along a line of sight.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "hv_json/record.hpp"
#include "hv_sim/maps/map.hpp"
#include "hv_sim/tests/maps/support.hpp"

namespace hv::sim {
namespace maps_scenery_test {
namespace {

using namespace map_testing;

// Tests the scenery sections of a map document: objects, liners, visual clouds and cover clouds
// are parsed with `parse_map_def`, written back with `write_compact` or `write_map_def`, and
// checked against their validation rules in the order those rules run. Each table row pairs a
// document built by the small `fmt` helpers with the exact error text expected, where an empty
// text means the document must be accepted. Rules that only non-JSON values such as NaN or
// infinity can reach are tested by calling the check functions directly. Cover-cloud density along
// a segment is tested on hand-worked cases and then against a per-coordinate reference formula
// over 200,000 random clouds and segments.
MapObject object(MapObjectKind kind, std::array<double, 3> position, double radius_m) {
  MapObject o;
  o.kind = kind;
  o.position = position;
  o.radius_m = radius_m;
  return o;
}

// The extra keys always follow a fixed comma in `object_with`, so its callers pass at least one
// key; doubled braces are literal braces in a `fmt` format string.
std::string objects(std::string_view list) { return fmt::format(R"("objects": [{}])", list); }
std::string object_with(std::string_view extra) {
  return fmt::format(R"({{"kind": "asteroid", "position": [0, 0, 0], "radius_m": 50, {}}})", extra);
}
// The separator is added only when `extra` is non-empty, so `cloud_with("")` is a complete, valid
// haze cloud of radius 100 and opacity 0.5.
std::string cloud_with(std::string_view extra) {
  return fmt::format(
      R"({{"kind": "haze", "position": [0, 0, 0], "radius_m": 100, "colour": [1, 1, 1], "opacity": 0.5{}{}}})",
      extra.empty() ? "" : ", ", extra);
}

// ---- objects, liners, clouds ----

TEST(MapObjects, ReadAndWriteBackInTheirCanonicalForm) {
  // Mixes the keyed form, with its keys in any order, and the positional form: an object array has
  // seven slots, with nulls for the four optional ones. The cloud array gives only five of its
  // nine slots, so the rest take their defaults.
  auto m = parse_map_def(doc(3, R"("objects": [
      {"hollow": false, "radius_m": 12, "tint": 0.3, "position": [1, 2, 3], "kind": "station",
       "orientation_deg": [0, 90, -45], "variant": "ring_hub"},
      ["debris", [4, 5, 6], 7.5, null, null, null, null]],
      "liners": [[[0, 0, 0], 2]],
      "clouds": [["plume", [0, 10, 0], 20, [2, 0.5, 0], 1]])"));
  ASSERT_TRUE(m) << m.error();
  ASSERT_EQ(m->objects.size(), 2u);
  const MapObject& hub = m->objects[0];
  EXPECT_EQ(hub.kind, MapObjectKind::station);
  EXPECT_EQ(hub.variant, "ring_hub");
  // `tint` is held in single precision, so it is compared with the float literal `0.3f`, not the
  // double 0.3.
  EXPECT_EQ(hub.tint, 0.3f);
  EXPECT_EQ(hub.hollow, false);
  // The positional object with four nulls equals one built with only kind, position and radius, so
  // a null leaves an optional field unset.
  EXPECT_EQ(m->objects[1], object(MapObjectKind::debris, {4, 5, 6}, 7.5));
  EXPECT_EQ(m->liners, (std::vector<Liner>{{{0, 0, 0}, 2}}));
  const CloudDef& plume = m->clouds.at(0);
  EXPECT_EQ(plume.kind, CloudKind::plume);
  // The cloud gave no axis, so the default {0, 1, 0} appears.
  EXPECT_EQ(plume.axis, (std::array<double, 3>{0, 1, 0}));

  // Optional object fields only when set (a hollow false stays), single-precision values in
  // their own shortest form, cloud defaults always.
  EXPECT_EQ(hv::json::write_compact(hub),
            R"({"kind":"station","position":[1.0,2.0,3.0],"radius_m":12.0,"variant":"ring_hub",)"
            R"("orientation_deg":[0.0,90.0,-45.0],"tint":0.3,"hollow":false})");
  // With no optional field set, only the three required keys are written.
  EXPECT_EQ(hv::json::write_compact(m->objects[1]), R"({"kind":"debris","position":[4.0,5.0,6.0],"radius_m":7.5})");
  EXPECT_EQ(hv::json::write_compact(m->liners[0]), R"({"position":[0.0,0.0,0.0],"radius_m":2.0})");
  // Cloud fields that were never in the input (`swirl_period_s`, `seed`, `axis`) are still
  // written, and `tail_colour` is left out because it is unset.
  EXPECT_EQ(hv::json::write_compact(plume),
            R"({"kind":"plume","position":[0.0,10.0,0.0],"radius_m":20.0,"colour":[2.0,0.5,0.0],"opacity":1.0,)"
            R"("swirl_period_s":0.0,"seed":0,"axis":[0.0,1.0,0.0]})");

  // `tail_colour` is written only once it is set, and it comes last, after `axis`.
  CloudDef tailed = plume;
  tailed.tail_colour = std::array<float, 3>{0.1f, 0.2f, 0.3f};
  EXPECT_TRUE(hv::json::write_compact(tailed).ends_with(R"("tail_colour":[0.1,0.2,0.3]})"));

  // A full round trip must give back an equal map, so the writer and the reader agree on every
  // field shown above.
  auto again = parse_map_def(write_map_def(*m));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *m);
}

TEST(MapObjects, ReadingRefusesWithTheReadersTexts) {
  // Kind names are case-sensitive. A positional object needs exactly seven slots; an eighth gives
  // "trailing characters". Liners take two slots and clouds nine.
  const Case cases[] = {
      {doc(2, objects(R"({"kind": "Asteroid", "position": [0, 0, 0], "radius_m": 5})")),
       "map: unknown variant `Asteroid`, expected one of `asteroid`, `debris`, `station`"},
      {doc(2, R"("clouds": [{"kind": "station", "position": [0, 0, 0], "radius_m": 50, "colour": [1, 1, 1], "opacity": 1}])"),
       "map: unknown variant `station`, expected one of `dust`, `plume`, `haze`"},
      {doc(2, objects(R"(["asteroid", [0, 0, 0]])")), "map: invalid length 2, expected struct MapObject with 7 elements"},
      {doc(2, objects(R"(["asteroid", [0, 0, 0], 1, null, null, null, null, 1])")), "map: trailing characters"},
      {doc(3, R"("liners": [[[0, 0, 0]]])"), "map: invalid length 1, expected struct Liner with 2 elements"},
      {doc(2, R"("clouds": [["dust", [0, 0, 0], 50, [1, 1, 1]]])"),
       "map: invalid length 4, expected struct CloudDef with 9 elements"},
      {doc(2, objects(R"({"kind": "debris", "position": [0, 0, 0]})")), "map: missing field `radius_m`"},
      {doc(2, objects(object_with(R"("Tint": 1)"))),
       "map: unknown field `Tint`, expected one of `kind`, `position`, `radius_m`, `variant`, `orientation_deg`, "
       "`tint`, `hollow`"},
      {doc(3, R"("liners": [{"position": [0, 0, 0], "radius_m": 1, "hollow": true}])"),
       "map: unknown field `hollow`, expected `position` or `radius_m`"},
      {doc(2, objects(R"({"kind": "debris", "position": [0, 0, 0], "radius_m": null})")),
       "map: invalid type: null, expected f64"},
      // A kind is a name given as a string, nothing else.
      {doc(2, objects(R"({"kind": 1, "position": [0, 0, 0], "radius_m": 1})")),
       "map: invalid type: integer `1`, expected variant identifier"},
      {doc(2, objects(R"({"kind": {"asteroid": null}, "position": [0, 0, 0], "radius_m": 1})")),
       "map: invalid type: map, expected variant identifier"},
      {doc(2, R"("clouds": [{"kind": 5, "position": [0, 0, 0], "radius_m": 50, "colour": [1, 1, 1], "opacity": 1}])"),
       "map: invalid type: integer `5`, expected variant identifier"},
      {doc(2, R"("clouds": [{"kind": null, "position": [0, 0, 0], "radius_m": 50, "colour": [1, 1, 1], "opacity": 1}])"),
       "map: invalid type: null, expected variant identifier"},
      {doc(2, R"("clouds": [)" + cloud_with(R"("axis": null)") + "]"),
       "map: invalid type: null, expected an array of length 3"},
      {doc(2, R"("clouds": [)" + cloud_with(R"("seed": 1.0)") + "]"),
       "map: invalid type: floating point `1.0`, expected u32"},
  };
  expect_read_errors(cases);
}

TEST(MapObjects, RulesApplyInTheirFixedOrder) {
  // The index in each message names the element at fault, which shows which element a rule reached
  // first.
  const std::string radius_1 = "map: objects[1] needs a finite position and a positive radius_m";
  const std::string gate_0 = "map: objects[0] uses variant, orientation_deg or tint, which need \"schema_version\": 2";
  const std::string variant_0 = "map: objects[0].variant must be 1 to 64 characters of a-z, 0-9 and _";
  const std::string tint_0 = "map: objects[0].tint must be from 0 to 1";
  const std::string hollow_gate = "map: 'hollow' and 'liners' need \"schema_version\": 3";
  const std::string zero_radius = R"({"kind": "asteroid", "position": [0, 0, 0], "radius_m": 0})";
  // In the first two rows `objects[0]` has a bad or a good variant, but the zero radius of
  // `objects[1]` is what gets reported. So the sphere check runs over every object before any
  // model field is checked. At version 1, any model field gives the gate error even when its value
  // is also out of range. Explicit nulls pass, so null counts as absent. A variant of "Big" with
  // tint 5 reports the variant, so the variant is checked before the tint. A 64-character variant
  // is accepted and a 65-character one is refused.
  const Case cases[] = {
      // Every object's sphere is tested before any object's model fields.
      {doc(2, objects(object_with(R"("variant": "Big")") + ", " + zero_radius)), radius_1},
      {doc(2, objects(object_with(R"("variant": "big")") + ", " + zero_radius)), radius_1},
      {doc(2, objects(R"({"kind": "asteroid", "position": [0, 0, 0], "radius_m": -1})")),
       "map: objects[0] needs a finite position and a positive radius_m"},
      // The version gate of the model fields, then the fields' own rules.
      {doc(1, objects(object_with(R"("tint": 0.5)"))), gate_0},
      {doc(1, objects(object_with(R"("tint": 1.5)"))), gate_0},
      {doc(1, objects(object_with(R"("orientation_deg": [0, 0, 0])"))), gate_0},
      {doc(1, objects(object_with(R"("variant": "Big")"))), gate_0},
      {doc(1, objects(object_with(R"("variant": null, "orientation_deg": null, "tint": null)"))), ""},
      {doc(2, objects(object_with(R"("tint": 1.5)"))), tint_0},
      {doc(2, objects(object_with(R"("tint": -0.01)"))), tint_0},
      {doc(2, objects(object_with(R"("tint": 0, "variant": "a")"))), ""},
      {doc(2, objects(object_with(R"("tint": 1)"))), ""},
      // Beyond the range of a single-precision float: an infinity, refused by the range rule.
      {doc(2, objects(object_with(R"("tint": 1e39)"))), tint_0},
      {doc(2, objects(object_with(R"("variant": "Big", "tint": 5)"))), variant_0},
      {doc(2, objects(object_with(fmt::format(R"("variant": "{}")", std::string(64, 'v'))))), ""},
      {doc(2, objects(object_with(fmt::format(R"("variant": "{}")", std::string(65, 'v'))))), variant_0},
      {doc(2, objects(object_with(R"("variant": "hull_a9")"))), ""},
      {doc(2, objects(object_with(R"("variant": "hull-a")"))), variant_0},
      {doc(2, objects(object_with(R"("variant": "")"))), variant_0},
      {doc(2, objects(object_with(R"("variant": "../x")"))), variant_0},
      // Hollow (true or false) and liners need version 3; null is no hollow.
      {doc(2, objects(object_with(R"("hollow": false)"))), hollow_gate},
      {doc(2, objects(object_with(R"("hollow": null)"))), ""},
      {doc(3, objects(object_with(R"("hollow": true)"))), ""},
      {doc(3, R"("liners": [[[0, 0, 0], 1], [[0, 0, 0], 0]])"),
       "map: liners[1] needs a finite position and a positive radius_m"},
  };
  expect_cases(cases);
}

TEST(MapObjects, HollowNullIsUnsetAndFalseIsKept) {
  // The first object keeps `hollow: false` and the second gives `hollow: null`, both at version 3
  // where hollow is allowed.
  auto m = parse_map_def(doc(3, objects(object_with(R"("hollow": false)") + ", " + object_with(R"("hollow": null)"))));
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->objects[0].hollow, false);
  EXPECT_EQ(m->objects[1].hollow, std::nullopt);
  const std::string text = write_map_def(*m);
  EXPECT_NE(text.find("\"hollow\": false"), std::string::npos) << text;
  // The search for a second `"hollow"` starts just past the first match. `npos` proves that only
  // one object wrote the key, so a null hollow is left out.
  EXPECT_EQ(text.find("\"hollow\"", text.find("\"hollow\"") + 1), std::string::npos) << text;
}

TEST(MapClouds, RulesApplyInTheirFixedOrder) {
  // A valid first cloud sits in front of each case, so every reported error cites `clouds[1]`.
  auto clouds = [](std::string_view c) { return doc(2, fmt::format(R"("clouds": [{}, {}])", cloud_with(""), c)); };
  auto with_radius = [](std::string_view r) {
    return fmt::format(R"({{"kind": "dust", "position": [0, 0, 0], "radius_m": {}, "colour": [1, 1, 1], "opacity": 0.5}})", r);
  };
  const std::string radius = "map: clouds[1].radius_m must be from 20 to 1000";
  const std::string colour = "map: clouds[1].colour must be three numbers from 0 to 2";
  const std::string tail = "map: clouds[1].tail_colour must be three numbers from 0 to 2";
  const std::string opacity = "map: clouds[1].opacity must be from 0 to 1";
  const std::string axis = "map: clouds[1].axis must be a finite, non-zero direction";
  // The rows show the order of the checks: radius, then colour, then tail colour, then opacity,
  // then axis. For example, radius 10 with bad colour and opacity still reports the radius.
  // Positional slots run kind, position, radius, colour, opacity, swirl period, seed, axis, tail
  // colour. Colour accepts -0.0 and refuses 1e39, which becomes infinity in single precision. A
  // negative swirl period, the largest u32 seed and a tiny non-zero axis are all accepted.
  const Case cases[] = {
      {clouds(with_radius("20")), ""},
      {clouds(with_radius("1000")), ""},
      {clouds(with_radius("19.99")), radius},
      {clouds(with_radius("1000.01")), radius},
      {clouds(R"({"kind": "dust", "position": [0, 0, 0], "radius_m": 10, "colour": [3, 3, 3], "opacity": 9})"), radius},
      {clouds(R"(["dust", [0, 0, 0], 50, [2, 0, -0.0], 0])"), ""},
      {clouds(R"(["dust", [0, 0, 0], 50, [2.01, 0, 0], 0])"), colour},
      {clouds(R"(["dust", [0, 0, 0], 50, [0, -0.01, 0], 0])"), colour},
      {clouds(R"(["dust", [0, 0, 0], 50, [0, 0, 1e39], 0])"), colour},
      {clouds(R"(["dust", [0, 0, 0], 50, [0, 0, 0], 7, 0, 0, [0, 0, 0], [3, 0, 0]])"), tail},
      {clouds(R"(["dust", [0, 0, 0], 50, [0, 0, 0], 7, 0, 0, [0, 0, 0], [2, 2, 2]])"), opacity},
      {clouds(R"(["dust", [0, 0, 0], 50, [0, 0, 0], 1, 0, 0, [0, 0, 0], null])"), axis},
      {clouds(R"(["dust", [0, 0, 0], 50, [0, 0, 0], 1, -5, 4294967295, [0, 0.000001, 0]])"), ""},
      {clouds(R"(["dust", [0, 0, 0], 50, [0, 0, 0], 1.0001])"), opacity},
  };
  // An empty text means the document must be accepted.
  expect_cases(cases);
  // A valid cloud list still waits for version 2.
  EXPECT_EQ(error_of(doc(1, R"("clouds": [)" + cloud_with("") + "]")), "map: field 'clouds' needs \"schema_version\": 2");
}

// These values cannot come from JSON, so the check functions are called directly; the integer
// argument is the index that appears in the message.
TEST(MapScenery, RulesOnValuesNoDocumentCanSpell) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  MapObject o = object(MapObjectKind::asteroid, {0, nan, 0}, 5);
  EXPECT_EQ(check_object_sphere(o, 3).error(), "map: objects[3] needs a finite position and a positive radius_m");
  o = object(MapObjectKind::asteroid, {0, 0, 0}, inf);
  // An infinite radius fails the sphere check just as NaN does.
  EXPECT_FALSE(check_object_sphere(o, 0));
  o = object(MapObjectKind::asteroid, {0, 0, 0}, 5);
  o.orientation_deg = {0, inf, 0};
  EXPECT_EQ(check_object_model(o, 2, 2).error(), "map: objects[2].orientation_deg must be three finite numbers");
  EXPECT_FALSE(check_liner({{inf, 0, 0}, 1}, 0));

  CloudDef c;
  c.radius_m = 50;
  c.colour = {1, 1, 1};
  c.opacity = 0.5f;
  EXPECT_TRUE(check_cloud(c, 0));
  CloudDef bad = c;
  bad.position[2] = inf;
  // Both the position and the radius are bad here, and only the position is reported, so it is
  // checked first.
  bad.radius_m = 0;  // the position is reported first
  EXPECT_EQ(check_cloud(bad, 4).error(), "map: clouds[4].position must be finite numbers");
  bad = c;
  bad.swirl_period_s = nan;
  EXPECT_EQ(check_cloud(bad, 0).error(), "map: clouds[0].swirl_period_s must be a finite number");
  bad = c;
  bad.axis = {nan, 1, 0};
  EXPECT_EQ(check_cloud(bad, 0).error(), "map: clouds[0].axis must be a finite, non-zero direction");
  bad = c;
  // A NaN opacity fails the 0-to-1 range comparison, so it gets the range message and not a
  // finite-number one.
  bad.opacity = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(check_cloud(bad, 0).error(), "map: clouds[0].opacity must be from 0 to 1");
}

// ---- cover clouds ----

std::string covers(std::string_view list) { return doc(7, fmt::format(R"("cover": [{}])", list)); }

TEST(CoverClouds, ReadWithDefaultsAndWriteEveryKey) {
  // A keyed cloud with only the required keys and a positional cloud with all four slots,
  // including the largest u32 seed.
  auto m = parse_map_def(covers(R"({"radius_m": 100, "position": [1, 2, 3]}, [[0, 0, 0], 3000, 0.1, 4294967295])"));
  ASSERT_TRUE(m) << m.error();
  // When omitted, `squash` defaults to 1 and `seed` to 0.
  EXPECT_EQ(m->cover[0], (CoverCloud{{1, 2, 3}, 100, 1, 0}));
  EXPECT_EQ(m->cover[1], (CoverCloud{{0, 0, 0}, 3000, 0.1, 4294967295u}));
  // Every key is written, defaults included.
  EXPECT_EQ(hv::json::write_compact(m->cover[0]), R"({"position":[1.0,2.0,3.0],"radius_m":100.0,"squash":1.0,"seed":0})");
  auto again = parse_map_def(write_map_def(*m));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *m);

  // The seed must fit a u32, and -1 and 2^32 are both refused. Repeated keys and unknown keys are
  // refused as well.
  const Case reads[] = {
      {covers(R"({"radius_m": 100})"), "map: missing field `position`"},
      {covers(R"({"position": [0, 0, 0]})"), "map: missing field `radius_m`"},
      {covers(R"({"position": [0, 0, 0], "radius_m": 100, "seed": -1})"), "map: invalid value: integer `-1`, expected u32"},
      {covers(R"({"position": [0, 0, 0], "radius_m": 100, "seed": 4294967296})"),
       "map: invalid value: integer `4294967296`, expected u32"},
      {covers(R"({"position": [0, 0, 0], "radius_m": 100, "density": 1})"),
       "map: unknown field `density`, expected one of `position`, `radius_m`, `squash`, `seed`"},
      {covers(R"({"position": [0, 0, 0], "radius_m": 100, "squash": 1, "squash": 1})"), "map: duplicate field `squash`"},
      {covers(R"([[0, 0, 0]])"), "map: invalid length 1, expected struct CoverCloud with 4 elements"},
  };
  expect_read_errors(reads);
}

TEST(CoverClouds, RulesApplyInTheirFixedOrder) {
  // A valid first cover cloud again makes errors cite `cover[1]`. The positional form may leave
  // out its trailing squash and seed.
  auto second = [](std::string_view c) { return covers(fmt::format(R"([[0, 0, 0], 100], {})", c)); };
  // Radius 49.9 and radius 3000.5 with squash 9 both report the radius, so the radius is checked
  // before the squash. A version-6 document with a radius of 1 reports only the version gate.
  const Case cases[] = {
      {second("[[0, 0, 0], 50, 0.1]"), ""},
      {second("[[0, 0, 0], 3000, 1]"), ""},
      {second("[[0, 0, 0], 49.9]"), "map: cover[1].radius_m must be from 50 to 3000"},
      {second("[[0, 0, 0], 3000.5, 9]"), "map: cover[1].radius_m must be from 50 to 3000"},
      {second("[[0, 0, 0], 100, 1.01]"), "map: cover[1].squash must be from 0.1 to 1"},
      {second("[[0, 0, 0], 100, 0.09]"), "map: cover[1].squash must be from 0.1 to 1"},
      // The version and the count come before any cloud's own rules.
      {doc(6, R"("cover": [[[0, 0, 0], 1]])"), "map: 'cover' needs \"schema_version\": 7"},
  };
  expect_cases(cases);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN position together with a too-small radius reports the position, so the position is
  // checked first.
  EXPECT_EQ(validate_cover_cloud({{0, 0, nan}, 10, 5}, 2).error(), "map: cover[2].position must be finite numbers");
  // A NaN radius fails the range comparison and gets the range message.
  EXPECT_EQ(validate_cover_cloud({{0, 0, 0}, nan}, 0).error(), "map: cover[0].radius_m must be from 50 to 3000");
  EXPECT_EQ(validate_cover_cloud({{0, 0, 0}, 100, nan}, 0).error(), "map: cover[0].squash must be from 0.1 to 1");
}

// One hand-worked case: segment a to b through one cover cloud, and the density expected there.
struct DensityCase {
  const char* what;
  CoverCloud cloud;
  std::array<double, 3> a;
  std::array<double, 3> b;
  double density;
};

// Density is the smoothstep s²(3 − 2s) with s = clamp((1 − q) / 0.65, 0, 1), where q is the
// closest normalised distance from the centre. Worked: q = 0.35 gives s = 1 and density 1; q =
// 0.675 gives s = 0.5 and 0.25 × 2 = 0.5. The vertical offset is divided by squash first, so 50 m
// above a cloud of radius 100 with squash 0.5 gives q = 1 and density 0.
TEST(CoverClouds, DensityDependsOnTheClosestApproachOnly) {
  // A cloud away from the origin, so that a point is measured from the cloud's centre.
  const CoverCloud c{{1000, -200, 500}, 100, 1, 7};
  const CoverCloud flat{{0, 0, 0}, 100, 0.5, 0};
  // s = 0.5 / 0.65 ≈ 0.769, then 0.769² × (3 − 1.538) ≈ 0.8648, the value checked below. A 25 m
  // lift under squash 0.5 also gives q = 0.5, so it shares this value.
  const double side_half = [] {  // 50 m to the side of a squashed cloud: normalised distance 0.5
    const double s = 0.5 / 0.65;
    return s * s * (3 - 2 * s);
  }();
  // The segment 1e-5 m long is 1e-7 in normalised units, whose square of 1e-14 is below the 1e-12
  // threshold, so its start point is used.
  const DensityCase cases[] = {
      {"point at the centre", c, {1000, -200, 500}, {1000, -200, 500}, 1.0},
      {"point at 0.35", c, {1035, -200, 500}, {1035, -200, 500}, 1.0},
      {"point at 0.675", c, {1000, -200, 432.5}, {1000, -200, 432.5}, 0.5},
      {"point on the surface", c, {1000, -100, 500}, {1000, -100, 500}, 0.0},
      {"point outside", c, {2000, -200, 500}, {2000, -200, 500}, 0.0},
      {"long segment through the centre", c, {-5000, -200, 500}, {7000, -200, 500}, 1.0},
      {"short segment through the centre", c, {999, -200, 500}, {1001, -200, 500}, 1.0},
      {"segment passing 0.675 from the centre", c, {0, -200, 567.5}, {3000, -200, 567.5}, 0.5},
      {"segment ending before the cloud", c, {0, -200, 500}, {800, -200, 500}, 0.0},
      {"segment leaving the cloud (closest at its start)", c, {1000, -200, 432.5}, {1000, -200, 0}, 0.5},
      {"segment ending inside (closest at its end)", c, {1000, -200, 0}, {1000, -200, 432.5}, 0.5},
      {"segment shorter than the threshold uses its start", c, {1000, -200, 432.5}, {1000, -200, 432.5 + 1e-5}, 0.5},
      {"50 m above a squashed cloud is its surface", flat, {0, 50, 0}, {0, 50, 0}, 0.0},
      {"50 m to the side of a squashed cloud", flat, {50, 0, 0}, {50, 0, 0}, side_half},
      {"50 m to the other side", flat, {0, 0, -50}, {0, 0, -50}, side_half},
      {"25 m above a squashed cloud: halfway", flat, {0, 25, 0}, {0, 25, 0}, side_half},
  };
  for (const DensityCase& k : cases) {
    EXPECT_NEAR(cover_cloud_segment_density(k.cloud, k.a, k.b), k.density, 1e-12) << k.what;
  }
  EXPECT_NEAR(side_half, 0.8648, 1e-4);
  // Full density and none are exact, so the thresholds of the sight tests see clean values.
  EXPECT_EQ(cover_cloud_segment_density(c, {1000, -200, 500}, {1000, -200, 500}), 1.0);
  EXPECT_EQ(cover_cloud_segment_density(c, {0, 0, 0}, {0, 0, 0}), 0.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN start point gives a NaN density; it does not become 0 or 1.
  EXPECT_TRUE(std::isnan(cover_cloud_segment_density(c, {nan, 0, 0}, {5000, 0, 0})));
  // A segment whose length is not a number counts as its start point, as a zero-length one does.
  EXPECT_EQ(cover_cloud_segment_density(c, {1000, -200, 500}, {0, 0, nan}), 1.0);
}

// The density as the cloud's definition states it, with a division per coordinate; the query
// decides misses in another frame and with other algebra, and must agree with this everywhere.
double reference_density(const CoverCloud& c, const std::array<double, 3>& a, const std::array<double, 3>& b) {
  // Maps a point into the frame where the cloud is a unit sphere: each axis is divided by the
  // radius, and y is also divided by the squash.
  auto unit = [&](const std::array<double, 3>& p) {
    return std::array<double, 3>{(p[0] - c.position[0]) / c.radius_m, (p[1] - c.position[1]) / c.squash / c.radius_m,
                                 (p[2] - c.position[2]) / c.radius_m};
  };
  const auto u = unit(a);
  const auto v = unit(b);
  const double d[3] = {v[0] - u[0], v[1] - u[1], v[2] - u[2]};
  const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  // t is the clamped segment parameter of the closest approach. When dd is at most 1e-12, or NaN
  // (which fails the comparison), t stays 0 and the start point is used. This matches the query's
  // handling of zero-length and NaN-length segments.
  double t = 0;
  if (dd > 1e-12) t = std::clamp(-(u[0] * d[0] + u[1] * d[1] + u[2] * d[2]) / dd, 0.0, 1.0);
  // q is the normalised distance of that closest point; q ≥ 1 gives s = 0, and q ≤ 0.35 gives s =
  // 1.
  const double q = std::hypot(u[0] + t * d[0], u[1] + t * d[1], u[2] + t * d[2]);
  const double s = std::clamp((1 - q) / 0.65, 0.0, 1.0);
  return s * s * (3 - 2 * s);
}

TEST(CoverClouds, DensityAgreesWithTheDefinitionEverywhere) {
  // The fixed seed makes every run draw the same clouds and segments, so a failure can be
  // reproduced.
  std::mt19937_64 rng(5);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  size_t hits = 0;
  for (int n = 0; n < 200000; ++n) {
    CoverCloud c;
    c.position = {uniform(-5000, 5000), uniform(-2000, 2000), uniform(-5000, 5000)};
    c.radius_m = uniform(50, 3000);
    c.squash = uniform(0.1, 1);
    const double rx = c.radius_m, ry = c.radius_m * c.squash;
    // Draws a point within three radii of the centre on each axis, using the squashed radius on
    // the vertical axis.
    auto around = [&](double spread) {
      return std::array<double, 3>{c.position[0] + uniform(-spread, spread) * rx,
                                   c.position[1] + uniform(-spread, spread) * ry,
                                   c.position[2] + uniform(-spread, spread) * rx};
    };
    std::array<double, 3> a = around(3), b = around(3);
    // n % 5 picks the segment shape: 0 is two random nearby points, and 1 to 4 are the shapes
    // labelled below.
    switch (n % 5) {
      case 1:  // a short segment
        b = {a[0] + uniform(-1, 1), a[1] + uniform(-1, 1), a[2] + uniform(-1, 1)};
        break;
      // The direction (−n3[2], 0, n3[0]) has a dot product of zero with n3, and x and z are scaled
      // by the same rx. So in the unit frame it runs along the surface at m, and q stays within
      // rounding of 1, where s changes from 0 upwards.
      case 2: {  // a segment grazing the surface: its midpoint on the ellipsoid, running along it
        const double th = uniform(0, 6.283185307179586), ph = uniform(-1.5, 1.5);
        const std::array<double, 3> n3{std::cos(ph) * std::cos(th), std::sin(ph), std::cos(ph) * std::sin(th)};
        const std::array<double, 3> m{c.position[0] + rx * n3[0] * (1 + uniform(-1e-9, 1e-9)),
                                      c.position[1] + ry * n3[1] * (1 + uniform(-1e-9, 1e-9)),
                                      c.position[2] + rx * n3[2] * (1 + uniform(-1e-9, 1e-9))};
        const double len = uniform(1, 4) * rx;
        a = {m[0] - len * n3[2], m[1], m[2] + len * n3[0]};
        b = {m[0] + len * n3[2], m[1], m[2] - len * n3[0]};
        break;
      }
      // b = centre + (centre − a)·k with k in [−1, 2]: k = −1 puts b back at a (a zero-length
      // segment), k = 0 ends at the centre, and k = 2 runs well past it.
      case 3:  // aimed straight at the centre from far away
        b = {c.position[0] + (c.position[0] - a[0]) * uniform(-1, 2), c.position[1] + (c.position[1] - a[1]) * uniform(-1, 2),
             c.position[2] + (c.position[2] - a[2]) * uniform(-1, 2)};
        break;
      case 4:  // a sight line across the whole map
        a = {uniform(-8000, 8000), uniform(-3000, 3000), uniform(-8000, 8000)};
        b = {uniform(-8000, 8000), uniform(-3000, 3000), uniform(-8000, 8000)};
        break;
      default: break;
    }
    const double want = reference_density(c, a, b);
    const double got = cover_cloud_segment_density(c, a, b);
    // Counts the cases that reach the cloud, so the final check can show the sample is not mostly
    // empty space.
    hits += want > 0;
    ASSERT_NEAR(got, want, 1e-9) << "cloud " << c.position[0] << " " << c.position[1] << " " << c.position[2] << " r "
                                 << c.radius_m << " squash " << c.squash << " a " << a[0] << " " << a[1] << " " << a[2]
                                 << " b " << b[0] << " " << b[1] << " " << b[2];
    // Swapping the endpoints must not change the density, because only the closest approach
    // counts.
    ASSERT_NEAR(cover_cloud_segment_density(c, b, a), want, 1e-9);
  }
  // 50,000 is a quarter of the 200,000 cases.
  EXPECT_GT(hits, 50000u);  // the cases above reach the cloud often enough to mean something
}

}  // namespace
}  // namespace maps_scenery_test
}  // namespace hv::sim
