#include "hv_client/editor_ui/editor_frames.hpp"

#include <cstdint>
#include <utility>

#include "hv_client/menu/editor_screens.hpp"

namespace hv::client {

namespace {

// The question's answer this frame: none, keep editing, or discard. The back action counts as
// keep editing, whatever button was pressed with it.
uint8_t ask_discard(ui::UiContext& ctx) {
  uint8_t choice = menu::kDiscardNoAnswer;
  menu::draw_editor_discard_prompt(ctx, menu::kEditorPanelPlacement, "editor.discard.title", choice);
  if (ctx.back) return menu::kDiscardKeepEditing;
  return choice;
}

}  // namespace

bool run_ship_editor(EditorState& editor, ui::UiContext& ctx) {
  ShipScreenState& ship = editor.ship_screen;
  if (ship.pending) {
    const uint8_t answer = ask_discard(ctx);
    if (answer == menu::kDiscardNoAnswer) return false;
    const PendingEditorAction action = *std::exchange(ship.pending, std::nullopt);
    if (answer != menu::kDiscardChanges) return false;
    if (const auto* open = std::get_if<pending::OpenShip>(&action)) {
      open_ship_for_editing(ship, open->index, editor.data_folder, editor.mods_folder);
      return false;
    }
    if (!std::holds_alternative<pending::Leave>(action)) return false;
    reload_ship_catalogue(ship, editor.data_folder, editor.mods_folder);
    // Without a catalogue ship to reopen (none listed, or the catalogue failed) the edits are
    // dropped by reopening the saved copy, so "Discard changes" always discards.
    if (ship_screen_unsaved(ship)) {
      set_edited_ship(ship, ship.editor.saved, editor.data_folder, editor.mods_folder);
    }
    return true;
  }

  bool leave = false;
  menu::draw_ship_editor_panel(ctx, menu::kEditorPanelPlacement, "editor.ship.title", editor, editor.data_folder,
                               editor.mods_folder, leave);
  leave = leave || ctx.back;
  if (leave && ship_screen_unsaved(ship)) {
    ship.pending = pending::Leave{};
    leave = false;
  }
  return leave;
}

bool run_map_editor(EditorState& editor, ui::UiContext& ctx) {
  MapScreenState& map = editor.map_screen;
  if (map.pending) {
    const uint8_t answer = ask_discard(ctx);
    if (answer == menu::kDiscardNoAnswer) return false;
    const PendingEditorAction action = *std::exchange(map.pending, std::nullopt);
    if (answer != menu::kDiscardChanges) return false;
    if (const auto* open = std::get_if<pending::OpenMap>(&action)) {
      open_map_for_editing(map, open->name, editor.data_folder, editor.mods_folder);
      return false;
    }
    if (std::holds_alternative<pending::NewMap>(action)) {
      start_new_map(map);
      return false;
    }
    if (!std::holds_alternative<pending::Leave>(action)) return false;
    start_new_map(map);
    return true;
  }

  bool leave = false;
  menu::draw_map_editor_panel(ctx, menu::kEditorPanelPlacement, "editor.map.title", map, editor.data_folder,
                              editor.mods_folder, leave);
  leave = leave || ctx.back;
  if (leave && map_screen_unsaved(map)) {
    map.pending = pending::Leave{};
    leave = false;
  }
  return leave;
}

}  // namespace hv::client
