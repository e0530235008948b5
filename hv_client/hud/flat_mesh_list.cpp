/*
 * Links the abstract flat mesh list to the renderer. A handle is the mesh's index in `r_.meshes`
 * at the moment of its append, and both replacing and flagging act on that index.
 */
#include "hv_client/hud/flat_mesh_list.hpp"

#include <fmt/format.h>

#include "hv_client/render/renderer.hpp"
#include "hv_json/fatal.hpp"

namespace hv::client {

std::uint64_t RendererFlatMeshes::append(std::span<const FlatVertex> triangles) {
  // The size is read before `push_back`, so it equals the index of the new mesh.
  const std::uint64_t handle = r_.meshes.size();
  r_.meshes.push_back(upload_flat_mesh(r_, triangles));
  return handle;
}

void RendererFlatMeshes::replace(std::uint64_t handle, std::span<const FlatVertex> triangles) {
  replace_flat_mesh(r_, handle, triangles);
}

std::uint64_t upload_vertex_list(FlatMeshList& list, FlatTriangles&& vertices) {
  const std::uint64_t handle = list.append(vertices);
  // Swapping with an empty list frees its capacity, which `clear` would keep.
  FlatTriangles().swap(vertices);
  return handle;
}

void RendererFlatMeshes::set_draw_first(std::uint64_t handle) {
  // Handles come from this list's own appends; any other is a programming error.
  if (handle >= r_.meshes.size()) fatal(fmt::format("set_draw_first: no mesh {} of {}", handle, r_.meshes.size()));
  r_.meshes[handle].draw_first = true;
}

}  // namespace hv::client
