#include "hv_client/mesh/habitat_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "hv_client/mesh/habitat_layout.hpp"
#include "hv_client/mesh/habitat_structures.hpp"
#include "hv_sim/maps/habitat.hpp"
#include "hv_sim/maps/surface.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {
namespace {

using D3 = std::array<double, 3>;

constexpr std::size_t kDrumSteps = kHabitatRingSamples - 1;  // 720 quads round a ring
constexpr double kNormalProbeM = 8.0;
constexpr std::size_t kWallQuads = 3 * kHabitatWallSteps + 6;  // front, hub, rim and six spoke steps
constexpr Colour kLowland{0.33f, 0.30f, 0.26f};
constexpr Colour kHighland{0.48f, 0.46f, 0.42f};
constexpr Colour kWallColour{0.16f, 0.15f, 0.14f};

D3 drum_sub(const D3& a, const D3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double drum_dot(const D3& a, const D3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
D3 drum_cross(const D3& a, const D3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The ground point at (x, phi).
D3 drum_ground_point(const sim::HabitatDef& h, double x, double phi) {
  const double d = h.radius_m - sim::habitat_surface_height(h, x, phi);
  return {x, d * std::cos(phi), d * std::sin(phi)};
}

// The ground normal from four probes, turned toward the axis; zero where it is degenerate.
D3 drum_ground_normal(const sim::HabitatDef& h, double x, double phi, const D3& p) {
  const double dphi = kNormalProbeM / h.radius_m;
  const D3 along = drum_sub(drum_ground_point(h, x + kNormalProbeM, phi), drum_ground_point(h, x - kNormalProbeM, phi));
  const D3 round = drum_sub(drum_ground_point(h, x, phi + dphi), drum_ground_point(h, x, phi - dphi));
  D3 n = drum_cross(along, round);
  const double len = std::sqrt(drum_dot(n, n));
  if (!(len > 0.0) || !std::isfinite(len)) return {0.0, 0.0, 0.0};
  n = {n[0] / len, n[1] / len, n[2] / len};
  if (drum_dot(n, {0.0, p[1], p[2]}) > 0.0) n = {-n[0], -n[1], -n[2]};
  return n;
}

Colour drum_shaded(const Colour& base, float shade) { return {base[0] * shade, base[1] * shade, base[2] * shade}; }

FlatVertex drum_vertex(const D3& p, const std::array<float, 3>& middle, const Colour& c) {
  return {{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])},
          middle,
          {c[0], c[1], c[2], 1.0f}};
}

FlatVertex ground_sample(const sim::HabitatDef& h, const HabitatTubeLights& lights, double x, double phi) {
  const double r = h.radius_m;
  const D3 p = drum_ground_point(h, x, phi);
  const D3 n = drum_ground_normal(h, x, phi, p);
  double shade = lights(p, n);
  const double radial = std::hypot(p[1], p[2]);
  const double el = r - radial;  // height above the shell
  if (el > 40.0 && el < 400.0 && std::fmod(std::floor(el / 18.0), 2.0) == 0.0) shade *= 0.88;
  const D3 up = radial > 0.0 ? D3{0.0, -p[1] / radial, -p[2] / radial} : D3{0.0, 0.0, 0.0};
  const double slope = std::clamp(((1.0 - std::clamp(drum_dot(n, up), 0.0, 1.0)) * 3.0 - 0.35) / 0.35, 0.0, 1.0);
  const double rock = std::max(std::clamp((el - 450.0) / 300.0, 0.0, 1.0), slope);
  const float water = habitat_water_at(h, x, phi);
  const float w = static_cast<float>(std::clamp((el - 600.0) / 1000.0, 0.0, 1.0));
  const Colour blend{(1.0f - w) * kLowland[0] + w * kHighland[0], (1.0f - w) * kLowland[1] + w * kHighland[1],
                     (1.0f - w) * kLowland[2] + w * kHighland[2]};
  const float s = static_cast<float>(shade);
  return drum_vertex(p, {s, static_cast<float>(rock), water}, drum_shaded(blend, s));
}

// Three vertices of each ring pair's quads, ring by ring, from samples computed once per ring.
void append_ground(const sim::HabitatDef& h, const std::vector<double>& rings, FlatTriangles& out) {
  if (rings.size() < 2) return;
  std::vector<FlatVertex> prev(kHabitatRingSamples), next(kHabitatRingSamples);
  sim::HabitatDef near = h;
  const HabitatTubeLights lights(h);
  const auto sample_ring = [&](double x, std::vector<FlatVertex>& ring) {
    // Only the hills within reach of this ring (and its normal probes) can raise it; the rest add
    // nothing to the height, so leaving them out keeps every height bit for bit.
    near.bumps.clear();
    for (const sim::BumpDef& b : h.bumps) {
      const double reach = b.sharp ? 1.3 * b.radius_m : 2.0 * b.radius_m;
      if (!(std::abs(x - b.x_m) > std::abs(reach) + 2.0 * kNormalProbeM)) near.bumps.push_back(b);
    }
    for (std::size_t i = 0; i < kHabitatRingSamples; ++i) {
      ring[i] = ground_sample(near, lights, x, static_cast<double>(i) * sim::kTwoPi / static_cast<double>(kDrumSteps));
    }
  };
  sample_ring(rings[0], prev);
  for (std::size_t m = 1; m < rings.size(); ++m) {
    sample_ring(rings[m], next);
    for (std::size_t f = 0; f < kDrumSteps; ++f) {
      out.insert(out.end(), {prev[f], next[f], next[f + 1], prev[f], next[f + 1], prev[f + 1]});
    }
    std::swap(prev, next);
  }
}

// One ring of 96 quads across the drum at `x`, between radii `r_in` and `r_out`, only the steps
// `keep` accepts.
template <class Keep>
void append_wall_ring(double x, double r_in, double r_out, const Colour& colour, FlatTriangles& out, Keep&& keep) {
  const double step = sim::kTwoPi / static_cast<double>(kHabitatWallSteps);
  for (std::size_t b = 0; b < kHabitatWallSteps; ++b) {
    if (!keep(b)) continue;
    const double a0 = static_cast<double>(b) * step;
    const double a1 = static_cast<double>(b + 1) * step;
    const auto at = [x](double r, double a) { return D3{x, r * std::cos(a), r * std::sin(a)}; };
    const FlatVertex p0 = drum_vertex(at(r_in, a0), {}, colour);
    const FlatVertex p1 = drum_vertex(at(r_out, a0), {}, colour);
    const FlatVertex p2 = drum_vertex(at(r_out, a1), {}, colour);
    const FlatVertex p3 = drum_vertex(at(r_in, a1), {}, colour);
    out.insert(out.end(), {p0, p1, p2, p0, p2, p3});
  }
}

// Whether wall step `b` carries one of the back wall's three spokes (two steps each, centred on 0,
// 120 and 240 degrees).
bool back_spoke_step(std::size_t b) {
  const double step = sim::kTwoPi / static_cast<double>(kHabitatWallSteps);
  const double t = (static_cast<double>(b) + 0.5) * step / (sim::kTwoPi / 3.0);
  const double frac = t - std::floor(t);
  return frac <= 0.04 || frac >= 0.96;
}

void append_end_walls(const sim::HabitatDef& h, FlatTriangles& out) {
  const double half = 0.5 * h.length_m;
  const double rim = h.radius_m + 50.0;
  const auto all = [](std::size_t) { return true; };
  const float front = static_cast<float>(habitat_tube_light({-half, 0.0, 0.0}, {1.0, 0.0, 0.0}, h));
  append_wall_ring(-half, h.spine_radius_m, rim, drum_shaded(kWallColour, front), out, all);
  const Colour back = drum_shaded(kWallColour, static_cast<float>(habitat_tube_light({half, 0.0, 0.0}, {-1.0, 0.0, 0.0}, h)));
  append_wall_ring(half, h.spine_radius_m, 900.0, back, out, all);
  append_wall_ring(half, 900.0, 2500.0, back, out, back_spoke_step);
  append_wall_ring(half, 2500.0, rim, back, out, all);
}

// One tube's share of the light at `point`: the tube's line crosses the x = 0 plane at (ty, tz).
double tube_share(double ty, double tz, const D3& point, const D3& normal) {
  const D3 v{0.0, ty - point[1], tz - point[2]};
  const double facing = drum_dot(normal, v);
  // A surface turned away (or a NaN) gets max(0, facing / d) = 0 times a finite factor: exactly
  // nothing, so the root and divisions are skipped without changing a bit of the sum.
  if (!(facing > 0.0)) return 0.0;
  const double d = std::max(1.0, std::sqrt(drum_dot(v, v)));
  const double near = 2100.0 / d;
  return std::max(0.0, facing / d) * std::min(3.0, near * near);
}

double tube_shade(double sum) { return 0.22 + 0.55 * std::min(sum, 2.2); }

}  // namespace

double habitat_tube_light(const D3& point, const D3& normal, const sim::HabitatDef& habitat) {
  const double to = habitat.tubes.offset_m;
  double sum = 0.0;
  for (const double deg : habitat.tubes.angles_deg) {
    const double theta = deg * sim::kDegToRad;
    sum += tube_share(to * std::cos(theta), to * std::sin(theta), point, normal);
  }
  return tube_shade(sum);
}

HabitatTubeLights::HabitatTubeLights(const sim::HabitatDef& habitat) {
  const double to = habitat.tubes.offset_m;
  lines_.reserve(habitat.tubes.angles_deg.size());
  for (const double deg : habitat.tubes.angles_deg) {
    const double theta = deg * sim::kDegToRad;
    lines_.push_back({to * std::cos(theta), to * std::sin(theta)});
  }
}

double HabitatTubeLights::operator()(const D3& point, const D3& normal) const {
  double sum = 0.0;
  for (const auto& [ty, tz] : lines_) sum += tube_share(ty, tz, point, normal);
  return tube_shade(sum);
}

std::vector<double> habitat_ring_positions(double length_m) {
  const double half = 0.5 * length_m;
  std::vector<double> out{-half};
  const auto add = [&](double v) {
    if (v > -half && v < half && out.size() + 1 < kHabitatMaxRings) out.push_back(v);
  };
  for (int v = -15900; v <= -11700; v += 200) add(v);
  // The 70 m run ends at the back wall too: past it the ground would stand outside the drum and
  // fold back to the last ring.
  for (int k = 0; k < 329; ++k) add(-11500.0 + 70.0 * k);
  for (double v = 11700.0; v < half && out.size() + 1 < kHabitatMaxRings; v += 200.0) add(v);
  out.push_back(half);
  return out;
}

void reserve_flat_room(FlatTriangles& list, std::size_t total) {
  if (total <= list.capacity()) return;
  list.reserve(total);
#ifdef __linux__
  // Only whole 2 MiB pages inside the untouched part of the block; a refusal (no large pages on
  // this system) leaves ordinary pages, which work the same.
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  const auto from = reinterpret_cast<std::uintptr_t>(list.data() + list.size());
  const auto to = reinterpret_cast<std::uintptr_t>(list.data() + list.capacity());
  const std::uintptr_t first = (from + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t last = to & ~(kLargePage - 1);
  if (last > first) static_cast<void>(madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE));
#endif
}

HabitatMesh habitat_mesh_build(const sim::HabitatDef& habitat) {
  HabitatMesh mesh;
  const std::vector<double> rings = habitat_ring_positions(habitat.length_m);
  // Reserved once, with room for the hedges, trees and structures: the list runs to hundreds of
  // megabytes, and growing it would copy them all.
  reserve_flat_room(mesh.ground, (rings.size() - 1) * kDrumSteps * 6 + kWallQuads * 6 +
                                     habitat_hedge_room(habitat_hedge_segments(habitat)) +
                                     habitat_structure_ground_room(habitat));
  append_ground(habitat, rings, mesh.ground);
  append_habitat_hedges(habitat, mesh.ground);
  append_end_walls(habitat, mesh.ground);
  append_habitat_structures(habitat, mesh);
  return mesh;
}

}  // namespace hv::client
