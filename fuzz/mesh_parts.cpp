// The parts list of a mesh definition from a mods folder: arbitrary bytes read and built by the
// part builder. The first byte picks the mesh class (and for a backdrop, whether the file gives a
// sun direction and whether it points straight up); the rest is the document. A build must never
// crash or hang, must stop at the class's ceiling, and every vertex it keeps must be finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "hv_client/mesh/part_builder.hpp"
#include "hv_json/fatal.hpp"
#include "hv_json/value.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hv::client;
  if (size < 1) return 0;
  const auto mesh_class = static_cast<MeshClass>(data[0] % 11);
  std::optional<Vec3f> sun;
  if ((data[0] & 0x80) == 0) sun = (data[0] & 0x40) != 0 ? Vec3f{0, 1, 0} : Vec3f{0, 0.6f, 0.8f};
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto parts = hv::json::parse_value(text);
  if (!parts) return 0;

  MeshReadContext ctx;
  ctx.name = "fuzz.json";
  ctx.palette.emplace("hull", Colour{0.5f, 0.5f, 0.5f});
  MeshBuildState state = mesh_build_state(mesh_class, sun);
  FlatTriangles list;
  const auto built = build_mesh_parts(ctx, state, mesh_class, *parts, "parts", 0, list);
  if (list.size() % 3 != 0) hv::fatal("a part builder keeps whole triangles");
  if (!built) {
    if (!built.error().starts_with("mesh fuzz.json: parts")) hv::fatal("a mesh error names the mesh and the place");
    return 0;
  }
  if (list.size() / 3 > state.triangle_ceiling) hv::fatal("a built mesh stays within its class's ceiling");
  if (state.part_count > kMaxMeshParts) hv::fatal("a built mesh stays within the part limit");
  for (const FlatVertex& v : list) {
    for (const float f : v.position) if (!std::isfinite(f)) hv::fatal("a built position is finite");
    for (const float f : v.normal) if (!std::isfinite(f)) hv::fatal("a built normal is finite");
    for (const float f : v.color) if (!std::isfinite(f)) hv::fatal("a built colour is finite");
  }
  return 0;
}
