/*
 * Draws the editors' panels with immediate-mode calls, where each call draws its rows and reports
 * clicks in the same frame. The panels act only by changing the editor state passed in and by
 * setting the leave or choice outputs for the caller. The ship panel sends a new pick through
 * request_open_ship and saves through save_edited_ship. The section index stored in each screen
 * state selects which group of rows follows the section row.
 */
#include "hv_client/editor_ui/editor_panels.hpp"

#include <array>
#include <span>
#include <string>

#include "hv_client/editor_ui/editor_state.hpp"
#include "hv_client/editor_ui/sections.hpp"
#include "hv_client/editor_ui/ship_save.hpp"
#include "hv_client/ui/adjust_rows.hpp"
#include "hv_client/ui/controls.hpp"
#include "hv_client/ui/main_menu.hpp"
#include "hv_client/ui/text_entry.hpp"
#include "hv_client/ui/text_rows.hpp"

namespace hv::menu {

namespace {

// The longest name the Save as field accepts.
constexpr size_t kSaveAsMaxChars = 40;

// The order matches the ShipEditorSection values the stored index is cast to; the map keys
// likewise follow MapEditorSection.
constexpr std::array<std::string_view, 4> kShipSectionKeys{"editor.sec.handling", "editor.sec.defence",
                                                           "editor.sec.guns", "editor.sec.shape"};
constexpr std::array<std::string_view, 3> kMapSectionKeys{"editor.sec.place", "editor.sec.selected",
                                                          "editor.sec.map"};

// The section row: the stored index changes at once, so the rows drawn after it follow it.
void section_row(ui::UiContext& ctx, uint32_t& section, std::span<const std::string_view> keys) {
  // The choice row works on a size_t, so the stored uint32_t is copied in and then back.
  size_t index = section;
  ui::ui_key_list_choice_row(ctx, "editor.section", index, keys);
  section = static_cast<uint32_t>(index);
}

}  // namespace

void draw_ship_editor_panel(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                            client::EditorState& editor, const std::filesystem::path& data,
                            const std::filesystem::path& mods, bool& leave) {
  client::ShipScreenState& ship = editor.ship_screen;
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    const size_t old = ship.ship_index;
    // The picker writes the new index itself. It is put back to the old one so that only
    // request_open_ship moves it: that call sets the index when the ship is opened and leaves it
    // alone when the pick has to wait.
    if (ui::ui_list_choice_row(c, "editor.ship.pick", ship.ship_index, ship.ship_ids) && ship.ship_index != old) {
      const size_t picked = ship.ship_index;
      ship.ship_index = old;
      client::request_open_ship(ship, picked, data, mods);
    }
    section_row(c, ship.section, kShipSectionKeys);
    // Any stored value past the named sections falls to the default case and draws the hull shape
    // section.
    switch (static_cast<client::ShipEditorSection>(ship.section)) {
      case client::ShipEditorSection::handling: client::draw_ship_handling_sliders(ship, c, 1, 10); break;
      // The numbers are slider positions passed to draw_ship_handling_sliders; the defence section
      // reuses the same slider list with a later range followed by slider 0.
      case client::ShipEditorSection::defence:
        // Length closes the section: it is the one size among the defences.
        client::draw_ship_handling_sliders(ship, c, 10, 16);
        client::draw_ship_handling_sliders(ship, c, 0, 1);
        break;
      case client::ShipEditorSection::guns: client::draw_ship_guns_section(ship, c); break;
      default: client::draw_hull_shape_section(ship, c); break;
    }
    ui::ui_text_field_row(c, "editor.save_as", ship.save_as, kSaveAsMaxChars, std::nullopt);
    // Saves go to the mods folder only.
    if (ui::ui_button(c, "editor.save")) client::save_edited_ship(ship, mods);
    if (ship.status) ui::ui_dim_text(c, *ship.status);
    // Asked after Save, so a save that worked takes the line away in the same frame.
    if (client::ship_screen_unsaved(ship)) ui::ui_dim_text_line(c, "editor.unsaved");
    if (ui::ui_button(c, "menu.back")) leave = true;
  });
}

void draw_map_editor_panel(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                           client::MapScreenState& map, const std::filesystem::path& data,
                           const std::filesystem::path& mods, bool& leave) {
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    section_row(c, map.section, kMapSectionKeys);
    switch (static_cast<client::MapEditorSection>(map.section)) {
      case client::MapEditorSection::place: client::draw_map_editor_toolbar(map, c); break;
      case client::MapEditorSection::selected: client::draw_map_selection_panel(map, c); break;
      // Only the file panel gets the two folders; the other two sections work on the map state
      // alone.
      default: client::draw_map_file_panel(map, c, data, mods); break;
    }
    if (map.status) ui::ui_dim_text(c, *map.status);
    if (client::map_screen_unsaved(map)) ui::ui_dim_text_line(c, "editor.unsaved");
    if (ui::ui_button(c, "menu.back")) leave = true;
  });
}

void draw_editor_discard_prompt(ui::UiContext& ctx, ui::PanelPlacement placement, std::string_view title_key,
                                uint8_t& choice) {
  ui::ui_panel(ctx, placement, title_key, [&](ui::UiContext& c) {
    ui::ui_dim_text_line(c, "editor.discard.hint");
    // If both buttons report a click in one frame, the later assignment wins and choice ends as
    // kDiscardChanges.
    if (ui::ui_button(c, "editor.discard.no")) choice = kDiscardKeepEditing;
    if (ui::ui_button(c, "editor.discard.yes")) choice = kDiscardChanges;
  });
}

}  // namespace hv::menu
