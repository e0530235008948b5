// The part builder: turns a mesh definition's `parts` list into one flat-shaded triangle list.
// Each part names a shape operation ("tri", "box", "loft", "mirror_x", ...) and its fields; the
// walk checks every part with the mesh readers, appends its triangles, applies the part's
// `unlit` and `opacity`, and holds the mesh to its class's triangle ceiling. The first problem ends
// the build with one error text naming the mesh, the part's place and the problem.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "hv_client/mesh/flat_vertex.hpp"
#include "hv_client/mesh/mesh_class.hpp"
#include "hv_client/mesh/readers.hpp"
#include "hv_json/value.hpp"

namespace hv::client {

// Most part objects one mesh may hold, nested ones included: bounds the work of reading a file
// from a mods folder.
inline constexpr uint64_t kMaxMeshParts = 20000;
// How deep `mirror_x` groups may nest: a group and one group inside it.
inline constexpr uint32_t kMaxMirrorDepth = 2;

// What the parts of one mesh share while it is built, at every nesting level.
struct MeshBuildState {
  // The polylines of every `frame` part, in order.
  std::vector<std::vector<Vec3f>> frame_lines;
  // The file's own unit sun direction; only a backdrop mesh has one.
  std::optional<Vec3f> sun_direction;
  uint64_t part_count = 0;
  uint64_t triangle_ceiling = 0;
};

// A build state for a mesh of class `c`: its ceiling set, nothing counted yet.
MeshBuildState mesh_build_state(MeshClass c, std::optional<Vec3f> sun_direction = std::nullopt);

// Walks the parts list `parts` at `prefix` ("parts" at the top), appending to `list`. `depth` is
// the number of enclosing `mirror_x` groups (0 at the top). On failure what was appended before it
// stays in `list` and `state`; the caller drops them with the failed definition.
MeshResult<void> build_mesh_parts(const MeshReadContext& ctx, MeshBuildState& state, MeshClass mesh_class,
                                  const json::Value& parts, std::string_view prefix, uint32_t depth,
                                  FlatTriangles& list);

}  // namespace hv::client
