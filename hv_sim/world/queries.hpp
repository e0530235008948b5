// Read-only questions about one ship, asked between steps by the cockpit HUD, the audio director,
// the AI pilots and the match server: gun readiness, missile lock and warnings, energy and shield
// gauges. Each takes the world and a ship index the caller took from the world; an index beyond
// the ship list stops the program unless the query says otherwise.
#pragma once

#include <optional>

#include "hv_sim/world/world.hpp"

namespace hv::sim {

// The time between two shots of `weapon` now: fire_interval_s, or for a rotary gun the slower of
// its start and fire intervals when cold, falling to fire_interval_s as `gun_spin` reaches 1.
double effective_fire_interval(const WeaponDef& weapon, double gun_spin);

// How ready the guns are, 0 to 1: each hardpoint's readiness (1 - cooldown / effective interval,
// clamped) summed and divided by the hardpoint count. 0 without hardpoints or cooldowns.
double guns_ready_fraction(const SimWorld& world, ShipIndex n);

// The rack weapon's definition: none without a rack or when its weapon is not in the world.
const WeaponDef* missile_weapon_def(const SimWorld& world, ShipIndex n);
// lock_timer_s / lock_time_s of the rack weapon, 0 to 1; 0 without a guided rack weapon.
double missile_lock_fraction(const SimWorld& world, ShipIndex n);
// The rack weapon's lock_min_range_m; 0 without a guided rack weapon. The AI pilots keep out of it.
double missile_min_lock_range(const SimWorld& world, ShipIndex n);
// The weapon of the first hardpoint; none without hardpoints. The AI pilots lead with its speed.
const WeaponDef* ship_gun_weapon_def(const SimWorld& world, ShipIndex n);

struct CapacitorFraction {
  double gauge = 0.0;  // capacitor / the class's capacitor, 0 to 1
  double ratio = 0.0;  // the same ratio floored at 0 but not capped
};
CapacitorFraction ship_capacitor_fraction(const SimWorld& world, ShipIndex n);

// shield / max_shield, not clamped: above 1 after a change to a class with a smaller shield. 0 when
// the class has no shield or n is not a ship index.
double ship_shield_fraction(const SimWorld& world, ShipIndex n);

// Whether another live ship holds a lock on n that has started (lock timer above 0).
bool is_ship_locked(const SimWorld& world, ShipIndex n);

// The position of the projectile homing on n nearest to it; none when nothing homes on n or n is
// not a ship index.
std::optional<Vec3> nearest_homing_projectile(const SimWorld& world, ShipIndex n);

// Seconds until the soonest missile homing on n arrives, counting only missiles closing faster than
// 1 m/s; none when there are none or n is not a ship index.
std::optional<double> incoming_missile_eta(const SimWorld& world, ShipIndex n);

}  // namespace hv::sim
