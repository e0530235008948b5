// The crack world's drawn scene: the two moons facing each other across the gap, the rock columns
// bridging it and the mounds on both surfaces, and the glowing vents on the lower moon. The shapes
// are the ones the simulation collides with; the bumps, the colours and the vents are only seen.
// Frame: y through both moon centres, the gap centred on y = 0; metres.
#pragma once

#include <array>

#include "hv_client/mesh/flat_vertex.hpp"

namespace hv::sim {
struct CrackDef;
}

namespace hv::client {

// Moon vertices of one moon: 120 bands of 180 segments, six vertices a quad.
inline constexpr std::size_t kCrackMoonVertices = 120 * 180 * 6;

// Three non-indexed triangle lists, in this order: both moon surfaces (lower moon first), the rock
// (every column, then every mound), the vents.
using CrackMeshLists = std::array<FlatTriangles, 3>;

// Never fails: a crack without columns, mounds or vents gives only the moons.
CrackMeshLists build_crack_moon_mesh(const sim::CrackDef& crack);

// A column's radius at height y: rc at mid-gap, flaring to 1.6 rc at the surfaces (|y| = hg) and
// to at most 2.24416 rc beyond them.
double crack_column_radius(double y, double half_gap, double radius);

}  // namespace hv::client
