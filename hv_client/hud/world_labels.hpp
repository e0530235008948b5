// Texts the HUD writes into the scene beside what they name (a pilot's callsign under a ship, the
// distance above the target, the names of a kill-feed row), their measure, and the search that
// moves a label box off the HUD elements it would cover.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_sim/sim_math.hpp"

namespace hv::client {

// Names are shown in capitals (full Unicode mapping: "ß" becomes "SS"), cut to this many
// characters counted after the mapping.
inline constexpr std::size_t kHudNameChars = 14;
std::string hud_display_name(std::string_view name);

// The width of the text drawn as a world label of height `size`, in the units of size: the sum of
// its advances over the capital height of the interface font, as the renderer draws it. An empty
// text is 0 wide.
double world_label_width(std::string_view text, double size);

// ---- labels over ships ----
//
// q is the view orientation (view axes: +x right, +y up, -z forward), p the labelled point
// relative to the eye, t the tangent of half the vertical field of view: the screen is 2 |p| t
// high at p, and a label's height is a fixed share of that, times the HUD scale.

// The ship's pilot name in white, `drop` metres below p. With name labels off nothing is queued.
// A ship without a name queues nothing and logs the whole name list, once for each list length,
// so that a missing name can be traced without a line every frame.
void pilot_name_label(const sim::Quat& q, const sim::Vec3& p, double drop, double t, std::size_t ship);

// The distance in metres (rounded by the caller) in white, `lift` metres above p.
void distance_label(const sim::Quat& q, const sim::Vec3& p, double t, uint32_t value, double lift);

// ---- keeping labels clear of the HUD ----

// Plane coordinates: (x/(-z), y/(-z)) of a view-space point. x0 <= x1 and y0 <= y1.
struct HudRect {
  double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
};
using HudOffset = std::array<double, 2>;

// Strict on all four sides: rectangles that only touch do not overlap.
bool hud_rects_overlap(const HudRect& a, const HudRect& b);

// The smallest move (|dx| + |dy|, the earliest among equals) that takes the label inside the
// bounds (edges allowed) and off every obstacle, among the moves that clear one obstacle and then
// possibly one more. (0, 0) when the label overlaps nothing or no such move exists.
HudOffset place_label_clear(const HudRect& label, std::span<const HudRect> obstacles, const HudRect& bounds);

// The moves tried, in order: for each obstacle its four clearing moves (above, below, left, right),
// each followed by itself plus each clearing move of every obstacle from there: 4n(1 + 4n) for n.
std::vector<HudOffset> label_clearing_candidates(const HudRect& label, std::span<const HudRect> obstacles);

// The scan's second half: keeps `best` unless a later valid candidate is strictly smaller.
HudOffset hud_best_free_offset(std::vector<HudOffset> candidates, HudOffset best, const HudRect& label,
                               const HudRect& bounds, std::span<const HudRect> obstacles);

}  // namespace hv::client
