// The detail levels of a fighter or bomber pack, read from its primitives' names: the hull at up to
// four levels ("<ship>_lod0", "_lod1", "_lod2", "_far") and movable parts ("<ship>.<part>_lodN"),
// each level held to a triangle budget.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "hv_client/mesh/ship_pack.hpp"

namespace hv::client {

inline constexpr size_t kShipLodLevels = 4;
using LevelPrimitives = std::array<std::vector<size_t>, kShipLodLevels>;

struct ShipPartGroup {
  std::string name;
  LevelPrimitives levels;  // primitive indices in pack order; levels 0 and 1 never empty

  bool operator==(const ShipPartGroup&) const = default;
};

struct ShipLods {
  LevelPrimitives hull;              // level 0 never empty
  std::vector<ShipPartGroup> parts;  // in order of first appearance

  bool operator==(const ShipLods&) const = default;
};

// The triangles a level may hold, hull and parts together.
size_t ship_lod_triangle_budget(const std::string& model_class, size_t level);

// The levels, nothing when no primitive has a name, or the one message of the first problem.
std::expected<std::optional<ShipLods>, std::string> build_ship_lods(const ShipPack& pack);

// The hull's primitives of `level`, then each part's for that level in part order.
std::vector<size_t> collect_level_primitives(const ShipLods& lods, size_t level);

}  // namespace hv::client
