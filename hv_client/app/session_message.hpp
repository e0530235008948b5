// What the in-match message panel says about the session itself: how a join to a server goes, why
// a session ended, and that the match's map cannot be loaded. It shows over the match while the
// menu is closed, before the match's own messages (match_overlay.hpp); with the menu open the lobby
// tells the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "hv_client/menu/match_menu_view.hpp"
#include "hv_client/ui/quad.hpp"
#include "hv_client/ui/strings.hpp"

namespace hv::client {

struct App;

// First that applies, while a session exists: the session failed (its failure title, the reason
// with its registry code, and how to go back); it is joining a server over the network (the
// progress lines with their marks); its map is missing. None otherwise.
std::optional<menu::MatchMessage> session_message(const App& app, const ui::UiStrings& texts);

}  // namespace hv::client
