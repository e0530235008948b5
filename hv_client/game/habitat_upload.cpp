/*
 * Builds the drum's mesh from the habitat definition and routes its four vertex lists through a
 * HabitatMeshSlots: a first habitat appends four meshes and stores their indices in the catalog,
 * and a later one overwrites those same indices. RendererHabitatSlots turns each call into a
 * chunked or flat upload on the renderer's mesh list.
 */
#include "hv_client/game/habitat_upload.hpp"

#include "hv_client/game/model_catalog.hpp"
#include "hv_client/mesh/habitat_mesh.hpp"
#include "hv_client/render/chunked_terrain.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_sim/maps/habitat.hpp"

namespace hv::client {
namespace {

class RendererHabitatSlots final : public HabitatMeshSlots {
 public:
  explicit RendererHabitatSlots(Renderer& r) : r_(r) {}
  std::uint64_t append_terrain(std::span<const FlatVertex> triangles) override {
    r_.meshes.push_back(upload_chunked_mesh(r_, triangles, default_chunk_lod_params()));
    // The new mesh is last, so its index is the size less one: a list of 12 meshes grows to 13 and
    // returns 12.
    return r_.meshes.size() - 1;
  }
  void replace_terrain(std::uint64_t index, std::span<const FlatVertex> triangles) override {
    // The old entry's buffers go with it.
    r_.meshes.at(index) = upload_chunked_mesh(r_, triangles, default_chunk_lod_params());
  }
  std::uint64_t append_flat(std::span<const FlatVertex> triangles) override {
    r_.meshes.push_back(upload_flat_mesh(r_, triangles));
    return r_.meshes.size() - 1;
  }
  void replace_flat(std::uint64_t index, std::span<const FlatVertex> triangles) override {
    replace_flat_mesh(r_, index, triangles);
  }

 private:
  Renderer& r_;
};

}  // namespace

void upload_habitat_mesh(HabitatMeshSlots& slots, ModelCatalog& catalog, const sim::HabitatDef* habitat) {
  if (habitat == nullptr) {
    catalog.habitat_meshes.reset();
    return;
  }
  const HabitatMesh mesh = habitat_mesh_build(*habitat);
  // Each list goes to the slot it was appended to below, so the catalog's indices stay valid and
  // the mesh list does not grow across habitat maps.
  if (catalog.habitat_meshes) {
    const HabitatMeshes& m = *catalog.habitat_meshes;
    slots.replace_terrain(m.ground, mesh.ground);
    slots.replace_flat(m.stores, mesh.towers);
    slots.replace_flat(m.lamp_strips, mesh.tube_bodies);
    slots.replace_flat(m.glow_strips, mesh.lamps);
    return;
  }
  HabitatMeshes m;
  m.ground = slots.append_terrain(mesh.ground);
  m.stores = slots.append_flat(mesh.towers);
  m.lamp_strips = slots.append_flat(mesh.tube_bodies);
  m.glow_strips = slots.append_flat(mesh.lamps);
  catalog.habitat_meshes = m;
}

void upload_habitat_mesh(Renderer& r, ModelCatalog& catalog, const std::optional<sim::HabitatDef>& habitat) {
  RendererHabitatSlots slots(r);
  // An empty optional becomes null, which clears the catalog's entry.
  upload_habitat_mesh(slots, catalog, habitat ? &*habitat : nullptr);
}

}  // namespace hv::client
