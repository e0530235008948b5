// Hedgerows along the field plots of a habitat, with rows and clumps of trees. Every choice is an
// integer hash of the segment's keys, so the same map grows the same hedges on every machine.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "hv_client/mesh/habitat_layout.hpp"
#include "hv_client/mesh/habitat_mesh.hpp"
#include "hv_client/mesh/habitat_structures.hpp"
#include "hv_sim/maps/habitat.hpp"
#include "hv_sim/maps/surface.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {
namespace {

constexpr double kCellX = 640.0;
constexpr double kCellS = 440.0;
constexpr double kSegmentM = 70.0;
// The walk's columns: the cells of the middle 24 km of the drum.
constexpr std::int64_t kFirstColumn = -19;
constexpr std::int64_t kLastColumn = 17;
// A drum this many rows round is walked no further: 440 m a row, about 900 km of circumference.
constexpr double kMaxRows = 2048.0;
constexpr double kGapShare = 0.18;
constexpr Colour kHedgeGreen{0.10f, 0.13f, 0.07f};
constexpr Colour kHedgeDry{0.13f, 0.13f, 0.06f};
constexpr Colour kTrunk{0.12f, 0.10f, 0.08f};
constexpr Colour kCrownSide{0.10f, 0.13f, 0.07f};
constexpr Colour kCrownTop{0.20f, 0.24f, 0.09f};

// A hedge's cross-section: lateral factor, height factor, shade factor.
struct SectionPoint {
  double lat, hf;
  float sf;
};

std::uint32_t key2(std::int64_t a, std::int64_t b) { return hash2_u32(hash_key(a), hash_key(b)); }
double frac2(std::int64_t a, std::int64_t b) { return hash_fraction(key2(a, b)); }

// Products of keys wrap like the hash's own arithmetic instead of overflowing.
std::int64_t kmul(std::int64_t k, std::int64_t v) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(k) * static_cast<std::uint64_t>(v));
}
std::int64_t kadd(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// round() half away from zero as a 64-bit integer; NaN gives 0 and values past the range saturate.
std::int64_t round64(double v) {
  constexpr double kTwo63 = 9223372036854775808.0;
  const double r = std::round(v);
  if (r != r) return 0;
  if (r >= kTwo63) return std::numeric_limits<std::int64_t>::max();
  if (r < -kTwo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

std::int64_t trunc64(double v) {
  constexpr double kTwo63 = 9223372036854775808.0;
  if (v != v) return 0;
  if (v >= kTwo63) return std::numeric_limits<std::int64_t>::max();
  if (v < -kTwo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

bool present(std::int64_t c, std::int64_t d) { return frac2(c, d) >= kGapShare; }

// A spot on the ground at axial x and arc length s, its height and direction worked out once for
// every point over it.
struct GroundSpot {
  GroundSpot(const sim::HabitatDef& h, double x_m, double s) : x(x_m) {
    const double phi = s / h.radius_m;
    ground = h.radius_m - sim::habitat_surface_height(h, x, phi);
    c = std::cos(phi);
    sn = std::sin(phi);
  }
  // The point `e` metres over the ground.
  DrumPoint over(double e) const {
    const double r = ground - e;
    return {x, r * c, r * sn};
  }
  double x, ground, c, sn;
};

DrumPoint ground_relative(const sim::HabitatDef& h, double x, double s, double e) { return GroundSpot(h, x, s).over(e); }

FlatVertex plain_vertex(const DrumPoint& p, const Colour& c) {
  return {{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])}, {}, {c[0], c[1], c[2], 1.0f}};
}

Colour scaled(const Colour& c, float k) { return {c[0] * k, c[1] * k, c[2] * k}; }

// No hedge on the river's banks, at a lake, or on hills and in gorges.
bool hedge_ground_ok(const sim::HabitatDef& h, double xm, double sm) {
  const double r = h.radius_m;
  const double pm = sm / r;
  if (h.river) {
    const double off = std::abs(wrap_angle(pm - river_centre_deg(*h.river, xm) * sim::kDegToRad)) * r;
    if (off / h.river->width_m < 1.8) return false;
  }
  for (const sim::LakeDef& lake : h.lakes) {
    const double s = wrap_angle(pm - lake.deg * sim::kDegToRad) * r;
    const double dx = xm - lake.x_m;
    if (std::sqrt(s * s + dx * dx) < 1.15 * lake.radius_m) return false;
  }
  return !(std::abs(sim::habitat_surface_height(h, xm, pm)) > 60.0);
}

// The directions of a crown's 5 x 8 vertices: latitude row a, azimuth column b (odd rows turned
// half a column), as (cos lat, sin lat, cos az, sin az).
using CrownTrig = std::array<std::array<std::array<double, 4>, 8>, 5>;
const CrownTrig& crown_trig() {
  static const CrownTrig table = [] {
    CrownTrig t{};
    for (int a = 0; a < 5; ++a) {
      for (int b = 0; b < 8; ++b) {
        const double lat = (0.25 * a - 0.5) * sim::kPi;
        const double az = ((a % 2) * 0.5 + b) * sim::kTwoPi / 7.0;
        t[a][b] = {std::cos(lat), std::sin(lat), std::cos(az), std::sin(az)};
      }
    }
    return t;
  }();
  return table;
}

struct CrownParams {
  DrumPoint centre, up, e1, e2;
  double rh = 0.0, rv = 0.0, flat = 0.0;
  std::int64_t key = 0;
  Colour side{}, top{};
};

FlatVertex tree_crown_vertex(int a, int b, const CrownParams& p, const HabitatTubeLights& lights) {
  const int bk = b == 7 ? 0 : b;
  const double jt = (a == 0 || a == 4) ? 1.0 : 0.78 + 0.4 * frac2(kadd(31 * a, p.key), 17 * bk);
  const auto& [cl, sl, ca, sa] = crown_trig()[a][b];
  DrumPoint hd{}, nrm{}, pos{};
  const double q = 1.0 - 0.5 * p.flat * (sl + 1.0);
  const double lift = (0.85 + 0.15 * jt) * p.rv * sl;
  for (int k = 0; k < 3; ++k) {
    hd[k] = cl * (ca * p.e1[k] + sa * p.e2[k]);
    nrm[k] = hd[k] + sl * p.up[k];
    pos[k] = p.centre[k] + lift * p.up[k] + q * jt * p.rh * hd[k];
  }
  const double u = std::max(0.0, nrm[0] * p.up[0] + nrm[1] * p.up[1] + nrm[2] * p.up[2]);
  const auto uu = static_cast<float>(u * u);
  const auto k = static_cast<float>((0.5 + 0.6 * u) * lights(pos, nrm));
  const Colour c{k * (uu * p.top[0] + (1.0f - uu) * p.side[0]), k * (uu * p.top[1] + (1.0f - uu) * p.side[1]),
                 k * (uu * p.top[2] + (1.0f - uu) * p.side[2])};
  return plain_vertex(pos, c);
}

// How many trees stand along a segment: none, a row of 1 to 3, or now and then a clump of 9 to 13.
int segment_tree_count(std::int64_t c, std::int64_t d) {
  if (frac2(kmul(19, c), kmul(23, d)) > 0.96) return 9 + static_cast<int>(5.0 * frac2(kmul(17, d), c));
  if (frac2(kmul(13, c), kmul(5, d)) > 0.86) return 1 + static_cast<int>(3.0 * frac2(kmul(17, d), c));
  return 0;
}

// A hedge is three quads of its cross-section; a tree a three-sided trunk (12 vertices a side)
// and a crown of 4 x 7 quads.
constexpr std::size_t kHedgeVertices = 3 * 6;
constexpr std::size_t kTreeVertices = 3 * 12 + 4 * 7 * 6;

// The trees along one segment.
void push_segment_trees(double x0, double s0, double x1, double s1, std::int64_t c, std::int64_t d, float br,
                        const sim::HabitatDef& h, const HabitatTubeLights& lights, FlatTriangles& out) {
  const int n = segment_tree_count(c, d);
  const bool axial = x0 != x1;
  const double r = h.radius_m;
  for (int l = 0; l < n; ++l) {
    const double fa = frac2(kadd(kmul(31, c), l), kmul(3, d));
    const double fj = frac2(kadd(kmul(29, d), l), kmul(11, c));
    const double fs = frac2(kadd(5 * l, kmul(7, c)), kmul(13, d));
    double x = x0 + (x1 - x0) * fa;
    double s = s0 + (s1 - s0) * fa;
    (axial ? s : x) += (fj - 0.5) * 22.0;
    // The ground kept clear opposite angle 0 near the front third of the drum.
    if (x >= -1700.0 && x < -1000.0 && std::abs(s - sim::kPi * r) < 150.0) continue;
    const double size = 8.0 + 14.0 * fs * fs;
    const GroundSpot spot(h, x, s);
    const DrumPoint foot = spot.over(0.0);
    const DrumPoint top = spot.over(0.6 * size);
    push_lit_strut(out, foot, top, 0.12 * size, 3, kTrunk, lights);

    const bool slender = fs > 0.85;
    const DrumPoint high = spot.over((1.8 + 1.4 * fj) * size);
    CrownParams p;
    for (int k = 0; k < 3; ++k) p.centre[k] = 0.5 * (top[k] + high[k]);
    const double radial = std::hypot(p.centre[1], p.centre[2]);
    p.up = radial > 0.0 ? DrumPoint{0.0, -p.centre[1] / radial, -p.centre[2] / radial} : DrumPoint{1.0, 0.0, 0.0};
    const auto frame = prism_frame(p.up);
    p.e1 = frame[0];
    p.e2 = frame[1];
    p.rh = slender ? 0.5 * size : size;
    p.flat = slender ? 0.85 : 0.0;
    const double span = std::sqrt((high[0] - top[0]) * (high[0] - top[0]) + (high[1] - top[1]) * (high[1] - top[1]) +
                                  (high[2] - top[2]) * (high[2] - top[2]));
    p.rv = span * (slender ? 0.9 : 0.55);
    p.key = trunc64(p.centre[2] + 3.0 * p.centre[1] + 7.0 * p.centre[0]);
    p.side = scaled(scaled(kCrownSide, static_cast<float>(1.1 + 0.6 * fa)), br);
    p.top = scaled(kCrownTop, br);
    // Each crown vertex is shared by up to four quads: computed once.
    std::array<std::array<FlatVertex, 8>, 5> grid;
    for (int a = 0; a < 5; ++a) {
      for (int b = 0; b < 8; ++b) grid[a][b] = tree_crown_vertex(a, b, p, lights);
    }
    for (std::size_t a = 0; a < 4; ++a) {
      for (std::size_t b = 0; b < 7; ++b) {
        out.insert(out.end(), {grid[a][b], grid[a][b + 1], grid[a + 1][b + 1], grid[a][b], grid[a + 1][b + 1], grid[a + 1][b]});
      }
    }
  }
}

void hedge_segment(double x0, double s0, double x1, double s1, std::int64_t c, std::int64_t d,
                   const sim::HabitatDef& h, const HabitatTubeLights& lights, FlatTriangles& out) {
  if (!present(c, d)) return;
  const double xm = 0.5 * (x0 + x1);
  const double sm = 0.5 * (s0 + s1);
  if (!hedge_ground_ok(h, xm, sm)) return;

  const bool axial = x0 != x1;
  const std::int64_t pc = axial ? kadd(c, -1) : c, pd = axial ? d : kadd(d, -1);
  const std::int64_t nc = axial ? kadd(c, 1) : c, nd = axial ? d : kadd(d, 1);
  const double side_x = axial ? 0.0 : 4.0;
  const double side_s = axial ? 4.0 : 0.0;
  // Where a neighbour continues the hedge both share one height at the meeting point; beside a
  // gap the hedge thins out to half width and 2 m.
  double hs = 2.0, ws = 0.5, he = 2.0, we = 0.5;
  if (present(pc, pd)) {
    hs = 4.0 + 8.0 * frac2(kmul(3, round64(x0)), kmul(7, round64(s0)));
    ws = 1.0;
  }
  if (present(nc, nd)) {
    he = 4.0 + 8.0 * frac2(kmul(3, round64(x1)), kmul(7, round64(s1)));
    we = 1.0;
  }
  const DrumPoint probe = ground_relative(h, xm, sm, std::max(hs, he));
  const double pr = std::hypot(probe[1], probe[2]);
  const DrumPoint inward = pr > 0.0 ? DrumPoint{0.0, -probe[1] / pr, -probe[2] / pr} : DrumPoint{};
  const auto sh = static_cast<float>(lights(probe, inward));

  const float t = static_cast<float>(frac2(kmul(7, d), kmul(3, c)));
  Colour rgb{t * kHedgeDry[0] + (1.0f - t) * kHedgeGreen[0], t * kHedgeDry[1] + (1.0f - t) * kHedgeGreen[1],
             t * kHedgeDry[2] + (1.0f - t) * kHedgeGreen[2]};
  if (frac2(kmul(19, c), kmul(23, d)) > 0.82) {
    rgb = {0.4f * rgb[0] + 0.144f, 0.4f * rgb[1] + 0.102f, 0.4f * rgb[2] + 0.042f};
  }
  const auto br = static_cast<float>(0.95 + 0.25 * frac2(kmul(3, c), d));
  const double js = (frac2(kmul(5, c), kmul(9, d)) - 0.5) * 0.5;
  const double je = (frac2(kmul(9, c), kmul(5, d)) - 0.5) * 0.5;

  const auto section = [](double j) {
    return std::array<SectionPoint, 4>{
        {{-1.0, 0.12, 0.30f}, {j - 0.4, 1.0, 1.0f}, {j + 0.4, 0.92, 1.15f}, {1.0, 0.12, 0.32f}}};
  };
  const auto start = section(js), end = section(je);
  const auto vertex = [&](const SectionPoint& q, double x, double s, double w, double height) {
    const DrumPoint p = ground_relative(h, x + side_x * q.lat * w, s + side_s * q.lat * w, std::max(1.0, q.hf * height));
    return plain_vertex(p, scaled(scaled(scaled(rgb, sh), br), q.sf));
  };
  // Both ends' four section points, each shared by two quads.
  std::array<FlatVertex, 4> at_start, at_end;
  for (std::size_t k = 0; k < 4; ++k) {
    at_start[k] = vertex(start[k], x0, s0, ws, hs);
    at_end[k] = vertex(end[k], x1, s1, we, he);
  }
  for (std::size_t k = 0; k < 3; ++k) {
    const FlatVertex& p0 = at_start[k];
    const FlatVertex& p2 = at_end[k + 1];
    out.insert(out.end(), {p0, at_end[k], p2, p0, p2, at_start[k + 1]});
  }
  push_segment_trees(x0, s0, x1, s1, c, d, br, h, lights, out);
}

}  // namespace

void push_hedge_segment(double x0, double s0, double x1, double s1, std::int64_t c, std::int64_t d,
                        const sim::HabitatDef& h, FlatTriangles& out) {
  hedge_segment(x0, s0, x1, s1, c, d, h, HabitatTubeLights(h), out);
}

std::size_t habitat_hedge_room(const std::vector<HedgeSegment>& segments) {
  // Wet and hilly segments are counted too: the pages their room would take are never touched.
  std::size_t most = 0;
  for (const HedgeSegment& g : segments) {
    if (present(g.c, g.d)) most += kHedgeVertices + kTreeVertices * static_cast<std::size_t>(segment_tree_count(g.c, g.d));
  }
  return most;
}

std::vector<HedgeSegment> habitat_hedge_segments(const sim::HabitatDef& h) {
  std::vector<HedgeSegment> out;
  const double circumference = sim::kTwoPi * h.radius_m;
  if (!(circumference >= kCellS)) return out;
  const auto rows = static_cast<std::int64_t>(std::min(std::floor(circumference / kCellS), kMaxRows));
  for (std::int64_t g = kFirstColumn; g <= kLastColumn; ++g) {
    for (std::int64_t row = 0; row < rows; ++row) {
      const double shift = hash_fraction(hash2_u32(91, hash_key(row))) * kCellX;
      const PlotCell cell =
          habitat_plot_cell(shift + (static_cast<double>(g) + 0.5) * kCellX, (static_cast<double>(row) + 0.5) * kCellS);
      const double s_first = cell.s_edges.front(), s_last = cell.s_edges.back();
      const double x_first = cell.x_edges.front(), x_last = cell.x_edges.back();
      const auto arc_n = static_cast<std::int64_t>(std::ceil((s_last - s_first) / kSegmentM));
      for (std::size_t u = 0; u + 1 < cell.x_edges.size(); ++u) {
        const double x = cell.x_edges[u];
        for (std::int64_t q = 0; q < arc_n; ++q) {
          const double a = s_first + static_cast<double>(q) * kCellS / static_cast<double>(arc_n);
          const double b = s_first + static_cast<double>(q + 1) * kCellS / static_cast<double>(arc_n);
          out.push_back({x, a, x, b, static_cast<std::int64_t>(u) + 16 * g, q + 64 * row});
        }
      }
      const auto axial_n = static_cast<std::int64_t>(std::ceil((x_last - x_first) / kSegmentM));
      for (std::size_t v = 0; v + 1 < cell.s_edges.size(); ++v) {
        const double s = cell.s_edges[v];
        for (std::int64_t q = 0; q < axial_n; ++q) {
          const double a = x_first + static_cast<double>(q) * kCellX / static_cast<double>(axial_n);
          const double b = x_first + static_cast<double>(q + 1) * kCellX / static_cast<double>(axial_n);
          out.push_back({a, s, b, s, q + 64 * g + 7000, static_cast<std::int64_t>(v) + 16 * row});
        }
      }
    }
  }
  return out;
}

void append_habitat_hedges(const sim::HabitatDef& h, FlatTriangles& out) {
  // Each segment sees only the hills that can reach its ground (its trees stand at most 11 m off
  // it, its hedge 4 m): the others add exactly nothing to a height there, so every height keeps
  // its bits while most hills are passed over once per segment instead of once per point.
  const std::vector<HedgeSegment> segments = habitat_hedge_segments(h);
  reserve_flat_room(out, out.size() + habitat_hedge_room(segments));
  const HabitatTubeLights lights(h);
  sim::HabitatDef near = h;
  for (const HedgeSegment& g : segments) {
    const double lo = std::min(g.x0, g.x1) - 20.0, hi = std::max(g.x0, g.x1) + 20.0;
    near.bumps.clear();
    for (const sim::BumpDef& b : h.bumps) {
      const double reach = std::abs(b.sharp ? 1.3 * b.radius_m : 2.0 * b.radius_m);
      const double off = b.x_m < lo ? lo - b.x_m : (b.x_m > hi ? b.x_m - hi : 0.0);
      if (!(off > reach + 1.0)) near.bumps.push_back(b);
    }
    hedge_segment(g.x0, g.s0, g.x1, g.s1, g.c, g.d, near, lights, out);
  }
}

}  // namespace hv::client
