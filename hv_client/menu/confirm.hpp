// The quit and leave confirmations (screens 28 and 29) and the message panel shown over a match.
#pragma once

#include <string_view>
#include <vector>

#include "hv_client/menu/menu.hpp"

namespace hv::menu {

void run_confirm_screen(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions);
// "Stay" saves what changed and goes back, dropping the action; "Yes" appends it.
void draw_confirm_dialog(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                         MenuAction action, MenuState& state, std::vector<MenuAction>& actions);

// A title and lines of text (split at line feeds, a carriage return before one dropped, no empty
// row for a final line feed), drawn in the top panel; nothing in it takes input.
void draw_match_message_panel(ui::UiContext& ctx, std::string_view title_key, std::string_view body);
// The message panel in an interface frame of its own, without input events: its quads, base layer
// first.
std::vector<ui::UiQuad> run_match_overlay_ui(Menu& menu, uint32_t width, uint32_t height, float dt_s,
                                             std::string_view title_key, std::string_view body);

}  // namespace hv::menu
