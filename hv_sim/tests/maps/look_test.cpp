// The map's look: sky, colour grade with automatic exposure, and fog. Their defaults written back
// exactly, the three cases of `stars`, the reading errors of their records, and every rule message
// in its order, with the bounds met in single precision.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <span>
#include <string>

#include "hv_json/record.hpp"
#include "hv_sim/maps/map.hpp"
#include "hv_sim/tests/maps/support.hpp"

namespace hv::sim {
namespace maps_look_test {
namespace {

using map_testing::error_of;

// A map of format `version` with two good spawn points and the given extra members.
std::string doc(std::string_view extra, uint32_t version = 1) { return map_testing::doc(version, extra); }

// ---- defaults ----

TEST(MapLook, EmptyObjectsAreTheDefaultsWrittenBackInFull) {
  // Each record given as an empty object reads with every field at its default. The checks below
  // compare against default-constructed records, so the reader's defaults and the types' own
  // defaults must agree field for field.
  auto m = parse_map_def(doc(R"("grade": {}, "sky": {}, "fog": {})"));
  ASSERT_TRUE(m) << m.error();
  // This is an ASSERT rather than an EXPECT because the lines below dereference all three
  // optionals, and doing so on an empty one would be undefined behaviour.
  ASSERT_TRUE(m->grade && m->sky && m->fog);
  EXPECT_EQ(*m->grade, GradeDef{});
  EXPECT_EQ(*m->sky, SkyDef{});
  EXPECT_EQ(*m->fog, FogDef{});
  // The default fog density is the float nearest to 1/30000. The written text below shows it as
  // 0.000033333334, the shortest digits that read back to the same float, rather than the longer
  // digits of the value widened to double.
  EXPECT_EQ(m->fog->density, 1.0f / 30000.0f);
  // `stars` is itself optional, but an empty sky leaves it engaged and holding the default stars,
  // not empty.
  EXPECT_EQ(m->sky->stars, StarsDef{});
  // These three members have no default value, so an empty sky leaves them absent. The expected
  // text below has no key for them, and none for grade's `lut` or the sky's empty `bodies` either.
  EXPECT_FALSE(m->sky->sun_dir || m->sky->skybox || m->sky->sun_disc);

  // The writer puts members in declared order with two-space indentation. It gives every float a
  // decimal part (0.0, 1.0) while `team` and `schema_version` stay integers, so a change to number
  // formatting or member order breaks this exact comparison.
  const std::string text = write_map_def(*m);
  EXPECT_EQ(text, R"({
  "schema_version": 1,
  "name": "t",
  "spawn_points": [
    {
      "position": [
        0.0,
        0.0,
        0.0
      ],
      "facing_deg": 0.0,
      "team": 0
    },
    {
      "position": [
        10.0,
        0.0,
        0.0
      ],
      "facing_deg": 90.0,
      "team": 1
    }
  ],
  "objects": [],
  "grade": {
    "exposure": 0.0,
    "vignette": 0.12,
    "lift": [
      0.0,
      0.0,
      0.0
    ],
    "gamma": [
      1.0,
      1.0,
      1.0
    ],
    "gain": [
      1.0,
      1.0,
      1.0
    ],
    "auto_exposure": {
      "enabled": true,
      "key": 0.016,
      "strength": 0.5,
      "min_stops": -1.0,
      "max_stops": 0.75,
      "brighten_rate": 0.7,
      "darken_rate": 2.0
    }
  },
  "sky": {
    "nebula_up": [
      0.2,
      0.24,
      0.42
    ],
    "nebula_down": [
      0.07,
      0.05,
      0.05
    ],
    "sun_glow": [
      0.55,
      0.42,
      0.3
    ],
    "sun_colour": [
      1.0,
      0.93,
      0.8
    ],
    "sun_intensity": 3.2,
    "stars": {
      "seed": 0,
      "density": 0.07,
      "brightness": 0.5,
      "bright_share": 0.04,
      "band": 0.5,
      "band_axis": [
        0.3,
        1.0,
        0.2
      ]
    }
  },
  "fog": {
    "colour": [
      0.1,
      0.08,
      0.2
    ],
    "density": 0.000033333334,
    "noise_scale": 600.0,
    "shaft_strength": 1.0,
    "rim_radius_m": 0.0,
    "axis_factor": 1.0
  }
}
)");
  // Reading the written text must give a map equal to the first one, so every default survives a
  // write and a read unchanged.
  auto again = parse_map_def(text);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *m);
}

TEST(MapLook, NullGradeSkyAndFogAreNoneAndNotWritten) {
  // A JSON null for any of the three records leaves that optional empty, which is different from
  // an empty object (see the first test).
  auto m = parse_map_def(doc(R"("grade": null, "sky": null, "fog": null)"));
  ASSERT_TRUE(m) << m.error();
  EXPECT_FALSE(m->grade || m->sky || m->fog);
  const std::string text = write_map_def(*m);
  // Empty records must leave no key at all in the output. Each key is searched with its quotes so
  // that words inside other text cannot match.
  for (const char* key : {"\"grade\"", "\"sky\"", "\"fog\""}) EXPECT_EQ(text.find(key), std::string::npos) << key;
}

TEST(MapLook, ArrayFormsTakeTheDefaultsOfTheirTail) {
  // In array form the elements fill the fields in declared order and any missing tail keeps its
  // defaults. `[0.5]` sets only the grade's exposure, `[]` gives a default sky, and the fog's two
  // elements set colour and density, leaving noise_scale through axis_factor at their defaults.
  auto m = parse_map_def(doc(R"("grade": [0.5], "sky": [], "fog": [[0.2, 0.2, 0.2], 0])"));
  ASSERT_TRUE(m) << m.error();
  GradeDef grade;
  grade.exposure = 0.5f;
  EXPECT_EQ(*m->grade, grade);
  EXPECT_EQ(*m->sky, SkyDef{});
  FogDef fog;
  fog.colour = {0.2f, 0.2f, 0.2f};
  fog.density = 0.0f;
  EXPECT_EQ(*m->fog, fog);
}

// ---- stars: absent, null, an object ----

TEST(MapLook, StarsAbsentNullOrGiven) {
  // A sky object without a `stars` key still gets the default stars, engaged.
  auto absent = parse_map_def(doc(R"("sky": {"sun_intensity": 2})"));
  ASSERT_TRUE(absent) << absent.error();
  EXPECT_EQ(absent->sky->stars, StarsDef{});

  // Null turns the stars off, and must be written as null: a missing key would read back as the
  // default field.
  auto none = parse_map_def(doc(R"("sky": {"stars": null})"));
  ASSERT_TRUE(none) << none.error();
  // Null disengages the optional, which is how a map turns its stars off.
  EXPECT_FALSE(none->sky->stars);
  const std::string text = write_map_def(*none);
  // The match needs the null `stars` key as the last member of the sky, at the four-space
  // indentation of sky members, followed by the sky's closing brace at two spaces.
  EXPECT_NE(text.find("\n    \"stars\": null\n  }"), std::string::npos) << text;
  auto again = parse_map_def(text);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *none);
  // A null `stars` and an absent one must read as different maps, or writing null would be
  // pointless.
  EXPECT_NE(*again, *absent);

