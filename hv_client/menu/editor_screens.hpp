// The editors in the menu: the pick screen (22) that leads to them, the side panels of the ship
// editor (23) and the map editor (24), and the question both ask before throwing edits away. The
// panels keep nothing of their own: everything lives in the menu's `EditorState`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "hv_client/menu/menu.hpp"

namespace hv::client {
struct EditorState;
struct MapScreenState;
}  // namespace hv::client

namespace hv::menu {

// The answers of the discard question; the caller sets kDiscardNoAnswer before each frame.
inline constexpr uint8_t kDiscardKeepEditing = 0;
inline constexpr uint8_t kDiscardChanges = 1;
inline constexpr uint8_t kDiscardNoAnswer = 2;

// Where the editors' panels and the question stand, in reference units.
inline constexpr ui::PanelPlacement kEditorPickPlacement = placement_at(110, 190, 780);
inline constexpr ui::PanelPlacement kEditorPanelPlacement = placement_at(110, 190, 760);

// The hint, then "Ship editor" and "Map editor" (each pushes this screen, so leaving an editor
// comes back here) and "Back".
void draw_editor_pick_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                             MenuState& state);
// Ship picker, section, the section's rows, "Save as", "Save", the status line, "Unsaved changes."
// and "Back", which sets `leave`. Picking another ship with unsaved work leaves the picker where it
// was and stores the pick for the question.
void draw_ship_editor_panel(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                            client::EditorState& editor, const std::filesystem::path& data,
                            const std::filesystem::path& mods, bool& leave);
// Section, the section's rows, the status line, "Unsaved changes." and "Back", which sets `leave`.
void draw_map_editor_panel(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                           client::MapScreenState& map, const std::filesystem::path& data,
                           const std::filesystem::path& mods, bool& leave);
// "Keep editing" writes kDiscardKeepEditing into `choice`, "Discard changes" kDiscardChanges;
// otherwise `choice` is left as it is.
void draw_editor_discard_prompt(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                                uint8_t& choice);

// Screen 22 with its footer hints; Back goes back.
void run_editor_pick_screen(MenuState& state, ui::UiContext& ctx);
// Screens 23 and 24: the editor state is made on the first entry into either, and kept; an editor
// that reports it was left returns to the previous screen.
void run_editor_screen(MenuState& state, ui::UiContext& ctx);

}  // namespace hv::menu
