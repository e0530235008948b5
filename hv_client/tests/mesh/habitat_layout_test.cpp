// The drum's procedural layout: the hash and its keys, the farm-site scatter with its attempt
// limit, the field-plot grid and the water amount.
#include "hv_client/mesh/habitat_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "hv_client/mesh/land_field.hpp"
#include "hv_sim/maps/habitat.hpp"
#include "hv_sim/maps/load.hpp"
#include "hv_sim/maps/map.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {
namespace mesh_habitat_layout_test {
namespace {

sim::HabitatDef flat_drum() {
  sim::HabitatDef h;
  h.radius_m = 1600.0;
  h.length_m = 20000.0;
  h.spine_radius_m = 60.0;
  return h;
}

sim::HabitatDef green_drum() {
  auto map = sim::load_map(std::filesystem::path(HV_SOURCE_DIR) / "data", std::nullopt, "green_drum");
  EXPECT_TRUE(map.has_value()) << map.error();
  EXPECT_TRUE(map && map->habitat);
  return *map->habitat;
}

// The attempt that produced a scattered site: the x of attempt j is fixed by j alone.
std::int64_t attempt_of(const HabitatSite& site, std::uint32_t seed, std::uint64_t limit) {
  for (std::uint64_t j = 0; j < limit; ++j) {
    const std::uint32_t key = seed * 101u + static_cast<std::uint32_t>(3 * j);
    if ((hash_fraction(hash2_u32(key, 11)) - 0.5) * 2.0 * 9000.0 == site.x) return static_cast<std::int64_t>(j);
  }
  return -1;
}

}  // namespace

TEST(HabitatLayout, HashValuesAndKeysTakenModulo2To32) {
  EXPECT_EQ(hash_mix32(0), 0u);
  EXPECT_EQ(hash2_u32(0, 0), 0u);
  EXPECT_EQ(hash_fraction(hash2_u32(0, 0)), 0.0);
  EXPECT_EQ(hash2_u32(1, 2), 2017156448u);
  EXPECT_DOUBLE_EQ(hash_fraction(hash2_u32(1, 2)), 0.6448);
  EXPECT_LT(hash_fraction(9999u), 1.0);
  // Negative and 64-bit keys hash as their two's-complement low 32 bits.
  EXPECT_EQ(hash_key(-1), 0xFFFFFFFFu);
  EXPECT_EQ(hash_key(-3), 4294967293u);
  EXPECT_EQ(hash_key(std::int64_t{1} << 32 | 7), 7u);
  // The ground shader's C++ twin hashes with the same function, negative keys included.
  for (const auto& [a, b] : {std::pair{1, 2}, {-7, 3}, {91, -1}, {-350000, 1000003}}) {
    EXPECT_EQ(land::hash2(a, b), static_cast<float>(hash2_u32(hash_key(a), hash_key(b)) % 10000u) / 10000.0f)
        << a << ", " << b;
  }
  // wrap_angle lands in [-pi, pi), also for angles many turns away.
  for (const double a : {0.0, sim::kPi, -sim::kPi, 3.0 * sim::kPi + 0.25, -40.0, 1e6}) {
    const double w = wrap_angle(a);
    EXPECT_GE(w, -sim::kPi) << a;
    EXPECT_LT(w, sim::kPi) << a;
    EXPECT_NEAR(std::remainder(w - a, sim::kTwoPi), 0.0, 1e-9) << a;
  }
}

TEST(HabitatLayout, ScatterIsStableAndStopsAtTwelveAttemptsPerSite) {
  const sim::HabitatDef green = green_drum();
  EXPECT_TRUE(scatter_habitat_sites(green, 0, 4117).empty());
  const std::vector<HabitatSite> a = scatter_habitat_sites(green, 28, 4117);
  EXPECT_EQ(a, scatter_habitat_sites(green, 28, 4117));
  ASSERT_FALSE(a.empty());
  for (const HabitatSite& s : a) {
    EXPECT_TRUE(s.x >= -9000.0 && s.x < 9000.0);
    EXPECT_TRUE(s.phi >= 0.0 && s.phi < sim::kTwoPi);
    EXPECT_TRUE(s.heading >= 0.0 && s.heading < sim::kTwoPi);
  }

  // Ground that rejects every spot: a lake over the whole drum.
  sim::HabitatDef drowned = flat_drum();
  drowned.lakes.push_back({0.0, 0.0, 1e6});
  EXPECT_TRUE(scatter_habitat_sites(drowned, 5, 1).empty());

  // Sparse ground: a river so wide that only a narrow band of angles is dry. A small count stops
  // at its attempt limit; its sites are exactly the larger count's sites from those attempts.
  sim::HabitatDef sparse = flat_drum();
  constexpr double kWidth = 2650.0;
  sparse.river = sim::RiverDef{0.0, 0.0, 5000.0, 0.0, kWidth, 0.0};
  constexpr std::uint32_t kSeed = 77;
  const std::vector<HabitatSite> many = scatter_habitat_sites(sparse, 200, kSeed);
  for (const std::uint32_t count : {1u, 3u, 6u, 12u}) {
    const std::vector<HabitatSite> few = scatter_habitat_sites(sparse, count, kSeed);
    std::vector<HabitatSite> expected;
    for (const HabitatSite& s : many) {
      const std::int64_t j = attempt_of(s, kSeed, 2400);
      ASSERT_GE(j, 0);
      if (j < 12 * static_cast<std::int64_t>(count) && expected.size() < count) expected.push_back(s);
    }
    EXPECT_EQ(few, expected) << "count " << count;
  }
  // The river itself stays dry of sites: every site is 1.8 widths from its centre line.
  for (const HabitatSite& s : many) {
    EXPECT_GE(std::abs(wrap_angle(s.phi)) * sparse.radius_m / kWidth, 1.8);
  }
  EXPECT_LT(scatter_habitat_sites(sparse, 6, kSeed).size(), 6u) << "the fixture must reach the attempt limit";
}

TEST(HabitatLayout, PlotCellsTileTheGroundAndEdgesBelongToTheGreaterSide) {
  const double big = 1e300;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  int split_seen = 0;
  for (const auto& [x, s] : std::vector<std::pair<double, double>>{
           {0.0, 0.0}, {123.4, 56.7}, {-5000.0, -4000.0}, {-1.0, -1.0}, {9000.0, 10053.0}, {-12000.0, 9000.0},
           {3333.3, -777.7}, {640.0, 440.0}, {-0.5, 439.99}}) {
    const PlotCell c = habitat_plot_cell(x, s);
    ASSERT_GE(c.x_edges.size(), 2u);
    ASSERT_LE(c.x_edges.size(), 4u);
    ASSERT_GE(c.s_edges.size(), 2u);
    ASSERT_LE(c.s_edges.size(), 3u);
    EXPECT_NEAR(c.x_edges.back() - c.x_edges.front(), 640.0, 1e-9);
    EXPECT_NEAR(c.s_edges.back() - c.s_edges.front(), 440.0, 1e-9);
    EXPECT_TRUE(x >= c.x_edges.front() && x < c.x_edges.back()) << x;
    EXPECT_TRUE(s >= c.s_edges.front() && s < c.s_edges.back()) << s;
    EXPECT_EQ(c.s_edges.front(), std::floor(s / 440.0) * 440.0);
    // The plot ids name the plot holding the point.
    const std::size_t px = static_cast<std::size_t>(((c.ix % 4) + 4) % 4);
    const std::size_t py = static_cast<std::size_t>(((c.iy % 4) + 4) % 4);
    ASSERT_LT(px + 1, c.x_edges.size());
    ASSERT_LT(py + 1, c.s_edges.size());
    EXPECT_TRUE(x >= c.x_edges[px] && x < c.x_edges[px + 1]) << x;
    EXPECT_TRUE(s >= c.s_edges[py] && s < c.s_edges[py + 1]) << s;
    // Inner edges move by at most 0.15 of a plot.
    const double n = static_cast<double>(c.x_edges.size() - 1);
    for (std::size_t k = 1; k + 1 < c.x_edges.size(); ++k) {
      EXPECT_LE(std::abs(c.x_edges[k] - (c.x_edges.front() + 640.0 * static_cast<double>(k) / n)), 0.15 * 640.0 / n);
    }
    // A point exactly on an inner edge belongs to the plot after it.
    if (c.x_edges.size() > 2) {
      ++split_seen;
      const double edge = c.x_edges[1];
      const PlotCell on = habitat_plot_cell(edge, s);
      const PlotCell before = habitat_plot_cell(std::nextafter(edge, -big), s);
      EXPECT_EQ(on.ix, before.ix + 1) << "edge " << edge;
    }
  }
  EXPECT_GT(split_seen, 0) << "the table must hold a cell of several plots";

  // A negative row hashes as its two's-complement value: its cells shift by the hash of 2^32 - 1.
  const PlotCell neg = habitat_plot_cell(100.0, -100.0);
  EXPECT_EQ(neg.s_edges.front(), -440.0);
  const double shift = hash_fraction(hash2_u32(91, 0xFFFFFFFFu)) * 640.0;
  const double cols = (neg.x_edges.front() - shift) / 640.0;
  EXPECT_EQ(cols, std::round(cols));
  EXPECT_EQ(std::floor(static_cast<double>(neg.iy) / 4.0), -1.0);

  // Outside values give some cell rather than undefined arithmetic.
  for (const auto& [x, s] : {std::pair{nan, nan}, {big, -big}, {-big, big}}) {
    const PlotCell c = habitat_plot_cell(x, s);
    EXPECT_GE(c.x_edges.size(), 2u);
    (void)habitat_plot_at(x, s);
  }
}

TEST(HabitatLayout, PlantedPlotsReportTheDistanceToTheirNearestEdge) {
  int planted = 0, bare = 0;
  for (int i = 0; i < 400; ++i) {
    const double x = -7000.0 + 37.3 * i;
    const double s = -2000.0 + 23.9 * i;
    const PlotCell c = habitat_plot_cell(x, s);
    const std::uint32_t kind = habitat_plot_kind(c.ix, c.iy);
    ASSERT_LT(kind, 6u);
    const PlotHit hit = habitat_plot_at(x, s);
    EXPECT_EQ(hit.planted, kind == 3 || kind == 4) << i;
    if (!hit.planted) {
      ++bare;
      continue;
    }
    ++planted;
    double nearest = std::numeric_limits<double>::infinity();
    for (const double e : c.x_edges) nearest = std::min(nearest, std::abs(e - x));
    for (const double e : c.s_edges) nearest = std::min(nearest, std::abs(e - s));
    EXPECT_NEAR(hit.edge_m, nearest, 1e-9) << i;
  }
  EXPECT_GT(planted, 50);
  EXPECT_GT(bare, 150);
}

TEST(HabitatLayout, WaterOnTheRiverAndTheLakesOnly) {
  sim::HabitatDef h = flat_drum();
  h.river = sim::RiverDef{90.0, 20.0, 3000.0, 0.0, 40.0, 10.0};
  h.lakes.push_back({-4000.0, 270.0, 300.0});
  const double r = h.radius_m;
  const double river_at_1000 = river_centre_deg(*h.river, 1000.0) * sim::kDegToRad;
  const double lake_phi = 270.0 * sim::kDegToRad;
  struct Case {
    const char* what;
    double x, phi;
    float water;
  };
  const Case cases[] = {
      {"far from both", 4000.0, 0.0, 0.0f},
      {"river centre line", 1000.0, river_at_1000, 1.0f},
      {"river centre a full turn on", 1000.0, river_at_1000 + sim::kTwoPi, 1.0f},
      {"river bank (1.4 widths)", 1000.0, river_at_1000 + 1.41 * 40.0 / r, 0.0f},
      {"lake centre", -4000.0, lake_phi, 1.0f},
      {"inside 0.97 of the lake", -4000.0 + 0.96 * 300.0, lake_phi, 1.0f},
      {"beyond 1.05 of the lake", -4000.0 - 1.06 * 300.0, lake_phi, 0.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(habitat_water_at(h, c.x, c.phi), c.water) << c.what;
  EXPECT_NEAR(habitat_water_at(h, 1000.0, river_at_1000 + 0.9 * 40.0 / r), 0.5f, 1e-5f);

  // Without a river the river's course is dry, and the scatter may use it.
  sim::HabitatDef dry = h;
  dry.river.reset();
  EXPECT_EQ(habitat_water_at(dry, 1000.0, river_at_1000), 0.0f);
  EXPECT_EQ(habitat_water_at(dry, -4000.0, lake_phi), 1.0f);
}

}  // namespace mesh_habitat_layout_test
}  // namespace hv::client
