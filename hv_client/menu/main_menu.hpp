// The main menu (screen 0): the mark, the title block, the build's phase line, the FLY panel with
// the way into every other screen, the news panel and the hints. Rows whose screens the game does
// not have yet are drawn disabled, so a newcomer never walks into an empty screen.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "hv_client/menu/menu.hpp"

namespace hv::menu {

void run_main_menu(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions);
void draw_main_menu(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key, MenuState& state);
void draw_main_menu_news_panel(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                               std::span<const NewsItem> items);
// The news items one a page, in the paged list "menu.news" (scroll bar and footer from two on).
void draw_news_list(ui::UiContext& ctx, std::span<const NewsItem> items);

// The Profile row's note: the rank title of the pilot's rating card ("Cadet 3"), empty without a
// card or with rank 0.
std::string profile_rank_note();

}  // namespace hv::menu
