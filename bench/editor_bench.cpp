// The editors' model and saving, on a map of 200 items (120 objects, 60 spawn points, 20 capitals).
//
//   map_edit_run        <= 1 us   (a drag: every call continues one undo step)
//   map_edit_new_step   <= 1 us   (every call starts a step and snapshots the map)
//   ship_slider         <= 1 us
//   map_save_in_memory  <= 5 ms   (write, read back and compare: a save apart from the disk)
//   map_save_to_disk              (the same with the synced write and rename, for reference)
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "hv_sim/editor/map_editor.hpp"
#include "hv_sim/editor/save.hpp"
#include "hv_sim/editor/ship_editor.hpp"
#include "hv_sim/maps/map.hpp"

namespace {

using hv::sim::MapEditor;
using hv::sim::MapItemKind;
using hv::sim::MapPlaceKind;

MapEditor editor_of_200_items() {
  MapEditor e = hv::sim::new_map_editor("Bench Field");
  uint64_t s = 7;
  auto next = [&s] {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(s >> 11) * 0x1p-53 * 8000.0 - 4000.0;
  };
  for (int k = 0; k < 120; ++k) hv::sim::add_map_object_at(e, static_cast<MapPlaceKind>(k % 3), next(), next());
  for (int k = 0; k < 58; ++k) hv::sim::add_map_object_at(e, MapPlaceKind::spawn_point, next(), next());
  for (int k = 0; k < 20; ++k) hv::sim::add_map_object_at(e, MapPlaceKind::capital, next(), next());
  e.map.bounds = hv::sim::Bounds{10000.0, 10000.0, 4000.0, 300.0, 10.0};
  return hv::sim::map_editor_from_map(e.map);
}

void BM_map_edit_run(benchmark::State& state) {
  MapEditor e = editor_of_200_items();
  double x = 0.0;
  for (auto _ : state) {
    hv::sim::move_map_item(e, MapItemKind::object, 17, x, -x);
    x += 0.25;
    benchmark::DoNotOptimize(e.map.objects[17].position);
  }
}
BENCHMARK(BM_map_edit_run);

void BM_map_edit_new_step(benchmark::State& state) {
  MapEditor e = editor_of_200_items();
  double x = 0.0;
  size_t item = 0;
  for (auto _ : state) {
    hv::sim::move_map_item(e, MapItemKind::object, item, x, -x);
    item = (item + 1) % 2;  // alternating items: every call a new step, the oldest dropped
    x += 0.25;
  }
  benchmark::DoNotOptimize(e.undo.size());
}
BENCHMARK(BM_map_edit_new_step);

void BM_ship_slider(benchmark::State& state) {
  hv::sim::ShipDef ship;
  ship.max_speed = 200.0;
  ship.boost_speed = 300.0;
  ship.hit_radius_m = 5.0;
  ship.shield_radius_m = 8.0;
  hv::sim::ShipEditor e = hv::sim::new_ship_editor(ship);
  const auto row = hv::sim::ship_slider_row<&hv::sim::ShipDef::max_speed>("max_speed", 10.0, 400.0, 1.0);
  double v = 10.0;
  for (auto _ : state) {
    hv::sim::set_ship_slider(e, row, v);
    v = v > 400.0 ? 10.0 : v + 1.0;
    benchmark::DoNotOptimize(e.ship.boost_speed);
  }
}
BENCHMARK(BM_ship_slider);

void BM_map_save_in_memory(benchmark::State& state) {
  const MapEditor e = editor_of_200_items();
  for (auto _ : state) {
    const std::string text = hv::sim::write_map_def(e.map);
    auto back = hv::sim::parse_map_def(text);
    bool equal = back && *back == e.map;
    benchmark::DoNotOptimize(equal);
  }
}
BENCHMARK(BM_map_save_in_memory)->Unit(benchmark::kMicrosecond);

void BM_map_save_to_disk(benchmark::State& state) {
  std::string folder = (std::filesystem::temp_directory_path() / "hv_editor_bench_XXXXXX").string();
  if (!::mkdtemp(folder.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  MapEditor e = editor_of_200_items();
  for (auto _ : state) {
    auto saved = hv::sim::save_map_def(e, folder);
    if (!saved) state.SkipWithError(saved.error().c_str());
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_map_save_to_disk)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
