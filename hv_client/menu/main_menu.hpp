// The main menu (screen 0): the mark, the title block, the build's phase line with the best ping,
// the FLY panel with the way into every other screen, the news panel, the supporter card, the link
// rows and the hints. A pilot without a House meets the House pick first. The supporter card and
// the links whose addresses are not set are drawn disabled, so a newcomer never picks a link that
// opens nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hv_client/menu/menu.hpp"

namespace hv::client {
struct PilotProfile;
}  // namespace hv::client

namespace hv::menu {

void run_main_menu(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions);
// With `two_columns` the pilot's rows (from the PILOT heading on) stand in a second column beside
// the others, for a window too short for one.
void draw_main_menu(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key, MenuState& state,
                    bool two_columns = false);
// Without items: "No news to show yet.", or "No news address is set." when no address is set. The
// note under the news says where it comes from, or that the address could not be reached.
void draw_main_menu_news_panel(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                               std::span<const NewsItem> items, bool news_address_set = true,
                               bool news_unreachable = false);
// The news items one a page, in the paged list "menu.news" (scroll bar and footer from two on).
void draw_news_list(ui::UiContext& ctx, std::span<const NewsItem> items);

// A pilot who put the House choice off is asked again once this many more rated matches are in.
inline constexpr std::uint32_t kHouseAskAgainAfter = 10;
// Whether the main menu hands over to the House pick: never with a House; without one on the
// run's first main-menu frame, when the choice was never put off, and once enough rated matches
// have passed since it was.
bool house_pick_due(const client::PilotProfile& profile, bool first_frame);
// Before the main menu draws: when the House pick is due, the pick takes the main menu's place
// (with nothing to go back to) and is drawn in the same pass, so that a new pilot's first picture
// is the pick itself rather than an empty frame before it. Counts the main menu as seen.
bool main_menu_hands_over_to_house_pick(MenuState& state);
// The phase of the build, then "Best ping N ms" once a listed server has answered.
std::vector<std::string> main_menu_corner_lines(std::span<const client::BrowserEntry> entries);

// The Profile row's note: the rank title of the pilot's rating card ("Cadet 3"), empty without a
// card or with rank 0.
std::string profile_rank_note();

}  // namespace hv::menu
