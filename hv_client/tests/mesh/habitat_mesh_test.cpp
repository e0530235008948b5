// The drum mesh: ground rings on the simulation's ground, baked tube light, the end walls with
// their spokes, and the bytes of each list pinned for the shipped drum and two fixtures.
#include "hv_client/mesh/habitat_mesh.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hv_client/mesh/habitat_layout.hpp"
#include "hv_client/mesh/habitat_structures.hpp"
#include "hv_sim/maps/habitat.hpp"
#include "hv_sim/maps/load.hpp"
#include "hv_sim/maps/map.hpp"
#include "hv_sim/maps/surface.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {
namespace mesh_habitat_mesh_test {
namespace {

// Each pair of neighbouring rings is joined by this many quads round the drum, six vertices (two
// triangles) each, and quad f starts at angle f·2π/720, as the sampling below assumes.
constexpr std::size_t kQuadsPerRing = 720;
// The end walls' quads, six vertices each: the first 96 lie on the -length/2 wall and the other
// 198 on the +length/2 wall. EndWallsHaveNinetySixStepsAndThreeSpokes splits those 198 further.
constexpr std::size_t kWallVertices = (96 + 96 + 6 + 96) * 6;

// A long drum of bare flat ground and no tubes.
sim::HabitatDef bare_drum() {
  // With no tubes every ground vertex gets the base shade 0.22. A length of 24000 gives 335 rings,
  // so the ground is 334 × 720 × 6 = 1,442,880 vertices.
  sim::HabitatDef h;
  h.radius_m = 2000.0;
  h.length_m = 24000.0;
  h.spine_radius_m = 60.0;
  return h;
}

// A short drum with everything that shapes and lights the ground, and one of every structure.
sim::HabitatDef busy_drum() {
  // Spine radius 50 matches the inner edge of the first wall band checked in
  // EndWallsHaveNinetySixStepsAndThreeSpokes, and the 3000 m length puts the walls at x = ±1500.
  sim::HabitatDef h;
  h.radius_m = 1500.0;
  h.length_m = 3000.0;
  h.spine_radius_m = 50.0;
  h.tubes = {700.0, 20.0, {30.0, 150.0, 270.0}};
  h.bumps = {{-600.0, 200.0, 700.0, 400.0, true}, {500.0, 40.0, 120.0, 300.0, false}};
  h.river = sim::RiverDef{100.0, 25.0, 1800.0, 10.0, 40.0, 25.0};
  h.lakes = {{800.0, 300.0, 180.0}};
  h.ribs = {600.0, 30.0, 900.0, -900.0, 3, 40.0, 137.5};
  h.towers = {{200.0, 60.0, 250.0, 20.0}};
  h.beams = {{{-1000.0, 500.0, 0.0}, {-1000.0, -500.0, 300.0}, 12.0}};
  return h;
}

sim::HabitatDef green_drum() {
  // On a failed load the EXPECTs record the failure and a default HabitatDef is returned, so later
  // tests still run rather than dereferencing an empty result.
  auto map = sim::load_map(std::filesystem::path(HV_SOURCE_DIR) / "data", std::nullopt, "green_drum");
  EXPECT_TRUE(map.has_value()) << map.error();
  return map && map->habitat ? *map->habitat : sim::HabitatDef{};
}

std::string list_sha256(const FlatTriangles& list) {
  // Hashes the vertices' raw bytes, so any change in a float, in vertex order or in count changes
  // the digest.
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(list.data()), list.size() * sizeof(FlatVertex));
  std::string hex;
  for (const unsigned char b : digest) hex += fmt::format("{:02x}", b);
  return hex;
}

// Vertices of the first list after the ground rings: the hedges, the end walls, then the spine and
// the other structures of that list.
std::size_t hedge_vertices(const sim::HabitatDef& h) {
  // Builds the hedges alone into a fresh list; its size is the hedge block that follows the ground
  // rings in habitat_mesh_build's ground list.
  FlatTriangles hedges;
  append_habitat_hedges(h, hedges);
  return hedges.size();
}
std::size_t structure_vertices(const sim::HabitatDef& h) {
  // Only the structures' ground list is counted here; the tower, tube and lamp lists are pinned by
  // hash instead.
  HabitatMesh structures;
  append_habitat_structures(h, structures);
  return structures.ground.size();
}

// Distance from the drum's axis, which runs along x; ground vertices sit at radius minus surface
// height.
double radial(const FlatVertex& v) { return std::hypot(static_cast<double>(v.position[1]), static_cast<double>(v.position[2])); }

}  // namespace

