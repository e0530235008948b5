// An axis-aligned box in a model's own space: the part boxes that cut a model into its moving or
// breaking pieces.
#pragma once

#include <array>

namespace hv::client {

// Its six values in memory are min x, y, z then max x, y, z.
struct PartBox {
  std::array<float, 3> min{};
  std::array<float, 3> max{};

  bool operator==(const PartBox&) const = default;
};
static_assert(sizeof(PartBox) == 6 * sizeof(float));

}  // namespace hv::client
