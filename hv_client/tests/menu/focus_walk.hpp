// Walking a menu screen's rows with the arrow keys in a given window, and checking that each row
// that takes the focus can be seen in the frame that shows it focused: inside the window, and
// inside the visible part of the scrolled panel it belongs to.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/menu/menu.hpp"
#include "hv_client/menu/menu_events.hpp"
#include "hv_client/ui/panel.hpp"

namespace hv::menu::testing {

struct WindowSize {
  uint32_t w, h;
};

inline const ui::WidgetRecord* focused_row(const Menu& m) {
  if (!m.ui.focus) return nullptr;
  for (const ui::WidgetRecord& r : m.ui.widgets) {
    if (r.id == *m.ui.focus) return &r;
  }
  return nullptr;
}

inline bool rect_inside(const ui::UiRect& r, const ui::UiRect& in) {
  constexpr float e = 1e-3f;
  return r.x >= in.x - e && r.y >= in.y - e && r.x + r.w <= in.x + in.w + e && r.y + r.h <= in.y + in.h + e;
}

// Why the row cannot be seen, or empty when it can.
inline std::string row_out_of_sight(const Menu& m, const ui::WidgetRecord& r, WindowSize win) {
  const auto span = [&] { return fmt::format("{} at ({:.1f}, {:.1f}, {:.1f} x {:.1f})", r.label, r.rect.x, r.rect.y,
                                             r.rect.w, r.rect.h); };
  if (!rect_inside(r.rect, ui::UiRect{0, 0, static_cast<float>(win.w), static_cast<float>(win.h)})) {
    return span() + " is outside the window";
  }
  const float cx = r.rect.x + r.rect.w / 2, cy = r.rect.y + r.rect.h / 2;
  for (const ui::UiHotspot& h : m.ui.hotspots) {
    if (!ui::rect_contains(h.rect, ui::UiPoint{cx, cy})) continue;
    const auto scroll = m.ui.panel_scroll.find(ui::panel_id(h.name));
    if (scroll == m.ui.panel_scroll.end() || !scroll->second.active) continue;
    const ui::UiRect& view = scroll->second.view;
    if (!rect_inside(r.rect, view)) {
      return span() + fmt::format(" is outside the visible rows {:.1f}..{:.1f} of {}", view.y, view.y + view.h, h.name);
    }
  }
  return {};
}

inline bool has_row(const Menu& m, std::string_view label) {
  for (const ui::WidgetRecord& r : m.ui.widgets) {
    if (r.label == label) return true;
  }
  return false;
}

// Every row the four arrow keys reach from the first one, each moved onto by a key press from a
// row reached before (focused by hand, so a press also starts from a row the panel scrolled away
// from); every row focused after a press must be in sight. Up and Down go first over every row
// reached, since Left and Right may change what a screen shows (a section, a toggle that hides the
// rows under it); rows that appear then are walked the same way. A press that leaves the screen
// (a row that steps on Left or Right) is undone and its row not followed; a row gone from the
// screen is not pressed from. Returns the labels reached; a screen without rows reaches none.
inline std::set<std::string> walk_rows_in_sight(Menu& m, WindowSize win, const std::optional<MatchMenuView>& match) {
  std::set<std::string> reached;
  if (m.ui.widgets.empty()) return reached;
  const MenuScreen screen = m.state.screen;
  const std::vector<MenuScreen> under = m.state.back_stack;
  std::vector<std::string> vertical{m.ui.widgets.front().label};
  std::vector<std::string> sideways = vertical;
  reached.insert(vertical.front());
  const auto press = [&](const std::string& from, std::string_view key) {
    if (!has_row(m, from)) return;
    ui::focus_widget_by_label(m.ui, from);
    menu_handle_key(m, std::nullopt, key, std::nullopt);
    update_menu(m, win.w, win.h, 1.0f / 60.0f, match);
    if (m.state.screen != screen) {
      m.state.screen = screen;
      m.state.back_stack = under;
      update_menu(m, win.w, win.h, 1.0f / 60.0f, match);
      return;
    }
    const ui::WidgetRecord* now = focused_row(m);
    if (!now) return;
    const std::string fault = row_out_of_sight(m, *now, win);
    EXPECT_TRUE(fault.empty()) << win.w << "x" << win.h << ": " << fault << ", reached by " << key << " from " << from;
    if (reached.insert(now->label).second) {
      vertical.push_back(now->label);
      sideways.push_back(now->label);
    }
  };
  while (!vertical.empty() || !sideways.empty()) {
    if (!vertical.empty()) {
      const std::string from = vertical.back();
      vertical.pop_back();
      for (const std::string_view key : {"Down", "Up"}) press(from, key);
    } else {
      const std::string from = sideways.back();
      sideways.pop_back();
      for (const std::string_view key : {"Right", "Left"}) press(from, key);
    }
  }
  return reached;
}

}  // namespace hv::menu::testing
