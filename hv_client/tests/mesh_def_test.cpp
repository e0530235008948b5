#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "hv_client/mesh/instruments.hpp"
#include "hv_client/mesh/mesh_def.hpp"
#include "hv_client/mesh/moving_parts.hpp"
#include "hv_json/value.hpp"

namespace hv::client {
namespace mesh_def_test {
namespace {

// The smallest part list that gets past the "no triangles" check, so a `doc()` document fails only
// because of what `extra` adds.
constexpr const char* kBox = R"([{"op": "box", "half": [1, 1, 1], "at": [0, 0, 0], "color": [1, 1, 1]}])";
// A sky part with nothing but stars and a sun: enough for a backdrop to have triangles.
constexpr const char* kSky =
    R"([{"op": "backdrop", "stars": {"count": 4, "seed": 1, "radius": 0.9, "size_min": 0.002, "size_range": 0.001,)"
    R"( "bright_min": 1, "bright_range": 0, "colour": [1, 1, 1], "warm_shift": [0, 0, 0]}, "sun": {"halo": {"radius":)"
    R"( 0.1, "depth": 0.9, "colour": [1, 1, 1]}, "core": {"radius": 0.02, "depth": 0.9, "colour": [1, 1, 1]},)"
    R"( "segments": 6}}])";

// A document of class `cls` with the box part and `extra` members in front.
std::string doc(std::string_view cls, std::string_view extra = "") {
  // `{{` and `}}` are literal braces in fmt, and `extra` goes right after the opening brace. For
  // example, `doc("prop", R"("zeta": 1, )")` gives `{"zeta": 1, "id": "m", "class": "prop",
  // "parts": [box]}`. Only class `backdrop` gets the sky part, because a backdrop part in any
  // other class is an error of its own.
  return fmt::format(R"({{{}"id": "m", "class": "{}", "parts": {}}})", extra, cls, cls == "backdrop" ? kSky : kBox);
}

// Success maps to "<no error>", which no real message matches, so table rows can expect success
// too.
std::string error_of(std::string_view text) {
  auto def = parse_mesh_definition("m.json", text);
  return def ? std::string("<no error>") : def.error();
}

TEST(MeshDefinition, DocumentChecksInOrder) {
  // `text` is the whole document and `error` is the full message, including the "mesh m.json: "
  // prefix.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"[1]", "mesh m.json: the top level must be an object"},
      {doc("prop", R"("zeta": 1, "alpha": 2, )"), "mesh m.json: unknown field `alpha`"},
      // Unknown keys are found before the version is looked at.
      {doc("prop", R"("schema_version": 2, "zeta": 1, )"), "mesh m.json: unknown field `zeta`"},
      {doc("prop", R"("schema_version": 2, )"), "mesh m.json: schema_version 2 is not one this game reads (it reads 1)"},
      {doc("prop", R"("schema_version": 0, )"), "mesh m.json: schema_version 0 is not one this game reads (it reads 1)"},
      {R"({"class": "prop", "parts": []})", "mesh m.json: missing string field `id`"},
      {R"({"id": 5, "class": "prop", "parts": []})", "mesh m.json: missing string field `id`"},
      {R"({"id": "m", "parts": []})", "mesh m.json: missing string field `class`"},
      {doc("Fighter"),
       "mesh m.json: class `Fighter` is not one of fighter, light, heavy, support, cockpit, corvette, frigate, capital, "
       "prop, effect, backdrop"},
      {doc("prop", R"("palette": [1], )"), "mesh m.json: palette: must be an object of name: [r, g, b]"},
      {doc("prop", R"("palette": {"b": [2, 0, 0], "a": [0, 1, 0.5]}, )"),
       "mesh m.json: palette.b: colour channels run from 0 to 1"},
      {doc("prop", R"("palette": {"a": [0, 1]}, )"), "mesh m.json: palette.a: must be three numbers [x, y, z]"},
      {doc("prop", R"("engines": {}, )"), "mesh m.json: engines: must be a list of [x, y, z]"},
      {doc("prop", R"("engines": [[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0]], )"), "mesh m.json: engines: at most 4 engines"},
      {doc("prop", R"("engines": [[0,0,0], [0,0]], )"), "mesh m.json: engines[1]: must be three numbers [x, y, z]"},
      {doc("prop", R"("interior": "inside", )"), "mesh m.json: interior: only a `cockpit` mesh has an interior"},
      {doc("prop", R"("interior": 3, )"),
       "mesh m.json: interior: must be the name of a mesh (lowercase letters, digits and underscores)"},
      {doc("cockpit", R"("interior": "Inside", )"),
       "mesh m.json: interior: must be the name of a mesh (lowercase letters, digits and underscores)"},
      {doc("prop", R"("model": "canopy", )"), "mesh m.json: model: only a `cockpit` mesh has a model"},
      {doc("cockpit", R"("model": "a.glb", )"),
       "mesh m.json: model: must be the name of a model file (lowercase letters, digits and underscores)"},
      {doc("prop", R"("instruments": null, )"), "mesh m.json: instruments: only a `cockpit` mesh has instruments"},
      {doc("prop", R"("moving_parts": [], )"), "mesh m.json: moving_parts: only a `cockpit` mesh has moving parts"},
      {doc("cockpit", R"("instruments": {"dials": {}}, )"),
       "mesh m.json: instruments: missing field `scope`"},
      {doc("prop", R"("sun_direction": [0, 1, 0], )"),
       "mesh m.json: sun_direction: only a `backdrop` mesh has a sun direction"},
      {doc("backdrop"), "mesh m.json: sun_direction: a `backdrop` mesh needs a sun direction"},
      {doc("backdrop", R"("sun_direction": [0, 0, 0.0005], )"), "mesh m.json: sun_direction: must not be zero"},
      {doc("backdrop", R"("sun_direction": [0, 0], )"), "mesh m.json: sun_direction: must be three numbers [x, y, z]"},
      {R"({"id": "m", "class": "prop"})", "mesh m.json: missing field `parts`"},
      {R"({"id": "m", "class": "prop", "parts": []})", "mesh m.json: parts: the mesh has no triangles"},
      {R"({"id": "m", "class": "prop", "parts": [{"op": "box"}]})", "mesh m.json: parts[0]: missing field `half`"},
      // A sky needs its own class; the part builder says so.
      {R"({"id": "m", "class": "prop", "parts": )" + std::string(kSky) + "}",
       "mesh m.json: parts[0]: a backdrop part belongs in a `backdrop` mesh"},
  };
  // Streaming `c.text` prints the failing document, because the rows are not named.
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(MeshDefinition, BrokenJsonNamesLineAndColumn) {
  const std::string e = error_of("{\n  \"id\": \"m\",\n  \"class\" \"prop\"\n}");
  EXPECT_TRUE(e.starts_with("mesh m.json: not valid JSON: ")) << e;
  EXPECT_TRUE(e.ends_with("at line 3 column 11")) << e;
}

// Duplicate keys are rejected by the JSON layer itself, so the message reads "not valid JSON".
// Column 16 is the closing quote of the second `"id"`.
TEST(MeshDefinition, RepeatedKeysAreRefusedAnywhereInTheDocument) {
  // Whichever of two values a reader keeps, an author would be surprised by one of them.
  EXPECT_EQ(error_of(R"({"id": "m", "id": "n", "class": "prop", "parts": []})"),
            "mesh m.json: not valid JSON: duplicate field `id` at line 1 column 16");
  EXPECT_EQ(error_of("{\"id\": \"m\", \"class\": \"prop\", \"parts\": [\n"
                     R"({"op": "box", "half": [1, 1, 1], "at": [0, 0, 0], "color": [1, 1, 1], "at": [5, 0, 0]}]})"),
            "mesh m.json: not valid JSON: duplicate field `at` at line 2 column 74");
  // The same key in two different objects is fine.
  EXPECT_EQ(error_of(R"({"id": "m", "class": "prop", "parts": [
      {"op": "box", "half": [1, 1, 1], "at": [0, 0, 0], "color": [1, 1, 1]},
      {"op": "box", "half": [1, 1, 1], "at": [3, 0, 0], "color": [1, 1, 1]}]})"),
            "<no error>");
}

// Only an integer version is checked. A version given as a string, a negative number or a fraction
// falls back to 1, which is why `"2"` passes while a bare 2 fails in the table above.
TEST(MeshDefinition, ReadsWhatItKeeps) {
  // A version written as text, negative or fractional is no version at all and reads as 1.
  for (const char* version : {R"("2")", "-3", "1.5", "1"}) {
    EXPECT_EQ(error_of(doc("prop", fmt::format(R"("schema_version": {}, )", version))), "<no error>") << version;
  }
  // The given direction (0, 2, 0) is read back as the unit vector (0, 1, 0).
  auto sky = parse_mesh_definition("m.json", doc("backdrop", R"("sun_direction": [0, 2, 0], )"));
  ASSERT_TRUE(sky) << sky.error();
  EXPECT_EQ(sky->sun_direction, (Vec3f{0.0f, 1.0f, 0.0f}));
  EXPECT_EQ(sky->mesh_class, MeshClass::backdrop);

  // An empty `engines` list is accepted, and a part's colour may name a palette entry instead of
  // giving three numbers.
  auto prop = parse_mesh_definition(
      "m.json", R"({"id": "lamp", "class": "prop", "engines": [], "palette": {"steel": [0.5, 0.5, 0.5]},
                   "parts": [{"op": "box", "half": [1, 1, 1], "at": [0, 0, 0], "color": "steel"},
                             {"op": "frame", "lines": [[[0, 0, 0], [1, 0, 0]]], "half_width": 0.1, "joint": 0.1,
                              "color": [1, 1, 1]}]})");
  ASSERT_TRUE(prop) << prop.error();
  EXPECT_EQ(prop->id, "lamp");
  EXPECT_TRUE(prop->engines.empty());
  // The list holds three entries per triangle. The box gives 12 triangles and the one frame line
  // gives the other 8 + 24, so the size is 44 × 3 = 132.
  EXPECT_EQ(prop->triangles.size(), (12u + 8u + 24u) * 3u);
  // "steel" resolves through the palette to 0.5 in each channel.
  EXPECT_EQ(prop->triangles[0].color[0], 0.5f);
  ASSERT_EQ(prop->frame_lines.size(), 1u);
  EXPECT_EQ(prop->frame_lines[0][1], (Vec3f{1.0f, 0.0f, 0.0f}));
  // A mesh that is not a backdrop gets no sun direction.
  EXPECT_FALSE(prop->sun_direction);

