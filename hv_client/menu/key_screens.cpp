/*
 * Draws the keyboard binding screens and the capture prompt. The pages screen pushes itself on the
 * back stack and opens the key list for the chosen page. A list row starts a capture and stores
 * the current focus in capture_return_focus, and the prompt's Cancel clears the capture. The pages
 * and list screens compare state.screen with the screen they began the frame on, so a tab, row or
 * Back already taken this frame does not act a second time.
 */
#include "hv_client/menu/key_screens.hpp"

#include <algorithm>

#include "hv_client/menu/binding_capture.hpp"
#include "hv_client/menu/settings_screens.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/font.hpp"
#include "hv_client/ui/panel.hpp"
#include "hv_client/ui/text_rows.hpp"

namespace hv::menu {

namespace {

// A failure's line. One that is too wide for the panel wraps rather than being cut short: the
// reason stands at its end, after the file's path.
void key_pages_notice_line(ui::UiContext& c, std::string_view text) {
  // The remaining width at the layout cursor decides it: text measured at the context's text size
  // either fits on one line or wraps.
  const float width = ui::layout_cursor(c).width;
  if (ui::measure_text_width(c.font, text, ui::ui_text_px(c)) <= width) {
    ui::ui_dim_text(c, text);
  } else {
    ui::ui_wrapped_text(c, text, c.theme.text_size, c.theme.text_dim);
  }
}

}  // namespace

void draw_key_pages_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                           MenuState& state) {
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    draw_settings_tab_strip(state, c, kScreenKeyPages);
    // A tab chosen above has left this screen already; its rows are still drawn this frame.
    const MenuScreen shown = state.screen;
    for (size_t page = 0; page < kKeyPages.size(); ++page) {
      // The page index becomes the screen's page byte, which run_key_list_screen reads back
      // through key_page.
      if (ui::ui_button(c, kKeyPages[page].button_key) && state.screen == shown) {
        state.back_stack.push_back(state.screen);
        state.screen = MenuScreen{kScreenKeyList, static_cast<uint8_t>(page)};
      }
    }
    // Restore skips the screen check, so it still acts in the frame a tab was chosen.
    if (ui::ui_button(c, "keys.restore")) restore_default_controls(state);
    if (state.notice) key_pages_notice_line(c, *state.notice);
    if (ui::ui_button(c, "menu.back") && state.screen == shown) go_back_screen(state);
  });
}

void draw_key_list_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                          MenuState& state, size_t first_row, size_t end_row) {
  const auto rows = key_binding_rows();
  // Clamping means a page that reaches past the last binding draws only the rows that exist, and a
  // first_row at or past the end draws none.
  end_row = std::min(end_row, rows.size());
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    ui::ui_dim_text_line(c, "keys.hint");
    for (size_t row = first_row; row < end_row; ++row) {
      const KeyBindingRow& r = rows[row];
      // Each row shows the keyboard binding reached through the row's member pointer into the
      // input profile.
      if (ui::ui_nav_row(c, r.label_key, state.input_profile.keys.*r.field)) {
        start_key_capture(state, static_cast<uint8_t>(row));
        state.capture_return_focus = c.focus;
      }
    }
    // Back is ignored while a capture runs, including one a row started earlier in this same
    // frame.
    if (ui::ui_button(c, "menu.back") && !state.capture) go_back_screen(state);
  });
}

bool draw_capture_prompt(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                         std::string_view message) {
  // The panel hands back the lambda's result, so the return value is whether Cancel was pressed.
  return ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    ui::ui_dim_text(c, message);
    ui::ui_dim_text_line(c, "capture.cancel_hint");
    ui::ui_half_row_gap(c);
    return ui::ui_button(c, "capture.cancel");
  });
}

void run_key_pages_screen(MenuState& state, ui::UiContext& ctx) {
  const MenuScreen shown = state.screen;
  draw_key_pages_screen(ctx, placement_at(580, 40, 760), "keys.title", state);
  if (ctx.back && state.screen == shown) go_back_screen(state);
}

void run_key_list_screen(MenuState& state, ui::UiContext& ctx) {
  const MenuScreen shown = state.screen;
  const KeyPage& page = key_page(state.screen.page);
  draw_key_list_screen(ctx, placement_at(580, 40, 760), "keys.title", state, page.first, page.end);
  // Back in the frame a row started a capture belongs to the capture's prompt, not to the list.
  if (ctx.back && state.screen == shown && !state.capture) go_back_screen(state);
}

void run_capture_prompt(MenuState& state, ui::UiContext& ctx) {
  const std::string message = capture_prompt_text(state, ctx.strings);
  if (draw_capture_prompt(ctx, placement_at(110, 40, 760), "capture.title", message)) state.capture.reset();
}

}  // namespace hv::menu
