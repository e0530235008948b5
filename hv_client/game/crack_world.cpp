/*
 * Builds the crack's three meshes for the map, widens or restores the far shadow box, and then
 * emits one eye-relative draw per crack material. The upload runs on a map change, and the draw
 * step reads the catalog slot that the upload fills. The draw step emits nothing while that slot
 * or the world's crack geometry is absent.
 */
#include "hv_client/game/crack_world.hpp"

#include <utility>

#include "hv_client/game/game.hpp"
#include "hv_client/game/model_catalog.hpp"
#include "hv_client/hud/flat_mesh_list.hpp"
#include "hv_client/mesh/crack_mesh.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_client/render/shadow.hpp"
#include "hv_sim/maps/crack.hpp"

namespace hv::client {

namespace {

// Moons: surface layer 3 at 1/420 of a metre a texel; rock: layer 1 at 1/60; vents: unlit glow.
constexpr std::array<Vec4f, 3> kCrackMaterials{{
    {3.0f, 1.0f / 420.0f, 0.6f, 0.001f},
    {1.0f, 1.0f / 60.0f, 0.45f, 0.0f},
    {0.0f, 0.0f, 0.0f, 2.5f},
}};

}  // namespace

void upload_crack_meshes(FlatMeshList& list, ShadowState& shadow, ModelCatalog& catalog,
                         const std::optional<sim::CrackDef>& crack) {
  if (!crack) {
    shadow.far_half_size = kShadowFarHalfSize;
    shadow.far_depth = kShadowFarDepth;
    catalog.crack_meshes.reset();
    return;
  }
  shadow.far_half_size = kCrackShadowHalfSize;
  shadow.far_depth = kCrackShadowDepth;
  CrackMeshLists lists = build_crack_moon_mesh(*crack);
  // Reusing the slot's mesh handles keeps the list from growing when one crack map follows
  // another. Swapping each built list with an empty one releases its triangles once they have been
  // handed to replace.
  if (catalog.crack_meshes) {
    for (std::size_t k = 0; k < lists.size(); ++k) {
      list.replace(catalog.crack_meshes->meshes[k], lists[k]);
      FlatTriangles().swap(lists[k]);
    }
    return;
  }
  CrackMeshes slot;
  // The slot is stored in the catalog only after all three meshes have been uploaded, so a later
  // call sees either no slot or a complete one.
  for (std::size_t k = 0; k < lists.size(); ++k) slot.meshes[k] = upload_vertex_list(list, std::move(lists[k]));
  catalog.crack_meshes = slot;
}

void upload_crack_meshes(Renderer& r, ModelCatalog& catalog, const std::optional<sim::CrackDef>& crack) {
  RendererFlatMeshes list(r);
  upload_crack_meshes(list, r.shadow, catalog, crack);
}

void game_crack_draws(const Game& game, const ModelCatalog& catalog, std::vector<MeshInstance>& out) {
  if (!catalog.crack_meshes || !game.world.crack_geometry) return;
  const sim::Vec3& eye = game.camera.position;
  // Material k is paired with mesh k, so the order of the lists from build_crack_moon_mesh must
  // match the order of kCrackMaterials.
  for (std::size_t k = 0; k < kCrackMaterials.size(); ++k) {
    MeshInstance d;
    // Identity rotation and scale: the vertices are placed at their world positions, shifted only
    // by the eye.
    d.instance.m0 = {1.0f, 0.0f, 0.0f, 0.0f};
    d.instance.m1 = {0.0f, 1.0f, 0.0f, 0.0f};
    d.instance.m2 = {0.0f, 0.0f, 1.0f, 0.0f};
    // The world origin as seen from the eye: every draw is eye-relative.
    d.instance.m3 = {static_cast<float>(-eye[0]), static_cast<float>(-eye[1]), static_cast<float>(-eye[2]), 1.0f};
    d.instance.material = kCrackMaterials[k];
    d.mesh = catalog.crack_meshes->meshes[k];
    out.push_back(d);
  }
}

}  // namespace hv::client