TEST(HabitatMesh, RingsRunFromEndToEndAndSetTheGroundSize) {
  const std::vector<double> rings = habitat_ring_positions(24000.0);
  // The steps are uneven: rings 1 to 3 cover 400 m in two steps, and the last two gaps are 240 and
  // 300 m.
  ASSERT_EQ(rings.size(), 335u);
  EXPECT_EQ(rings.front(), -12000.0);
  EXPECT_EQ(rings.back(), 12000.0);
  EXPECT_EQ(rings[1], -11900.0);
  EXPECT_EQ(rings[3], -11500.0);
  EXPECT_EQ(rings[331], 11460.0);
  EXPECT_EQ(rings[332], 11700.0);
  // Every length keeps its rings ascending and inside the drum, short drums and outside values
  // (bounded) included.
  for (const double length : {24000.0, 7200.0, 1000.0, 23500.0, 60000.0, 1e300, std::numeric_limits<double>::infinity()}) {
    const std::vector<double> r = habitat_ring_positions(length);
    ASSERT_GE(r.size(), 2u) << length;
    EXPECT_LE(r.size(), kHabitatMaxRings) << length;
    for (std::size_t i = 1; i < r.size(); ++i) EXPECT_LT(r[i - 1], r[i]) << length << " ring " << i;
    // The ends are exactly ±length/2, so even 1e300 and infinity come back unchanged at the two
    // ends.
    EXPECT_EQ(r.front(), -0.5 * length);
    EXPECT_EQ(r.back(), 0.5 * length);
  }
  // A NaN length fails every comparison, and the table may hold only the end rings, or none.
  EXPECT_LE(habitat_ring_positions(std::numeric_limits<double>::quiet_NaN()).size(), 2u);

  const HabitatMesh mesh = habitat_mesh_build(bare_drum());
  // Ground rings, then hedges, then the 1764 wall vertices, then the structures; the total is the
  // sum of the four blocks.
  EXPECT_EQ(mesh.ground.size(),
            1'442'880u + hedge_vertices(bare_drum()) + kWallVertices + structure_vertices(bare_drum()));
}

TEST(HabitatMesh, GroundWithoutTubesIsShadedEvenlyAndClosesTheDrum) {
  const sim::HabitatDef h = bare_drum();
  const HabitatMesh mesh = habitat_mesh_build(h);
  // 334 ring gaps × 720 quads × 6 vertices; the hedges, walls and structures follow this block.
  const std::size_t ground = 334 * kQuadsPerRing * 6;
  ASSERT_GT(mesh.ground.size(), ground + kWallVertices);
  const float shade = 0.22f;
  // A stride of 97, coprime to 6, visits every corner slot of the quads across all the rings.
  for (std::size_t i = 0; i < ground; i += 97) {
    const FlatVertex& v = mesh.ground[i];
    // The normal carries baked data rather than a direction: x is the light, y the rock and z the
    // water, as the next test checks. With no tubes the light is the base 0.22.
    ASSERT_EQ(v.normal, (std::array<float, 3>{shade, 0.0f, 0.0f})) << i;
    // The colour is the shade times a fixed tint, with full alpha.
    ASSERT_EQ(v.color, (std::array<float, 4>{shade * 0.33f, shade * 0.30f, shade * 0.26f, 1.0f})) << i;
    ASSERT_NEAR(radial(v), 2000.0, 1e-3) << i;
  }
  // The last quad of a ring pair ends on sample 720, at the angle of sample 0.
  for (const std::size_t m : {std::size_t{0}, std::size_t{200}, std::size_t{333}}) {
    // Quad 719's sixth vertex lies on sample 720, angle 2π. It must land on sample 0 within float
    // error so the drum closes without a seam.
    const std::size_t first = m * kQuadsPerRing * 6;
    const std::size_t last = first + (kQuadsPerRing - 1) * 6;
    const FlatVertex& start = mesh.ground[first];          // ring m, sample 0
    const FlatVertex& end = mesh.ground[last + 5];         // ring m, sample 720
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(end.position[k], start.position[k], 1e-3) << "ring " << m;
    EXPECT_EQ(end.color, start.color);
  }
}

