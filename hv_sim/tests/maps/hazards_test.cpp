// The map's hazards: pylon towers with their beams, the gravity well (both key spellings and the
// `zones_m` shorthand), and the orbiting wreck with its tagged solids and its pose in time.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "hv_json/record.hpp"
#include "hv_sim/maps/map.hpp"
#include "hv_sim/maps/load.hpp"
#include "hv_sim/tests/maps/support.hpp"

namespace hv::sim {
namespace maps_hazards_test {
namespace {

using Vec = std::array<double, 3>;

using namespace map_testing;

// ---- pylons ----

std::string pylons(std::string_view list) { return doc(5, fmt::format(R"("pylons": [{}])", list)); }

// Sets only the members the beam and rule tests use; ring spacing, colours, variant and radius
// keep their defaults.
PylonDef pylon(Vec position, double height_m, double thickness_m, bool lit, bool beam) {
  PylonDef p;
  p.position = position;
  p.height_m = height_m;
  p.thickness_m = thickness_m;
  p.lit = lit;
  p.beam = beam;
  return p;
}

TEST(Pylons, ReadWithDefaultsAndWriteLitAndBeamOnlyWhenNotDefault) {
  // Three pylons: an object with only the required keys, an object that sets lit and beam off with
  // a variant and radius and a stray key, and the array form with all ten values in key order.
  auto m = parse_map_def(pylons(R"({"height_m": 400, "position": [1, 2, 3]},
      {"position": [0, 0, 0], "height_m": 100, "lit": false, "beam": false, "variant": "spire", "radius_m": 80},
      [[5, 0, 5], 20, 1, 0, [0, 0, 0], [20, 20, 20], null, null, true, true])"));
  ASSERT_TRUE(m) << m.error();
  const PylonDef& plain = m->pylons[0];
  // Left-out members take defaults: thickness 16, a ring every 250 m, and the two colours.
  EXPECT_EQ(plain.thickness_m, 16.0);
  EXPECT_EQ(plain.ring_every_m, 250.0);
  EXPECT_EQ(plain.colour, (std::array<float, 3>{0.68f, 0.76f, 0.62f}));
  EXPECT_EQ(plain.marker, (std::array<float, 3>{0.85f, 1.0f, 0.7f}));
  // lit defaults to true and beam to false.
  EXPECT_TRUE(plain.lit);
  EXPECT_FALSE(plain.beam);
  // With lit and beam at their defaults neither is written, and the unset variant and radius are
  // left out too; every other member is always written.
  EXPECT_EQ(hv::json::write_compact(plain),
            R"({"position":[1.0,2.0,3.0],"height_m":400.0,"thickness_m":16.0,"ring_every_m":250.0,)"
            R"("colour":[0.68,0.76,0.62],"marker":[0.85,1.0,0.7]})");
  // A lit of false differs from its default and is written last; a beam of false is not written.
  EXPECT_TRUE(hv::json::write_compact(m->pylons[1]).ends_with(R"("variant":"spire","radius_m":80.0,"lit":false})"));
  // The array-form pylon sets beam to true, which is written, while its lit of true is not.
  EXPECT_TRUE(hv::json::write_compact(m->pylons[2]).ends_with(R"("marker":[20.0,20.0,20.0],"beam":true})"));
  // The whole map round trips to an equal value.
  auto again = parse_map_def(write_map_def(*m));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *m);

  // Unlike crack and habitat records, a pylon refuses unknown keys and lists the known ones in
  // order. lit must be a JSON boolean, so 1 fails.
  const Case reads[] = {
      {pylons(R"({})"), "map: missing field `position`"},
      {pylons(R"({"position": [0, 0, 0]})"), "map: missing field `height_m`"},
      {pylons(R"([[0, 0, 0]])"), "map: invalid length 1, expected struct PylonDef with 10 elements"},
      {pylons(R"({"position": [0, 0, 0], "height_m": 100, "color": [1, 1, 1]})"),
       "map: unknown field `color`, expected one of `position`, `height_m`, `thickness_m`, `ring_every_m`, "
       "`colour`, `marker`, `variant`, `radius_m`, `lit`, `beam`"},
      {pylons(R"({"position": [0, 0, 0], "height_m": 100, "lit": 1})"), "map: invalid type: integer `1`, expected a boolean"},
  };
  expect_read_errors(reads);
}

TEST(Pylons, RulesGiveOneMessageAndKeepVariantsPlain) {
  // One text covers every numeric rule, and the bounds are inclusive. Height 20 and 5000 pass;
  // 19.9 and 5000.1 fail. Thickness 1 passes; 0.5 and 100.5 fail. ring_every_m is 0 or runs from
  // the thickness up to 5000, so 10 fails against the default thickness of 16. Colour values of 20
  // pass, while 20.5, -0.1 and 1e39 fail.
  const std::string bad = "map: pylons[1] needs finite numbers: height 20 to 5000, thickness 1 to 100, ring_every_m 0 "
                          "or up to 5000, colours 0 to 20, and a variant needs a radius_m of 1 to 5000";
  // A variant that could form a path gets its own text. Numbers are checked first, so an empty
  // name with radius 0 gets the numeric text instead.
  const std::string not_plain =
      "map: pylons[1].variant must be a plain name: not empty, not starting with a dot, without /, \\ or "
      "control characters";
  // The first pylon is valid, so the pylon under test is index 1, the index both texts name.
  auto second = [](std::string_view p) { return pylons(fmt::format(R"([[0, 0, 0], 100], {})", p)); };
  // Puts the extra members after a valid position and height, in object form.
  auto with = [&](std::string_view extra) {
    return second(fmt::format(R"({{"position": [0, 0, 0], "height_m": 100, {}}})", extra));
  };
  // A variant and radius_m go together: either one alone fails, a radius of 0.5 fails, 5000
  // passes, and both null pass. Names with spaces, capitals and a dash pass. Slashes, backslashes,
  // a leading dot, an empty name and control characters fail, including the C1 character U+009B.
  const Case cases[] = {
      {second("[[0, 0, 0], 20]"), ""},
      {second("[[0, 0, 0], 5000]"), ""},
      {second("[[0, 0, 0], 19.9]"), bad},
      {second("[[0, 0, 0], 5000.1]"), bad},
      {with(R"("thickness_m": 1, "ring_every_m": 1)"), ""},
      {with(R"("thickness_m": 100.5)"), bad},
      {with(R"("thickness_m": 0.5)"), bad},
      {with(R"("ring_every_m": 0)"), ""},
      {with(R"("ring_every_m": 10)"), bad},  // closer than the default thickness of 16
      {with(R"("ring_every_m": 16)"), ""},
      {with(R"("ring_every_m": 5000)"), ""},
      {with(R"("ring_every_m": 5001)"), bad},
      {with(R"("ring_every_m": -1)"), bad},
      {with(R"("colour": [20, 0, 0], "marker": [0, 0, 20])"), ""},
      {with(R"("colour": [20.5, 0, 0])"), bad},
      {with(R"("marker": [0, -0.1, 0])"), bad},
      {with(R"("marker": [0, 0, 1e39])"), bad},  // beyond a single-precision float
      {with(R"("radius_m": 50)"), bad},
      {with(R"("variant": "spire")"), bad},
      {with(R"("variant": "spire", "radius_m": 0.5)"), bad},
      {with(R"("variant": "spire", "radius_m": 5000)"), ""},
      {with(R"("variant": null, "radius_m": null)"), ""},
      // The variant names a model that is loaded by name: nothing that could steer a path.
      {with(R"("variant": "Spire B-2", "radius_m": 10)"), ""},
      {with(R"("variant": "../../secret", "radius_m": 10)"), not_plain},
      {with(R"("variant": "a/b", "radius_m": 10)"), not_plain},
      {with(R"("variant": "a\\b", "radius_m": 10)"), not_plain},
      {with(R"("variant": ".hidden", "radius_m": 10)"), not_plain},
      {with(R"("variant": "", "radius_m": 10)"), not_plain},
      {with(R"("variant": "a\u0000b", "radius_m": 10)"), not_plain},
      {with(R"("variant": "a\r\nb", "radius_m": 10)"), not_plain},
      {with(R"("variant": "a\u009bb", "radius_m": 10)"), not_plain},
      {with(R"("variant": "", "radius_m": 0)"), bad},
      // Pylons come before the well's own rules.
      {doc(5, R"("pylons": [[[0, 0, 0], 1]], "well": {"position": [0, 0, 0], "streamers": 99})"),
       "map: pylons[0] needs finite numbers: height 20 to 5000, thickness 1 to 100, ring_every_m 0 or up to 5000, "
       "colours 0 to 20, and a variant needs a radius_m of 1 to 5000"},
  };
  // Pylons are checked before the well: the pylon of height 1 is reported even though the well
  // also has too many streamers.
  expect_cases(cases);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Called directly, the given index 7 shows in the text, and a NaN coordinate fails the
  // finite-number rule.
  PylonDef p = pylon({0, nan, 0}, 100, 16, true, false);
  EXPECT_EQ(validate_pylon(p, 7).error().substr(0, 21), "map: pylons[7] needs ");
  p = pylon({0, 0, 0}, 100, 16, true, false);
  EXPECT_TRUE(validate_pylon(p, 0));
  // A NaN ring spacing on an otherwise valid pylon fails as well.
  p.ring_every_m = nan;
  EXPECT_FALSE(validate_pylon(p, 0));
}

TEST(Pylons, BeamOffsetClearsTheTowerOrTheVariantsBulk) {
  // All three results fit max(height / 2, radius_m) + 0.6 × thickness; here that is 50 + 6 = 56.
  PylonDef p = pylon({0, 0, 0}, 100, 10, true, true);
  EXPECT_DOUBLE_EQ(pylon_beam_offset(p), 56.0);
  p.variant = "spire";
  p.radius_m = 80;
  // With a radius of 80 the offset is 80 + 6 = 86.
  EXPECT_DOUBLE_EQ(pylon_beam_offset(p), 86.0);
  p.radius_m = 20;  // smaller than half the tower
  // A radius below half the height leaves the offset at 50 + 6 = 56.
  EXPECT_DOUBLE_EQ(pylon_beam_offset(p), 56.0);
}

TEST(Pylons, BeamLinksRunToTheNextLitPylonAndWrap) {
  // Beam heights sit one offset below and one above each pylon's y: a at y 100 gives 44 and 156,
  // and b at y 200 gives 88 and 312.
  const PylonDef a = pylon({0, 100, 0}, 100, 10, true, true);        // offset 56
  const PylonDef b = pylon({1000, 200, 50}, 200, 20, true, true);    // offset 112
  const PylonDef quiet = pylon({-500, 0, 0}, 100, 10, true, false);  // lit, beam off
  const PylonDef dark = pylon({0, 0, -500}, 100, 10, false, true);   // beam on but unlit

  // Both beaming: 0 to 1 and 1 to 0, lower beam first.
  const std::vector<BeamSegment> both = pylon_beam_links(std::vector<PylonDef>{a, b});
  // Each link gives two segments, lower then upper, running from the sender's heights to the
  // partner's. With two beaming pylons, 0 links to 1 and 1 wraps back to 0.
  const std::vector<BeamSegment> expected = {
      {{0, 44, 0}, {1000, 88, 50}},
      {{0, 156, 0}, {1000, 312, 50}},
      {{1000, 88, 50}, {0, 44, 0}},
      {{1000, 312, 50}, {0, 156, 0}},
  };
  EXPECT_EQ(both, expected);
  // One panel per link, with corners in this order: lower from, lower to, upper to, upper from.
  const std::vector<BeamPanel> panels = pylon_beam_segments(std::vector<PylonDef>{a, b});
  ASSERT_EQ(panels.size(), 2u);
  EXPECT_EQ(panels[0], (BeamPanel{{0, 44, 0}, {1000, 88, 50}, {1000, 312, 50}, {0, 156, 0}}));
  EXPECT_EQ(panels[1], (BeamPanel{{1000, 88, 50}, {0, 44, 0}, {0, 156, 0}, {1000, 312, 50}}));

  // Only the last one beams: it links back to the first, which only has to be lit.
  const std::vector<BeamSegment> wrap = pylon_beam_links(std::vector<PylonDef>{quiet, quiet, a});
  // One link, so two segments.
  ASSERT_EQ(wrap.size(), 2u);
  EXPECT_EQ(wrap[0], (BeamSegment{{0, 44, 0}, {-500, -56, 0}}));
  EXPECT_EQ(wrap[1], (BeamSegment{{0, 156, 0}, {-500, 56, 0}}));

  // An unlit partner takes no beam, an unlit sender sends none, one pylon has no partner.
  EXPECT_TRUE(pylon_beam_links(std::vector<PylonDef>{a, dark}).empty());
  EXPECT_TRUE(pylon_beam_links(std::vector<PylonDef>{dark, a}).empty());
  // Neither pylon sends: one is unlit and the other has its beam off.
  EXPECT_TRUE(pylon_beam_links(std::vector<PylonDef>{dark, quiet}).empty());
  // A single beaming pylon has no partner, so it has no links and no panels; an empty list gives
  // none either.
  EXPECT_TRUE(pylon_beam_links(std::vector<PylonDef>{a}).empty());
  EXPECT_TRUE(pylon_beam_segments(std::vector<PylonDef>{a}).empty());
  EXPECT_TRUE(pylon_beam_links({}).empty());
}

// ---- the gravity well ----

std::string well(std::string_view body, uint32_t version = 4) { return doc(version, fmt::format(R"("well": {})", body)); }

// A well needs only its position; everything else takes the defaults of BlackHoleDef.
TEST(GravityWell, PositionAloneIsACompleteWellWrittenWithEveryKey) {
  auto m = parse_map_def(well(R"({"position": [0, 0, 0]})"));
  ASSERT_TRUE(m) << m.error();
  ASSERT_TRUE(m->well);
  EXPECT_EQ(*m->well, BlackHoleDef{});
  // Every member is written, defaults included, with torus and jets as nested objects and lensing
  // as its lower-case name. The unset zones_m is not written.
  EXPECT_EQ(hv::json::write_compact(*m->well),
            R"({"position":[0.0,0.0,0.0],"horizon_m":120.0,"crush_m":220.0,"no_return_m":400.0,"pull_m":600.0,)"
            R"("reach_m":850.0,"lane_m":450.0,"pull_ms2":15.0,"no_return_ms2":320.0,"crush_ms2":900.0,)"
            R"("horizon_ms2":2500.0,"crush_dps":400.0,"axis":[0.2,0.98,0.0],)"
            R"("torus":{"inner_m":170.0,"outer_m":900.0,"height_m":[90.0,30.0],"spin_dps":1.0},"streamers":6,)"
            R"("jets":{"length_m":6000.0,"width_m":[60.0,20.0]},"lensing":"sky"})");
}

TEST(GravityWell, BlackHoleIsTheSameFieldAlwaysWrittenAsWell) {
  // "black_hole" is read into the same well member as "well".
  auto m = parse_map_def(doc(4, R"("black_hole": {"position": [1, 2, 3], "lensing": "scene"})"));
  ASSERT_TRUE(m) << m.error();
  ASSERT_TRUE(m->well);
  EXPECT_EQ(m->well->position, (Vec{1, 2, 3}));
  EXPECT_EQ(m->well->lensing, LensingMode::scene);
  // Writing always uses the "well" spelling.
  const std::string text = write_map_def(*m);
  EXPECT_NE(text.find("\"well\": {"), std::string::npos);
  EXPECT_EQ(text.find("black_hole"), std::string::npos);
  EXPECT_NE(text.find("\"lensing\": \"scene\""), std::string::npos);
  // The same body under "well" reads to an equal map.
  auto same = parse_map_def(doc(4, R"("well": {"position": [1, 2, 3], "lensing": "scene"})"));
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, *m);
  // Both spellings in one map count as the same field given twice.
  EXPECT_EQ(read_error_of(doc(4, R"("black_hole": {"position": [0, 0, 0]}, "well": {"position": [0, 0, 0]})")),
            "map: duplicate field `well`");
}

TEST(GravityWell, ZonesFoldIntoTheNamedRadiiAndAreNeverWritten) {
  // Given before or after the named radii, the list wins; the horizon is not part of it.
  for (const char* body : {R"({"position": [0, 0, 0], "zones_m": [900, 700, 500, 300], "reach_m": 850})",
                           R"({"reach_m": 850, "zones_m": [900, 700, 500, 300], "position": [0, 0, 0]})"}) {
    auto m = parse_map_def(well(body));
    ASSERT_TRUE(m) << m.error();
    const BlackHoleDef& w = *m->well;
    EXPECT_EQ(w.reach_m, 900.0);
    EXPECT_EQ(w.pull_m, 700.0);
    EXPECT_EQ(w.no_return_m, 500.0);
    EXPECT_EQ(w.crush_m, 300.0);
    // horizon_m keeps its default of 120 because the list has no slot for it.
    EXPECT_EQ(w.horizon_m, 120.0);
    // After folding the list is cleared, so it is never written, and the map written with reach_m
    // 900 reads back equal.
    EXPECT_FALSE(w.zones_m);
    const std::string text = write_map_def(*m);
    EXPECT_EQ(text.find("zones_m"), std::string::npos) << text;
    EXPECT_NE(text.find("\"reach_m\": 900.0"), std::string::npos) << text;
    auto again = parse_map_def(text);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *m);
  }
  // Folding works the same under the black_hole spelling.
  auto folded = parse_map_def(doc(4, R"("black_hole": {"position": [0, 0, 0], "zones_m": [900, 600, 400, 220]})"));
  ASSERT_TRUE(folded) << folded.error();
  EXPECT_EQ(folded->well->reach_m, 900.0);
  EXPECT_EQ(folded->well->crush_m, 220.0);

