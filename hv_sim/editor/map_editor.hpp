// The map editor's model: one `MapDef` under edit, the copy last loaded or saved, and the undo
// snapshots. Every change to the map's items (spawn points, objects, capital ships) goes through
// the operations here; each records an undo step first, and a run of edits to one field of one item
// (a drag, a slider slide) collapses into one step. The map's name and bounds are edited directly
// by the screen, without undo steps.
//
// Operations clamp what they are given instead of refusing it; an index that names nothing, or an
// item kind an operation does not apply to, leaves the map and the undo list untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_sim/maps/map.hpp"

namespace hv::sim {

enum class MapItemKind : uint8_t { spawn_point = 0, object = 1, capital = 2 };

// An item of the map: its kind and its place in `spawn_points`, `objects` or `capitals`.
struct MapItemRef {
  MapItemKind kind = MapItemKind::spawn_point;
  size_t index = 0;

  bool operator==(const MapItemRef&) const = default;
};

// What a placement creates.
enum class MapPlaceKind : uint8_t { asteroid = 0, debris = 1, station = 2, spawn_point = 3, capital = 4 };

// The field an edit changes, and of which item. A key without a kind never continues a run.
struct MapEditKey {
  std::string field;
  std::optional<MapItemKind> kind;
  size_t index = 0;
};

// Snapshots kept for undo; the oldest goes when a new one would pass this.
inline constexpr size_t kMapUndoLimit = 100;
// Every coordinate an edit sets stays within this many metres of the origin.
inline constexpr double kMapEditExtentM = 50000.0;
inline constexpr double kMapEditMinRadiusM = 1.0;
inline constexpr double kMapEditMaxRadiusM = 5000.0;
inline constexpr uint8_t kMapEditMaxTeam = 4;

struct MapEditor {
  MapDef map;    // the map being edited
  MapDef saved;  // the map as last loaded, created or saved
  std::optional<MapEditKey> last_key;
  std::deque<MapDef> undo;  // states before each step, oldest first
};

// A new map: format 1, the given name, two spawn points 2 km apart facing each other, nothing else.
MapEditor new_map_editor(std::string_view name);
MapEditor map_editor_from_map(MapDef map);

// The edited map differs from the saved copy (every field, numbers compared exactly).
bool map_edit_unsaved(const MapEditor& editor);

// Takes an undo snapshot of the map as it is now, unless `key` continues the run of the last one.
void record_map_edit(MapEditor& editor, const MapEditKey& key);
// Puts the newest snapshot back; false when there is none. There is no redo, and the saved copy is
// not touched.
bool undo_map_edit(MapEditor& editor);

// Appends a new item at (x, 0, z), always as a new undo step; x and z are taken as given.
MapItemRef add_map_object_at(MapEditor& editor, MapPlaceKind kind, double x, double z);
// Removes the item; later items of its list move down. A spawn point is refused while the map has
// fewer than three: "a map needs at least two spawn points".
std::expected<void, std::string> delete_map_object(MapEditor& editor, MapItemKind kind, size_t index);
// Sets x and z of the item's position, then clamps all three coordinates to the editing extent.
void move_map_item(MapEditor& editor, MapItemKind kind, size_t index, double x, double z);
// Sets y of the item's position, then clamps all three coordinates to the editing extent.
void set_map_item_height(MapEditor& editor, MapItemKind kind, size_t index, double y);
// Spawn points and capitals: the heading wrapped into 0 (included) to 360 (excluded).
void set_map_item_facing(MapEditor& editor, MapItemKind kind, size_t index, double degrees);
// Objects: the radius clamped to 1..5000 m.
void set_map_object_radius(MapEditor& editor, size_t index, double metres);
// Spawn points: up to team 4 (0 serves every team). Capitals: team 1 to 4, 0 becoming 1.
void set_map_item_team(MapEditor& editor, MapItemKind kind, size_t index, uint8_t team);
// Capitals: the ship definition id, always as a new undo step.
void set_capital_ship(MapEditor& editor, size_t index, std::string_view ship);

// The item under (x, z) on the map seen from above, for a pointer of `pick_radius` metres: the
// candidate closest by score, objects first on ties, then spawn points, then capitals.
std::optional<MapItemRef> pick_map_item(const MapDef& map, double x, double z, double pick_radius);

// What the author should look at before flying the map: spawn points outside the play area or
// inside an object, capitals and objects outside the play area. Items count from 1.
std::vector<std::string> map_warnings(const MapDef& map);

// The heading `degrees` in 0 (included) to 360 (excluded); an infinite or NaN heading gives NaN,
// which no save accepts.
double wrap_facing_deg(double degrees);

}  // namespace hv::sim
