#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "hv_client/input/profile_validate.hpp"
#include "hv_client/menu/menu.hpp"
#include "hv_client/menu/menu_events.hpp"
#include "hv_client/profile/pilot.hpp"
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
                                kScreenConfirmLeave};

client::Profile shipped_profile() {
  const auto text = read_text_file(std::filesystem::path(HV_SOURCE_DIR) / "data/input/default_profile.json",
                                   client::kMaxInputProfileBytes);
  EXPECT_TRUE(text) << text.error();
  if (!text) return {};
  const auto shipped = client::validate_input_profile(*text);
  EXPECT_TRUE(shipped);
  return shipped ? *shipped : client::Profile{};
}

const ui::WidgetRecord* focused_record(const Menu& m) {
  if (!m.ui.focus) return nullptr;
  for (const ui::WidgetRecord& r : m.ui.widgets) {
    if (r.id == *m.ui.focus) return &r;
  }
  return nullptr;
}

bool inside(const ui::UiRect& r, const ui::UiRect& in) {
  constexpr float e = 1e-3f;
  return r.x >= in.x - e && r.y >= in.y - e && r.x + r.w <= in.x + in.w + e && r.y + r.h <= in.y + in.h + e;
}

// The focused row's failure to show, or empty: it must lie in the window, and inside the visible
// part of the scrolled panel it belongs to.
std::string out_of_sight(const Menu& m, const ui::WidgetRecord& r, Size size) {
  if (!inside(r.rect, ui::UiRect{0, 0, static_cast<float>(size.w), static_cast<float>(size.h)})) {
    return fmt::format("{} at y {}..{} is outside the window", r.label, r.rect.y, r.rect.y + r.rect.h);
  }
  const float cx = r.rect.x + r.rect.w / 2, cy = r.rect.y + r.rect.h / 2;
  for (const ui::UiHotspot& h : m.ui.hotspots) {
    if (!ui::rect_contains(h.rect, ui::UiPoint{cx, cy})) continue;
    const auto scroll = m.ui.panel_scroll.find(ui::panel_id(h.name));
    if (scroll == m.ui.panel_scroll.end() || !scroll->second.active) continue;
    if (!inside(r.rect, scroll->second.view)) {
      return fmt::format("{} at y {}..{} is outside the visible rows {}..{} of {}", r.label, r.rect.y,
                         r.rect.y + r.rect.h, scroll->second.view.y, scroll->second.view.y + scroll->second.view.h,
                         h.name);
    }
  }
  return {};
}

// On every panel screen at every small window, Down walks the focus over the rows to the last one
// (navigation stops there); each row that takes the focus is in sight in that frame. The video
// screen, the tallest, must scroll to show its last rows.
TEST(MenuPanelScroll, EveryFocusedRowIsInSightFromTheSmallestWindowUp) {
  client::clear_pilot_profile_slot();
  const client::Profile profile = shipped_profile();
  for (const Size size : kSizes) {
    for (const uint8_t screen : kScreens) {
      Menu m = new_menu(client::ClientSettings{}, profile, std::nullopt);
      m.ui.reduce_motion = true;
      m.state.settings.reduce_motion = true;
      if (screen != kScreenMain) m.state.back_stack = {{kScreenMain, 0}};
      m.state.screen.id = screen;
      m.state.display_resolutions = {{2560, 1440}, {1920, 1080}, {1280, 720}};
      for (int i = 0; i < 3; ++i) update_menu(m, size.w, size.h, kDt, std::nullopt);

      std::vector<uint64_t> seen;
      for (int press = 0; press < 80; ++press) {
        menu_handle_key(m, std::nullopt, "Down", std::nullopt);
        update_menu(m, size.w, size.h, kDt, std::nullopt);
        if (m.state.screen.id != screen) break;
        const ui::WidgetRecord* r = focused_record(m);
        if (!r || std::find(seen.begin(), seen.end(), r->id) != seen.end()) break;
        seen.push_back(r->id);
        const std::string fault = out_of_sight(m, *r, size);
        EXPECT_TRUE(fault.empty()) << "screen " << int{screen} << " at " << size.w << "x" << size.h << ": " << fault;
      }
      if (screen == kScreenVideo) {
        EXPECT_GE(seen.size(), 15u) << size.w << "x" << size.h;
        ASSERT_TRUE(focused_record(m));
        EXPECT_EQ(focused_record(m)->label, "menu.back") << size.w << "x" << size.h;
      }
    }
  }
  client::clear_pilot_profile_slot();
}

}  // namespace
}  // namespace menu_panel_scroll_test
}  // namespace hv::menu
