// The crack world's mesh: the moons' counts, poles and rims, the columns' flare, the mounds' bands
// and placement, the vents and their scorch, and the whole lists pinned for a shipped map and a
// fixture with every kind of feature.
#include "hv_client/mesh/crack_mesh.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "hv_sim/maps/crack.hpp"
#include "hv_sim/maps/load.hpp"
#include "hv_sim/maps/map.hpp"

namespace hv::client {
namespace mesh_crack_mesh_test {
namespace {

constexpr std::size_t kMoon = kCrackMoonVertices;

sim::CrackDef bare_crack(double gap = 200.0, double radius = 36000.0) {
  sim::CrackDef c;
  c.gap_m = gap;
  c.moon_radius_m = radius;
  return c;
}

std::string sha256_hex(const FlatTriangles& v) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> out{};
  crypto_hash_sha256(out.data(), reinterpret_cast<const unsigned char*>(v.data()), v.size() * sizeof(FlatVertex));
  std::string hex;
  for (const unsigned char b : out) hex += fmt::format("{:02x}", b);
  return hex;
}

TEST(CrackMesh, BareCrackHasOnlyTheMoons) {
  const CrackMeshLists lists = build_crack_moon_mesh(bare_crack());
  EXPECT_EQ(lists[0].size(), 2 * kMoon);
  EXPECT_EQ(lists[0].size(), 259200u);
  EXPECT_TRUE(lists[1].empty());
  EXPECT_TRUE(lists[2].empty());
  for (const FlatVertex& v : lists[0]) ASSERT_EQ(v.color[3], 0.0f);
}

// The poles are the moons' nearest points. Both moons' triangles face +y, so both normals point up:
// the floor's out into the gap, lit by a sun above; the ceiling's is turned round where it is seen
// from the gap.
TEST(CrackMesh, MoonPolesBoundTheGap) {
  const double hg = 100.0;
  const CrackMeshLists lists = build_crack_moon_mesh(bare_crack(2 * hg));
  const FlatVertex& lower = lists[0][0];
  EXPECT_EQ(lower.position, (std::array<float, 3>{0.0f, -100.0f, 0.0f}));
  EXPECT_EQ(lower.normal, (std::array<float, 3>{0.0f, 1.0f, 0.0f}));
  // Each triangle's winding faces the same side as its normal.
  for (const std::size_t t : {std::size_t{9}, kMoon / 2, kMoon + 9, kMoon + kMoon / 2}) {
    const FlatVertex* v = &lists[0][t];
    const double ux = v[1].position[0] - v[0].position[0], uy = v[1].position[1] - v[0].position[1],
                 uz = v[1].position[2] - v[0].position[2];
    const double wx = v[2].position[0] - v[0].position[0], wy = v[2].position[1] - v[0].position[1],
                 wz = v[2].position[2] - v[0].position[2];
    const double face[3] = {uy * wz - uz * wy, uz * wx - ux * wz, ux * wy - uy * wx};
    EXPECT_GT(face[0] * v[0].normal[0] + face[1] * v[0].normal[1] + face[2] * v[0].normal[2], 0.0) << t;
  }
  const FlatVertex& upper = lists[0][kMoon];
  EXPECT_EQ(upper.position, (std::array<float, 3>{0.0f, 100.0f, 0.0f}));
  EXPECT_EQ(upper.normal, (std::array<float, 3>{0.0f, 1.0f, 0.0f}));
  // The innermost band's first triangle of every segment has its two inner corners on the pole.
  EXPECT_EQ(lists[0][6].position, lists[0][7].position);
}

TEST(CrackMesh, BeyondTheRimTheMoonIsItsCentralPlane) {
  // A small moon, so the outer rings lie beyond its rim.
  const double hg = 50.0, r = 5000.0;
  const CrackMeshLists lists = build_crack_moon_mesh(bare_crack(2 * hg, r));
  std::size_t beyond = 0;
  for (std::size_t k = 0; k < 2 * kMoon; ++k) {
    const FlatVertex& v = lists[0][k];
    const double x = v.position[0], z = v.position[2];
    if (std::hypot(x, z) <= r * 1.001) continue;
    ++beyond;
    const float plane = static_cast<float>((k < kMoon ? -1.0 : 1.0) * (hg + r));
    ASSERT_EQ(v.position[1], plane) << k;
    ASSERT_NEAR(v.normal[1], 0.0f, 1e-6f) << k;
  }
  EXPECT_GT(beyond, kMoon / 4);
}

TEST(CrackMesh, ColumnFlaresTowardsTheMoons) {
  const double hg = 100.0, rc = 10.0;
  EXPECT_DOUBLE_EQ(crack_column_radius(0.0, hg, rc), rc);
  EXPECT_DOUBLE_EQ(crack_column_radius(hg, hg, rc), 1.6 * rc);
  EXPECT_DOUBLE_EQ(crack_column_radius(-hg, hg, rc), 1.6 * rc);
  EXPECT_NEAR(crack_column_radius(10 * hg, hg, rc), 2.24416 * rc, 1e-9);

  sim::CrackDef c = bare_crack(2 * hg);
  c.columns.push_back({30.0, -40.0, rc});
  const CrackMeshLists lists = build_crack_moon_mesh(c);
  const FlatTriangles& rock = lists[1];
  ASSERT_EQ(rock.size(), 40u * 56u * 6u);
  float lowest = 1e9f, highest = -1e9f;
  for (const FlatVertex& v : rock) {
    lowest = std::min(lowest, v.position[1]);
    highest = std::max(highest, v.position[1]);
    const double r = std::hypot(v.position[0] - 30.0, v.position[2] + 40.0);
    ASSERT_NEAR(r, crack_column_radius(v.position[1], hg, rc), 1e-3);
    ASSERT_NEAR(std::hypot(v.normal[0], v.normal[1], v.normal[2]), 1.0, 1e-6);
  }
  EXPECT_EQ(lowest, -130.0f);
  EXPECT_EQ(highest, 130.0f);
}

TEST(CrackMesh, MoundBandsFollowTheRadius) {
  const struct {
    double radius;
    std::size_t vertices;
  } cases[] = {{12.0, 432}, {300.0, 6912}, {100.0, 8 * 16 * 6}, {1e300, 6912}, {-5.0, 432}, {std::nan(""), 432}};
  for (const auto& m : cases) {
    sim::CrackDef c = bare_crack();
    c.mounds.push_back({0.0, 0.0, 10.0, m.radius, false});
    EXPECT_EQ(build_crack_moon_mesh(c)[1].size(), m.vertices) << m.radius;
  }
}

TEST(CrackMesh, MoundsRiseOutOfTheirMoon) {
  const double hg = 100.0;
  for (const bool ceiling : {false, true}) {
    sim::CrackDef c = bare_crack(2 * hg);
    c.mounds.push_back({0.0, 0.0, 80.0, 50.0, ceiling});
    const FlatTriangles rock = build_crack_moon_mesh(c)[1];
    const float o = ceiling ? 1.0f : -1.0f;
    // How far the mound reaches from its moon's nearest point (at -o hg) into the gap.
    float reach = -1e9f;
    for (const FlatVertex& v : rock) {
      reach = std::max(reach, static_cast<float>(hg) - o * v.position[1]);
      // Every vertex lies on the sphere around (0, o (hg - 30), 0), pulled in by at most 38 %.
      const double dist = std::hypot(v.position[0], v.position[1] - o * (hg - 30.0), v.position[2]);
      ASSERT_LE(dist, 50.0 + 1e-3);
      ASSERT_GE(dist, 50.0 * 0.62 - 1e-3);
    }
    EXPECT_LE(reach, 80.0f) << ceiling;
    EXPECT_GT(reach, 80.0f - 0.38f * 50.0f) << ceiling;
  }
}

TEST(CrackMesh, VentsGlowOneMetreAboveTheLowerMoon) {
  const double hg = 100.0;
  sim::CrackDef c = bare_crack(2 * hg);
  c.vents.push_back({0.0, 0.0, 20.0});
  c.vents.push_back({300.0, 0.0, 10.0});
  const FlatTriangles vents = build_crack_moon_mesh(c)[2];
  ASSERT_EQ(vents.size(), 2u * 720u);
  EXPECT_EQ(vents[0].position, (std::array<float, 3>{0.0f, static_cast<float>(-hg + 1.0), 0.0f}));
  EXPECT_EQ(vents[0].color, (std::array<float, 4>{1.0f, 0.78f, 0.30f, 0.0f}));
  const FlatVertex& edge = vents[719];  // the outer ring's last inner corner is at 0.17
  EXPECT_NEAR(std::hypot(edge.position[0], edge.position[2]), 0.17 * 20.0, 1e-4);
  // The outer edge of the last ring: (0.35, 0.22, 0.06).
  EXPECT_NEAR(vents[718].color[0], 0.35f, 1e-6f);
  EXPECT_NEAR(vents[718].color[1], 0.22f, 1e-6f);
  EXPECT_NEAR(vents[718].color[2], 0.06f, 1e-6f);
  for (const FlatVertex& v : vents) ASSERT_EQ(v.normal, (std::array<float, 3>{0.0f, 1.0f, 0.0f}));
}

TEST(CrackMesh, VentsScorchTheLowerMoonOnly) {
  const CrackMeshLists plain = build_crack_moon_mesh(bare_crack());
  const auto pole_with_vent = [](double x) {
    sim::CrackDef c = bare_crack();
    c.vents.push_back({x, 0.0, 10.0});
    return build_crack_moon_mesh(c);
  };
  // Exactly 1.6 radii from the pole: untouched.
  EXPECT_EQ(pole_with_vent(16.0)[0], plain[0]);
  // Just inside: scaled by (almost) 0.75 and shifted.
  const CrackMeshLists inside = pole_with_vent(15.999);
  const auto& was = plain[0][0].color;
  const auto& now = inside[0][0].color;
  EXPECT_NEAR(now[0], was[0] * 0.75f + 0.04f, 1e-4f);
  EXPECT_NEAR(now[1], was[1] * 0.75f + 0.03f, 1e-4f);
  EXPECT_NEAR(now[2], was[2] * 0.75f, 1e-4f);
  // A vent over the pole darkens it to 0.35, and never reaches the upper moon.
  const CrackMeshLists over = pole_with_vent(0.0);
  EXPECT_NEAR(over[0][0].color[0], was[0] * 0.35f + 0.04f, 1e-6f);
  EXPECT_TRUE(std::equal(over[0].begin() + kMoon, over[0].end(), plain[0].begin() + kMoon));
}

// The whole lists, byte for byte: the shipped map and a fixture with every kind of feature.
TEST(CrackMesh, ListsArePinned) {
  const auto map = sim::load_map(std::filesystem::path(HV_SOURCE_DIR) / "data", std::nullopt, "moon_gap");
  ASSERT_TRUE(map.has_value()) << map.error();
  ASSERT_TRUE(map->crack.has_value());
  const CrackMeshLists shipped = build_crack_moon_mesh(*map->crack);
  EXPECT_EQ(shipped[0].size(), 259200u);
  EXPECT_EQ(shipped[1].size(), 9u * 13440u + [&] {
    std::size_t n = 0;
    for (const sim::MoundDef& m : map->crack->mounds) {
      const auto bands = static_cast<std::size_t>(std::clamp(std::trunc(m.radius_m / 12.0), 6.0, 24.0));
      n += bands * bands * 2 * 6;
    }
    return n;
  }());
  EXPECT_EQ(shipped[2].size(), 5u * 720u);

  sim::CrackDef fixture = bare_crack(900.0, 20000.0);
  fixture.columns = {{0.0, 0.0, 40.0}, {-1500.0, 800.0, 25.0}};
  fixture.mounds = {{600.0, -300.0, 120.0, 60.0, false}, {-900.0, -1200.0, 200.0, 450.0, true}};
  fixture.vents = {{700.0, 500.0, 80.0}, {720.0, 520.0, 60.0}};
  const CrackMeshLists lists = build_crack_moon_mesh(fixture);

  const std::array<std::string, 6> got{sha256_hex(shipped[0]), sha256_hex(shipped[1]), sha256_hex(shipped[2]),
                                       sha256_hex(lists[0]),   sha256_hex(lists[1]),   sha256_hex(lists[2])};
  const std::array<std::string, 6> pinned{
      "22583c2658f87580cd123321f8d2335a2af334c64a6d93019b074ab6c8763b0f",
      "3267635bb73d517f4348ed7dce9fb3232a7022bfeed96e33ebe7df53809a03eb",
      "2c3b7c953aa61e863cf4df03773b08c0102eebe53f70f23cb4daa883cebab72a",
      "baddf2c0588c26d5a2cc938eb2a82281df40b07a5bb99dcdfc2f54d15ac692af",
      "135b99bc0d8e3b6d2e8ad894150bb6104bedc0653b077d7627b2a1b7222de9eb",
      "26afe3133045a7a3bc345f081d932d89a31f4967f8c4f01956f74819f310c3a5",
  };
  for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], pinned[k]) << k;
}

}  // namespace
}  // namespace mesh_crack_mesh_test
}  // namespace hv::client