  // A null list folds nothing and leaves the default well.
  auto none = parse_map_def(well(R"({"position": [0, 0, 0], "zones_m": null})"));
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none->well, BlackHoleDef{});

  // The folded radii are what the rules test: a crush of 4 lies inside the horizon.
  EXPECT_EQ(error_of(well(R"({"position": [0, 0, 0], "zones_m": [1, 2, 3, 4]})")),
            "map: well needs finite numbers with horizon_m < crush_m < no_return_m < pull_m < reach_m, and pulls "
            "that do not fall as the ship gets closer");

  // Called directly on a definition, folding assigns the values by position and clears the list.
  BlackHoleDef direct;
  direct.zones_m = std::array<double, 4>{4, 3, 2, 1};
  fold_well_zones(direct);
  EXPECT_EQ(direct.reach_m, 4.0);
  EXPECT_EQ(direct.crush_m, 1.0);
  EXPECT_FALSE(direct.zones_m);
}

TEST(GravityWell, ReadingRefusesWithTheReadersTexts) {
  // Unlike crack and habitat records, the well refuses unknown keys. streamers is read as u32, so
  // 6.5, even 6.0, -1 and 2^64 fail. torus may be left out but not null, lensing names must match
  // case exactly, and fixed arrays need their exact lengths.
  const Case cases[] = {
      {well(R"({"horizon_m": 100})"), "map: missing field `position`"},
      {well(R"([])"), "map: invalid length 0, expected struct BlackHoleDef with 18 elements"},
      {well(R"({"position": [0, 0, 0], "mass": 5})"),
       "map: unknown field `mass`, expected one of `position`, `horizon_m`, `crush_m`, `no_return_m`, `pull_m`, "
       "`reach_m`, `lane_m`, `pull_ms2`, `no_return_ms2`, `crush_ms2`, `horizon_ms2`, `crush_dps`, `zones_m`, "
       "`axis`, `torus`, `streamers`, `jets`, `lensing`"},
      {well(R"({"position": [0, 0, 0], "streamers": 6.5})"), "map: invalid type: floating point `6.5`, expected u32"},
      {well(R"({"position": [0, 0, 0], "streamers": 6.0})"), "map: invalid type: floating point `6.0`, expected u32"},
      {well(R"({"position": [0, 0, 0], "streamers": -1})"), "map: invalid value: integer `-1`, expected u32"},
      {well(R"({"position": [0, 0, 0], "torus": null})"), "map: invalid type: null, expected struct TorusDef"},
      {well(R"({"position": [0, 0, 0], "jets": {"width": 1}})"),
       "map: unknown field `width`, expected `length_m` or `width_m`"},
      {well(R"({"position": [0, 0, 0], "torus": {"height_m": [90]}})"),
       "map: invalid length 1, expected an array of length 2"},
      {well(R"({"position": [0, 0, 0], "torus": {"height_m": [90, 30, 10]}})"),
       "map: invalid length 3, expected an array of length 2"},
      {well(R"({"position": [0, 0, 0], "zones_m": [1, 2, 3]})"), "map: invalid length 3, expected an array of length 4"},
      {well(R"({"position": [0, 0, 0], "lensing": "Scene"})"), "map: unknown variant `Scene`, expected `sky` or `scene`"},
      {well(R"({"position": [0, 0, 0], "lensing": 5})"), "map: invalid type: integer `5`, expected variant identifier"},
      {well(R"({"position": [0, 0, 0], "lensing": ["sky"]})"), "map: invalid type: sequence, expected variant identifier"},
      {well(R"({"position": [0, 0, 0], "streamers": 18446744073709551616})"),
       "map: invalid value: integer `18446744073709551616`, expected u32"},
      {well(R"({"position": [0, 0, 0], "axis": [0, 1, 0, 0]})"), "map: invalid length 4, expected an array of length 3"},
      {well(R"({"position": [0, 0, 0], "horizon_m": null})"), "map: invalid type: null, expected f64"},
  };
  expect_read_errors(cases);

  // An empty torus object takes every default. jets in array form with one value sets only the
  // length, and the widths keep 60 and 20.
  auto torus = parse_map_def(well(R"({"position": [0, 0, 0], "torus": {}, "jets": [7000]})"));
  ASSERT_TRUE(torus) << torus.error();
  EXPECT_EQ(torus->well->torus, TorusDef{});
  EXPECT_EQ(torus->well->jets.length_m, 7000.0);
  EXPECT_EQ(torus->well->jets.width_m, (std::array<double, 2>{60, 20}));
}