  // Every field limited to cockpits is accepted here. Instruments are optional even for a cockpit
  // and stay empty when left out.
  auto cockpit = parse_mesh_definition(
      "c.json", doc("cockpit", R"("interior": "inner", "model": "canopy_2", "engines": [[1, 2, 3]],
                                 "moving_parts": [{"name": "stick", "pivot": [0, 0, 0], "box": [[0, 0, 0], [1, 1, 1]],
                                                   "motions": []}], )"));
  ASSERT_TRUE(cockpit) << cockpit.error();
  EXPECT_EQ(cockpit->interior, "inner");
  EXPECT_EQ(cockpit->model, "canopy_2");
  EXPECT_EQ(cockpit->engines, (std::vector<Vec3f>{{1.0f, 2.0f, 3.0f}}));
  ASSERT_EQ(cockpit->moving_parts.size(), 1u);
  EXPECT_FALSE(cockpit->instruments);
}

// 100 boxes make exactly 1200 triangles and pass, so the ceiling is inclusive. The 101st box,
// `parts[100]`, is the first one over and is named in the message. The same parts pass as
// `capital`, so the ceiling depends on the class.
TEST(MeshDefinition, ClassCeilingHoldsForTheWholeMesh) {
  // 101 boxes of 12 triangles pass the 1200 of a prop.
  std::string parts = "[";
  // `k ? "," : ""` puts a comma in front of every box except the first.
  for (int k = 0; k < 101; ++k) {
    parts += fmt::format(R"({}{{"op": "box", "half": [1, 1, 1], "at": [{}, 0, 0], "color": [1, 1, 1]}})", k ? "," : "", k);
  }
  parts += "]";
  EXPECT_EQ(error_of(fmt::format(R"({{"id": "m", "class": "prop", "parts": {}}})", parts)),
            "mesh m.json: parts[100]: the mesh passes 1200 triangles, the ceiling for class `prop`");
  EXPECT_EQ(error_of(fmt::format(R"({{"id": "m", "class": "capital", "parts": {}}})", parts)), "<no error>");
}

// ---- instruments ----

constexpr const char* kMinimalInstruments =
    R"("dials": {"radius": 0.03, "speed": [-0.1, -0.2, -0.4], "throttle": [0.1, -0.2, -0.4]},
       "scope": {"centre": [0, -0.25, -0.45], "radius": 0.06},
       "bars": {"length": 0.2, "track_y": -0.3, "fill_y": -0.29, "shield": [0.1, -0.2], "hull": [0.1, -0.22],
                "boost": [0.1, -0.24]},
       "throttle_lever": [0.2, -0.3, -0.3], "weapon_lamp": [0, -0.1, -0.5], "score_lamps": [0, 0.1, -0.5])";

