// What only the eye sees of a frame, after the fixed steps: the engines the particle system lays
// trails behind, and the fading of the hit flashes.
#pragma once

#include <vector>

#include "hv_client/game/particles.hpp"

namespace hv::client {

struct Game;

// How much the flashes fade per second: a ship's shield flash and the own screen's hit flash.
inline constexpr float kShieldFlashFadePerS = 4.0f;
inline constexpr float kScreenFlashFadePerS = 9.0f;

// One view per ship in ship order (none in the offscreen tools): its engines from its mesh's
// registered positions, its pose, and its speed over `reference_speed` (at least 1 m/s) as thrust.
// A ship whose class has no definition has no engines.
void build_engine_views(const Game& game, double reference_speed, std::vector<EngineView>& views);

// The frame's particle step: the engine views against the reference ship's boost speed, then the
// particle update.
void update_game_particles(Game& game, double dt);

// Every shield flash and the screen flash fade toward 0; a flash that is not a number goes out.
void decay_hit_flashes(Game& game, double dt);

}  // namespace hv::client
