// The catalog's uploads into the renderer, kept apart from the mesh definitions' headers.
#include <utility>

#include "hv_client/game/model_catalog.hpp"
#include "hv_client/render/renderer.hpp"
#include "hv_json/fatal.hpp"

namespace hv::client {

ModelCatalog load_model_catalog(Renderer& r) {
  auto cat = build_shipped_model_catalog([&r](std::span<const FlatVertex> vertices) {
    const std::uint64_t index = r.meshes.size();
    r.meshes.push_back(upload_flat_mesh(r, vertices));
    return index;
  });
  if (!cat) fatal(cat.error());
  return std::move(*cat);
}

}  // namespace hv::client
