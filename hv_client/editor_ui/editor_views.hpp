// The editors' views beside their side panels: the ship editor's top and side schematic of the hull
// with its guns, radii and selected box, and the map editor's plan of the map with its mouse tools.
#pragma once

#include "hv_client/editor_ui/editor_state.hpp"
#include "hv_client/ui/context.hpp"

namespace hv::client {

// The view's rectangle in window pixels: right of the latest panel, a screen margin all round.
ui::UiRect editor_view_rect(const ui::UiContext& ctx);

// Builds and samples the hull when the preview is none, the hull is there and has not failed to
// build: 80 cells across its largest extent (at least 0.1 m). A failure becomes `hull_error`.
void refresh_ship_preview(ShipScreenState& ship);
// Pixels per metre of the ship view for a view of w by h pixels: the hull's extents, widened to the
// shield (or hit) bubble, fit the view, never below 0.01.
float ship_view_scale(const ShipScreenState& ship, const HullPreview& preview, float w, float h);
void draw_ship_editor_view(const ShipScreenState& ship, ui::UiContext& ctx);

// The grid spacing of the map view in metres: 500 up to a 5000 m view, 1000 up to 12000, then 2000.
double map_grid_step_m(double view_width_m);
// The pick radius in metres for the view's scale: always 14 pixels.
double map_pick_radius_m(double pixels_per_metre);
// Pointer handling by tool, then the drawing (from the view centre the frame started with).
void run_map_editor_view(MapScreenState& map, ui::UiContext& ctx);

}  // namespace hv::client
