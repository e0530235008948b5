// The own cockpit as physically based model draws in the cockpit view: the cockpit model at the
// eye, its moving parts turned by the pilot's controls, and the ship's canopy, all lit as a cabin.
#pragma once

#include <vector>

#include "hv_client/render/frame.hpp"

namespace hv::client {

struct Game;
struct CockpitSet;

// A negative alpha marks a cabin draw: the physically based pass lights it with its own key, fill
// and lamp, the lamp this colour at the negated alpha's strength.
inline constexpr Vec4f kCabinLivery{1.0f, 0.86f, 0.66f, -2.2f};

// Appends the cockpit's draws to `out`: nothing outside the cockpit view, without an own ship, or
// when the own ship's cockpit has no model.
void game_cockpit_model_draws(const Game& game, const CockpitSet& cockpits, std::vector<ModelDraw>& out);

}  // namespace hv::client
