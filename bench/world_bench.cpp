// The crack world's meshes, built once per crack map load: moon_gap's two moons (259,200 vertices,
// each corner shaded with nine crater cells and two noise octaves), its columns, mounds and vents.
// Target: within 150 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "hv_client/mesh/crack_mesh.hpp"
#include "hv_client/mesh/surface_noise.hpp"
#include "hv_sim/maps/load.hpp"
#include "hv_sim/maps/map.hpp"

namespace {

hv::sim::CrackDef moon_gap_crack() {
  auto map = hv::sim::load_map(HV_DATA_DIR, std::nullopt, "moon_gap");
  if (!map || !map->crack) {
    std::fprintf(stderr, "moon_gap: %s\n", map ? "no crack" : map.error().c_str());
    std::exit(1);
  }
  return *map->crack;
}

void BM_CrackMeshesOfMoonGap(benchmark::State& state) {
  const hv::sim::CrackDef crack = moon_gap_crack();
  std::size_t vertices = 0;
  for (auto _ : state) {
    const hv::client::CrackMeshLists lists = hv::client::build_crack_moon_mesh(crack);
    vertices = lists[0].size() + lists[1].size() + lists[2].size();
    benchmark::DoNotOptimize(lists.data());
  }
  state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_CrackMeshesOfMoonGap)->Unit(benchmark::kMillisecond);

// One surface shade: eight lattice corners and nine crater cells.
void BM_SurfaceCraterShade(benchmark::State& state) {
  double x = -20000.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hv::client::surface_noise::surface_crater_shade({0.3f, 0.3f, 0.3f}, x, 0.37 * x));
    x = x < 20000.0 ? x + 13.7 : -20000.0;
  }
}
BENCHMARK(BM_SurfaceCraterShade);

}  // namespace

BENCHMARK_MAIN();
