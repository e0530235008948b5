// The capital weapons phase of the step: every live capital fights on its own, turrets first (in
// part order), then its lance, then its ion cannons. Turrets pick the nearest enemy they can see,
// track it, and fire in bursts with a hit chance that falls as the target crosses their view
// faster; a lost bridge halves it. Turret and ion shots are ordinary projectiles.
//
// Random draws come from the world's generator, capital by capital in index order: three per
// turret shot, then two per ion projectile; the lance draws none.
#pragma once

#include <vector>

#include "hv_sim/world/world.hpp"

namespace hv::sim {

// Whether capital `capital` may aim its turrets and ion cannons at ship `ship`: another live ship,
// an enemy (a capital of team 0 counts every other ship as one), not untargetable, not in a safe
// zone, not protected and not riding a launch lane. Both indices must be ships of the world.
bool capital_target_ok(const SimWorld& world, ShipIndex capital, ShipIndex ship);

// The unit direction `d` turned away from itself by `theta` radians, in the direction `phi`
// radians around it (measured in a frame built from d alone, whose first axis is perpendicular to
// it). A result that cannot be normalised is zero.
Vec3 deviate_direction(const Vec3& d, double theta, double phi);

// The direction from `from` to where `target` will be when a shot of `speed` m/s fired from a
// `distance` away arrives, its velocity taken relative to the firing capital's. Zero when it
// cannot be formed.
Vec3 lead_aim_direction(const Vec3& from, const ShipState& target, const ShipState& capital, double distance,
                        double speed);

// Puts one shot of `weapon` from capital `capital` in flight at `position`, along `direction`
// (unit) at the weapon's speed plus the capital's velocity, under the next shot id.
void launch_capital_shot(SimWorld& world, ShipIndex capital, const WeaponDef& weapon, const Vec3& position,
                         const Vec3& direction);

// The phase: turrets, lance and ion cannons of every live capital with a capital state. Appends
// projectiles (each taking the next shot id), weapon-fired events with the capital's index, and
// the lance's hit and kill events. A turret or ion weapon missing from the world's tables stops
// the program (the catalog refuses such definitions).
void step_capital_weapons(SimWorld& world, double dt, std::vector<StepEvent>& events);

}  // namespace hv::sim
