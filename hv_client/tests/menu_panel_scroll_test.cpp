#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/editor_ui/editor_state.hpp"
#include "hv_client/input/profile_validate.hpp"
#include "hv_client/menu/loading_card.hpp"
#include "hv_client/menu/menu.hpp"
#include "hv_client/menu/menu_events.hpp"
#include "hv_client/profile/pilot.hpp"
#include "hv_client/tests/editor_ui/editor_fixture.hpp"
#include "hv_client/tests/menu/focus_walk.hpp"
#include "hv_client/ui/panel.hpp"
#include "hv_json/text_file.hpp"

namespace hv::menu {
namespace menu_panel_scroll_test {
namespace {

constexpr float kDt = 1.0f / 60.0f;

struct Size {
  uint32_t w, h;
};

// The default window on a 1280 x 720 desktop and the smaller ones down to the smallest the game
// opens.
constexpr Size kSizes[] = {{1152, 648}, {1000, 600}, {854, 480}, {640, 360}};

// Every screen the menu draws in a framed panel, with what it needs to show its rows.
constexpr uint8_t kScreens[] = {kScreenMain,     kScreenFind,        kScreenInstruct,    kScreenQuickFight,
                                kScreenCreate,   kScreenPractice,    kScreenProfile,     kScreenHousePick,
                                kScreenHouseConfirm, kScreenPause,   kScreenSettings,    kScreenControls,
                                kScreenAxes,     kScreenKeyPages,    kScreenKeyList,     kScreenButtons,
                                kScreenVideo,    kScreenAudio,       kScreenMusic,       kScreenEditors,
                                kScreenBugReport, kScreenFeedback,   kScreenGameFiles,   kScreenConfirmQuit,
                                kScreenConfirmLeave, kScreenLoading};

client::Profile shipped_profile() {
  const auto text = read_text_file(std::filesystem::path(HV_SOURCE_DIR) / "data/input/default_profile.json",
                                   client::kMaxInputProfileBytes);
  EXPECT_TRUE(text) << text.error();
  if (!text) return {};
  const auto shipped = client::validate_input_profile(*text);
  EXPECT_TRUE(shipped);
  return shipped ? *shipped : client::Profile{};
}

// On every panel screen at every small window, the four arrow keys walk the focus over every row
// it can reach; each row that takes the focus is in sight in that frame. The video screen, the
// tallest, must scroll to show its last rows.
TEST(MenuPanelScroll, EveryFocusedRowIsInSightFromTheSmallestWindowUp) {
  client::clear_pilot_profile_slot();
  const client::Profile profile = shipped_profile();
  for (const Size size : kSizes) {
    for (const uint8_t screen : kScreens) {
      SCOPED_TRACE(fmt::format("screen {} at {}x{}", int{screen}, size.w, size.h));
      Menu m = new_menu(client::ClientSettings{}, profile, std::nullopt);
      m.ui.reduce_motion = true;
      m.state.settings.reduce_motion = true;
      if (screen != kScreenMain) m.state.back_stack = {{kScreenMain, 0}};
      m.state.screen.id = screen;
      m.state.display_resolutions = {{2560, 1440}, {1920, 1080}, {1280, 720}};
      if (screen == kScreenLoading) open_loading_card(m.state, "arena");
      for (int i = 0; i < 3; ++i) update_menu(m, size.w, size.h, kDt, std::nullopt);

      const std::set<std::string> reached = testing::walk_rows_in_sight(m, {size.w, size.h}, std::nullopt);
      // The loading card has nothing to press.
      EXPECT_EQ(reached.empty(), screen == kScreenLoading);
      if (screen == kScreenVideo) {
        EXPECT_GE(reached.size(), 15u);
        EXPECT_TRUE(reached.contains("menu.back"));
      }
    }
  }
  client::clear_pilot_profile_slot();
}

// The editors lay out their own rows, a section at a time: the ship editor in each of its sections,
// the map editor in each of its (with a spawn point selected, so the selection has rows), and the
// question asked before unsaved edits are thrown away. Every row the arrow keys reach is in sight
// while focused; Left and Right on the section row walk on into the other sections.
TEST(MenuPanelScroll, EveryEditorRowIsInSightInEachSection) {
  client::testing::EditorFolders folders;
  struct Case {
    const char* name;
    uint8_t screen;
    std::function<void(client::EditorState&)> set_up;
    std::vector<std::string_view> rows;  // some of the rows the walk must reach
  };
  const auto ship_section = [](uint32_t s) { return [s](client::EditorState& e) { e.ship_screen.section = s; }; };
  const Case cases[] = {
      {"ship handling", kScreenShipEditor, ship_section(0), {"editor.ship.pick", "editor.save", "menu.back"}},
      {"ship defence", kScreenShipEditor, ship_section(1), {"editor.section", "editor.save_as"}},
      {"ship guns", kScreenShipEditor, ship_section(2), {"editor.section", "menu.back"}},
      {"ship shape", kScreenShipEditor, ship_section(3), {"editor.section", "menu.back"}},
      {"ship discard question", kScreenShipEditor,
       [](client::EditorState& e) { e.ship_screen.pending = client::pending::Leave{}; },
       {"editor.discard.no", "editor.discard.yes"}},
      {"map place", kScreenMapEditor, [](client::EditorState& e) { e.map_screen.section = 0; },
       {"editor.section", "menu.back"}},
      {"map selected", kScreenMapEditor,
       [&](client::EditorState& e) {
         client::open_map_for_editing(e.map_screen, "duel", folders.data(), folders.mods());
         e.map_screen.selection = sim::MapItemRef{sim::MapItemKind::spawn_point, 0};
         e.map_screen.section = 1;
       },
       {"editor.select_next", "editor.sel.x", "menu.back"}},
      {"map file", kScreenMapEditor, [](client::EditorState& e) { e.map_screen.section = 2; },
       {"editor.section", "menu.back"}},
  };
  for (const Size size : kSizes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{} at {}x{}", c.name, size.w, size.h));
      Menu m = new_menu(client::ClientSettings{}, client::Profile{}, std::nullopt);
      m.ui.reduce_motion = true;
      m.state.data_folder = folders.data();
      m.state.mods_folder = folders.mods();
      m.state.back_stack = {{kScreenMain, 0}, {kScreenEditors, 0}};
      m.state.screen.id = c.screen;
      update_menu(m, size.w, size.h, kDt, std::nullopt);
      ASSERT_TRUE(m.state.editor);
      c.set_up(*m.state.editor);
      for (int i = 0; i < 3; ++i) update_menu(m, size.w, size.h, kDt, std::nullopt);

      const std::set<std::string> reached = testing::walk_rows_in_sight(m, {size.w, size.h}, std::nullopt);
      for (const std::string_view row : c.rows) EXPECT_TRUE(reached.contains(std::string(row))) << row;
    }
  }
}

}  // namespace
}  // namespace menu_panel_scroll_test
}  // namespace hv::menu
