/*
 * Computes deterministic surface colours and bumped-sphere vertices from a stateless 64-bit hash.
 * hash_fraction turns a key into a fraction, and value_noise hashes the four lattice corners
 * around (u, v) through noise_corner and blends them. crater_in_cell decides for each 900 m cell
 * whether it holds a crater and where, and crater_factor multiplies the shades of the nine cells
 * around a point. surface_crater_shade scales a base colour by two noise octaves and that crater
 * factor. scenery_sphere_vertex pulls a sphere point inwards by one noise lookup and then shades
 * it at its displaced x and z.
 */
#include "hv_client/mesh/surface_noise.hpp"

#include <algorithm>
#include <cmath>

#include "hv_sim/sim_math.hpp"

namespace hv::client::surface_noise {

namespace {

constexpr std::uint64_t kNoiseKeyX = 0x9e3779b97f4a7c15ull;
constexpr std::uint64_t kNoiseKeyZ = 0xc2b2ae3d27d4eb4full;

// Salts written with a minus sign are subtracted, i.e. added as their two's complement.
constexpr std::uint64_t noise_neg(std::uint64_t v) { return 0ull - v; }

constexpr std::uint64_t kFineSaltX = 0x360e611891144d9bull;
constexpr std::uint64_t kFineSaltZ = noise_neg(0x7bd2b89c0fbc31b7ull);
constexpr std::uint64_t kCoarseSaltX = 0x6c1cc23122289b36ull;
constexpr std::uint64_t kCoarseSaltZ = 0x85a8ec7e0879c92ull;
constexpr std::uint64_t kBumpSaltX = noise_neg(0x57b27310c3bf922dull);
constexpr std::uint64_t kBumpSaltZ = 0x2b406f017adc09b1ull;
constexpr std::uint64_t kTintSaltX = 0x146a4f205e690909ull;
constexpr std::uint64_t kTintSaltZ = 0x339afdc95b63a643ull;

// Shared by crater_in_cell, which places each crater inside its own cell, and crater_factor, which
// finds the cell a point lies in.
constexpr double kCraterCell = 900.0;

// Each lattice index is multiplied by its key and offset by its salt before the two are XORed, so
// different salt pairs give unrelated lattices.
float noise_corner(std::uint64_t i, std::uint64_t k, std::uint64_t sx, std::uint64_t sz) {
  return hash_fraction((i * kNoiseKeyX + sx) ^ (k * kNoiseKeyZ + sz));
}

}  // namespace

float hash_fraction(std::uint64_t k) {
  std::uint64_t m = (k ^ (k >> 31)) * 0xbf58476d1ce4e5b9ull;
  m ^= m >> 29;
  // Only the remainder modulo 10000 is kept, so the result moves in steps of 0.0001: a mixed value
  // ending in 4321 gives 0.4321.
  return static_cast<float>(m % 10000) / 10000.0f;
}

std::int64_t lattice_cell(double x) { return sim::sat_cast<std::int64_t>(std::floor(x)); }

float value_noise(double u, double v, std::uint64_t x_salt, std::uint64_t z_salt) {
  const double flu = std::floor(u);
  const double flv = std::floor(v);
  // The floor is kept twice: in double for the fractional part, and as a wrapped integer for the
  // corners. For u = -0.25, flu = -1, i = 2^64 - 1 and fu = 0.75; i + 1 then wraps to 0, the next
  // cell.
  const auto i = static_cast<std::uint64_t>(lattice_cell(u));
  const auto k = static_cast<std::uint64_t>(lattice_cell(v));
  const auto fu = static_cast<float>(u - flu);
  const auto fv = static_cast<float>(v - flv);
  // The smoothstep 3f^2 - 2f^3: fu = 0.5 gives 0.5, and its slope is zero at 0 and 1, so
  // neighbouring cells join without a crease.
  const float su = (3.0f - 2.0f * fu) * (fu * fu);
  const float sv = (3.0f - 2.0f * fv) * (fv * fv);
  const float c00 = noise_corner(i, k, x_salt, z_salt);
  const float c10 = noise_corner(i + 1, k, x_salt, z_salt);
  const float c01 = noise_corner(i, k + 1, x_salt, z_salt);
  const float c11 = noise_corner(i + 1, k + 1, x_salt, z_salt);
  const float row0 = c00 + (c10 - c00) * su;
  const float row1 = c01 + (c11 - c01) * su;
  return row0 + (row1 - row0) * sv;
}

std::optional<Crater> crater_in_cell(std::int64_t cell_x, std::int64_t cell_z) {
  const std::uint64_t hx = static_cast<std::uint64_t>(cell_x) * kNoiseKeyX;
  const std::uint64_t hz = static_cast<std::uint64_t>(cell_z) * kNoiseKeyZ;
  // A cell holds a crater when this fraction is at most 0.55, so roughly 55 percent of cells do.
  if (!(hash_fraction((hz - 0x60cdad691ed5f1bull) ^ hx) <= 0.55f)) return std::nullopt;
  const float fu = hash_fraction((hz + 0x5dad7ca0b6261c65ull) ^ hx);
  const float fw = hash_fraction(hz ^ (hx + 0x8d12e6b76c84d11ull));
  const float fr = hash_fraction((hz + 0xe3dbced831ea7f3ull) ^ (hx + 0x7e50eaae8c0dc29bull));
  // fu and fw lie in [0, 0.9999], so the centre stays inside its own cell; fr puts the radius in
  // [90, 419.97] m.
  return Crater{kCraterCell * (static_cast<double>(cell_x) + fu), kCraterCell * (static_cast<double>(cell_z) + fw),
                90.0 + 330.0 * static_cast<double>(fr)};
}

float crater_shade(double d) {
  // Inside the crater: 0.55 at the centre and 0.6375 at d = 0.5, rising towards 0.9 at the edge.
  if (d < 1.0) return static_cast<float>(d * d) * 0.35f + 0.55f;
  // A tent peaking at 1.45 at d = 1.12; d = 1.0 gives about 1.035 and d = 1.2 about 1.17.
  if (d < 1.25) return static_cast<float>(std::max(1.0 - std::fabs(d - 1.12) / 0.13, 0.0) * 0.45 + 1.0);
  return 1.0f;
}

float crater_factor(double x, double z) {
  const auto cx = static_cast<std::uint64_t>(lattice_cell(x / kCraterCell));
  const auto cz = static_cast<std::uint64_t>(lattice_cell(z / kCraterCell));
  float factor = 1.0f;
  // Nine cells suffice: a crater's centre lies inside its cell and its shade reaches under 525 m,
  // less than the 900 m to any cell two away.
  for (std::int64_t i = -1; i <= 1; ++i) {
    for (std::int64_t j = -1; j <= 1; ++j) {
      // Wrapping sums: a cell at the saturated end has neighbours on the other end.
      const auto X = static_cast<std::int64_t>(cx + static_cast<std::uint64_t>(i));
      const auto Z = static_cast<std::int64_t>(cz + static_cast<std::uint64_t>(j));
      const std::optional<Crater> c = crater_in_cell(X, Z);
      if (!c) continue;
      const double d = std::hypot(x - c->centre_x, z - c->centre_z) / c->radius;
      factor *= crater_shade(d);
    }
  }
  return factor;
}

Colour surface_crater_shade(const Colour& base, double x, double z) {
  // The fine octave puts w in [0.62, 1.12) and the coarse one adds up to 0.3, so w ends in [0.62,
  // 1.42) before the craters scale it.
  float w = value_noise(x / 380.0, z / 380.0, kFineSaltX, kFineSaltZ) * 0.5f + 0.62f;
  w = value_noise(x / 2400.0, z / 2400.0, kCoarseSaltX, kCoarseSaltZ) * 0.3f + w;
  const float f = crater_factor(x, z);
  return {base[0] * w * f, base[1] * w * f, base[2] * w * f};
}

FlatVertex scenery_sphere_vertex(double latitude, double longitude, const BumpySphere& sphere) {
  const double sl = std::sin(latitude);
  const std::array<double, 3> d{std::cos(longitude) * sl, std::cos(latitude), std::sin(longitude) * sl};
  const double n = value_noise(3.0 * d[0] + 1.7 * d[1] + sphere.noise_x, 3.0 * d[2] - d[1] + sphere.noise_z,
                               kBumpSaltX, kBumpSaltZ);
  // n lies in [0, 1), so a lies in (1 - amplitude, 1]: with amplitude 0.1 and n = 0.5 the point
  // sits at 0.95 of the radius.
  const double a = 1.0 - n * sphere.amplitude;
  std::array<double, 3> p{};
  for (int c = 0; c < 3; ++c) p[c] = d[c] * sphere.radius * a + sphere.centre[c];
  // Craters are looked up at the displaced x and z, so they lie on the sphere as if projected
  // along y.
  const Colour shade = surface_crater_shade(sphere.base, p[0], p[2]);
  // tint lies in [0.85, 1.15) and varies over distances of about 40.
  const float tint = 0.85f + 0.3f * value_noise(p[0] / 40.0, (p[1] + p[2]) / 40.0, kTintSaltX, kTintSaltZ);
  FlatVertex v;
  v.position = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
  v.normal = {static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2])};
  v.color = {shade[0] * tint, shade[1] * tint, shade[2] * tint, 0.0f};
  return v;
}

}  // namespace hv::client::surface_noise
