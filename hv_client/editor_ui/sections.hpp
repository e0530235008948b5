// The rows of the editors' sections, which the side panels host under their section choice.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>

#include "hv_client/editor_ui/editor_state.hpp"
#include "hv_client/ui/context.hpp"

namespace hv::client {

// The sections' own rows: sliders over rows [first, end) of the ship slider table, the guns, the
// hull shape, and the map editor's place, selection and file sections. A slider changes the ship or
// map only when the player moves it: a value outside its range is shown at the end, not clamped.
void draw_ship_handling_sliders(ShipScreenState& ship, ui::UiContext& ctx, size_t first, size_t end);
void draw_ship_guns_section(ShipScreenState& ship, ui::UiContext& ctx);
void draw_hull_shape_section(ShipScreenState& ship, ui::UiContext& ctx);
void draw_map_editor_toolbar(MapScreenState& map, ui::UiContext& ctx);
void draw_map_selection_panel(MapScreenState& map, ui::UiContext& ctx);
void draw_map_file_panel(MapScreenState& map, ui::UiContext& ctx, const std::filesystem::path& data,
                         const std::filesystem::path& mods);


// After an edit of the hull document: it counts as changed, and the preview and the budget line
// are made again from it.
void mark_hull_changed(ShipScreenState& ship);

// Whether the item's index lies inside its list, and its position (null when it does not).
bool map_item_exists(const hv::sim::MapDef& map, const hv::sim::MapItemRef& item);
const std::array<double, 3>* map_item_position(const hv::sim::MapDef& map, const hv::sim::MapItemRef& item);

}  // namespace hv::client
