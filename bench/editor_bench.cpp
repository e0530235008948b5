// The editors' model and saving, on a map of 200 items (120 objects, 60 spawn points, 20 capitals).
//
//   map_edit_run        <= 1 us   (a drag: every call continues one undo step)
//   map_edit_new_step   <= 1 us   (every call starts a step and snapshots the map)
//   ship_slider         <= 1 us
//   map_save_in_memory  <= 5 ms   (write, read back and compare: a save apart from the disk)
//   map_save_to_disk              (the same with the synced write and rename, for reference)
//   hull_preview        <= 4 ms   (a 60-box hull, 720 triangles, 80 cells across, both views)
//   hull_preview_drag             (one box edit, the hull built again and both views, for reference)
//   editor_first_entry  <= 150 ms (the shipped catalogue, map and ship lists and the first ship's hull)
//   ship_editor_frame   <= 1 ms   (a whole menu frame of the ship editor: side panel and hull view, a key a frame)
//   map_editor_frame    <= 1 ms   (the same for the map editor and its plan view)
//   ship_editor_shape_frame <= 1 ms (the hull shape section open: budget, part rows, the box outlined)
//   map_editor_200_frame    <= 1 ms (the plan view drawing a map of 200 items, the selection panel open)
#include <benchmark/benchmark.h>

#include "menu_frames.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "hv_client/editor_ui/editor_state.hpp"
#include "hv_client/menu/menu.hpp"
#include "hv_client/mesh_edit/hull_document.hpp"
#include "hv_client/mesh_edit/hull_preview.hpp"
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

// 30 mirrored pairs of boxes of assorted sizes along a fuselage: 60 boxes, 720 triangles.
hv::client::HullDocument hull_of_60_boxes() {
  using hv::client::HullBoxKey;
  auto doc = hv::client::parse_hull_document(R"({"schema_version": 1, "class": "fighter", "id": "bench", "parts": []})");
  for (int k = 0; k < 30; ++k) {
    const hv::client::HullPath box = hv::client::add_hull_box(*doc, true);
    const float at[3] = {0.5f + static_cast<float>(k % 5) * 0.8f, static_cast<float>(k % 3) * 0.6f - 0.6f,
                         static_cast<float>(k) * 0.5f - 7.5f};
    const float half[3] = {0.4f + static_cast<float>(k % 4) * 0.3f, 0.2f + static_cast<float>(k % 3) * 0.15f,
                           0.6f + static_cast<float>(k % 5) * 0.2f};
    for (size_t axis = 0; axis < 3; ++axis) {
      hv::client::set_hull_box_component(*doc, box, HullBoxKey::at, axis, at[axis]);
      hv::client::set_hull_box_component(*doc, box, HullBoxKey::half, axis, half[axis]);
    }
  }
  return *doc;
}

// 80 cells across the hull's longest extent.
float cell_of_80_across(const hv::client::FlatTriangles& tris) {
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  for (const hv::client::FlatVertex& v : tris) {
    for (size_t a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], v.position[a]);
      hi[a] = std::max(hi[a], v.position[a]);
    }
  }
  return std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]}) / 80.0f;
}

void BM_hull_preview(benchmark::State& state) {
  const auto mesh = hv::client::build_hull_mesh(hull_of_60_boxes());
  if (!mesh || mesh->triangles.size() != 720 * 3) {
    state.SkipWithError("the bench hull does not build to 720 triangles");
    return;
  }
  const float cell = cell_of_80_across(mesh->triangles);
  size_t cells = 0;
  for (auto _ : state) {
    const auto top = hv::client::sample_mesh_surface_cells(mesh->triangles, hv::client::HullView::top, cell);
    const auto side = hv::client::sample_mesh_surface_cells(mesh->triangles, hv::client::HullView::side, cell);
    cells = top.size() + side.size();
    benchmark::DoNotOptimize(cells);
  }
  state.counters["cells"] = static_cast<double>(cells);
}
BENCHMARK(BM_hull_preview)->Unit(benchmark::kMicrosecond);

