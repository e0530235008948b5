// Texts the HUD writes into the scene beside what they name (a pilot's callsign under a ship, the
// distance above the target, the names of a kill-feed row), their measure, and the search that
// moves a label box off the HUD elements it would cover.
#pragma once

#include <string>
#include <string_view>

namespace hv::client {

// Names are shown in capitals (full Unicode mapping: "ß" becomes "SS"), cut to this many
// characters counted after the mapping.
inline constexpr std::size_t kHudNameChars = 14;
std::string hud_display_name(std::string_view name);

// The width of the text drawn as a world label of height `size`, in the units of size: the sum of
// its advances over the capital height of the interface font, as the renderer draws it. An empty
// text is 0 wide.
double world_label_width(std::string_view text, double size);

}  // namespace hv::client
