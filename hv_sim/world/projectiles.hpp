// Shots, bombs and missiles in flight: the projectile phase of the step, which steers guided
// missiles toward their targets, moves and ages every projectile, has its path tested for hits
// (projectile_hits.hpp) and keeps the ones that live on; and the step's last act, which keeps the
// missile aims of live missiles only and advances the world clock.
#pragma once

#include <vector>

#include "hv_sim/world/world.hpp"

namespace hv::sim {

// The projectile phase, run after the step's position sample was recorded. Every projectile in
// list order (a later one sees the damage the earlier ones dealt): a guided one with a target
// steers or loses its lock for good; each is pulled by the black hole, moves by velocity × dt and
// ages by dt; then its path is tested. A projectile that was not consumed and still has life left
// (lifetime_s > age_s) stays; the rest leave without an event.
//
// The survivors stay in world.projectiles in their order: the list is compacted in place rather
// than rebuilt, so that a steady step does not allocate. Nothing that the phase calls reads the
// list.
void step_projectiles(SimWorld& world, double dt, std::vector<StepEvent>& events);

// The last phase of the step: drops every missile_part_aims entry whose shot is no longer in
// flight, advances time_s by dt and hands back the step's events (moved out of `events`).
std::vector<StepEvent> finish_step(SimWorld& world, double dt, std::vector<StepEvent>& events);

// Guidance of one guided projectile toward its homing target, before it moves: the lock is lost
// (homing_target cleared, never set again here) when the target is no longer a live ship in free
// flight or on a deck approach, is out of sight, or leaves the seeker cone; otherwise the velocity
// turns toward the target (or the capital part it was launched at, while that part stands) by at
// most turn_rate_dps × dt, keeping its speed.
void steer_projectile(const SimWorld& world, Projectile& projectile, const Guidance& guidance, double dt);

}  // namespace hv::sim
