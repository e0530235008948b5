// The map's objects drawn with scenery models. Each frame the object list becomes model draws: the
// objects too small to see or wholly behind the camera are dropped first, then each takes its model
// (by its variant name, else from its kind's family by its seed), a detail level from its size on
// screen, and the levels are fitted to one triangle budget for all scenery.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hv_client/game/lod_fit.hpp"
#include "hv_client/render/frame.hpp"

namespace hv::client {

struct CameraRig;
struct Game;
struct SceneObject;
struct SceneryModel;

// The triangles all scenery of one frame may draw below the large-on-screen sizes.
inline constexpr std::uint64_t kSceneryTriangleBudget = 150000;

// A value in [0, 1) from `x`: the SplitMix64 finaliser of x + the golden increment, over 2^64.
float shade_hash(std::uint64_t x);

// What one call keeps between frames so a steady frame does not allocate: the instance list, the
// fitted levels and the kind lookups.
struct SceneryDrawScratch {
  struct KindEntry {
    std::string kind;
    std::vector<std::size_t> candidates;
  };
  std::vector<LodInstance> instances;
  std::vector<std::size_t> objects;  // the object of each instance
  std::vector<LodCosts> costs;       // each model's costs, in model order
  LodFitScratch fit;
  std::vector<KindEntry> kinds;
  std::size_t kinds_used = 0;
};

// Appends the draws of `objects` seen from `camera` to `out`, in object order. Nothing without
// models. Only reads the `Game` (the habitat's daylight lights the habitat's buildings).
void build_scenery_draws(const Game& game, std::span<const SceneryModel> models, const CameraRig& camera,
                         std::span<const SceneObject> objects, std::vector<ModelDraw>& out,
                         SceneryDrawScratch& scratch);
std::vector<ModelDraw> build_scenery_draws(const Game& game, std::span<const SceneryModel> models,
                                           const CameraRig& camera, std::span<const SceneObject> objects);

// The variants of the `Game`'s objects that no scenery model provides, each once, in object order;
// "derelict_" variants are drawn elsewhere and never named.
std::vector<std::string> map_variants_missing_from_packs(const Game& game, std::span<const SceneryModel> models);

}  // namespace hv::client