TEST(GravityWell, ShapeRulesComeBeforeZoneRules) {
  // Axis all zero fails, while a z of 1e-300 passes. Streamers from 0 to 32 pass and 33 fails. An
  // inner_m of 0, inner equal to outer, or a zero height fails, but a negative spin passes. A jet
  // length of 0 or a width of -1 fails.
  const std::string shape =
      "map: well needs a non-zero axis, a torus with inner_m < outer_m and positive heights, 32 or fewer streamers "
      "and positive jet sizes";
  // Radii must rise strictly from horizon to reach: horizon 220 equals the default crush and
  // fails, and reach 600 equals the default pull and fails. Accelerations may not fall inward:
  // pull_ms2 320 equal to no_return_ms2 passes, crush 319 fails, horizon 899 under crush 900
  // fails. All zero passes; a negative pull or crush_dps fails, but a negative lane_m passes.
  const std::string zones =
      "map: well needs finite numbers with horizon_m < crush_m < no_return_m < pull_m < reach_m, and pulls that do "
      "not fall as the ship gets closer";
  auto w = [](std::string_view extra) { return well(fmt::format(R"({{"position": [0, 0, 0], {}}})", extra)); };
  // A zero axis beside a bad horizon gives the shape text, because shape rules run first. Under
  // version 7 the well is reported before a bad cover cloud.
  const Case cases[] = {
      {w(R"("axis": [0, 0, 0])"), shape},
      {w(R"("axis": [0, 0, 1e-300])"), ""},
      {w(R"("streamers": 32)"), ""},
      {w(R"("streamers": 33)"), shape},
      {w(R"("streamers": 0)"), ""},
      {w(R"("torus": {"inner_m": 0})"), shape},
      {w(R"("torus": {"inner_m": 900, "outer_m": 900})"), shape},
      {w(R"("torus": {"height_m": [90, 0]})"), shape},
      {w(R"("torus": {"spin_dps": -3})"), ""},
      {w(R"("jets": {"length_m": 0})"), shape},
      {w(R"("jets": {"width_m": [60, -1]})"), shape},
      {w(R"("axis": [0, 0, 0], "horizon_m": 900)"), shape},
      {w(R"("horizon_m": 220)"), zones},
      {w(R"("horizon_m": 0, "crush_m": 1)"), zones},
      {w(R"("reach_m": 600)"), zones},
      {w(R"("pull_ms2": 320)"), ""},
      {w(R"("crush_ms2": 319)"), zones},
      {w(R"("pull_ms2": -1)"), zones},
      {w(R"("pull_ms2": 0, "no_return_ms2": 0, "crush_ms2": 0, "horizon_ms2": 0)"), ""},
      {w(R"("horizon_ms2": 899)"), zones},
      {w(R"("crush_dps": 0, "lane_m": -5)"), ""},
      {w(R"("crush_dps": -0.5)"), zones},
      // A faulty well is reported before a faulty cover cloud.
      {doc(7, R"("well": {"position": [0, 0, 0], "horizon_m": 5000}, "cover": [[[0, 0, 0], 1]])"), zones},
  };
  expect_cases(cases);
  // Called directly, a NaN position falls under the zone text and an infinite torus spin under the
  // shape text, so finiteness is checked within each group.
  BlackHoleDef nan_position;
  nan_position.position[1] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(validate_well(nan_position).error(), zones);
  BlackHoleDef nan_spin;
  nan_spin.torus.spin_dps = std::numeric_limits<double>::infinity();
  EXPECT_EQ(validate_well(nan_spin).error(), shape);
}