// A parse failure only records a non-fatal failure and returns an empty value, so the test keeps
// running and the reader's own error shows up in the assertions that follow.
json::Value value_of(std::string_view text) {
  auto v = json::parse_value(text);
  if (!v) ADD_FAILURE() << v.error() << " in " << text;
  return v ? std::move(*v) : json::Value();
}

// The instruments block with `extra` members added, or with `bars` replaced when `bars` is given.
MeshResult<CockpitInstruments> instruments(std::string_view extra, std::string_view bars = "") {
  // `extra` must start with ", " because it is appended after the last member of the block.
  std::string block = kMinimalInstruments;
  if (!bars.empty()) {
    // The first `}` after `"bars"` closes the bars object, because the minimal bars hold no nested
    // object. Searching the original block keeps this true even when the replacement contains
    // nested objects.
    const size_t at = block.find("\"bars\"");
    const size_t end = block.find('}', at);
    // The replacement keeps only `length`, `track_y` and `fill_y`. Any shield, hull or boost slot
    // a case needs must come in `bars`, which is why the error cases prepend `slots`.
    block.replace(at, end + 1 - at, fmt::format(R"("bars": {{"length": 0.2, "track_y": -0.3, "fill_y": -0.29, {}}})", bars));
  }
  return read_cockpit_instruments("cockpit_a.json", value_of(fmt::format("{{{}{}}}", block, extra)));
}