  auto seeded = parse_map_def(doc(R"("sky": {"stars": {"seed": 7}})"));
  ASSERT_TRUE(seeded) << seeded.error();
  StarsDef stars;
  stars.seed = 7;
  // Only the seed is given, so density, brightness, the shares and the band axis keep the values
  // of a default StarsDef.
  EXPECT_EQ(seeded->sky->stars, stars);

  // 4294967295 is the largest u32. It is given here through the array form, whose first element is
  // the seed, so both forms get checked for the top of the range (4294967296 is refused below).
  auto widest = parse_map_def(doc(R"("sky": {"stars": [4294967295]})"));
  ASSERT_TRUE(widest) << widest.error();
  EXPECT_EQ(widest->sky->stars->seed, 4294967295u);
}

// ---- reading errors of the look records ----

TEST(MapLook, ReadingErrors) {
  // Each case is a sky, grade or fog fragment that must fail while being read, paired with the
  // reader's message.
  struct Case {
    const char* look;  // members added to a map with an empty spawn list
    // The message without its `map: ` prefix, which the loop below adds before comparing.
    const char* error;
  };
  // In the array-form length cases the reported length is the position of the first required value
  // that is missing, not the array's size. SkyBodyDef has 11 places: direction, radius_deg,
  // light_dir, day, night, dusk, haze, and so on. `[]` fails at 0 (direction). Three elements fail
  // at 3 (day). With day present, night and dusk have defaults, so the next required value is haze
  // at 6. BodyCloudsDef's colour sits at 2 after bands and contrast, and BodyLightsDef's colour at
  // 2 after direction and size_deg.
  const Case cases[] = {
      {R"("sky": {"Stars": {}})",
       "unknown field `Stars`, expected one of `nebula_up`, `nebula_down`, `sun_glow`, `sun_colour`, "
       "`sun_intensity`, `sun_dir`, `skybox`, `sun_disc`, `stars`, `bodies` at line 1 column 49"},
      {R"("sky": {"sun_disc": {"radius": 1}})",
       "unknown field `radius`, expected `radius_deg` or `intensity` at line 1 column 63"},
      {R"("sky": {"stars": {"seeds": 1}})",
       "unknown field `seeds`, expected one of `seed`, `density`, `brightness`, `bright_share`, `band`, "
       "`band_axis` at line 1 column 59"},
      {R"("sky": {"bodies": [{"size": 1}]})",
       "unknown field `size`, expected one of `direction`, `radius_deg`, `light_dir`, `day`, `night`, `dusk`, "
       "`haze`, `haze_width`, `axis`, `clouds`, `lights` at line 1 column 60"},
      {R"("sky": {"bodies": [[[1, 0, 0], 10, null, [1, 1, 1], [0, 0, 0], [0, 0, 0], [1, 1, 1], 0.04, [0, 1, 0], {"colour": [1, 1, 1], "band": 2}]]})",
       "unknown field `band`, expected one of `bands`, `contrast`, `colour`, `seed` at line 1 column 164"},
      {R"("sky": {"bodies": [[[1, 0, 0], 10, null, [1, 1, 1], [0, 0, 0], [0, 0, 0], [1, 1, 1], 0.04, [0, 1, 0], null, {"dir": 1}]]})",
       "unknown field `dir`, expected one of `direction`, `size_deg`, `colour` at line 1 column 148"},
      {R"("grade": {"lut": "a", "Exposure": 1})",
       "unknown field `Exposure`, expected one of `exposure`, `vignette`, `lut`, `lift`, `gamma`, `gain`, "
       "`auto_exposure` at line 1 column 66"},
      {R"("grade": {"auto_exposure": {"on": true}})",
       "unknown field `on`, expected one of `enabled`, `key`, `strength`, `min_stops`, `max_stops`, "
       "`brighten_rate`, `darken_rate` at line 1 column 66"},
      {R"("fog": {"colour_": [0, 0, 0]})",
       "unknown field `colour_`, expected one of `colour`, `density`, `noise_scale`, `shaft_strength`, "
       "`rim_radius_m`, `axis_factor` at line 1 column 51"},
      {R"("fog": {"density": 0, "density": 0})", "duplicate field `density` at line 1 column 65"},
      {R"("sky": {"stars": {"seed": 1}, "stars": null})", "duplicate field `stars` at line 1 column 71"},
      // A body's required keys, the first missing one in declared order.
      {R"("sky": {"bodies": [{"direction": [1, 0, 0], "radius_deg": 10, "day": [1, 1, 1]}]})",
       "missing field `haze` at line 1 column 113"},
      {R"("sky": {"bodies": [{"radius_deg": 10, "day": [1, 1, 1]}]})", "missing field `direction` at line 1 column 89"},
      {R"("sky": {"bodies": [{"direction": [1, 0, 0], "haze": [1, 1, 1], "day": [1, 1, 1]}]})",
       "missing field `radius_deg` at line 1 column 114"},
      {R"("sky": {"bodies": [{"direction": [1, 0, 0], "radius_deg": 10, "haze": [1, 1, 1]}]})",
       "missing field `day` at line 1 column 114"},
      {R"("sky": {"bodies": [{"direction": [1, 0, 0], "radius_deg": 10, "day": [1, 1, 1], "haze": [1, 1, 1], "clouds": {}}]})",
       "missing field `colour` at line 1 column 145"},
      {R"("sky": {"bodies": [{"direction": [1, 0, 0], "radius_deg": 10, "day": [1, 1, 1], "haze": [1, 1, 1], "lights": {"colour": [1, 1, 1]}}]})",
       "missing field `direction` at line 1 column 164"},
      // Array forms that stop before a required value name its place.
      {R"("sky": {"bodies": [[]]})", "invalid length 0, expected struct SkyBodyDef with 11 elements at line 1 column 55"},
      {R"("sky": {"bodies": [[[1, 0, 0]]]})",
       "invalid length 1, expected struct SkyBodyDef with 11 elements at line 1 column 64"},
      {R"("sky": {"bodies": [[[1, 0, 0], 10, null]]})",
       "invalid length 3, expected struct SkyBodyDef with 11 elements at line 1 column 74"},
      {R"("sky": {"bodies": [[[1, 0, 0], 10, null, [1, 1, 1]]]})",
       "invalid length 6, expected struct SkyBodyDef with 11 elements at line 1 column 85"},
      {R"("sky": {"bodies": [[[1, 0, 0], 10, null, [1, 1, 1], [0, 0, 0], [0, 0, 0], [1, 1, 1], 0.04, [0, 1, 0], [9, 0.5]]]})",
       "invalid length 2, expected struct BodyCloudsDef with 4 elements at line 1 column 144"},
      {R"("sky": {"bodies": [[[1, 0, 0], 10, null, [1, 1, 1], [0, 0, 0], [0, 0, 0], [1, 1, 1], 0.04, [0, 1, 0], null, []]]})",
       "invalid length 0, expected struct BodyLightsDef with 3 elements at line 1 column 144"},
      {R"("sky": {"bodies": [[[1, 0, 0], 10, null, [1, 1, 1], [0, 0, 0], [0, 0, 0], [1, 1, 1], 0.04, [0, 1, 0], null, [[1, 0, 0], 1]]]})",
       "invalid length 2, expected struct BodyLightsDef with 3 elements at line 1 column 156"},
      // Value forms.
      {R"("sky": {"stars": {"seed": -1}})", "invalid value: integer `-1`, expected u32 at line 1 column 62"},
      {R"("sky": {"stars": {"seed": 4294967296}})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 70"},
      {R"("sky": {"stars": {"seed": 1.5}})", "invalid type: floating point `1.5`, expected u32 at line 1 column 63"},
      {R"("sky": {"bodies": null})", "invalid type: null, expected a sequence at line 1 column 56"},
      {R"("sky": {"nebula_up": null})", "invalid type: null, expected an array of length 3 at line 1 column 59"},
      {R"("sky": {"sun_intensity": null})", "invalid type: null, expected f32 at line 1 column 63"},
      {R"("sky": {"skybox": 5})", "invalid type: integer `5`, expected a string at line 1 column 53"},
      {R"("sky": {"stars": 5})", "invalid type: integer `5`, expected struct StarsDef at line 1 column 52"},
      {R"("sky": {"sun_disc": true})", "invalid type: boolean `true`, expected struct SunDiscDef at line 1 column 58"},
      {R"("sky": {"sun_dir": [0, 1]})", "invalid length 2, expected an array of length 3 at line 1 column 59"},
      {R"("grade": {"gain": [1, 1]})", "invalid length 2, expected an array of length 3 at line 1 column 58"},
      {R"("grade": {"lift": [0, 0, 0, 0]})", "invalid length 4, expected an array of length 3 at line 1 column 64"},
      {R"("grade": {"vignette": null})", "invalid type: null, expected f32 at line 1 column 60"},
      {R"("grade": {"auto_exposure": null})", "invalid type: null, expected struct AutoExposureDef at line 1 column 65"},
      {R"("grade": {"auto_exposure": {"enabled": 1}})",
       "invalid type: integer `1`, expected a boolean at line 1 column 74"},
      {R"("grade": [0, 0.12, null, [0, 0, 0], [1, 1, 1], [1, 1, 1], {}, 1])", "trailing characters at line 1 column 97"},
      {R"("fog": {"colour": [1, 1]})", "invalid length 2, expected an array of length 3 at line 1 column 58"},
      {R"("fog": {"colour": [1, 1, 1, 1]})", "invalid length 4, expected an array of length 3 at line 1 column 64"},
      {R"("sky": {"sun_dir": [0, 1, 0, 0, 0]})", "invalid length 5, expected an array of length 3 at line 1 column 68"},
      {R"("fog": {"density": "0.1"})", "invalid type: string \"0.1\", expected f32 at line 1 column 58"},
      {R"("fog": [[0, 0, 0], 0, 600, 1, 0, 1, 0])", "trailing characters at line 1 column 71"},
      {R"("fog": "thick")", "invalid type: string \"thick\", expected struct FogDef at line 1 column 48"},
  };
  // The grade takes seven places and the fog six, as their unknown-field lists show. That is why
  // the eight-element grade array and the seven-element fog array among the cases fail with
  // trailing characters at the surplus element.
  for (const Case& c : cases) {
    // The doubled braces are literal JSON braces for fmt. The spawn list is empty, and each
    // expected message is a reading error, so reading fails before any check of that empty list
    // could be reached.
    const std::string text = fmt::format(R"({{"name": "x", "spawn_points": [], {}}})", c.look);
    // The column numbers in the messages count into this exact text, so changing the wrapper
    // shifts every expected column.
    EXPECT_EQ(error_of(text), std::string("map: ") + c.error) << text;
  }
}

