// The practice screen (screen 5) and the pause screen shown over a running match (screen 11),
// with the choice tables both use. The practice set-up lives in MenuState for the life of the
// menu; neither screen saves anything.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/menu/menu.hpp"

namespace hv::menu {

struct BotRank {
  std::string_view id;    // the server configuration's `bot_rank` value
  std::string_view name;  // shown only
};
inline constexpr std::array<BotRank, 5> bot_rank_table{{{"cadet", "Cadet"},
                                                         {"ensign", "Ensign"},
                                                         {"lieutenant", "Lieutenant"},
                                                         {"commander", "Commander"},
                                                         {"wing_commander", "Wing Commander"}}};
inline constexpr std::array<std::string_view, 4> practice_maps{"arena", "spindle", "event_horizon", "the_seam_rift"};
inline constexpr std::array<std::string_view, 2> practice_ships{"fighter", "bomber"};

inline constexpr int32_t kPracticeBotsMin = 1;
inline constexpr int32_t kPracticeBotsMax = 7;

// The StartPractice the current set-up asks for: ids, never display names.
action::StartPractice practice_start_action(const MenuState& state);

// The four values the practice rows show: rank name, bot count, map name, ship name.
std::array<std::string, 4> practice_row_values(const MenuState& state);

void draw_practice_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                          MenuState& state, std::vector<MenuAction>& actions);
void run_practice_screen(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions);

// The ships the pause screen offers: fighter, then bomber, each only when offered, then every
// other offered ship in the server's order.
std::vector<std::string> pause_ship_list(const std::vector<std::string>& ships_on_offer);

void draw_pause_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                       const std::optional<MatchMenuView>& match, std::vector<MenuAction>& actions,
                       MenuState& state);
void run_pause_screen(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions,
                      const std::optional<MatchMenuView>& match);

}  // namespace hv::menu
