// What a destroyed ship breaks into: the summary of each piece that the debris spawner weighs, the
// process-wide registry of those summaries by model name, and the coarse grid that cuts a capital
// ship's model into its pieces.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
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

// Stores `pieces` under `name` (compared byte for byte), replacing any earlier entry of that name;
// the other entries keep their order. Safe from any thread: the registry holds one lock for the
// whole call.
void register_wreck_shape(std::string_view name, std::vector<ShapePiece> pieces);
// A copy of the pieces registered under `name`, so the lock is not held while debris is built; an
// empty list when the name is not registered.
std::vector<ShapePiece> lookup_wreck_shape(std::string_view name);
// The registered names in registry order.
std::vector<std::string> wreck_shape_names();
// Empties the registry. The registry lives for the whole process; only tests start it afresh.
void reset_wreck_shape_registry_for_tests();

// The triangle count and centroid of a part model's primitives, with its model index handed back.
struct ModelCentroid {
  uint64_t model = 0;
  uint64_t triangles = 0;
  std::array<float, 3> centroid{};

  bool operator==(const ModelCentroid&) const = default;
};
// Triangles are index count / 3 per primitive, truncated; the centroid is the mean of every vertex
// position, summed in single precision in vertex order (the origin without vertices).
ModelCentroid model_centroid_and_triangles(uint64_t model, const std::vector<ModelPrimitive>& primitives);

// How far the grid's outermost cells reach at least, so that the boxes together cover all of space.
inline constexpr float kPartGridReach = 1e9f;

// The grid boxes over the bounds of every vertex position of the primitives: 5 cells on each
// axis at least 0.999 of the longest, 2 on an axis above 0.2 of it, else 1 (every extent counts as
// at least 0.001). Boxes run with x outermost and z innermost. Positions that are not finite do
// not widen the bounds; without any finite position the grid is laid around the origin. The
// outermost faces lie at -kPartGridReach and +kPartGridReach, or at the bounds beyond them.
std::vector<PartBox> model_part_box_grid(const std::vector<ModelPrimitive>& primitives);
// The catalog's name for the same grid.
inline std::vector<PartBox> sample_shape_points(const std::vector<ModelPrimitive>& primitives) {
  return model_part_box_grid(primitives);
}

}  // namespace hv::client
