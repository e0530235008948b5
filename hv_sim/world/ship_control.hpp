// The ship control phase of the step: every live ship applies its input. It stores the throttle and
// counts its spawn protection down; a ship in free flight then flies, feels the black hole,
// regenerates its shields and weapon energy, spins or cools its rotary gun and fires its guns.
// Gun shots are projectiles that the projectile phase moves and hit-tests later in the same step.
//
// Missile racks, bombs, clouds and chaff belong to later phases; here the trigger fires the guns
// only outside missile mode (or always, for a ship without a rack).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "hv_sim/world/world.hpp"

namespace hv::sim {

// The rotation that turns the nose (0, 0, -1) onto a hardpoint's aim at the convergence point
// (0, 0, -convergence_m) of the ship's frame: the shortest arc, the identity when the aim already
// lies along the nose, a half turn about -Y when it points straight back. A hardpoint sitting on
// the convergence point itself has no aim of its own and fires along the nose.
Quat hardpoint_aim_rotation(const Vec3& offset_m, double convergence_m);

// The rotary gun spins up while the trigger is held and it is not locked out; otherwise it spins
// down and cools. Heat does not cool while the gun spins up.
void update_rotary_gun(ShipState& ship, const WeaponDef& rotary, bool guns_firing, double dt);

// Pays for one shot of a gun firing on its own (alone or alternating). False when it cannot fire:
// a rotary gun locked out by heat, a locked capacitor, or too little energy, which locks it. A
// shot that leaves less than one more shot's energy still fires and locks the capacitor.
bool pay_single_shot(ShipState& ship, const WeaponDef& weapon);

// After a shot of a rotary gun its heat rises; reaching 1 holds it at 1 and locks the gun out for
// the weapon's overheat_lockout_s. Other weapons leave the ship alone.
void heat_rotary_gun(ShipState& ship, const WeaponDef& weapon);

// Puts one shot of hardpoint `h` of ship `i` in flight: two draws from the world's generator make
// the spread (uniform over the cone's disc), the hardpoint's convergence aim turns it, and it
// leaves from the hardpoint with the ship's velocity added, the pilot's lag allowance (held to
// 0..0.2 s) and the next shot id.
void fire_gun_shot(SimWorld& world, ShipIndex i, const HardpointDef& hardpoint, const WeaponDef& weapon,
                   double convergence_m);

// The phase, ships in index order up to the count at its start. A ship beyond `inputs` acts on an
// all-zero input. Appends one weapon-fired event per gun shot. A ship class or a hardpoint weapon
// used for firing that is missing from the world's tables stops the program, as does a ship whose
// cooldown list is shorter than its hardpoint list.
void ship_control_phase(SimWorld& world, double dt, std::span<const ControlInput> inputs,
                        std::vector<StepEvent>& events);

}  // namespace hv::sim