void BM_hull_preview_drag(benchmark::State& state) {
  hv::client::HullDocument doc = hull_of_60_boxes();
  const hv::client::HullPath box{7, 0};
  float x = 1.0f;
  for (auto _ : state) {
    hv::client::set_hull_box_component(doc, box, hv::client::HullBoxKey::at, 0, x);
    x = x > 3.0f ? 1.0f : x + 0.01f;
    const auto mesh = hv::client::build_hull_mesh(doc);
    if (!mesh) {
      state.SkipWithError(mesh.error().c_str());
      return;
    }
    const float cell = cell_of_80_across(mesh->triangles);
    auto top = hv::client::sample_mesh_surface_cells(mesh->triangles, hv::client::HullView::top, cell);
    auto side = hv::client::sample_mesh_surface_cells(mesh->triangles, hv::client::HullView::side, cell);
    benchmark::DoNotOptimize(top.data());
    benchmark::DoNotOptimize(side.data());
  }
}
BENCHMARK(BM_hull_preview_drag)->Unit(benchmark::kMicrosecond);

// A mods folder that does not exist: the editors read the shipped data alone.
std::filesystem::path no_mods_folder() { return std::filesystem::temp_directory_path() / "hv_editor_bench_no_mods"; }

void BM_editor_first_entry(benchmark::State& state) {
  size_t ships = 0;
  for (auto _ : state) {
    hv::client::EditorState s = hv::client::init_editor_state(HV_DATA_DIR, no_mods_folder());
    ships = s.ship_screen.ship_ids.size();
    benchmark::DoNotOptimize(s.ship_screen.hull);
  }
  state.counters["ships"] = static_cast<double>(ships);
}
BENCHMARK(BM_editor_first_entry)->Unit(benchmark::kMillisecond);

// The keys only move the focus, so the hull is built and sampled once, before the timed frames.
template <typename Setup>
void run_editor_frames(benchmark::State& state, uint8_t screen, Setup setup) {
  hv::menu::Menu menu = hv::menu::new_menu(hv::client::ClientSettings{}, hv::client::Profile{}, std::nullopt);
  menu.state.back_stack = {{hv::menu::kScreenMain, 0}, {hv::menu::kScreenEditors, 0}};
  menu.state.screen.id = screen;
  menu.state.editor =
      std::make_shared<hv::client::EditorState>(hv::client::init_editor_state(HV_DATA_DIR, no_mods_folder()));
  setup(*menu.state.editor);
  const std::string_view keys[] = {"Down", "Down", "Up", "Up"};
  hv::bench::run_screen_frames(state, menu, keys, std::nullopt);
}

void BM_ship_editor_frame(benchmark::State& state) {
  run_editor_frames(state, hv::menu::kScreenShipEditor, [](hv::client::EditorState&) {});
}
BENCHMARK(BM_ship_editor_frame)->Unit(benchmark::kMicrosecond);

void BM_map_editor_frame(benchmark::State& state) {
  run_editor_frames(state, hv::menu::kScreenMapEditor, [](hv::client::EditorState&) {});
}
BENCHMARK(BM_map_editor_frame)->Unit(benchmark::kMicrosecond);

void BM_ship_editor_shape_frame(benchmark::State& state) {
  run_editor_frames(state, hv::menu::kScreenShipEditor, [](hv::client::EditorState& e) {
    e.ship_screen.section = static_cast<uint32_t>(hv::client::ShipEditorSection::shape);
  });
}
BENCHMARK(BM_ship_editor_shape_frame)->Unit(benchmark::kMicrosecond);

void BM_map_editor_200_frame(benchmark::State& state) {
  run_editor_frames(state, hv::menu::kScreenMapEditor, [](hv::client::EditorState& e) {
    e.map_screen.editor = editor_of_200_items();
    e.map_screen.view_width_m = 12000.0;  // every item in view
    e.map_screen.section = static_cast<uint32_t>(hv::client::MapEditorSection::selected);
    e.map_screen.selection = hv::sim::MapItemRef{MapItemKind::capital, 3};
  });
}
BENCHMARK(BM_map_editor_200_frame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
