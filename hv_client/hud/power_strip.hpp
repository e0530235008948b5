// The power strip: how the pilot splits power between engines, shields and weapons, as three rows
// of four pips on a small dark panel captioned "ENG", "SHD" and "WPN". In bar coordinates (x along,
// y depth, z across); the engine row lies at the reference point's z, the others at smaller z.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "hv_client/render/frame.hpp"

namespace hv::client {

// levels: engines, shields, weapons, each 0 to 4 (more lights all four). `mesh` draws panel and
// pips (the cube), `decal` the captions. With `has_model` the strip keeps the fixed size of the
// cockpit model's artwork and ignores `scale` and `track_y`. 23 instances.
void hud_power_strip(std::vector<MeshInstance>& out, uint64_t mesh, uint64_t decal, const Mat4f& frame, float track_y,
                     float fill_y, std::array<float, 2> xz, std::array<uint8_t, 3> levels, float scale,
                     bool has_model);

}  // namespace hv::client