// ---- the wreck ----

std::string wreck(std::string_view body, uint32_t version = 4) { return doc(version, fmt::format(R"("wreck": {})", body)); }

// The wreck has one text for all its rules.
constexpr const char* kWreckBad =
    "map: wreck needs orbit_radius_m of 700 or more, a positive period_s, length_m and proxy_radius_m, 1 to 32 proxy "
    "spheres, and 16 or fewer pieces with lowercase variant names";

// An empty object gives the default wreck.
TEST(Wreck, EmptyObjectIsTheDefaultWreckWrittenWithNineKeys) {
  auto m = parse_map_def(wreck("{}"));
  ASSERT_TRUE(m) << m.error();
  ASSERT_TRUE(m->wreck);
  const WreckDef& w = *m->wreck;
  EXPECT_EQ(w, WreckDef{});
  EXPECT_EQ(w.orbit_radius_m, 1100.0);
  EXPECT_EQ(w.period_s, 900.0);
  EXPECT_EQ(w.tilt_deg, 12.0);
  EXPECT_EQ(w.length_m, 600.0);
  EXPECT_EQ(w.proxy_radius_m, 40.0);
  EXPECT_EQ(w.proxy_count, 9u);
  // Nine keys: empty pieces and solids and the absent halo are left out, while every number,
  // defaults included, is written.
  EXPECT_EQ(hv::json::write_compact(w),
            R"({"orbit_centre":[0.0,0.0,0.0],"orbit_radius_m":1100.0,"period_s":900.0,"phase_deg":0.0,)"
            R"("tilt_deg":12.0,"proxy_start_m":0.0,"length_m":600.0,"proxy_radius_m":40.0,"proxy_count":9})");
}

