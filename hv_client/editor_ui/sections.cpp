#include "hv_client/editor_ui/sections.hpp"

namespace hv::client {

void draw_ship_handling_sliders(ShipScreenState&, ui::UiContext&, size_t, size_t) {}
void draw_ship_guns_section(ShipScreenState&, ui::UiContext&) {}
void draw_hull_shape_section(ShipScreenState&, ui::UiContext&) {}
void draw_map_editor_toolbar(MapScreenState&, ui::UiContext&) {}
void draw_map_selection_panel(MapScreenState&, ui::UiContext&) {}
void draw_map_file_panel(MapScreenState&, ui::UiContext&, const std::filesystem::path&, const std::filesystem::path&) {}

}  // namespace hv::client