// ---- the rules ----

struct RuleCase {
  std::string look;   // members added to a map with two good spawn points
  std::string error;  // empty: the map passes
};

// Each fragment is wrapped by `doc`, with its two good spawn points, so that only the look's own
// rules can refuse the map.
void expect_rules(std::span<const RuleCase> cases) {
  for (const RuleCase& c : cases) {
    const std::string text = doc(c.look);
    auto m = parse_map_def(text);
    // An empty expected error means the map must be accepted. The parse error is streamed only
    // when the check fails, which is the only time one exists.
    if (c.error.empty()) {
      EXPECT_TRUE(m) << m.error() << "\n" << c.look;
    } else {
      // An accepted map is turned into the text `(accepted)` so the comparison fails with a
      // readable value instead of calling error() on a success.
      EXPECT_EQ(m ? std::string("(accepted)") : m.error(), c.error) << c.look;
    }
  }
}

// The cases are ordered so that several bad fields in one grade show which rule is checked first.
TEST(GradeRules, MessagesInOrder) {
  const std::string exposure = "map: grade.exposure must be from -4 to 4 stops";
  const std::string vignette = "map: grade.vignette must be from 0 to 1";
  const std::string lift = "map: grade.lift must be three numbers from -0.5 to 0.5";
  const std::string gamma = "map: grade.gamma must be three numbers from 0.2 to 5";
  const std::string gain = "map: grade.gain must be three numbers from 0 to 4";
  const std::string key = "map: grade.auto_exposure.key must be from 0.005 to 2";
  const std::string strength = "map: grade.auto_exposure.strength must be from 0 to 1";
  const std::string stops = "map: grade.auto_exposure.min_stops must be from -4 to 0 and max_stops from 0 to 4";
  const std::string rates = "map: grade.auto_exposure.brighten_rate and darken_rate must be from 0.05 to 20";
  // The message spells out the characters a lut name may use. The cases also bound its length: 64
  // characters pass and 65 fail, and empty fails.
  const std::string lut = "map: grade.lut must be a plain name (letters, digits, _ and -)";
  // Bounds are inclusive and are compared in single precision. 1e39 is beyond the largest float,
  // so it reads as infinity and fails the exposure range. 0.199999999 and 0.0049999999 read as the
  // floats nearest 0.2 and 0.005, the bounds themselves, so they pass. The order is exposure,
  // vignette, lift, gamma, gain, then the auto_exposure fields, then lut last: a bad lut with a
  // darken_rate of 0 reports the rates. A key of 0 fails even with `enabled` false.
  const RuleCase cases[] = {
      {R"("grade": {"exposure": -4})", ""},
      {R"("grade": {"exposure": 4})", ""},
      {R"("grade": {"exposure": 4.5})", exposure},
      {R"("grade": {"exposure": -4.01})", exposure},
      {R"("grade": {"exposure": 1e39})", exposure},  // beyond single precision: an infinity
      {R"("grade": {"vignette": 0, "lift": [0.5, -0.5, 0]})", ""},
      {R"("grade": {"vignette": 1.01})", vignette},
      {R"("grade": {"vignette": -0.01})", vignette},
      {R"("grade": {"lift": [0.6, 0, 0]})", lift},
      {R"("grade": {"lift": [0, 0, -0.51]})", lift},
      {R"("grade": {"gamma": [0.2, 5, 1]})", ""},
      // Met in single precision: this reads as the float nearest 0.2, the bound itself.
      {R"("grade": {"gamma": [1, 0.199999999, 1]})", ""},
      {R"("grade": {"gamma": [1, 1, 0.19]})", gamma},
      {R"("grade": {"gamma": [5.1, 1, 1]})", gamma},
      {R"("grade": {"gain": [0, 0, 0]})", ""},
      {R"("grade": {"gain": [4, 4, 4.01]})", gain},
      {R"("grade": {"gain": [-0.01, 1, 1]})", gain},
      {R"("grade": {"auto_exposure": {"key": 0.005}})", ""},
      {R"("grade": {"auto_exposure": {"key": 0.0049999999}})", ""},
      {R"("grade": {"auto_exposure": {"key": 2}})", ""},
      {R"("grade": {"auto_exposure": {"key": 0.0049}})", key},
      // The limits hold while automatic exposure is off too.
      {R"("grade": {"auto_exposure": {"enabled": false, "key": 0}})", key},
      {R"("grade": {"auto_exposure": {"key": 2.01}})", key},
      {R"("grade": {"auto_exposure": {"strength": 0}})", ""},
      {R"("grade": {"auto_exposure": {"strength": 1.01}})", strength},
      {R"("grade": {"auto_exposure": {"min_stops": 0, "max_stops": 0}})", ""},
      {R"("grade": {"auto_exposure": {"min_stops": -4, "max_stops": 4}})", ""},
      {R"("grade": {"auto_exposure": {"min_stops": 0.5}})", stops},
      {R"("grade": {"auto_exposure": {"max_stops": -0.5}})", stops},
      {R"("grade": {"auto_exposure": {"min_stops": -4.5}})", stops},
      {R"("grade": {"auto_exposure": {"brighten_rate": 0.05, "darken_rate": 20}})", ""},
      {R"("grade": {"auto_exposure": {"brighten_rate": 0.04}})", rates},
      {R"("grade": {"auto_exposure": {"darken_rate": 20.5}})", rates},
      {R"("grade": {"lut": "Teal_and-Orange_2"})", ""},
      {R"("grade": {"lut": null})", ""},
      {fmt::format(R"("grade": {{"lut": "{}"}})", std::string(64, 'L')), ""},
      {fmt::format(R"("grade": {{"lut": "{}"}})", std::string(65, 'L')), lut},
      {R"("grade": {"lut": ""})", lut},
      {R"("grade": {"lut": "warm.cube"})", lut},
      {R"("grade": {"lut": "warm tone"})", lut},
      {R"("grade": {"lut": "../warm"})", lut},
      {R"("grade": {"lut": "luts\\warm"})", lut},
      // The first failing rule decides.
      {R"("grade": {"vignette": 2, "lut": "a/b"})", vignette},
      {R"("grade": {"gain": [5, 1, 1], "auto_exposure": {"key": 0}})", gain},
      {R"("grade": {"lut": "a b", "auto_exposure": {"darken_rate": 0}})", rates},
      {R"("grade": {"exposure": 9, "lift": [1, 1, 1]})", exposure},
  };
  // Every case is checked, so each one's failure is reported on its own along with its fragment.
  expect_rules(cases);
}

