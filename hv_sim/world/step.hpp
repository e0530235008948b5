// The world step: one fixed tick of a match's simulation, its phases always in the same order.
//
// The match server core calls it once per server tick and the client's offline game once per frame
// tick, each with the tick length and one control input per ship. Every phase visits the ships in
// ascending index order and appends its events to one list, and the world's one random generator
// is drawn in that order, so the same world stepped with the same inputs gives the same bits.
#pragma once

#include <span>
#include <vector>

#include "hv_sim/world/world.hpp"

namespace hv::sim {

// Advances `world` by `dt` seconds and returns what happened, in the order it happened. A ship
// beyond `inputs` acts on an all-zero input; inputs beyond the ships are not used. The step adds
// and removes no ships; spawns, respawns, loadouts, power levels, chosen targets, lag allowances
// and the safe-zone and untargetable flags are the caller's, between steps. A `dt` that is not a
// finite number above 0 steps nothing: the world is left as it was and no event is returned. A
// live ship whose motion is not finite is destroyed first thing (a fatal damage event and a death
// out of bounds), so that no phase spreads its NaN.
std::vector<StepEvent> step_world(SimWorld& world, double dt, std::span<const ControlInput> inputs);

// The same step, with the events written into `events` (emptied first). A host that keeps the list
// from one tick to the next steps without touching the heap once the lists have grown.
void step_world(SimWorld& world, double dt, std::span<const ControlInput> inputs, std::vector<StepEvent>& events);

}  // namespace hv::sim
