/*
 * Carries out the editor's changes on `MapEditor::map` and keeps its undo list. Each changing
 * operation first checks that the kind and index name a real item, then calls `record_map_edit` to
 * snapshot the map, and only then writes the clamped value. This order keeps a refused edit out of
 * the undo list and lets undo restore the state from before the change. Keyed edits merge into one
 * step while they repeat, and `undo_map_edit` clears the key so the next edit starts fresh.
 * `pick_map_item` and `map_warnings` only read a `MapDef`.
 */
#include "hv_sim/editor/map_editor.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <fmt/format.h>

namespace hv::sim {
namespace {

using Position = std::array<double, 3>;

// The item's position, or null when the index names nothing.
Position* map_editor_position(MapDef& map, MapItemKind kind, size_t index) {
  switch (kind) {
    case MapItemKind::spawn_point:
      return index < map.spawn_points.size() ? &map.spawn_points[index].position : nullptr;
    case MapItemKind::object:
      return index < map.objects.size() ? &map.objects[index].position : nullptr;
    case MapItemKind::capital:
      return index < map.capitals.size() ? &map.capitals[index].position : nullptr;
  }
  // Reached only by a kind outside the enum's three values.
  return nullptr;
}

// The item's heading: spawn points and capitals have one, objects do not.
double* map_editor_facing(MapDef& map, MapItemKind kind, size_t index) {
  if (kind == MapItemKind::spawn_point && index < map.spawn_points.size()) return &map.spawn_points[index].facing_deg;
  if (kind == MapItemKind::capital && index < map.capitals.size()) return &map.capitals[index].facing_deg;
  return nullptr;
}

void clamp_to_edit_extent(Position& p) {
  // Each coordinate is clamped on its own: x 70000 becomes 50000 and z -60000 becomes -50000.
  for (double& c : p) c = std::clamp(c, -kMapEditExtentM, kMapEditExtentM);
}

MapEditKey keyed_edit(std::string_view field, MapItemKind kind, size_t index) {
  return MapEditKey{std::string(field), kind, index};
}

// Operations that always start a new step carry no kind.
MapEditKey unkeyed_edit(std::string_view field) { return MapEditKey{std::string(field), std::nullopt, 0}; }

bool continues_run(const std::optional<MapEditKey>& last, const MapEditKey& key) {
  // Both keys must carry a kind, so an unkeyed edit neither continues a run nor is continued.
  // Example: a drag of object 3 sends many "move" keys for object 3 and takes one snapshot; a
  // "move" of object 4, or a "height" of object 3, starts a new step.
  return key.kind && last && last->kind && last->field == key.field && *last->kind == *key.kind &&
         last->index == key.index;
}

// Height (y) plays no part, since picking looks down on the x-z plane.
double horizontal_distance(const Position& p, double x, double z) {
  const double dx = p[0] - x;
  const double dz = p[2] - z;
  return std::sqrt(dx * dx + dz * dz);
}

// Strictly inside the play box: a position on a face is outside.
bool inside_bounds(const Bounds& b, const Position& p) {
  // The box is centred on the origin, with width along x, depth along z and height along y.
  // Example: width 2000 with x = 1000 leaves a margin of 0, which counts as outside.
  return std::min({b.width_m / 2 - std::fabs(p[0]), b.depth_m / 2 - std::fabs(p[2]), b.height_m / 2 - std::fabs(p[1])}) >
         0.0;
}

// An object's centre this close to a spawn point, beyond its radius, still crowds the point.
constexpr double kSpawnClearanceM = 30.0;

}  // namespace

MapEditor new_map_editor(std::string_view name) {
  MapDef map;
  map.schema_version = 1;
  map.name = std::string(name);
  map.spawn_points = {SpawnPoint{{-1000.0, 0.0, 0.0}, 270.0, 0}, SpawnPoint{{1000.0, 0.0, 0.0}, 90.0, 0}};
  return map_editor_from_map(std::move(map));
}

MapEditor map_editor_from_map(MapDef map) {
  MapEditor editor;
  // Copied into `saved` before `map` takes the moved value, so both start equal and a fresh editor
  // reports nothing unsaved.
  editor.saved = map;
  editor.map = std::move(map);
  return editor;
}

bool map_edit_unsaved(const MapEditor& editor) { return !(editor.map == editor.saved); }

void record_map_edit(MapEditor& editor, const MapEditKey& key) {
  if (continues_run(editor.last_key, key)) return;
  editor.last_key = key;
  // Example: the 100th snapshot still fits; from then on each new step drops the oldest and the
  // count stays at 100.
  if (editor.undo.size() < kMapUndoLimit) {
    editor.undo.push_back(editor.map);
    return;
  }
  // The oldest snapshot goes; copying into it reuses its lists' storage instead of allocating anew.
  MapDef reused = std::move(editor.undo.front());
  editor.undo.pop_front();
  reused = editor.map;
  editor.undo.push_back(std::move(reused));
}

bool undo_map_edit(MapEditor& editor) {
  if (editor.undo.empty()) return false;
  editor.map = std::move(editor.undo.back());
  editor.undo.pop_back();
  // The snapshot that began the last run has been used, so the next edit must take a new one even
  // if it repeats the same key.
  editor.last_key.reset();
  return true;
}

MapItemRef add_map_object_at(MapEditor& editor, MapPlaceKind kind, double x, double z) {
  record_map_edit(editor, unkeyed_edit("add"));
  MapDef& map = editor.map;
  const Position at{x, 0.0, z};
  auto add_object = [&](MapObjectKind object_kind, double radius_m) {
    MapObject object;
    object.kind = object_kind;
    object.position = at;
    object.radius_m = radius_m;
    map.objects.push_back(std::move(object));
    return MapItemRef{MapItemKind::object, map.objects.size() - 1};
  };
  switch (kind) {
    case MapPlaceKind::asteroid:
      return add_object(MapObjectKind::asteroid, 60.0);
    case MapPlaceKind::debris:
      return add_object(MapObjectKind::debris, 15.0);
    case MapPlaceKind::station:
      return add_object(MapObjectKind::station, 120.0);
    case MapPlaceKind::spawn_point:
      map.spawn_points.push_back(SpawnPoint{at, 0.0, 0});
      return MapItemRef{MapItemKind::spawn_point, map.spawn_points.size() - 1};
    case MapPlaceKind::capital:
      // A capital falls through to here and starts as a frigate on team 1, since a capital always
      // needs a side.
      break;
  }
  CapitalSpawn capital;
  capital.ship = "frigate";
  capital.team = 1;
  capital.position = at;
  map.capitals.push_back(std::move(capital));
  return MapItemRef{MapItemKind::capital, map.capitals.size() - 1};
}

std::expected<void, std::string> delete_map_object(MapEditor& editor, MapItemKind kind, size_t index) {
  // An index that names nothing is no error: the call succeeds and changes nothing.
  if (!map_editor_position(editor.map, kind, index)) return {};
  // Three spawn points may drop to two, but two may not drop to one.
  if (kind == MapItemKind::spawn_point && editor.map.spawn_points.size() < 3)
    return std::unexpected(std::string("a map needs at least two spawn points"));
  // Recorded only after both checks, so a refused delete leaves no undo step.
  record_map_edit(editor, unkeyed_edit("delete"));
  MapDef& map = editor.map;
  // Later items move down one place, so a held `MapItemRef` past the deleted index now points one
  // item further on.
  auto erase_at = [index](auto& list) { list.erase(list.begin() + static_cast<std::ptrdiff_t>(index)); };
  switch (kind) {
    case MapItemKind::spawn_point:
      erase_at(map.spawn_points);
      break;
    case MapItemKind::object:
      erase_at(map.objects);
      break;
    case MapItemKind::capital:
      erase_at(map.capitals);
      break;
  }
  return {};
}

void move_map_item(MapEditor& editor, MapItemKind kind, size_t index, double x, double z) {
  if (!map_editor_position(editor.map, kind, index)) return;
  record_map_edit(editor, keyed_edit("move", kind, index));
  Position& p = *map_editor_position(editor.map, kind, index);
  p[0] = x;
  p[2] = z;
  clamp_to_edit_extent(p);
}

void set_map_item_height(MapEditor& editor, MapItemKind kind, size_t index, double y) {
  if (!map_editor_position(editor.map, kind, index)) return;
  record_map_edit(editor, keyed_edit("height", kind, index));
  Position& p = *map_editor_position(editor.map, kind, index);
  p[1] = y;
  clamp_to_edit_extent(p);
}

double wrap_facing_deg(double degrees) {
  // `std::fmod` keeps the sign of its first argument: -90 gives -90, which is lifted to 270, and
  // 725 gives 5.
  double r = std::fmod(degrees, 360.0);
  if (r < 0.0) r += 360.0;
  // A tiny negative heading wraps to 360 itself once rounded; 0 keeps headings below 360. Adding
  // +0 also turns -0 into 0.
  if (r >= 360.0) r = 0.0;
  return r + 0.0;
}

void set_map_item_facing(MapEditor& editor, MapItemKind kind, size_t index, double degrees) {
  // Objects have no heading, so for them this returns before any undo step.
  if (!map_editor_facing(editor.map, kind, index)) return;
  record_map_edit(editor, keyed_edit("facing", kind, index));
  *map_editor_facing(editor.map, kind, index) = wrap_facing_deg(degrees);
}

void set_map_object_radius(MapEditor& editor, size_t index, double metres) {
  if (index >= editor.map.objects.size()) return;
  record_map_edit(editor, keyed_edit("radius", MapItemKind::object, index));
  // Example: 0.2 becomes 1 and 8000 becomes 5000.
  editor.map.objects[index].radius_m = std::clamp(metres, kMapEditMinRadiusM, kMapEditMaxRadiusM);
}

void set_map_item_team(MapEditor& editor, MapItemKind kind, size_t index, uint8_t team) {
  MapDef& map = editor.map;
  if (kind == MapItemKind::spawn_point && index < map.spawn_points.size()) {
    record_map_edit(editor, keyed_edit("team", kind, index));
    // Example: team 9 becomes 4, and team 0 stays 0.
    map.spawn_points[index].team = std::min(team, kMapEditMaxTeam);
  } else if (kind == MapItemKind::capital && index < map.capitals.size()) {
    record_map_edit(editor, keyed_edit("team", kind, index));
    // A capital always belongs to a side.
    map.capitals[index].team = team == 0 ? uint8_t{1} : std::min(team, kMapEditMaxTeam);
  }
}

void set_capital_ship(MapEditor& editor, size_t index, std::string_view ship) {
  if (index >= editor.map.capitals.size()) return;
  // Unkeyed, so every call is its own undo step, even for the same capital.
  record_map_edit(editor, unkeyed_edit("ship"));
  editor.map.capitals[index].ship = std::string(ship);
}

std::optional<MapItemRef> pick_map_item(const MapDef& map, double x, double z, double pick_radius) {
  std::optional<MapItemRef> best;
  double best_score = 0.0;
  auto offer = [&](MapItemKind kind, size_t index, double score) {
    // The strict < keeps the earlier candidate on equal scores: objects are offered before spawn
    // points and capitals, and lower indices first.
    if (!best || score < best_score) {
      best = MapItemRef{kind, index};
      best_score = score;
    }
  };
  // Small objects win over large ones around the same point; a marker wins over the object it
  // sits in only when the pointer is close to it.
  for (size_t k = 0; k < map.objects.size(); ++k) {
    const MapObject& o = map.objects[k];
    const double d = horizontal_distance(o.position, x, z);
    // An object is in reach within its own radius or the pointer's, whichever is larger. Adding 1%
    // of its radius lets the smaller of two objects win near the same point. Example: a pointer at
    // the centre of an asteroid of radius 60 scores 0.6.
    if (std::max(o.radius_m, pick_radius) >= d) offer(MapItemKind::object, k, o.radius_m * 0.01 + d);
  }
  for (size_t k = 0; k < map.spawn_points.size(); ++k) {
    const double d = horizontal_distance(map.spawn_points[k].position, x, z);
    // Example with pick_radius 20: a spawn point 0.3 m from that asteroid's centre scores 0.5 and
    // wins; at 5 m it scores 5.2 and loses.
    if (pick_radius >= d) offer(MapItemKind::spawn_point, k, d + pick_radius * 0.01);
  }
  for (size_t k = 0; k < map.capitals.size(); ++k) {
    const double d = horizontal_distance(map.capitals[k].position, x, z);
    if (pick_radius >= d) offer(MapItemKind::capital, k, d + pick_radius * 0.01);
  }
  return best;
}

std::vector<std::string> map_warnings(const MapDef& map) {
  std::vector<std::string> out;
  for (size_t n = 0; n < map.spawn_points.size(); ++n) {
    const Position& p = map.spawn_points[n].position;
    // Without bounds no out-of-area warning is made, but the crowding check below still runs.
    if (map.bounds && !inside_bounds(*map.bounds, p)) out.push_back(fmt::format("spawn point {} is outside the play area", n + 1));
    for (size_t m = 0; m < map.objects.size(); ++m) {
      const Position& c = map.objects[m].position;
      const double dx = p[0] - c[0];
      const double dy = p[1] - c[1];
      const double dz = p[2] - c[2];
      const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
      // Uses full 3D distance, unlike picking. Example: an asteroid of radius 60 crowds a spawn
      // point 80 m away, since 60 + 30 = 90 exceeds 80.
      if (map.objects[m].radius_m + kSpawnClearanceM > d)
        out.push_back(fmt::format("spawn point {} is inside object {}", n + 1, m + 1));
    }
  }
  // The remaining checks concern only the play area.
  if (!map.bounds) return out;
  for (size_t k = 0; k < map.capitals.size(); ++k) {
    if (!inside_bounds(*map.bounds, map.capitals[k].position))
      out.push_back(fmt::format("capital ship {} is outside the play area", k + 1));
  }
  for (size_t m = 0; m < map.objects.size(); ++m) {
    if (!inside_bounds(*map.bounds, map.objects[m].position))
      out.push_back(fmt::format("object {} is outside the play area", m + 1));
  }
  return out;
}

}  // namespace hv::sim