// The sky's checks run in this order: the four colours, sun_intensity, sun_dir, skybox, sun_disc,
// then bodies. Pairs of bad fields in the cases pin each step, for example a bad nebula_down
// beating a bad sun_intensity.
TEST(SkyRules, MessagesInOrder) {
  const std::string sun_intensity = "map: sky.sun_intensity must be from 0 to 20";
  const std::string sun_dir = "map: sky.sun_dir must be a direction (three finite numbers, not all 0)";
  // The cases show what a skybox name may hold: spaces, inner dots and non-ASCII letters such as
  // an accented e or a star pass. Empty, a leading dot, a slash, a backslash, NUL, newline, ESC,
  // DEL and the C1 control U+0085 are all refused.
  const std::string skybox =
      "map: sky.skybox must be a plain name (not empty, no leading dot, no /, \\ or control character)";
  const std::string disc_radius = "map: sky.sun_disc.radius_deg must be from 0.05 to 10";
  const std::string disc_intensity = "map: sky.sun_disc.intensity must be from 0 to 200";
  // A body that passes every rule, holding just the four required members. It is used as the good
  // first body when a later body is the one being tested.
  const std::string body = R"({"direction": [0, 0.2, -1], "radius_deg": 20, "day": [1, 1, 1], "haze": [0.5, 0.6, 1]})";
  // A body with the given members in front of the four required ones (a repeated key would be
  // refused, so only optional members are added this way).
  auto body_with = [](std::string_view members) {
    // The optional members go first and the four required ones follow. The tripled braces are one
    // literal brace next to fmt's placeholder.
    return fmt::format(R"("sky": {{"bodies": [{{{}, "direction": [0, 0.2, -1], "radius_deg": 20, )"
                       R"("day": [1, 1, 1], "haze": [0.5, 0.6, 1]}}]}})",
                       members);
  };
  // The good body comes first, so the message must name index 1, proving the index in the message
  // follows the body's position.
  auto second_body = [&](std::string_view bad) {
    return fmt::format(R"("sky": {{"bodies": [{}, {}]}})", body, bad);
  };
  // For sun_dir and stars.band_axis the squared length must be at least 0.000001. [0.000707106781,
  // 0.000707106781, 0] gives 2 × 0.0000005 = 0.000001 and passes, while [0.0007, 0.0007, 0] gives
  // 0.00000098 and fails. A body's direction needs more: that first vector fails as a body
  // direction, but [0, 0.0011, 0], squared 0.00000121, passes. The body count is checked before
  // any body, so three bodies fail on the count even with a zero direction in the first. -0.0
  // counts as within 0 to 20.
  const RuleCase cases[] = {
      {R"("sky": {})", ""},
      {R"("sky": {"nebula_up": [20, 20, 20], "nebula_down": [-0.0, 0, 0]})", ""},
      {R"("sky": {"nebula_up": [20.5, 0, 0]})", "map: sky.nebula_up must be three numbers from 0 to 20"},
      {R"("sky": {"nebula_down": [0, -0.1, 0]})", "map: sky.nebula_down must be three numbers from 0 to 20"},
      {R"("sky": {"sun_glow": [0, 0, 1e39]})", "map: sky.sun_glow must be three numbers from 0 to 20"},
      {R"("sky": {"sun_colour": [21, 1, 1]})", "map: sky.sun_colour must be three numbers from 0 to 20"},
      {R"("sky": {"sun_intensity": 20, "sun_colour": [20, 0, 0]})", ""},
      {R"("sky": {"sun_intensity": 20.5})", sun_intensity},
      {R"("sky": {"sun_intensity": -1})", sun_intensity},
      {R"("sky": {"nebula_down": [30, 0, 0], "sun_intensity": 30})", "map: sky.nebula_down must be three numbers from 0 to 20"},
      // The sky's own directions pass at a squared length of exactly 0.000001 (in single precision).
      {R"("sky": {"sun_dir": [0, 0.01, 0]})", ""},
      {R"("sky": {"sun_dir": [0.000707106781, 0.000707106781, 0]})", ""},
      {R"("sky": {"sun_dir": [0, 0, 0]})", sun_dir},
      {R"("sky": {"sun_dir": [0.0007, 0.0007, 0]})", sun_dir},
      {R"("sky": {"sun_dir": [1e39, 0, 0]})", sun_dir},
      {R"("sky": {"sun_dir": null, "skybox": null})", ""},
      // The skybox name becomes a folder under skybox/.
      {R"("sky": {"skybox": "black"})", ""},
      {R"("sky": {"skybox": "Nebula blue-2.v1"})", ""},
      {R"("sky": {"skybox": ""})", skybox},
      {R"("sky": {"skybox": ".."})", skybox},
      {R"("sky": {"skybox": ".hidden"})", skybox},
      {R"("sky": {"skybox": "../../maps"})", skybox},
      {R"("sky": {"skybox": "/etc"})", skybox},
      {R"("sky": {"skybox": "a\\b"})", skybox},
      {R"("sky": {"skybox": "a\u0000b"})", skybox},
      // A name shown in a log line (a missing skybox) must not be able to break or forge that line.
      {R"("sky": {"skybox": "a\nb"})", skybox},
      {R"("sky": {"skybox": "a\u001b[2Jb"})", skybox},
      {R"("sky": {"skybox": "a\u007fb"})", skybox},
      {R"("sky": {"skybox": "a\u0085b"})", skybox},
      {R"("sky": {"skybox": "caf\u00e9 \u2605"})", ""},
      {R"("sky": {"sun_dir": [0, 0, 0], "skybox": ""})", sun_dir},
      {R"("sky": {"skybox": "", "sun_disc": {"radius_deg": 0}})", skybox},
      {R"("sky": {"sun_disc": {}})", ""},
      {R"("sky": {"sun_disc": {"radius_deg": 0.05, "intensity": 200}})", ""},
      {R"("sky": {"sun_disc": {"radius_deg": 10, "intensity": 0}})", ""},
      {R"("sky": {"sun_disc": {"radius_deg": 0.0499}})", disc_radius},
      {R"("sky": {"sun_disc": {"radius_deg": 10.5, "intensity": -1}})", disc_radius},
      {R"("sky": {"sun_disc": [1, 200.5]})", disc_intensity},
      // Stars: the three shares, then brightness, then the band's axis.
      {R"("sky": {"stars": {"density": 0, "bright_share": 1, "band": 1, "brightness": 20, "band_axis": [0, 0, 0.001]}})", ""},
      {R"("sky": {"stars": {"density": 1.5, "brightness": 30}})", "map: sky.stars.density must be from 0 to 1"},
      {R"("sky": {"stars": {"bright_share": -0.1, "band": 2}})", "map: sky.stars.bright_share must be from 0 to 1"},
      {R"("sky": {"stars": {"band": 2, "brightness": 30}})", "map: sky.stars.band must be from 0 to 1"},
      {R"("sky": {"stars": {"brightness": 20.5, "band_axis": [0, 0, 0]}})", "map: sky.stars.brightness must be from 0 to 20"},
      {R"("sky": {"stars": {"band_axis": [0, 0, 0]}})", "map: sky.stars.band_axis must be a direction"},
      {R"("sky": {"stars": {"band_axis": [0.000707106781, 0.000707106781, 0]}})", ""},
      // Bodies: the count before any body is looked at.
      {fmt::format(R"("sky": {{"bodies": [{}, {}]}})", body, body), ""},
      {fmt::format(R"("sky": {{"bodies": [{{"direction": [0, 0, 0], "radius_deg": 1, "day": [1, 1, 1], "haze": [1, 1, 1]}}, {}, {}]}})",
                   body, body),
       "map: sky.bodies holds at most 2 bodies"},
      {second_body(R"({"direction": [0, 1, 0], "radius_deg": 90, "day": [1, 1, 1], "haze": [1, 1, 1]})"),
       "map: sky.bodies[1].radius_deg must be from 2 to 85"},
      {R"("sky": {"sun_disc": {"intensity": 300}, "bodies": [{"direction": [0, 0, 0], "radius_deg": 0, "day": [1, 1, 1], "haze": [1, 1, 1]}]})",
       disc_intensity},
      // One body's rules in their order: directions, colours, radius, haze width, clouds, lights.
      {R"("sky": {"bodies": [{"direction": [0, 0, 0], "radius_deg": 90, "day": [1, 1, 1], "haze": [1, 1, 1], "axis": [0, 0, 0]}]})",
       "map: sky.bodies[0].direction must be a direction"},
      // A body's directions need more than the limit that the sky's own directions meet.
      {R"("sky": {"bodies": [{"direction": [0.000707106781, 0.000707106781, 0], "radius_deg": 10, "day": [1, 1, 1], "haze": [1, 1, 1]}]})",
       "map: sky.bodies[0].direction must be a direction"},
      {R"("sky": {"bodies": [{"direction": [0, 0.0011, 0], "radius_deg": 10, "day": [1, 1, 1], "haze": [1, 1, 1]}]})", ""},
      {body_with(R"("axis": [0, 0, 0], "light_dir": [0, 0, 0])"), "map: sky.bodies[0].axis must be a direction"},
      {body_with(R"("light_dir": [0, 0, 0], "night": [21, 0, 0])"), "map: sky.bodies[0].light_dir must be a direction"},
      {body_with(R"("light_dir": null, "clouds": null, "lights": null)"), ""},
      {R"("sky": {"bodies": [{"direction": [1, 0, 0], "radius_deg": 90, "day": [20.5, 1, 1], "haze": [1, 1, 1]}]})",
       "map: sky.bodies[0].day must be three numbers from 0 to 20"},
      {body_with(R"("night": [0, -0.1, 0], "dusk": [30, 0, 0])"), "map: sky.bodies[0].night must be three numbers from 0 to 20"},
      {body_with(R"("dusk": [30, 0, 0])"), "map: sky.bodies[0].dusk must be three numbers from 0 to 20"},
      {R"("sky": {"bodies": [{"direction": [1, 0, 0], "radius_deg": 90, "day": [1, 1, 1], "haze": [1, 1, 25]}]})",
       "map: sky.bodies[0].haze must be three numbers from 0 to 20"},
      {R"("sky": {"bodies": [{"direction": [1, 0, 0], "radius_deg": 2, "day": [1, 1, 1], "haze": [1, 1, 1], "haze_width": 0.005}]})", ""},
      {R"("sky": {"bodies": [{"direction": [1, 0, 0], "radius_deg": 85, "day": [1, 1, 1], "haze": [1, 1, 1], "haze_width": 0.3}]})", ""},
      {R"("sky": {"bodies": [{"direction": [1, 0, 0], "radius_deg": 1.9, "day": [1, 1, 1], "haze": [1, 1, 1], "haze_width": 1}]})",
       "map: sky.bodies[0].radius_deg must be from 2 to 85"},
      {body_with(R"("haze_width": 0.31, "clouds": {"colour": [50, 0, 0]})"),
       "map: sky.bodies[0].haze_width must be from 0.005 to 0.3"},
      {body_with(R"("haze_width": 0.0049)"), "map: sky.bodies[0].haze_width must be from 0.005 to 0.3"},
      {body_with(R"("clouds": {"colour": [1, 1, 1], "bands": 1, "contrast": 0, "seed": 4294967295})"), ""},
      {body_with(R"("clouds": {"colour": [1, 1, 1], "bands": 40, "contrast": 1})"), ""},
      {body_with(R"("clouds": {"colour": [25, 1, 1], "bands": 0.5})"),
       "map: sky.bodies[0].clouds.colour must be three numbers from 0 to 20"},
      {body_with(R"("clouds": {"colour": [1, 1, 1], "bands": 0.5})"),
       "map: sky.bodies[0].clouds needs bands from 1 to 40 and contrast from 0 to 1"},
      {body_with(R"("clouds": {"colour": [1, 1, 1], "contrast": 1.5})"),
       "map: sky.bodies[0].clouds needs bands from 1 to 40 and contrast from 0 to 1"},
      {body_with(R"("clouds": {"colour": [1, 1, 1], "bands": 41}, "lights": {"direction": [0, 0, 0], "colour": [1, 1, 1]})"),
       "map: sky.bodies[0].clouds needs bands from 1 to 40 and contrast from 0 to 1"},
      {body_with(R"("lights": {"direction": [1, 0, 0], "colour": [1, 1, 1], "size_deg": 0.05})"), ""},
      {body_with(R"("lights": {"direction": [1, 0, 0], "colour": [1, 1, 1], "size_deg": 5})"), ""},
      {body_with(R"("lights": {"direction": [0, 0, 0], "colour": [30, 1, 1], "size_deg": 6})"),
       "map: sky.bodies[0].lights.direction must be a direction"},
      {body_with(R"("lights": {"direction": [1, 0, 0], "colour": [30, 1, 1], "size_deg": 6})"),
       "map: sky.bodies[0].lights.colour must be three numbers from 0 to 20"},
      {body_with(R"("lights": {"direction": [1, 0, 0], "colour": [1, 1, 1], "size_deg": 6})"),
       "map: sky.bodies[0].lights.size_deg must be from 0.05 to 5"},
      {body_with(R"("lights": {"direction": [1, 0, 0], "colour": [1, 1, 1], "size_deg": 0.04})"),
       "map: sky.bodies[0].lights.size_deg must be from 0.05 to 5"},
      {second_body(R"({"direction": [0, 1, 0], "radius_deg": 10, "day": [1, 1, 1], "haze": [1, 1, 1], "axis": [0, 0, 0]})"),
       "map: sky.bodies[1].axis must be a direction"},
  };
  // Inside one body the order is direction, axis, light_dir, then day, night, dusk and haze, then
  // radius_deg and haze_width, then clouds (colour before bands and contrast) and lights
  // (direction, colour, size_deg).
  expect_rules(cases);
}

// Fog fields are checked in declared order: colour, density, noise_scale, shaft_strength,
// rim_radius_m, axis_factor.
TEST(FogRules, MessagesInOrder) {
  const std::string colour = "map: fog.colour must be three numbers from 0 to 20";
  // The upper bound lies between 0.00066666666, which passes, and 0.000667, which fails, both read
  // as floats.
  const std::string density = "map: fog.density must be from 0 to 0.000667 (the most that keeps a ship readable at 600 m)";
  // As with the sky, -0.0 passes the colour range and 1e39, read as infinity, fails the density
  // range. When colour and density are both bad, colour is reported.
  const RuleCase cases[] = {
      {R"("fog": {"colour": [0, 0, 20], "density": 0})", ""},
      {R"("fog": {"colour": [-0.0, 0, 0]})", ""},
      {R"("fog": {"colour": [0, 0, 20.5]})", colour},
      {R"("fog": {"colour": [-0.1, 0, 0]})", colour},
      {R"("fog": {"density": 0.00066666666})", ""},
      {R"("fog": {"density": 0.001})", density},
      {R"("fog": {"density": 0.000667})", density},
      {R"("fog": {"density": -0.000001})", density},
      {R"("fog": {"density": 1e39})", density},
      {R"("fog": {"colour": [30, 0, 0], "density": 1})", colour},
      {R"("fog": {"noise_scale": 50})", ""},
      {R"("fog": {"noise_scale": 5000})", ""},
      {R"("fog": {"noise_scale": 49.9})", "map: fog.noise_scale must be from 50 to 5000"},
      {R"("fog": {"noise_scale": 5000.1, "shaft_strength": 5})", "map: fog.noise_scale must be from 50 to 5000"},
      {R"("fog": {"shaft_strength": 0})", ""},
      {R"("fog": {"shaft_strength": 4})", ""},
      {R"("fog": {"shaft_strength": 4.1})", "map: fog.shaft_strength must be from 0 to 4"},
      {R"("fog": {"rim_radius_m": 20000, "axis_factor": 0})", ""},
      {R"("fog": {"rim_radius_m": 20001})", "map: fog.rim_radius_m must be from 0 to 20000"},
      {R"("fog": {"rim_radius_m": -1, "axis_factor": 2})", "map: fog.rim_radius_m must be from 0 to 20000"},
      {R"("fog": {"axis_factor": 1.5})", "map: fog.axis_factor must be from 0 to 1"},
  };
  expect_rules(cases);
}

// Each fragment pairs bad records so that only the order of checks decides which message comes
// back.
TEST(MapLookRules, RunAfterTheRecordsBeforeThemAndBeforeTheSpawns) {
  const std::string bad_grade = R"("grade": {"exposure": 5})";
  const std::string bad_sky = R"("sky": {"sun_intensity": 50})";
  const std::string bad_fog = R"("fog": {"density": 0.001})";
  const std::string bad_capital = R"("capitals": [["a", 0, [0, 0, 0]]])";
  // The first case lists fog, sky and grade in that order but gets the grade's message, so the
  // rules run in a fixed order (grade, sky, fog) rather than document order. A bad capital entry
  // does not hide the fog's message. The field `dust_count` on a version 1 map is refused ahead of
  // the bad grade.
  const RuleCase cases[] = {
      {fmt::format("{}, {}, {}", bad_fog, bad_sky, bad_grade), "map: grade.exposure must be from -4 to 4 stops"},
      {fmt::format("{}, {}", bad_fog, bad_sky), "map: sky.sun_intensity must be from 0 to 20"},
      {fmt::format("{}, {}", bad_capital, bad_fog),
       "map: fog.density must be from 0 to 0.000667 (the most that keeps a ship readable at 600 m)"},
      {fmt::format(R"({}, "dust_count": 5)", bad_grade), "map: field 'dust_count' needs \"schema_version\": 2"},
  };
  expect_rules(cases);
}

// A NaN cannot be spelled in a document, but a record built in code (the asset editor's) can hold
// one: every rule refuses it.
TEST(MapLookRules, NanFailsEveryRule) {
  // NaN fails every comparison, so each range and direction check must be written so that a NaN
  // fails it. The validators are called directly because a JSON document cannot hold a NaN.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  GradeDef grade;
  grade.vignette = nan;
  EXPECT_EQ(validate_grade(grade).error(), "map: grade.vignette must be from 0 to 1");
  AutoExposureDef exposure;
  exposure.max_stops = nan;
  // A NaN max_stops gets the combined stops message, the same as an out-of-range one.
  EXPECT_EQ(validate_auto_exposure(exposure).error(),
            "map: grade.auto_exposure.min_stops must be from -4 to 0 and max_stops from 0 to 4");

  SkyDef sky;
  // The default sky holds engaged stars, so this dereference is valid without first assigning a
  // StarsDef.
  sky.stars->band = nan;
  EXPECT_EQ(validate_sky(sky).error(), "map: sky.stars.band must be from 0 to 1");
  sky = SkyDef{};
  // A direction with one NaN component fails, even though the other two components alone would
  // give a valid length.
  sky.sun_dir = {1.0f, nan, 0.0f};
  EXPECT_EQ(validate_sky(sky).error(), "map: sky.sun_dir must be a direction (three finite numbers, not all 0)");

  SkyBodyDef body;
  body.direction = {0.0f, 0.0f, 1.0f};
  body.radius_deg = 10.0f;
  body.day = body.haze = {1.0f, 1.0f, 1.0f};
  // The index passed in appears only in the message. The body is first shown to pass, so the
  // failures below come from the NaN alone.
  EXPECT_TRUE(validate_sky_body(body, 3));
  body.haze_width = nan;
  EXPECT_EQ(validate_sky_body(body, 3).error(), "map: sky.bodies[3].haze_width must be from 0.005 to 0.3");
  body.haze_width = 0.1f;
  body.clouds = BodyCloudsDef{};
  body.clouds->colour = {1.0f, 1.0f, 1.0f};
  // Clouds need a colour within range here; otherwise the colour rule, which comes before bands
  // and contrast, would fail first.
  body.clouds->contrast = nan;
  EXPECT_EQ(validate_sky_body(body, 3).error(),
            "map: sky.bodies[3].clouds needs bands from 1 to 40 and contrast from 0 to 1");

  FogDef fog;
  // A single NaN among the three colour numbers is enough to fail.
  fog.colour[1] = nan;
  EXPECT_EQ(validate_fog(fog).error(), "map: fog.colour must be three numbers from 0 to 20");
  fog = FogDef{};
  // axis_factor is the last fog field checked, so this shows a NaN is caught even at the end of
  // the order.
  fog.axis_factor = nan;
  EXPECT_EQ(validate_fog(fog).error(), "map: fog.axis_factor must be from 0 to 1");
}

// ---- writing ----

TEST(MapLook, AFullLookReadsBackEqualInSinglePrecisionForm) {
  // The look mixes the object and array forms, including a seven-element body array and a lights
  // triple inside an object body. Every field here is within its rules.
  const std::string look = R"("grade": {"exposure": -0.3, "vignette": 0.25, "lut": "cold-2", "lift": [0.01, 0, -0.02],)"
                           R"( "gamma": [1.1, 1, 0.9], "gain": [1.05, 1, 1], "auto_exposure": [false, 0.1, 0.3, -2, 1.5, 1, 3]},)"
                           R"( "sky": {"sun_dir": [0.3, 0.6, -1], "skybox": "black", "sun_disc": {"radius_deg": 1.2},)"
                           R"( "stars": {"seed": 99, "band_axis": [0, 0, 1]}, "bodies": [)"
                           R"({"direction": [0, 0.2, -1], "radius_deg": 30, "light_dir": [1, 0, 0], "day": [0.8, 0.6, 0.4],)"
                           R"( "haze": [0.5, 0.6, 1], "clouds": {"colour": [1, 1, 1], "seed": 3}, "lights": [[0, 0, 1], 0.5, [2, 1.5, 0.5]]},)"
                           R"( [[1, 0, 0], 4, null, [0.1, 0.1, 0.1], [0, 0, 0], [0, 0, 0], [0, 0, 0]]]},)"
                           R"( "fog": {"colour": [0.3, 0.1, 0.05], "density": 0.0002, "rim_radius_m": 1500, "axis_factor": 0.25})";
  auto m = parse_map_def(doc(look));
  ASSERT_TRUE(m) << m.error();
  // The second body is the array form: direction, radius 4, no light_dir, then day, night, dusk
  // and haze. Its remaining four places take their defaults.
  ASSERT_EQ(m->sky->bodies.size(), 2u);
  // The lights array fills direction, size_deg and colour in that order, so its 0.5 is the size.
  EXPECT_EQ(m->sky->bodies[0].lights->size_deg, 0.5f);
  // The auto_exposure array sets enabled, key, strength, min_stops, max_stops, brighten_rate and
  // darken_rate in that order, giving enabled false and min_stops -2 here.
  EXPECT_EQ(m->grade->auto_exposure.min_stops, -2.0f);
  EXPECT_FALSE(m->grade->auto_exposure.enabled);

  const std::string text = write_map_def(*m);
  // Numbers in their single-precision form, never the digits of a widened double.
  EXPECT_NE(text.find("\"density\": 0.0002,"), std::string::npos) << text;
  // Both searches include the following comma, so they match only the exact shortest float digits,
  // not a longer expansion that begins with them.
  EXPECT_NE(text.find("\"exposure\": -0.3,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"lut\": \"cold-2\","), std::string::npos) << text;
  EXPECT_NE(text.find("\"skybox\": \"black\","), std::string::npos) << text;
  // The text that was written must read back to an equal map. A second write must then give the
  // very same text, so writing reaches a fixed point after one round.
  auto again = parse_map_def(text);
  ASSERT_TRUE(again) << again.error() << "\n" << text;
  EXPECT_EQ(*again, *m);
  EXPECT_EQ(write_map_def(*again), text);
}

// The record is written on its own in compact form, so every member the writer emits can be
// checked in one string.
TEST(MapLook, RecordsWriteTheirOptionalMembersOnlyWhenPresent) {
  SkyBodyDef body;
  body.direction = {0.0f, 0.0f, -1.0f};
  body.radius_deg = 10.0f;
  body.day = {1.0f, 0.5f, 0.25f};
  body.haze = {0.5f, 0.5f, 1.0f};
  SkyDef sky;
  sky.bodies = {body};
  // This uses the same writer as the map, in compact form: no spaces, members in declared order.
  const std::string text = hv::json::write_compact(sky);
  // Absent optionals (sun_dir, skybox, sun_disc, light_dir, clouds, lights) leave no key. The
  // body's defaulted night, dusk, haze_width and axis are still written, and the engaged default
  // stars are written in full.
  EXPECT_EQ(text,
            R"({"nebula_up":[0.2,0.24,0.42],"nebula_down":[0.07,0.05,0.05],"sun_glow":[0.55,0.42,0.3],)"
            R"("sun_colour":[1.0,0.93,0.8],"sun_intensity":3.2,"stars":{"seed":0,"density":0.07,"brightness":0.5,)"
            R"("bright_share":0.04,"band":0.5,"band_axis":[0.3,1.0,0.2]},"bodies":[{"direction":[0.0,0.0,-1.0],)"
            R"("radius_deg":10.0,"day":[1.0,0.5,0.25],"night":[0.004,0.005,0.008],"dusk":[0.9,0.45,0.2],)"
            R"("haze":[0.5,0.5,1.0],"haze_width":0.04,"axis":[0.0,1.0,0.0]}]})");
  GradeDef grade;
  grade.lut.reset();
  // With an empty lut, the grade has no `lut` key at all, rather than one written as null.
  EXPECT_EQ(hv::json::write_compact(grade).find("lut"), std::string::npos);
}

}  // namespace
}  // namespace maps_look_test
}  // namespace hv::sim