TEST(HabitatMesh, GroundLiesOnTheSimulationsGroundWithBakedLightRockAndWater) {
  const sim::HabitatDef h = busy_drum();
  const HabitatMesh mesh = habitat_mesh_build(h);
  const std::vector<double> rings = habitat_ring_positions(h.length_m);
  const std::size_t ground = (rings.size() - 1) * kQuadsPerRing * 6;
  ASSERT_GT(mesh.ground.size(), ground + kWallVertices);
  bool lit = false, rocky = false, wet = false;
  for (std::size_t m = 0; m + 1 < rings.size(); m += 3) {
    for (std::size_t f = 0; f < kQuadsPerRing; f += 7) {
      // First vertex of quad f between rings m and m+1, at ring m and angle f·2π/720. Every third
      // ring and every seventh quad are sampled.
      const FlatVertex& v = mesh.ground[(m * kQuadsPerRing + f) * 6];
      const double phi = static_cast<double>(f) * sim::kTwoPi / 720.0;
      const double height = sim::habitat_surface_height(h, rings[m], phi);
      // Height raises the ground towards the axis, so the radius shrinks by it.
      ASSERT_NEAR(radial(v), h.radius_m - height, 2e-3) << m << "/" << f;
      EXPECT_EQ(v.normal[2], habitat_water_at(h, rings[m], phi));
      // The upper bound 1.43 = 0.22 + 0.55 × 2.2 is the capped tube light from the last case of
      // TubeLightFacesTheTubesAndIsCapped.
      EXPECT_TRUE(v.normal[0] >= 0.22f * 0.88f - 1e-6f && v.normal[0] <= 1.43f + 1e-6f);
      EXPECT_TRUE(v.normal[1] >= 0.0f && v.normal[1] <= 1.0f);
      EXPECT_EQ(v.color[3], 1.0f);
      lit = lit || v.normal[0] > 0.5f;
      rocky = rocky || v.normal[1] > 0.5f;
      wet = wet || v.normal[2] == 1.0f;
    }
  }
  // The busy drum must reach all three channels, or the range checks above could pass without
  // testing anything.
  EXPECT_TRUE(lit && rocky && wet) << lit << rocky << wet;
}

TEST(HabitatMesh, EndWallsHaveNinetySixStepsAndThreeSpokes) {
  const sim::HabitatDef h = busy_drum();
  const HabitatMesh mesh = habitat_mesh_build(h);
  // The walls start right after the ground quads and the hedges.
  const std::size_t walls = (habitat_ring_positions(h.length_m).size() - 1) * kQuadsPerRing * 6 + hedge_vertices(h);
  ASSERT_GE(mesh.ground.size(), walls + kWallVertices);
  const float c = 0.22f;
  std::vector<double> spoke_degrees;
  for (std::size_t q = 0; q < kWallVertices / 6; ++q) {
    const FlatVertex* quad = &mesh.ground[walls + 6 * q];
    const bool front = q < 96;
    EXPECT_EQ(quad[0].position[0], static_cast<float>(front ? -1500.0 : 1500.0)) << q;
    EXPECT_EQ(quad[0].normal, (std::array<float, 3>{}));
    EXPECT_EQ(quad[0].color, (std::array<float, 4>{0.16f * c, 0.15f * c, 0.14f * c, 1.0f}));
    // (P0, P1, P2) then (P0, P2, P3).
    EXPECT_EQ(quad[3], quad[0]);
    EXPECT_EQ(quad[4], quad[2]);
    const double inner = radial(quad[0]), outer = radial(quad[1]);
    if (q < 96) {
      EXPECT_NEAR(inner, 50.0, 1e-3);
      EXPECT_NEAR(outer, 1550.0, 1e-3);
    } else if (q < 192) {
      EXPECT_NEAR(outer, 900.0, 1e-3);
    } else if (q < 198) {
      EXPECT_NEAR(inner, 900.0, 1e-3);
      EXPECT_NEAR(outer, 2500.0, 1e-3);
      // Mid-angle of the quad's two radial edges. When the edges straddle the ±π cut, their plain
      // mean points the opposite way, so π is added before wrapping: edges at 179° and -179°
      // average 0°, and adding 180° gives -180°.
      const double a0 = std::atan2(quad[0].position[2], quad[0].position[1]);
      const double a1 = std::atan2(quad[2].position[2], quad[2].position[1]);
      spoke_degrees.push_back(wrap_angle(0.5 * (a0 + a1) + (std::abs(a1 - a0) > sim::kPi ? sim::kPi : 0.0)) /
                              sim::kDegToRad);
    } else {
      EXPECT_NEAR(inner, 2500.0, 1e-3);
    }
  }
  ASSERT_EQ(spoke_degrees.size(), 6u);
  // Two steps either side of 0, 120 and 240 degrees (in [-180, 180): 0, 120, -120).
  const double expected[6] = {1.875, 118.125, 121.875, -121.875, -118.125, -1.875};
  // 1.875° is half of a 3.75° step (360/96), so each spoke spans one step on each side of its
  // centre.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(spoke_degrees[i], expected[i], 1e-3) << i;
}

