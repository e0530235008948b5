/*
 * Covers the procedural side of the mesh code: the engine-exhaust registry and its fallbacks, the
 * hand-built dart and four-legged meshes, and the planet display shell derived from frame
 * polylines. Registered exhaust points win over catalog engines, which win over a default pair.
 * The shell tests measure angles from directions to arcs built from polyline segments and check
 * the band shading. They then pin the whole shell by its size and a SHA-256 of its bytes. The last
 * test runs against the process-wide catalog that start-up fills from the shipped meshes and that
 * a later load must not change.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <sodium.h>

#include "hv_client/mesh/procedural.hpp"
#include <fmt/format.h>

namespace hv::client {
namespace mesh_procedural_test {
namespace {

using Points = std::map<std::string, Vec3f, std::less<>>;

TEST(EngineRegistryTest, ExhaustsCountFromZeroAndStopAtTheFirstGap) {
  EngineRegistry registry;
  // exhaust_3 is skipped because exhaust_2 is missing, and nose does not match the exhaust_
  // pattern.
  registry.register_points("dart", Points{{"exhaust_0", {1, 0, 0}}, {"exhaust_1", {2, 0, 0}}, {"exhaust_3", {3, 0, 0}},
                                          {"nose", {0, 0, -1}}});
  const std::span<const Vec3f> first = registry.find("dart");
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[1], (Vec3f{2, 0, 0}));
  // Without exhaust_0 the count never starts, so the list is empty.
  registry.register_points("late", Points{{"exhaust_1", {1, 0, 0}}});
  EXPECT_TRUE(registry.find("late").empty());

  // A second registration replaces the list for later lookups; the first stays readable.
  registry.register_points("dart", Points{{"exhaust_0", {9, 9, 9}}});
  ASSERT_EQ(registry.find("dart").size(), 1u);
  EXPECT_EQ(first[0], (Vec3f{1, 0, 0}));
  EXPECT_EQ(first[1], (Vec3f{2, 0, 0}));
}

TEST(EngineRegistryTest, LookupFallsBackToTheCatalogThenTheDefaultPair) {
  EngineRegistry registry;
  MeshCatalog catalog;
  catalog["plain"] = MeshDef{};
  catalog["twin"].engines = {{0, 1, 5}};
  registry.register_points("twin", Points{{"exhaust_0", {7, 7, 7}}});
  // A registered list wins over the catalog's engines for the same name.
  const std::span<const Vec3f> registered = engine_positions(registry, catalog, "twin");
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0], (Vec3f{7, 7, 7}));
  catalog["solo"].engines = {{0, 1, 5}};
  // Without a registration, the catalog's engines are used.
  EXPECT_EQ(engine_positions(registry, catalog, "solo")[0], (Vec3f{0, 1, 5}));
  // A mesh with no engines and a name absent from the catalog both fall back to the pair at x =
  // ±2, z = 4.9.
  for (const char* name : {"plain", "unknown"}) {
    const std::span<const Vec3f> d = engine_positions(registry, catalog, name);
    ASSERT_EQ(d.size(), 2u) << name;
    EXPECT_EQ(d[0], (Vec3f{-2.0f, 0.0f, 4.9f}));
    EXPECT_EQ(d[1], (Vec3f{2.0f, 0.0f, 4.9f}));
  }
  // The sun direction is read from the catalog's backdrop entry and stays empty until that entry
  // sets one.
  EXPECT_FALSE(catalog_backdrop_sun(catalog));
  catalog["backdrop"].sun_direction = Vec3f{0, 1, 0};
  EXPECT_EQ(catalog_backdrop_sun(catalog), (Vec3f{0, 1, 0}));
}

float max_y(const FlatTriangles& list) {
  // Starts at -infinity so that the first vertex always sets it.
  float y = -INFINITY;
  for (const FlatVertex& v : list) y = std::fmax(y, v.position[1]);
  return y;
}

TEST(SmallMeshes, DartFinsFollowTheLift) {
  const FlatTriangles flat = build_dart_mesh(0.0f);
  // 12 triangles, all at alpha 0.
  ASSERT_EQ(flat.size(), 36u);
  for (const FlatVertex& v : flat) EXPECT_EQ(v.color[3], 0.0f);
  // Fin tips (x = +-1.6) lie at y = 0 with no lift and rise to 0.9 at full lift.
  for (const FlatVertex& v : flat) {
    if (std::fabs(v.position[0]) == 1.6f) {
      EXPECT_EQ(v.position[1], 0.0f);
    }
  }
  // Fin tip height scales with lift: 0.9 at lift 1 and -0.9 at lift -1.
  EXPECT_FLOAT_EQ(max_y(build_dart_mesh(1.0f)), 0.9f);
  const FlatTriangles down = build_dart_mesh(-1.0f);
  for (const FlatVertex& v : down) {
    if (std::fabs(v.position[0]) == 1.6f) {
      EXPECT_FLOAT_EQ(v.position[1], -0.9f);
    }
  }
  // Each fin face appears twice, turned both ways.
  EXPECT_EQ(flat[12].position, flat[15].position);
  EXPECT_EQ(flat[13].position, flat[17].position);
  EXPECT_EQ(flat[12].normal[1], -flat[15].normal[1]);

  const FlatTriangles sheep = build_four_legged_mesh();
  // Six boxes of 36 vertices each.
  EXPECT_EQ(sheep.size(), 6u * 36u);
  EXPECT_FLOAT_EQ(max_y(sheep), 0.95f);  // the head's top
}

TEST(PlanetDisplay, AngleToTheNearestArc) {
  // With no segments the angle is π.
  EXPECT_EQ(angle_to_nearest_segment({}, {0, 0, -1}), 3.1415927f);
  const std::vector<Segment> quarter{{Vec3f{0, 0, -1}, Vec3f{1, 0, 0}}};
  EXPECT_NEAR(angle_to_nearest_segment(quarter, {0, 0, -1}), 0.0f, 1e-3f);
  EXPECT_NEAR(angle_to_nearest_segment(quarter, {0, 1, 0}), 1.5707964f, 1e-6f);
  // The arc's middle is (1,0,-1)/√2. Its cosine with (1,1,-1)/√3 is 2/√6, an angle of about 0.6155
  // rad.
  EXPECT_NEAR(angle_to_nearest_segment(quarter, {1, 1, -1}), 0.6154797f, 1e-5f);  // above the arc's middle
  // Beyond the arc's end the nearest point is the end.
  EXPECT_NEAR(angle_to_nearest_segment(quarter, {-1, 0, -1}), 0.7853982f, 1e-5f);
  // Segment ends of length 2 are treated as directions: (0,0,-2) and (0,1,-1) are 45° apart.
  const std::vector<Segment> point{{Vec3f{0, 0, -2}, Vec3f{0, 0, -2}}};
  EXPECT_NEAR(angle_to_nearest_segment(point, {0, 1, -1}), 0.7853982f, 1e-5f);
  const std::vector<std::vector<Vec3f>> lines{{{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}, {{5, 5, 5}}};
  // A 3-point line gives 2 segments, and a 1-point line gives none.
  EXPECT_EQ(collect_polyline_segments(lines).size(), 2u);
}

TEST(PlanetDisplay, CellShadeRisesInABandBesideTheLines) {
  const std::vector<Segment> horizon{{Vec3f{-1, 0, -1}, Vec3f{1, 0, -1}}};
  // On the line and far from it the shell is nearly clear; in the band 0.028 to 0.068 rad off it darkens.
  const auto on = planet_display_cell_colour({{{0, 0}, {0.1f, 0}, {0.1f, 0}, {0, 0}}}, horizon);
  for (const float f : on) EXPECT_NEAR(f, 0.012f, 1e-6f);
  const auto far = planet_display_cell_colour({{{0, 1}, {0, 1}, {0, 1}, {0, 1}}}, horizon);
  EXPECT_NEAR(far[0], 0.012f, 1e-6f);
  // Points 0.045 off the line fall inside the band, so every component lies between 0.2 and 0.3.
  const auto band = planet_display_cell_colour({{{0, 0.045f}, {0.2f, 0.045f}, {0, -0.045f}, {0.3f, 0.045f}}}, horizon);
  for (const float f : band) {
    EXPECT_GE(f, 0.2f);
    EXPECT_LE(f, 0.3f);
  }
}

// Hashes the vertex array's raw bytes with libsodium and prints the digest as lowercase hex. The
// value therefore depends on every float bit and on FlatVertex's layout.
std::string sha256_hex(const FlatTriangles& list) {
  std::array<uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(list.data()), list.size() * sizeof(FlatVertex));
  std::string out;
  for (const uint8_t b : digest) out += fmt::format("{:02x}", b);
  return out;
}

TEST(PlanetDisplay, ShellIsPinnedByItsLines) {
  // A canopy's frame: a bow across the top and two posts.
  const std::vector<std::vector<Vec3f>> frame{{{-1.2f, 0.9f, -1.0f}, {0.0f, 1.2f, -1.1f}, {1.2f, 0.9f, -1.0f}},
                                              {{-1.2f, -0.4f, -1.0f}, {-1.2f, 0.9f, -1.0f}},
                                              {{1.2f, -0.4f, -1.0f}, {1.2f, 0.9f, -1.0f}}};
  const std::vector<Segment> segments = collect_polyline_segments(frame);
  // Every shell vertex lies on a sphere of radius 1.7, with a zero normal and alpha between 2 and
  // 3.
  const FlatTriangles shell = build_planet_display_mesh(segments);
  ASSERT_GE(shell.size(), 5040u * 3u);
  for (const FlatVertex& v : shell) {
    const float r = std::sqrt(v.position[0] * v.position[0] + v.position[1] * v.position[1] + v.position[2] * v.position[2]);
    ASSERT_NEAR(r, 1.7f, 1e-4f);
    ASSERT_EQ(v.normal, (Vec3f{0, 0, 0}));
    ASSERT_GE(v.color[3], 2.0f);
    ASSERT_LE(v.color[3], 3.0f);
  }
  // Building twice gives an equal list, so the shell is deterministic for the same segments.
  EXPECT_EQ(build_planet_display_mesh(segments), shell);
  // 15915 vertices are 5305 triangles; the digest then pins every vertex value.
  EXPECT_EQ(shell.size(), 15915u);
  EXPECT_EQ(sha256_hex(shell), "c50256f28f0ba31513e27ea49c784f7dc9a0e38eb441da6244d46092407b59c7");
}

}  // namespace
}  // namespace mesh_procedural_test
}  // namespace hv::client

namespace hv::client {
namespace mesh_procedural_test {
namespace {

// The run's own catalog, filled the way the start-up fills it: from the game's data folder.
TEST(RunMeshCatalog, StartUpFillsItFromTheShippedMeshes) {
  // Fills the process-wide catalog from the shipped meshes, which the later calls read.
  init_shipped_mesh_catalog();
  const MeshCatalog& catalog = mesh_catalog();
  // mesh_catalog returns the same object on every call.
  EXPECT_EQ(&catalog, &mesh_catalog());
  // The shipped cube is 12 triangles.
  EXPECT_EQ(catalog_mesh_triangles("cube").size(), 36u);
  const Vec3f sun = backdrop_sun_direction();
  EXPECT_NEAR(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2], 1.0f, 1e-5f);
  const std::span<const Vec3f> engines = mesh_engine_positions("fighter");
  ASSERT_EQ(engines.size(), catalog.at("fighter").engines.size());
  EXPECT_EQ(engines[0], catalog.at("fighter").engines[0]);
  EXPECT_EQ(mesh_engine_positions("cube").size(), 2u);  // a prop names none: the default pair
  // Once meshes have been read, a mods folder can no longer change them.
  auto late = load_mesh_catalog(std::filesystem::temp_directory_path());
  // A late load that succeeded would map to an empty string and fail the comparison.
  EXPECT_EQ(late ? std::string() : late.error(), "the meshes are already loaded; the mods folder must be set first");
}

}  // namespace
}  // namespace mesh_procedural_test
}  // namespace hv::client
