/*
 * Builds a habitat's ground layout from integer hashes: farm sites, a field grid of plots, and a
 * water amount. `layout_cell` floors a position into a row, shifts that row's columns by a hashed
 * offset, and floors it into a column. It then picks one to three plots along the axis and one or
 * two round the arc, and lays jittered edges for them into fixed arrays. `habitat_plot_cell` and
 * `habitat_plot_at` both start from that cell; `scatter_habitat_sites` instead tests hashed
 * candidates with `layout_site_ground_ok`.
 */
#include "hv_client/mesh/habitat_layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>

#include "hv_sim/maps/habitat.hpp"
#include "hv_sim/maps/surface.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {
namespace {

// Cell sizes along the axis and round the arc, in metres.
constexpr double kPlotCellX = 640.0;
constexpr double kPlotCellS = 440.0;
constexpr double kSiteSpacingM = 250.0;
constexpr double kSiteProbeM = 40.0;
constexpr std::uint32_t kSiteAttemptsPerSite = 12;

// floor(v) as a 64-bit integer; NaN and values past the range saturate instead of being undefined.
std::int64_t layout_floor64(double v) {
  constexpr double kTwo63 = 9223372036854775808.0;
  const double f = std::floor(v);
  // True only for NaN, which compares unequal to itself.
  if (f != f) return 0;
  if (f >= kTwo63) return std::numeric_limits<std::int64_t>::max();
  // -2^63 itself converts exactly, so only values below it saturate.
  if (f < -kTwo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(f);
}

// The index of the first edge after the first that is greater than `v`, or 0 when none is.
std::size_t layout_first_edge_above(std::span<const double> edges, double v) {
  // Starts at 1 because edges[0] is the cell start; with edges {0, 210, 430, 640} and v = 300 this
  // returns 2, so the plot index is 1.
  for (std::size_t k = 1; k < edges.size(); ++k) {
    if (edges[k] > v) return k;
  }
  return 0;
}

// Distance from `v` to the nearer of the two edges around it; 0 when it lies past every edge.
double layout_edge_distance(std::span<const double> edges, double v) {
  const std::size_t hi = layout_first_edge_above(edges, v);
  if (hi == 0) return 0.0;
  // With the edges above and v = 300: min(300 - 210, 430 - 300) = 90.
  return std::min(v - edges[hi - 1], edges[hi] - v);
}

// n + 1 jittered edges handed to `put` in order.
template <class Put>
void layout_plot_edges(std::int64_t col, std::int64_t row, std::uint64_t n, double start, double length,
                       std::uint32_t salt, Put&& put) {
  put(start);
  const double nd = static_cast<double>(n);
  for (std::uint64_t i = 1; i < n; ++i) {
    const std::uint32_t a = 7u * hash_key(col) + static_cast<std::uint32_t>(i);
    const std::uint32_t b = 11u * hash_key(row) + salt;
    // The offset (fraction - 0.5) * 0.3 is within ±0.15 of a plot, so neighbouring edges stay at
    // least 0.7 plot apart and ascending; n = 3, length 640, i = 1, fraction 0.5 gives start +
    // 213.3.
    put(start + length * (static_cast<double>(i) + (hash_fraction(hash2_u32(a, b)) - 0.5) * 0.3) / nd);
  }
  put(start + length);
}

// A plot cell in fixed storage (at most three plots along, two round): the per-vertex lookup
// allocates nothing.
struct LayoutCell {
  std::array<double, 4> x_edges{};
  std::size_t x_count = 0;
  std::array<double, 3> s_edges{};
  std::size_t s_count = 0;
  std::int64_t ix = 0;
  std::int64_t iy = 0;
};

LayoutCell layout_cell(double x, double s) {
  const std::int64_t r = layout_floor64(s / kPlotCellS);
  const std::uint32_t rk = hash_key(r);
  // A per-row offset, so column boundaries do not line up between rows.
  const double shift = hash_fraction(hash2_u32(91, rk)) * kPlotCellX;
  // Measured from the shifted origin, so the cell start c * 640 + shift is never past x.
  const std::int64_t c = layout_floor64((x - shift) / kPlotCellX);
  const std::uint32_t ck = hash_key(c);
  // hash_fraction is below 1, so nx is 1..3 and ny below is 1..2; their n + 1 edges fit the four
  // and three slots.
  const std::uint64_t nx = static_cast<std::uint64_t>(hash_fraction(hash2_u32(ck, 3u * rk + 1u)) * 3.0) + 1;
  const std::uint64_t ny = static_cast<std::uint64_t>(hash_fraction(hash2_u32(5u * ck + 2u, rk)) * 2.0) + 1;
  LayoutCell cell;
  layout_plot_edges(c, r, nx, static_cast<double>(c) * kPlotCellX + shift, kPlotCellX, 4,
                    [&](double e) { cell.x_edges[cell.x_count++] = e; });
  layout_plot_edges(c, r, ny, static_cast<double>(r) * kPlotCellS, kPlotCellS, 9,
                    [&](double e) { cell.s_edges[cell.s_count++] = e; });
  const std::size_t tx = layout_first_edge_above({cell.x_edges.data(), cell.x_count}, x);
  const std::size_t ty = layout_first_edge_above({cell.s_edges.data(), cell.s_count}, s);
  // Wrapping, like the hash keys: a saturated column must not overflow.
  cell.ix = static_cast<std::int64_t>(4u * static_cast<std::uint64_t>(c) + (tx == 0 ? 0 : tx - 1));
  cell.iy = static_cast<std::int64_t>(4u * static_cast<std::uint64_t>(r) + (ty == 0 ? 0 : ty - 1));
  return cell;
}

bool layout_site_ground_ok(const sim::HabitatDef& h, double x, double phi) {
  const double r = h.radius_m;
  const double h0 = sim::habitat_surface_height(h, x, phi);
  const double probes[4][2] = {{x + kSiteProbeM, phi},
                               {x - kSiteProbeM, phi},
                               {x, phi + kSiteProbeM / r},
                               {x, phi - kSiteProbeM / r}};
  for (const auto& p : probes) {
    // Written as !(... < 2.0) so a NaN height also fails; each probe lies 40 m away, turned into
    // radians for the phi probes.
    if (!(std::abs(sim::habitat_surface_height(h, p[0], p[1]) - h0) < 2.0)) return false;
  }
  if (std::abs(h0) > 4.0) return false;
  if (h.river) {
    const double off = std::abs(wrap_angle(phi - river_centre_deg(*h.river, x) * sim::kDegToRad)) * r;
    // The offset is measured in river widths; nearer than 1.8 widths is rejected.
    if (off / h.river->width_m < 1.8) return false;
  }
  for (const sim::LakeDef& lake : h.lakes) {
    const double s = wrap_angle(phi - lake.deg * sim::kDegToRad) * r;
    const double dx = x - lake.x_m;
    // s is the wrapped arc distance, so this rejects points within 1.15 lake radii of the centre.
    if (1.15 * lake.radius_m > std::sqrt(s * s + dx * dx)) return false;
  }
  return true;
}

}  // namespace

// Unsigned arithmetic wraps modulo 2^32, so the result is the same on every platform.
std::uint32_t hash_mix32(std::uint32_t v) {
  v ^= v >> 15;
  v *= 0x2C1B3C6Du;
  v ^= v >> 12;
  v *= 0x297A2D39u;
  v ^= v >> 15;
  return v;
}

std::uint32_t hash2_u32(std::uint32_t a, std::uint32_t b) { return hash_mix32((a * 0x9E3779B1u) ^ (b * 0x85EBCA77u)); }

// Only the remainder modulo 10000 counts, so results step by 0.0001.
double hash_fraction(std::uint32_t value) { return static_cast<double>(value % 10000u) / 10000.0; }

double wrap_angle(double a) {
  // fmod keeps the sign of its first argument; a = -3π/2 gives -π/2, then 3π/2 after adding 2π,
  // then π/2.
  double t = std::fmod(a + sim::kPi, sim::kTwoPi);
  if (t < 0.0) t += sim::kTwoPi;
  return t - sim::kPi;
}

double river_centre_deg(const sim::RiverDef& river, double x) {
  return river.base_deg +
         river.amplitude_deg * std::sin(sim::kTwoPi * x / river.wavelength_m + river.phase_deg * sim::kDegToRad);
}

std::vector<HabitatSite> scatter_habitat_sites(const sim::HabitatDef& habitat, std::uint32_t count,
                                               std::uint32_t seed) {
  std::vector<HabitatSite> sites;
  if (count == 0) return sites;
  const double r = habitat.radius_m;
  const std::uint32_t base = seed * 101u;
  // Counted in 64 bits so count * 12 cannot overflow.
  const std::uint64_t attempts = std::uint64_t{count} * kSiteAttemptsPerSite;
  for (std::uint64_t j = 0; j < attempts && sites.size() < count; ++j) {
    // Attempt j draws from base + step * j (wrapping), using steps 3, 5 and 7 for x, phi and
    // heading; the sequence depends only on seed and j.
    const auto key = [&](std::uint64_t step) { return base + static_cast<std::uint32_t>(step * j); };
    // x spans -9000 to about 8998 m.
    const double x = (hash_fraction(hash2_u32(key(3), 11)) - 0.5) * 2.0 * 9000.0;
    const double phi = hash_fraction(hash2_u32(key(5), 17)) * sim::kTwoPi;
    if (!layout_site_ground_ok(habitat, x, phi)) continue;
    // The plain angle difference: sites either side of phi = 0 count as far apart.
    const bool crowded = std::ranges::any_of(
        sites, [&](const HabitatSite& s) { return std::hypot(s.x - x, (s.phi - phi) * r) < kSiteSpacingM; });
    if (crowded) continue;
    sites.push_back({x, phi, hash_fraction(hash2_u32(key(7), 23)) * sim::kTwoPi});
  }
  return sites;
}

std::vector<double> plot_edges(std::int64_t col, std::int64_t row, std::uint64_t n, double start, double length,
                               std::uint32_t salt) {
  std::vector<double> edges;
  edges.reserve(n + 1);
  layout_plot_edges(col, row, n, start, length, salt, [&](double e) { edges.push_back(e); });
  return edges;
}

PlotCell habitat_plot_cell(double x, double s) {
  const LayoutCell c = layout_cell(x, s);
  PlotCell cell;
  // Copies only the filled edges, not the unused fixed slots.
  cell.x_edges.assign(c.x_edges.begin(), c.x_edges.begin() + static_cast<std::ptrdiff_t>(c.x_count));
  cell.s_edges.assign(c.s_edges.begin(), c.s_edges.begin() + static_cast<std::ptrdiff_t>(c.s_count));
  cell.ix = c.ix;
  cell.iy = c.iy;
  return cell;
}

std::uint32_t habitat_plot_kind(std::int64_t ix, std::int64_t iy) {
  // The clamp keeps the cast in range. The product is 0..5.9994, so the kind is 0..5.
  const double k = std::clamp(hash_fraction(hash2_u32(hash_key(ix), hash_key(iy))) * 6.0, 0.0, 4294967295.0);
  return static_cast<std::uint32_t>(k) % 6u;
}

PlotHit habitat_plot_at(double x, double s) {
  const LayoutCell c = layout_cell(x, s);
  const std::uint32_t kind = habitat_plot_kind(c.ix, c.iy);
  // Every other kind gives an unplanted hit with edge 0.
  if (kind != 3 && kind != 4) return {};
  return {true, std::min(layout_edge_distance({c.x_edges.data(), c.x_count}, x),
                         layout_edge_distance({c.s_edges.data(), c.s_count}, s))};
}

float habitat_water_at(const sim::HabitatDef& habitat, double x, double phi) {
  const double r = habitat.radius_m;
  float w = 0.0f;
  if (habitat.river) {
    const double d = std::abs(wrap_angle(phi - river_centre_deg(*habitat.river, x) * sim::kDegToRad) * r) /
                     habitat.river->width_m;
    // Full water within 0.4 widths of the centre line, none past 1.4 widths; d = 0.9 gives 0.5.
    w = std::clamp(1.4f - static_cast<float>(d), 0.0f, 1.0f);
  }
  for (const sim::LakeDef& lake : habitat.lakes) {
    const double s = wrap_angle(phi - lake.deg * sim::kDegToRad) * r;
    const double dx = x - lake.x_m;
    const double d = std::sqrt(s * s + dx * dx);
    // 1 up to 0.97 radii and 0 from 1.05, linear between; the strongest of river and lakes wins.
    const double l = std::clamp((1.05 - d / lake.radius_m) / 0.08, 0.0, 1.0);
    w = std::max(w, static_cast<float>(l));
  }
  return w;
}

}  // namespace hv::client
