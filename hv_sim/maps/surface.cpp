#include "hv_sim/maps/surface.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "hv_sim/sim_math.hpp"

// Every minimum below is nan_min: a part that yields NaN loses to the others, so that one bad
// part of a world does not hide every other surface.

namespace hv::sim {

namespace {

// An angle brought into [-π, π). The remainder of a value already within one turn is that value
// exactly, so the common case skips the division.
double wrap(double a) {
  const double s = a + kPi;
  double r = (s > -kTwoPi && s < kTwoPi) ? s : std::fmod(s, kTwoPi);
  if (r < 0.0) r += kTwoPi;
  return r - kPi;
}

// True when √q lies beyond `reach` by far more than any rounding can shift it: a part that is at
// least √q away then cannot come nearer than the running minimum, and skipping its exact distance
// changes no result. `scale` is the size of the terms that make up `reach`.
bool surely_beyond(double q, double reach, double scale) {
  const double bound = reach + 1e-9 * scale;
  return bound < 0.0 ? q >= 0.0 : q > bound * bound;
}

// A unit vector along `g`, or nothing when `g` has no usable length (zero, denormal, infinite, NaN).
std::optional<Vec3> unit(const Vec3& g) {
  const double len = vlength(g);
  const double inv = 1.0 / len;
  if (!(std::isfinite(inv) && inv > 0.0)) return std::nullopt;
  return vdiv(g, len);
}

// Central differences, not halved: only the direction matters.
template <class Distance>
Vec3 gradient(const Distance& d, const Vec3& p, double step) {
  return {d(vadd(p, Vec3{step, 0.0, 0.0})) - d(vsub(p, Vec3{step, 0.0, 0.0})),
          d(vadd(p, Vec3{0.0, step, 0.0})) - d(vsub(p, Vec3{0.0, step, 0.0})),
          d(vadd(p, Vec3{0.0, 0.0, step})) - d(vsub(p, Vec3{0.0, 0.0, step}))};
}

// Distance from `p` to the segment a..b, minus `radius`.
double capsule_distance(const Vec3& p, const Vec3& a, const Vec3& b, double radius) {
  const Vec3 ab = vsub(b, a);
  const double t = std::clamp(vdot(vsub(p, a), ab) / std::max(vdot(ab, ab), 1e-9), 0.0, 1.0);
  return vlength(vsub(p, vadd(a, vscale(ab, t)))) - radius;
}

// The probes of a spot search: `count` points from o along the direction, the last at `reach`
// steps; a step is |v| but at least 60 m. The first probe whose distance is below `near` is
// moved out along the normal to `away` from the surface.
struct SpotSearch {
  int count;
  double reach;
  double near;
  double away;
};

template <class Distance, class Normal>
std::optional<Vec3> spot_along(const SpotSearch& s, const Distance& distance, const Normal& normal, const Vec3& o,
                               const Vec3& v) {
  const double len = vlength(v);
  const double inv = 1.0 / len;
  const Vec3 u = (std::isfinite(inv) && inv > 0.0) ? vdiv(v, len) : Vec3{1.0, 0.0, 0.0};
  const double step = len > 60.0 ? len : 60.0;  // 60 also for a NaN length
  for (int i = 1; i <= s.count; ++i) {
    const Vec3 p = vadd(o, vscale(vscale(u, step), i * s.reach / s.count));
    const double d = distance(p);
    if (d < s.near) return vadd(p, vscale(normal(p), s.away - d));
  }
  return std::nullopt;
}

}  // namespace

// ---- crack ----

double crack_signed_distance(const CrackDef& crack, const Vec3& p) {
  const double r_moon = crack.moon_radius_m;
  const double c = r_moon + crack.gap_m * 0.5;
  double d = nan_min(vlength(Vec3{p[0], p[1] + c, p[2]}) - r_moon, vlength(Vec3{p[0], p[1] - c, p[2]}) - r_moon);
  if (!crack.columns.empty()) {
    // Columns flare towards the moons (up to 2.244 times their radius from 1.2 half-gaps on); the
    // flared shape is no longer a true distance, so it is scaled down to stay conservative.
    const double e = nan_min(std::abs(p[1]) / (crack.gap_m * 0.5), 1.2);
    const double e2 = e * e;
    const double flare = 1.0 + 0.6 * (e2 * e2);
    const double k = 1.0 / std::sqrt(1.0 + 2.0 * (e2 * e));
    double dk = d / k;
    for (const ColumnDef& col : crack.columns) {
      const double dx = p[0] - col.x_m;
      const double dz = p[2] - col.z_m;
      const double q = dx * dx + dz * dz;
      const double rf = col.radius_m * flare;
      // Nearer than d only when √q < d/k + rf.
      if (surely_beyond(q, dk + rf, std::abs(dk) + std::abs(rf))) continue;
      d = nan_min(d, (std::sqrt(q) - rf) * k);
      dk = d / k;
    }
  }
  for (const MoundDef& m : crack.mounds) {
    // The sphere is at least as far as its centre's distance across the moon's face.
    const double dx = p[0] - m.x_m;
    const double dz = p[2] - m.z_m;
    if (surely_beyond(dx * dx + dz * dz, d + m.radius_m, std::abs(d) + std::abs(m.radius_m))) continue;
    const double v = m.ceiling ? 1.0 : -1.0;
    // How far the moon's surface at (x, z) lies from the moon centre's level: the mound's sphere
    // is buried so that its cap rises `height_m` out of that surface.
    const double s = std::sqrt(std::max(r_moon * r_moon - m.x_m * m.x_m - m.z_m * m.z_m, 0.0));
    const Vec3 centre{m.x_m, v * (c - s + m.radius_m - m.height_m), m.z_m};
    d = nan_min(d, vlength(vsub(p, centre)) - m.radius_m);
  }
  return d;
}

Vec3 crack_surface_normal(const CrackDef& crack, const Vec3& p) {
  const auto d = [&crack](const Vec3& q) { return crack_signed_distance(crack, q); };
  if (auto n = unit(gradient(d, p, 1.0))) return *n;
  // Flat field (or none at all): head for the middle of the gap.
  return p[1] > 0.0 ? Vec3{0.0, -1.0, 0.0} : Vec3{0.0, 1.0, 0.0};
}

std::optional<Vec3> crack_spot_along(const CrackDef& crack, const Vec3& origin, const Vec3& direction) {
  const auto d = [&crack](const Vec3& q) { return crack_signed_distance(crack, q); };
  const auto n = [&crack](const Vec3& q) { return crack_surface_normal(crack, q); };
  std::optional<Vec3> q = spot_along(SpotSearch{5, 2.5, 80.0, 160.0}, d, n, origin, direction);
  if (!q) return q;
  // Keep the spot 80 m inside the moons' nearest levels. A gap under 160 m leaves no such band;
  // the mid-plane is then as far from both moons as a spot can be.
  const double band = crack.gap_m * 0.5 - 80.0;
  (*q)[1] = band >= 0.0 ? std::clamp((*q)[1], -band, band) : 0.0;
  return q;
}

// ---- habitat ----

double habitat_surface_height(const HabitatDef& h, double x, double theta) {
  const double r_shell = h.radius_m;
  double total = 0.0;
  for (const BumpDef& b : h.bumps) {
    const double dx = x - b.x_m;
    const double sharp_reach = 1.3 * b.radius_m;
    const double reach_sq = b.sharp ? sharp_reach * sharp_reach : 4.0 * (b.radius_m * b.radius_m);
    // l = s² + dx² is never below dx² (a rounded sum of non-negative terms is at least each of
    // them), so a hill out of reach along the axis needs no angle.
    if (!(dx * dx < reach_sq)) continue;
    const double s = r_shell * wrap(theta - b.deg * kDegToRad);  // arc distance round the drum
    const double l = s * s + dx * dx;
    if (!(l < reach_sq)) continue;
    if (!b.sharp) {
      const double m = std::sqrt(l) / b.radius_m;
      total += b.height_m * std::exp(-2.5 * (m * m));
      continue;
    }
    // A craggy peak: a noisy outline, about seven terraces and a ridge, all seeded by the bump's
    // own position so that every peak looks different.
    const double m = std::sqrt(l) / b.radius_m;
    const double a = std::atan2(s, dx);
    const double o = b.x_m * 0.013 + b.deg * 0.37;
    const double n = 1.0 + 0.22 * (0.5 * std::cos(5.0 * a + o) + 0.3 * std::cos(1.7 * o + 9.0 * a) +
                                   0.2 * std::cos(2.9 * o + 14.0 * a));
    const double mp = m / n;
    if (mp >= 1.0) continue;
    const double u = std::pow(1.0 - mp * mp, 1.4);
    const double v = 7.0 * u + 0.3 * std::sin(3.0 * a + o);
    const double w = u - 0.035 * (v - std::trunc(v) - 0.5);
    const double f = 1.0 - 0.18 * std::abs(std::sin(a - o)) * mp;
    total += f * w * b.height_m;
  }
  for (const LakeDef& lake : h.lakes) {
    const double dx = x - lake.x_m;
    const double s = r_shell * wrap(theta - lake.deg * kDegToRad);
    const double q = std::sqrt(dx * dx + s * s) / lake.radius_m;
    if (q < 1.4) total *= std::clamp((q - 1.0) / 0.4, 0.0, 1.0);
  }
  if (h.river) {
    const RiverDef& rv = *h.river;
    const double centre =
        (rv.base_deg + rv.amplitude_deg * std::sin(rv.phase_deg * kDegToRad + x * kTwoPi / rv.wavelength_m)) *
        kDegToRad;
    const double b = std::abs(r_shell * wrap(theta - centre)) / rv.width_m;
    if (b < 6.0) {
      const double fade = b / 6.0;
      total = total * (fade * fade) - rv.depth_m * std::exp(-(b * b));
    }
  }
  return total;
}

double habitat_daylight(const HabitatDef& h, double t) {
  if (h.night_s <= 0.0 || h.day_s + h.night_s <= 0.0) return 1.0;
  const double cycle = h.day_s + h.night_s;
  double c = std::fmod(t + 0.5 * h.day_s, cycle);
  if (c < 0.0) c += std::abs(cycle);
  if (c >= h.day_s) return 0.0;
  return std::clamp(nan_min(c * 0.125, (h.day_s - c) * 0.125), 0.0, 1.0);
}

namespace {

HabitatShape::TowerAxis tower_axis(const HabitatDef& h, const TowerDef& t) {
  const double phi = t.deg * kDegToRad;
  const double hb = habitat_surface_height(h, t.x_m, phi);
  // The foot reaches 20 m into the ground so that no dip of the ground shows under a tower.
  const double rho0 = h.radius_m - hb + 20.0;
  const double rho1 = rho0 - t.height_m - 20.0;
  const double cy = std::cos(phi);
  const double sz = std::sin(phi);
  HabitatShape::TowerAxis axis;
  axis.base = Vec3{t.x_m, rho0 * cy, rho0 * sz};
  axis.top = Vec3{t.x_m, rho1 * cy, rho1 * sz};
  axis.centre = vscale(vadd(axis.base, axis.top), 0.5);
  axis.half_length = vlength(vsub(axis.top, axis.base)) * 0.5;
  return axis;
}

HabitatShape::TubeLine tube_line(const TubesDef& tubes, double angle_deg) {
  const double phi = angle_deg * kDegToRad;
  return {tubes.offset_m * std::cos(phi), tubes.offset_m * std::sin(phi)};
}

// The habitat's distance, with tower i's distance from `tower_distance(i, g)` (g: the running
// minimum, which it returns for a tower that cannot come nearer) and tube i's line from
// `tube_at(i)`: worked out on the spot from the definition, or taken from a HabitatShape. Both
// give the same values, so both roads give the same distance.
template <class TowerDistance, class TubeAt>
double habitat_distance(const HabitatDef& h, const Vec3& p, const TowerDistance& tower_distance,
                        const TubeAt& tube_at) {
  const double r = std::sqrt(p[1] * p[1] + p[2] * p[2]);
  const double theta = std::atan2(p[2], p[1]);
  const double ground = habitat_surface_height(h, p[0], theta);
  double g = nan_min(h.radius_m - ground - r, h.length_m * 0.5 - std::abs(p[0]));
  g = nan_min(g, r - h.spine_radius_m);

  // Only the nearest rib along the axis can be the nearest rib. The index is tested as a float
  // first: a huge or NaN quotient must never reach an integer conversion.
  const RibsDef& ribs = h.ribs;
  const double k = std::round((p[0] - ribs.first_x_m) / ribs.spacing_m);
  if (k >= 0.0 && k < static_cast<double>(ribs.count)) {
    const double off_wedge = std::abs(wrap(theta - k * ribs.gap_step_deg * kDegToRad)) * kRadToDeg;
    if (off_wedge > ribs.gap_deg / 2.0) {
      const double x_k = ribs.first_x_m + ribs.spacing_m * k;
      const double qa = r - ribs.radius_m;
      const double qb = std::abs(p[0] - x_k) - ribs.thickness_m * 0.5;
      const double pa = std::max(qa, 0.0);
      const double pb = std::max(qb, 0.0);
      g = nan_min(g, nan_min(std::max(qa, qb), 0.0) + std::sqrt(pa * pa + pb * pb));
    }
  }

  for (size_t i = 0; i < h.tubes.angles_deg.size(); ++i) {
    const HabitatShape::TubeLine line = tube_at(i);
    const double dy = p[1] - line.y;
    const double dz = p[2] - line.z;
    g = nan_min(g, std::sqrt(dy * dy + dz * dz) - h.tubes.radius_m);
  }

  for (size_t i = 0; i < h.towers.size(); ++i) {
    const TowerDef& t = h.towers[i];
    // A tower further along the axis than its height and radius beyond the running distance
    // cannot be nearer; skipping it saves the walk over the hills for its foot.
    if (std::abs(p[0] - t.x_m) > std::max(g, 0.0) + t.radius_m + t.height_m) continue;
    g = nan_min(g, tower_distance(i, g));
  }

  for (const BeamDef& b : h.beams) {
    g = nan_min(g, capsule_distance(p, Vec3{b.a[0], b.a[1], b.a[2]}, Vec3{b.b[0], b.b[1], b.b[2]}, b.radius_m));
  }
  return g;
}

Vec3 habitat_normal(const HabitatDef& h, const Vec3& p, const auto& distance) {
  if (auto n = unit(gradient(distance, p, 1.5)); n && !((*n)[0] == 0.0 && (*n)[1] == 0.0 && (*n)[2] == 0.0)) return *n;
  // Flat field: radial. Far from the axis the nearest solid is the ground, so point inwards;
  // near it, it is the spine, so point outwards.
  const double r = std::sqrt(p[1] * p[1] + p[2] * p[2]);
  const double inv = 1.0 / r;
  Vec3 n = (std::isfinite(inv) && inv > 0.0) ? Vec3{0.0, p[1] / r, p[2] / r} : Vec3{0.0, 1.0, 0.0};
  if (r > h.radius_m * 0.5) n = vscale(n, -1.0);
  return n;
}

constexpr SpotSearch kHabitatSpot{6, 3.0, 160.0, 480.0};

}  // namespace

HabitatShape::HabitatShape(HabitatDef habitat) : def_(std::move(habitat)) {
  towers_.reserve(def_.towers.size());
  for (const TowerDef& t : def_.towers) towers_.push_back(tower_axis(def_, t));
  tubes_.reserve(def_.tubes.angles_deg.size());
  for (double a : def_.tubes.angles_deg) tubes_.push_back(tube_line(def_.tubes, a));
}

double habitat_signed_distance(const HabitatDef& h, const Vec3& p) {
  const auto tower_distance = [&h, &p](size_t i, double) {
    const HabitatShape::TowerAxis axis = tower_axis(h, h.towers[i]);
    return capsule_distance(p, axis.base, axis.top, h.towers[i].radius_m);
  };
  return habitat_distance(h, p, tower_distance, [&h](size_t i) { return tube_line(h.tubes, h.tubes.angles_deg[i]); });
}

double habitat_signed_distance(const HabitatShape& shape, const Vec3& p) {
  const auto tower_distance = [&shape, &p](size_t i, double g) {
    const HabitatShape::TowerAxis& axis = shape.tower_axes()[i];
    const double radius = shape.def().towers[i].radius_m;
    // The segment is at least |p - centre| - half_length away. The slack covers the rounding of
    // the centre's coordinates as well.
    const Vec3 off = vsub(p, axis.centre);
    const double reach = g + radius + axis.half_length;
    const double scale = std::abs(g) + std::abs(radius) + axis.half_length + std::abs(axis.centre[0]) +
                         std::abs(axis.centre[1]) + std::abs(axis.centre[2]);
    if (surely_beyond(vdot(off, off), reach, scale)) return g;
    return capsule_distance(p, axis.base, axis.top, radius);
  };
  return habitat_distance(shape.def(), p, tower_distance, [&shape](size_t i) { return shape.tube_lines()[i]; });
}

Vec3 habitat_surface_normal(const HabitatDef& h, const Vec3& p) {
  return habitat_normal(h, p, [&h](const Vec3& q) { return habitat_signed_distance(h, q); });
}

Vec3 habitat_surface_normal(const HabitatShape& shape, const Vec3& p) {
  return habitat_normal(shape.def(), p, [&shape](const Vec3& q) { return habitat_signed_distance(shape, q); });
}

std::optional<Vec3> habitat_spot_along(const HabitatDef& h, const Vec3& origin, const Vec3& direction) {
  const auto d = [&h](const Vec3& q) { return habitat_signed_distance(h, q); };
  const auto n = [&h](const Vec3& q) { return habitat_surface_normal(h, q); };
  return spot_along(kHabitatSpot, d, n, origin, direction);
}

std::optional<Vec3> habitat_spot_along(const HabitatShape& shape, const Vec3& origin, const Vec3& direction) {
  const auto d = [&shape](const Vec3& q) { return habitat_signed_distance(shape, q); };
  const auto n = [&shape](const Vec3& q) { return habitat_surface_normal(shape, q); };
  return spot_along(kHabitatSpot, d, n, origin, direction);
}

}  // namespace hv::sim
