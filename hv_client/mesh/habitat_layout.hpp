// The procedural layout of a habitat drum's ground: farm sites, the field-plot grid and the water
// amount, all from integer hashes, so that one map yields the same layout on every machine and in
// every frame. Everything here is a pure function; the ground shader's field pattern
// (mesh/land_field, render/flat_shader) hashes with the same `hash2_u32`.
//
// Drum frame: x along the axis (0 at the middle), phi round it (radians, a point at distance r lies
// at (x, r cos phi, r sin phi)), arc length s = phi x radius.
#pragma once

#include <cstdint>
#include <vector>

namespace hv::sim {
struct HabitatDef;
struct RiverDef;
}  // namespace hv::sim

namespace hv::client {

struct HabitatSite {
  double x = 0.0;        // axial metres
  double phi = 0.0;      // radians, 0..2 pi
  double heading = 0.0;  // radians, 0..2 pi

  bool operator==(const HabitatSite&) const = default;
};

// One cell of the field grid: its plot edges along the axis and round the arc, and the ids of the
// plot holding the position it was asked for.
struct PlotCell {
  std::vector<double> x_edges;  // nx + 1 ascending edges, 640 m in all
  std::int64_t ix = 0;          // 4 x cell column + plot index along x
  std::int64_t iy = 0;          // 4 x cell row + plot index along the arc
  std::vector<double> s_edges;  // ny + 1 ascending edges, 440 m in all
};

struct PlotHit {
  bool planted = false;  // the plot is of kind 3 or 4
  double edge_m = 0.0;   // distance to the plot's nearest edge (only when planted)
};

std::uint32_t hash_mix32(std::uint32_t v);
std::uint32_t hash2_u32(std::uint32_t a, std::uint32_t b);
// A signed or 64-bit key as the hash takes it: reduced modulo 2^32 (two's complement).
constexpr std::uint32_t hash_key(std::int64_t v) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)); }
// (value mod 10000) / 10000, in 0 .. 0.9999.
double hash_fraction(std::uint32_t value);
// Into [-pi, pi).
double wrap_angle(double a);
// The river's centre angle in degrees at axial position `x`.
double river_centre_deg(const sim::RiverDef& river, double x);

// Up to `count` farm sites on level, dry ground, at least 250 m apart, from at most 12 x count
// attempts, in placement order. A larger count begins with a smaller count's sites.
std::vector<HabitatSite> scatter_habitat_sites(const sim::HabitatDef& habitat, std::uint32_t count,
                                               std::uint32_t seed);

PlotCell habitat_plot_cell(double x, double s);
// n + 1 edges from `start` to `start + length`, the inner ones jittered by up to 0.15 of a plot.
std::vector<double> plot_edges(std::int64_t col, std::int64_t row, std::uint64_t n, double start, double length,
                               std::uint32_t salt);
// The plot kind 0..5 of plot ids (ix, iy).
std::uint32_t habitat_plot_kind(std::int64_t ix, std::int64_t iy);
PlotHit habitat_plot_at(double x, double s);

// Water 0..1: 1 on the river's centre line and inside 0.97 of a lake's radius, 0 far from both.
float habitat_water_at(const sim::HabitatDef& habitat, double x, double phi);

}  // namespace hv::client
