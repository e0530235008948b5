// The model catalog: everything drawable that is uploaded once, right after the renderer exists,
// kept as indices into the renderer's lists (the GPU resources stay the renderer's). The match view
// reads it every frame: ships, rocks, bolts and the backdrop by mesh index, the habitat's birds and
// sheep from their own slots, the cockpit and the HUD's meshes from the cockpit set, the capital
// ships (whole, as wreck pieces and as rig parts) and flying ordnance from the physically based
// models of the data folder.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hv_client/game/capital_rig.hpp"
#include "hv_client/game/scenery.hpp"
#include "hv_client/hud/cockpit_set.hpp"
#include "hv_client/mesh/flat_vertex.hpp"

namespace hv::client {

class FlatMeshList;
struct CockpitModelSource;
struct Renderer;
struct MeshDef;
// The mesh catalog's type, named here without its header: the mesh definitions bring a matrix
// type of their own that the renderer's records must not meet.
using MeshCatalog = std::map<std::string, MeshDef, std::less<>>;

// One piece of a ship mesh that flies apart when the ship is destroyed.
struct WreckFragment {
  std::uint64_t mesh = 0;
  std::uint64_t triangles = 0;
  std::array<float, 3> centre{};  // the fragment's vertices are relative to it

  bool operator==(const WreckFragment&) const = default;
};

// One grid-cell piece of a capital model, drawn as its own model when the capital breaks apart.
struct CapitalPiece {
  std::uint64_t model = 0;
  std::uint64_t triangles = 0;
  std::array<float, 3> centre{};

  bool operator==(const CapitalPiece&) const = default;
};

// A capital model whose rig was read and bound: the primitives that belong to no rig node as one
// model, and one model per node (none for a node without primitives), in the rig's node order.
struct CapitalRigModel {
  std::optional<std::uint64_t> hull_model;
  CapitalRig rig;
  std::vector<std::optional<std::uint64_t>> node_models;

  bool operator==(const CapitalRigModel&) const = default;
};

// The map's habitat: the terrain, then the stores, lamp strips and glow strips.
struct HabitatMeshes {
  std::uint64_t ground = 0;
  std::uint64_t stores = 0;
  std::uint64_t lamp_strips = 0;
  std::uint64_t glow_strips = 0;

  bool operator==(const HabitatMeshes&) const = default;
};

struct CrackMeshes {
  std::array<std::uint64_t, 3> meshes{};

  bool operator==(const CrackMeshes&) const = default;
};

struct ModelCatalog {
  std::optional<HabitatMeshes> habitat_meshes;  // filled by the map change
  std::optional<CrackMeshes> crack_meshes;      // filled by the map change

  // The named meshes, looked up in this order when the catalog is built.
  std::uint64_t interceptor = 0;
  std::uint64_t fighter = 0;
  std::uint64_t scout = 0;
  std::uint64_t bomber = 0;
  std::uint64_t support = 0;
  std::uint64_t dreadnought = 0;
  std::uint64_t rock = 0;
  std::uint64_t rock_far = 0;
  std::uint64_t bolt = 0;
  std::uint64_t mote = 0;
  std::uint64_t bubble = 0;
  std::uint64_t cube = 0;
  std::uint64_t decal_quad = 0;
  std::uint64_t glow = 0;
  std::uint64_t energy_wall = 0;
  std::uint64_t backdrop = 0;
  std::uint64_t backdrop_overlay = 0;

  std::map<std::string, std::uint64_t, std::less<>> mesh_index;  // every uploaded definition
  std::map<std::string, std::vector<WreckFragment>, std::less<>> wreck_fragments;  // ship classes
  std::set<std::string, std::less<>> ship_mesh_names;  // definitions that have a hull of their own
  CockpitSet cockpits;
  std::map<std::string, std::uint64_t, std::less<>> capital_models;
  // The pieces each capital model breaks into, in the order of its registered wreck shape.
  std::map<std::string, std::vector<CapitalPiece>, std::less<>> capital_pieces;
  std::map<std::string, CapitalRigModel, std::less<>> capital_rigs;  // only rigs that read and bound
  std::map<std::string, std::uint64_t, std::less<>> ordnance_models;  // weapon id -> model
  std::vector<SceneryModel> scenery;  // the scenery packs' models, in load order