TEST(Wreck, SolidsReadWithKindAnywhereAndWriteKindFirst) {
  // A solid is tagged by `kind`: in object form the tag may stand anywhere, and in array form it
  // comes first.
  const std::string forms[] = {
      R"({"kind": "capsule", "a": [0, 0, 0], "b": [10, 0, 0], "radius_m": 5})",
      R"({"a": [0, 0, 0], "kind": "capsule", "b": [10, 0, 0], "radius_m": 5})",
      R"({"a": [0, 0, 0], "b": [10, 0, 0], "radius_m": 5, "kind": "capsule"})",
      R"(["capsule", [0, 0, 0], [10, 0, 0], 5])",
  };
  for (const std::string& f : forms) {
    // Each form is read as the wreck's only solid.
    auto m = parse_map_def(wreck(fmt::format(R"({{"solids": [{}]}})", f)));
    ASSERT_TRUE(m) << m.error() << "\n" << f;
    ASSERT_EQ(m->wreck->solids.size(), 1u);
    // Every form yields the capsule alternative with the same ends and radius.
    const auto* c = std::get_if<WreckSolid::Capsule>(&m->wreck->solids[0].shape);
    ASSERT_NE(c, nullptr) << f;
    EXPECT_EQ(*c, (WreckSolid::Capsule{{0, 0, 0}, {10, 0, 0}, 5})) << f;
  }

  // The first ring has its kind last and no segments. The third is a ring in array form with
  // segments as its sixth value. The capsule's keys come in reverse order.
  auto m = parse_map_def(wreck(R"({"solids": [
      {"tube_m": 4, "normal": [0, 2e-6, 0], "radius_m": 30, "centre": [1, 2, 3], "kind": "ring"},
      {"kind": "ring", "centre": [0, 0, 0], "normal": [1, 0, 0], "radius_m": 5, "tube_m": 50, "segments": 64},
      ["ring", [0, 0, 0], [0, 0, 1], 10, 2, 8],
      {"radius_m": 5, "b": [1, 1, 1], "a": [1, 1, 1], "kind": "capsule"}]})"));
  ASSERT_TRUE(m) << m.error();
  const auto& solids = m->wreck->solids;
  ASSERT_EQ(solids.size(), 4u);
  const auto& ring = std::get<WreckSolid::Ring>(solids[0].shape);
  // When left out, segments default to 24.
  EXPECT_EQ(ring.segments, 24u);
  EXPECT_EQ(ring.centre, (Vec{1, 2, 3}));
  EXPECT_EQ(std::get<WreckSolid::Ring>(solids[2].shape).segments, 8u);
  // Writing puts kind first and the shape's members in their declared order, whatever the input
  // order; 2e-6 keeps its exponent form.
  EXPECT_EQ(hv::json::write_compact(solids[0]),
            R"({"kind":"ring","centre":[1.0,2.0,3.0],"normal":[0.0,2e-6,0.0],"radius_m":30.0,"tube_m":4.0,)"
            R"("segments":24})");
  EXPECT_EQ(hv::json::write_compact(solids[3]),
            R"({"kind":"capsule","a":[1.0,1.0,1.0],"b":[1.0,1.0,1.0],"radius_m":5.0})");
  // The whole map round trips to an equal value.
  auto again = parse_map_def(write_map_def(*m));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *m);
}

TEST(Wreck, ReadingRefusesWithTheReadersTexts) {
  // Puts one solid into the wreck's solids list.
  auto solid = [](std::string_view s) { return wreck(fmt::format(R"({{"solids": [{}]}})", s)); };
  // The kind is found before the shape's members are read: a bad `a` beside an unknown kind
  // reports the kind, and only with a good kind is `a` refused. Each shape refuses the other
  // shape's keys. Array lengths count the values after the kind. One value too many, as in the
  // thirteen-value wreck array, gives "trailing characters".
  const Case cases[] = {
      // The kind: missing, unknown, repeated, not a string; a solid that is neither object nor array.
      {solid(R"({"a": [0, 0, 0], "b": [0, 0, 0], "radius_m": 1})"), "map: missing field `kind`"},
      {solid(R"({})"), "map: missing field `kind`"},
      {solid(R"([])"), "map: missing field `kind`"},
      {solid(R"({"a": [0, 0, 0], "kind": "box"})"), "map: unknown variant `box`, expected `capsule` or `ring`"},
      {solid(R"({"kind": "Ring"})"), "map: unknown variant `Ring`, expected `capsule` or `ring`"},
      {solid(R"(["sphere", [0, 0, 0]])"), "map: unknown variant `sphere`, expected `capsule` or `ring`"},
      {solid(R"({"kind": "ring", "centre": [0, 0, 0], "kind": "ring"})"), "map: duplicate field `kind`"},
      {solid(R"({"kind": 1, "a": [0, 0, 0]})"), "map: invalid type: integer `1`, expected variant identifier"},
      {solid(R"("capsule")"), "map: invalid type: string \"capsule\", expected internally tagged enum WreckSolid"},
      {solid(R"(null)"), "map: invalid type: null, expected internally tagged enum WreckSolid"},
      // The kind is looked for before the shape's own keys are read, wherever it stands.
      {solid(R"({"a": "x", "kind": "box"})"), "map: unknown variant `box`, expected `capsule` or `ring`"},
      {solid(R"({"a": "x", "kind": "capsule"})"), "map: invalid type: string \"x\", expected an array of length 3"},
      // The shape's keys: the other shape's keys are unknown.
      {solid(R"({"kind": "capsule", "a": [0, 0, 0], "b": [0, 0, 0], "radius_m": 1, "tube_m": 1})"),
       "map: unknown field `tube_m`, expected one of `a`, `b`, `radius_m`"},
      {solid(R"({"kind": "ring", "a": [0, 0, 0]})"),
       "map: unknown field `a`, expected one of `centre`, `normal`, `radius_m`, `tube_m`, `segments`"},
      {solid(R"({"kind": "capsule", "a": [0, 0, 0], "a": [0, 0, 0]})"), "map: duplicate field `a`"},
      {solid(R"({"kind": "capsule", "a": [0, 0, 0], "radius_m": 1})"), "map: missing field `b`"},
      {solid(R"({"kind": "ring", "centre": [0, 0, 0], "normal": [0, 1, 0], "radius_m": 1, "segments": 24.0})"),
       "map: invalid type: floating point `24.0`, expected u32"},
      {solid(R"({"kind": "ring", "centre": [0, 0, 0], "normal": [0, 1, 0], "radius_m": 1})"),
       "map: missing field `tube_m`"},
      // Array forms: lengths count the values after the kind.
      {solid(R"(["capsule"])"), "map: invalid length 0, expected struct variant WreckSolid::Capsule with 3 elements"},
      {solid(R"(["ring", [0, 0, 0], [0, 1, 0], 10])"),
       "map: invalid length 3, expected struct variant WreckSolid::Ring with 5 elements"},
      {solid(R"(["capsule", [0, 0, 0], [0, 0, 0], 1, 2])"), "map: trailing characters"},
      {solid(R"([1])"), "map: invalid type: integer `1`, expected variant identifier"},
      // The other records.
      {wreck(R"({"pieces": [["hull", [0, 0, 0]]]})"), "map: invalid length 2, expected struct WreckPiece with 3 elements"},
      {wreck(R"({"pieces": [{"variant": "hull", "offset_m": [0, 0, 0]}]})"), "map: missing field `radius_m`"},
      {wreck(R"({"halo": []})"), "map: invalid length 0, expected struct HaloDef with 3 elements"},
      {wreck(R"({"halo": {"size_m": 3}})"), "map: missing field `offset_m`"},
      {wreck(R"({"pieces": null})"), "map: invalid type: null, expected a sequence"},
      {wreck(R"({"solids": null})"), "map: invalid type: null, expected a sequence"},
      {wreck(R"({"proxy_count": 9.0})"), "map: invalid type: floating point `9.0`, expected u32"},
      {wreck(R"({"proxy_count": 4294967296})"), "map: invalid value: integer `4294967296`, expected u32"},
      {wreck(R"({"orbit_radius": 900})"),
       "map: unknown field `orbit_radius`, expected one of `orbit_centre`, `orbit_radius_m`, `period_s`, "
       "`phase_deg`, `tilt_deg`, `proxy_start_m`, `pieces`, `halo`, `length_m`, `proxy_radius_m`, `proxy_count`, "
       "`solids`"},
      {wreck(R"({"halo": {"offset_m": [0, 0, 0], "glow": 1}})"),
       "map: unknown field `glow`, expected one of `offset_m`, `size_m`, `intensity`"},
      {wreck(R"([[0, 0, 0], 900, 100, 0, 0, 0, [], null, 600, 40, 9, [], 1])"), "map: trailing characters"},
  };
  expect_read_errors(cases);

  // A syntax error inside a solid is the JSON layer's, not a missing kind.
  EXPECT_EQ(read_error_of(wreck(R"({"solids": [{"a": [0, 0)")), "map: expected `,` or `]`");
  // A map text cut off inside a solid: error_of gives the JSON error with its position, column 62,
  // which is the last character of the text.
  EXPECT_EQ(error_of(R"({"name": "t", "spawn_points": [], "wreck": {"solids": [{"a": 1)"),
            "map: EOF while parsing an object at line 1 column 62");
}

