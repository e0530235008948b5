#include "hv_client/editor_ui/editor_frames.hpp"

#include <cstdint>
#include <utility>

#include "hv_client/editor_ui/editor_views.hpp"
#include "hv_client/editor_ui/editor_panels.hpp"

namespace hv::client {

namespace {

// The waiting action when the player chose to throw the edits away this frame, else none. Either
// answer empties the slot; the back action counts as keep editing, whatever button came with it.
std::optional<PendingEditorAction> discarded_action(std::optional<PendingEditorAction>& slot, ui::UiContext& ctx) {
  uint8_t choice = menu::kDiscardNoAnswer;
  menu::draw_editor_discard_prompt(ctx, menu::kEditorPanelPlacement, "editor.discard.title", choice);
  if (ctx.back) choice = menu::kDiscardKeepEditing;
  if (choice == menu::kDiscardNoAnswer) return std::nullopt;
  std::optional<PendingEditorAction> action = std::exchange(slot, std::nullopt);
  if (choice != menu::kDiscardChanges) return std::nullopt;
  return action;
}

// Whether the editor is left: a request (the panel's Back or the back action) with unsaved work
// waits for the question instead.
bool leave_unless_unsaved(bool requested, bool unsaved, std::optional<PendingEditorAction>& slot) {
  if (!requested || !unsaved) return requested;
  slot = pending::Leave{};
  return false;
}

}  // namespace

bool run_ship_editor(EditorState& editor, ui::UiContext& ctx) {
  ShipScreenState& ship = editor.ship_screen;
  if (ship.pending) {
    const std::optional<PendingEditorAction> action = discarded_action(ship.pending, ctx);
    if (!action) return false;
    if (const auto* open = std::get_if<pending::OpenShip>(&*action)) {
      open_ship_for_editing(ship, open->index, editor.data_folder, editor.mods_folder);
      return false;
    }
    if (!std::holds_alternative<pending::Leave>(*action)) return false;
    reload_ship_catalogue(ship, editor.data_folder, editor.mods_folder);
    // Without a catalogue ship to reopen (none listed, or the catalogue failed) the edits are
    // dropped by reopening the saved copy, so "Discard changes" always discards.
    if (ship_screen_unsaved(ship)) {
      set_edited_ship(ship, ship.editor.saved, editor.data_folder, editor.mods_folder);
    }
    return true;
  }

  refresh_ship_preview(ship);
  bool leave = false;
  menu::draw_ship_editor_panel(ctx, menu::kEditorPanelPlacement, "editor.ship.title", editor, editor.data_folder,
                               editor.mods_folder, leave);
  const bool left = leave_unless_unsaved(leave || ctx.back, ship_screen_unsaved(ship), ship.pending);
  draw_ship_editor_view(ship, ctx);
  return left;
}

bool run_map_editor(EditorState& editor, ui::UiContext& ctx) {
  MapScreenState& map = editor.map_screen;
  if (map.pending) {
    const std::optional<PendingEditorAction> action = discarded_action(map.pending, ctx);
    if (!action) return false;
    if (const auto* open = std::get_if<pending::OpenMap>(&*action)) {
      open_map_for_editing(map, open->name, editor.data_folder, editor.mods_folder);
      return false;
    }
    if (std::holds_alternative<pending::OpenShip>(*action)) return false;
    // A new map, whether asked for or left behind by a discarded leave.
    start_new_map(map);
    return std::holds_alternative<pending::Leave>(*action);
  }

  bool leave = false;
  menu::draw_map_editor_panel(ctx, menu::kEditorPanelPlacement, "editor.map.title", map, editor.data_folder,
                              editor.mods_folder, leave);
  const bool left = leave_unless_unsaved(leave || ctx.back, map_screen_unsaved(map), map.pending);
  run_map_editor_view(map, ctx);
  return left;
}

}  // namespace hv::client
