// The map queries that run every simulation step or every client frame. Each section measures one
// query over a workload shaped like a real match; the counter "ns_per_call" is the figure to hold
// against the query's budget.
//
//   cover_cloud_segment_density  <= 4 ns   (64 clouds over every ordered pair of 64 ships)
//   wreck_pose_at                < 100 ns
//   load_heightfield_2049        < 150 ms  (the largest heightfield a terrain map may name, with and
//                                           without splat bytes)
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "hv_sim/map_cover.hpp"
#include "hv_sim/map_wreck.hpp"
#include "hv_sim/terrain.hpp"

namespace {

using hv::sim::CoverCloud;
using Vec = std::array<double, 3>;

// A small fixed generator, so every run measures the same scene.
struct Lcg {
  uint64_t s;
  double next(double lo, double hi) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return lo + (hi - lo) * static_cast<double>(s >> 11) * 0x1p-53;
  }
};

// Time per call: the reciprocal rate of `calls` per iteration, shown in nanoseconds.
benchmark::Counter per_call(double calls) {
  return benchmark::Counter(calls, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
                            benchmark::Counter::kIs1000);
}

// ---- cover clouds ----

// 64 clouds and 64 ships spread through a 6 km play box, measured the way the simulation asks:
// for every ordered pair of ships, the densest cloud on the sight line between them. The line
// crosses some clouds, grazes others and misses most, as in a cover map.
void BM_cover_cloud_segment_density(benchmark::State& state) {
  Lcg rng{42};
  std::vector<CoverCloud> clouds(64);
  for (CoverCloud& c : clouds) {
    c.position = {rng.next(-3000, 3000), rng.next(-1000, 1000), rng.next(-3000, 3000)};
    c.radius_m = rng.next(100, 900);
    c.squash = rng.next(0.2, 1.0);
  }
  std::vector<Vec> ships(64);
  for (Vec& p : ships) p = {rng.next(-3000, 3000), rng.next(-1000, 1000), rng.next(-3000, 3000)};

  const double calls = static_cast<double>(clouds.size() * ships.size() * (ships.size() - 1));
  for (auto _ : state) {
    double hidden = 0;
    for (size_t i = 0; i < ships.size(); ++i) {
      for (size_t j = 0; j < ships.size(); ++j) {
        if (i == j) continue;
        double densest = 0;
        for (const CoverCloud& c : clouds) {
          const double d = hv::sim::cover_cloud_segment_density(c, ships[i], ships[j]);
          densest = d > densest ? d : densest;
        }
        hidden += densest;
      }
    }
    benchmark::DoNotOptimize(hidden);
  }
  state.counters["calls"] = calls;
  state.counters["ns_per_call"] = per_call(calls);
}
BENCHMARK(BM_cover_cloud_segment_density)->Unit(benchmark::kMicrosecond);

// ---- the orbiting wreck ----

void BM_wreck_pose_at(benchmark::State& state) {
  hv::sim::WreckDef wreck;
  wreck.orbit_centre = {100, -50, 300};
  wreck.orbit_radius_m = 1400;
  wreck.phase_deg = 33;
  wreck.tilt_deg = 17;
  double t = 0;
  for (auto _ : state) {
    const hv::sim::WreckPose pose = hv::sim::wreck_pose_at(wreck, t);
    benchmark::DoNotOptimize(pose);
    t += 1.0 / 60.0;
  }
  state.counters["ns_per_call"] = per_call(1.0);
}
BENCHMARK(BM_wreck_pose_at);

// ---- terrain heightfields ----

constexpr uint32_t kHeightfieldSide = 2049;

hv::sim::TerrainDef largest_terrain() {
  hv::sim::TerrainDef def;
  def.heightfield = "bench.hvhf";
  def.columns = kHeightfieldSide;
  def.rows = kHeightfieldSide;
  def.cell_m = 5.0;
  def.origin = {-5120.0, -800.0, -5120.0};
  def.height_scale_m = 1600.0;
  return def;
}

// Rolling ground with every slope from flat to steep, so the surface pass does real work.
std::vector<uint8_t> heightfield_file(bool splat) {
  const size_t n = size_t{kHeightfieldSide} * kHeightfieldSide;
  std::vector<uint8_t> out = {'H', 'V', 'H', 'F', 1, 0, static_cast<uint8_t>(splat ? 1 : 0), 0};
  for (uint32_t v : {kHeightfieldSide, kHeightfieldSide}) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
  }
  out.resize(hv::sim::kHeightfieldHeaderBytes, 0);
  out.reserve(hv::sim::heightfield_bytes(n, splat));
  Lcg rng{7};
  for (uint32_t r = 0; r < kHeightfieldSide; ++r) {
    for (uint32_t c = 0; c < kHeightfieldSide; ++c) {
      const uint32_t base = ((c * 37u) ^ (r * 53u)) & 0x7fffu;
      const auto sample = static_cast<uint16_t>(base + (r * c) % 20000u + static_cast<uint32_t>(rng.next(0, 16)));
      out.push_back(static_cast<uint8_t>(sample));
      out.push_back(static_cast<uint8_t>(sample >> 8));
    }
  }
  if (splat) {
    for (size_t i = 0; i < 4 * n; ++i) out.push_back(static_cast<uint8_t>(i * 7));
  }
  return out;
}

// The file is written once per run into a private temporary folder and removed at the end.
class HeightfieldFile {
 public:
  explicit HeightfieldFile(bool splat) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "hv_map_bench_XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return;
    dir_ = tmpl;
    path_ = dir_ / "bench.hvhf";
    const std::vector<uint8_t> bytes = heightfield_file(splat);
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ~HeightfieldFile() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path path_;
};

// From the file, as a terrain map's load does: the size check, the bounded read and the build.
// Without splat the slope and curvature of every sample are derived; with it 25 MB are read and
// kept as they stand.
void BM_load_heightfield_2049(benchmark::State& state) {
  const bool splat = state.range(0) != 0;
  const HeightfieldFile file(splat);
  const hv::sim::TerrainDef def = largest_terrain();
  for (auto _ : state) {
    auto terrain = hv::sim::load_terrain(file.path(), def);
    if (!terrain) {
      state.SkipWithError(terrain.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(terrain->surface.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(hv::sim::heightfield_bytes(uint64_t{kHeightfieldSide} *
                                                                              kHeightfieldSide, splat)));
}
BENCHMARK(BM_load_heightfield_2049)->ArgName("splat")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same from bytes in memory: the checks and the build alone, without the file system.
void BM_parse_heightfield_2049(benchmark::State& state) {
  const bool splat = state.range(0) != 0;
  const std::vector<uint8_t> bytes = heightfield_file(splat);
  const hv::sim::TerrainDef def = largest_terrain();
  for (auto _ : state) {
    auto terrain = hv::sim::parse_heightfield(bytes, def);
    if (!terrain) {
      state.SkipWithError(terrain.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(terrain->surface.data());
  }
}
BENCHMARK(BM_parse_heightfield_2049)->ArgName("splat")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