TEST(Wreck, HaloAndArrayFormsTakeTheirDefaults) {
  // The wreck in array form with 8 of its 12 values: centre, orbit radius, period, phase, tilt,
  // proxy start, pieces and halo. The rest keep their defaults, such as a length of 600.
  auto m = parse_map_def(wreck(R"([[0, 0, 0], 900, 100, 0, 0, -50, [["a_1", [0, 0, 0], 3]], [[1, 2, 3]]])"));
  ASSERT_TRUE(m) << m.error();
  const WreckDef& w = *m->wreck;
  EXPECT_EQ(w.orbit_radius_m, 900.0);
  EXPECT_EQ(w.proxy_start_m, -50.0);
  ASSERT_TRUE(w.halo);
  // The halo array [[1, 2, 3]] sets only the offset; the size of 14 and intensity of 1 are
  // defaults.
  EXPECT_EQ(*w.halo, (HaloDef{{1, 2, 3}, 14, 1}));
  // A piece array holds the variant, the offset and the radius.
  EXPECT_EQ(w.pieces, (std::vector<WreckPiece>{{"a_1", {0, 0, 0}, 3}}));
  EXPECT_EQ(w.length_m, 600.0);
  const std::string text = hv::json::write_compact(w);
  // Pieces and halo are written between proxy_start_m and length_m, in the record's member order,
  // with the halo's defaults spelled out.
  EXPECT_NE(text.find(R"("pieces":[{"variant":"a_1","offset_m":[0.0,0.0,0.0],"radius_m":3.0}],)"
                      R"("halo":{"offset_m":[1.0,2.0,3.0],"size_m":14.0,"intensity":1.0},"length_m")"),
            std::string::npos)
      << text;

  // A null halo is absent.
  auto no_halo = parse_map_def(wreck(R"({"halo": null})"));
  ASSERT_TRUE(no_halo) << no_halo.error();
  EXPECT_FALSE(no_halo->wreck->halo);
}