  std::array<std::uint64_t, 3> bird_meshes{};  // fins up, level, down: the flap frames
  std::uint64_t sheep_mesh = 0;
  std::uint64_t debris_chunk = 0;  // a ship that has no wreck shape breaks into these
};

// One triangle list to upload, with two values of the caller's that the upload hands back.
struct MeshEntry {
  std::span<const FlatVertex> vertices;
  std::uint64_t key = 0;
  std::uint32_t tag = 0;
};
struct UploadedMeshEntry {
  std::uint64_t mesh = 0;
  std::uint64_t triangles = 0;  // vertex count / 3, rounded down
  std::uint64_t key = 0;
  std::uint32_t tag = 0;

  bool operator==(const UploadedMeshEntry&) const = default;
};

// Puts one triangle list into the renderer's flat mesh list and gives its index.
using FlatMeshUpload = std::function<std::uint64_t(std::span<const FlatVertex>)>;

// Uploads each entry in order, one mesh each, and records what was uploaded in the same order.
std::vector<UploadedMeshEntry> upload_mesh_entries(std::span<const MeshEntry> entries, const FlatMeshUpload& upload);

// Mesh definitions left to the cockpit's own set-up: no flat mesh, no index.
inline constexpr std::array<std::string_view, 12> kHudPrimitiveNames{
    "hud_arc",   "hud_pip",   "bracket",   "hud_ring",     "hud_glow",     "hud_gate",
    "hud_plate", "hud_arrow", "crosshair", "hud_gate_dim", "hud_arc_edge", "hud_glow_disc"};

// The catalog over `meshes`, every triangle list appended to `list` in the order the indices are
// handed out; the cockpit set comes after the definitions and before the birds. The failures: a
// named mesh missing from `meshes` ("no shipped mesh named `{}` in data/meshes" with the first
// missing name), then those of the cockpit set.
// With `cockpit_models` the cockpit set loads its cockpit and canopy models from there.
std::expected<ModelCatalog, std::string> build_model_catalog(const MeshCatalog& meshes, FlatMeshList& list,
                                                             const CockpitModelSource* cockpit_models = nullptr);
// The same through `upload` alone, for callers that only count or place uploads: the HUD flag of the
// cockpit set's meshes is not recorded.
std::expected<ModelCatalog, std::string> build_model_catalog(const MeshCatalog& meshes,
                                                             const FlatMeshUpload& upload);

// The same over the run's mesh catalog.
std::expected<ModelCatalog, std::string> build_shipped_model_catalog(const FlatMeshUpload& upload);

// The weapons that fly as models, each with the stem of its model file in "models/ordnance". The
// other ordnance (the cluster bomb, the rocket, the flak shell) ships no model: each flies as the
// flat-shaded stand-in that its own ordnance style sizes, and guns fly as bolts.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kOrdnanceModelFiles{{
    {"concussion_missile", "ordnance_concussion"},
    {"dart_missile", "ordnance_dart"},
    {"torpedo", "ordnance_torpedo"},
    {"bomb", "ordnance_bomb"},
}};

// The capital packs of `data_dir`/models/capital (by file name, class "capital" only, shields left
// out), each uploaded whole, cut into its grid pieces (registered as its wreck shape) and, when
// "rigs/<name>_rig.json" reads and binds, into its rig's hull and node models. Every file problem is
// logged and leaves only that model (or its rig) out.
void load_capital_models(Renderer& r, ModelCatalog& cat, const std::filesystem::path& data_dir);
// Each weapon of `kOrdnanceModelFiles` from its ".hvpack", else its ".glb"; a missing file is silent,
// a refused one logged.
void load_ordnance_models(Renderer& r, ModelCatalog& cat, const std::filesystem::path& data_dir);

// The catalog of the run's meshes uploaded into `r`, with the data folder's cockpit, canopy,
// capital and ordnance models. A missing named mesh stops the client.
ModelCatalog load_model_catalog(Renderer& r);
ModelCatalog load_model_catalog(Renderer& r, const std::filesystem::path& data_dir);

}  // namespace hv::client
