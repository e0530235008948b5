// Habitat maps: reading and writing the habitat and its sub-records (defaults, skipped keys, the
// array form and the readers' texts), the habitat's rules in their order with their texts, and a
// habitat map loaded from a file.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "hv_json/record.hpp"
#include "hv_sim/maps/map.hpp"
#include "hv_sim/maps/habitat.hpp"
#include "hv_sim/maps/load.hpp"
#include "hv_sim/tests/maps/support.hpp"
#include "hv_sim/maps/surface.hpp"

namespace hv::sim {
namespace maps_habitat_test {
namespace {

using map_testing::error_of;
using map_testing::list_of;

// The five required keys of a habitat; `extra` members follow them.
std::string habitat(std::string_view extra = "", std::string_view ribs_extra = "") {
  // Builds the five required members. `ribs_extra` lands inside the ribs object, so it must begin
  // with its own comma, while `extra` follows tubes and gets its comma here only when non-empty.
  // These values pass every rule below: a spine of 50 within a rib radius of 900, which lies
  // inside the shell radius of 1000.
  return fmt::format(
      R"({{"radius_m": 1000, "length_m": 4000, "spine_radius_m": 50,)"
      R"( "ribs": {{"radius_m": 900, "thickness_m": 20, "spacing_m": 500, "first_x_m": -1500, "count": 7{}}},)"
      R"( "tubes": {{"offset_m": 500, "radius_m": 30, "angles_deg": []}}{}{}}})",
      ribs_extra, extra.empty() ? "" : ", ", extra);
}

// A map of format `version` with two good spawn points and the given habitat.
std::string habitat_map(std::string_view habitat_text, uint32_t version = 5) {
  // Version 5 is the default because version 4 refuses a habitat before its rules run.
  return fmt::format(
      R"({{"schema_version": {}, "name": "h", "spawn_points": [[[0, 0, 0], 0], [[10, 0, 0], 90, 1]], "habitat": {}}})",
      version, habitat_text);
}

// ---- reading and writing ----

TEST(HabitatReading, MinimalHabitatTakesItsDefaultsAndWritesItsSevenKeys) {
  // The minimal habitat is read on its own, without a map around it.
  auto h = hv::json::read_document<HabitatDef>(habitat());
  ASSERT_TRUE(h) << h.error();
  // Day and night lengths, the rib gap and the gap step take defaults when left out.
  EXPECT_EQ(h->day_s, 120.0);
  EXPECT_EQ(h->night_s, 60.0);
  EXPECT_EQ(h->ribs.gap_deg, 0.0);
  EXPECT_EQ(h->ribs.gap_step_deg, 137.5);
  // Optional records stay absent and lists stay empty when not given.
  EXPECT_FALSE(h->river || h->birds || h->sheep || h->farmsteads || h->cloud_cover);
  EXPECT_TRUE(h->bumps.empty() && h->lakes.empty() && h->towers.empty() && h->beams.empty());
  // The seven written keys are the five given plus day_s and night_s. The rib defaults are written
  // inside ribs, while empty lists and absent records are left out.
  EXPECT_EQ(hv::json::write_compact(*h),
            R"({"radius_m":1000.0,"length_m":4000.0,"spine_radius_m":50.0,)"
            R"("ribs":{"radius_m":900.0,"thickness_m":20.0,"spacing_m":500.0,"first_x_m":-1500.0,"count":7,)"
            R"("gap_deg":0.0,"gap_step_deg":137.5},"tubes":{"offset_m":500.0,"radius_m":30.0,"angles_deg":[]},)"
            R"("day_s":120.0,"night_s":60.0})");
}

TEST(HabitatReading, SubRecordsTakeTheirDefaultsAndWriteThemBack) {
  // Sub-records are given in part, some in array form: "sheep": [3] and "cloud_cover": [5] set
  // only their first member.
  auto h = hv::json::read_document<HabitatDef>(habitat(
      R"("bumps": [[10, 20, 30, 40]],)"
      R"( "river": {"base_deg": 1, "amplitude_deg": 2, "wavelength_m": 3, "width_m": 5, "depth_m": 6},)"
      R"( "birds": {"flocks": 3}, "sheep": [3], "farmsteads": {"count": 4}, "cloud_cover": [5])"));
  ASSERT_TRUE(h) << h.error();
  EXPECT_EQ(h->bumps.at(0), (BumpDef{10, 20, 30, 40, false}));
  // The river's fourth member, phase, was not given and reads as 0.
  EXPECT_EQ(h->river, (RiverDef{1, 2, 3, 0, 5, 6}));
  // Birds take a per-flock default of 7 and sheep 9; the farmsteads' seed and the cloud banks
  // default to 0.
  EXPECT_EQ(h->birds, (BirdsDef{3, 7}));
  EXPECT_EQ(h->sheep, (SheepDef{3, 9}));
  EXPECT_EQ(h->farmsteads, (FarmsteadsDef{4, 0}));
  EXPECT_EQ(h->cloud_cover, (CloudCoverDef{5, 0}));
  const std::string text = hv::json::write_compact(*h);
  // Defaulted members are written out explicitly, not dropped.
  for (const char* written : {R"("sharp":false)", R"("phase_deg":0.0)", R"("birds":{"flocks":3,"per_flock":7})",
                              R"("sheep":{"flocks":3,"per_flock":9})", R"("farmsteads":{"count":4,"seed":0})",
                              R"("cloud_cover":{"streaks":5,"banks":0})"}) {
    EXPECT_NE(text.find(written), std::string::npos) << written << "\n" << text;
  }
  // The written text reads back equal.
  auto again = hv::json::read_document<HabitatDef>(text);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *h);
}

TEST(HabitatReading, EveryRecordInArrayFormReadsBackEqual) {
  // Every record is given in array form: sixteen positional members ending with day_s and night_s.
  // The ribs carry all seven values, including gap_deg and gap_step_deg.
  auto h = hv::json::read_document<HabitatDef>(
      R"([1200, 3000, 40, [700, 20, 600, -1200, 5, 30, 100], [600, 15, [60, 180]],)"
      R"( [[-300, 90, 120, 250, true]], [0, 20, 1500, 45, 30, 20], [[-300, 270, 150]], [[0, 135, 200, 20]],)"
      R"( [[[300, 0, 900], [300, 0, -900], 12]], [3, 8], [4, 10], [12, 5], [30, 2], 200, 50])");
  ASSERT_TRUE(h) << h.error();
  EXPECT_EQ(h->ribs, (RibsDef{700, 20, 600, -1200, 5, 30, 100}));
  EXPECT_EQ(h->tubes.angles_deg, (std::vector<double>{60, 180}));
  EXPECT_EQ(h->beams.at(0), (BeamDef{{300, 0, 900}, {300, 0, -900}, 12}));
  EXPECT_EQ(h->night_s, 50.0);
  // Pretty output of the array-form read gives an equal habitat.
  auto again = hv::json::read_document<HabitatDef>(hv::json::write_pretty(*h));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *h);
}

TEST(HabitatReading, UnknownKeysAreSkippedAndNotWrittenBack) {
  // Unknown keys are skipped at the habitat's top level, in a bump, in birds and, through
  // ribs_extra, in ribs.
  auto m = parse_map_def(habitat_map(habitat(
      R"("nigth_s": 5, "bumps": [{"x_m": 0, "deg": 0, "height_m": 1, "radius_m": 2, "colour": "green"}],)"
      R"( "birds": {"flocks": 1, "song": [1, {"a": null}]})",
      R"(, "material": "steel")")));
  ASSERT_TRUE(m) << m.error();
  // "nigth_s" is not night_s, so the default of 60 stands.
  EXPECT_EQ(m->habitat->night_s, 60.0);
  const std::string text = write_map_def(*m);
  for (const char* stray : {"nigth_s", "colour", "song", "material"}) {
    EXPECT_EQ(text.find(stray), std::string::npos) << stray;
  }
  // Nothing skipped survives, so the written map reads back equal.
  auto again = parse_map_def(text);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *m);
}

