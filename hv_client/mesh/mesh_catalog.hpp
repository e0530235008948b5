// The mesh catalog: every mesh definition of the run, from the data folder's `meshes` with the
// mods folder's laid over it (a mods file replaces the data file of the same name whole), checked
// against each other and against the ship definitions. Filled once, at start-up, and never changed
// afterwards; the live reload re-reads files for the renderer without touching it.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "hv_client/mesh/folders.hpp"
#include "hv_client/mesh/mesh_def.hpp"
#include "hv_sim/defs/tables.hpp"

namespace hv::client {

// Mesh name (the file stem, equal to the definition's id) to definition, in byte order of names.
using MeshCatalog = std::map<std::string, MeshDef, std::less<>>;

// Reads every file of `folder` into `map` in byte order of the file names, replacing what `map`
// held under the same name. A folder that does not exist reads nothing. Anything but a regular
// `.json` file (in any letter case) fails the whole load, and so does a file whose id is not its stem.
MeshResult<void> scan_mesh_folder(const std::filesystem::path& folder, MeshCatalog& map);

// The data folder's `meshes`, then the mods folder's over it, with every `interior` checked to name
// another cockpit mesh.
MeshResult<MeshCatalog> load_mesh_folder(const std::filesystem::path& data,
                                         const std::optional<std::filesystem::path>& mods);

// Every ship's `cockpit` names a mesh with instruments and every `mesh` names a mesh that can be a
// ship; ships in name order, the first failure is the result.
MeshResult<void> check_ship_mesh_references(const MeshCatalog& meshes, const sim::ShipDefTable& ships);

// A catalog that is filled at most once and then only read. Readers of a filled cell take no lock;
// a first reader that finds it empty fills it while later first readers wait.
class MeshCatalogCell {
 public:
  MeshCatalogCell() = default;
  MeshCatalogCell(const MeshCatalogCell&) = delete;
  MeshCatalogCell& operator=(const MeshCatalogCell&) = delete;
  ~MeshCatalogCell();

  // The catalog, or null while it is empty.
  const MeshCatalog* get() const { return filled_.load(std::memory_order_acquire); }
  // Keeps `catalog` unless the cell is already filled (it is then dropped). The filled catalog.
  const MeshCatalog& fill(MeshCatalog catalog);
  // The catalog, filling it with `make()` first when it is empty; a failure of `make` leaves the
  // cell empty and is the result.
  MeshResult<const MeshCatalog*> get_or_fill(const std::function<MeshResult<MeshCatalog>()>& make);

 private:
  std::mutex fill_;
  std::atomic<const MeshCatalog*> filled_{nullptr};
};

// The start-up's check of the mods folder `mods`, which also fills `cell`: the meshes of both
// folders and the ship definitions of both, checked against each other; then `mods` is recorded
// in `record`. Refused once the cell is filled, since code may already have read the meshes of
// the data folder alone.
MeshResult<void> load_mesh_catalog_into(MeshCatalogCell& cell, WriteOnceFolder& record,
                                        const std::filesystem::path& data, const std::filesystem::path& mods);

// ---- the process-wide catalog ----

// `load_mesh_catalog_into` on the run's catalog and mods folder record, with the data folder found
// the usual way.
MeshResult<void> load_mesh_catalog(const std::filesystem::path& mods);
// Fills the run's catalog from the data folder and the recorded mods folder (when the mods check
// has not filled it already). The start-up calls it before the window opens, so a broken data
// folder stops the client at once, never in the middle of a frame: a failure stops the program
// with "the shipped meshes do not load: {}".
void init_shipped_mesh_catalog();
// The run's catalog, filled first when still empty.
const MeshCatalog& mesh_catalog();
// A copy of the triangles of the run's mesh `name`; an unknown name stops the program.
FlatTriangles catalog_mesh_triangles(std::string_view name);

}  // namespace hv::client
