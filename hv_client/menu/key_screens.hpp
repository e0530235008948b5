// The keyboard binding screens: the key pages (screen 16: the five pages, restoring the shipped
// controls and the last failure), the key list of one page (screen 17), and the capture prompt
// that stands in for whichever screen started a binding capture while it runs.
#pragma once

#include <cstddef>
#include <string_view>

#include "hv_client/menu/menu.hpp"

namespace hv::menu {

void draw_key_pages_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                           MenuState& state);
// Rows [first_row, end_row) of the key binding table, each starting a key capture when chosen.
void draw_key_list_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                          MenuState& state, size_t first_row, size_t end_row);
// The prompt's finished line, "Esc cancels." and Cancel; true when Cancel was chosen this frame.
bool draw_capture_prompt(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                         std::string_view message);

void run_key_pages_screen(MenuState& state, ui::UiContext& ctx);
// The page is the screen's page byte, anything past the last page showing the last.
void run_key_list_screen(MenuState& state, ui::UiContext& ctx);
// The dispatch's stand-in while a capture runs: the prompt for it, and Cancel ending it.
void run_capture_prompt(MenuState& state, ui::UiContext& ctx);

}  // namespace hv::menu