// The habitat text and the reader's message that sits between the prefix and the position.
struct ReadCase {
  std::string habitat;
  const char* error;  // after "map: ", before " at line"
};

TEST(HabitatReading, RefusesWithTheReadersTexts) {
  // Whole-number members are read as u32, so -1, 2^32 and 1.5 are refused. Array forms fail when
  // they stop before a required member: three habitat values, four rib values or two tube values.
  // One-value forms such as "sheep": [3] still pass.
  const ReadCase cases[] = {
      {R"({"radius_m": 1000, "length_m": 4000, "spine_radius_m": 50})", "missing field `ribs`"},
      {R"({"radius_m": 1000})", "missing field `length_m`"},
      {habitat(R"("radius_m": 5)"), "duplicate field `radius_m`"},
      {habitat(R"("river": {})"), "missing field `base_deg`"},
      {habitat(R"("bumps": null)"), "invalid type: null, expected a sequence"},
      {habitat(R"("lakes": {"x_m": 0, "deg": 0, "radius_m": 1})"), "invalid type: map, expected a sequence"},
      {habitat(R"("birds": {"per_flock": 3})"), "missing field `flocks`"},
      {habitat(R"("birds": {"flocks": -1})"), "invalid value: integer `-1`, expected u32"},
      {habitat(R"("sheep": {"flocks": 4294967296})"), "invalid value: integer `4294967296`, expected u32"},
      {habitat(R"("farmsteads": {"count": 1.5})"), "invalid type: floating point `1.5`, expected u32"},
      {habitat(R"("beams": [{"a": [0, 0], "b": [0, 0, 0], "radius_m": 1}])"),
       "invalid length 2, expected an array of length 3"},
      {habitat(R"("river": 3)"), "invalid type: integer `3`, expected struct RiverDef"},
      {habitat(R"("cloud_cover": [])"), "invalid length 0, expected struct CloudCoverDef with 2 elements"},
      {habitat(R"("towers": [[0, 0, 10]])"), "invalid length 3, expected struct TowerDef with 4 elements"},
      {habitat("", R"(, "gap_deg": "wide")"), "invalid type: string \"wide\", expected f64"},
      {R"([1000, 4000, 50])", "invalid length 3, expected struct HabitatDef with 16 elements"},
      {R"([1000, 4000, 50, [900, 20, 500, -1500]])", "invalid length 4, expected struct RibsDef with 7 elements"},
      {R"([1000, 4000, 50, [900, 20, 500, -1500, 7], [500, 30]])",
       "invalid length 2, expected struct TubesDef with 3 elements"},
      {R"("drum")", "invalid type: string \"drum\", expected struct HabitatDef"},
  };
  for (const ReadCase& c : cases) {
    // Each habitat sits in a full version-5 map, and only the text's start is compared because the
    // column varies.
    const std::string got = error_of(habitat_map(c.habitat));
    EXPECT_TRUE(got.starts_with(std::string("map: ") + c.error + " at line 1 column ")) << c.habitat << "\n" << got;
  }
}

