// The menu's view of the match, built by the shell every frame from the `Game`, its session and the
// menu's own ship and part choices, and handed to the menu's update.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "hv_client/menu/match_menu_view.hpp"

namespace hv::menu {
struct Menu;
}

namespace hv::client {

struct Game;

// A seconds figure as the texts show it: rounded up, within 0 .. 2^32 - 1 (NaN gives 0).
std::uint32_t whole_seconds(double seconds);

// The session's status line without its trailing " | " separators (every one of them).
std::string_view strip_status_separators(std::string_view status);

menu::MatchMenuView build_match_menu_view(const menu::Menu& menu, const Game& game);

}  // namespace hv::client
