/*
 * Sets up and switches what the two editors are working on. init_editor_state starts the ship
 * editor from the interceptor template, then lets reload_ship_catalogue replace it with the
 * selected catalogue ship through set_edited_ship. set_edited_ship also finds that ship's hull
 * document in the mods or data folder. The request functions stand between the panels and the open
 * or new functions: with unsaved work they only store a pending action, which the editor frame
 * later carries out or drops.
 */
#include "hv_client/editor_ui/editor_state.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "hv_client/mesh/folders.hpp"
#include "hv_client/mesh/mesh_def.hpp"
#include "hv_client/platform/config_dir.hpp"
#include "hv_json/fatal.hpp"
#include "hv_json/ids.hpp"
#include "hv_json/text_file.hpp"
#include "hv_sim/defs/catalog.hpp"
#include "hv_sim/defs/tables.hpp"
#include "hv_sim/maps/load.hpp"

namespace hv::client {

namespace embedded_ship {
// Generated from the data folder's interceptor (see cmake/hv_embed.cmake).
std::span<const uint8_t> interceptor_bytes();
}  // namespace embedded_ship

namespace {

namespace fs = std::filesystem;

// Ship documents are small; the catalogue reads them under the same cap.
constexpr std::uintmax_t kTemplateFileBytes = 4u << 20;

// Returns the data folder's interceptor when it reads and parses, otherwise the copy built into
// the program; if that copy fails to parse, fatal stops the program.
hv::sim::ShipDef template_ship(const fs::path& data) {
  const auto text = read_text_file(data / "ships" / "interceptor.json", kTemplateFileBytes);
  if (text) {
    if (auto parsed = hv::sim::parse_ship_def(*text)) return std::move(*parsed);
  }
  auto builtin = hv::sim::parse_ship_def(builtin_interceptor_json());
  if (!builtin) hv::fatal("the shipped interceptor loads");
  return std::move(*builtin);
}

std::expected<hv::sim::DefinitionTables, std::string> load_tables(const fs::path& data, const fs::path& mods) {
  auto catalog = hv::sim::load_catalog(data, mods);
  if (!catalog) return std::unexpected(std::move(catalog.error()));
  // A catalogue error is handed on unchanged; the tables are built only from a catalogue that
  // loaded.
  return hv::sim::world_from_catalog(*catalog);
}

// The first folder holding the hull file decides: its document, or why it is none.
void load_hull_of(ShipScreenState& ship, const hv::sim::ShipDef& def, const fs::path& data, const fs::path& mods) {
  // Without a mesh field, the ship's id is used as the hull file name.
  const std::string& name = def.mesh ? *def.mesh : def.id;
  // A ship file from the mods folder names its mesh; only a plain name may become a path.
  if (!hv::json::is_plain_name(name)) return;
  // The mods folder is searched before the data folder, so a player's hull takes precedence over
  // the shipped one.
  for (const fs::path* folder : {&mods, &data}) {
    const fs::path path = *folder / "meshes" / (name + ".json");
    std::error_code ec;
    // symlink_status looks at the link itself, so a symbolic link counts as present even when its
    // target is missing. A status error skips the folder like an absent file. When neither folder
    // has the file, hull and hull_error both stay empty.
    if (!fs::exists(fs::symlink_status(path, ec)) || ec) continue;
    // A file that is there but is no hull is shown, never passed over for the data folder's copy:
    // saving that copy would overwrite the player's own file.
    auto doc = read_hull_document(path);
    if (doc) {
      ship.hull = std::move(*doc);
    } else {
      ship.hull_error = fmt::format("{}: {}", path.string(), doc.error());
    }
    return;
  }
}

}  // namespace

std::string_view builtin_interceptor_json() {
  const std::span<const uint8_t> b = embedded_ship::interceptor_bytes();
  // A view over the embedded bytes, not a copy.
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

EditorState new_editor_state(const std::optional<fs::path>& data_override,
                             const std::optional<fs::path>& mods_override) {
  // Without overrides, the folders come from find_data_folder and the configuration directory.
  const fs::path data = data_override ? *data_override : find_data_folder();
  const fs::path mods = mods_override ? *mods_override : client_mods_folder(config_dir());
  return init_editor_state(data, mods);
}

EditorState init_editor_state(const fs::path& data, const fs::path& mods) {
  EditorState s;
  // The template remains the edited ship when the catalogue fails or lists no ship; otherwise
  // reload_ship_catalogue replaces it at once.
  s.ship_screen.editor = hv::sim::new_ship_editor(template_ship(data));
  reload_ship_catalogue(s.ship_screen, data, mods);

  MapScreenState& m = s.map_screen;
  m.editor = hv::sim::new_map_editor(kNewMapName);
  m.map_name = std::string(kNewMapName);
  m.view_width_m = kMapViewStartWidthM;
  // The map editor starts on a new map at the starting view width.
  refresh_editor_file_lists(m, data, mods);

  s.data_folder = data;
  s.mods_folder = mods;
  return s;
}

void reload_ship_catalogue(ShipScreenState& ship, const fs::path& data, const fs::path& mods) {
  auto tables = load_tables(data, mods);
  if (!tables) {
    // On failure the id lists and the edited ship stay as they were; only the status line shows
    // the error.
    ship.status = std::move(tables.error());
    return;
  }
  ship.ship_ids.clear();
  for (const auto& entry : tables->ships) ship.ship_ids.push_back(entry.first);
  ship.weapon_ids.clear();
  for (const auto& entry : tables->weapons) ship.weapon_ids.push_back(entry.first);
  const size_t count = ship.ship_ids.size();
  // Keeps the index in range: index 5 with 3 ships becomes 2; with no ships it becomes 0 and no
  // ship is set.
  ship.ship_index = count == 0 ? 0 : std::min(ship.ship_index, count - 1);
  if (ship.ship_index < count) {
    // The id was taken from this same table just above, so the lookup finds it.
    const auto found = tables->ships.find(ship.ship_ids[ship.ship_index]);
    set_edited_ship(ship, found->second, data, mods);
  }
}

void set_edited_ship(ShipScreenState& ship, hv::sim::ShipDef def, const fs::path& data, const fs::path& mods) {
  ship.save_as = def.id;
  ship.hull.reset();
  ship.hull_error.reset();
  // The hull is looked up from def before def is moved into the editor below, so these two steps
  // cannot swap places.
  load_hull_of(ship, def, data, mods);
  ship.gun_index = 0;
  ship.part_index = 0;
  ship.hull_changed = false;
  ship.preview.reset();
  ship.shape_budget.reset();
  ship.editor = hv::sim::new_ship_editor(std::move(def));
}

void open_ship_for_editing(ShipScreenState& ship, size_t index, const fs::path& data, const fs::path& mods) {
  // The index is stored even when it is out of range or the load fails; in those cases the edited
  // ship and the status line stay as they were.
  ship.ship_index = index;
  if (index >= ship.ship_ids.size()) return;
  // The tables are read from disk again, so the opened ship reflects the file's current content.
  auto tables = load_tables(data, mods);
  if (!tables) return;
  const auto found = tables->ships.find(ship.ship_ids[index]);
  if (found != tables->ships.end()) set_edited_ship(ship, found->second, data, mods);
}

void refresh_editor_file_lists(MapScreenState& map, const fs::path& data, const fs::path& mods) {
  map.map_files = list_data_and_mod_files(data, mods, "maps");
  map.ship_files = list_data_and_mod_files(data, mods, "ships");
}

void open_map_for_editing(MapScreenState& map, std::string_view name, const fs::path& data, const fs::path& mods) {
  auto loaded = hv::sim::load_map(data, mods, name);
  if (!loaded) {
    // A map that fails to load leaves the current map and its edits in place and shows the reason
    // in the status line.
    map.status = std::move(loaded.error());
    return;
  }
  map.map_name = loaded->name;
  map.editor = hv::sim::map_editor_from_map(std::move(*loaded));
  map.selection.reset();
  // The view returns to the origin but keeps its width.
  map.view_centre_x = 0.0;
  map.view_centre_z = 0.0;
  map.status.reset();
}

// Unlike opening a map, this leaves the status line as it is.
void start_new_map(MapScreenState& map) {
  map.editor = hv::sim::new_map_editor(kNewMapName);
  map.map_name = std::string(kNewMapName);
  map.selection.reset();
  map.view_centre_x = 0.0;
  map.view_centre_z = 0.0;
}

bool ship_screen_unsaved(const ShipScreenState& ship) {
  // Edits to the ship definition and a changed hull both count as unsaved.
  return hv::sim::ship_editor_is_dirty(ship.editor) || ship.hull_changed;
}

bool map_screen_unsaved(const MapScreenState& map) { return hv::sim::map_edit_unsaved(map.editor); }

void request_open_ship(ShipScreenState& ship, size_t index, const fs::path& data, const fs::path& mods) {
  if (ship_screen_unsaved(ship)) {
    // A new request replaces any action already waiting.
    ship.pending = pending::OpenShip{index};
    return;
  }
  open_ship_for_editing(ship, index, data, mods);
}

void request_open_map(MapScreenState& map, std::string_view name, const fs::path& data, const fs::path& mods) {
  if (map_screen_unsaved(map)) {
    map.pending = pending::OpenMap{std::string(name)};
    return;
  }
  open_map_for_editing(map, name, data, mods);
}

void request_new_map(MapScreenState& map) {
  if (map_screen_unsaved(map)) {
    map.pending = pending::NewMap{};
    return;
  }
  start_new_map(map);
}

}  // namespace hv::client
