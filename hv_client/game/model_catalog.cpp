/*
 * Builds the ModelCatalog by uploading meshes into a flat mesh list and recording their handles.
 * Every mesh except cockpits and HUD primitives is uploaded and indexed by name, and ship classes
 * also get wreck fragments. Then 17 required names are copied into fields and the cockpit set is
 * built. The procedural bird, sheep and debris meshes are uploaded last. The upload-function
 * overload wraps the function in UploadOnly, which ends the program on any replace.
 */
#include "hv_client/game/model_catalog.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <utility>

#include "hv_client/hud/flat_mesh_list.hpp"
#include "hv_client/mesh/procedural.hpp"
#include "hv_client/mesh/mesh_catalog.hpp"
#include "hv_client/mesh/wreck_fragments.hpp"
#include "hv_client/mesh/wreck_shape.hpp"
#include "hv_json/fatal.hpp"

namespace hv::client {
namespace {

bool is_ship_class(MeshClass c) {
  switch (c) {
    case MeshClass::fighter:
    case MeshClass::light:
    case MeshClass::heavy:
    case MeshClass::support:
    case MeshClass::corvette:
    case MeshClass::frigate:
    case MeshClass::capital:
      return true;
    case MeshClass::cockpit:
    case MeshClass::prop:
    case MeshClass::effect:
    case MeshClass::backdrop:
      return false;
  }
  // Reached only for a value outside the listed enumerators.
  return false;
}

bool is_hud_primitive(std::string_view name) {
  return std::ranges::find(kHudPrimitiveNames, name) != kHudPrimitiveNames.end();
}

// A list that only appends: nothing is replaced while a catalog is built.
class UploadOnly final : public FlatMeshList {
 public:
  explicit UploadOnly(const FlatMeshUpload& upload) : upload_(upload) {}
  std::uint64_t append(std::span<const FlatVertex> triangles) override { return upload_(triangles); }
  void replace(std::uint64_t handle, std::span<const FlatVertex>) override {
    fatal(fmt::format("the model catalog's build replaced mesh {}", handle));
  }
  // Draw-order requests are ignored during the build.
  void set_draw_first(std::uint64_t) override {}

 private:
  // The upload function is held by reference, so it must outlive the list.
  const FlatMeshUpload& upload_;
};

// Cuts a ship mesh into its wreck fragments, uploads them and registers their shape; a mesh too
// small to cut is registered with no pieces, so its debris is generic chunks.
std::vector<WreckFragment> upload_wreck_fragments(std::string_view name, const FlatTriangles& triangles,
                                                  const FlatMeshUpload& upload) {
  // Each fragment's entry is keyed by its index, so uploaded results find their centre again
  // through cut[u.key].
  const std::vector<WreckFragmentMesh> cut = build_wreck_fragments(triangles, kWreckFragmentSeeds);
  std::vector<MeshEntry> entries;
  entries.reserve(cut.size());
  for (std::size_t i = 0; i < cut.size(); ++i) entries.push_back({cut[i].vertices, i, 0});
  const std::vector<UploadedMeshEntry> uploaded = upload_mesh_entries(entries, upload);
  std::vector<WreckFragment> fragments;
  std::vector<ShapePiece> shape;
  fragments.reserve(uploaded.size());
  shape.reserve(uploaded.size());
  for (const UploadedMeshEntry& u : uploaded) {
    const std::array<float, 3>& centre = cut[u.key].centre;
    fragments.push_back({u.mesh, u.triangles, centre});
    shape.push_back({centre, u.triangles});
  }
  register_wreck_shape(name, std::move(shape));
  return fragments;
}

}  // namespace

std::vector<UploadedMeshEntry> upload_mesh_entries(std::span<const MeshEntry> entries, const FlatMeshUpload& upload) {
  std::vector<UploadedMeshEntry> out;
  out.reserve(entries.size());
  // The triangle count is vertices / 3; key and tag pass through unchanged.
  for (const MeshEntry& e : entries) out.push_back({upload(e.vertices), e.vertices.size() / 3, e.key, e.tag});
  return out;
}

std::expected<ModelCatalog, std::string> build_model_catalog(const MeshCatalog& meshes,
                                                             const FlatMeshUpload& upload) {
  UploadOnly list(upload);
  return build_model_catalog(meshes, list);
}

std::expected<ModelCatalog, std::string> build_model_catalog(const MeshCatalog& meshes, FlatMeshList& list,
                                                             const CockpitModelSource* cockpit_models) {
  // Every upload goes through list.append, so the handles are the list's own.
  const auto upload = [&list](std::span<const FlatVertex> triangles) { return list.append(triangles); };
  ModelCatalog cat;
  // The catalog map is in byte order of the names, so the indices do not depend on the folder.
  for (const auto& [name, def] : meshes) {
    // Cockpit meshes stay out of mesh_index and get no handle here; hud_setup_cockpit below
    // receives the whole catalog.
    if (def.mesh_class == MeshClass::cockpit || is_hud_primitive(name)) continue;
    cat.mesh_index.insert_or_assign(name, upload(def.triangles));
    if (is_ship_class(def.mesh_class)) {
      cat.ship_mesh_names.insert(name);
      cat.wreck_fragments.insert_or_assign(name, upload_wreck_fragments(name, def.triangles, upload));
    }
  }

  // Pointer-to-member pairs let one loop fill each named field from mesh_index.
  const std::array<std::pair<std::string_view, std::uint64_t ModelCatalog::*>, 17> named{{
      {"interceptor", &ModelCatalog::interceptor},
      {"fighter", &ModelCatalog::fighter},
      {"scout", &ModelCatalog::scout},
      {"bomber", &ModelCatalog::bomber},
      {"support", &ModelCatalog::support},
      {"dreadnought", &ModelCatalog::dreadnought},
      {"rock", &ModelCatalog::rock},
      {"rock_far", &ModelCatalog::rock_far},
      {"bolt", &ModelCatalog::bolt},
      {"mote", &ModelCatalog::mote},
      {"bubble", &ModelCatalog::bubble},
      {"cube", &ModelCatalog::cube},
      {"decal_quad", &ModelCatalog::decal_quad},
      {"glow", &ModelCatalog::glow},
      {"energy_wall", &ModelCatalog::energy_wall},
      {"backdrop", &ModelCatalog::backdrop},
      {"backdrop_overlay", &ModelCatalog::backdrop_overlay},
  }};
  for (const auto& [name, member] : named) {
    const auto it = cat.mesh_index.find(name);
    // The first missing name fails the whole build with a message that names it.
    if (it == cat.mesh_index.end()) return std::unexpected(fmt::format("no shipped mesh named `{}` in data/meshes", name));
    cat.*member = it->second;
  }

  auto cockpits = hud_setup_cockpit(meshes, list, cockpit_models);
  // A cockpit setup error is passed through unchanged.
  if (!cockpits) return std::unexpected(std::move(cockpits.error()));
  cat.cockpits = std::move(*cockpits);

  const std::array<float, 3> lifts{1.0f, 0.0f, -1.0f};
  // Three bird meshes for lifts 1, 0 and -1 go into bird_meshes[0] to [2].
  for (std::size_t i = 0; i < lifts.size(); ++i) cat.bird_meshes[i] = upload(build_dart_mesh(lifts[i]));
  cat.sheep_mesh = upload(build_four_legged_mesh());
  cat.debris_chunk = upload(build_debris_chunk_mesh());
  return cat;
}

std::expected<ModelCatalog, std::string> build_shipped_model_catalog(const FlatMeshUpload& upload) {
  return build_model_catalog(mesh_catalog(), upload);
}

}  // namespace hv::client
