#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "hv_client/input/profile_validate.hpp"
#include "hv_client/menu/loading_card.hpp"
#include "hv_client/menu/menu.hpp"
#include "hv_client/menu/menu_events.hpp"
#include "hv_client/profile/pilot.hpp"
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

}  // namespace
}  // namespace menu_panel_scroll_test
}  // namespace hv::menu
