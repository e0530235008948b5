// The House widgets: the badge a pilot's House is known by (a ring with one to five pips), the
// profile's House row, the House pick's rows and the colour band of a House's livery. Like every
// widget of the kit they keep nothing between frames and draw on the base layer at the layout
// cursor. House colours come from the theme's `houses` list; an index past its end takes the last.
#pragma once

#include <cstdint>
#include <string_view>

#include "hv_client/ui/context.hpp"

namespace hv::ui {

// A ring over the (square) rectangle, solid when the ring is as wide as the radius, with `pips`
// squares of 0.115 of its width centred in it as one group.
void draw_house_badge(UiContext& ctx, const UiRect& rect, const Colour& ring, float ring_width, const Colour& pip,
                      uint32_t pips);

// The colour House `house` is drawn in: its theme entry, the last one past the end, `text_dim`
// when the theme has none.
Colour house_colour(const UiContext& ctx, uint64_t house);

// A row that shows, and does not take input: the label, the House badge (an empty dim ring without
// a House) and the value text.
void ui_house_row(UiContext& ctx, std::string_view label, bool has_house, uint64_t house, std::string_view value);

// One House of a pick list: badge (solid when chosen), name and motto. Returns whether it was
// activated this frame. The name key is the widget's id label.
bool ui_house_pick_row(UiContext& ctx, std::string_view name_key, std::string_view motto_key, bool chosen,
                       uint64_t house);

// The House's livery as 24 segments: House 2's four-colour patchwork, a gradient for any other
// (4 and above share the last). Width and height in reference units.
void ui_house_colour_band(UiContext& ctx, uint64_t house, float width, float height);

}  // namespace hv::ui