TEST(HabitatReading, NullOptionalRecordsAreAbsent) {
  // Null for each optional record reads the same as leaving it out.
  auto m = parse_map_def(habitat_map(
      habitat(R"("river": null, "birds": null, "sheep": null, "farmsteads": null, "cloud_cover": null)")));
  ASSERT_TRUE(m) << m.error();
  auto plain = parse_map_def(habitat_map(habitat()));
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(*m, *plain);
  // A null habitat is no habitat, so even version 1 accepts it.
  EXPECT_EQ(error_of(habitat_map("null", 1)), "(accepted)");
}

// ---- rules ----

// A habitat with the given top-level numbers, ribs and tubes, and extra members.
std::string sized(double radius, double length, double spine, double rib_radius, double thickness, double spacing,
                  uint32_t count, double tube_offset, std::string_view extra = "") {
  // The ribs are given in array form with first_x_m 0 and the gap members left at their defaults;
  // the tubes have radius 10 and no angles.
  return fmt::format(
      R"({{"radius_m": {}, "length_m": {}, "spine_radius_m": {}, "ribs": [{}, {}, {}, 0, {}],)"
      R"( "tubes": [{}, 10, []]{}{}}})",
      radius, length, spine, rib_radius, thickness, spacing, count, tube_offset, extra.empty() ? "" : ", ", extra);
}

