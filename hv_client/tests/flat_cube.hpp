// A unit cube centred on the origin for the renderer's tests: 12 triangles with per-face normals,
// 24 distinct corners, 36 list entries, all of one colour.
#pragma once

#include "hv_client/mesh/flat_vertex.hpp"

#include <array>
#include <vector>

namespace hv::client::test {

inline std::vector<FlatVertex> flat_cube(std::array<float, 4> colour) {
  std::vector<FlatVertex> out;
  for (int axis = 0; axis < 3; ++axis) {
    for (const float s : {-1.0f, 1.0f}) {
      std::array<float, 3> n{};
      n[axis] = s;
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
      std::array<FlatVertex, 4> c{};
      for (int k = 0; k < 4; ++k) {
        std::array<float, 3> p{};
        p[axis] = s * 0.5f;
        p[u] = corners[k][0] * 0.5f;
        p[v] = corners[k][1] * 0.5f;
        c[k] = FlatVertex{p, n, colour};
      }
      for (const int k : {0, 1, 2, 0, 2, 3}) out.push_back(c[k]);
    }
  }
  return out;
}

}  // namespace hv::client::test
