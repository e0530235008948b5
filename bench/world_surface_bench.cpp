// The enclosed worlds' signed distances, which the simulation runs for every live ship and many
// projectiles in every step (and six times more for each normal). Targets: a crack with its 200
// features under 1 µs; a habitat with 300 towers and 300 hills under 5 µs in the worst case, where
// every tower is within reach of the point so none can be skipped.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <vector>

#include "hv_sim/maps/crack.hpp"
#include "hv_sim/maps/habitat.hpp"
#include "hv_sim/maps/surface.hpp"

namespace {

using hv::sim::CrackDef;
using hv::sim::HabitatDef;
using hv::sim::HabitatShape;
using hv::sim::Vec3;

// Query points spread through the play space of each world, the same on every run.
std::vector<Vec3> crack_points() {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> across(-3000, 3000), up(-550, 550);
  std::vector<Vec3> out(256);
  for (Vec3& p : out) p = {across(rng), up(rng), across(rng)};
  return out;
}

// A 1200 m gap with `columns` columns and `mounds` mounds spread over 6 km.
CrackDef crack_with(size_t columns, size_t mounds) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> across(-3000, 3000), size(30, 120);
  std::bernoulli_distribution ceiling(0.5);
  CrackDef c;
  c.gap_m = 1200;
  c.moon_radius_m = 36000;
  for (size_t k = 0; k < columns; ++k) c.columns.push_back({across(rng), across(rng), size(rng)});
  for (size_t k = 0; k < mounds; ++k) {
    const double h = 2 * size(rng);
    c.mounds.push_back({across(rng), across(rng), h, 2 * h, ceiling(rng)});
  }
  return c;
}

void run_crack(benchmark::State& state, const CrackDef& crack) {
  const std::vector<Vec3> points = crack_points();
  size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hv::sim::crack_signed_distance(crack, points[k]));
    k = (k + 1) % points.size();
  }
}

void BM_CrackDistance200Columns(benchmark::State& state) { run_crack(state, crack_with(200, 0)); }
void BM_CrackDistance200Mounds(benchmark::State& state) { run_crack(state, crack_with(0, 200)); }
void BM_CrackDistance100Each(benchmark::State& state) { run_crack(state, crack_with(100, 100)); }

void BM_CrackNormal200Features(benchmark::State& state) {
  const CrackDef crack = crack_with(100, 100);
  const std::vector<Vec3> points = crack_points();
  size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hv::sim::crack_surface_normal(crack, points[k]));
    k = (k + 1) % points.size();
  }
}

// A 1600 m drum, 7 km long, with ribs, tubes and a river, 300 towers and 300 hills (a third of
// them craggy). With `crowded` every tower stands within 200 m of x = 0 along the axis, so from
// the query points (all near x = 0) none is skipped; with `hills_overhead` every hill is also
// centred under them, the most the ground height can cost.
HabitatDef habitat_with(bool crowded, bool hills_overhead) {
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> along(-3400, 3400), near(-200, 200), deg(0, 360), unit(0, 1);
  HabitatDef h;
  h.radius_m = 1600;
  h.length_m = 7200;
  h.spine_radius_m = 70;
  h.ribs = {950, 36, 1200, -3000, 6, 50, 137.5};
  h.tubes = {760, 28, {40, 160, 280}};
  h.river = hv::sim::RiverDef{120, 35, 2600, 30, 45, 30};
  for (int k = 0; k < 300; ++k) {
    const double x = hills_overhead ? near(rng) : along(rng);
    h.bumps.push_back({x, hills_overhead ? 0.0 : deg(rng), 50 + 300 * unit(rng), 300 + 500 * unit(rng), k % 3 == 0});
  }
  for (int k = 0; k < 300; ++k) {
    h.towers.push_back({crowded ? near(rng) : along(rng), deg(rng), 150 + 300 * unit(rng), 15 + 20 * unit(rng)});
  }
  return h;
}

std::vector<Vec3> drum_points(bool near_middle) {
  std::mt19937_64 rng(13);
  std::uniform_real_distribution<double> along(-3400, 3400), near(-100, 100), r(100, 1400), deg(0, 6.283185307179586);
  std::vector<Vec3> out(256);
  for (Vec3& p : out) {
    const double a = deg(rng), radius = r(rng);
    p = {near_middle ? near(rng) : along(rng), radius * std::cos(a), radius * std::sin(a)};
  }
  return out;
}

void run_habitat(benchmark::State& state, bool crowded, bool hills_overhead) {
  const HabitatShape shape(habitat_with(crowded, hills_overhead));
  const std::vector<Vec3> points = drum_points(crowded || hills_overhead);
  size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hv::sim::habitat_signed_distance(shape, points[k]));
    k = (k + 1) % points.size();
  }
}

void BM_HabitatDistanceSpread(benchmark::State& state) { run_habitat(state, false, false); }
void BM_HabitatDistanceEveryTowerInReach(benchmark::State& state) { run_habitat(state, true, false); }
void BM_HabitatDistanceEveryTowerAndHillOverhead(benchmark::State& state) { run_habitat(state, true, true); }

// The same worst case from the bare definition, which works out each tower's foot on the spot.
void BM_HabitatDistanceUnpreparedEveryTowerInReach(benchmark::State& state) {
  const HabitatDef h = habitat_with(true, false);
  const std::vector<Vec3> points = drum_points(true);
  size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hv::sim::habitat_signed_distance(h, points[k]));
    k = (k + 1) % points.size();
  }
}

void BM_HabitatNormalEveryTowerInReach(benchmark::State& state) {
  const HabitatShape shape(habitat_with(true, false));
  const std::vector<Vec3> points = drum_points(true);
  size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hv::sim::habitat_surface_normal(shape, points[k]));
    k = (k + 1) % points.size();
  }
}

}  // namespace

BENCHMARK(BM_CrackDistance200Columns);
BENCHMARK(BM_CrackDistance200Mounds);
BENCHMARK(BM_CrackDistance100Each);
BENCHMARK(BM_CrackNormal200Features);
BENCHMARK(BM_HabitatDistanceSpread);
BENCHMARK(BM_HabitatDistanceEveryTowerInReach);
BENCHMARK(BM_HabitatDistanceEveryTowerAndHillOverhead);
BENCHMARK(BM_HabitatDistanceUnpreparedEveryTowerInReach);
BENCHMARK(BM_HabitatNormalEveryTowerInReach);

BENCHMARK_MAIN();