TEST(HabitatRules, FirstFailingRuleGivesItsText) {
  // A radius of 0 or a length of -1 fails.
  constexpr const char* kSize = "map: habitat 'radius_m' and 'length_m' must be above 0";
  // Over a rib radius of 900, a spine of 0 or 901 fails, while 900 passes.
  constexpr const char* kSpine = "map: habitat needs 0 < spine_radius_m <= ribs.radius_m";
  // A rib radius of 1000 in a shell of radius 1000 fails, and so does a tube offset of 1000, even
  // with no tubes at all. An offset of 999 passes even though the tube radius of 10 would reach
  // 1009, so the tube radius is not added to the offset here.
  constexpr const char* kInside = "map: habitat ribs and tubes must sit inside the shell";
  // Thickness 500 with spacing 500 fails, so the spacing must exceed the thickness. 400 ribs pass
  // and 401 fail, and a thickness over the spacing fails even with a count of 0.
  constexpr const char* kRibs = "map: habitat ribs need spacing above thickness, and 400 or fewer";
  // Bumps, towers, lakes and beams are counted together: 4 × 150 = 600 passes and 601 fails, even
  // when a later rule such as day_s would also fail.
  constexpr const char* kFeatures = "map: habitat has more than 600 features";
  // A day and night of zero pass; -0.5 fails.
  constexpr const char* kDay = "map: habitat day_s and night_s must not be negative";
  // Banks are checked before streaks: 500 streaks with 121 banks give the banks text. 120 banks
  // with 200 streaks pass.
  constexpr const char* kBanks = "map: habitat 'cloud_cover' is limited to 120 banks";
  constexpr const char* kStreaks = "map: habitat 'cloud_cover' is limited to 200 streaks";
  // The limit is on flocks times per_flock: 40 × 50 = 2000 birds pass, 41 × 50 = 2050 fail, and
  // 1000 × 3 = 3000 sheep pass.
  constexpr const char* kLife = "map: habitat 'birds' are limited to 2000 and 'sheep' to 3000";
  // 600 farmsteads pass and 601 fail.
  constexpr const char* kFarms = "map: habitat 'farmsteads' are limited to 600";
  // A habitat that passes every rule, with room for extra members.
  const auto ok = [](std::string_view extra) { return sized(1000, 4000, 50, 900, 20, 500, 7, 500, extra); };
  const std::string bump = R"([0, 0, 10, 20])";
  const std::string tower = R"([0, 0, 10, 20])";
  const std::string lake = R"([0, 0, 10])";
  const std::string beam = R"([[0, 0, 0], [1, 1, 1], 5])";
  const struct {
    std::string habitat;
    const char* error;  // null: accepted
  } cases[] = {
      {ok(""), nullptr},
      {sized(0, 4000, 50, 900, 20, 500, 7, 500), kSize},
      {sized(1000, -1, 50, 900, 20, 500, 7, 500), kSize},
      {sized(1000, 4000, 0, 900, 20, 500, 7, 500), kSpine},
      {sized(1000, 4000, 901, 900, 20, 500, 7, 500), kSpine},
      {sized(1000, 4000, 900, 900, 20, 500, 7, 500), nullptr},  // the spine may fill the ribs
      {sized(1000, 4000, 50, 1000, 20, 500, 7, 500), kInside},
      {sized(1000, 4000, 50, 900, 20, 500, 7, 1000), kInside},  // even with no tubes at all
      {sized(1000, 4000, 50, 900, 20, 500, 7, 999), nullptr},
      {sized(1000, 4000, 50, 900, 500, 500, 7, 500), kRibs},
      {sized(1000, 4000, 50, 900, 20, 500, 400, 500), nullptr},
      {sized(1000, 4000, 50, 900, 20, 500, 401, 500), kRibs},
      {sized(1000, 4000, 50, 900, 600, 500, 0, 500), kRibs},  // even without ribs
      {ok(fmt::format(R"("bumps": {}, "towers": {}, "lakes": {}, "beams": {})", list_of(150, bump), list_of(150, tower),
                      list_of(150, lake), list_of(150, beam))),
       nullptr},
      {ok(fmt::format(R"("bumps": {}, "towers": {}, "lakes": {}, "beams": {}, "day_s": -1)", list_of(151, bump),
                      list_of(150, tower), list_of(150, lake), list_of(150, beam))),
       kFeatures},
      {ok(fmt::format(R"("towers": {})", list_of(601, tower))), kFeatures},
      {ok(R"("day_s": 0, "night_s": 0)"), nullptr},
      {ok(R"("night_s": -0.5)"), kDay},
      {ok(R"("cloud_cover": [500, 121])"), kBanks},
      {ok(R"("cloud_cover": [201, 120])"), kStreaks},
      {ok(R"("cloud_cover": [200, 120])"), nullptr},
      {ok(R"("birds": [40, 50], "sheep": [1000, 3])"), nullptr},
      {ok(R"("birds": [41, 50])"), kLife},
      {ok(R"("birds": [65536, 65536])"), kLife},  // 2^32: a 32-bit product would wrap to 0
      {ok(R"("sheep": [4294967295, 4294967295])"), kLife},
      {ok(R"("sheep": [3001])"), kLife},
      {ok(R"("farmsteads": [600])"), nullptr},
      {ok(R"("farmsteads": [601])"), kFarms},
      // Several faults: only the first rule's text.
      {sized(1000, 4000, 50, 900, 20, 500, 401, 500, R"("night_s": -1, "farmsteads": [601])"), kRibs},
      {ok(R"("cloud_cover": [201, 0], "birds": [41, 50])"), kStreaks},
  };
  for (const auto& c : cases) {
    // A null expected text stands for acceptance, which error_of reports as "(accepted)".
    EXPECT_EQ(error_of(habitat_map(c.habitat)), c.error ? c.error : "(accepted)") << c.habitat;
  }
}

