/*
 * Puts a re-read mesh definition into slots that are already drawn: cockpit instruments first,
 * then the catalog's flat mesh under the definition's id, replaced in place. The Renderer overload
 * wraps the renderer and forwards.
 */
#include "hv_client/game/mesh_reload.hpp"

#include "hv_client/game/model_catalog.hpp"
#include "hv_client/hud/cockpit_set.hpp"
#include "hv_client/hud/flat_mesh_list.hpp"
#include "hv_client/mesh/mesh_def.hpp"

namespace hv::client {

bool game_hot_reload_mesh(ModelCatalog& catalog, FlatMeshList& list, const MeshDef& def) {
  bool replaced = refresh_cockpit_instruments(catalog.cockpits, list, def);
  if (const auto it = catalog.mesh_index.find(def.id); it != catalog.mesh_index.end()) {
    list.replace(it->second, def.triangles);
    replaced = true;
  }
  return replaced;
}

bool game_hot_reload_mesh(ModelCatalog& catalog, Renderer& r, const MeshDef& def) {
  RendererFlatMeshes list(r);
  return game_hot_reload_mesh(catalog, list, def);
}

}  // namespace hv::client
