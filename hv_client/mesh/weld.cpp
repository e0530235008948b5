#include "hv_client/mesh/weld.hpp"

#include <cstring>
#include <vector>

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
  // An open-addressing table of output vertex numbers (kEmpty: free), at most half full: a large
  // ground of millions of vertices is welded without one allocation per vertex. The table only finds
  // earlier copies; the order of the output comes from the input alone.
  constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  size_t slots = 16;
  while (slots < 2 * triangles.size()) slots *= 2;
  std::vector<uint32_t> table(slots, kEmpty);
  std::vector<VertexBytes> keys;  // the bytes of each output vertex, beside it
  keys.reserve(triangles.size());
  const size_t mask = slots - 1;
  const BytesHash hash;
  for (const FlatVertex& v : triangles) {
    const VertexBytes b = bytes_of(v);
    size_t at = hash(b) & mask;
    while (table[at] != kEmpty && keys[table[at]] != b) at = (at + 1) & mask;
    if (table[at] == kEmpty) {
      table[at] = static_cast<uint32_t>(out.vertices.size());
      out.vertices.push_back(v);
      keys.push_back(b);
    }
    out.indices.push_back(table[at]);
  }
  return out;
}

}  // namespace hv::client