// None of the optional fields are given here, so each read value shows the reader's default.
TEST(CockpitInstrumentsBlock, MinimalBlockTakesTheDefaults) {
  auto in = instruments("");
  ASSERT_TRUE(in) << in.error();
  EXPECT_EQ(in->thickness, 0.045f);
  EXPECT_EQ(in->shield_well, 0.045f);
  EXPECT_EQ(in->target_scale, 1.0f);
  EXPECT_EQ(in->power_scale, 1.0f);
  EXPECT_EQ(in->target_rows, 4);
  EXPECT_FALSE(in->scope_frame);
  EXPECT_FALSE(in->bars_plane);
  EXPECT_TRUE(in->bar_planes.empty());
  EXPECT_TRUE(in->bar_lengths.empty());
  EXPECT_FALSE(in->baked_face);
  EXPECT_FALSE(in->hud_clear);
  EXPECT_FALSE(in->guns);
  EXPECT_EQ(in->hull, (XzPair{0.1f, -0.22f}));
  EXPECT_EQ(in->weapon_lamp, (Vec3f{0.0f, -0.1f, -0.5f}));

  // No `shield_well` is given, so it follows `thickness` and becomes 0.06.
  auto thick = instruments("", R"("shield": [0, 0], "hull": [0, 0], "boost": [0, 0], "thickness": 0.06)");
  ASSERT_TRUE(thick) << thick.error();
  EXPECT_EQ(thick->shield_well, 0.06f);
  // The first `"throttle"` with a closing quote is the one inside `dials` (not `throttle_lever`),
  // so `baked_face` is inserted into the dials object. The values "yes", 1 and null are not true
  // booleans and read as false without an error.
  for (const char* baked : {R"("yes")", "1", "null"}) {
    auto in_baked = read_cockpit_instruments(
        "c", value_of(fmt::format(R"({{{}}})", std::string(kMinimalInstruments).replace(
                                                   std::string(kMinimalInstruments).find("\"throttle\""), 0,
                                                   fmt::format(R"("baked_face": {}, )", baked)))));
    ASSERT_TRUE(in_baked) << in_baked.error();
    EXPECT_FALSE(in_baked->baked_face) << baked;
  }
}

