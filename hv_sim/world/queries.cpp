/*
 * Read-only answers about one ship, found by its index, taken from the world as it stands: how
 * ready its guns are, how far its missile lock has run, its capacitor and shield fractions, and
 * the homing projectiles aimed at it. Ship definitions come through ship_def_of and weapons
 * through the world's weapon table. The spin-up interval feeds the gun readiness mean, and both
 * lock queries go through the guided rack weapon, so a rack whose weapon is missing or unguided
 * reads as 0.
 */
#include "hv_sim/world/queries.hpp"

#include <algorithm>
#include <cmath>

namespace hv::sim {

namespace {

// Null for a ship with no rack, a rack weapon missing from the table, or a weapon without
// guidance.
const WeaponDef* guided_rack_weapon(const SimWorld& world, ShipIndex n) {
  const WeaponDef* weapon = missile_weapon_def(world, n);
  return weapon && weapon->guidance ? weapon : nullptr;
}

// Below this a missile is not coming closer; it gives no time to impact.
constexpr double kMinClosingSpeedMs = 1.0;

}  // namespace

double effective_fire_interval(const WeaponDef& weapon, double gun_spin) {
  // A NaN or non-positive spin-up also takes the plain interval.
  if (!(weapon.spin_up_s > 0.0)) return weapon.fire_interval_s;
  const double cold = nan_max(weapon.start_interval_s, weapon.fire_interval_s);
  // The interval moves from the cold one to fire_interval_s as spin rises from 0 to 1; start 0.4,
  // fire 0.1 and spin 0.5 give 0.4 + (0.1 - 0.4) × 0.5 = 0.25.
  return cold + (weapon.fire_interval_s - cold) * clamp(gun_spin, 0.0, 1.0);
}

double guns_ready_fraction(const SimWorld& world, ShipIndex n) {
  const ShipState& ship = ship_at(world, n);
  const ShipDef& def = ship_def_of(world, ship);
  if (def.hardpoints.empty() || ship.gun_cooldowns_s.empty()) return 0.0;
  const size_t guns = std::min(def.hardpoints.size(), ship.gun_cooldowns_s.size());
  double sum = 0.0;
  for (size_t k = 0; k < guns; ++k) {
    const double interval = effective_fire_interval(weapon_def_of(world, def.hardpoints[k].weapon), ship.gun_spin);
    // A cooldown of 0.05 on an interval of 0.2 adds 1 - 0.25 = 0.75.
    sum += clamp(1.0 - ship.gun_cooldowns_s[k] / interval, 0.0, 1.0);
  }
  // The mean is over every hardpoint, so a hardpoint with no cooldown entry adds 0.
  return sum / static_cast<double>(def.hardpoints.size());
}

const WeaponDef* missile_weapon_def(const SimWorld& world, ShipIndex n) {
  const ShipDef& def = ship_def_of(world, ship_at(world, n));
  if (!def.missiles) return nullptr;
  const auto found = world.defs.weapons.find(def.missiles->weapon);
  return found == world.defs.weapons.end() ? nullptr : &found->second;
}

double missile_lock_fraction(const SimWorld& world, ShipIndex n) {
  const WeaponDef* weapon = guided_rack_weapon(world, n);
  if (!weapon) return 0.0;
  // lock_timer_s 1.5 with lock_time_s 3 gives 0.5.
  return clamp(world.ships[n].lock_timer_s / weapon->guidance->lock_time_s, 0.0, 1.0);
}

double missile_min_lock_range(const SimWorld& world, ShipIndex n) {
  const WeaponDef* weapon = guided_rack_weapon(world, n);
  return weapon ? weapon->guidance->lock_min_range_m : 0.0;
}

const WeaponDef* ship_gun_weapon_def(const SimWorld& world, ShipIndex n) {
  const ShipDef& def = ship_def_of(world, ship_at(world, n));
  if (def.hardpoints.empty()) return nullptr;
  return &weapon_def_of(world, def.hardpoints.front().weapon);
}

CapacitorFraction ship_capacitor_fraction(const SimWorld& world, ShipIndex n) {
  const ShipState& ship = ship_at(world, n);
  const double ratio = nan_max(ship.capacitor / ship_def_of(world, ship).capacitor, 0.0);
  // The first value is capped at 1, the second is not: a capacitor of 150 in 100 gives {1, 1.5}.
  return {nan_min(ratio, 1.0), ratio};
}

double ship_shield_fraction(const SimWorld& world, ShipIndex n) {
  if (n >= world.ships.size()) return 0.0;
  const ShipState& ship = world.ships[n];
  const double max_shield = ship_def_of(world, ship).max_shield;
  if (!(max_shield > 0.0)) return 0.0;
  // Not clamped, so a shield above its maximum reads above 1.
  return ship.shield / max_shield;
}

bool is_ship_locked(const SimWorld& world, ShipIndex n) {
  for (ShipIndex j = 0; j < world.ships.size(); ++j) {
    const ShipState& other = world.ships[j];
    if (j != n && other.alive && other.lock_target == n && other.lock_timer_s > 0.0) return true;
  }
  return false;
}

std::optional<Vec3> nearest_homing_projectile(const SimWorld& world, ShipIndex n) {
  if (n >= world.ships.size()) return std::nullopt;
  const Vec3 ship_position = world.ships[n].motion.position;
  std::optional<Vec3> best;
  double best_sq = 0.0;
  for (const Projectile& p : world.projectiles) {
    if (p.homing_target != n) continue;
    const double d_sq = vlength_sq(vsub(p.position, ship_position));
    // A tie keeps the earlier projectile in the list.
    if (!best || total_less(d_sq, best_sq)) {
      best = p.position;
      best_sq = d_sq;
    }
  }
  return best;
}

std::optional<double> incoming_missile_eta(const SimWorld& world, ShipIndex n) {
  if (n >= world.ships.size()) return std::nullopt;
  const ShipMotion& ship = world.ships[n].motion;
  std::optional<double> best;
  for (const Projectile& p : world.projectiles) {
    if (p.homing_target != n) continue;
    const Vec3 to_ship = vsub(ship.position, p.position);
    const double d = vlength(to_ship);
    const double inverse = 1.0 / d;
    // A missile at the ship's centre gets no direction, its closing speed is 0 and it is skipped.
    const Vec3 u = std::isnormal(inverse) ? vscale(to_ship, inverse) : Vec3{};
    const double closing = vdot(u, vsub(p.velocity, ship.velocity));
    if (!(closing > kMinClosingSpeedMs)) continue;
    // 500 m closed at 250 m/s gives 2 s.
    const double eta = d / closing;
    if (!best || total_less(eta, *best)) best = eta;
  }
  return best;
}

}  // namespace hv::sim
