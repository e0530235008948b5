// A whole mesh definition file from a mods folder: arbitrary bytes read as a document. A read must
// never crash or hang; a refused file names the mesh; a kept one holds only what its class allows,
// within its class's ceiling, with finite vertices and a unit sun for a backdrop.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hv_client/mesh/mesh_def.hpp"
#include "hv_json/fatal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hv::client;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto def = parse_mesh_definition("fuzz.json", text);
  if (!def) {
    if (!def.error().starts_with("mesh fuzz.json: ")) hv::fatal("a mesh error names the mesh");
    return 0;
  }
  if (def->triangles.empty() || def->triangles.size() % 3 != 0) hv::fatal("a kept mesh holds whole triangles");
  if (def->triangles.size() / 3 > mesh_class_triangle_ceiling(def->mesh_class)) hv::fatal("a kept mesh keeps its ceiling");
  if (def->engines.size() > kMaxMeshEngines) hv::fatal("at most four engines");
  const bool cockpit = def->mesh_class == MeshClass::cockpit;
  if (!cockpit && (def->interior || def->model || def->instruments || !def->moving_parts.empty())) {
    hv::fatal("only a cockpit has cockpit fields");
  }
  if (def->moving_parts.size() > kMaxMovingParts) hv::fatal("at most eight moving parts");
  if ((def->mesh_class == MeshClass::backdrop) != def->sun_direction.has_value()) {
    hv::fatal("a backdrop, and only a backdrop, has a sun");
  }
  if (def->sun_direction) {
    const Vec3f& s = *def->sun_direction;
    if (std::fabs(std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) - 1.0f) > 1e-4f) hv::fatal("the sun is unit");
  }
  for (const FlatVertex& v : def->triangles) {
    for (const float f : v.position) if (!std::isfinite(f)) hv::fatal("a kept position is finite");
    for (const float f : v.normal) if (!std::isfinite(f)) hv::fatal("a kept normal is finite");
    for (const float f : v.color) if (!std::isfinite(f)) hv::fatal("a kept colour is finite");
  }
  return 0;
}
