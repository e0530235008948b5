// The client's upkeep of its own copy of the world between snapshots, outside the step: its own
// gun fire predicted so that tracers leave the guns at once, the quantised gun, energy and lock
// values a snapshot carries written back into a ship, and the map's deck overrides.
//
// The ship index and any target index come from the server: an index beyond the ship list, a
// class missing from the tables or a hardpoint weapon the tables do not hold is passed over here,
// never a reason to stop the client.
#pragma once

#include <span>
#include <vector>

#include "hv_sim/maps/spawn.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::sim {

// Runs ship n's guns for dt seconds as the step would, but without spread: cooldowns, the rotary
// gun's spin and heat, alternating fire and the capacitor all move, and the shots that leave come
// back in firing order instead of going into the world (shot id 0, no rewind). Neither the world's
// generator nor next_shot_id is touched. Nothing happens for an unknown ship or class.
std::vector<Projectile> predict_gun_fire(SimWorld& world, ShipIndex n, bool trigger, double dt);

// Rebuilds ship n's gun cooldowns from the mean readiness a snapshot reports: every hardpoint
// (1 - readiness) of its weapon's effective fire interval away from ready.
void set_gun_readiness(SimWorld& world, ShipIndex n, double readiness);

// capacitor := the fraction (held to 0..1) of the class's capacitor.
void set_capacitor_fraction(SimWorld& world, ShipIndex n, double fraction);

// Writes the lock a snapshot reports: the target (none when absent or not a ship index) and the
// lock timer as the fraction (held to 0..1) of the rack weapon's lock time, 0 without a guided
// rack. Returns the fraction floored at 0, not capped.
double set_lock_from_sample(SimWorld& world, ShipIndex n, bool present, ShipIndex target, double fraction);

// deck_overrides := one entry per capital spawn, in order, that sets corridor_length_m or hold_s.
void set_deck_overrides(SimWorld& world, std::span<const CapitalSpawn> spawns);

}  // namespace hv::sim
