// The hooks that put the menu into the sample states screen previews show: the news, the searching
// quick fight, the arming preview's ship, the lobby retrying a join, and which row a preview shows
// with the focus. Main thread only, between frames.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/menu/menu.hpp"

namespace hv::menu {

void set_news_items(MenuState& state, std::vector<NewsItem> items);
// The quick fight screen in its searching state: a fresh search with nothing to pass over, replacing
// any running one, with nothing to go back to.
void preview_quick_search(MenuState& state);
// The arming screen shows `ship` with the four part choices (primary, missile, shield, engine), as
// if the pilot had just picked them.
void preview_arming_ship(MenuState& state, std::string ship, const std::array<uint8_t, 4>& choice);
// The lobby `seconds_since_first` seconds into joining `address`: one request every 5 s, at most four.
void preview_lobby_connecting(MenuState& state, std::string address, uint64_t seconds_since_first);
// The text key of the widget a preview of the current screen shows focused; none for screens
// without one.
std::optional<std::string> preview_focus_key(const MenuState& state);

}  // namespace hv::menu
