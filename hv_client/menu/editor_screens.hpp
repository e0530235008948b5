// The editors in the menu: the pick screen (22) that leads to them and the editor screens (23 and 24),
// whose frames and side panels are the editor's own (editor_ui/). Nothing is kept here: everything
// lives in the menu's `EditorState`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "hv_client/editor_ui/editor_panels.hpp"
#include "hv_client/menu/menu.hpp"

namespace hv::menu {

// Where the editors' pick screen stands, in reference units.
inline constexpr ui::PanelPlacement kEditorPickPlacement = placement_at(110, 190, 780);

// The hint, then "Ship editor" and "Map editor" (each pushes this screen, so leaving an editor
// comes back here) and "Back".
void draw_editor_pick_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                             MenuState& state);
// Screen 22 with its footer hints; Back goes back.
void run_editor_pick_screen(MenuState& state, ui::UiContext& ctx);
// Screens 23 and 24: the editor state is made on the first entry into either, and kept; an editor
// that reports it was left returns to the previous screen.
void run_editor_screen(MenuState& state, ui::UiContext& ctx);

}  // namespace hv::menu
