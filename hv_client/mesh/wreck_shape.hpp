// What a destroyed ship breaks into: the summary of each piece that the debris spawner weighs, and
// the coarse grid that cuts a capital ship's model into those pieces.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "hv_client/mesh/part_box.hpp"

namespace hv::client {

struct ModelPrimitive;

// One piece of a wreck shape: where its centre lies in model space (metres, the model's own axes)
// and how many triangles it holds, which the spawner uses as the piece's weight.
struct ShapePiece {
  std::array<float, 3> centre{};
  uint64_t triangles = 0;

  bool operator==(const ShapePiece&) const = default;
};


// How far the grid's outermost cells reach at least, so that the boxes together cover all of space.
inline constexpr float kPartGridReach = 1e9f;

// The grid boxes over the bounds of every vertex position of the primitives: 5 cells on each
// axis at least 0.999 of the longest, 2 on an axis above 0.2 of it, else 1 (every extent counts as
// at least 0.001). Boxes run with x outermost and z innermost. Positions that are not finite do
// not widen the bounds; without any finite position the grid is laid around the origin. The
// outermost faces lie at -kPartGridReach and +kPartGridReach, or at the bounds beyond them.
std::vector<PartBox> model_part_box_grid(const std::vector<ModelPrimitive>& primitives);

}  // namespace hv::client
