// The map change's habitat upload: the drum's ground as chunked terrain and its three other lists
// as flat meshes, recorded in the catalog's `habitat_meshes`. Consecutive habitat maps reuse the
// same four mesh slots; a map without a habitat empties the slot and leaves the old meshes in the
// renderer's list, unused.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "hv_client/mesh/flat_vertex.hpp"

namespace hv::sim {
struct HabitatDef;
}

namespace hv::client {

struct ModelCatalog;
struct Renderer;

// The renderer's mesh list as the upload uses it; tests record the calls instead.
class HabitatMeshSlots {
 public:
  // The ground as chunked terrain: appended (its index returned) or put in place of `index`.
  virtual std::uint64_t append_terrain(std::span<const FlatVertex> triangles) = 0;
  virtual void replace_terrain(std::uint64_t index, std::span<const FlatVertex> triangles) = 0;
  virtual std::uint64_t append_flat(std::span<const FlatVertex> triangles) = 0;
  virtual void replace_flat(std::uint64_t index, std::span<const FlatVertex> triangles) = 0;

 protected:
  ~HabitatMeshSlots() = default;
};

void upload_habitat_mesh(HabitatMeshSlots& slots, ModelCatalog& catalog, const sim::HabitatDef* habitat);
void upload_habitat_mesh(Renderer& r, ModelCatalog& catalog, const std::optional<sim::HabitatDef>& habitat);

}  // namespace hv::client
