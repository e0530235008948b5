// The crack world's meshes in the renderer: built from the map's crack on every map change and
// drawn by the match view while the world holds the crack.
#pragma once

#include <optional>
#include <vector>

#include "hv_client/render/frame.hpp"

namespace hv::sim {
struct CrackDef;
}

namespace hv::client {

class FlatMeshList;
struct Game;
struct ModelCatalog;
struct Renderer;
struct ShadowState;

// The far shadow map's box: wide enough for a crack's moons, else the open-space default.
inline constexpr float kCrackShadowHalfSize = 2500.0f;
inline constexpr float kCrackShadowDepth = 2500.0f;

// With a crack: widens the far shadow box and builds its three meshes, re-uploading them into the
// catalog's slot when the previous map had a crack and appending them otherwise. Without one: the
// default shadow box and an empty slot (the old meshes stay in the list, unused).
void upload_crack_meshes(FlatMeshList& list, ShadowState& shadow, ModelCatalog& catalog,
                         const std::optional<sim::CrackDef>& crack);
void upload_crack_meshes(Renderer& r, ModelCatalog& catalog, const std::optional<sim::CrackDef>& crack);

// The crack's three draws at the world origin, eye-relative, when the catalog holds its meshes and
// the world holds the crack: the moons, the rock, the glowing vents.
void game_crack_draws(const Game& game, const ModelCatalog& catalog, std::vector<MeshInstance>& out);

}  // namespace hv::client
