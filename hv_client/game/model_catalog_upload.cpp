// The catalog built into the renderer's own mesh list.
#include <utility>

#include "hv_client/game/model_catalog.hpp"
#include "hv_client/hud/cockpit_model.hpp"
#include "hv_client/hud/flat_mesh_list.hpp"
#include "hv_client/mesh/mesh_catalog.hpp"
#include "hv_json/fatal.hpp"

namespace hv::client {

ModelCatalog load_model_catalog(Renderer& r) {
  RendererFlatMeshes list(r);
  RendererPbrModels pbr(r);
  const CockpitModelSource cockpit_models = run_cockpit_model_source(pbr);
  auto cat = build_model_catalog(mesh_catalog(), list, &cockpit_models);
  if (!cat) fatal(cat.error());
  return std::move(*cat);
}

}  // namespace hv::client
