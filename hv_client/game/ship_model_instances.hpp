// The ships of the match drawn as physically based models: the fighters and bombers from their
// model sets (a detail level per ship within a shared triangle budget, the nearest animated ones
// with their moving parts, each drawn ship's flat placeholder taken out of the frame's world
// instances), the capital ships with their rigs in their launch poses, the capital wreck pieces and
// the map's derelicts, and missiles, torpedoes and bombs in flight. Every draw is placed relative to
// the eye. Steady frames do not allocate: each builder appends to the caller's list and keeps its
// own scratch storage.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "hv_client/render/frame.hpp"

namespace hv::client {

struct Game;
struct ModelCatalog;
struct ShipModelSet;
struct ShipModelSets;

// Each small class's triangles per frame.
inline constexpr std::uint64_t kShipModelBudget = 300000;
// Instances nearer the eye than this are the pilot's own (cockpit, HUD), never a placeholder.
inline constexpr float kPlaceholderKeepM = 3.0f;
// At most this many ships of a class are drawn with their moving parts.
inline constexpr std::size_t kMaxRiggedShips = 4;

// The detail level a ship wants at projected size `u` (its size over distance times the tangent of
// half the field of view).
std::uint64_t ship_wanted_level(double u);

// The ships of one class drawn from `set`, appended to `out`; `frame`'s world instances lose the
// placeholders of the drawn ships: the instances within the radius of a drawn ship whose mesh is one
// of `placeholder_meshes` (sorted), or any instance there when the list is empty.
void build_ship_model_instances(const Game& game, const ShipModelSet& set, std::string_view class_name,
                                double reference_size_m, float placeholder_radius_m, FrameDrawList& frame,
                                std::vector<ModelDraw>& out, std::span<const std::uint64_t> placeholder_meshes = {});
void build_fighter_model_instances(const Game& game, const ShipModelSet& set, FrameDrawList& frame,
                                   std::vector<ModelDraw>& out, std::span<const std::uint64_t> placeholder_meshes = {});
void build_bomber_model_instances(const Game& game, const ShipModelSet& set, FrameDrawList& frame,
                                  std::vector<ModelDraw>& out, std::span<const std::uint64_t> placeholder_meshes = {});

// The meshes a flat ship is drawn with (every hull of the catalog, the marking plates and decals),
// sorted: what a model replaces. Shield flashes, shots and wreckage near a ship stay.
void ship_placeholder_meshes(const ModelCatalog& catalog, std::vector<std::uint64_t>& out);

// Fighters then bombers into `out` (refilled), each only when its set is loaded; false, with `out`
// left alone, when neither is.
bool game_ship_model_draws(const Game& game, const ModelCatalog& catalog, const ShipModelSets& sets,
                           FrameDrawList& frame, std::vector<ModelDraw>& out);

// The capital ships (hull, rig nodes in their launch poses), then the capital wreck pieces, then the
// map's derelict capitals, appended to `out`.
void build_capital_model_instances(const Game& game, const ModelCatalog& catalog, std::vector<ModelDraw>& out);
// Ordnance in flight whose weapon has a model, appended to `out`.
void build_ordnance_model_instances(const Game& game, const ModelCatalog& catalog, std::vector<ModelDraw>& out);

}  // namespace hv::client
