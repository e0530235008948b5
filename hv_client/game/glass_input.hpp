// What the canopy glass takes from the match each frame: the own ship's surroundings (map clouds,
// debris, chaff, the approach corridor behind friendly carriers), its hits, hull, speed and launch
// state; and the glass block the frame hands to the renderer.
#pragma once

namespace hv::client {

struct Game;
struct CockpitGlassInput;
struct CanopyGlassState;

// This frame's input. Takes (and clears) the shield and hull hit markers, and moves the alive and
// launch-phase-3 latches on to this frame's values.
CockpitGlassInput gather_glass_input(Game& game);

// The frame's cockpit step: the input gathered and the glass advanced by `dt` (an endless frame
// counts as the longest backlog).
void update_game_cockpit_glass(Game& game, double dt);

// The 16 canopy values with the cockpit's forward and up (w 0), as the sky uniform holds them.
CanopyGlassState game_glass_view(const Game& game);

}  // namespace hv::client
