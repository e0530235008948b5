// The hit tests the step runs for every shot: a capital's 40 hit blocks against 2,000 shot paths
// (the per-block figure must stay under 5 ns), turret sight lines through the hull, and shot paths
// against a map's obstacles. None of them may touch the heap.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/alloc_counter.hpp"
#include "hv_sim/world/hull_hits.hpp"

namespace {

using hv::bench::allocation_count;
using namespace hv::sim;

constexpr size_t kBlocks = 40;
constexpr size_t kSegments = 2000;

// A small fixed generator, so every run measures the same paths.
struct Lcg {
  uint64_t state;
  double next(double lo, double hi) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return lo + (hi - lo) * static_cast<double>(state >> 11) * 0x1.0p-53;
  }
};

// A 400 m capital as 40 blocks along its keel, some with sponsons given as explicit x ranges.
CapitalDef bench_capital() {
  CapitalDef c;
  Lcg rng{7};
  for (size_t i = 0; i < kBlocks; ++i) {
    HullBlock b;
    const double z0 = -200.0 + 10.0 * static_cast<double>(i);
    b.z = {z0, z0 + 12.0};
    b.half_width = rng.next(8.0, 30.0);
    const double y0 = rng.next(-25.0, -5.0);
    b.y = {y0, y0 + rng.next(10.0, 40.0)};
    if (i % 4 == 1) b.x = std::array<double, 2>{b.half_width, b.half_width + 15.0};
    c.hull_blocks.push_back(b);
  }
  c.hit_blocks = c.hull_blocks;
  return c;
}

struct Segment {
  Vec3 p0, p1;
};

// Shots moving 5 to 40 m in a step. Scattered through a box around the hull, most miss every
// block, some cross the hull, a few start inside it; hugging the hull, most start within a few
// metres of a block or inside one, which leaves the fewest blocks to dismiss early.
std::vector<Segment> bench_shots(bool hugging) {
  std::vector<Segment> shots;
  Lcg rng{11};
  const double half_x = hugging ? 35.0 : 80.0;
  const double half_y = hugging ? 25.0 : 60.0;
  const double half_z = hugging ? 205.0 : 260.0;
  for (size_t i = 0; i < kSegments; ++i) {
    const Vec3 p0{rng.next(-half_x, half_x), rng.next(-half_y, half_y), rng.next(-half_z, half_z)};
    const Vec3 dir{rng.next(-1.0, 1.0), rng.next(-1.0, 1.0), rng.next(-1.0, 1.0)};
    shots.push_back({p0, vadd(p0, vscale(dir, rng.next(5.0, 40.0)))});
  }
  return shots;
}

// Turret sight lines: from points on the hull to targets up to 1.5 km away.
std::vector<Segment> bench_sight_lines() {
  std::vector<Segment> lines;
  Lcg rng{13};
  for (size_t i = 0; i < kSegments; ++i) {
    const Vec3 a{rng.next(-20.0, 20.0), rng.next(-10.0, 15.0), rng.next(-190.0, 190.0)};
    const Vec3 b{rng.next(-1500.0, 1500.0), rng.next(-1500.0, 1500.0), rng.next(-1500.0, 1500.0)};
    lines.push_back({a, b});
  }
  return lines;
}

void check_no_allocation(benchmark::State& state, size_t before) {
  if (allocation_count() != before) state.SkipWithError("the hit tests allocated");
}

// What the step does per shot and capital: every hit block, keeping the earliest entry. Argument
// 0: shots scattered around the hull; 1: shots hugging it.
void BM_SegmentVsHullBlock(benchmark::State& state) {
  const CapitalDef capital = bench_capital();
  const std::vector<Segment> shots = bench_shots(state.range(0) != 0);
  const size_t before = allocation_count();
  size_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const Segment& s : shots) {
      double earliest = 2.0;
      for (const HullBlock& block : capital.hit_blocks) {
        const SegmentHit hit = segment_vs_hull_block(block, s.p0, s.p1);
        if (hit.hit && hit.t < earliest) earliest = hit.t;
      }
      hits += earliest <= 1.0 ? 1 : 0;
      benchmark::DoNotOptimize(earliest);
    }
  }
  check_no_allocation(state, before);
  state.counters["shots_hit"] = static_cast<double>(hits);
  state.counters["per_block_test"] = benchmark::Counter(static_cast<double>(kBlocks * kSegments),
                                                        benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_SegmentVsHullBlock)->Arg(0)->Arg(1);

void BM_ClearOfHullBlocks(benchmark::State& state) {
  const CapitalDef capital = bench_capital();
  const std::vector<Segment> lines = bench_sight_lines();
  const size_t before = allocation_count();
  size_t clear = 0;
  for (auto _ : state) {
    clear = 0;
    for (const Segment& s : lines) clear += clear_of_hull_blocks(capital, s.p0, s.p1) ? 1 : 0;
    benchmark::DoNotOptimize(clear);
  }
  check_no_allocation(state, before);
  state.counters["clear"] = static_cast<double>(clear);
  state.counters["per_line"] = benchmark::Counter(static_cast<double>(kSegments),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}
BENCHMARK(BM_ClearOfHullBlocks);

// A busy map: 64 spheres and 16 capsules, the shots limited by a ship hit halfway along.
void BM_SegmentHitsSpheres(benchmark::State& state) {
  Lcg rng{17};
  std::vector<ObstacleSphere> spheres;
  for (int i = 0; i < 64; ++i) {
    spheres.push_back({{rng.next(-300.0, 300.0), rng.next(-60.0, 60.0), rng.next(-300.0, 300.0)}, rng.next(2.0, 20.0)});
  }
  std::vector<ObstacleCapsule> capsules;
  for (int i = 0; i < 16; ++i) {
    const Vec3 a{rng.next(-300.0, 300.0), rng.next(-60.0, 60.0), rng.next(-300.0, 300.0)};
    capsules.push_back({a, vadd(a, Vec3{rng.next(-40.0, 40.0), rng.next(-40.0, 40.0), rng.next(-40.0, 40.0)}),
                        rng.next(1.0, 8.0)});
  }
  std::vector<Segment> shots;
  for (size_t i = 0; i < kSegments; ++i) {
    const Vec3 p0{rng.next(-300.0, 300.0), rng.next(-60.0, 60.0), rng.next(-300.0, 300.0)};
    shots.push_back({p0, vadd(p0, Vec3{rng.next(-20.0, 20.0), rng.next(-20.0, 20.0), rng.next(-20.0, 20.0)})});
  }
  const size_t before = allocation_count();
  size_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const Segment& s : shots) hits += segment_hits_spheres(spheres, capsules, s.p0, s.p1, 0.5) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
  }
  check_no_allocation(state, before);
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["per_shot"] = benchmark::Counter(static_cast<double>(kSegments),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}
BENCHMARK(BM_SegmentHitsSpheres);

}  // namespace

BENCHMARK_MAIN();
