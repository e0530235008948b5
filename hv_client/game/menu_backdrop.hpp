// The menu's backdrop scene: the match view, stood still, shows a large centre body and 48 rocks
// from the world's origin while its camera turns once every 210 s. While it is on the `Game` does
// not simulate and the frame is this scene's instead of the match's.
#pragma once

#include <cstdint>
#include <vector>

#include "hv_client/game/scenery_draws.hpp"
#include "hv_client/render/frame.hpp"

namespace hv::client {

struct Game;
struct ModelCatalog;
struct SceneObject;

inline constexpr std::size_t kMenuBackdropRocks = 48;
// Farther rocks use the coarse rock mesh.
inline constexpr double kMenuBackdropFarRockM = 1200.0;
// The centre body's scale: a habitat's drum is larger than any sky body.
inline constexpr double kMenuBackdropBodyScale = 15000.0;
inline constexpr double kMenuBackdropHabitatBodyScale = 38000.0;

// The 48 rocks of the backdrop, the same on every switch-on.
std::vector<SceneObject> menu_backdrop_rocks();

// On: builds the backdrop (unless one exists) with its camera at the origin and its clock at 0.
// Off: drops it. Switching to the state it is in changes nothing.
void game_set_menu_backdrop(Game& game, bool on);

// The backdrop's camera and draw list for a view of `aspect` (width / height), or false (and
// nothing written) while the backdrop is off. Every list of `list` is replaced, its storage kept.
bool game_menu_backdrop_frame(const Game& game, const ModelCatalog& catalog, float aspect, FrameCamera& camera,
                              FrameDrawList& list);

}  // namespace hv::client
