// The line-based ".map" form: a header of settings, a legend and a grid of one-character cells,
// turned into the same map document as a JSON map and held to the same rules.
//
//   name: Shoal                 # the map's name (required)
//   grid: 4x2                   # COLUMNS x ROWS, 1 to 200 each (default 100x100)
//   cell_size_m: 250            # edge of one cell (default 50)
//   height_limit_m: 1200        # height of the play box (default 1000)
//   height_step_m: 120          # metres per height digit (default a tenth of the limit)
//   edge_warning_m: 300         # the bounds' warning distance (default 300)
//   edge_countdown_s: 10        # the bounds' countdown (default 10)
//   legend:
//   . empty
//   A asteroid radius_m=60      # asteroid 40 m, debris 8 m, station 150 m unless radius_m
//   1 spawn team=1              # spawn points face the grid's centre unless facing_deg
//   objects:
//   1.A.
//   .A.1
//   heights:                    # optional: one digit per cell, 0 the floor of the box
//   5555
//   5595
//
// Columns run along +x and rows along +z, centred on the origin; the bounds are the grid's width
// and depth and the height limit. Everything after a "#" is a comment.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "hv_sim/maps/map.hpp"

namespace hv::sim {

// Reads the whole text of a ".map" file into a checked map, or the one failure text: a grammar
// failure as "map line L: ..." or "map line L, column C: ..." (C counted in characters), a missing
// name or legend and non-positive sizes as "map: ...", and the map check's own "map: " texts
// unchanged. A cell size or height step so large that the play box or a cell's height passes the
// range of numbers fails at the place in this file that made it so (the cell_size_m value, or the
// height digit). Text quoted from the file has its control characters escaped. Reads no other file
// and keeps no state.
std::expected<MapDef, std::string> parse_ascii_map(std::string_view text);

}  // namespace hv::sim
