// A ship pack file from the models folders or a download: arbitrary bytes. A read must never crash,
// hang or allocate past the format's limits; a refused file says so behind "ship pack: ", and a
// kept one holds only what the reader promises its callers, whose levels decode and whose
// geometry the wreck grid cuts.
#include "hv_client/mesh/ship_pack.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "hv_client/mesh/pack_texture.hpp"
#include "hv_client/mesh/wreck_shape.hpp"
#include "hv_json/fatal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hv::client;
  const auto pack = read_ship_pack(std::as_bytes(std::span(data, size)));
  if (!pack) {
    if (!pack.error().starts_with("ship pack: ")) hv::fatal("a pack error says it is one");
    return 0;
  }
  if (pack->textures.size() > kMaxPackTextures || pack->materials.size() > kMaxPackMaterials ||
      pack->primitives.size() > kMaxPackPrimitives) {
    hv::fatal("a kept pack keeps its counts");
  }
  uint64_t texture_bytes = 0;
  for (const PackTexture& t : pack->textures) {
    if (t.levels.size() != pack_full_mip_count(t.width, t.height)) hv::fatal("a kept texture has its chain");
    for (uint32_t i = 0; i < t.levels.size(); ++i) {
      if (t.levels[i].size() != pack_level_bytes(t.width, t.height, i)) hv::fatal("a kept level has its length");
      texture_bytes += t.levels[i].size();
    }
    // The smallest level (edge blocks only) and the first of at most 64 x 64 texels (whole blocks
    // too) are cheap to decode and go through every block decoder path.
    uint32_t small = 0;
    while (small + 1 < t.levels.size() && std::max(t.width >> small, t.height >> small) > 64) ++small;
    for (const uint32_t level : {small, static_cast<uint32_t>(t.levels.size() - 1)}) {
      const DecodedLevel decoded = decode_pack_texture_level(t, level);
      if (decoded.pixels.size() != size_t{decoded.width} * decoded.height * 4) hv::fatal("a decoded level is whole");
    }
  }
  if (texture_bytes > kPackTextureBudget) hv::fatal("a kept pack keeps its texture budget");
  for (const auto& m : pack->materials) {
    for (const auto& slot : {m.base, m.normal, m.orm}) {
      if (slot && *slot >= pack->textures.size()) hv::fatal("a kept material names its textures");
    }
  }
  const PackGeometryLimits limits = pack_geometry_limits(pack->provenance.model_class);
  uint64_t vertices = 0, indices = 0;
  for (const ModelPrimitive& p : pack->primitives) {
    if (p.material >= pack->materials.size()) hv::fatal("a kept primitive names its material");
    if (p.name && p.name->size() > kMaxPackPrimitiveName) hv::fatal("a kept name is short");
    if (p.indices.size() % 3 != 0) hv::fatal("a kept primitive holds triangles");
    for (const uint32_t i : p.indices) {
      if (i >= p.vertices.size()) hv::fatal("a kept index points at a vertex");
    }
    vertices += p.vertices.size();
    indices += p.indices.size();
  }
  if (vertices > limits.vertices || indices > limits.indices) hv::fatal("a kept pack keeps its class limits");
  // Vertex positions are the file's own floats, any of them NaN or huge: the wreck grid still
  // covers space with ordered boxes.
  const std::vector<PartBox> boxes = model_part_box_grid(pack->primitives);
  if (boxes.empty() || boxes.size() > 125) hv::fatal("a wreck grid has 1 to 125 boxes");
  for (const PartBox& b : boxes) {
    for (size_t a = 0; a < 3; ++a) {
      if (!(b.min[a] <= b.max[a])) hv::fatal("a wreck grid box is ordered");
    }
  }
  return 0;
}