TEST(HabitatRules, SchemaFiveIsNeededBeforeAnyRule) {
  // The version check comes first: under version 4, even an all-zero habitat that breaks the size
  // rule gets the version text.
  EXPECT_EQ(error_of(habitat_map(habitat(), 4)), "map: 'habitat' needs \"schema_version\": 5");
  EXPECT_EQ(error_of(habitat_map(sized(0, 0, 0, 0, 0, 0, 0, 0), 4)), "map: 'habitat' needs \"schema_version\": 5");
}

// ---- files ----

TEST(HabitatMaps, FixtureLoadsWithItsFeatures) {
  // Loads the fixture map named "habitat" from the test worlds directory.
  auto m = load_map(std::filesystem::path(HV_TEST_FIXTURES) / "worlds", std::nullopt, "habitat");
  ASSERT_TRUE(m) << m.error();
  ASSERT_TRUE(m->habitat);
  const HabitatDef& h = *m->habitat;
  // The fixture's ribs have a gap_deg of 30 and a gap step of 137.5.
  EXPECT_EQ(h.ribs, (RibsDef{700, 20, 600, -1200, 5, 30, 137.5}));
  EXPECT_EQ(h.tubes.angles_deg.size(), 3u);
  EXPECT_EQ(h.bumps.size(), 2u);
  // The fixture's second bump is sharp.
  EXPECT_TRUE(h.bumps[1].sharp);
  ASSERT_TRUE(h.river);
  // The river's phase was left at its default.
  EXPECT_EQ(h.river->phase_deg, 0.0);
  EXPECT_EQ(h.birds, (BirdsDef{3, 7}));
  EXPECT_EQ(h.sheep, (SheepDef{4, 10}));
  EXPECT_EQ(h.day_s, 200.0);
  EXPECT_EQ(h.night_s, 60.0);  // the misspelt key is skipped
}

// The game's own habitat map: it loads, reads back equal, and every spawn point floats well clear
// of the ground, ribs, tubes, towers and beams, inside the play box.
TEST(HabitatMaps, ShippedMapIsPlayable) {
  // Loads the map shipped in the source data directory.
  auto m = load_map(std::filesystem::path(HV_SOURCE_DIR) / "data", std::nullopt, "green_drum");
  ASSERT_TRUE(m) << m.error();
  auto again = parse_map_def(write_map_def(*m));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *m);
  ASSERT_TRUE(m->habitat);
  ASSERT_TRUE(m->bounds);
  // The shape is built once from the definition and used for every distance query below.
  const HabitatShape shape(*m->habitat);
  bool side[3] = {false, false, false};
  for (const SpawnPoint& p : m->spawn_points) {
    if (p.team < 3) side[p.team] = true;
    const Vec3 at{p.position[0], p.position[1], p.position[2]};
    // By signed distance, each spawn point must stand more than 300 m from the habitat's solids.
    EXPECT_GT(habitat_signed_distance(shape, at), 300.0) << at[0] << " " << at[1] << " " << at[2];
    // Spawn points must stay within the play box's width, less its warning margin.
    EXPECT_LE(std::abs(at[0]), m->bounds->width_m / 2 - m->bounds->warning_m);
  }
  // Team 1 and team 2 each need a spawn point.
  EXPECT_TRUE(side[1] && side[2]);
  // The hills never close the ring of air between the ribs and the ground.
  for (double x = -3600; x <= 3600; x += 100) {
    // Samples every 100 m along x from -3600 to 3600, and every 10 degrees round.
    for (double deg = 0; deg < 360; deg += 10) {
      // The constant turns degrees into radians. At each sample, the shell radius less the surface
      // height there must exceed the rib radius by more than 150 m.
      EXPECT_GT(m->habitat->radius_m - habitat_surface_height(*m->habitat, x, deg * 0.017453292519943295),
                m->habitat->ribs.radius_m + 150)
          << x << " " << deg;
    }
  }
}

}  // namespace
}  // namespace maps_habitat_test
}  // namespace hv::sim
