/*
 * Resolves one ship's contact with a surface in two stages. First comes the velocity response: the
 * component into the surface is removed on a graze or reflected with restitution. Then comes the
 * damage, dealt to the facing shield half or to the hull and guarded by a cooldown that this
 * function itself starts. The shield on the struck side decides both the bounce rule and where the
 * damage lands.
 */
#include "hv_sim/world/impact.hpp"

#include <cmath>

#include "hv_sim/world/flight.hpp"

namespace hv::sim {

namespace {

// Speeds below this count as this in the approach angle, so a ship at rest divides by nothing.
constexpr double kMinSpeedMs = 1e-9;

}  // namespace

void apply_collision_impact(SimWorld& world, ShipIndex ship_index, const Vec3& normal, Vec3 velocity,
                            double closing_ms, std::vector<StepEvent>& events) {
  ShipState& ship = world.ships[ship_index];
  const double vn = vdot(velocity, normal);
  // Only motion into the surface, a negative vn, goes on.
  if (vn >= -vn) return;  // sliding along the surface or leaving it

  const ShipDef& def = ship_def_of(world, ship);
  const CollisionDef& rules = def.collision;

  const Vec3 forward = ship_forward_vector(ship.motion);
  const bool in_front = -vdot(normal, forward) >= 0.0;
  // shield is the total and shield_rear its rear share, so the front share is their difference
  // floored at 0.
  const double shield_facing = in_front ? nan_max(ship.shield - ship.shield_rear, 0.0) : ship.shield_rear;

  // This is the angle between the velocity and the surface plane: vn -100 at speed 200 gives
  // asin(0.5) = 30°.
  const double approach_deg =
      std::asin(nan_min(1.0, -vn / nan_max(vlength(velocity), kMinSpeedMs))) * kRadToDeg;

  // A raised shield deflects a shallow or slow contact; anything else bounces.
  bool graze = false;
  double k = 0.0;
  if (shield_facing > 0.0) {
    graze = rules.graze_angle_deg > approach_deg || rules.graze_max_closing_ms > closing_ms;
    // k = 1 cancels the normal component exactly; a larger k reverses it. With restitution 0.5 and
    // vn -10, 15 is added along the normal, leaving +5.
    k = graze ? 1.0 : 1.0 + rules.shield_restitution;
  } else {
    k = 1.0 + rules.hull_restitution;
  }
  ship.motion.velocity = vadd(ship.motion.velocity, vscale(normal, k * -vn));

  if (graze || ship.collision_cooldown_s > 0.0 || ship.untargetable || ship.capital) return;

  double shield_damage = 0.0;
  double hull_damage = 0.0;
  if (shield_facing > 0.0) {
    const double fraction = nan_min(closing_ms * rules.shield_damage_frac_per_ms, rules.shield_damage_frac_cap);
    shield_damage = nan_min(fraction * def.max_shield, shield_facing);
  } else {
    hull_damage = nan_min(closing_ms * rules.hull_damage_per_ms, ship.hull);
  }
  // Damage that comes to nothing starts no cooldown.
  if (shield_damage + hull_damage <= 0.0) return;

  ship.collision_cooldown_s = rules.immunity_s;
  ship.shield -= shield_damage;
  // A rear hit lowers both the total and the rear shield, leaving the front share as it was; a
  // front hit lowers only the total.
  if (!in_front) ship.shield_rear -= shield_damage;
  ship.hull = nan_max(ship.hull - hull_damage, 0.0);
  ship.since_damage_s = 0.0;

  if (ship.hull > 0.0) {
    events.push_back(DamageEvent{false, ship_index, shield_damage, hull_damage});
    return;
  }
  ship.alive = false;
  events.push_back(DamageEvent{true, ship_index, shield_damage, hull_damage});
  events.push_back(DeathEvent{DeathCause::collision, ship_index});
}

}  // namespace hv::sim
