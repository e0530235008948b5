// The surface noise: the hash, the lattice noise and its smoothstep, the crater cells and their
// shade, negative and extreme coordinates, and the bumped sphere's pole.
#include "hv_client/mesh/surface_noise.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace hv::client::surface_noise {
namespace mesh_surface_noise_test {
namespace {

constexpr std::uint64_t kSaltX = 0x360e611891144d9bull;
constexpr std::uint64_t kSaltZ = 0ull - 0x7bd2b89c0fbc31b7ull;

// The lattice value at (i, k), from the hash alone.
float corner(std::int64_t i, std::int64_t k) {
  return hash_fraction((static_cast<std::uint64_t>(i) * 0x9e3779b97f4a7c15ull + kSaltX) ^
                       (static_cast<std::uint64_t>(k) * 0xc2b2ae3d27d4eb4full + kSaltZ));
}

TEST(SurfaceNoise, HashFractionStaysInItsRange) {
  EXPECT_EQ(hash_fraction(0), 0.0f);
  float lo = 1.0f, hi = 0.0f;
  for (std::uint64_t k = 1; k < 20000; ++k) {
    const float f = hash_fraction(k * 0x9e3779b97f4a7c15ull);
    lo = std::min(lo, f);
    hi = std::max(hi, f);
  }
  EXPECT_GE(lo, 0.0f);
  EXPECT_LE(hi, 0.9999f);
  EXPECT_GT(hi - lo, 0.99f) << "the fractions should spread over the range";
}

TEST(SurfaceNoise, ValueNoiseHitsCornersAndBlendsHalfway) {
  // Exact lattice points give their corner, on both sides of zero.
  for (const auto& [i, k] : {std::pair<std::int64_t, std::int64_t>{0, 0}, {3, -2}, {-7, 11}, {-1, -1}}) {
    EXPECT_EQ(value_noise(static_cast<double>(i), static_cast<double>(k), kSaltX, kSaltZ), corner(i, k)) << i << "," << k;
  }
  // Halfway along u the smoothstep weight is exactly one half.
  EXPECT_EQ(value_noise(2.5, 4.0, kSaltX, kSaltZ), corner(2, 4) + (corner(3, 4) - corner(2, 4)) * 0.5f);
  // Negative coordinates take the cell below (floor), not the one towards zero.
  EXPECT_EQ(value_noise(-0.5, 0.0, kSaltX, kSaltZ), corner(-1, 0) + (corner(0, 0) - corner(-1, 0)) * 0.5f);
  const float v = value_noise(123.456, -98.7, kSaltX, kSaltZ);
  EXPECT_GE(v, 0.0f);
  EXPECT_LT(v, 1.0f);
}

TEST(SurfaceNoise, LatticeCellsUseFloorAndSaturate) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  const struct {
    double x;
    std::int64_t cell;
  } cases[] = {{-1.0 / 900.0, -1}, {0.0, 0},         {899.0 / 900.0, 0}, {-1.0, -1},
               {1e300, kMax},      {-1e300, kMin},   {std::nan(""), 0},  {-std::numeric_limits<double>::infinity(), kMin}};
  for (const auto& c : cases) EXPECT_EQ(lattice_cell(c.x), c.cell) << c.x;
}

TEST(SurfaceNoise, CraterShadeDarkensTheFloorAndBrightensTheRim) {
  const struct {
    double d;
    float shade;
  } cases[] = {{0.0, 0.55f}, {1.12, 1.45f}, {1.25, 1.0f}, {3.0, 1.0f}, {std::nan(""), 1.0f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(crater_shade(c.d), c.shade) << c.d;
  EXPECT_NEAR(crater_shade(0.5), 0.6375f, 1e-6f);
  EXPECT_NEAR(crater_shade(1.0), 1.0f + 0.45f * (1.0f - 0.12f / 0.13f), 1e-6f);
  // The floor meets 0.9 at the edge, the rim is never darker than the plain ground.
  for (double d = 1.0; d < 1.25; d += 0.01) EXPECT_GE(crater_shade(d), 1.0f) << d;
}

TEST(SurfaceNoise, ACratersCentreHasTheFloorShade) {
  // A crater no neighbour reaches: its centre gets exactly the floor's 0.55.
  int isolated = 0;
  for (std::int64_t x = -6; x <= 6 && isolated < 3; ++x) {
    for (std::int64_t z = -6; z <= 6 && isolated < 3; ++z) {
      const auto c = crater_in_cell(x, z);
      if (!c) continue;
      EXPECT_GE(c->radius, 90.0);
      EXPECT_LE(c->radius, 420.0);
      EXPECT_EQ(lattice_cell(c->centre_x / 900.0), x);
      if (crater_factor(c->centre_x, c->centre_z) == 0.55f) ++isolated;
    }
  }
  EXPECT_EQ(isolated, 3);
  // Far out and at extremes the factor stays a finite positive number.
  for (const double x : {1e300, -1e300, 9.2e18 * 900.0}) {
    const float f = crater_factor(x, -x);
    EXPECT_TRUE(std::isfinite(f) && f > 0.0f) << x;
  }
}

TEST(SurfaceNoise, SurfaceShadeScalesEveryChannelAlike) {
  const Colour base{0.5f, 0.25f, 0.125f};
  for (const auto& [x, z] : {std::pair{0.0, 0.0}, {-1234.5, 987.0}, {40000.0, -40000.0}}) {
    const Colour c = surface_crater_shade(base, x, z);
    EXPECT_GT(c[0], 0.0f);
    EXPECT_NEAR(c[1] / c[0], 0.5f, 1e-5f);
    EXPECT_NEAR(c[2] / c[0], 0.25f, 1e-5f);
    EXPECT_TRUE(std::isfinite(c[0]));
  }
}

TEST(SurfaceNoise, SphereVertexAtThePolePointsUp) {
  BumpySphere s;
  s.centre = {10.0, -20.0, 30.0};
  s.radius = 50.0;
  s.amplitude = 0.38;
  s.base = {0.3f, 0.3f, 0.3f};
  s.noise_x = 7.0;
  s.noise_z = -3.0;
  for (const double longitude : {0.0, 1.0, 3.14159, -2.5, 6.2}) {
    const FlatVertex v = scenery_sphere_vertex(0.0, longitude, s);
    EXPECT_EQ(v.normal[0], 0.0f);
    EXPECT_EQ(v.normal[1], 1.0f);
    EXPECT_EQ(v.normal[2], 0.0f);
    EXPECT_EQ(v.position[0], 10.0f);
    EXPECT_EQ(v.position[2], 30.0f);
    // The bumps only pull inwards, by at most the amplitude's share.
    EXPECT_LE(v.position[1], 30.0f);
    EXPECT_GE(v.position[1], static_cast<float>(-20.0 + 50.0 * (1.0 - 0.38)));
    EXPECT_EQ(v.color[3], 0.0f);
  }
  // Every longitude of the pole is the same point.
  EXPECT_EQ(scenery_sphere_vertex(0.0, 0.0, s), scenery_sphere_vertex(0.0, 2.0, s));
}

}  // namespace
}  // namespace mesh_surface_noise_test
}  // namespace hv::client::surface_noise
