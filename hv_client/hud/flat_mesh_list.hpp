// The renderer's flat mesh list as the start-up and the live reload fill it: a mesh handle is the
// mesh's position in the list, so handles follow the order of the appends. The model catalog and
// the cockpit set build through this narrow face, which lets their tests record every call instead
// of drawing.
#pragma once

#include <cstdint>
#include <span>

#include "hv_client/mesh/flat_vertex.hpp"

namespace hv::client {

struct Renderer;

class FlatMeshList {
 public:
  virtual ~FlatMeshList() = default;
  // Uploads a triangle list at the end of the list; its handle.
  virtual std::uint64_t append(std::span<const FlatVertex> triangles) = 0;
  // Re-uploads the mesh of `handle` in place; the mesh keeps its flags.
  virtual void replace(std::uint64_t handle, std::span<const FlatVertex> triangles) = 0;
  // The HUD flag: the mesh's opaque instances are drawn before all others.
  virtual void set_draw_first(std::uint64_t handle) = 0;
};

// The real list: the renderer's `meshes`.
class RendererFlatMeshes final : public FlatMeshList {
 public:
  explicit RendererFlatMeshes(Renderer& r) : r_(r) {}
  std::uint64_t append(std::span<const FlatVertex> triangles) override;
  void replace(std::uint64_t handle, std::span<const FlatVertex> triangles) override;
  void set_draw_first(std::uint64_t handle) override;

 private:
  Renderer& r_;
};

// Appends `vertices` as one mesh and gives its handle; the list's memory is released after the
// upload, as only the GPU keeps it.
std::uint64_t upload_vertex_list(FlatMeshList& list, FlatTriangles&& vertices);

}  // namespace hv::client
