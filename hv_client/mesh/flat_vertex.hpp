// The vertex of every flat-shaded mesh: what the mesh builders append and what the flat pipeline
// reads as its vertex buffer, byte for byte.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace hv::client {

using Vec3f = std::array<float, 3>;
using Colour = std::array<float, 3>;

// 40 bytes, no padding. A normal shorter than 0.001 (the builders write exactly zero) marks unlit
// geometry, drawn in its authored colour without light or fog. Colour w from 0 to 1 is how far the
// drawing instance's tint replaces the vertex colour; w of 2 or more marks translucent geometry of
// opacity w - 2 (its tint weight counts as 1).
struct FlatVertex {
  std::array<float, 3> position{};
  std::array<float, 3> normal{};
  std::array<float, 4> color{};

  bool operator==(const FlatVertex&) const = default;
};

static_assert(sizeof(FlatVertex) == 40);
static_assert(offsetof(FlatVertex, position) == 0);
static_assert(offsetof(FlatVertex, normal) == 12);
static_assert(offsetof(FlatVertex, color) == 24);

// Every three consecutive vertices are one triangle, in the order emitted.
using FlatTriangles = std::vector<FlatVertex>;

}  // namespace hv::client
