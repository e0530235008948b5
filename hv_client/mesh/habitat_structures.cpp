// The built structures of a habitat drum: the spine along the axis, the ribs across the drum with
// their hanging lamps, the towers on the ground, the front wall's lamps, the free beams and the
// light tubes with their housings and rings. Colours are lit once by the tubes.
#include "hv_client/mesh/habitat_structures.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <limits>
#include <vector>

#include "hv_client/mesh/habitat_layout.hpp"
#include "hv_client/mesh/habitat_mesh.hpp"
#include "hv_sim/maps/habitat.hpp"
#include "hv_sim/maps/surface.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {
namespace {

// Steps round the spine, 11.25° each. Each ring holds 33 vertices, the last at 2π, so the band
// closes on itself.
constexpr int kSpineSteps = 32;
// Axial length of one spine panel. Each panel adds ring positions at its start, 5 m in and 120 m
// in.
constexpr double kSpinePanelM = 125.0;
// Steps round a rib, 2.5° each. With its 7 profile bands this gives the 7 × 144 quads counted in
// `habitat_structure_ground_room`.
constexpr int kRibSteps = 144;
// Lamp slots round each rib, 7.5° apart.
constexpr int kRibLampSlots = 48;
// 24 lamps at 15° each cover the whole front wall.
constexpr int kWallLamps = 24;
// Sides of each tube body's prism. `glow` holds one entry per side.
constexpr int kTubeSides = 24;
// Loops over a length stop after this many steps, however long the drum or tower: a structure
// further out would be far beyond anything a pilot reaches.
constexpr int kMaxRepeats = 1024;

// Unlit base colours. Vertices are these times the tube shade, and the result is never clamped, so
// a channel can exceed 1.
constexpr Colour kSpineColour{0.07f, 0.068f, 0.075f};
constexpr Colour kRibTopRust{0.55f, 0.36f, 0.22f};
constexpr Colour kRibTop{0.66f, 0.60f, 0.50f};
constexpr Colour kRibSide{0.30f, 0.29f, 0.28f};
constexpr Colour kBeamColour{0.20f, 0.19f, 0.18f};
constexpr Colour kHousingColour{0.09f, 0.085f, 0.08f};
constexpr Colour kWallLampSide{0.50f, 0.42f, 0.30f};
constexpr Colour kWallLampCap{0.30f, 0.252f, 0.18f};

DrumPoint sub(const DrumPoint& a, const DrumPoint& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
DrumPoint add(const DrumPoint& a, const DrumPoint& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
DrumPoint mul(const DrumPoint& a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }
double dot(const DrumPoint& a, const DrumPoint& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
DrumPoint cross(const DrumPoint& a, const DrumPoint& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// Falls back to the axis (1, 0, 0) for a zero, NaN or infinite length, so a degenerate segment
// still gets a usable frame.
DrumPoint unit_or_axial(const DrumPoint& v) {
  const double len = std::sqrt(dot(v, v));
  if (!(len > 0.0) || !std::isfinite(len)) return {1.0, 0.0, 0.0};
  return mul(v, 1.0 / len);
}

// The point at distance r from the axis at angle a, at axial x.
DrumPoint polar(double x, double r, double a) { return {x, r * std::cos(a), r * std::sin(a)}; }

// Structure vertices leave the middle member value-initialised. Only ground vertices carry data
// there.
FlatVertex vtx(const DrumPoint& p, const Colour& c) {
  return {{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])}, {}, {c[0], c[1], c[2], 1.0f}};
}
Colour colour_scaled(const Colour& c, float k) { return {c[0] * k, c[1] * k, c[2] * k}; }
Colour times(const Colour& c, double k) { return colour_scaled(c, static_cast<float>(k)); }

// Splits the quad into the triangles (p0, p1, p2) and (p0, p2, p3), so the winding follows the
// order the corners are passed in.
void quad(FlatTriangles& out, const FlatVertex& p0, const FlatVertex& p1, const FlatVertex& p2, const FlatVertex& p3) {
  out.insert(out.end(), {p0, p1, p2, p0, p2, p3});
}

// Saturating floor to int64. NaN gives 0, and values outside ±2^63 clamp to the int64 limits
// instead of reaching an out-of-range cast. 2^63 is exact as a double.
std::int64_t floor64(double v) {
  constexpr double kTwo63 = 9223372036854775808.0;
  const double f = std::floor(v);
  if (f != f) return 0;
  if (f >= kTwo63) return std::numeric_limits<std::int64_t>::max();
  if (f < -kTwo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(f);
}

// A tube angle as the tints' key takes it: truncated, negative angles as 0.
std::uint32_t tube_key(double deg) {
  // NaN and non-positive angles give 0, 37.9 gives 37, and anything from 2^32 − 1 up gives the
  // maximum key.
  if (!(deg > 0.0)) return 0;
  return deg >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(deg);
}

// The tint mixer of tube segments and rings: 0..1 from a 32-bit key.
double tube_tint_mix(std::uint32_t key) {
  // Unsigned arithmetic wraps mod 2^32. Only the low 16 bits of the final mix are used, so the
  // result steps by 1/65535 from 0 to 1.
  key = key * 0x9e3779b9u ^ 0x5bd1e995u;
  key ^= key >> 15;
  key *= 0x2C1B3C6Du;
  return static_cast<double>((key ^ (key >> 12)) & 0xFFFFu) / 65535.0;
}

// A closed n-gon prism round the line from `a` to `b` with corners `r` out in the `prism_frame`
// of that line: each side a quad in `side(i)`, its caps in `cap`.
template <class Side>
void push_prism(FlatTriangles& out, const DrumPoint& a, const DrumPoint& b, double r, int sides, Side&& side,
                const Colour& cap) {
  // Uses the same frame as `push_lit_strut`, so side i there is lit across the middle of this side
  // i. Each side emits 12 vertices: its quad, plus one fan triangle to each end's centre. The two
  // caps take their corners in opposite orders.
  const auto [u, v] = prism_frame(unit_or_axial(sub(b, a)));
  // The corner offset at step i; each is shared by two sides, so it is carried to the next.
  const auto offset = [&](int i) {
    const double t = static_cast<double>(i) * sim::kTwoPi / static_cast<double>(sides);
    return add(mul(u, r * std::cos(t)), mul(v, r * std::sin(t)));
  };
  DrumPoint next = offset(0);
  for (int i = 0; i < sides; ++i) {
    const DrumPoint here = next;
    next = offset(i + 1);
    const DrumPoint a0 = add(a, here), a1 = add(a, next), b0 = add(b, here), b1 = add(b, next);
    const Colour c = side(i);
    quad(out, vtx(a0, c), vtx(b0, c), vtx(b1, c), vtx(a1, c));
    out.insert(out.end(), {vtx(a, cap), vtx(a1, cap), vtx(a0, cap), vtx(b, cap), vtx(b0, cap), vtx(b1, cap)});
  }
}

// Whether `angle` lies in rib i's open wedge.
bool in_rib_gap(const sim::RibsDef& ribs, int i, double angle) {
  // The rib's gap is centred at i × gap_step_deg. For example, with a step of 30 and a gap of 40,
  // rib 2's gap is centred on 60°, and an angle 15° off that centre lies inside it because 15 <
  // 20.
  const double centre = static_cast<double>(i) * ribs.gap_step_deg * sim::kDegToRad;
  return std::abs(wrap_angle(angle - centre)) / sim::kDegToRad < 0.5 * ribs.gap_deg;
}

// How many lengths a tube's glowing body is cut into: one per 250 m.
int tube_segments(const sim::HabitatDef& h) {
  // 30 km gives 120 segments. A length under 125 m, or NaN, rounds to 0 or fails the test, so it
  // still gets 1. The cap is 1024.
  const double segs_wanted = std::round(h.length_m / 250.0);
  return segs_wanted >= 1.0 ? static_cast<int>(std::min<double>(segs_wanted, kMaxRepeats)) : 1;
}

// How many spine panels and how many tube rings a drum's length takes.
int spine_panels(const sim::HabitatDef& h) {
  // Counts exactly the panel starts `append_spine` loops over. A 1000 m drum has half 500, and
  // −500 + 125n < 500 holds for n up to 7, giving 8 panels.
  const double half = 0.5 * h.length_m;
  int n = 0;
  while (n < kMaxRepeats && -half + kSpinePanelM * n < half) ++n;
  return n;
}
int tube_rings(const sim::HabitatDef& h) {
  // Counts the same ring positions as the ring loop in `append_tube`. For a 1000 m drum these are
  // x = −250 and x = 250, so 2 rings.
  const double half = 0.5 * h.length_m;
  int n = 0;
  for (double x = 250.0 - half; x < half && n < kMaxRepeats; x += 500.0) ++n;
  return n;
}

void append_spine(const sim::HabitatDef& h, const HabitatTubeLights& lights, FlatTriangles& out) {
  // `xs` gets three entries per panel plus the far end, so it holds 3n + 1 positions and forms 3n
  // bands of 32 quads, matching the room estimate.
  const double half = 0.5 * h.length_m;
  const double r = h.spine_radius_m;
  std::vector<double> xs;
  for (int k = 0; k < kMaxRepeats; ++k) {
    const double x = -half + kSpinePanelM * k;
    if (!(x < half)) break;
    xs.insert(xs.end(), {x, x + 5.0, x + 120.0});
  }
  xs.push_back(half);
  const auto vertex = [&](double x, double a) {
    const DrumPoint p = polar(x, r, a);
    const double radial = std::hypot(p[1], p[2]);
    // The normal is radial from the axis. At zero radius it stays zero, which the tube lights
    // accept.
    const DrumPoint n = radial > 0.0 ? DrumPoint{0.0, p[1] / radial, p[2] / radial} : DrumPoint{};
    // Seam is the distance into the panel counted from the drum's front end. Each panel's first
    // ring (seam 0) is a dark 0.45. Other rings take 0.8 plus 0.45 times a hash of the panel index
    // and the 30° sector.
    double seam = std::fmod(half + x, kSpinePanelM);
    if (seam < 0.0) seam += kSpinePanelM;
    double panel = 0.45;
    if (!(seam < 1.0)) {
      const double pa = std::atan2(p[2], p[1]);
      panel = 0.8 + 0.45 * hash_fraction(hash2_u32(hash_key(floor64(x / kSpinePanelM)), hash_key(floor64(pa / (sim::kPi / 6.0)))));
    }
    return vtx(p, times(times(kSpineColour, panel), lights(p, n)));
  };
  // Every vertex is shared by four quads: each ring of them is worked out once.
  std::array<FlatVertex, kSpineSteps + 1> here{}, there{};
  const auto ring = [&](double x, std::array<FlatVertex, kSpineSteps + 1>& out_ring) {
    for (int b = 0; b <= kSpineSteps; ++b) out_ring[b] = vertex(x, b * sim::kTwoPi / kSpineSteps);
  };
  ring(xs[0], here);
  for (std::size_t k = 0; k + 1 < xs.size(); ++k) {
    ring(xs[k + 1], there);
    for (std::size_t b = 0; b < kSpineSteps; ++b) quad(out, here[b], there[b], there[b + 1], here[b + 1]);
    std::swap(here, there);
  }
}

void append_rib(const sim::HabitatDef& h, const HabitatTubeLights& lights, int i, FlatTriangles& body,
                FlatTriangles& lamps) {
  const sim::RibsDef& ribs = h.ribs;
  const double rr = ribs.radius_m, t = ribs.thickness_m, spine = h.spine_radius_m;
  // The rib centre is xc. The faces u and v lie half a thickness either side of it. With t = 50
  // the bevel is 9; with t = 100 it would be 18, so it is capped at 14.
  const double xc = ribs.first_x_m + static_cast<double>(i) * ribs.spacing_m;
  const double u = xc - 0.5 * t, v = xc + 0.5 * t;
  const double bevel = std::min(0.18 * t, 14.0);
  // Cross-section in (x, radius): up face u from the spine, bevelled across the outer edge at rr,
  // and down face v back to the spine. Eight points give 7 bands.
  const std::array<std::array<double, 2>, 8> profile{{{u, spine},
                                                      {u, rr - 60.0},
                                                      {u, rr - bevel},
                                                      {u + bevel, rr},
                                                      {v - bevel, rr},
                                                      {v, rr - bevel},
                                                      {v, rr - 60.0},
                                                      {v, spine}}};
  const auto vertex = [&](double x, double r, double a) {
    const DrumPoint p = polar(x, r, a);
    const double c = std::hypot(p[1], p[2]);
    // s indexes 7.5° sectors. `bright` (0.7 plus 0.4 times a hash) varies per rib and per sector.
    const std::int64_t s = floor64(std::atan2(p[2], p[1]) / (sim::kPi / 24.0));
    const double bright = 0.7 + 0.4 * hash_fraction(hash2_u32(hash_key(7 * i + 1), hash_key(s)));
    // Only the two flat outer points {u + bevel, rr} and {v − bevel, rr} pass this test. If the
    // bevel is 1 m or less, they fall within 1 m of a face and take the side colour instead.
    if (c > rr - 0.5 * bevel && std::abs(x - u) > 1.0 && std::abs(x - v) > 1.0) {
      const DrumPoint n = c > 0.0 ? DrumPoint{0.0, p[1] / c, p[2] / c} : DrumPoint{};
      const double lit = std::max(0.6, lights(p, n));
      // Blocks of two sectors whose hash exceeds 0.78 turn to rust. Elsewhere every third sector
      // is 1.4 times brighter. The light on the outer face is floored at 0.6.
      if (hash_fraction(hash2_u32(hash_key(13 * i + 5), hash_key(s / 2))) > 0.78) return vtx(p, times(kRibTopRust, lit));
      const double k3 = s % 3 == 0 ? 1.4 : 1.0;
      return vtx(p, times(times(times(kRibTop, bright), k3), lit));
    }
    // Faces are shaded with an axial normal pointing away from the rib centre. The side colour
    // grows with rad², and over the outermost 60 m it blends toward the dimmed top colour. At rr −
    // 30 the top fraction is 0.5, so the weight m is 0.125; at rr it reaches 0.5.
    const double shade = lights(p, {x < xc ? -1.0 : 1.0, 0.0, 0.0});
    const double rad = std::clamp((c - spine) / (rr - spine), 0.0, 1.0);
    const double top = std::clamp((c - (rr - 60.0)) / 60.0, 0.0, 1.0);
    const Colour low = times(times(kRibSide, bright * (0.45 + 0.75 * rad * rad)), shade);
    const Colour high = times(times(kRibTop, 0.75), shade);
    const auto m = static_cast<float>(0.5 * top * top);
    return vtx(p, {(1.0f - m) * low[0] + m * high[0], (1.0f - m) * low[1] + m * high[1], (1.0f - m) * low[2] + m * high[2]});
  };
  const double step = sim::kTwoPi / kRibSteps;
  // Every vertex is shared by up to four quads: each column of the profile round the rib is worked
  // out once, and only where a quad beside it is not in the gap.
  std::array<bool, kRibSteps> open{};
  // A quad is open when its middle angle, (q + 0.5) × 2.5°, lies outside the gap.
  for (int q = 0; q < kRibSteps; ++q) open[q] = !in_rib_gap(ribs, i, (q + 0.5) * step);
  std::array<std::array<FlatVertex, 8>, kRibSteps + 1> grid;
  for (int q = 0; q <= kRibSteps; ++q) {
    // A column is built only if a quad on either side of it is open. Skipped columns are never
    // read by the loop below.
    if (!((q < kRibSteps && open[q]) || (q > 0 && open[q - 1]))) continue;
    for (std::size_t k = 0; k < profile.size(); ++k) grid[q][k] = vertex(profile[k][0], profile[k][1], q * step);
  }
  for (std::size_t k = 0; k + 1 < profile.size(); ++k) {
    for (std::size_t q = 0; q < kRibSteps; ++q) {
      if (open[q]) quad(body, grid[q][k], grid[q][k + 1], grid[q + 1][k + 1], grid[q + 1][k]);
    }
  }

  // A slot gets no lamp when it falls in the dark pattern, lies in the gap, or its own hash is
  // below 0.15. The dark pattern is every fourth slot on ribs with i % 3 == 1, or a slot triple
  // whose hash is below 0.12.
  for (int j = 0; j < kRibLampSlots; ++j) {
    const double angle = (j + 0.5) * sim::kTwoPi / kRibLampSlots;
    const bool dark = (j % 4 == 3 && i % 3 == 1) ||
                      hash_fraction(hash2_u32(hash_key(3 * i + 8), hash_key(j / 3))) < 0.12;
    if (dark || in_rib_gap(ribs, i, angle) || hash_fraction(hash2_u32(hash_key(5 * i + 2), hash_key(j))) < 0.15) {
      continue;
    }
    // Lamp colours are emissive and never multiplied by the tube light. They keep the ratio 1 :
    // 0.72 : 0.4, with n from 0.6 to 1.1, and are 1.5 times brighter on ribs with i % 5 == 2.
    const double n = 0.6 + 0.5 * hash_fraction(hash2_u32(hash_key(j), hash_key(i)));
    const double f = i % 5 == 2 ? 1.5 : 1.0;
    const Colour lamp{static_cast<float>(n * f), static_cast<float>(0.72 * n * f), static_cast<float>(0.4 * n * f)};
    const auto box = [&](double r_top, double r_bottom, double half_width, const Colour& side, const Colour& end) {
      push_prism(lamps, polar(xc, r_top, angle), polar(xc, r_bottom, angle), half_width, 4,
                 [&](int) { return side; }, end);
    };
    // A 15 m square box from rr + 1 toward the axis. Even slots of even ribs also get a second,
    // wider box 120 to 140 m further in.
    box(rr + 1.0, rr - 14.0, 5.5, lamp, colour_scaled(lamp, 0.6f));
    if (j % 2 == 0 && i % 2 == 0) box(rr - 120.0, rr - 140.0, 7.0, {0.90f, 0.80f, 0.60f}, {0.54f, 0.48f, 0.36f});
  }
}

void append_tower(const sim::HabitatDef& h, const HabitatTubeLights& lights, const sim::TowerDef& tower, std::uint32_t k,
                  FlatTriangles& out) {
  const double phi = tower.deg * sim::kDegToRad;
  // The ground radius is taken at the tower's own spot. The base sits 20 m beyond it, so the
  // shaft's foot is buried, and the top is `height_m` toward the axis.
  const double ground = h.radius_m - sim::habitat_surface_height(h, tower.x_m, phi);
  const DrumPoint base = polar(tower.x_m, ground + 20.0, phi);
  const DrumPoint top = polar(tower.x_m, ground - tower.height_m, phi);
  const double len = std::sqrt(dot(sub(top, base), sub(top, base)));
  const double cb = 0.93 + 0.14 * hash_fraction(hash2_u32(k, 3));
  const Colour colour{static_cast<float>(0.46 * cb), static_cast<float>(0.50 * cb), static_cast<float>(0.56 * cb)};
  // Clamping keeps every band and ring on the shaft, even where an offset such as dd + 3 runs past
  // the top.
  const auto at = [&](double f) { return add(base, mul(sub(top, base), std::clamp(f, 0.0, 1.0))); };
  const double r = tower.radius_m;
  push_lit_strut(out, base, top, r, 6, colour, lights);
  std::uint32_t n = 0;
  // Thin 2.5 m bands every 16 m from 30 m up to 20 m short of the top, each dimmed to 0.55 or 0.8
  // by a per-band hash.
  for (double dd = 30.0; dd < len - 20.0 && n < kMaxRepeats; dd += 16.0, ++n) {
    const float dim = hash_fraction(hash2_u32(41u * k + n, 7)) > 0.35 ? 0.55f : 0.8f;
    push_lit_strut(out, at(dd / len), at((dd + 2.5) / len), 1.035 * r, 6, colour_scaled(colour, dim), lights);
  }
  // A 14 m cap at 1.15 r and a 26 m foot at 1.2 r.
  push_lit_strut(out, at((len - 14.0) / len), top, 1.15 * r, 6, colour_scaled(colour, 0.7f), lights);
  push_lit_strut(out, base, at(26.0 / len), 1.2 * r, 6, colour_scaled(colour, 0.8f), lights);
  int rings = 0;
  for (double dd = 40.0; dd < len - 30.0 && rings < kMaxRepeats; dd += 40.0, ++rings) {
    push_lit_strut(out, at(dd / len), at((dd + 3.0) / len), 1.08 * r, 6, colour_scaled(colour, 0.8f), lights);
  }
  const double tip = ground - tower.height_m;
  for (const double sign : {-1.0, 1.0}) {
    // Two fins offset by an arc of 0.55 r at the tip's radius. For r = 10 at tip = 5000, that is
    // 0.0011 rad, or 5.5 m. `max(1, tip)` keeps the divisor at least 1.
    const double a = phi + sign * 0.55 * r / std::max(1.0, tip);
    push_lit_strut(out, polar(tower.x_m, tip + 2.0, a), polar(tower.x_m, tip - 16.0, a), 3.2, 6, colour_scaled(colour, 0.6f), lights);
  }
}

void append_wall_fixtures(const sim::HabitatDef& h, FlatTriangles& out) {
  const double x = -0.5 * h.length_m;
  for (int k = 0; k < kWallLamps; ++k) {
    const double a = k * 15.0 * sim::kDegToRad;
    // Only the y and z of this point are used. Each lamp sits at 0.82 of the drum radius, as a
    // 6-sided prism 30 m across its corners running 4 to 10 m in from the front wall, unlit.
    const DrumPoint centre = polar(0.0, 0.82 * h.radius_m, a);
    push_prism(out, {x + 4.0, centre[1], centre[2]}, {x + 10.0, centre[1], centre[2]}, 30.0, 6,
               [](int) { return kWallLampSide; }, kWallLampCap);
  }
}

void append_tube(const sim::HabitatDef& h, const HabitatTubeLights& lights, double deg, HabitatMesh& mesh) {
  const double half = 0.5 * h.length_m;
  const double theta = deg * sim::kDegToRad;
  const double to = h.tubes.offset_m, tr = h.tubes.radius_m;
  // e is the unit direction of the tube's angle across the axis. The tube runs parallel to the
  // axis, `offset_m` along e.
  const DrumPoint e{0.0, std::cos(theta), std::sin(theta)};
  const std::uint32_t td = tube_key(deg);
  const int segs = tube_segments(h);
  // Each side's glow depends on the tube's angle only: worked out once for all its segments.
  std::array<double, kTubeSides> glow{};
  for (int i = 0; i < kTubeSides; ++i) {
    // Brightest on the side away from the axis: the glow faces the ground.
    const double beta = (i + 0.5) * sim::kTwoPi / kTubeSides;
    // For an axial prism the frame is (0, 1, 0) and (0, 0, 1), so this measures how far side i
    // faces along e, away from the axis. A facing of 0.5 gives 0.5^1.6 ≈ 0.33, so glow ≈ 0.41.
    // Sides facing the axis keep 0.12.
    const double facing = std::max(0.0, std::cos(beta) * e[1] + std::sin(beta) * e[2]);
    glow[i] = 0.12 + 0.88 * std::pow(facing, 1.6);
  }
  for (int s = 0; s < segs; ++s) {
    // A per-segment hash from the tube angle and the segment index. Above 0.7 the segment is
    // amber, otherwise pale, and either is scaled from 0.7 to 1.0.
    const double g = tube_tint_mix(131u * td + 7u * static_cast<std::uint32_t>(s));
    const Colour base = g > 0.7 ? Colour{0.95f, 0.72f, 0.42f} : Colour{1.0f, 0.9f, 0.7f};
    const Colour tint = times(base, 0.7 + 0.3 * g);
    const double xa = -half + h.length_m * s / segs, xb = -half + h.length_m * (s + 1) / segs;
    push_prism(mesh.tube_bodies, {xa, to * e[1], to * e[2]}, {xb, to * e[1], to * e[2]}, tr, kTubeSides,
               [&](int i) { return times(tint, glow[i]); },
               colour_scaled(tint, 0.6f));
  }
  // An 8-sided housing running the full length, 0.95 tube radius closer to the axis than the tube
  // centre, lit and placed in the ground list.
  const DrumPoint under{0.0, (to - 0.95 * tr) * e[1], (to - 0.95 * tr) * e[2]};
  push_lit_strut(mesh.ground, {-half, under[1], under[2]}, {half, under[1], under[2]}, 0.42 * tr, 8, kHousingColour,
                 lights);
  int n = 0;
  // Rings every 500 m from 250 m in, 12 m long at 1.12 tube radius. The ring's x is truncated and
  // taken mod 2^32 as its hash key. A hash above 0.75 gives rust; otherwise grey scaled from 0.6
  // to 1.2.
  for (double x = 250.0 - half; x < half && n < kMaxRepeats; x += 500.0, ++n) {
    const auto xk = static_cast<std::uint32_t>(static_cast<std::uint64_t>(floor64(std::trunc(x))));
    const double g = tube_tint_mix((256u * td) ^ xk);
    Colour c{0.189f, 0.113f, 0.0672f};
    if (!(g > 0.75)) {
      const double m = 0.6 + 0.6 * g;
      c = {static_cast<float>(0.126 * m), static_cast<float>(0.119 * m), static_cast<float>(0.112 * m)};
    }
    push_lit_strut(mesh.ground, {x - 6.0, to * e[1], to * e[2]}, {x + 6.0, to * e[1], to * e[2]}, 1.12 * tr, 16, c, lights);
  }
}

}  // namespace

std::array<DrumPoint, 2> prism_frame(const DrumPoint& axis) {
  const DrumPoint n = unit_or_axial(axis);
  // s is the sign of z, so s + n_z has magnitude at least 1 and a never divides by zero. u is unit
  // and perpendicular to n, and v = n × u completes the frame. For n = (1, 0, 0): s = 1, a = −1, u
  // = (0, 1, 0), v = (0, 0, 1).
  const double s = std::signbit(n[2]) ? -1.0 : 1.0;
  const double a = -1.0 / (s + n[2]);
  const DrumPoint u{n[0] * n[1] * a, s + n[1] * n[1] * a, -n[1]};
  return {u, cross(n, u)};
}

void push_lit_strut(FlatTriangles& out, const DrumPoint& a, const DrumPoint& b, double radius, int sides,
                    const Colour& colour, const HabitatTubeLights& lights) {
  // This is the same frame `push_prism` derives from a to b, so the lit direction m is the outward
  // middle of side i, halfway between its corners i and i + 1.
  const auto [u, v] = prism_frame(unit_or_axial(sub(b, a)));
  const DrumPoint mid = mul(add(a, b), 0.5);
  push_prism(out, a, b, radius, sides,
             [&](int i) {
               const double c = (i + 0.5) * sim::kTwoPi / static_cast<double>(sides);
               const DrumPoint m = add(mul(u, std::cos(c)), mul(v, std::sin(c)));
               return times(colour, lights(add(mid, mul(m, radius)), m));
             },
             colour_scaled(colour, 0.6f));
}

std::size_t habitat_structure_ground_room(const sim::HabitatDef& h) {
  // A lit strut or prism takes 12 vertices a side; a quad 6.
  const auto spine = static_cast<std::size_t>(3 * spine_panels(h)) * kSpineSteps * 6;
  const std::size_t ribs = std::min<std::uint32_t>(h.ribs.count, kMaxRepeats) * std::size_t{7 * kRibSteps * 6};
  // Per tube: the 8-sided housing plus 16-sided rings. Towers and lamps go to other lists and are
  // not counted here.
  const std::size_t tube = 8 * 12 + static_cast<std::size_t>(tube_rings(h)) * 16 * 12;
  return spine + ribs + h.beams.size() * 8 * 12 + h.tubes.angles_deg.size() * tube;
}

void append_habitat_structures(const sim::HabitatDef& h, HabitatMesh& mesh) {
  const HabitatTubeLights lights(h);
  // The ground list already holds what came before, so its room is added on top of the current
  // size.
  reserve_flat_room(mesh.ground, mesh.ground.size() + habitat_structure_ground_room(h));
  // Tube bodies need angles × segments × 24 sides × 12 vertices.
  mesh.tube_bodies.reserve(mesh.tube_bodies.size() + h.tubes.angles_deg.size() *
                                                         static_cast<std::size_t>(tube_segments(h)) * kTubeSides * 12);
  // The order in which structures are appended fixes the vertex order in each list, so the same
  // definition gives the same bytes.
  append_spine(h, lights, mesh.ground);
  // Ribs are capped at 1024, the same cap the room estimate uses.
  const int ribs = static_cast<int>(std::min<std::uint32_t>(h.ribs.count, kMaxRepeats));
  for (int i = 0; i < ribs; ++i) append_rib(h, lights, i, mesh.ground, mesh.lamps);
  for (std::size_t k = 0; k < h.towers.size(); ++k) {
    append_tower(h, lights, h.towers[k], static_cast<std::uint32_t>(k), mesh.towers);
  }
  append_wall_fixtures(h, mesh.lamps);
  for (const sim::BeamDef& beam : h.beams) {
    push_lit_strut(mesh.ground, beam.a, beam.b, beam.radius_m, 8, kBeamColour, lights);
  }
  for (const double deg : h.tubes.angles_deg) append_tube(h, lights, deg, mesh);
}

}  // namespace hv::client
