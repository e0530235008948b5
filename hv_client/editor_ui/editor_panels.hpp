// The editors' side panels: the ship editor's (screen 23) and the map editor's (24), and the
// question both ask before throwing edits away. The panels keep nothing of their own: everything
// lives in the editor state they are handed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "hv_client/ui/panel.hpp"

namespace hv::client {
struct EditorState;
struct MapScreenState;
}  // namespace hv::client

namespace hv::menu {

// The answers of the discard question; the caller sets kDiscardNoAnswer before each frame.
inline constexpr uint8_t kDiscardKeepEditing = 0;
inline constexpr uint8_t kDiscardChanges = 1;
inline constexpr uint8_t kDiscardNoAnswer = 2;

// Where the editors' side panels and the question stand, in reference units.
inline constexpr ui::PanelPlacement kEditorPanelPlacement = ui::panel_placement(ui::PanelKind::At, 110, 190, 760);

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

}  // namespace hv::menu