TEST(HabitatMesh, TubeLightFacesTheTubesAndIsCapped) {
  sim::HabitatDef h = bare_drum();
  struct Case {
    const char* what;
    std::vector<double> tubes;
    std::array<double, 3> point, normal;
    double shade;
  };
  const Case cases[] = {
      {"no tubes", {}, {0, -1990, 0}, {0, 1, 0}, 0.22},
      {"zero normal", {90}, {0, -1990, 0}, {0, 0, 0}, 0.22},
      {"facing away", {90}, {0, -1990, 0}, {0, -1, 0}, 0.22},
      {"axial normal", {0, 90, 180}, {100, 0, 0}, {1, 0, 0}, 0.22},
      // Straight under a tube 760 m off the axis: v = 2750 m, (2100 / 2750)^2 = 0.5831...
      {"facing one far tube", {90}, {0, 0, -1990}, {0, 0, 1}, 0.22 + 0.55 * (2100.0 / 2750.0) * (2100.0 / 2750.0)},
      // Near enough that the inverse square hits its cap of 3, and the sum its cap of 2.2.
      {"near tube capped", {0}, {0, 0, 0}, {0, 1, 0}, 0.22 + 0.55 * 2.2},
  };
  // The tubes sit 760 m off the axis, inside the 2000 m ground; each case replaces only the tube
  // angles.
  h.tubes.offset_m = 760.0;
  for (const Case& c : cases) {
    h.tubes.angles_deg = c.tubes;
    // A tolerance of 1e-12 pins the formula itself, including both caps, not just its trend.
    EXPECT_NEAR(habitat_tube_light(c.point, c.normal, h), c.shade, 1e-12) << c.what;
  }
}

TEST(HabitatMesh, ListsArePinnedAndRebuildToTheSameBytes) {
  struct Pin {
    const char* name;
    sim::HabitatDef habitat;
    std::array<const char*, 4> sha;
  };
  const char* kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  const Pin pins[] = {
      {"green_drum", green_drum(),
       {"b3505b7c5a876645606ee73d4d6adaa1cfd8c864c6ea7b33c9ab7772a3b6470e",
        "e9abe6ef5ba40b6734e2e949b4edbdd0fba604e6f32e37cdb8498960982a6ccb",
        "18b507bb44439f494e7641aa7d1a04816a1a762ef58d16c76bc6e894c02f5be6",
        "b0161bcd4fca1c4357bc3051cb0965560f3d9762bb489b7530ea58ac3de0ecae"}},
      {"bare", bare_drum(),
       {"015be0fbb0343da0ff4f7aabd3f93d868ac4a2b47646ac4e3a623e7115a1d22e", kEmpty, kEmpty,
        "0ee3f5ad653fc12bbd6a7a186b93700d3e1d90bf4e6860a69d6086370ba9405a"}},
      {"busy", busy_drum(),
       {"19ac73eb7ab0956d62be71dcceb0ead4614bf7c58e92a48c2b507603a5c35c24",
        "8f2a9e6bf972f48b38933097405e94c34638fd25aee834f9e63d4f689df2833f",
        "7fb9d20197ca04d67ccd919fc5625a06db2b40ee4133d65c9ed882590f0b77bc",
        "0055d4521566bb713ddaca607c1f12b050c81bb1e8296526f0ed0cfd4894dd90"}},
  };

  for (const Pin& p : pins) {
    const HabitatMesh a = habitat_mesh_build(p.habitat);
    // Two builds from the same input must match vertex for vertex before the pinned hashes can
    // mean anything.
    const HabitatMesh b = habitat_mesh_build(p.habitat);
    EXPECT_EQ(a.ground, b.ground) << p.name;
    EXPECT_EQ(list_sha256(a.ground), p.sha[0]) << p.name;
    EXPECT_EQ(list_sha256(a.towers), p.sha[1]) << p.name;
    EXPECT_EQ(list_sha256(a.tube_bodies), p.sha[2]) << p.name;
    EXPECT_EQ(list_sha256(a.lamps), p.sha[3]) << p.name;
    // The room reserved up front holds what is appended: the list is never grown and copied.
    EXPECT_GE(habitat_hedge_room(habitat_hedge_segments(p.habitat)), hedge_vertices(p.habitat)) << p.name;
    EXPECT_GE(habitat_structure_ground_room(p.habitat), structure_vertices(p.habitat)) << p.name;
  }
}

}  // namespace mesh_habitat_mesh_test
}  // namespace hv::client
