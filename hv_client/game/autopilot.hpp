// The autopilot: the AI pilot of the simulation flies the own ship (ship 0) in place of the keys.
// Offline it fights the duel opponent head on; in a session it chases the visible target and
// steers round whatever lies on its way (the map's obstacle spheres and other ships) through a
// waypoint it hands the pilot. Either way it also picks the shield focus.
#pragma once

#include <optional>

#include "hv_sim/world/ai_pilot.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {

struct Game;

// How far ahead the session autopilot looks for obstacles (seconds at its look-ahead speed) and
// how wide a berth it gives them, for the map's spheres and for other ships.
inline constexpr double kAutopilotSphereHorizonS = 3.0;
inline constexpr double kAutopilotSphereMarginM = 80.0;
inline constexpr double kAutopilotShipHorizonS = 1.2;
inline constexpr double kAutopilotShipMarginM = 50.0;
// The look-ahead speed of a slower ship, so that a ship at rest still sees what is just ahead.
inline constexpr double kAutopilotMinLookAheadMps = 150.0;
// The detour waypoint lies this far from the ship.
inline constexpr double kAutopilotDetourM = 600.0;

// What a brain must know before each decision for its ship `n` chasing `target`: the nearest
// homing shot on it, the target's shield fraction, its own missiles, chaff and missile lock range.
void observe_for_bot(sim::BotPilot& brain, const sim::SimWorld& world, sim::ShipIndex n, sim::ShipIndex target);

// The offline duel: ship 0 against ship 1, with the duel weapon's shot speed and a 1,500 m leash.
sim::ControlInput autopilot_duel(Game& game);

// One session step of the autopilot against `target` (the visible target, else ship 1). Without a
// target it holds a neutral course: no turn, full throttle, no buttons.
sim::ControlInput autopilot_session(Game& game, std::optional<sim::ShipIndex> target);

// The detour point round the nearest obstacle on ship 0's way (obstacle spheres, then every live
// ship but 0 and `target`), or none when the way is clear.
std::optional<sim::Vec3> autopilot_waypoint(const sim::SimWorld& world, sim::ShipIndex target);

}  // namespace hv::client
