// The map's pylons as the world's flat draws: each pylon a lattice tower of boxes (mast, legs,
// collars and braces at every ring level, plinth and cap), the ring lights and lamp heads of a lit
// pylon with a brightness wave running up the tower, then the energy walls that join each
// beam-emitting pylon to the next lit one, with their two beam edges kept a few pixels thick at
// any distance.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "hv_client/render/frame.hpp"

namespace hv::client {

struct Game;
struct ModelCatalog;

}  // namespace hv::client
namespace hv::sim {
struct PylonDef;
}  // namespace hv::sim
namespace hv::client {

// A beam edge's thickness before its pulse, for an edge `distance_m` from the eye in a view of
// `fov_deg`: about 3.4 pixels of a 1080-line view, never under 2.5 m.
double pylon_beam_thickness(double distance_m, float fov_deg);

// The scenery model a pylon's `variant` names: the exact name first, else one that matches
// ignoring versions. Such a pylon has no lattice tower.
std::optional<std::size_t> pylon_scenery_model(const ModelCatalog& catalog, const sim::PylonDef& pylon);

// The towers drawn as scenery models (only pylons with both `variant` and `radius_m`), unturned, at
// the detail level their size on screen asks for; appended to `out`.
void pylon_model_draws(const Game& game, const ModelCatalog& catalog, std::vector<ModelDraw>& out);

// Appends the pylon block of this frame (towers, lights, then every wall) to `out`; only reads.
void pylon_instances(const Game& game, const ModelCatalog& catalog, std::vector<MeshInstance>& out);

}  // namespace hv::client