TEST(Wreck, RulesGiveOneMessage) {
  // Wraps the members in braces to make the wreck object.
  auto w = [](std::string_view body) { return wreck(fmt::format("{{{}}}", body)); };
  const std::string capsule = R"({"kind": "capsule", "a": [0, 0, 0], "b": [0, 0, 0], "radius_m": 1})";
  // Digits and an underscore in a piece name pass.
  const std::string piece = R"(["hull_2", [0, 0, 0], 5])";
  // A ring of radius 10 and tube 2 with the given normal, plus optional extra members.
  auto ring = [](std::string_view normal, std::string_view extra) {
    return fmt::format(R"({{"kind": "ring", "centre": [0, 0, 0], "normal": {}, "radius_m": 10, "tube_m": 2{}}})",
                       normal, extra);
  };
  // Joins n copies of an item into a JSON array.
  auto list = [](size_t n, const std::string& item) {
    std::string out = "[";
    for (size_t k = 0; k < n; ++k) out += (k ? ", " : "") + item;
    return out + "]";
  };
  // Orbit radius 700 passes and 699.99 fails. Period, length and proxy radius must be above 0, and
  // proxy_count must be 1 to 32. 16 pieces and 48 solids pass; 17 pieces or 49 solids fail. Ring
  // normals: 2e-6 passes, 1e-7 fails. Segments run from 8 to 64. Tube, capsule radius and halo
  // size must be above 0. Under version 3 the version text comes before the zero period.
  const Case cases[] = {
      {w(R"("orbit_radius_m": 700)"), ""},
      {w(R"("orbit_radius_m": 699.99)"), kWreckBad},
      {w(R"("period_s": 0)"), kWreckBad},
      {w(R"("period_s": -900)"), kWreckBad},
      {w(R"("length_m": 0)"), kWreckBad},
      {w(R"("proxy_radius_m": 0)"), kWreckBad},
      {w(R"("proxy_count": 0)"), kWreckBad},
      {w(R"("proxy_count": 1)"), ""},
      {w(R"("proxy_count": 32)"), ""},
      {w(R"("proxy_count": 33)"), kWreckBad},
      {w(R"("proxy_start_m": -300, "phase_deg": -720, "tilt_deg": 400)"), ""},
      {w(R"("pieces": )" + list(16, piece) + R"(, "solids": )" + list(48, capsule)), ""},
      {w(R"("pieces": )" + list(17, piece)), kWreckBad},
      {w(R"("solids": )" + list(49, capsule)), kWreckBad},
      // Pieces: a positive size and a lower-case name of 1 to 64 bytes.
      {w(R"("pieces": [["hull_a", [0, 0, 0], 0]])"), kWreckBad},
      {w(R"("pieces": [["Hull", [0, 0, 0], 1]])"), kWreckBad},
      {w(R"("pieces": [["hull-a", [0, 0, 0], 1]])"), kWreckBad},
      {w(R"("pieces": [["", [0, 0, 0], 1]])"), kWreckBad},
      {w(fmt::format(R"("pieces": [["{}", [0, 0, 0], 1]])", std::string(64, 'p'))), ""},
      {w(fmt::format(R"("pieces": [["{}", [0, 0, 0], 1]])", std::string(65, 'p'))), kWreckBad},
      // Solids.
      {w(R"("solids": [)" + ring("[0, 2e-6, 0]", "") + "]"), ""},
      {w(R"("solids": [)" + ring("[0, 0, 0]", "") + "]"), kWreckBad},
      {w(R"("solids": [)" + ring("[1e-7, 0, 0]", "") + "]"), kWreckBad},
      {w(R"("solids": [)" + ring("[0, -1, 0]", R"(, "segments": 8)") + "]"), ""},
      {w(R"("solids": [)" + ring("[0, 1, 0]", R"(, "segments": 64)") + "]"), ""},
      {w(R"("solids": [)" + ring("[0, 1, 0]", R"(, "segments": 7)") + "]"), kWreckBad},
      {w(R"("solids": [)" + ring("[0, 1, 0]", R"(, "segments": 65)") + "]"), kWreckBad},
      {w(R"("solids": [["ring", [0, 0, 0], [0, 1, 0], 10, 0]])"), kWreckBad},
      {w(R"("solids": [["ring", [0, 0, 0], [0, 1, 0], 10, 400]])"), ""},  // no relation to the radius
      {w(R"("solids": [["capsule", [0, 0, 0], [0, 0, 0], 0]])"), kWreckBad},
      // Halo: a positive size; any finite intensity.
      {w(R"("halo": {"offset_m": [0, 0, 0], "size_m": 0})"), kWreckBad},
      {w(R"("halo": {"offset_m": [0, 0, 0], "intensity": -2})"), ""},
      // The wreck's version is shared with the well and tested first.
      {wreck(R"({"period_s": 0})", 3), "map: 'well' and 'wreck' need \"schema_version\": 4"},
  };
  expect_cases(cases);

  // Each listed member set to NaN or to infinity gives the one wreck text.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The default wreck passes.
  EXPECT_TRUE(validate_wreck(WreckDef{}));
  using Spoil = void (*)(WreckDef&, double);
  // Each spoiler writes one value into a fresh default wreck, so any failure can only come from
  // that member.
  const Spoil spoilers[] = {
      [](WreckDef& w, double v) { w.orbit_centre[2] = v; }, [](WreckDef& w, double v) { w.orbit_radius_m = v; },
      [](WreckDef& w, double v) { w.period_s = v; },        [](WreckDef& w, double v) { w.phase_deg = v; },
      [](WreckDef& w, double v) { w.tilt_deg = v; },        [](WreckDef& w, double v) { w.length_m = v; },
      [](WreckDef& w, double v) { w.proxy_radius_m = v; },  [](WreckDef& w, double v) { w.proxy_start_m = v; },
  };
  for (Spoil spoil : spoilers) {
    for (double v : {nan, inf}) {
      WreckDef bad;
      spoil(bad, v);
      EXPECT_EQ(validate_wreck(bad).error(), kWreckBad) << v;
    }
  }
  WreckDef bad_halo;
  // An infinite halo intensity fails: the intensity may be any value, but it must be finite.
  bad_halo.halo = HaloDef{{0, 0, 0}, 14, inf};
  EXPECT_FALSE(validate_wreck(bad_halo));
  WreckDef bad_piece;
  // A NaN piece offset fails.
  bad_piece.pieces = {{"hull", {0, nan, 0}, 1}};
  EXPECT_FALSE(validate_wreck(bad_piece));
}

// ---- the wreck's pose ----

// rotate(q, v) for a unit quaternion (x, y, z, w).
Vec rotate(const std::array<double, 4>& q, const Vec& v) {
  // Splits q into its vector part u and its scalar w.
  const Vec u{q[0], q[1], q[2]};
  const double w = q[3];
  auto cross = [](const Vec& a, const Vec& b) -> Vec {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  };
  // Computes v + w·t + u × t with t = 2(u × v), which rotates v by a unit quaternion without
  // building a matrix.
  const Vec t = cross(u, v);
  const Vec tt{2 * t[0], 2 * t[1], 2 * t[2]};
  const Vec c = cross(u, tt);
  return {v[0] + w * tt[0] + c[0], v[1] + w * tt[1] + c[1], v[2] + w * tt[2] + c[2]};
}

// An orbit about the origin, with every other member left at its default.
WreckDef orbit(double radius, double period, double phase, double tilt) {
  WreckDef w;
  w.orbit_radius_m = radius;
  w.period_s = period;
  w.phase_deg = phase;
  w.tilt_deg = tilt;
  return w;
}

// Compares each component within tol and names it on failure.
void expect_near(const Vec& got, const Vec& want, double tol, const std::string& what) {
  for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " component " << k;
}

