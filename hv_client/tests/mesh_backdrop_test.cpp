/*
 * Builds backdrop parts from JSON text and checks the triangle lists they produce: the sun's two
 * fans, the dome's rows and colours, washes, stars and planet, the reading errors with their field
 * paths, and the triangle ceiling. build_sky wraps the given fields into a one-part list and runs
 * build_mesh_parts under the backdrop class. It returns the result together with whatever vertices
 * were written, so a test can check the list even when the build reports an error. The string
 * helpers each emit one whole JSON field; kNoStars fills the required stars field with a zero
 * count so stars don't shift vertex indices.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "hv_client/mesh/backdrop.hpp"
#include "hv_client/mesh/part_builder.hpp"
#include "hv_json/value.hpp"

namespace hv::client {
namespace mesh_backdrop_test {
namespace {

// The list is kept beside the result because a build that fails can still have written vertices,
// which TheLargestSkyPassesTheCeiling counts.
struct Built {
  MeshResult<void> result;
  FlatTriangles list;
};

// Doubled braces in the format string are literal JSON braces; part_fields is spliced in after the
// op field, so it must be complete comma-separated fields. A parse failure is recorded as a test
// failure and the empty Built is returned.
Built build_sky(std::string_view part_fields, Vec3f sun = {0, 0.6f, 0.8f}) {
  MeshReadContext ctx;
  ctx.name = "sky.json";
  MeshBuildState state = mesh_build_state(MeshClass::backdrop, sun);
  Built b;
  auto parts = json::parse_value(fmt::format(R"([{{"op": "backdrop", {}}}])", part_fields));
  if (!parts) {
    ADD_FAILURE() << parts.error();
    return b;
  }
  b.result = build_mesh_parts(ctx, state, MeshClass::backdrop, *parts, "parts", 0, b.list);
  return b;
}

// Turning success into a fixed text lets error and no-error cases share one table of expected
// strings.
std::string error_of(const Built& b) { return b.result ? "<no error>" : b.result.error(); }

constexpr const char* kNoStars =
    R"("stars": {"count": 0, "seed": 1, "radius": 1, "size_min": 0, "size_range": 0, "bright_min": 1, "bright_range": 0, "colour": [1,1,1], "warm_shift": [0,0,0]})";

// The warm shift is a parameter so a test can pass negative values that push star colours below
// zero.
std::string stars(int count, std::string_view warm = "[0.2, 0.1, 0]") {
  return fmt::format(
      R"("stars": {{"count": {}, "seed": 7, "radius": 0.9, "size_min": 0.002, "size_range": 0.004, "bright_min": 0.5, "bright_range": 1, "colour": [0.8, 0.8, 1], "warm_shift": {}}})",
      count, warm);
}

std::string sun(int segments, float halo = 0.2f, float core = 0.05f) {
  return fmt::format(
      R"("sun": {{"halo": {{"radius": {}, "depth": 0.95, "colour": [1, 0.8, 0.5]}}, "core": {{"radius": {}, "depth": 0.9, "colour": [1, 1, 0.9]}}, "segments": {}}})",
      halo, core, segments);
}

std::string dome(int lat, int lon, std::string_view washes = "[]", std::string_view tone = "[1, 0]", float glow = 0) {
  return fmt::format(
      R"("dome": {{"latitudes": {}, "longitudes": {}, "void": [0.5, 0.5, 0.5], "ink": [0.5, 0.5, 0.5], "horizon_power": 2, "washes": {}, "sun_glow": {{"colour": [1, 0.5, 0], "from": 0.5, "to": 1, "strength": {}}}, "tone": {}}})",
      lat, lon, washes, glow, tone);
}

std::string planet(int lat, int lon, float bands = 4) {
  return fmt::format(
      R"("planet": {{"direction": [1, 0.2, 0], "radius": 0.2, "depth": 0.8, "latitudes": {}, "longitudes": {}, "day": [0.6, 0.5, 0.4], "night": [0.05, 0.05, 0.1], "bands": {}, "band_offset": 0, "stripe": [0.8, 0.4]}})",
      lat, lon, bands);
}

bool all_finite(const FlatTriangles& list) {
  for (const FlatVertex& v : list) {
    for (float f : v.position) if (!std::isfinite(f)) return false;
    for (float f : v.color) if (!std::isfinite(f)) return false;
  }
  return true;
}

// The list holds the halo fan first (vertices 0 to 8) and then the core fan (9 to 17); each
// triangle is its centre followed by two rim points.
TEST(Backdrop, SunFansAndHaloRim) {
  const Built b = build_sky(fmt::format("{}, {}", kNoStars, sun(3)));
  ASSERT_TRUE(b.result.has_value()) << b.result.error();
  ASSERT_EQ(b.list.size(), 18u);  // two three-segment fans
  EXPECT_EQ(b.list[0].color[0], 1.0f);
  EXPECT_EQ(b.list[1].color, (std::array<float, 4>{0, 0, 0, 0}));  // the halo fades to black
  EXPECT_EQ(b.list[10].color, b.list[9].color);                   // the core keeps its colour to the rim
  for (const FlatVertex& v : b.list) EXPECT_EQ(v.normal, (Vec3f{0, 0, 0}));
  // The centre sits along the sun at the layer's depth.
  EXPECT_NEAR(b.list[0].position[1], 0.6f * 0.95f, 1e-6f);

  const Built same = build_sky(fmt::format("{}, {}", kNoStars, sun(3, 0.2f, 0.2f)));
  EXPECT_EQ(same.list[10].color, (std::array<float, 4>{0, 0, 0, 0}));  // a core as wide as the halo
}

TEST(Backdrop, PlainDomeIsOneColour) {
  const Built b = build_sky(fmt::format("{}, {}, {}", dome(2, 3), kNoStars, sun(3)));
  ASSERT_TRUE(b.result.has_value()) << b.result.error();
  // 2 latitudes by 3 longitudes give 6 cells of two triangles, 36 vertices, then the 3-segment
  // sun's two fans add 6 triangles, 18 vertices.
  ASSERT_EQ(b.list.size(), 3u * (12 + 6));
  for (size_t k = 0; k < 36; ++k) {
    // Void and ink are the same grey and there are no washes or glow, so all 36 dome vertices
    // share one colour.
    EXPECT_EQ(b.list[k].color, (std::array<float, 4>{0.21763764f, 0.21763764f, 0.21763764f, 0})) << k;
    EXPECT_EQ(b.list[k].normal, (Vec3f{0, 0, 0}));
  }
  // Rows run from the bottom pole up.
  EXPECT_NEAR(b.list[0].position[1], -1.0f, 1e-6f);
  EXPECT_NEAR(b.list[35].position[1], 1.0f, 1e-6f);
}

TEST(Backdrop, WashesToneAndPlanetStayInRange) {
  const std::string washes =
      R"([{"colour": [0, 0, 1], "toward": [0, 1, 0], "from": 0, "to": 1, "strength": 2}])";
  const Built b = build_sky(fmt::format("{}, {}, {}, {}", dome(8, 12, washes, "[0, 1]", 1), stars(100), planet(6, 8), sun(16)));
  ASSERT_TRUE(b.result.has_value()) << b.result.error();
  // Per layer, in order: dome 2 x 8 x 12 = 192 triangles, one per star (100), planet 2 x 6 x 8 =
  // 96, and two 16-segment fans (32), giving 420 triangles and 1260 vertices.
  EXPECT_EQ(b.list.size(), 3u * (2 * 8 * 12 + 100 + 2 * 6 * 8 + 32));
  EXPECT_TRUE(all_finite(b.list));
  // The wash toward +y makes the top rows bluer than the bottom ones.
  const size_t last_cell = 3 * (2 * 8 * 12 - 1);
  EXPECT_GT(b.list[last_cell].color[2] / b.list[last_cell].color[0], b.list[0].color[2] / b.list[0].color[0]);
}

TEST(Backdrop, SunAlongTheVerticalAndNegativeWarmShiftStayFinite) {
  // Both vertical sun directions are tried, so the fan's centre lies on the y axis.
  for (const Vec3f s : {Vec3f{0, 1, 0}, Vec3f{0, -1, 0}}) {
    const Built b = build_sky(fmt::format("{}, {}", stars(50, "[-4, -4, -4]"), sun(8)), s);
    ASSERT_TRUE(b.result.has_value()) << b.result.error();
    EXPECT_TRUE(all_finite(b.list));
    // The fan still has area: its rim points spread around the sun.
    EXPECT_NE(b.list[3 * 50 + 1].position, b.list[3 * 50 + 2].position);
    size_t black = 0;
    // Only star vertices are scanned; a warm shift of -4 drives some channels below zero, and the
    // test expects them clamped to exactly zero.
    for (size_t k = 0; k < 150; ++k) {
      EXPECT_GE(b.list[k].color[0], 0.0f);
      black += b.list[k].color[0] == 0.0f;  // pushed below black, held at black
    }
    EXPECT_GT(black, 0u);
  }
}

TEST(Backdrop, ReadingErrors) {
  // Each error text names the mesh file and then the path from parts[0] down to the offending
  // field.
  struct Case {
    std::string fields;
    const char* error;
  } cases[] = {
      {fmt::format("{}, {}", kNoStars, sun(3)).replace(0, 0, R"("dome": {"latitudes": 2}, )"),
       "mesh sky.json: parts[0].dome: missing field `washes`"},
      {fmt::format("{}, {}, {}", dome(2, 3, "{}"), kNoStars, sun(3)), "mesh sky.json: parts[0].dome.washes: must be a list of washes"},
      {fmt::format("{}, {}, {}", dome(2, 3, "[{}]"), kNoStars, sun(3)),
       "mesh sky.json: parts[0].dome.washes[0]: missing field `toward`"},
      {fmt::format("{}, {}", kNoStars, sun(3)).replace(0, 0, R"("dome": {"latitudes": 2, "glow": 1}, )"),
       "mesh sky.json: parts[0].dome: unknown field `glow` (fields: latitudes, longitudes, void, ink, horizon_power, washes, sun_glow, tone)"},
      {fmt::format("{}, {}, {}", dome(2, 3), kNoStars, sun(2)), "mesh sky.json: parts[0].sun.segments: 2 is outside 3 to 64"},
      {fmt::format("{}, {}", stars(6001), sun(3)), "mesh sky.json: parts[0].stars.count: 6001 is outside 0 to 6000"},
      {sun(3), "mesh sky.json: parts[0]: missing field `stars`"},
      {fmt::format("{}, {}, {}", kNoStars, planet(2, 3, 1.5f), sun(3)), "<no error>"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(build_sky(c.fields)), c.error) << c.fields;

  // Seventeen empty washes: the cap of 16 is reported rather than the first wash's missing fields.
  std::string washes = "[";
  for (int k = 0; k < 17; ++k) washes += std::string(k ? "," : "") + "{}";
  EXPECT_EQ(error_of(build_sky(fmt::format("{}, {}, {}", dome(2, 3, washes + "]"), kNoStars, sun(3)))),
            "mesh sky.json: parts[0].dome.washes: at most 16 washes");
  // A zero toward vector is rejected.
  EXPECT_EQ(error_of(build_sky(fmt::format("{}, {}, {}", dome(2, 3, R"([{"colour": [1,1,1], "toward": [0,0,0], "from": 0, "to": 1, "strength": 1}])"), kNoStars, sun(3)))),
            "mesh sky.json: parts[0].dome.washes[0].toward: must not be zero");
}

TEST(Backdrop, PlanetBands) {
  // With one band and no offset a cell is lit only where it faces the sun exactly.
  MeshReadContext ctx;
  BackdropSky sky;
  sky.stars.count = 0;
  sky.sun.segments = 3;
  sky.sun.halo.depth = sky.sun.core.depth = 1;
  SkyPlanet p;
  p.direction = {1, 0, 0};
  p.radius = 0.1f;
  p.depth = 1;
  p.latitudes = 2;
  p.longitudes = 3;
  p.day = {1, 1, 1};
  p.night = {0.5f, 0.5f, 0.5f};
  p.bands = 1;
  p.band_offset = 0;
  p.stripe = {1, 0};
  sky.planet = p;
  FlatTriangles list;
  // The sun along +z is perpendicular to the planet's +x direction.
  build_backdrop(sky, {0, 0, 1}, list);
  // With no dome and no stars, the list is only the planet (2 x 2 x 3 = 12 triangles) and the
  // sun's two 3-segment fans (6).
  ASSERT_EQ(list.size(), 3u * (12 + 6));
  for (size_t k = 0; k < 36; ++k) EXPECT_EQ(list[k].color[0], 0.21763764f);
}

TEST(Backdrop, TheLargestSkyPassesTheCeiling) {
  // Dome 2 x 64 x 64 = 8192, 6000 stars, planet 8192 and sun 128 make 22512 triangles, over the
  // 12000 ceiling; the error comes back, but every vertex is still in the list.
  const Built b = build_sky(fmt::format("{}, {}, {}, {}", dome(64, 64), stars(6000), planet(64, 64), sun(64)));
  EXPECT_EQ(error_of(b), "mesh sky.json: parts[0]: the mesh passes 12000 triangles, the ceiling for class `backdrop`");
  EXPECT_EQ(b.list.size(), 3u * 22512);
}

}  // namespace
}  // namespace mesh_backdrop_test
}  // namespace hv::client
