// The editors in the menu, driven through whole menu frames: the way in from the main menu and back
// out, the side panels' rows, and the unsaved-changes question in front of every action that would
// throw edits away.
#include "hv_client/menu/editor_screens.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "hv_client/editor_ui/editor_state.hpp"
#include "hv_client/tests/editor_ui/editor_fixture.hpp"
#include "hv_client/tests/menu/tapped_frame.hpp"
#include "hv_client/ui/widget.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::menu {
namespace menu_editor_screens_test {
namespace {

using client::testing::EditorFolders;
using testing::run_tapped_frame;
using testing::TappedFrame;

MenuInstant editor_clock() { return MenuInstant{}; }

// A menu on the main menu whose editors read the fixture's folders.
Menu editor_menu(const EditorFolders& f) {
  Menu m = testing::menu_on_screen(kScreenMain, &editor_clock);
  m.state.data_folder = f.data();
  m.state.mods_folder = f.mods();
  return m;
}

// Focuses the widget (drawn last frame) and presses the keys in one frame.
TappedFrame press_on(Menu& m, std::string_view label, std::initializer_list<std::string_view> keys) {
  ui::focus_widget_by_label(m.ui, label);
  return run_tapped_frame(m, std::nullopt, keys);
}

TappedFrame frame(Menu& m, std::initializer_list<std::string_view> keys = {}) {
  return run_tapped_frame(m, std::nullopt, keys);
}

// A menu that entered the editor from the pick screen and drew its first frame.
Menu in_editor(const EditorFolders& f, uint8_t screen) {
  Menu m = editor_menu(f);
  m.state.back_stack = {MenuScreen{kScreenMain, 0}, MenuScreen{kScreenEditors, 0}};
  m.state.screen = MenuScreen{screen, 0};
  frame(m);
  return m;
}
Menu in_ship_editor(const EditorFolders& f) { return in_editor(f, kScreenShipEditor); }

client::ShipScreenState& ship_of(Menu& m) { return m.state.editor->ship_screen; }
client::MapScreenState& map_of(Menu& m) { return m.state.editor->map_screen; }

TEST(EditorScreens, TheMainMenuRowLeadsToThePickScreenWhoseRowsPushIt) {
  EditorFolders f;
  Menu m = editor_menu(f);
  frame(m);
  TappedFrame pick = press_on(m, "menu.editors", {"Enter"});
  EXPECT_EQ(m.state.screen.id, kScreenEditors);
  pick = frame(m);
  EXPECT_TRUE(pick.drew("Make ships and maps. Saved to your mods folder."));
  EXPECT_TRUE(pick.drew("Ship editor"));
  EXPECT_TRUE(pick.drew("Map editor"));
  EXPECT_FALSE(m.state.editor) << "the pick screen makes no editor state";

  // Each editor pushes the pick screen, so leaving it (nothing changed) comes back there.
  for (const auto& [row, screen] : {std::pair{"editor.ship", kScreenShipEditor}, std::pair{"editor.map", kScreenMapEditor}}) {
    m.state.screen.page = 3;
    frame(m);
    press_on(m, row, {"Enter"});
    EXPECT_EQ(m.state.screen, (MenuScreen{screen, 3}));
    EXPECT_EQ(m.state.back_stack.back(), (MenuScreen{kScreenEditors, 3}));
    frame(m);
    ASSERT_TRUE(m.state.editor);
    frame(m, {"Escape"});
    EXPECT_EQ(m.state.screen, (MenuScreen{kScreenEditors, 3})) << row;
  }
  m.state.screen.page = 0;
  frame(m);
  press_on(m, "menu.back", {"Enter"});
  EXPECT_EQ(m.state.screen.id, kScreenMain);
  EXPECT_TRUE(m.state.back_stack.empty());
}

TEST(EditorScreens, TheFirstEntryIntoTheMapEditorAlsoBuildsTheShipPartAndTheStateIsKept) {
  EditorFolders f;
  Menu m = in_editor(f, kScreenMapEditor);
  ASSERT_TRUE(m.state.editor);
  EXPECT_EQ(ship_of(m).ship_ids, (std::vector<std::string>{"fighter", "interceptor"}));
  EXPECT_EQ(ship_of(m).editor.ship.id, "fighter");
  EXPECT_EQ(map_of(m).map_files, (std::vector<std::string>{"duel"}));

  ship_of(m).section = 2;
  const auto* kept = m.state.editor.get();
  frame(m, {"Escape"});
  EXPECT_EQ(m.state.screen.id, kScreenEditors);
  m.state.screen.id = kScreenShipEditor;
  frame(m);
  EXPECT_EQ(m.state.editor.get(), kept);
  EXPECT_EQ(ship_of(m).section, 2u);
}

TEST(EditorScreens, PickingAnotherShipWithUnsavedEditsAsksFirst) {
  EditorFolders f;
  Menu m = in_ship_editor(f);
  ship_of(m).editor.ship.max_speed += 7.0;
  const double edited = ship_of(m).editor.ship.max_speed;

  // The pick is held back: the picker stays on the edited ship, the question comes next frame.
  press_on(m, "editor.ship.pick", {"Right"});
  EXPECT_EQ(ship_of(m).ship_index, 0u);
  EXPECT_EQ(ship_of(m).editor.ship.id, "fighter");
  EXPECT_EQ(ship_of(m).pending, (client::PendingEditorAction{client::pending::OpenShip{1}}));
  TappedFrame asked = frame(m);
  EXPECT_TRUE(asked.drew("Throw away what you changed since the last save?"));
  EXPECT_FALSE(asked.drew("Save as")) << "nothing of the editor is drawn under the question";

  // Keep editing: back on the panel with the edits intact.
  press_on(m, "editor.discard.no", {"Enter"});
  EXPECT_FALSE(ship_of(m).pending);
  EXPECT_EQ(ship_of(m).editor.ship.max_speed, edited);
  EXPECT_TRUE(frame(m).drew("Unsaved changes."));

  // Discard: the picked ship opens.
  press_on(m, "editor.ship.pick", {"Right"});
  frame(m);
  press_on(m, "editor.discard.yes", {"Enter"});
  EXPECT_FALSE(ship_of(m).pending);
  EXPECT_EQ(ship_of(m).ship_index, 1u);
  EXPECT_EQ(ship_of(m).editor.ship.id, "interceptor");
  EXPECT_FALSE(client::ship_screen_unsaved(ship_of(m)));
  EXPECT_EQ(m.state.screen.id, kScreenShipEditor);
}

TEST(EditorScreens, WithNothingUnsavedAPickOpensTheShipInTheSameFrame) {
  EditorFolders f;
  Menu m = in_ship_editor(f);
  const TappedFrame picked = press_on(m, "editor.ship.pick", {"Right"});
  EXPECT_EQ(ship_of(m).ship_index, 1u);
  EXPECT_EQ(ship_of(m).editor.ship.id, "interceptor");
  EXPECT_EQ(ship_of(m).save_as, "interceptor");
  EXPECT_FALSE(ship_of(m).pending);
  EXPECT_FALSE(picked.drew("Unsaved changes."));
}

// A hull-only edit counts as much as a ship edit: the line shows and Back asks. Changing the
// section is no edit and never asks.
TEST(EditorScreens, BackWithUnsavedWorkAsksAndStaysAndTheSectionNeverAsks) {
  struct Case {
    const char* what;
    bool ship_edit;
    bool hull_edit;
  };
  for (const Case c : {Case{"clean", false, false}, Case{"ship edited", true, false}, Case{"hull only", false, true}}) {
    EditorFolders f;
    Menu m = in_ship_editor(f);
    if (c.ship_edit) ship_of(m).editor.ship.max_hull += 5.0;
    ship_of(m).hull_changed = c.hull_edit;
    const bool unsaved = c.ship_edit || c.hull_edit;

    const TappedFrame sectioned = press_on(m, "editor.section", {"Right"});
    EXPECT_EQ(ship_of(m).section, 1u) << c.what;
    EXPECT_FALSE(ship_of(m).pending) << c.what;
    EXPECT_EQ(sectioned.drew("Unsaved changes."), unsaved) << c.what;

    press_on(m, "menu.back", {"Enter"});
    if (!unsaved) {
      EXPECT_EQ(m.state.screen.id, kScreenEditors) << c.what;
      continue;
    }
    EXPECT_EQ(m.state.screen.id, kScreenShipEditor) << c.what;
    EXPECT_EQ(ship_of(m).pending, (client::PendingEditorAction{client::pending::Leave{}})) << c.what;
    // The back action asks the same way.
    frame(m);
    press_on(m, "editor.discard.no", {"Enter"});
    frame(m, {"Escape"});
    EXPECT_EQ(m.state.screen.id, kScreenShipEditor) << c.what;
    EXPECT_TRUE(ship_of(m).pending) << c.what;
  }
}

// Back while the question is asked answers it with "keep editing", even with "discard" focused;
// Enter on "discard" and then Escape, in one frame, discard and then go back from the editors' list,
// as the two keys one frame each do.
TEST(EditorScreens, TheBackActionWhileAskedKeepsEditingEvenWithDiscardFocused) {
  EditorFolders f;
  Menu m = in_ship_editor(f);
  ship_of(m).editor.ship.max_hull += 5.0;
  frame(m, {"Escape"});
  ASSERT_TRUE(ship_of(m).pending);
  frame(m);
  press_on(m, "editor.discard.yes", {"Escape"});
  EXPECT_FALSE(ship_of(m).pending);
  EXPECT_EQ(m.state.screen.id, kScreenShipEditor);
  EXPECT_TRUE(client::ship_screen_unsaved(ship_of(m)));

  frame(m, {"Escape"});
  ASSERT_TRUE(ship_of(m).pending);
  frame(m);
  press_on(m, "editor.discard.yes", {"Enter", "Escape"});
  EXPECT_FALSE(ship_of(m).pending);
  EXPECT_FALSE(client::ship_screen_unsaved(ship_of(m)));
  EXPECT_EQ(m.state.screen.id, kScreenMain);
}

TEST(EditorScreens, DiscardingALeaveReopensTheStoredShipAndLeaves) {
  EditorFolders f;
  Menu m = in_ship_editor(f);
  ship_of(m).editor.ship.max_hull += 5.0;
  ship_of(m).hull_changed = true;
  frame(m, {"Escape"});
  frame(m);
  press_on(m, "editor.discard.yes", {"Enter"});
  EXPECT_EQ(m.state.screen.id, kScreenEditors);
  EXPECT_FALSE(client::ship_screen_unsaved(ship_of(m)));
  EXPECT_EQ(ship_of(m).editor.ship.id, "fighter");

  // With no catalogue ship to reopen (the template) the edits are dropped all the same.
  EditorFolders bare;
  std::filesystem::remove_all(bare.data() / "ships");
  std::filesystem::create_directories(bare.data() / "ships");
  Menu t = in_ship_editor(bare);
  ASSERT_TRUE(ship_of(t).ship_ids.empty());
  ship_of(t).editor.ship.max_hull += 5.0;
  frame(t, {"Escape"});
  frame(t);
  press_on(t, "editor.discard.yes", {"Enter"});
  EXPECT_EQ(t.state.screen.id, kScreenEditors);
  EXPECT_FALSE(client::ship_screen_unsaved(ship_of(t)));
  EXPECT_EQ(ship_of(t).editor.ship.id, "interceptor");
}

TEST(EditorScreens, LeavingTheMapEditorWithADiscardLeavesANewMap) {
  EditorFolders f;
  Menu m = in_editor(f, kScreenMapEditor);
  client::open_map_for_editing(map_of(m), "duel", f.data(), f.mods());
  ASSERT_EQ(map_of(m).map_name, "duel");
  hv::sim::add_map_object_at(map_of(m).editor, hv::sim::MapPlaceKind::asteroid, 100.0, 200.0);
  EXPECT_TRUE(frame(m).drew("Unsaved changes."));

  frame(m, {"Escape"});
  EXPECT_EQ(m.state.screen.id, kScreenMapEditor);
  EXPECT_EQ(map_of(m).pending, (client::PendingEditorAction{client::pending::Leave{}}));
  frame(m);
  press_on(m, "editor.discard.yes", {"Enter"});
  EXPECT_EQ(m.state.screen.id, kScreenEditors);
  EXPECT_EQ(map_of(m).map_name, "my_map");
  EXPECT_EQ(map_of(m).editor.map.name, "my_map");
  EXPECT_FALSE(client::map_screen_unsaved(map_of(m)));
}

TEST(EditorScreens, TheMapEditorsWaitingOpenAndNewRunOnlyAfterDiscard) {
  EditorFolders f;
  Menu m = in_editor(f, kScreenMapEditor);
  client::MapScreenState& map = map_of(m);
  hv::sim::add_map_object_at(map.editor, hv::sim::MapPlaceKind::station, 0.0, 0.0);

  client::request_open_map(map, "duel", f.data(), f.mods());
  EXPECT_EQ(map.map_name, "my_map");
  frame(m);
  press_on(m, "editor.discard.yes", {"Enter"});
  EXPECT_EQ(map.map_name, "duel");
  EXPECT_EQ(m.state.screen.id, kScreenMapEditor);

  hv::sim::add_map_object_at(map.editor, hv::sim::MapPlaceKind::station, 0.0, 0.0);
  client::request_new_map(map);
  EXPECT_EQ(map.map_name, "duel");
  frame(m);
  press_on(m, "editor.discard.yes", {"Enter"});
  EXPECT_EQ(map.map_name, "my_map");

  // Nothing unsaved: both act at once.
  client::request_open_map(map, "duel", f.data(), f.mods());
  EXPECT_EQ(map.map_name, "duel");
  EXPECT_FALSE(map.pending);
}

TEST(EditorScreens, ASuccessfulSaveTakesTheUnsavedLineAwayInTheSameFrame) {
  EditorFolders f;
  Menu m = in_ship_editor(f);
  ship_of(m).editor.ship.max_hull += 5.0;
  ship_of(m).save_as = "  ?!  ";
  TappedFrame refused = press_on(m, "editor.save", {"Enter"});
  EXPECT_TRUE(refused.drew("Give the ship a name to save it under."));
  EXPECT_TRUE(refused.drew("Unsaved changes."));

  ship_of(m).save_as = "Fighter Mk2";
  const TappedFrame saved = press_on(m, "editor.save", {"Enter"});
  const std::filesystem::path written = f.mods() / "ships" / "fighter_mk2.json";
  // The status names the whole path; the panel cuts a line too wide for it with "..", and how wide
  // the scratch folder's random name draws varies from run to run.
  const std::string status = "Saved " + written.string();
  EXPECT_EQ(ship_of(m).status, status);
  EXPECT_TRUE(std::ranges::any_of(saved.drawn, [&](const ui::TappedText& t) {
    return t.text == status || (t.text.size() > 8 && t.text.ends_with("..") &&
                                status.starts_with(std::string_view(t.text).substr(0, t.text.size() - 2)));
  })) << saved.joined();
  EXPECT_FALSE(saved.drew("Unsaved changes."));
  EXPECT_TRUE(std::filesystem::exists(written));
  EXPECT_EQ(ship_of(m).save_as, "fighter_mk2");
  EXPECT_EQ(ship_of(m).editor.ship.id, "fighter_mk2");
  // Saved under a new id without hull edits, it keeps the hull file it used.
  EXPECT_EQ(ship_of(m).editor.ship.mesh, "fighter");
}

}  // namespace
}  // namespace menu_editor_screens_test
}  // namespace hv::menu
