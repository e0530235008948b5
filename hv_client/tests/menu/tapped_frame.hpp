// One menu frame for the screen tests, with every text it drew kept beside its actions, so that a
// screen can be read back as the texts, colours and widgets it showed.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/menu/menu.hpp"
#include "hv_client/menu/menu_events.hpp"
#include "hv_client/ui/font.hpp"

namespace hv::menu::testing {

struct TappedFrame {
  MenuFrame frame;
  std::vector<ui::TappedText> drawn;

  bool drew(std::string_view text) const {
    return std::ranges::any_of(drawn, [&](const ui::TappedText& t) { return t.text == text; });
  }
  // Every text drawn, joined by spaces: a wrapped paragraph reads as its words again.
  std::string joined() const {
    std::string all;
    for (const ui::TappedText& t : drawn) all += t.text + " ";
    return all;
  }
};

// A fresh menu with default settings on `screen`, reading `clock`.
inline Menu menu_on_screen(uint8_t screen, MenuClock clock) {
  Menu m = new_menu(client::ClientSettings{}, client::Profile{}, std::nullopt);
  m.state.clock = clock;
  m.state.screen.id = screen;
  return m;
}

// The keys, then one 1920x1080 frame at 60 per second.
inline TappedFrame run_tapped_frame(Menu& m, const std::optional<MatchMenuView>& view,
                                    std::initializer_list<std::string_view> keys = {}) {
  for (const std::string_view k : keys) menu_handle_key(m, std::nullopt, k, std::nullopt);
  ui::TextTap tap;
  TappedFrame out;
  out.frame = update_menu(m, 1920, 1080, 1.0f / 60.0f, view);
  out.drawn = tap.texts();
  return out;
}

// The labels of the widgets the last frame registered, in order.
inline std::vector<std::string> frame_widget_labels(const Menu& m) {
  std::vector<std::string> out;
  for (const ui::WidgetRecord& r : m.ui.widgets) out.push_back(r.label);
  return out;
}

}  // namespace hv::menu::testing
