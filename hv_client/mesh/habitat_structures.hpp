// What stands on and in a habitat drum besides its bare ground: the hedgerows along the field
// plots with their trees, and the built structures (spine, ribs with their lamps, towers, the
// front wall's fixtures, beams and the light tubes). Appended by `habitat_mesh_build` after the
// ground; every shape is lit once, by the tubes, into its vertex colours.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hv_client/mesh/flat_vertex.hpp"

namespace hv::sim {
struct HabitatDef;
}

namespace hv::client {

struct HabitatMesh;
class HabitatTubeLights;

using DrumPoint = std::array<double, 3>;

// Two unit vectors across `axis` (unit; a zero axis counts as (1, 0, 0)): for (1, 0, 0) they are
// (0, 1, 0) and (0, 0, 1), so angles round an axial line follow the drum's own.
std::array<DrumPoint, 2> prism_frame(const DrumPoint& axis);

// An n-sided prism from `a` to `b`: each side lit by the tubes across its middle, both end caps at
// 0.6 of the colour; 12 vertices a side.
void push_lit_strut(FlatTriangles& out, const DrumPoint& a, const DrumPoint& b, double radius, int sides,
                    const Colour& colour, const HabitatTubeLights& lights);

// One hedge segment from (x0, s0) to (x1, s1) (s: arc metres) with keys (c, d), and its trees; or
// nothing when the segment is a gap, wet, or on ground far off the shell.
void push_hedge_segment(double x0, double s0, double x1, double s1, std::int64_t c, std::int64_t d,
                        const sim::HabitatDef& habitat, FlatTriangles& out);

// One stretch of a plot border: along the axis (x0 != x1) or round the arc (s0 != s1).
struct HedgeSegment {
  double x0 = 0.0, s0 = 0.0, x1 = 0.0, s1 = 0.0;
  std::int64_t c = 0, d = 0;
};

// Every plot border of the field grid of the middle 24 km, walked once: each cell's inner and
// leading borders cut into segments of about 70 m (7 round a 440 m row, 10 along a 640 m cell).
std::vector<HedgeSegment> habitat_hedge_segments(const sim::HabitatDef& habitat);

// The hedges and trees of every segment.
void append_habitat_hedges(const sim::HabitatDef& habitat, FlatTriangles& out);

// Room enough for the vertices `append_habitat_hedges` (given the habitat's segments) and
// `append_habitat_structures` add to the ground list, gaps and dropped segments counted in: the
// list is reserved once, as growing it would copy hundreds of megabytes over and over.
std::size_t habitat_hedge_room(const std::vector<HedgeSegment>& segments);
std::size_t habitat_structure_ground_room(const sim::HabitatDef& habitat);

// Spine, ribs, towers, end-wall fixtures, beams and light tubes, each into its list.
void append_habitat_structures(const sim::HabitatDef& habitat, HabitatMesh& mesh);

}  // namespace hv::client
