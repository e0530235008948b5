/*
 * Predicts the client's own gun fire and writes snapshot values back into its ships, each function
 * first resolving the ship's class and hardpoint weapons by name and doing nothing for what the
 * tables lack. predict_gun_fire counts down the alternate delay, the rotary gun and every cooldown
 * before any hardpoint is checked, so a gun whose cooldown ends within dt fires in the same call.
 * The setters turn quantised snapshot fractions back into cooldowns, capacitor charge and lock
 * timer.
 */
#include "hv_sim/world/client_upkeep.hpp"

#include <algorithm>

#include "hv_sim/world/flight.hpp"
#include "hv_sim/world/queries.hpp"
#include "hv_sim/world/ship_changes.hpp"
#include "hv_sim/world/ship_control.hpp"

namespace hv::sim {

namespace {

// Body-frame forward axis; each hardpoint's aim rotation, then the ship's orientation, turns it
// into the shot direction.
constexpr Vec3 kNose{0.0, 0.0, -1.0};

const ShipDef* find_ship_def(const SimWorld& world, ShipIndex n) {
  // The index comes from the server, so one beyond the ship list is passed over rather than read.
  if (n >= world.ships.size()) return nullptr;
  const auto found = world.defs.ships.find(world.ships[n].class_name);
  return found == world.defs.ships.end() ? nullptr : &found->second;
}

const WeaponDef* find_weapon_def(const SimWorld& world, const std::string& id) {
  const auto found = world.defs.weapons.find(id);
  return found == world.defs.weapons.end() ? nullptr : &found->second;
}

// Whether hardpoint h may fire now, before paying for it.
bool hardpoint_ready(const ShipState& ship, size_t h, size_t count) {
  if (ship.gun_cooldowns_s[h] > 0.0) return false;
  // With one gun, or alternate fire off, the cooldown alone decides.
  if (!ship.alternate_fire || count < 2) return true;
  if (ship.alternate_delay_s > 0.0) return false;
  // The gun whose turn it is fires; while it is still cooling, a ready one stands in.
  const size_t turn = ship.next_gun % count;
  // Example: count 3, next_gun 4 gives turn 1; hardpoint 1 fires, and hardpoints 0 and 2 may fire
  // only while hardpoint 1 is still cooling.
  return h == turn || ship.gun_cooldowns_s[turn] > 0.0;
}

}  // namespace

std::vector<Projectile> predict_gun_fire(SimWorld& world, ShipIndex n, bool trigger, double dt) {
  std::vector<Projectile> shots;
  const ShipDef* def = find_ship_def(world, n);
  if (!def) return shots;
  ShipState& ship = world.ships[n];
  const size_t count = def->hardpoints.size();
  // New slots start at zero, ready to fire; the arrays always match the hardpoint count
  // afterwards.
  ship.gun_cooldowns_s.resize(count, 0.0);
  ship.burst_counts.resize(count, 0);

  ship.alternate_delay_s = nan_max(ship.alternate_delay_s - dt, 0.0);
  const bool firing = trigger && ship.alive;
  if (const WeaponDef* rotary = find_rotary_weapon(*def, world.defs.weapons)) {
    update_rotary_gun(ship, *rotary, firing, dt);
  }
  bool all_cool = true;
  for (double& cooldown : ship.gun_cooldowns_s) {
    cooldown = nan_max(cooldown - dt, 0.0);
    all_cool = all_cool && cooldown == 0.0;
  }
  if (!firing) {
    // The rotation and burst counts reset only once every gun and the alternate delay are idle, so
    // a brief release of the trigger keeps the firing order.
    if (all_cool && ship.alternate_delay_s == 0.0) {
      ship.next_gun = 0;
      std::ranges::fill(ship.burst_counts, 0u);
    }
    return shots;
  }

  for (size_t h = 0; h < count; ++h) {
    if (!hardpoint_ready(ship, h, count)) continue;
    const HardpointDef& hardpoint = def->hardpoints[h];
    const WeaponDef* weapon = find_weapon_def(world, hardpoint.weapon);
    // A hardpoint that cannot pay is skipped, but later hardpoints still try in the same call.
    if (!weapon || !pay_single_shot(ship, *weapon)) continue;

    const Quat& q = ship.motion.orientation;
    const Quat aim = hardpoint_aim_rotation(hardpoint.offset_m, def->convergence_m);
    const Vec3 direction = quat_rotate(q, quat_rotate(aim, kNose));
    Projectile& shot = shots.emplace_back();
    shot.weapon_id = hardpoint.weapon;
    shot.owner = n;
    shot.position = vadd(ship.motion.position, quat_rotate(q, hardpoint.offset_m));
    shot.velocity = vadd(ship.motion.velocity, vscale(direction, weapon->projectile_speed));

    // Recorded before the next hardpoint's readiness check, so its effect on cooldowns and the gun
    // turn applies within this call.
    record_gun_shot(ship, h, *weapon, count);
    heat_rotary_gun(ship, *weapon);
  }
  return shots;
}

void set_gun_readiness(SimWorld& world, ShipIndex n, double readiness) {
  const ShipDef* def = find_ship_def(world, n);
  if (!def) return;
  ShipState& ship = world.ships[n];
  // Example: readiness 0.75 gives waiting 0.25; with a 0.2 s interval the cooldown becomes 0.05 s.
  const double waiting = 1.0 - clamp(readiness, 0.0, 1.0);
  // Every slot starts at zero, so a hardpoint whose weapon is missing stays ready.
  ship.gun_cooldowns_s.assign(def->hardpoints.size(), 0.0);
  for (size_t h = 0; h < def->hardpoints.size(); ++h) {
    // A weapon the tables do not hold has no interval to wait for.
    if (const WeaponDef* weapon = find_weapon_def(world, def->hardpoints[h].weapon)) {
      ship.gun_cooldowns_s[h] = waiting * effective_fire_interval(*weapon, ship.gun_spin);
    }
  }
}

void set_capacitor_fraction(SimWorld& world, ShipIndex n, double fraction) {
  const ShipDef* def = find_ship_def(world, n);
  if (!def) return;
  world.ships[n].capacitor = clamp(fraction, 0.0, 1.0) * def->capacitor;
}

double set_lock_from_sample(SimWorld& world, ShipIndex n, bool present, ShipIndex target, double fraction) {
  const double floored = nan_max(fraction, 0.0);
  const ShipDef* def = find_ship_def(world, n);
  if (!def) return floored;
  ShipState& ship = world.ships[n];
  ship.lock_target = present && target < world.ships.size() ? std::optional<ShipIndex>(target) : std::nullopt;
  ship.lock_timer_s = 0.0;
  if (def->missiles) {
    const WeaponDef* weapon = find_weapon_def(world, def->missiles->weapon);
    // Example: fraction 1.4 is capped at 1.0 for the timer but returned as 1.4.
    if (weapon && weapon->guidance) ship.lock_timer_s = nan_min(floored, 1.0) * weapon->guidance->lock_time_s;
  }
  return floored;
}

void set_deck_overrides(SimWorld& world, std::span<const CapitalSpawn> spawns) {
  world.deck_overrides.clear();
  for (const CapitalSpawn& spawn : spawns) {
    // Spawns that set neither field add no entry; the list is rebuilt from scratch on every call.
    if (spawn.corridor_length_m || spawn.hold_s) {
      world.deck_overrides.push_back(DeckOverride{spawn.corridor_length_m, spawn.hold_s, spawn.ship, spawn.team});
    }
  }
}

}  // namespace hv::sim
