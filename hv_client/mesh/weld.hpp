// Turning a triangle list into an indexed mesh before upload.
#pragma once

#include "hv_client/mesh/flat_vertex.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace hv::client {

struct WeldedMesh {
  std::vector<FlatVertex> vertices;  // each distinct vertex once, in order of first appearance
  std::vector<uint32_t> indices;     // one per input vertex, in input order
};

// Merges vertices only when all 40 bytes are equal (so -0 and +0 stay apart, equal NaN patterns
// merge). The result does not depend on the hash used to find equal vertices.
WeldedMesh weld_mesh_vertices(std::span<const FlatVertex> triangles);

}  // namespace hv::client
