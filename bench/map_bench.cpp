// The map queries that run every simulation step or every client frame. Each section measures one
// query over a workload shaped like a real match; the counter "ns_per_call" is the figure to hold
// against the query's budget.
//
//   cover_cloud_segment_density  <= 4 ns   (64 clouds over every ordered pair of 64 ships)
//   wreck_pose_at                < 100 ns
//   load_heightfield_2049        < 150 ms  (the largest heightfield a terrain map may name, with and
//                                           without splat bytes)
//   segment_hits_indexed         <= 1 us   (500 shots a step against 16000 liners and 64 pylons; the
//                                           plain scan of every sphere is measured beside it)
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <array>
#include <cstdint>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "hv_sim/world/hull_hits.hpp"
#include "hv_sim/maps/map.hpp"
#include "hv_sim/maps/cover.hpp"
#include "hv_sim/maps/placement.hpp"
#include "hv_sim/maps/wreck.hpp"
#include "hv_sim/maps/obstacle_index.hpp"
#include "hv_sim/maps/heightfield.hpp"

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

// ---- obstacle spheres ----

// The heaviest map the rules allow: 16000 liners lining 40 hollow stations, scattered rocks, and
// 64 pylons in four fences, through a 12 km play box.
struct Station {
  Vec centre;
  double shell_m;
};

struct ObstacleScene {
  std::vector<hv::sim::ObstacleSphere> spheres;
  std::vector<Station> stations;
};

ObstacleScene obstacle_scene() {
  Lcg rng{99};
  hv::sim::MapDef map;
  ObstacleScene scene;
  for (int s = 0; s < 40; ++s) {
    const Vec c{rng.next(-5000, 5000), rng.next(-1200, 1200), rng.next(-5000, 5000)};
    const double shell = rng.next(200, 500);
    scene.stations.push_back({c, shell});
    for (int k = 0; k < 400; ++k) {
      // Even points over the shell: a height and an angle each drawn uniformly.
      const double y = rng.next(-1, 1);
      const double a = rng.next(0, 6.283185307179586);
      const double ring = std::sqrt(1 - y * y);
      hv::sim::Liner liner;
      liner.position = {c[0] + shell * ring * std::cos(a), c[1] + shell * y, c[2] + shell * ring * std::sin(a)};
      liner.radius_m = rng.next(15, 40);
      map.liners.push_back(liner);
    }
  }
  for (int k = 0; k < 300; ++k) {
    hv::sim::MapObject rock;
    rock.position = {rng.next(-6000, 6000), rng.next(-1500, 1500), rng.next(-6000, 6000)};
    rock.radius_m = rng.next(10, 120);
    map.objects.push_back(rock);
  }
  for (int fence = 0; fence < 4; ++fence) {
    const Vec start{rng.next(-5000, 5000), rng.next(-500, 500), rng.next(-5000, 5000)};
    for (int k = 0; k < 16; ++k) {
      hv::sim::PylonDef pylon;
      pylon.position = {start[0] + 300.0 * k, start[1] + rng.next(-50, 50), start[2] + rng.next(-80, 80)};
      pylon.height_m = rng.next(300, 1500);
      pylon.thickness_m = rng.next(8, 40);
      map.pylons.push_back(pylon);
    }
  }
  scene.spheres = hv::sim::map_obstacle_spheres(map);
  return scene;
}

struct Shot {
  Vec p0, p1;
  std::optional<double> limit;
};

Vec unit(Vec v) {
  const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) + 1e-9;
  return {v[0] / len, v[1] / len, v[2] / len};
}

// One step's 500 shots, each moving 5 to 40 m: half fired in the thick of a station's lining
// (within 40 m of it, where the tree has the most spheres to offer), half anywhere in the box;
// every fourth limited by a ship struck halfway along.
std::vector<Shot> step_shots(const ObstacleScene& scene) {
  Lcg rng{5};
  std::vector<Shot> shots;
  for (int k = 0; k < 500; ++k) {
    Vec p0{rng.next(-6000, 6000), rng.next(-1500, 1500), rng.next(-6000, 6000)};
    if (k % 2 == 0) {
      const Station& s = scene.stations[static_cast<size_t>(rng.next(0, 40))];
      const Vec out = unit({rng.next(-1, 1), rng.next(-1, 1), rng.next(-1, 1)});
      const double r = s.shell_m + rng.next(-40, 40);
      p0 = {s.centre[0] + out[0] * r, s.centre[1] + out[1] * r, s.centre[2] + out[2] * r};
    }
    const Vec dir = unit({rng.next(-1, 1), rng.next(-1, 1), rng.next(-1, 1)});
    const double travel = rng.next(5, 40);
    const Vec p1{p0[0] + dir[0] * travel, p0[1] + dir[1] * travel, p0[2] + dir[2] * travel};
    shots.push_back({p0, p1, k % 4 == 3 ? std::optional<double>(0.5) : std::nullopt});
  }
  return shots;
}

// Per query through the tree; "hits" shows the workload is not trivially empty, and must equal
// the scan's.
void BM_segment_hits_indexed(benchmark::State& state) {
  const ObstacleScene scene = obstacle_scene();
  const hv::sim::ObstacleIndex index(scene.spheres);
  const std::vector<Shot> shots = step_shots(scene);
  size_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const Shot& s : shots) hits += hv::sim::segment_hits_indexed(index, {}, s.p0, s.p1, s.limit) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
  }
  state.counters["spheres"] = static_cast<double>(scene.spheres.size());
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["ns_per_call"] = per_call(static_cast<double>(shots.size()));
}
BENCHMARK(BM_segment_hits_indexed)->Unit(benchmark::kMicrosecond);

// The same queries scanning every sphere: what the tree saves.
void BM_segment_hits_scan(benchmark::State& state) {
  const ObstacleScene scene = obstacle_scene();
  const std::vector<Shot> shots = step_shots(scene);
  size_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const Shot& s : shots) hits += hv::sim::segment_hits_spheres(scene.spheres, {}, s.p0, s.p1, s.limit) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
  }
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["ns_per_call"] = per_call(static_cast<double>(shots.size()));
}
BENCHMARK(BM_segment_hits_scan)->Unit(benchmark::kMillisecond);

// Building the tree, once per map.
void BM_obstacle_index_build(benchmark::State& state) {
  const ObstacleScene scene = obstacle_scene();
  for (auto _ : state) {
    const hv::sim::ObstacleIndex index(scene.spheres);
    benchmark::DoNotOptimize(index.size());
  }
  state.counters["spheres"] = static_cast<double>(scene.spheres.size());
}
BENCHMARK(BM_obstacle_index_build)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
