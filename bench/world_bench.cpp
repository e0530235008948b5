// The crack world's meshes, built once per crack map load: moon_gap's two moons (259,200 vertices,
// each corner shaded with nine crater cells and two noise octaves), its columns, mounds and vents.
// Target: within 150 ms.
// Habitat world visuals. The drum mesh is built once per map load behind the loading card: a
// 24 km drum with 12 tubes, 200 hills, a river and 4 lakes within 1.0 s (every ring sample is
// computed once and emitted as six vertices). The field-plot lookup runs per vertex and per
// decoration: within 100 ns. The CPU part of green_drum's map change within 3 s. The hedges,
// trees and structures of that 24 km drum add at most 0.3 s to its build. A frame of habitat life
// (40 bird flocks of 20, 20 sheep flocks of 30, 64 raining clouds, the rain and cloud level at
// the eye) within 0.3 ms, into lists kept from frame to frame.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/alloc_counter.hpp"
#include "hv_client/game/habitat_placement.hpp"
#include "hv_client/game/habitat_scene.hpp"
#include "hv_client/render/frame.hpp"
#include "hv_client/mesh/habitat_structures.hpp"
#include "hv_client/mesh/crack_mesh.hpp"
#include "hv_client/mesh/habitat_layout.hpp"
#include "hv_client/mesh/habitat_mesh.hpp"
#include "hv_client/render/chunked_terrain.hpp"
#include "hv_sim/maps/habitat.hpp"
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

hv::sim::HabitatDef big_drum() {
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> along(-11000, 11000), round(0, 360), height(40, 700), size(150, 900);
  std::bernoulli_distribution sharp(0.3);
  hv::sim::HabitatDef h;
  h.radius_m = 3200.0;
  h.length_m = 24000.0;
  h.spine_radius_m = 80.0;
  h.tubes.offset_m = 1500.0;
  h.tubes.radius_m = 30.0;
  for (int k = 0; k < 12; ++k) h.tubes.angles_deg.push_back(30.0 * k);
  for (int k = 0; k < 200; ++k) h.bumps.push_back({along(rng), round(rng), height(rng), size(rng), sharp(rng)});
  h.river = hv::sim::RiverDef{120.0, 35.0, 2600.0, 30.0, 45.0, 30.0};
  for (int k = 0; k < 4; ++k) h.lakes.push_back({along(rng), round(rng), 250.0});
  return h;
}

void habitat_mesh_build_24km(benchmark::State& state) {
  const hv::sim::HabitatDef h = big_drum();
  for (auto _ : state) {
    hv::client::HabitatMesh mesh = hv::client::habitat_mesh_build(h);
    benchmark::DoNotOptimize(mesh.ground.data());
  }
}
BENCHMARK(habitat_mesh_build_24km)->Unit(benchmark::kMillisecond)->Iterations(3);

// The CPU side of green_drum's map change: the map read, its farmsteads and villages placed, the
// drum built and its ground cut into terrain chunks (the uploads left out). Within 3 s on 2 cores.
void green_drum_map_build(benchmark::State& state) {
  for (auto _ : state) {
    auto map = hv::sim::load_map(hv::bench::data_dir, std::nullopt, "green_drum");
    if (!map || !map->habitat) {
      state.SkipWithError("green_drum does not load");
      return;
    }
    benchmark::DoNotOptimize(hv::client::habitat_settlements(*map->habitat).data());
    const hv::client::HabitatMesh mesh = hv::client::habitat_mesh_build(*map->habitat);
    hv::client::ChunkedTerrain t = hv::client::build_chunked_terrain(mesh.ground, hv::client::default_chunk_lod_params());
    benchmark::DoNotOptimize(t.indices.data());
  }
}
BENCHMARK(green_drum_map_build)->Unit(benchmark::kMillisecond)->Iterations(3);

hv::sim::HabitatDef detailed_big_drum() {
  hv::sim::HabitatDef h = big_drum();
  h.ribs = {2600.0, 40.0, 1500.0, -10500.0, 15, 50.0, 137.5};
  for (int k = 0; k < 24; ++k) h.towers.push_back({-11000.0 + 950.0 * k, 15.0 * k, 300.0, 28.0});
  for (int k = 0; k < 8; ++k) h.beams.push_back({{-9000.0 + 2500.0 * k, 2000.0, 0.0}, {-9000.0 + 2500.0 * k, -2000.0, 0.0}, 18.0});
  return h;
}

