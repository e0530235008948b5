#include "hv_client/menu/confirm.hpp"

#include <algorithm>
#include <utility>

#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_client/ui/panel.hpp"
#include "hv_client/ui/text_rows.hpp"

namespace hv::menu {

void run_confirm_screen(MenuState& state, ui::UiContext& ctx, std::vector<MenuAction>& actions) {
  const MenuScreen shown = state.screen;
  const bool leave = shown.id == kScreenConfirmLeave;
  draw_confirm_dialog(ctx, placement_at(110, 190, 760), leave ? "confirm.leave" : "confirm.quit",
                      leave ? MenuAction{action::LeaveMatch{}} : MenuAction{action::Quit{}}, state, actions);
  // Back is Stay; a Stay already taken this frame has left the screen, and must not step twice.
  if (ctx.back && state.screen == shown) {
    save_changed_settings(state);
    if (!state.back_stack.empty()) {
      state.screen = state.back_stack.back();
      state.back_stack.pop_back();
    }
  }
}

void draw_confirm_dialog(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                         MenuAction action, MenuState& state, std::vector<MenuAction>& actions) {
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    if (ui::ui_button(c, "confirm.stay")) {
      go_back_screen(state);
      return;
    }
    if (ui::ui_button(c, "confirm.yes")) actions.push_back(std::move(action));
  });
}

void draw_match_message_panel(ui::UiContext& ctx, std::string_view title_key, std::string_view body) {
  ui::ui_panel(ctx, ui::panel_placement(ui::PanelKind::Top), title_key, [&](ui::UiContext& c) {
    size_t start = 0;
    while (start < body.size()) {
      size_t end = body.find('\n', start);
      const size_t next = end == std::string_view::npos ? body.size() : end + 1;
      if (end == std::string_view::npos) end = body.size();
      std::string_view line = body.substr(start, end - start);
      if (end < body.size() && line.ends_with('\r')) line.remove_suffix(1);
      // A line wider than the panel (a small window, a long map name) wraps onto more rows rather
      // than losing its end: the pilot needs all of it to know what to do. A blank line keeps its
      // row.
      if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
        ui::ui_dim_text(c, "");
      } else {
        ui::ui_wrapped_dim_text(c, line);
      }
      start = next;
    }
  });
}

std::vector<ui::UiQuad> run_match_overlay_ui(Menu& menu, uint32_t width, uint32_t height, float dt_s,
                                             std::string_view title_key, std::string_view body) {
  ui::begin_ui_frame(menu.ui, width, height, {}, dt_s);
  draw_match_message_panel(menu.ui, title_key, body);
  return ui::take_ui_quads(menu.ui);
}

}  // namespace hv::menu