// Each row either appends `extra` to the block or replaces the bars. The unknown-field messages
// also list the accepted fields. For `rows`, 3 fails the "2 or 4" rule, while 5 is caught first by
// the range check.
TEST(CockpitInstrumentsBlock, Errors) {
  // Every replaced bars object must supply these slots itself; see `instruments`.
  const std::string slots = R"("hull": [0, 0], "boost": [0, 0], )";
  struct Case {
    std::string extra;
    std::string bars;  // empty: the minimal bars
    std::string error;
  } cases[] = {
      {R"(, "weapon_lamps": [0, 0, 0])", "",
       "mesh cockpit_a.json: instruments: unknown field `weapon_lamps` (fields: dials, scope, bars, throttle_lever, "
       "weapon_lamp, score_lamps, hud_clear)"},
      {"", slots + R"("shield": [0, 0], "shield_well": 0.3)",
       "mesh cockpit_a.json: instruments.bars.shield_well: 0.3 is outside 0.004 to 0.2"},
      {"", slots + R"("shield": {"length": 0.5})", "mesh cockpit_a.json: instruments.bars.shield: missing field `at`"},
      {"", slots + R"("shield": {"at": [0.1, -0.2], "scale": 1})",
       "mesh cockpit_a.json: instruments.bars.shield.scale: this slot does not have this"},
      {"", slots + R"("shield": {"at": [0.1, -0.2], "wide": 1})",
       "mesh cockpit_a.json: instruments.bars.shield: unknown field `wide` (fields: at, plane, length, scale, pips, "
       "rows, chips)"},
      {"", slots + R"("shield": {"at": [0.1]})", "mesh cockpit_a.json: instruments.bars.shield: must be [x, z]"},
      {"", slots + R"("shield": [0, 0], "target": {"at": [0, 0], "rows": 3})",
       "mesh cockpit_a.json: instruments.bars.target.rows: must be 2 or 4"},
      {"", slots + R"("shield": [0, 0], "target": {"at": [0, 0], "rows": 5})",
       "mesh cockpit_a.json: instruments.bars.target.rows: 5 is outside 2 to 4"},
      {"", slots + R"("shield": [0, 0], "power": {"at": [0, 0], "pips": [0, 0]})",
       "mesh cockpit_a.json: instruments.bars.power.pips: this slot does not have this"},
      {"", slots + R"("shield": [0, 0], "plane": {"origin": [0, 0, 0], "normal": [0, 1, 0], "up": [0, 2, 0]})",
       "mesh cockpit_a.json: instruments.bars.plane.up: must not be parallel to the normal"},
      {R"(, "hud_clear": {"min": [0.2, 0, 0], "max": [0.1, 1, 1]})", "",
       "mesh cockpit_a.json: instruments.hud_clear: `min` must not exceed `max` on any axis"},
      {R"(, "hud_clear": {"min": [0, 0, 0]})", "", "mesh cockpit_a.json: instruments.hud_clear: missing field `max`"},
  };
  for (const Case& c : cases) {
    auto in = instruments(c.extra, c.bars);
    EXPECT_EQ(in ? std::string("<no error>") : in.error(), c.error) << c.extra << c.bars;
  }
  // The replaced text is 15 characters long, the full `[0, -0.1, -0.5]` of `weapon_lamp`, and it
  // is the first match in the block. A lamp at (0, 0, 6) lies 6 m away, past the 5 m limit.
  auto far = read_cockpit_instruments("c", value_of(fmt::format(
      "{{{}}}", std::string(kMinimalInstruments).replace(std::string(kMinimalInstruments).find("[0, -0.1, -0.5]"),
                                                         15, "[0, 0, 6]"))));
  EXPECT_EQ(far ? std::string() : far.error(), "mesh c: instruments.weapon_lamp: must be within 5 m of the eye");
}

