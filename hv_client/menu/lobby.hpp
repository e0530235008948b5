// The lobby (screen 10): the menu's view of a network match from the first connect until the pilot
// flies. A header with the map and rules, the pilots, how far the join got or why it failed (with
// Retry), the ship and seat, the arming rows, the warm-up, Ready and Fly, and always Leave.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/menu/menu.hpp"
#include "hv_client/session/join.hpp"

namespace hv::menu {

// The step of the join as the progress lines count it: connecting 0, answered 1, taking a seat 2,
// seated 3; a refusal counts as 0.
std::uint8_t lobby_step(const SeatState& seat);
// The pilots the roster title and the open-seats note count: the seats the server listed while
// a seat can be taken, else the session's roster.
std::size_t lobby_pilot_count(const LobbySnapshot& lobby);
// "Pilots ({n} of {max})" while the maximum is known, else "Pilots".
std::string lobby_roster_title(const ui::UiStrings& texts, const LobbySnapshot* lobby);
// The failure the lobby shows, if any: the server's refusal, else a join that timed out.
std::optional<client::JoinFailureText> lobby_failure(const ui::UiStrings& texts, const LobbySnapshot* lobby,
                                                     bool timed_out, std::string_view address);

void draw_lobby_roster(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view name,
                       const LobbySnapshot* lobby, const ui::Colour& text, const ui::Colour& text_dim,
                       const ui::Colour& focus_mark, std::size_t pilot_count);
// With a failure, `failed_step` is the progress line marked failed (the lines before it are done):
// 0 when the server never answered.
void draw_lobby_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view name,
                       const std::optional<client::JoinFailureText>& failure, std::uint8_t failed_step,
                       MenuState& state, std::vector<MenuAction>& actions, const std::optional<MatchMenuView>& match);
void run_lobby_screen(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions,
                      const std::optional<MatchMenuView>& match);

// A seated pilot in the warm-up of an arena match with a sample pilot and sample parts, for screen
// previews and pictures of the lobby.
MatchMenuView sample_lobby_preview();

}  // namespace hv::menu
