/*
 * Unit tests for the mesh JSON readers. Each test parses a small JSON text with doc and reads it
 * under a context named cockpit_a.json whose palette holds one colour, "hull". It then checks
 * either the value a reader returns or its exact error text. Every error has the form "mesh
 * <name>: <place>: <detail>", where the place grows from the caller's place argument by ".field"
 * and "[index]" steps. The table-driven test wraps each reader in a lambda returning error_of's
 * string, so readers of different result types share one loop.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "hv_client/mesh/primitives.hpp"
#include "hv_client/mesh/readers.hpp"
#include "hv_json/value.hpp"

namespace hv::client {
namespace mesh_readers_test {
namespace {

// Parses test JSON. A parse failure is recorded as a non-fatal test failure that quotes the text,
// and a default json::Value is returned, so the test goes on and the reader under test sees that
// value instead.
json::Value doc(std::string_view text) {
  auto v = json::parse_value(text);
  if (!v) ADD_FAILURE() << v.error() << " in " << text;
  return v ? std::move(*v) : json::Value();
}

// Built fresh by every test. The "hull" entry is what the palette-name cases resolve against, and
// it also gives the expected channels 0.25, 0.5 and 0.75 in ColourValues.
MeshReadContext context() {
  MeshReadContext ctx;
  ctx.name = "cockpit_a.json";
  ctx.palette.emplace("hull", Colour{0.25f, 0.5f, 0.75f});
  return ctx;
}

// One reader applied to the object {"f": <value>} at place "p".
struct ErrorCase {
  // Label streamed with a failing expectation so the broken row can be found.
  const char* what;
  // The reader under test, reduced to its error text by error_of.
  std::function<std::string(const MeshReadContext&, const json::Value&)> read;
  // JSON text handed to doc before the reader runs.
  const char* object;
  const char* error;  // the full text
};

// Reduces any MeshResult to one comparable string: the error text on failure, or the fixed "<no
// error>" on success. A reader that wrongly succeeds therefore shows up as a plain string mismatch
// instead of failing on a missing error.
template <class T>
std::string error_of(const MeshResult<T>& r) {
  return r ? std::string("<no error>") : r.error();
}

TEST(MeshReaders, MessagesAndPlaces) {
  const MeshReadContext ctx = context();
  // Factory: lo and hi are captured by copy, so each returned reader keeps its own range for field
  // f at place p.
  auto number = [](float lo, float hi) {
    return [=](const MeshReadContext& c, const json::Value& o) { return error_of(read_number_field(c, o, "p", "f", lo, hi)); };
  };
  auto whole = [](const MeshReadContext& c, const json::Value& o) {
    // The upper bound 4294967295 is the largest uint32_t, so "whole past u32" probes one beyond
    // it.
    return error_of(read_whole_number_field(c, o, "p", "f", 0, 4294967295u));
  };
  auto vec3 = [](const MeshReadContext& c, const json::Value& o) { return error_of(read_vec3_field(c, o, "p", "f")); };
  auto colour = [](const MeshReadContext& c, const json::Value& o) { return error_of(read_colour_field(c, o, "p", "f")); };
  // Only "c" is an allowed key, so any other key in the object is unknown.
  auto fields = [](const MeshReadContext& c, const json::Value& o) { return error_of(check_object_fields(c, o, "p", {"c"})); };
  // Several rows pin down which check wins. 20000.5 gets "out of range" even though the caller
  // allows up to 30000, so a fixed limit is tested before the caller's bounds. 3.0 is not whole,
  // because numbers are judged as written. In a vec3, 6000 breaks the 5000 m rule, while 30000
  // hits the general limit first. Element errors name the index, as in p.f[1]. With two unknown
  // keys, the message names `a` although `b` comes first in the text.
  const ErrorCase cases[] = {
      {"missing", number(0, 1), R"({"g": 1})", "mesh cockpit_a.json: p: missing field `f`"},
      {"not a number", number(0, 1), R"({"f": "1"})", "mesh cockpit_a.json: p.f: must be a number"},
      {"past 20000", number(-30000, 30000), R"({"f": 20000.5})", "mesh cockpit_a.json: p.f: 20000.5 is out of range"},
      {"outside", number(0, 1), R"({"f": 1.5})", "mesh cockpit_a.json: p.f: 1.5 is outside 0 to 1"},
      {"outside small", number(0.005f, 1), R"({"f": -5})", "mesh cockpit_a.json: p.f: -5 is outside 0.005 to 1"},
      {"negative whole", whole, R"({"f": -1})", "mesh cockpit_a.json: p.f: must be a whole number"},
      {"float whole", whole, R"({"f": 3.0})", "mesh cockpit_a.json: p.f: must be a whole number"},
      {"whole past u32", whole, R"({"f": 4294967296})", "mesh cockpit_a.json: p.f: 4294967296 is outside 0 to 4294967295"},
      {"two numbers", vec3, R"({"f": [0, 1]})", "mesh cockpit_a.json: p.f: must be three numbers [x, y, z]"},
      {"far", vec3, R"({"f": [0, 6000, 0]})", "mesh cockpit_a.json: p.f[1]: 6000 is farther than 5000 m from the origin"},
      {"far past range", vec3, R"({"f": [0, 0, 30000]})", "mesh cockpit_a.json: p.f[2]: 30000 is out of range"},
      {"channel", colour, R"({"f": [1.2, 0, 0]})", "mesh cockpit_a.json: p.f: colour channels run from 0 to 1"},
      {"short colour", colour, R"({"f": [0, 1]})", "mesh cockpit_a.json: p.f: must be three numbers [x, y, z]"},
      {"palette", colour, R"({"f": "steel"})", "mesh cockpit_a.json: p.f: no palette colour named `steel`"},
      {"no base", colour, R"({"f": {"shade": 1}})", "mesh cockpit_a.json: p.f: missing field `base`"},
      {"nested base", colour, R"({"f": {"base": {"base": [0, 0, 0]}}})",
       R"(mesh cockpit_a.json: p.f.base: must be [r, g, b], a palette name, or {"base": ...})"},
      {"colour kind", colour, R"({"f": true})", R"(mesh cockpit_a.json: p.f: must be [r, g, b], a palette name, or {"base": ...})"},
      {"shade range", colour, R"({"f": {"base": [0, 0, 0], "shade": 5}})", "mesh cockpit_a.json: p.f.shade: 5 is outside 0 to 4"},
      {"jitter shape", colour, R"({"f": {"base": "hull", "jitter": 3}})", R"(mesh cockpit_a.json: p.f.jitter: must be {"seed": n, "amount": a})"},
      {"jitter seed", colour, R"({"f": {"base": "hull", "jitter": {"seed": 1.5, "amount": 0}}})",
       "mesh cockpit_a.json: p.f.jitter.seed: must be a whole number"},
      {"jitter big seed", colour, R"({"f": {"base": "hull", "jitter": {"seed": 4294967296, "amount": 0}}})",
       "mesh cockpit_a.json: p.f.jitter.seed: 4294967296 is outside 0 to 4294967295"},
      {"jitter amount", colour, R"({"f": {"base": "hull", "jitter": {"seed": 1}}})", "mesh cockpit_a.json: p.f.jitter: missing field `amount`"},
      {"unknown key", fields, R"({"b": 1, "a": 2})", "mesh cockpit_a.json: p: unknown field `a` (fields: c)"},
      {"not an object", fields, R"([1])", "mesh cockpit_a.json: p: must be an object"},
  };
  // The case label rides along with each expectation, so one failing row does not hide the others.
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(c.read(ctx, doc(c.object)), c.error) << c.what;
  }
}

// ±20000 themselves are accepted, so the limit that rejects 20000.5 above is inclusive. A number
// written with or without a fraction reads the same.
TEST(MeshReaders, NumbersAreReadAsWrittenAndRangesAreInclusive) {
  const MeshReadContext ctx = context();
  EXPECT_EQ(read_number(ctx, doc("20000"), "p").value(), 20000.0f);
  EXPECT_EQ(read_number(ctx, doc("-20000"), "p").value(), -20000.0f);
  EXPECT_EQ(read_number(ctx, doc("7"), "p").value(), read_number(ctx, doc("7.0"), "p").value());
  EXPECT_EQ(read_number_field(ctx, doc(R"({"f": -1})"), "p", "f", -1, 1).value(), -1.0f);
  // An absent optional field yields the caller's default, 7.5 here, even when the default lies
  // outside the allowed range of 0 to 1.
  EXPECT_EQ(read_optional_number_field(ctx, doc("{}"), "p", "f", 0, 1, 7.5f).value(), 7.5f);
  // A present but out-of-range optional field is an error. It does not fall back to the default
  // 0.5.
  EXPECT_FALSE(read_optional_number_field(ctx, doc(R"({"f": 2})"), "p", "f", 0, 1, 0.5f).has_value());
  // The exact uint32_t maximum is accepted at the inclusive upper bound.
  EXPECT_EQ(read_whole_number_field(ctx, doc(R"({"f": 4294967295})"), "p", "f", 0, 4294967295u).value(), 4294967295u);
}

TEST(MeshReaders, CockpitPointsAndDirections) {
  const MeshReadContext ctx = context();
  // Eye points may be at most 5 m away: [0, 0, 5] passes and [0, 0, 5.01] fails.
  EXPECT_TRUE(read_eye_point_field(ctx, doc(R"({"f": [0, 0, 5]})"), "p", "f").has_value());
  EXPECT_EQ(error_of(read_eye_point_field(ctx, doc(R"({"f": [0, 0, 5.01]})"), "p", "f")),
            "mesh cockpit_a.json: p.f: must be within 5 m of the eye");
  // A vector of length 0.0005 is treated as zero instead of being normalised.
  EXPECT_EQ(error_of(read_direction_field(ctx, doc(R"({"f": [0, 0, 0.0005]})"), "p", "f")),
            "mesh cockpit_a.json: p.f: must not be zero");
  // [0, 3, 4] has length 5, so normalising gives [0, 0.6, 0.8], which is compared exactly.
  const Vec3f d = read_direction_field(ctx, doc(R"({"f": [0, 3, 4]})"), "p", "f").value();
  EXPECT_EQ(d, (Vec3f{0, 0.6f, 0.8f}));
  // An xz value must have exactly two elements. Three are rejected before any element is read.
  EXPECT_EQ(error_of(read_xz_field(ctx, doc(R"({"f": [1, 2, 3]})"), "p", "f")), "mesh cockpit_a.json: p.f: must be [x, z]");
  EXPECT_EQ(error_of(read_xz_field(ctx, doc(R"({"f": [1, "a"]})"), "p", "f")), "mesh cockpit_a.json: p.f[1]: must be a number");
  // -5.5 in x is more than 5 m from the eye, so the 5 m rule also holds for the two-number form.
  EXPECT_EQ(error_of(read_xz_field(ctx, doc(R"({"f": [-5.5, 0]})"), "p", "f")),
            "mesh cockpit_a.json: p.f: must be within 5 m of the eye");
  // An absent optional xz field is a success that holds an empty optional, not an error.
  EXPECT_FALSE(read_optional_xz_field(ctx, doc("{}"), "p", "f").value().has_value());
  // Pair elements each run from 0 to 4. The error names the offending index.
  EXPECT_EQ(error_of(read_pair_field(ctx, doc(R"({"f": [1, 4.5]})"), "p", "f")), "mesh cockpit_a.json: p.f[1]: 4.5 is outside 0 to 4");
  EXPECT_EQ(error_of(read_pair_field(ctx, doc(R"({"f": 1})"), "p", "f")), "mesh cockpit_a.json: p.f: must be two numbers [a, b]");
  // The point count must match the caller's count exactly: one point where 3 are required is
  // rejected.
  EXPECT_EQ(error_of(read_points_field(ctx, doc(R"({"f": [[0,0,0]]})"), "p", "f", 3)), "mesh cockpit_a.json: p.f: must be 3 points");
  // Each point is read as a vec3, and a bad one is named by its index in the list.
  EXPECT_EQ(error_of(read_points_field(ctx, doc(R"({"f": [[0,0,0],[0,0,0],[0,0,0],[0,0]]})"), "p", "f", 4)),
            "mesh cockpit_a.json: p.f[3]: must be three numbers [x, y, z]");
}

TEST(MeshReaders, ColourValues) {
  const MeshReadContext ctx = context();
  // Wraps read_colour_field so each row only gives the object text.
  auto colour = [&](std::string_view text) { return read_colour_field(ctx, doc(text), "p", "f"); };
  EXPECT_EQ(colour(R"({"f": [0, 0.5, 1]})").value(), (Colour{0, 0.5f, 1}));
  EXPECT_EQ(colour(R"({"f": "hull"})").value(), (Colour{0.25f, 0.5f, 0.75f}));
  // Shade multiplies the base: 0.5 × 2 gives 1 in each channel.
  EXPECT_EQ(colour(R"({"f": {"base": [0.5, 0.5, 0.5], "shade": 2}})").value(), (Colour{1, 1, 1}));
  // A jitter amount of 0 leaves the palette colour unchanged, whatever the seed.
  EXPECT_EQ(colour(R"({"f": {"base": "hull", "jitter": {"seed": 8, "amount": 0}}})").value(), (Colour{0.25f, 0.5f, 0.75f}));
  // The jitter factor is unit_hash(seed) spread over [1 - amount, 1 + amount), after the shade.
  const float factor = unit_hash(1) * 0.5f + 0.75f;
  // The base [1, 0.5, 0] shaded by 2 becomes [2, 1, 0] and is then scaled by the factor. Channels
  // above 1 are allowed after shading, and the extra "note" key is accepted.
  EXPECT_EQ(colour(R"({"f": {"base": [1, 0.5, 0], "shade": 2, "jitter": {"seed": 1, "amount": 0.25}, "note": 1}})").value(),
            (Colour{2 * factor, 1 * factor, 0}));
  // A context with an empty palette makes every palette name fail, and its name "x" appears in the
  // message.
  MeshReadContext empty;
  empty.name = "x";
  EXPECT_EQ(error_of(read_colour_field(empty, doc(R"({"f": "hull"})"), "p", "f")), "mesh x: p.f: no palette colour named `hull`");
}

TEST(MeshReaders, GlowLayersAndBands) {
  const MeshReadContext ctx = context();
  const GlowLayer glow =
      read_glow_layer(ctx, doc(R"({"g": {"radius": 0.5, "depth": 0.1, "colour": [1, 1, 0]}})"), "p", "g").value();
  EXPECT_EQ(glow.radius, 0.5f);
  EXPECT_EQ(glow.depth, 0.1f);
  // A depth of 0.05 is below the minimum of 0.1, so the error reports the range 0.1 to 1.
  EXPECT_EQ(error_of(read_glow_layer(ctx, doc(R"({"g": {"radius": 0.5, "depth": 0.05, "colour": [1, 1, 0]}})"), "p", "g")),
            "mesh cockpit_a.json: p.g.depth: 0.05 is outside 0.1 to 1");
  // The unknown-field message lists the allowed fields as radius, depth, colour.
  EXPECT_EQ(error_of(read_glow_layer(ctx, doc(R"({"g": {"radius": 0.5, "size": 1}})"), "p", "g")),
            "mesh cockpit_a.json: p.g: unknown field `size` (fields: radius, depth, colour)");

  const SkyBand band =
      read_colour_band(ctx, doc(R"({"from": -1, "to": 1, "colour": "hull", "strength": 10})"), "b", {0, 1, 0}).value();
  EXPECT_EQ(band.from, -1.0f);
  EXPECT_EQ(band.to, 1.0f);
  EXPECT_EQ(band.direction, (Vec3f{0, 1, 0}));
  // Equal `from` and `to` are reported even though the colour "x" is not in the palette, so the
  // from/to check comes before, or instead of, resolving the colour.
  EXPECT_EQ(error_of(read_colour_band(ctx, doc(R"({"from": 0.5, "to": 0.5, "colour": "x", "strength": 1})"), "b", {0, 1, 0})),
            "mesh cockpit_a.json: b: `from` and `to` must differ");
}

TEST(MeshReaders, CompleteMessageWithNestedPlace) {
  const MeshReadContext ctx = context();
  const json::Value d = doc(R"({"instruments": {"dials": {"centre": [0, 0, 0]}}})");
  // The reader is handed the nested object directly. Its place, "instruments.dials", is supplied
  // by the caller and appears verbatim in the message.
  const json::Value* dials = d.find("instruments")->find("dials");
  EXPECT_EQ(error_of(read_number_field(ctx, *dials, "instruments.dials", "radius", 0, 1)),
            "mesh cockpit_a.json: instruments.dials: missing field `radius`");
}

}  // namespace
}  // namespace mesh_readers_test
}  // namespace hv::client
