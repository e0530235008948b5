// The rows of the editors' sections, which the side panels host under their section choice.
#pragma once

#include <cstddef>
#include <filesystem>

#include "hv_client/editor_ui/editor_state.hpp"
#include "hv_client/ui/context.hpp"

namespace hv::client {

// The sections' own rows: sliders over rows [first, end) of the ship slider table, the guns, the
// hull shape, and the map editor's place, selection and file sections. None has rows yet, so a
// section shows only the panel's fixed rows around it.
void draw_ship_handling_sliders(ShipScreenState& ship, ui::UiContext& ctx, size_t first, size_t end);
void draw_ship_guns_section(ShipScreenState& ship, ui::UiContext& ctx);
void draw_hull_shape_section(ShipScreenState& ship, ui::UiContext& ctx);
void draw_map_editor_toolbar(MapScreenState& map, ui::UiContext& ctx);
void draw_map_selection_panel(MapScreenState& map, ui::UiContext& ctx);
void draw_map_file_panel(MapScreenState& map, ui::UiContext& ctx, const std::filesystem::path& data,
                         const std::filesystem::path& mods);

}  // namespace hv::client
