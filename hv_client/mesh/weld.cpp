#include "hv_client/mesh/weld.hpp"

#include <cstring>
#include <unordered_map>

namespace hv::client {
namespace {

using VertexBytes = std::array<uint64_t, 5>;

VertexBytes bytes_of(const FlatVertex& v) {
  VertexBytes b;
  static_assert(sizeof(b) == sizeof(FlatVertex));
  std::memcpy(b.data(), &v, sizeof(FlatVertex));
  return b;
}

struct BytesHash {
  size_t operator()(const VertexBytes& b) const {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (const uint64_t w : b) {
      h ^= w + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
      h *= 0xBF58476D1CE4E5B9ull;
    }
    return static_cast<size_t>(h ^ (h >> 31));
  }
};

}  // namespace

WeldedMesh weld_mesh_vertices(std::span<const FlatVertex> triangles) {
  WeldedMesh out;
  out.indices.reserve(triangles.size());
  // The map only finds earlier copies; the order of the output comes from the input alone.
  std::unordered_map<VertexBytes, uint32_t, BytesHash> seen;
  seen.reserve(triangles.size());
  for (const FlatVertex& v : triangles) {
    const auto [it, fresh] = seen.try_emplace(bytes_of(v), static_cast<uint32_t>(out.vertices.size()));
    if (fresh) out.vertices.push_back(v);
    out.indices.push_back(it->second);
  }
  return out;
}

}  // namespace hv::client
