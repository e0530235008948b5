/*
 * Draws the demo bodies inside `ui::ui_panel`. Each row writes straight into the value it was
 * handed by reference. A button that changes screens only stores the new number, which
 * `run_ui_demo_frame` acts on next frame.
 */
#include "hv_client/menu/ui_demo_screens.hpp"

#include <span>

#include "hv_client/ui/adjust_rows.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/house_widgets.hpp"
#include "hv_client/ui/text_entry.hpp"
#include "hv_client/ui/text_rows.hpp"

namespace hv::menu {

bool draw_ui_demo_screen(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                         std::uint8_t& screen, std::uint32_t& play_count) {
  return ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    ui::ui_dim_text_line(c, "demo.subtitle");
    ui::ui_half_row_gap(c);
    if (ui::ui_button(c, "demo.play")) ++play_count;
    // If Settings and List were both activated in one frame, the later row wins and the list
    // screen is shown.
    if (ui::ui_button(c, "demo.settings")) screen = kUiDemoSettings;
    if (ui::ui_button(c, "demo.list")) screen = kUiDemoHouseList;
    return ui::ui_button(c, "demo.quit");
  });
}

void draw_ui_demo_settings(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                           std::uint8_t& screen, float& fov, float& sensitivity, bool& invert, std::size_t& quality,
                           std::string& name) {
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    // The slider keeps fov within 60..110 in steps of 5; the starting 80 sits on that grid (60 + 4
    // × 5).
    ui::ui_slider_row(c, "settings.fov", fov, kUiDemoFovMin, kUiDemoFovMax, kUiDemoFovStep);
    ui::ui_slider_row(c, "settings.sensitivity", sensitivity, kUiDemoSensitivityMin, kUiDemoSensitivityMax,
                      kUiDemoSensitivityStep);
    ui::ui_toggle_row(c, "settings.invert", ui::key_text(c, "settings.invert").view(), invert);
    // The index selects from kUiDemoQualityKeys, so the default 2 shows "quality.high".
    ui::ui_key_list_choice_row(c, "settings.quality", quality, std::span<const std::string_view>(kUiDemoQualityKeys));
    // The name is held to kUiDemoNameMax, 16 characters; the last argument is left empty.
    ui::ui_text_field_row(c, "settings.name", name, kUiDemoNameMax, std::nullopt);
    ui::ui_half_row_gap(c);
    if (ui::ui_button(c, "menu.back")) screen = kUiDemoMenu;
  });
}

void draw_ui_demo_house_list(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                             std::uint8_t& screen, std::size_t& house) {
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    // The House and motto arrays both hold five keys, so each index i is valid in both and is also
    // the House index handed to the row.
    for (std::size_t i = 0; i < kUiDemoHouseKeys.size(); ++i) {
      // Because `house == i` is checked as each row is drawn, a newly activated row shows chosen
      // at once. A row above it, drawn as chosen earlier in the same frame, keeps that look until
      // the next frame.
      if (ui::ui_house_pick_row(c, kUiDemoHouseKeys[i], kUiDemoMottoKeys[i], house == i, i)) house = i;
    }
    ui::ui_half_row_gap(c);
    if (ui::ui_button(c, "menu.back")) screen = kUiDemoMenu;
  });
}

}  // namespace hv::menu