// The big drum with ribs, towers and beams: what the hedges, trees and structures add to its build.
// Fresh lists each time, as at a map load: the 213 MB they fill are new pages for the kernel to
// hand over, and on a virtual machine that can cost more than the build itself.
void habitat_details_build_24km(benchmark::State& state) {
  const hv::sim::HabitatDef h = detailed_big_drum();
  const std::size_t room =
      hv::client::habitat_hedge_room(hv::client::habitat_hedge_segments(h)) + hv::client::habitat_structure_ground_room(h);
  for (auto _ : state) {
    hv::client::HabitatMesh mesh;
    // Reserved once for both, as the map load's drum build does.
    hv::client::reserve_flat_room(mesh.ground, room);
    hv::client::append_habitat_hedges(h, mesh.ground);
    hv::client::append_habitat_structures(h, mesh);
    benchmark::DoNotOptimize(mesh.ground.data());
    state.counters["vertices"] = static_cast<double>(mesh.ground.size() + mesh.towers.size() + mesh.tube_bodies.size() +
                                                     mesh.lamps.size());
  }
}
BENCHMARK(habitat_details_build_24km)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same build into lists kept from run to run (cleared, their pages already mapped): the
// build's own work, without the kernel's first touch of the memory.
void habitat_details_build_24km_warm(benchmark::State& state) {
  const hv::sim::HabitatDef h = detailed_big_drum();
  hv::client::HabitatMesh mesh;
  hv::client::append_habitat_hedges(h, mesh.ground);
  hv::client::append_habitat_structures(h, mesh);
  for (auto _ : state) {
    mesh.ground.clear();
    mesh.towers.clear();
    mesh.tube_bodies.clear();
    mesh.lamps.clear();
    hv::client::append_habitat_hedges(h, mesh.ground);
    hv::client::append_habitat_structures(h, mesh);
    benchmark::DoNotOptimize(mesh.ground.data());
  }
}
BENCHMARK(habitat_details_build_24km_warm)->Unit(benchmark::kMillisecond)->Iterations(5);

// One frame of habitat life seen from low over the middle of the big drum.
void habitat_life_frame(benchmark::State& state) {
  hv::sim::HabitatDef h = big_drum();
  h.birds = hv::sim::BirdsDef{40, 20};
  h.sheep = hv::sim::SheepDef{20, 30};
  hv::client::HabitatScene scene = hv::client::habitat_scene_new(h);
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> along(-8000, 8000), round(0, 6.283), unit(0, 1);
  for (int k = 0; k < 64; ++k) {
    hv::client::HabitatCloud c;
    c.x0 = along(rng);
    c.theta = round(rng);
    c.distance = 2300.0 + 400.0 * unit(rng);
    c.length = 800.0 + 800.0 * unit(rng);
    c.width = 150.0 + 120.0 * unit(rng);
    c.drift_mps = 4.0;
    c.rain = 0.6 + 1.8 * unit(rng);
    c.seed = static_cast<float>(unit(rng));
    scene.clouds.push_back(c);
  }
  hv::client::habitat_scene_hash_clouds(scene);
  const hv::client::DrumVec eye{0.0, -3000.0, 0.0};
  const std::array<hv::client::DrumVec, 8> ships{{{0, -2900, 0}, {100, -2950, 40}, {-300, -3000, 80}, {500, -2800, -60},
                                                 {900, -2990, 10}, {-900, -2700, 0}, {40, -3050, 30}, {0, 3000, 0}}};
  std::vector<hv::client::MeshInstance> draws;
  std::vector<hv::client::Billboard> billboards;
  double t = 100.0;
  std::size_t drawn = 0;
  const auto frame = [&] {
    draws.clear();
    billboards.clear();
    hv::client::habitat_fauna_instances(scene, h, {1, 2, 3}, 4, eye, t, ships, draws);
    hv::client::habitat_cloud_billboards(scene, eye, t, 0.8, billboards);
    benchmark::DoNotOptimize(hv::client::habitat_rain_at(scene, eye, t));
    benchmark::DoNotOptimize(hv::client::habitat_cloud_level(scene, eye, t));
    drawn = draws.size() + billboards.size();
    t += 1.0 / 60.0;
  };
  // The lists are grown once, as the match view's are kept from frame to frame; a little room
  // to spare for the streaks that come out of the near fade.
  frame();
  billboards.reserve(billboards.size() + 256);
  const std::uint64_t before = hv::bench::allocation_count();
  for (auto _ : state) frame();
  const std::uint64_t allocations = hv::bench::allocation_count() - before;
  state.counters["birds"] = static_cast<double>(scene.birds.size());
  state.counters["sheep"] = static_cast<double>(scene.sheep.size());
  state.counters["drawn"] = static_cast<double>(drawn);
  state.counters["allocs_per_iter"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(habitat_life_frame)->Unit(benchmark::kMicrosecond);

void habitat_plot_lookup(benchmark::State& state) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> along(-12000, 12000), arc(0, 20000);
  std::vector<std::pair<double, double>> points(1024);
  for (auto& p : points) p = {along(rng), arc(rng)};
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& [x, s] = points[i++ & 1023];
    benchmark::DoNotOptimize(hv::client::habitat_plot_at(x, s));
  }
}
BENCHMARK(habitat_plot_lookup);

}  // namespace

BENCHMARK_MAIN();
