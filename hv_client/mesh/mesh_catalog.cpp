/*
 * Builds and keeps the run's mesh catalog. `scan_mesh_folder` reads the `.json` files of one
 * folder in name order, and `load_mesh_folder` lays the mods folder over the data folder and
 * checks each `interior`. `check_ship_mesh_references` then checks the ship definitions against
 * the catalog. The result goes into a `MeshCatalogCell`, an atomic pointer filled at most once
 * under a mutex. The process-wide cell is filled either by the mods check in `load_mesh_catalog`
 * or, from the folders alone, by `init_shipped_mesh_catalog` and `mesh_catalog`.
 */
#include "hv_client/mesh/mesh_catalog.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "hv_json/fatal.hpp"
#include "hv_json/text_file.hpp"
#include "hv_json/utf8.hpp"
#include "hv_sim/defs/catalog.hpp"

namespace hv::client {

namespace fs = std::filesystem;

namespace {

// Takes exactly "." plus four characters, lowercased before comparing: ".JSON" passes, and
// ".jsonc" fails on length.
bool is_json_extension(const fs::path& p) {
  const std::string ext = p.extension().native();
  if (ext.size() != 5 || ext[0] != '.') return false;
  std::string lower;
  for (const char c : ext.substr(1)) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return lower == "json";
}

// The names come in the map's byte order; they are listed in error messages.
std::string joined_names(const MeshCatalog& map) {
  std::string out;
  for (const auto& [name, def] : map) {
    if (!out.empty()) out.append(", ");
    out.append(name);
  }
  return out;
}

}  // namespace

// A folder that is missing, or whose status cannot be read, yields success with `map` unchanged.
// The sort makes both the replacement order and the first reported failure the same on every
// system. A type check that errors counts as not a regular file. `insert_or_assign` lets a mods
// file replace a data file of the same stem.
MeshResult<void> scan_mesh_folder(const fs::path& folder, MeshCatalog& map) {
  std::error_code ec;
  const fs::file_status st = fs::status(folder, ec);
  if (ec || !fs::exists(st)) return {};
  std::vector<fs::path> paths;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(fmt::format("could not read {}: {}", folder.string(), ec.message()));
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    paths.push_back(it->path());
  }
  std::sort(paths.begin(), paths.end());
  for (const fs::path& path : paths) {
    const std::string file_name = utf8_lossy(path.filename().native());
    std::error_code kind_ec;
    if (!fs::is_regular_file(path, kind_ec) || !is_json_extension(path)) {
      return std::unexpected(fmt::format(
          "{}: only .json data meshes are accepted in a meshes folder (no code, no external model formats)",
          path.string()));
    }
    auto text = read_text_file(path, kMaxMeshFileBytes);
    if (!text) return std::unexpected(fmt::format("could not read {}: {}", path.string(), text.error()));
    auto def = parse_mesh_definition(file_name, *text);
    if (!def) return std::unexpected(std::move(def.error()));
    std::string stem = utf8_lossy(path.stem().native());
    if (stem != def->id) {
      return std::unexpected(
          fmt::format("mesh {}: id `{}` must match the file name `{}`", file_name, def->id, stem));
    }
    map.insert_or_assign(std::move(stem), std::move(*def));
  }
  return {};
}

// Interiors are checked only after both folders are read, so a mesh in either folder may name one
// in the other. A mesh naming itself, or naming a mesh of another class, fails.
MeshResult<MeshCatalog> load_mesh_folder(const fs::path& data, const std::optional<fs::path>& mods) {
  MeshCatalog map;
  if (auto r = scan_mesh_folder(data / "meshes", map); !r) return std::unexpected(std::move(r.error()));
  if (mods) {
    if (auto r = scan_mesh_folder(*mods / "meshes", map); !r) return std::unexpected(std::move(r.error()));
  }
  for (const auto& [name, def] : map) {
    if (!def.interior) continue;
    const auto it = map.find(*def.interior);
    if (it == map.end()) {
      return std::unexpected(fmt::format("mesh {}: interior: names no mesh `{}` (meshes: {})", name, *def.interior,
                                         joined_names(map)));
    }
    if (it->second.mesh_class != MeshClass::cockpit || it->first == name) {
      return std::unexpected(
          fmt::format("mesh {}: interior: `{}` must be another `cockpit` mesh", name, *def.interior));
    }
  }
  return map;
}

// The cockpit message lists only meshes with instruments. For `mesh`, only fighter, light, heavy,
// support, corvette, frigate and capital pass.
MeshResult<void> check_ship_mesh_references(const MeshCatalog& meshes, const sim::ShipDefTable& ships) {
  for (const auto& [name, ship] : ships) {
    if (ship.cockpit) {
      const auto it = meshes.find(*ship.cockpit);
      if (it == meshes.end() || !it->second.instruments) {
        std::string cockpits;
        for (const auto& [mesh_name, def] : meshes) {
          if (!def.instruments) continue;
          if (!cockpits.empty()) cockpits.append(", ");
          cockpits.append(mesh_name);
        }
        return std::unexpected(fmt::format("ship '{}': field 'cockpit' names no cockpit `{}` (cockpits: {})", name,
                                           *ship.cockpit, cockpits));
      }
    }
    if (ship.mesh) {
      const auto it = meshes.find(*ship.mesh);
      if (it == meshes.end()) {
        return std::unexpected(fmt::format("ship '{}': field 'mesh' names no mesh `{}` (meshes: {})", name, *ship.mesh,
                                           joined_names(meshes)));
      }
      const MeshClass c = it->second.mesh_class;
      if (c == MeshClass::cockpit || c == MeshClass::prop || c == MeshClass::effect || c == MeshClass::backdrop) {
        return std::unexpected(fmt::format("ship '{}': field 'mesh' names `{}`, a `{}` mesh, which is not a ship", name,
                                           *ship.mesh, mesh_class_name(c)));
      }
    }
  }
  return {};
}

