#include "hv_client/mesh/crack_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "hv_client/mesh/surface_noise.hpp"
#include "hv_sim/maps/crack.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {

namespace {

namespace sn = surface_noise;

constexpr int kMoonBands = 120;
constexpr int kMoonSegments = 180;
constexpr int kColumnHeights = 40;
constexpr int kColumnSegments = 56;
constexpr int kVentSegments = 40;
constexpr double kCrackTwoPi = 2.0 * std::numbers::pi;
constexpr Colour kLowerMoonColour{0.21f, 0.30f, 0.17f};
constexpr Colour kUpperMoonColour{0.42f, 0.21f, 0.13f};

std::array<float, 3> crack_narrow(double x, double y, double z) {
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

std::array<float, 3> crack_unit(double x, double y, double z) {
  const double len = std::sqrt(x * x + y * y + z * z);
  return crack_narrow(x / len, y / len, z / len);
}

// A quad as two triangles (a, b, c) and (a, c, d): a and b on the first row at the first and
// second angle, c and d on the second row at the second and first.
void crack_quad(FlatTriangles& out, const FlatVertex& a, const FlatVertex& b, const FlatVertex& c,
                const FlatVertex& d) {
  for (const FlatVertex* v : {&a, &b, &c, &a, &c, &d}) out.push_back(*v);
}

// Every quad of a grid of `rows` x `cols` corners (row-major), rows as the outer loop.
void crack_grid_quads(FlatTriangles& out, const std::vector<FlatVertex>& grid, int rows, int cols) {
  for (int r = 0; r + 1 < rows; ++r) {
    for (int c = 0; c + 1 < cols; ++c) {
      const auto at = [&](int rr, int cc) -> const FlatVertex& {
        return grid[static_cast<std::size_t>(rr) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(cc)];
      };
      crack_quad(out, at(r, c), at(r, c + 1), at(r + 1, c + 1), at(r + 1, c));
    }
  }
}

double crack_ring_radius(int k) {
  return k == 0 ? 0.0 : 40.0 * std::pow(1000.0, static_cast<double>(k - 1) / 119.0);
}

// The corners of one moon, ring by ring: each is shared by up to four quads, so it is shaded once.
void crack_moon_grid(std::vector<FlatVertex>& grid, double half_gap, double radius, double s, const Colour& base) {
  const double c = (half_gap + radius) * s;
  grid.clear();
  for (int k = 0; k <= kMoonBands; ++k) {
    const double rho = crack_ring_radius(k);
    for (int j = 0; j <= kMoonSegments; ++j) {
      const double a = static_cast<double>(j) * kCrackTwoPi / kMoonSegments;
      const double x = rho * std::cos(a);
      const double z = rho * std::sin(a);
      const double y = c - std::sqrt(std::max(radius * radius - x * x - z * z, 0.0)) * s;
      FlatVertex v;
      v.position = crack_narrow(x, y, z);
      // Both moons' triangles face +y and the flat shading lights a triangle seen from behind
      // with its normal turned round. So the lower moon's normal points out of it, into the gap,
      // and the upper moon's towards its own centre: seen from the gap, each is lit as a surface
      // facing the gap (towards the centre on the lower moon would light the floor from below).
      v.normal = crack_unit(-s * x, -s * (y - c), -s * z);
      const Colour shade = sn::surface_crater_shade(base, x, z);
      v.color = {shade[0], shade[1], shade[2], 0.0f};
      grid.push_back(v);
    }
  }
}

// Darkens what lies below the gap around each vent, in list order.
void crack_scorch(std::vector<FlatVertex>& grid, const std::vector<sim::VentDef>& vents) {
  for (FlatVertex& v : grid) {
    if (!(v.position[1] < 0.0f)) continue;
    for (const sim::VentDef& vent : vents) {
      const double d = std::hypot(static_cast<double>(v.position[0]) - vent.x_m,
                                  static_cast<double>(v.position[2]) - vent.z_m) /
                       vent.radius_m;
      if (!(d < 1.6)) continue;
      const auto f = static_cast<float>(d / 1.6 * 0.4 + 0.35);
      v.color = {v.color[0] * f + 0.04f, v.color[1] * f + 0.03f, v.color[2] * f, 0.0f};
    }
  }
}

void crack_column(FlatTriangles& out, std::vector<FlatVertex>& grid, const sim::ColumnDef& col, std::uint64_t index,
                  double half_gap, double gap) {
  const float bc = sn::hash_fraction((index * 0x9e3779b97f4a7c15ull) ^ 0x52e2c3ac16d26f29ull) * 0.3f + 0.85f;
  const Colour colour{0.36f * bc, 0.32f * bc, 0.27f * bc};
  const double rc = col.radius_m;
  grid.clear();
  for (int k = 0; k <= kColumnHeights; ++k) {
    const double y = static_cast<double>(k) * (gap + 60.0) / kColumnHeights + (-30.0 - half_gap);
    const double r = crack_column_radius(y, half_gap, rc);
    const double sl = -0.5 * (crack_column_radius(y + 1.0, half_gap, rc) - crack_column_radius(y - 1.0, half_gap, rc));
    const auto ty = static_cast<std::uint64_t>(sim::sat_cast<std::int64_t>(y / 60.0));
    for (int i = 0; i <= kColumnSegments; ++i) {
      const double t = static_cast<double>(i) * kCrackTwoPi / kColumnSegments;
      const auto tt = static_cast<std::uint64_t>(sim::sat_cast<std::int64_t>(4.0 * t));
      // Blocks of a quarter radian and 60 m of height share a shade.
      const float shade = 0.9f + 0.2f * sn::hash_fraction((tt * 0xc2b2ae3d27d4eb4full) ^ (ty * 0x9e3779b97f4a7c15ull));
      FlatVertex v;
      v.position = crack_narrow(col.x_m + r * std::cos(t), y, col.z_m + r * std::sin(t));
      v.normal = crack_unit(std::cos(t), sl, std::sin(t));
      v.color = {colour[0] * shade, colour[1] * shade, colour[2] * shade, 0.0f};
      grid.push_back(v);
    }
  }
  crack_grid_quads(out, grid, kColumnHeights + 1, kColumnSegments + 1);
}

int crack_mound_bands(double radius) {
  return static_cast<int>(std::clamp<std::int64_t>(sim::sat_cast<std::int64_t>(radius / 12.0), 6, 24));
}

void crack_mound(FlatTriangles& out, std::vector<FlatVertex>& grid, const sim::MoundDef& m, double half_gap,
                 double radius) {
  const double rm = m.radius_m;
  const int bands = crack_mound_bands(rm);
  const int segments = 2 * bands;
  const double o = m.ceiling ? 1.0 : -1.0;
  sn::BumpySphere sphere;
  const double ground = std::sqrt(std::max(radius * radius - m.x_m * m.x_m - m.z_m * m.z_m, 0.0));
  sphere.centre = {m.x_m, o * (half_gap + radius - ground + rm - m.height_m), m.z_m};
  sphere.radius = rm;
  if (rm < 100.0) {
    sphere.base = {0.288f, 0.256f, 0.216f};
    sphere.amplitude = 0.38;
  } else {
    sphere.base = m.ceiling ? kUpperMoonColour : kLowerMoonColour;
    sphere.amplitude = 0.14;
  }
  sphere.noise_x = m.x_m;
  sphere.noise_z = m.z_m;
  grid.clear();
  for (int e = 0; e <= bands; ++e) {
    const double lat = static_cast<double>(e) * std::numbers::pi / bands;
    for (int i = 0; i <= segments; ++i) {
      grid.push_back(sn::scenery_sphere_vertex(lat, static_cast<double>(i) * kCrackTwoPi / segments, sphere));
    }
  }
  crack_grid_quads(out, grid, bands + 1, segments + 1);
}

void crack_vent(FlatTriangles& out, const sim::VentDef& vent, double half_gap, double radius) {
  constexpr std::array<double, 4> kFractions{0.0, 0.08, 0.17, 0.26};
  const auto point = [&](double t, double a) {
    const double x = vent.x_m + t * vent.radius_m * std::cos(a);
    const double z = vent.z_m + t * vent.radius_m * std::sin(a);
    const double y = std::sqrt(std::max(radius * radius - x * x - z * z, 0.0)) - (half_gap + radius) + 1.0;
    const auto d = static_cast<float>(t / 0.26);
    FlatVertex v;
    v.position = crack_narrow(x, y, z);
    v.normal = {0.0f, 1.0f, 0.0f};
    v.color = {(1.0f - d) + 0.35f * d, 0.78f * (1.0f - d) + 0.22f * d, 0.30f * (1.0f - d) + 0.06f * d, 0.0f};
    return v;
  };
  for (std::size_t ring = 0; ring + 1 < kFractions.size(); ++ring) {
    const double t0 = kFractions[ring], t1 = kFractions[ring + 1];
    for (int l = 0; l < kVentSegments; ++l) {
      const double a0 = static_cast<double>(l) * kCrackTwoPi / kVentSegments;
      const double a1 = static_cast<double>(l + 1) * kCrackTwoPi / kVentSegments;
      const FlatVertex i0 = point(t0, a0), o0 = point(t1, a0), o1 = point(t1, a1), i1 = point(t0, a1);
      for (const FlatVertex* v : {&i0, &o0, &o1, &i0, &o1, &i1}) out.push_back(*v);
    }
  }
}

}  // namespace

double crack_column_radius(double y, double half_gap, double radius) {
  const double q = std::min(std::fabs(y) / half_gap, 1.2);
  return (q * q * q * q * 0.6 + 1.0) * radius;
}

CrackMeshLists build_crack_moon_mesh(const sim::CrackDef& crack) {
  const double hg = crack.gap_m / 2.0;
  const double r = crack.moon_radius_m;
  CrackMeshLists lists;
  FlatTriangles& moons = lists[0];
  moons.reserve(2 * kCrackMoonVertices);
  std::vector<FlatVertex> grid;
  grid.reserve(static_cast<std::size_t>(kMoonBands + 1) * (kMoonSegments + 1));
  crack_moon_grid(grid, hg, r, -1.0, kLowerMoonColour);
  // Only the lower moon lies below the gap; its corners are scorched before they are repeated.
  crack_scorch(grid, crack.vents);
  crack_grid_quads(moons, grid, kMoonBands + 1, kMoonSegments + 1);
  crack_moon_grid(grid, hg, r, 1.0, kUpperMoonColour);
  crack_scorch(grid, crack.vents);
  crack_grid_quads(moons, grid, kMoonBands + 1, kMoonSegments + 1);

  FlatTriangles& rock = lists[1];
  std::size_t rock_size = crack.columns.size() * kColumnHeights * kColumnSegments * 6;
  for (const sim::MoundDef& m : crack.mounds) {
    const auto bands = static_cast<std::size_t>(crack_mound_bands(m.radius_m));
    rock_size += bands * bands * 2 * 6;
  }
  rock.reserve(rock_size);
  lists[2].reserve(crack.vents.size() * 3 * kVentSegments * 6);
  for (std::size_t c = 0; c < crack.columns.size(); ++c) {
    crack_column(rock, grid, crack.columns[c], static_cast<std::uint64_t>(c), hg, crack.gap_m);
  }
  for (const sim::MoundDef& m : crack.mounds) crack_mound(rock, grid, m, hg, r);
  for (const sim::VentDef& vent : crack.vents) crack_vent(lists[2], vent, hg, r);
  return lists;
}

}  // namespace hv::client
