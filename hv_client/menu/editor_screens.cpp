/*
 * Runs the editors' pick screen and the two editor screens. The pick screen pushes the chosen
 * editor's screen with open_screen, so going back from an editor returns to it. Both editor
 * screens share one EditorState, made on the first run of either, kept in the menu state and
 * handed to the ship or map editor by screen id; an editor that reports it was left makes the menu
 * go back.
 */
#include "hv_client/menu/editor_screens.hpp"

#include <array>
#include <memory>
#include <span>
#include <string>

#include "hv_client/editor_ui/editor_frames.hpp"
#include "hv_client/editor_ui/editor_state.hpp"
#include "hv_client/editor_ui/sections.hpp"
#include "hv_client/editor_ui/ship_save.hpp"
#include "hv_client/ui/adjust_rows.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/main_menu.hpp"
#include "hv_client/ui/panel.hpp"
#include "hv_client/ui/text_entry.hpp"
#include "hv_client/ui/text_rows.hpp"

namespace hv::menu {

namespace {

constexpr float kPickHintSize = 28.0f;

}  // namespace

void draw_editor_pick_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                             MenuState& state) {
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    ui::ui_wrapped_text(c, ui::key_text(c, "editor.hint").view(), kPickHintSize, c.theme.text_dim);
    ui::ui_half_row_gap(c);
    if (ui::ui_icon_menu_button(c, "editor.ship", "icon_roundel", "")) open_screen(state, kScreenShipEditor);
    if (ui::ui_icon_menu_button(c, "editor.map", "icon_create", "")) open_screen(state, kScreenMapEditor);
    // This row may already go back this frame, which is why the run function checks the screen id
    // before acting on Back.
    if (ui::ui_icon_menu_button(c, "menu.back", "icon_quit", "")) go_back_screen(state);
  });
}

void run_editor_pick_screen(MenuState& state, ui::UiContext& ctx) {
  draw_editor_pick_screen(ctx, kEditorPickPlacement, "editor.title", state);
  const std::array<std::string_view, 2> hints{"hint.select", "hint.back"};
  ui::ui_hint_bar(ctx, hints);
  // The Back row may have gone back already this frame; a second step would skip a screen.
  if (ctx.back && state.screen.id == kScreenEditors) go_back_screen(state);
}

void run_editor_screen(MenuState& state, ui::UiContext& ctx) {
  if (!state.editor) {
    // Made once; later entries, into either editor, reuse the same state and its edits.
    state.editor = std::make_shared<client::EditorState>(client::new_editor_state(state.data_folder, state.mods_folder));
  }
  // Any screen id other than the ship editor's runs the map editor.
  const bool left = state.screen.id == kScreenShipEditor ? client::run_ship_editor(*state.editor, ctx)
                                                         : client::run_map_editor(*state.editor, ctx);
  if (left) go_back_screen(state);
}

}  // namespace hv::menu
