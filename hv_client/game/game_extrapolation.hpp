// Render extrapolation: between two fixed steps the ships and the ordnance are drawn moved ahead by
// the frame's leftover time, and that move is taken back before the next step, so the simulation
// only ever sees whole steps.
#pragma once

#include "hv_sim/sim_math.hpp"

namespace hv::client {

struct Game;

// Moves every live ship ahead by velocity × t and turns it by its spin × t (about its own axes),
// every projectile by velocity × t, and records each move. A t that is negative or NaN counts as 0.
void apply_render_offsets(Game& game, double t);

// Takes back the moves `apply_render_offsets` recorded and empties both records.
void undo_render_offsets(Game& game);

// The menu backdrop's view after `clock_s` seconds: one turn about +y every 210 s, on top of a
// fixed 0.12 rad tilt about +x.
sim::Quat menu_backdrop_orientation(double clock_s);

}  // namespace hv::client
