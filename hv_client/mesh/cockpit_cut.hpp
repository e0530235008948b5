// The model drawn around the pilot in the cockpit view: the ship's own pack with the space about the
// eye cut away, so the hull never fills the view from inside. Triangles that reach into the box are
// clipped against its faces and what lies outside is kept as new triangles, so the hull outside the
// box keeps its whole area.
#pragma once

#include <array>

#include "hv_client/mesh/part_box.hpp"
#include "hv_client/mesh/ship_pack.hpp"

namespace hv::client {

struct ShipLods;

// The box about an eye point E: from E - (0.8, 1.1, 2.2) to E + (0.8, 1.0, 1.0), metres, model space.
PartBox cockpit_box(const std::array<float, 3>& eye);

// A copy of `pack` with the cockpit box of `eye` cut out of every primitive; primitives left with
// no triangle are removed. Triangles whose bounds miss the box keep their indices; every clipped
// piece is a fan of new vertices appended to its primitive.
ShipPack cut_cockpit_box(const ShipPack& pack, const std::array<float, 3>& eye);

// A copy of `pack` keeping, in order, only the primitives of level 0 of `lods` (the hull's and every
// part's).
ShipPack level0_pack(const ShipPack& pack, const ShipLods& lods);

}  // namespace hv::client
