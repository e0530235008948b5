// The editors' state: what the first entry builds from the folders, the template ship behind an
// empty or broken catalogue, where a ship's hull document comes from, and maps opened and started.
#include "hv_client/editor_ui/editor_state.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hv_client/tests/editor_ui/editor_fixture.hpp"
#include "hv_json/value.hpp"
#include "hv_rating/tests/temp_dir.hpp"
#include "hv_sim/defs/ship.hpp"

namespace hv::client {
namespace editor_ui_editor_state_test {
namespace {

using testing::EditorFolders;
namespace fs = std::filesystem;

// A minimal hull document with a single box part. Cases below write it to a `meshes` file wherever
// a hull must read back.
const char* const kHull = R"({"id": "x", "class": "fighter", "parts": [{"op": "box", "at": [0, 0, 0], "half": [1, 1, 1]}]})";

// Parses the built-in interceptor, renames it and writes it back as ship text. The name tells this
// copy apart from the built-in "Interceptor". EXPECT is used rather than ASSERT because gtest's
// ASSERT macros need a void function.
std::string interceptor_named(std::string_view name) {
  auto ship = hv::sim::parse_ship_def(builtin_interceptor_json());
  EXPECT_TRUE(ship.has_value());
  ship->name = std::string(name);
  return hv::sim::write_ship_def(*ship);
}

// The fixture's folders hold a fighter, an interceptor and a duel map; the test adds a zeta map to
// the mods folder. The first entry opens the first catalogue ship. The map screen opens on a new
// map, not on a listed one.
TEST(EditorState, TheFirstEntryBuildsTheShipAndTheMapPartsFromBothFolders) {
  EditorFolders f;
  EditorFolders::put(f.mods(), "maps/zeta.json", "{}");  // listed by name only; never read here
  const EditorState s = init_editor_state(f.data(), f.mods());

  const ShipScreenState& ship = s.ship_screen;
  // Ids from both folders come as one sorted list, so index 0 is the fighter.
  EXPECT_EQ(ship.ship_ids, (std::vector<std::string>{"fighter", "interceptor"}));
  EXPECT_FALSE(ship.weapon_ids.empty());
  EXPECT_EQ(ship.ship_index, 0u);
  EXPECT_EQ(ship.editor.ship.id, "fighter");
  EXPECT_EQ(ship.save_as, "fighter");
  // A catalogue that loads leaves no status message.
  EXPECT_FALSE(ship.status);
  EXPECT_FALSE(ship_screen_unsaved(ship));

  const MapScreenState& map = s.map_screen;
  EXPECT_EQ(map.map_name, "my_map");
  EXPECT_EQ(map.editor.map.name, "my_map");
  // Map names are file stems gathered from both folders: duel from the fixture and zeta from the
  // mods folder, in sorted order.
  EXPECT_EQ(map.map_files, (std::vector<std::string>{"duel", "zeta"}));
  // The map screen's ship list matches the ship catalogue's ids.
  EXPECT_EQ(map.ship_files, (std::vector<std::string>{"fighter", "interceptor"}));
  EXPECT_EQ(map.view_width_m, 6000.0);
  EXPECT_FALSE(map_screen_unsaved(map));
  EXPECT_EQ(s.data_folder, f.data());
  EXPECT_EQ(s.mods_folder, f.mods());
}

// Without a catalogue ship the editor keeps the template: the data folder's interceptor when it
// parses, else the built-in copy. A catalogue that fails also says why.
TEST(EditorState, TheTemplateStaysWhenTheCatalogueHasNoShipOrFails) {
  // Each case states what the ships folders hold and which template name must survive.
  struct Case {
    const char* what;
    std::optional<std::string> data_interceptor;  // none: no file
    bool broken_mod;                              // a ship file in the mods folder that does not read
    // "Interceptor" is the built-in copy. "Data Copy" proves the data folder's interceptor was
    // read instead.
    const char* want_name;
  };
  // The first case has an empty catalogue and no file, so the built-in copy is kept with no
  // status. The second case's data interceptor does not parse, so the built-in copy is kept again.
  // The third case's data interceptor parses, so its name shows.
  const Case cases[] = {
      {"no ships at all", std::nullopt, false, "Interceptor"},
      {"a broken catalogue over a broken data interceptor", "{ not json", true, "Interceptor"},
      {"a broken catalogue over the data folder's own interceptor", interceptor_named("Data Copy"), true,
       "Data Copy"},
  };
  for (const Case& c : cases) {
    EditorFolders f;
    // The fixture's ships are removed and an empty folder is made, so only the case's own file can
    // be read.
    fs::remove_all(f.data() / "ships");
    fs::create_directories(f.data() / "ships");
    if (c.data_interceptor) EditorFolders::put(f.data(), "ships/interceptor.json", *c.data_interceptor);
    // The id is a number, not a string, so this file makes the whole catalogue fail to load.
    if (c.broken_mod) EditorFolders::put(f.mods(), "ships/wreck.json", "{\"id\": 3}");
    const EditorState s = init_editor_state(f.data(), f.mods());
    const ShipScreenState& ship = s.ship_screen;
    EXPECT_EQ(ship.editor.ship.id, "interceptor") << c.what;
    EXPECT_EQ(ship.editor.ship.name, c.want_name) << c.what;
    // Neither an empty nor a failed catalogue fills the list, so index 0 points at nothing and the
    // template stands alone.
    EXPECT_TRUE(ship.ship_ids.empty()) << c.what;
    EXPECT_EQ(ship.ship_index, 0u) << c.what;
    EXPECT_FALSE(ship_screen_unsaved(ship)) << c.what;
    // A status appears only when the catalogue failed; an empty ships folder is no error.
    if (c.broken_mod) {
      EXPECT_TRUE(ship.status) << c.what;
    } else {
      EXPECT_FALSE(ship.status) << c.what;
    }
  }
}

TEST(EditorState, AFailedReloadKeepsTheCurrentShipAndItsListsAndShowsTheError) {
  EditorFolders f;
  EditorState s = init_editor_state(f.data(), f.mods());
  ShipScreenState& ship = s.ship_screen;
  // Index 1 in the sorted list is the interceptor.
  open_ship_for_editing(ship, 1, f.data(), f.mods());
  ASSERT_EQ(ship.editor.ship.id, "interceptor");
  // A lone bracket is unreadable JSON, so the next reload fails.
  EditorFolders::put(f.mods(), "ships/wreck.json", "[");
  // The failed reload keeps the ship already open and the ids from the last good load.
  reload_ship_catalogue(ship, f.data(), f.mods());
  EXPECT_EQ(ship.editor.ship.id, "interceptor");
  EXPECT_EQ(ship.ship_ids, (std::vector<std::string>{"fighter", "interceptor"}));
  ASSERT_TRUE(ship.status);
  // Opening by index says nothing when the catalogue fails, and opens nothing.
  ship.status.reset();
  // The status is cleared first, so the check below shows that this call adds no message of its
  // own. The index reads 0 afterwards while the open ship is still the interceptor.
  open_ship_for_editing(ship, 0, f.data(), f.mods());
  EXPECT_EQ(ship.ship_index, 0u);
  EXPECT_EQ(ship.editor.ship.id, "interceptor");
  EXPECT_FALSE(ship.status);
}

// The hull file is `meshes/<mesh or id>.json`, the mods folder's first; a mods file that is no hull
// is shown and hides the data folder's.
TEST(EditorState, TheHullComesFromTheFirstFolderHoldingItsFile) {
  // `mesh` is the ship's mesh field. `mods_file` and `data_file` are stems written under each
  // folder's `meshes`: the data one holds kHull and the mods one holds `mods_text`.
  // `want_error_file` is the mods stem whose path must lead the error.
  struct Case {
    const char* what;
    std::optional<std::string> mesh;
    std::optional<std::string> mods_file;  // under meshes/, with its text
    std::optional<std::string> mods_text;
    std::optional<std::string> data_file;
    bool want_hull;
    std::optional<std::string> want_error_file;
  };
  // The third case shows that a set mesh is looked up alone: the id's file exists but is not used.
  // In the broken mods case, `parts` is a number, so the mods file fails and the good data file
  // behind it is not read. A mesh name holding a path reads no file and reports no error.
  const Case cases[] = {
      {"no mesh: the id names the file", std::nullopt, std::nullopt, std::nullopt, "fighter", true, std::nullopt},
      {"the mesh names the file", "shared_hull", std::nullopt, std::nullopt, "shared_hull", true, std::nullopt},
      {"the mesh's file, not the id's", "shared_hull", std::nullopt, std::nullopt, "fighter", false, std::nullopt},
      {"the mods copy wins", std::nullopt, "fighter", kHull, "fighter", true, std::nullopt},
      {"a broken mods copy hides the data one", std::nullopt, "fighter", "{\"parts\": 3}", "fighter", false,
       "fighter"},
      {"neither folder: no hull, no error", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
       std::nullopt},
      {"a mesh name that is no plain name reads nothing", "../fighter", std::nullopt, std::nullopt, "fighter", false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    EditorFolders f;
    if (c.data_file) EditorFolders::put(f.data(), "meshes/" + *c.data_file + ".json", kHull);
    if (c.mods_file) EditorFolders::put(f.mods(), "meshes/" + *c.mods_file + ".json", *c.mods_text);
    ShipScreenState ship;
    // Both fields are set first so the checks show that set_edited_ship resets them whatever the
    // outcome.
    ship.hull_changed = true;
    ship.hull_error = "old";
    auto def = hv::sim::parse_ship_def(builtin_interceptor_json());
    ASSERT_TRUE(def.has_value());
    // With the id "fighter", the cases with no mesh look for `meshes/fighter.json`.
    def->id = "fighter";
    def->mesh = c.mesh;
    set_edited_ship(ship, *def, f.data(), f.mods());
    EXPECT_EQ(ship.hull.has_value(), c.want_hull) << c.what;
    EXPECT_FALSE(ship.hull_changed) << c.what;
    // The save name follows the ship's id, not its mesh.
    EXPECT_EQ(ship.save_as, "fighter") << c.what;
    if (c.want_error_file) {
      const fs::path path = f.mods() / "meshes" / (*c.want_error_file + ".json");
      // The error names the full path of the mods file, then the reason.
      EXPECT_EQ(ship.hull_error, path.string() + ": a mesh file needs a `parts` list") << c.what;
    } else {
      // The unexpected error is printed when this check fails.
      EXPECT_FALSE(ship.hull_error) << c.what << ": " << ship.hull_error.value_or("");
    }
  }
}

TEST(EditorState, OpeningAMapReplacesTheEditorAndAFailureKeepsIt) {
  EditorFolders f;
  EditorState s = init_editor_state(f.data(), f.mods());
  MapScreenState& map = s.map_screen;
  // The view and status are changed first. Opening a map resets the centre to 0 and clears the
  // status, but keeps the zoom width.
  map.view_centre_x = 300.0;
  map.view_width_m = 9000.0;
  map.status = "old";
  open_map_for_editing(map, "duel", f.data(), f.mods());
  EXPECT_EQ(map.map_name, "duel");
  EXPECT_EQ(map.editor.map.name, "duel");
  EXPECT_FALSE(map_screen_unsaved(map));
  EXPECT_EQ(map.view_centre_x, 0.0);
  EXPECT_EQ(map.view_width_m, 9000.0);
  EXPECT_FALSE(map.status);

  // A name with no file leaves the open map in place and reports the name in the status.
  open_map_for_editing(map, "nowhere", f.data(), f.mods());
  EXPECT_EQ(map.editor.map.name, "duel");
  ASSERT_TRUE(map.status);
  EXPECT_NE(map.status->find("nowhere"), std::string::npos);

  // A new map returns to the default name and leaves the status as it was.
  map.status = "kept";
  start_new_map(map);
  EXPECT_EQ(map.map_name, "my_map");
  EXPECT_EQ(map.editor.map.name, "my_map");
  EXPECT_EQ(map.status, "kept");
}

}  // namespace
}  // namespace editor_ui_editor_state_test
}  // namespace hv::client