TEST(CockpitInstrumentsBlock, ScopeFramesAndPlanes) {
  // `"radius": 0.06}` is 15 characters long. It matches only the scope, because the dials radius
  // is 0.03, and `fields` is inserted before the scope's closing brace.
  auto scope = [](std::string_view fields) {
    std::string block = kMinimalInstruments;
    block.replace(block.find(R"("radius": 0.06})"), 15, fmt::format(R"("radius": 0.06{}}})", fields));
    return read_cockpit_instruments("c", value_of("{" + block + "}"));
  };
  auto basis = scope(R"(, "normal": [0, 0, 1], "up": [0, 1, 0])");
  ASSERT_TRUE(basis) << basis.error();
  ASSERT_TRUE(basis->scope_frame);
  // Read in groups of four, the matrix holds right (1, 0, 0), the normal (0, 0, 1), minus up (0,
  // −1, 0), then the origin, following the mapping given in the comment below.
  const PanelMatrix want{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(*basis->scope_frame, want);
  // With only a normal given, the fallback up is parallel to (0, 0, 1), so this is rejected.
  // Giving an up without a normal is also an error.
  auto parallel = scope(R"(, "normal": [0, 0, 1])");
  EXPECT_EQ(parallel ? std::string() : parallel.error(), "mesh c: instruments.scope.up: must not be parallel to the normal");
  auto alone = scope(R"(, "up": [0, 1, 0])");
  EXPECT_EQ(alone ? std::string() : alone.error(), "mesh c: instruments.scope.up: needs a `normal`");

  // A `hud_clear` box with min equal to max on x is accepted, because `min` only must not exceed
  // `max`.
  auto planes = instruments(R"(, "hud_clear": {"min": [0, 0, 0], "max": [0, 1, 1]})",
                            R"("hull": [0, 0], "boost": [0, 0], "shield": {"at": [0.1, -0.2], "length": 0.5,
                               "plane": {"origin": [1, 2, 3], "normal": [0, 1, 0], "up": [0, 0, -1]}},
                               "target": {"at": [0, 0], "rows": 2, "scale": 1.5, "pips": [0.1, 0.1]},
                               "power": {"at": [0.3, 0.3], "scale": 0.5})");
  ASSERT_TRUE(planes) << planes.error();
  EXPECT_EQ(planes->shield, (XzPair{0.1f, -0.2f}));
  // Bar lengths and bar planes are stored by slot name, and only for the slots that set them.
  EXPECT_EQ(planes->bar_lengths.at("shield"), 0.5f);
  // Panel x runs to the right, y along the normal, z toward the viewer: (a, b, c) -> origin + a right + b n - c up.
  const PanelMatrix plane{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
  EXPECT_EQ(planes->bar_planes.at("shield"), plane);
  EXPECT_EQ(planes->target_rows, 2);
  EXPECT_EQ(planes->target_scale, 1.5f);
  EXPECT_EQ(planes->power_scale, 0.5f);
  EXPECT_EQ(planes->power, (XzPair{0.3f, 0.3f}));
  EXPECT_EQ(planes->target_pips, (XzPair{0.1f, 0.1f}));
  // Only the fields given are set. `target_chips` is absent, so it stays empty.
  EXPECT_FALSE(planes->target_chips);
  ASSERT_TRUE(planes->hud_clear);
  EXPECT_EQ(planes->hud_clear->max, (Vec3f{0.0f, 1.0f, 1.0f}));
}

// ---- moving parts ----

std::string moving_error(std::string_view list) {
  // The file name in the context is the one that appears as "mesh c.json: " in each message.
  const MeshReadContext ctx{"c.json", {}};
  auto parts = parse_moving_parts(ctx, value_of(list));
  return parts ? std::string("<no error>") : parts.error();
}

// Builds a JSON list with `count` copies of `part`, separated by commas.
std::string part_list(int count, std::string_view part) {
  std::string out = "[";
  for (int k = 0; k < count; ++k) out += (k ? ", " : "") + std::string(part);
  return out + "]";
}

// The limits shown here: at most 8 parts, names of 1 to 48 lowercase letters, digits or
// underscores, and at most 4 motions. A value of 30000 degrees fails with its own out-of-range
// message before the 90 check. −90 passes, so the 90 limit applies to the size of the angle and is
// inclusive.
TEST(MovingParts, Errors) {
  const std::string stick = R"({"name": "stick", "pivot": [0, 0, 0], "box": [[0, 0, 0], [1, 1, 1]], "motions": []})";
  auto with_motion = [](std::string_view motion) {
    return fmt::format(R"([{{"name": "s", "pivot": [0, 0, 0], "box": [[0, 0, 0], [1, 1, 1]], "motions": [{}]}}])", motion);
  };
  auto named = [](std::string_view name) {
    return fmt::format(R"([{{"name": {}, "pivot": [0, 0, 0], "box": [[0, 0, 0], [1, 1, 1]], "motions": []}}])", name);
  };
  const std::string good_motion = R"({"input": "pitch", "axis": [1, 0, 0], "degrees": 20})";
  struct Case {
    std::string list;
    std::string error;
  } cases[] = {
      {part_list(9, stick), "mesh c.json: moving_parts: must be a list of at most 8 parts"},
      {part_list(8, stick), "<no error>"},
      {"{}", "mesh c.json: moving_parts: must be a list of at most 8 parts"},
      {"[3]", "mesh c.json: moving_parts[0]: must be an object"},
      {named(R"("Stick")"), "mesh c.json: moving_parts[0]: needs a `name` (lowercase letters, digits, underscores)"},
      {named(R"("stick-1")"), "mesh c.json: moving_parts[0]: needs a `name` (lowercase letters, digits, underscores)"},
      {named(R"("stick_1")"), "<no error>"},
      {named('"' + std::string(48, 'a') + '"'), "<no error>"},
      {named('"' + std::string(49, 'a') + '"'),
       "mesh c.json: moving_parts[0]: needs a `name` (lowercase letters, digits, underscores)"},
      {R"([{"name": "s", "box": [[0, 0, 0], [1, 1, 1]], "motions": []}])",
       "mesh c.json: moving_parts[0]: missing field `pivot`"},
      {R"([{"name": "s", "pivot": [0, 0, 0], "box": [[0, 0, 0], [1, 1, 1], [2, 2, 2]], "motions": []}])",
       "mesh c.json: moving_parts[0]: `box` must be [[x, y, z], [x, y, z]]"},
      {R"([{"name": "s", "pivot": [0, 0, 0], "box": [[0, 0, 0], [0, 0]], "motions": []}])",
       "mesh c.json: moving_parts[0].box[1]: must be three numbers [x, y, z]"},
      {R"([{"name": "s", "pivot": [0, 0, 0], "box": [[0, 0, 0], [1, 1, 1]]}])",
       "mesh c.json: moving_parts[0]: `motions` must be a list of at most 4 turns"},
      {with_motion(good_motion + "," + good_motion + "," + good_motion + "," + good_motion + "," + good_motion),
       "mesh c.json: moving_parts[0]: `motions` must be a list of at most 4 turns"},
      {with_motion("1"), "mesh c.json: moving_parts[0].motions[0]: must be an object"},
      {with_motion(R"({"input": "Pitch", "axis": [1, 0, 0], "degrees": 20})"),
       "mesh c.json: moving_parts[0].motions[0]: `input` must be pitch, roll, yaw or throttle"},
      {with_motion(R"({"input": "throttle_lever", "axis": [1, 0, 0], "degrees": 20})"),
       "mesh c.json: moving_parts[0].motions[0]: `input` must be pitch, roll, yaw or throttle"},
      {with_motion(R"({"axis": [1, 0, 0], "degrees": 20})"),
       "mesh c.json: moving_parts[0].motions[0]: `input` must be pitch, roll, yaw or throttle"},
      {with_motion(R"({"input": "yaw", "axis": [0, 0, 0], "degrees": 20})"),
       "mesh c.json: moving_parts[0].motions[0]: `axis` must not be zero"},
      {with_motion(R"({"input": "yaw", "axis": [0, 1, 0]})"),
       "mesh c.json: moving_parts[0].motions[0]: missing field `degrees`"},
      {with_motion(R"({"input": "yaw", "axis": [0, 1, 0], "degrees": 90.5})"),
       "mesh c.json: moving_parts[0].motions[0]: `degrees` must be within 90"},
      {with_motion(R"({"input": "yaw", "axis": [0, 1, 0], "degrees": 30000})"),
       "mesh c.json: moving_parts[0].motions[0].degrees: 30000 is out of range"},
      {with_motion(R"({"input": "yaw", "axis": [0, 1, 0], "degrees": -90})"), "<no error>"},
  };
  for (const Case& c : cases) EXPECT_EQ(moving_error(c.list), c.error) << c.list;
}

// The two box corners can come in any order: each axis takes the min and max of the pair, so [0.1,
// 0, 0.2] and [0, 0.1, 0] give a min of (0, 0, 0) and a max of (0.1, 0.1, 0.2). Unknown keys such
// as `colour` and `extra` pass unchecked here, unlike at the top level of a mesh document.
TEST(MovingParts, ReadsBoxesAndTurns) {
  const MeshReadContext ctx{"c.json", {}};
  auto parts = parse_moving_parts(ctx, value_of(R"([{"name": "lever", "pivot": [0, -0.2, 0], "colour": "ignored",
      "box": [[0.1, 0, 0.2], [0, 0.1, 0]],
      "motions": [{"input": "throttle", "axis": [0, 2, 0], "degrees": 90, "extra": 1},
                  {"input": "roll", "axis": [0, 0, -1], "degrees": -30}]}])"));
  ASSERT_TRUE(parts) << parts.error();
  ASSERT_EQ(parts->size(), 1u);
  const MovingPart& p = (*parts)[0];
  EXPECT_EQ(p.name, "lever");
  EXPECT_EQ(p.box_min, (Vec3f{0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(p.box_max, (Vec3f{0.1f, 0.1f, 0.2f}));
  ASSERT_EQ(p.motions.size(), 2u);
  // The axis (0, 2, 0) is normalised to unit length.
  EXPECT_EQ(p.motions[0].axis, (Vec3f{0.0f, 1.0f, 0.0f}));
  EXPECT_EQ(p.motions[0].input, MotionInput::throttle);
  // Degrees are stored as radians, multiplied by 0.017453292, so 90 becomes about 1.5708.
  EXPECT_EQ(p.motions[0].angle, 90.0f * 0.017453292f);
  EXPECT_EQ(p.motions[1].input, MotionInput::roll);
  EXPECT_EQ(p.motions[1].angle, -30.0f * 0.017453292f);
}

}  // namespace
}  // namespace mesh_def_test
}  // namespace hv::client
