// The cockpit set: built once at start-up from the mesh definitions and kept by the model catalog
// for the run. It holds one layout per cockpit definition (where its instruments sit, its flat
// shell, its moving parts and its planet display) and the seventeen flat meshes the HUD is built
// from every frame. Cockpit space: metres, the pilot's eye at the origin, +x right, +y up,
// -z forward.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/mesh/instruments.hpp"
#include "hv_client/mesh/moving_parts.hpp"

namespace hv::client {

class FlatMeshList;
struct CockpitModelSource;
struct MeshDef;
struct Renderer;
using MeshCatalog = std::map<std::string, MeshDef, std::less<>>;

// One turn of a moving part: about `axis` by `angle` radians at full deflection of `input`.
using PartMotion = MovingPartMotion;

// A moving part that got a model of its own.
struct CockpitPart {
  std::string name;
  std::vector<PartMotion> motions;
  Vec3f pivot{};
  Vec3f box_min{};
  Vec3f box_max{};
  std::uint64_t model = 0;  // physically based model index

  bool operator==(const CockpitPart&) const = default;
};

struct CockpitLayout {
  CockpitInstruments instruments;
  bool has_model = false;
  std::uint64_t model = 0;              // meaningful only with `has_model`
  std::optional<std::uint64_t> shell;   // the definition's own triangles; exactly when there is no model
  std::vector<CockpitPart> parts;       // only a model brings them
  std::uint64_t planet_display = 0;     // every cockpit has one
  bool instruments_from_model = false;  // a model's own anchors, which a reload of the definition keeps

  bool operator==(const CockpitLayout&) const = default;
};

// The cockpit every ship falls back to; the set always holds it.
inline constexpr std::string_view kDefaultCockpit = "cockpit";

// The HUD's meshes in the order their handles are made.
inline constexpr std::array<std::string_view, 17> kHudMeshNames{
    "cube",    "hud_quad",  "hud_quad_soft", "hud_band",     "hud_ring", "hud_plate",     "bracket",  "crosshair",
    "hud_pip", "hud_arrow", "hud_arc",       "hud_arc_edge", "hud_glow", "hud_glow_disc", "hud_gate", "hud_gate_dim",
    "decal_quad"};

struct CockpitSet {
  // Flat mesh handles of the HUD meshes, each the mesh definition of that name uploaded unchanged.
  std::uint64_t cube = 0;
  std::uint64_t hud_quad = 0;
  std::uint64_t hud_quad_soft = 0;
  std::uint64_t hud_band = 0;
  std::uint64_t hud_ring = 0;
  std::uint64_t hud_plate = 0;
  std::uint64_t bracket = 0;
  std::uint64_t crosshair = 0;
  std::uint64_t hud_pip = 0;
  std::uint64_t hud_arrow = 0;
  std::uint64_t hud_arc = 0;
  std::uint64_t hud_arc_edge = 0;
  std::uint64_t hud_glow = 0;
  std::uint64_t hud_glow_disc = 0;
  std::uint64_t hud_gate = 0;
  std::uint64_t hud_gate_dim = 0;
  std::uint64_t decal_quad = 0;

  std::map<std::string, CockpitLayout, std::less<>> cockpits;  // by definition name
  std::map<std::string, std::uint64_t, std::less<>> canopies;  // canopy name -> physically based model

  bool operator==(const CockpitSet&) const = default;
};

// The HUD mesh handles in the order of `kHudMeshNames`.
std::array<std::uint64_t, 17> hud_mesh_handles(const CockpitSet& set);

// The set over `meshes`, every flat mesh appended to `list` in this order: per cockpit definition
// (one with `instruments`) in name order its shell (when it got no model), then its planet display;
// then the HUD meshes. With `models`, a cockpit whose definition names a model loads it (else the
// model "cockpit", else it keeps its shell) and gets the lenses over its instruments, and the
// canopies the models source lists are loaded; without, every cockpit draws its shell. All HUD
// meshes but `hud_band` and `decal_quad` get the HUD flag. Failures: no cockpit named "cockpit"
// ("no cockpit named `cockpit` in data/meshes"), or a HUD mesh missing ("no shipped mesh named `{}`
// in data/meshes"); a model or canopy that does not load is logged, never a failure.
std::expected<CockpitSet, std::string> hud_setup_cockpit(const MeshCatalog& meshes, FlatMeshList& list,
                                                         const CockpitModelSource* models = nullptr);
// The same over the run's mesh catalog and the data folder's models into the renderer; a failure
// stops the client.
CockpitSet hud_setup_cockpit(Renderer& r);


// The cockpit named `name` (an exact match), else the one named "cockpit".
const CockpitLayout& cockpit_by_name(const CockpitSet& set, std::string_view name);

// The live reload of one re-read definition: a cockpit of its name rebuilds its planet display in
// place and takes its instruments again (unless they came from its model); a HUD mesh of its name,
// other than `decal_quad`, is replaced in place. Whether anything was replaced.
bool refresh_cockpit_instruments(CockpitSet& set, FlatMeshList& list, const MeshDef& def);
bool refresh_cockpit_instruments(CockpitSet& set, Renderer& r, const MeshDef& def);

}  // namespace hv::client
