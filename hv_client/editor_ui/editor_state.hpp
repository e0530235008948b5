// What the two in-game editors keep while the menu lives: the ship being edited with its hull
// document and the catalogue's id lists, the map being edited with the folder lists, where they
// read from and save to, and the action that waits for the unsaved-changes question. Made on the
// first entry into either editor and kept, so leaving an editor and coming back finds everything
// as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hv_client/mesh_edit/hull_document.hpp"
#include "hv_client/mesh_edit/hull_preview.hpp"
#include "hv_sim/editor/map_editor.hpp"
#include "hv_sim/editor/ship_editor.hpp"

namespace hv::client {

// An action that would throw edits away, waiting for the player's answer.
namespace pending {
struct Leave {
  bool operator==(const Leave&) const = default;
};
struct OpenShip {
  size_t index = 0;  // into `ship_ids`
  bool operator==(const OpenShip&) const = default;
};
struct OpenMap {
  std::string name;
  bool operator==(const OpenMap&) const = default;
};
struct NewMap {
  bool operator==(const NewMap&) const = default;
};
}  // namespace pending
using PendingEditorAction = std::variant<pending::Leave, pending::OpenShip, pending::OpenMap, pending::NewMap>;

// The hull's flat schematic, cached until the hull or the ship changes.
struct HullPreview {
  std::vector<SurfaceCell> top;
  std::vector<SurfaceCell> side;
  float min_x = 0, max_x = 0, min_y = 0, max_y = 0, min_z = 0, max_z = 0;
  float cell = 0;
};

enum class ShipEditorSection : uint32_t { handling = 0, defence = 1, guns = 2, shape = 3 };
enum class MapEditorSection : uint32_t { place = 0, selected = 1, map = 2 };

struct ShipScreenState {
  hv::sim::ShipEditor editor;
  std::vector<std::string> ship_ids;    // the catalogue's ships, in id order
  std::vector<std::string> weapon_ids;  // the catalogue's weapons, in id order
  std::string save_as;
  std::optional<std::string> hull_error;
  std::optional<std::string> status;
  std::optional<HullPreview> preview;  // none: rebuild
  std::optional<std::string> shape_budget;  // the hull section's budget line; none: rebuild
  std::optional<PendingEditorAction> pending;
  std::optional<HullDocument> hull;
  size_t ship_index = 0;
  uint32_t section = 0;  // ShipEditorSection
  size_t gun_index = 0;
  size_t part_index = 0;
  bool hull_changed = false;
};

struct MapScreenState {
  hv::sim::MapEditor editor;
  std::optional<hv::sim::MapItemRef> selection;
  std::vector<std::string> map_files;
  std::string map_name;
  std::vector<std::string> ship_files;
  std::optional<std::string> status;
  std::optional<PendingEditorAction> pending;
  size_t file_index = 0;
  uint32_t section = 0;  // MapEditorSection
  uint32_t tool = 0;
  double view_centre_x = 0.0;
  double view_centre_z = 0.0;
  double view_width_m = 6000.0;
  size_t capital_ship_index = 0;
  bool panning = false;
  float pan_last[2] = {0.0f, 0.0f};
  bool dragging = false;
};

struct EditorState {
  ShipScreenState ship_screen;
  MapScreenState map_screen;
  std::filesystem::path data_folder;
  std::filesystem::path mods_folder;
};

// The map a fresh map editor holds, and the width of the map view when the editors are made.
inline constexpr std::string_view kNewMapName = "my_map";
inline constexpr double kMapViewStartWidthM = 6000.0;
// The view width the map editor's zoom allows.
inline constexpr float kMapViewMinWidthM = 500.0f;
inline constexpr float kMapViewMaxWidthM = 40000.0f;

// The game's own interceptor document, built into the client: the ship editor's template when the
// data folder's copy is missing or broken.
std::string_view builtin_interceptor_json();

// The state for the run: the data folder the game finds and the client's mods folder, or the
// folders given instead.
EditorState new_editor_state(const std::optional<std::filesystem::path>& data_override,
                             const std::optional<std::filesystem::path>& mods_override);
// Both editors filled from the folders: the template ship replaced by the catalogue's first ship
// when the catalogue loads, a new "my_map", the folder lists.
EditorState init_editor_state(const std::filesystem::path& data, const std::filesystem::path& mods);

// Reads the catalogue again: the id lists, `ship_index` limited to them, and that ship opened. A
// catalogue that fails changes nothing but `status`, which gets its error.
void reload_ship_catalogue(ShipScreenState& ship, const std::filesystem::path& data, const std::filesystem::path& mods);
// Makes `def` the edited and the saved ship, with its hull document (the mods folder's file
// first, then the data folder's; a file there that cannot be read as a hull stops the search and
// becomes `hull_error`).
void set_edited_ship(ShipScreenState& ship, hv::sim::ShipDef def, const std::filesystem::path& data,
                     const std::filesystem::path& mods);
// Sets `ship_index`; when it names a ship, that ship is read from the catalogue and opened. A
// catalogue that fails opens nothing and says nothing.
void open_ship_for_editing(ShipScreenState& ship, size_t index, const std::filesystem::path& data,
                           const std::filesystem::path& mods);

void refresh_editor_file_lists(MapScreenState& map, const std::filesystem::path& data,
                               const std::filesystem::path& mods);
// Loads the map (mods folder first); a failure keeps the current map and shows the error as
// `status`.
void open_map_for_editing(MapScreenState& map, std::string_view name, const std::filesystem::path& data,
                          const std::filesystem::path& mods);
// A fresh "my_map"; the status line stays.
void start_new_map(MapScreenState& map);

// Whether leaving would lose work: the ship or the hull document differ from what was last opened
// or saved; the map differs from its saved copy.
bool ship_screen_unsaved(const ShipScreenState& ship);
bool map_screen_unsaved(const MapScreenState& map);

// The guarded actions: with unsaved work they wait for the question, else they happen now.
void request_open_ship(ShipScreenState& ship, size_t index, const std::filesystem::path& data,
                       const std::filesystem::path& mods);
void request_open_map(MapScreenState& map, std::string_view name, const std::filesystem::path& data,
                      const std::filesystem::path& mods);
void request_new_map(MapScreenState& map);

}  // namespace hv::client