TEST(WreckPose, KnownPosesOfTheOrbit) {
  const double r = 1100;
  // h = sqrt(0.5), which is both sin 45° and cos 45°.
  const double h = std::sqrt(0.5);
  const WreckDef flat = orbit(r, 900, 0, 0);

  // At time 0, with no phase or tilt, the wreck sits at (r, 0, 0). The rotation (0, h, 0, -h)
  // turns local +z to -x, toward the centre.
  const WreckPose start = wreck_pose_at(flat, 0);
  EXPECT_EQ(start.position, (Vec{r, 0, 0}));
  EXPECT_NEAR(start.rotation[0], 0, 1e-15);
  EXPECT_NEAR(start.rotation[1], h, 1e-15);
  EXPECT_NEAR(start.rotation[2], 0, 1e-15);
  EXPECT_NEAR(start.rotation[3], -h, 1e-15);

  // A quarter of the 900 s period puts the wreck on +z. The half turn about y there points local
  // +z at -z, again toward the centre.
  const WreckPose quarter = wreck_pose_at(flat, 900.0 / 4);
  expect_near(quarter.position, {0, 0, r}, 1e-9, "quarter position");
  EXPECT_NEAR(quarter.rotation[0], 0, 1e-15);
  EXPECT_NEAR(quarter.rotation[1], 1, 1e-15);
  EXPECT_NEAR(quarter.rotation[2], 0, 1e-15);
  EXPECT_NEAR(quarter.rotation[3], 0, 1e-15);

  // Tilted a right angle about x, the quarter orbit lies below the centre.
  expect_near(wreck_pose_at(orbit(r, 900, 0, 90), 225).position, {0, -r, 0}, 1e-9, "tilt 90");

  // A phase of 90 degrees starts where a quarter period would have taken it.
  const WreckPose phased = wreck_pose_at(orbit(r, 900, 90, 0), 0);
  // A phase of 90 at time 0 gives the same position and rotation as the quarter-period pose.
  expect_near(phased.position, quarter.position, 1e-9, "phase 90");
  for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(phased.rotation[k], quarter.rotation[k], 1e-15);

  // On the tilt axis the position does not move, but the direction of motion tilts.
  const WreckPose tilted = wreck_pose_at(orbit(r, 900, 0, 30), 0);
  // The tilt turns about x, which leaves the start point (r, 0, 0) in place.
  expect_near(tilted.position, {r, 0, 0}, 1e-12, "tilt 30 position");
  // The direction of motion, +z, tilted 30° about x becomes (0, -sin 30°, cos 30°).
  expect_near(rotate(tilted.rotation, {1, 0, 0}), {0, -0.5, std::sqrt(0.75)}, 1e-15, "tilt 30 local x");

  // The orbit centre is added to the position.
  WreckDef moved = orbit(r, 900, 0, 0);
  moved.orbit_centre = {100, -200, 300};
  // The orbit centre is added to the position.
  EXPECT_EQ(wreck_pose_at(moved, 0).position, (Vec{r + 100, -200, 300}));
}

TEST(WreckPose, LocalFrameFollowsTheOrbitEverywhere) {
  // Around whole orbits at many tilts, every branch of the quaternion conversion is taken: the
  // rotation stays a unit quaternion, local +z points at the centre, local +y along the orbit's
  // normal and local +x along the motion.
  const double r = 1500;
  const double period = 600;
  // Nine tilts from -170 to 180 degrees, phases across two turns each way in 7.5-degree steps, and
  // three times including a late 1e4 s.
  for (double tilt : {-170.0, -80.0, -30.0, 0.0, 12.0, 45.0, 90.0, 135.0, 180.0}) {
    for (double phase = -360; phase <= 360; phase += 7.5) {
      WreckDef w = orbit(r, period, phase, tilt);
      w.orbit_centre = {10, 20, -30};
      for (double t : {0.0, 37.0, 1e4}) {
        const std::string what = fmt::format("tilt {} phase {} t {}", tilt, phase, t);
        const WreckPose p = wreck_pose_at(w, t);
        const auto& q = p.rotation;
        // The rotation's squared length must stay 1.
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0, 1e-12) << what;

        // From the position, local +z scaled by the radius must land on the orbit centre.
        const Vec in = rotate(q, {0, 0, r});
        expect_near({p.position[0] + in[0], p.position[1] + in[1], p.position[2] + in[2]}, w.orbit_centre, 1e-9,
                    what + " centre");
        // The tilt in radians.
        const double a = tilt * std::acos(-1.0) / 180;
        // Local +y is the orbit's normal: +y turned about x by the tilt, (0, cos a, sin a).
        expect_near(rotate(q, {0, 1, 0}), {0, std::cos(a), std::sin(a)}, 1e-12, what + " normal");

        // The motion is estimated by a forward difference over 0.1 ms, so the check on local +x
        // uses a looser tolerance of 1e-6.
        const double dt = 1e-4;
        const WreckPose later = wreck_pose_at(w, t + dt);
        Vec v{later.position[0] - p.position[0], later.position[1] - p.position[1], later.position[2] - p.position[2]};
        const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        expect_near(rotate(q, {1, 0, 0}), {v[0] / len, v[1] / len, v[2] / len}, 1e-6, what + " motion");
      }
    }
  }
}

}  // namespace
}  // namespace maps_hazards_test
}  // namespace hv::sim

// ---- a whole map with every scenery and hazard record ----

namespace hv::sim {
namespace maps_hazards_test {
namespace {

TEST(ScenicMap, LoadsFoldsAndReadsBackEqual) {
  // Loads the fixture map named "frontier" from the test scenery directory.
  const auto root = std::filesystem::path(HV_TEST_FIXTURES) / "maps" / "scenery";
  auto m = load_map(root, std::nullopt, "frontier");
  ASSERT_TRUE(m) << m.error();

  // Three objects, and the third object's hollow flag reads false.
  EXPECT_EQ(m->objects.size(), 3u);
  EXPECT_EQ(m->objects[2].hollow, false);
  ASSERT_TRUE(m->well);
  // The well's radii are checked after folding.
  EXPECT_EQ(m->well->reach_m, 1100.0);
  EXPECT_EQ(m->well->crush_m, 260.0);
  EXPECT_EQ(m->well->horizon_m, 140.0);
  EXPECT_EQ(m->well->jets.length_m, 5000.0);
  ASSERT_TRUE(m->wreck);
  ASSERT_EQ(m->wreck->solids.size(), 3u);
  // The first solid holds the shape variant's first alternative, and the third is a ring with 16
  // segments.
  EXPECT_EQ(m->wreck->solids[0].shape.index(), 0u);
  EXPECT_EQ(std::get<WreckSolid::Ring>(m->wreck->solids[2].shape).segments, 16u);
  EXPECT_EQ(m->wreck->halo->size_m, 14.0);

  // Pylon 0 beams to 1; 1 beams at the unlit 2 and gets nothing; 3 wraps round to 0.
  const std::vector<BeamSegment> links = pylon_beam_links(m->pylons);
  // The list holds pylon 0's two segments first and pylon 3's two last.
  ASSERT_EQ(links.size(), 4u);
  // The first entry is 0's lower segment and the last is 3's upper segment.
  EXPECT_EQ(links[0], (BeamSegment{{-3000, -459.6, -3000}, {3000, -509.6, -3000}}));
  EXPECT_EQ(links[3], (BeamSegment{{-3000, 459.6, 3000}, {-3000, 459.6, -3000}}));
  // One panel per link gives two panels.
  EXPECT_EQ(pylon_beam_segments(m->pylons).size(), 2u);

  const std::string text = write_map_def(*m);
  // Neither the zone list nor the black_hole spelling survives writing.
  EXPECT_EQ(text.find("zones_m"), std::string::npos);
  EXPECT_EQ(text.find("black_hole"), std::string::npos);
  auto again = parse_map_def(text);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *m);
  // Writing the reread map gives the same text byte for byte, so the written form is stable.
  EXPECT_EQ(write_map_def(*again), text);
}

}  // namespace
}  // namespace maps_hazards_test
}  // namespace hv::sim