// The acquire load pairs with the release store in `fill` and `get_or_fill`.
MeshCatalogCell::~MeshCatalogCell() { delete filled_.load(std::memory_order_acquire); }

// A relaxed load is enough under the mutex, since each store happens under it. The release store
// publishes the finished map to the lock-free `get`.
const MeshCatalog& MeshCatalogCell::fill(MeshCatalog catalog) {
  const std::lock_guard lock(fill_);
  if (const MeshCatalog* existing = filled_.load(std::memory_order_relaxed)) return *existing;
  const MeshCatalog* kept = new MeshCatalog(std::move(catalog));
  filled_.store(kept, std::memory_order_release);
  return *kept;
}

// The lock-free check serves the common filled case. The second check under the lock catches a
// fill that happened between the two checks. `make` runs while the lock is held, so concurrent
// callers wait instead of building twice. On failure the pointer stays null, so a later call tries
// again.
MeshResult<const MeshCatalog*> MeshCatalogCell::get_or_fill(const std::function<MeshResult<MeshCatalog>()>& make) {
  if (const MeshCatalog* existing = get()) return existing;
  const std::lock_guard lock(fill_);
  if (const MeshCatalog* existing = filled_.load(std::memory_order_relaxed)) return existing;
  auto made = make();
  if (!made) return std::unexpected(std::move(made.error()));
  const MeshCatalog* kept = new MeshCatalog(std::move(*made));
  filled_.store(kept, std::memory_order_release);
  return kept;
}

// The cell is checked first, then the folder, both mesh folders, the sim catalog and world tables,
// and the cross-references. The mods folder is recorded only after all of these pass, so a failed
// check records nothing. A true result from `record` means a folder was already set.
MeshResult<void> load_mesh_catalog_into(MeshCatalogCell& cell, WriteOnceFolder& record, const fs::path& data,
                                        const fs::path& mods) {
  if (cell.get() != nullptr) return std::unexpected(std::string("the meshes are already loaded; the mods folder must be set first"));
  std::error_code ec;
  // The caller names the folder in front of this ("mods folder {}: {}"): the reason alone.
  if (!fs::is_directory(mods, ec)) return std::unexpected(std::string("no such folder"));
  auto meshes = load_mesh_folder(data, mods);
  if (!meshes) return std::unexpected(std::move(meshes.error()));
  auto catalog = sim::load_catalog(data, mods);
  if (!catalog) return std::unexpected(std::move(catalog.error()));
  auto tables = sim::world_from_catalog(*catalog);
  if (!tables) return std::unexpected(std::move(tables.error()));
  if (auto r = check_ship_mesh_references(*meshes, tables->ships); !r) return r;
  if (record.record(mods)) return std::unexpected(std::string("a mods folder is already set"));
  // Another thread may have filled the cell meanwhile; the mods folder has been checked all the same.
  cell.fill(std::move(*meshes));
  return {};
}

namespace {

// The cell is allocated and never deleted, so no destructor runs at exit.
MeshCatalogCell& run_catalog() {
  // Lives to the end of the process: meshes are borrowed from it until the last frame.
  static MeshCatalogCell* cell = new MeshCatalogCell();
  return *cell;
}

}  // namespace

MeshResult<void> load_mesh_catalog(const fs::path& mods) {
  return load_mesh_catalog_into(run_catalog(), mods_folder_record(), find_data_folder(), mods);
}

// A failed load ends the program through `hv::fatal` instead of returning.
void init_shipped_mesh_catalog() {
  auto filled = run_catalog().get_or_fill([] { return load_mesh_folder(find_data_folder(), mods_folder_override()); });
  if (!filled) hv::fatal(fmt::format("the shipped meshes do not load: {}", filled.error()));
}

// Once `init_shipped_mesh_catalog` returns, the cell is filled, because a failure stops the
// program inside it; so the second `get` is not null.
const MeshCatalog& mesh_catalog() {
  if (const MeshCatalog* c = run_catalog().get()) return *c;
  init_shipped_mesh_catalog();
  return *run_catalog().get();
}

// Each call copies the triangles out of the catalog.
FlatTriangles catalog_mesh_triangles(std::string_view name) {
  const MeshCatalog& catalog = mesh_catalog();
  const auto it = catalog.find(name);
  if (it == catalog.end()) hv::fatal(fmt::format("no shipped mesh named `{}` in data/meshes", name));
  return it->second.triangles;
}

}  // namespace hv::client
