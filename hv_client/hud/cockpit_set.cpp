/*
 * Builds the cockpit set from the mesh catalog. Each definition with instruments either gets a
 * model (its own, or else the default cockpit's) or has its flat shell uploaded, and then its
 * planet display is uploaded. After all cockpits are done, the canopies are loaded and the
 * seventeen HUD meshes are uploaded. `kHudMeshMembers` pairs each entry of `kHudMeshNames` with a
 * `CockpitSet` field by index, so set-up, handle listing and reload all go through that one table.
 * A reload replaces meshes in place through the same `FlatMeshList`, so the stored handles stay
 * valid.
 */
#include "hv_client/hud/cockpit_set.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "hv_client/hud/cockpit_model.hpp"
#include "hv_client/hud/flat_mesh_list.hpp"
#include "hv_client/mesh/folders.hpp"
#include "hv_client/mesh/mesh_catalog.hpp"
#include "hv_client/mesh/procedural.hpp"
#include "hv_client/platform/log.hpp"
#include "hv_json/fatal.hpp"
#include "hv_sim/defs/catalog.hpp"
#include "hv_sim/defs/tables.hpp"

namespace hv::client {
namespace {

// The members behind `kHudMeshNames`, in the same order.
constexpr std::array<std::uint64_t CockpitSet::*, 17> kHudMeshMembers{
    &CockpitSet::cube,         &CockpitSet::hud_quad,  &CockpitSet::hud_quad_soft, &CockpitSet::hud_band,
    &CockpitSet::hud_ring,     &CockpitSet::hud_plate, &CockpitSet::bracket,       &CockpitSet::crosshair,
    &CockpitSet::hud_pip,      &CockpitSet::hud_arrow, &CockpitSet::hud_arc,       &CockpitSet::hud_arc_edge,
    &CockpitSet::hud_glow,     &CockpitSet::hud_glow_disc, &CockpitSet::hud_gate,  &CockpitSet::hud_gate_dim,
    &CockpitSet::decal_quad};

// The subtitle's backdrop band and the decal quad keep the ordinary draw order.
bool takes_hud_flag(std::string_view name) { return name != "hud_band" && name != "decal_quad"; }

// The display is derived only from the definition's frame lines, so a reload rebuilds it from
// scratch with this same call.
FlatTriangles planet_display_triangles(const MeshDef& def) {
  return build_planet_display_mesh(collect_polyline_segments(def.frame_lines));
}

// The definition's model, else the shared cockpit's; each load logs its own failure.
std::optional<CockpitModel> cockpit_set_model(const CockpitModelSource& models, const MeshDef& def) {
  if (!def.model) return std::nullopt;
  auto model = load_cockpit_model(models, *def.model, def.moving_parts);
  // The default is retried only when a different model was asked for, so a failing default is not
  // loaded twice. The result can still be empty, and the caller then uploads the shell.
  if (!model && *def.model != kDefaultCockpit) model = load_cockpit_model(models, kDefaultCockpit, def.moving_parts);
  return model;
}

void cockpit_set_canopies(const MeshCatalog& meshes, const CockpitModelSource& models, CockpitSet& set) {
  for (const std::string& name : models.canopies) {
    const auto it = meshes.find(name);
    if (it == meshes.end()) {
      models.log(fmt::format("canopy `{}`: no mesh of that name in data/meshes; drawing none", name));
      continue;
    }
    if (!it->second.model) {
      models.log(fmt::format("canopy `{}`: the mesh file names no model; drawing none", name));
      continue;
    }
    // Each canopy's mesh definition names a model, read from `<models>/<name>.hvpack`.
    const std::filesystem::path path = models.models / (*it->second.model + ".hvpack");
    auto pack = read_ship_pack_file(path);
    if (!pack) {
      models.log(fmt::format("canopy `{}` model {}: {}; drawing none", name, path.string(), pack.error()));
      continue;
    }
    // The handle comes from the models source's physically based list, not from the flat list.
    set.canopies.insert_or_assign(name, models.list.add_pack(*pack));
  }
}

}  // namespace

std::array<std::uint64_t, 17> hud_mesh_handles(const CockpitSet& set) {
  std::array<std::uint64_t, 17> out{};
  // Reading through pointers to members keeps the output in `kHudMeshNames` order.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = set.*kHudMeshMembers[i];
  return out;
}

std::expected<CockpitSet, std::string> hud_setup_cockpit(const MeshCatalog& meshes, FlatMeshList& list,
                                                         const CockpitModelSource* models) {
  CockpitSet set;
  // The catalog map walks in byte order of the names, so handles do not depend on the folder.
  for (const auto& [name, def] : meshes) {
    if (!def.instruments) continue;
    CockpitLayout layout;
    layout.instruments = *def.instruments;
    // Without a models source, no model is tried and every cockpit takes the shell branch.
    std::optional<CockpitModel> model = models != nullptr ? cockpit_set_model(*models, def) : std::nullopt;
    if (model) {
      if (model->instruments) {
        layout.instruments = std::move(*model->instruments);
        layout.instruments_from_model = true;
      }
      // The lenses are placed over `layout.instruments` after any replacement on the line above,
      // so they follow the model's own anchors when it has them.
      models->list.add_mesh(model->model, instrument_panes(layout.instruments), kInstrumentGlassKind | kRoundPaneKind);
      layout.has_model = true;
      layout.model = model->model;
      layout.parts = std::move(model->parts);
    } else {
      // A shell exists exactly when there is no model, as `CockpitLayout` expects.
      layout.shell = list.append(def.triangles);
    }
    layout.planet_display = list.append(planet_display_triangles(def));
    set.cockpits.insert_or_assign(name, std::move(layout));
  }
  // This check runs after the loop, so on this failure the cockpits' meshes are already in the
  // list.
  if (!set.cockpits.contains(kDefaultCockpit)) {
    return std::unexpected(fmt::format("no cockpit named `{}` in data/meshes", kDefaultCockpit));
  }
  // Canopies are loaded only once the default cockpit is known to exist.
  if (models != nullptr) cockpit_set_canopies(meshes, *models, set);

  // Every HUD mesh is looked up before any is uploaded, so a missing one leaves the list as it was
  // after the cockpits.
  std::array<const MeshDef*, 17> hud{};
  for (std::size_t i = 0; i < kHudMeshNames.size(); ++i) {
    const auto it = meshes.find(kHudMeshNames[i]);
    if (it == meshes.end()) {
      return std::unexpected(fmt::format("no shipped mesh named `{}` in data/meshes", kHudMeshNames[i]));
    }
    hud[i] = &it->second;
  }
  // With the renderer list, handles continue from the cockpits' meshes. For example, two
  // model-less cockpits take handles 0 to 3, so `cube` gets 4 and `decal_quad` gets 20.
  for (std::size_t i = 0; i < hud.size(); ++i) set.*kHudMeshMembers[i] = list.append(hud[i]->triangles);
  for (std::size_t i = 0; i < hud.size(); ++i) {
    // `hud_band` and `decal_quad` are skipped and keep the ordinary draw order.
    if (takes_hud_flag(kHudMeshNames[i])) list.set_draw_first(set.*kHudMeshMembers[i]);
  }
  return set;
}

CockpitSet hud_setup_cockpit(Renderer& r) {
  RendererFlatMeshes list(r);
  RendererPbrModels pbr(r);
  const CockpitModelSource models = run_cockpit_model_source(pbr);
  auto set = hud_setup_cockpit(mesh_catalog(), list, &models);
  // Any set-up error is passed to `fatal`.
  if (!set) fatal(set.error());
  return std::move(*set);
}

CockpitModelSource run_cockpit_model_source(PbrModelList& list) {
  const std::filesystem::path data = find_data_folder();
  // Canopy names come from the sim catalog, including the mods folder override.
  return {data / "models", list, [](std::string_view line) { log_line(line); },
          ship_canopy_names(data, mods_folder_override())};
}

std::vector<std::string> ship_canopy_names(const std::filesystem::path& data,
                                           const std::optional<std::filesystem::path>& mods) {
  auto catalog = sim::load_catalog(data, mods);
  // If the catalog or the world tables fail to load, the result is simply no canopies, with
  // nothing logged here.
  if (!catalog) return {};
  auto tables = sim::world_from_catalog(*catalog);
  if (!tables) return {};
  std::vector<std::string> out;
  for (const auto& [id, ship] : tables->ships) {
    if (ship.canopy) out.push_back(*ship.canopy);
  }
  std::ranges::sort(out);
  // Sorting before `unique` removes every duplicate, so each canopy is loaded once, in byte order.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

const CockpitLayout& cockpit_by_name(const CockpitSet& set, std::string_view name) {
  // The transparent comparator finds the name without building a string.
  if (const auto it = set.cockpits.find(name); it != set.cockpits.end()) return it->second;
  const auto fallback = set.cockpits.find(kDefaultCockpit);
  // The set-up refuses to make a set without it.
  if (fallback == set.cockpits.end()) fatal(fmt::format("no cockpit named `{}` in data/meshes", kDefaultCockpit));
  return fallback->second;
}

bool refresh_cockpit_instruments(CockpitSet& set, FlatMeshList& list, const MeshDef& def) {
  bool changed = false;
  // A cockpit is touched only when the new definition still has instruments. One that lost them
  // keeps its old layout and planet display.
  if (const auto it = set.cockpits.find(def.id); it != set.cockpits.end() && def.instruments) {
    CockpitLayout& layout = it->second;
    list.replace(layout.planet_display, planet_display_triangles(def));
    if (!layout.instruments_from_model) layout.instruments = *def.instruments;
    changed = true;
  }
  // Every HUD mesh but the last, `decal_quad`, follows a reload.
  static_assert(kHudMeshNames.back() == "decal_quad");
  // The `i + 1` bound stops before `decal_quad`, which the `static_assert` pins as the last entry.
  // A definition whose id matches both a cockpit and a HUD name updates both.
  for (std::size_t i = 0; i + 1 < kHudMeshNames.size(); ++i) {
    if (kHudMeshNames[i] != def.id) continue;
    list.replace(set.*kHudMeshMembers[i], def.triangles);
    changed = true;
  }
  return changed;
}

// Wraps the renderer in `RendererFlatMeshes` and forwards to the overload above.
bool refresh_cockpit_instruments(CockpitSet& set, Renderer& r, const MeshDef& def) {
  RendererFlatMeshes list(r);
  return refresh_cockpit_instruments(set, list, def);
}

}  // namespace hv::client
