#include "hv_sim/world/ship_control.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "hv_json/fatal.hpp"
#include "hv_sim/world/flight.hpp"
#include "hv_sim/world/gravity.hpp"
#include "hv_sim/world/shields.hpp"
#include "hv_sim/world/ship_changes.hpp"

namespace hv::sim {

namespace {

// Cosines beyond these count as the nose itself or straight back: no arc between them to take.
constexpr double kAimAlongNose = 0.9999999999999996;
// A since_energy_use_s cap far beyond any regeneration delay: the clock stays finite.
constexpr double kEnergyClockCapS = 1e9;
// A capacitor this close below the resume level counts as there, so rounding in the refill sum
// never holds the guns one step longer.
constexpr double kResumeSlack = 1e-9;

constexpr Vec3 kNose{0.0, 0.0, -1.0};

bool on_deck_or_launching(const ShipState& ship) {
  return std::holds_alternative<DeckLanding>(ship.deck) || std::holds_alternative<DeckDocked>(ship.deck) ||
         ship.launch.has_value();
}

bool is_rotary(const WeaponDef& weapon) { return weapon.spin_up_s > 0.0; }

// Regeneration starts once no shot has drawn energy for capacitor_regen_delay_s and refills an
// empty capacitor in the refill time of the weapons power level. An emptied capacitor stays locked
// until it is back at capacitor_resume_frac of its size.
void regenerate_capacitor(ShipState& ship, const ShipDef& def, double dt) {
  ship.since_energy_use_s = nan_min(ship.since_energy_use_s + dt, kEnergyClockCapS);
  const double full = def.capacitor;
  if (ship.since_energy_use_s >= def.capacitor_regen_delay_s) {
    const double refill_s = def.capacitor_refill_s[std::min<size_t>(ship.power_weapons, 4)];
    ship.capacitor = nan_min(ship.capacitor + full / refill_s * dt, full);
  }
  if (ship.capacitor_locked && ship.capacitor >= full * def.capacitor_resume_frac - kResumeSlack) {
    ship.capacitor_locked = false;
  }
}

// Mode switch, cooldowns and the reset of an idle gun rotation, before anything fires.
void gun_bookkeeping(ShipState& ship, size_t n, bool alternate_input, bool guns_firing, double dt) {
  ship.burst_counts.resize(n, 0);
  // Leaving alternating fire: the guns wait for the slowest so that the first linked salvo leaves
  // together.
  if (ship.alternate_fire && !alternate_input) {
    double slowest = 0.0;
    for (const double c : ship.gun_cooldowns_s) slowest = nan_max(slowest, c);
    std::ranges::fill(ship.gun_cooldowns_s, slowest);
    std::ranges::fill(ship.burst_counts, 0u);
    ship.next_gun = 0;
    ship.alternate_delay_s = 0.0;
  }
  ship.alternate_fire = alternate_input;

  ship.alternate_delay_s = nan_max(ship.alternate_delay_s - dt, 0.0);
  bool all_cool = true;
  for (size_t h = 0; h < n; ++h) {
    ship.gun_cooldowns_s[h] = nan_max(ship.gun_cooldowns_s[h] - dt, 0.0);
    all_cool = all_cool && ship.gun_cooldowns_s[h] == 0.0;
  }
  // Trigger up and every gun ready: the next pull starts from the first gun and a fresh burst.
  if (!guns_firing && all_cool && ship.alternate_delay_s == 0.0) {
    ship.next_gun = 0;
    std::ranges::fill(ship.burst_counts, 0u);
  }
}

// Whether a linked salvo may leave: every gun ready, energy for all of them, and no rotary gun
// among them locked out by heat.
bool linked_salvo_allowed(const SimWorld& world, const ShipState& ship, const ShipDef& def) {
  double energy = 0.0;
  bool any_rotary = false;
  bool all_cool = true;
  for (size_t h = 0; h < def.hardpoints.size(); ++h) {
    const WeaponDef& weapon = weapon_def_of(world, def.hardpoints[h].weapon);
    energy += weapon.energy_per_shot;
    any_rotary = any_rotary || is_rotary(weapon);
    all_cool = all_cool && ship.gun_cooldowns_s[h] == 0.0;
  }
  return all_cool && !ship.capacitor_locked && ship.capacitor >= energy &&
         !(ship.overheat_lockout_s > 0.0 && any_rotary);
}

// Every hardpoint of ship i that may fire this step fires. The caller has established that the
// guns are firing.
void fire_guns(SimWorld& world, ShipIndex i, const ShipDef& def, std::vector<StepEvent>& events) {
  const size_t n = def.hardpoints.size();
  const bool linked = n >= 2 && !world.ships[i].alternate_fire;
  const bool alternating = n >= 2 && world.ships[i].alternate_fire;
  if (linked && !linked_salvo_allowed(world, world.ships[i], def)) return;

  for (size_t h = 0; h < n; ++h) {
    {
      const ShipState& ship = world.ships[i];
      if (ship.gun_cooldowns_s[h] > 0.0) continue;
      if (alternating) {
        if (ship.alternate_delay_s > 0.0) continue;
        // The gun whose turn it is fires; while it is still cooling, the next ready one stands in.
        const size_t k = ship.next_gun % n;
        if (h != k && !(ship.gun_cooldowns_s[k] > 0.0)) continue;
      }
    }
    const HardpointDef& hardpoint = def.hardpoints[h];
    const WeaponDef& weapon = weapon_def_of(world, hardpoint.weapon);
    {
      ShipState& ship = world.ships[i];
      if (linked) {
        // The salvo was paid for as a whole when it was allowed; each gun takes its share.
        ship.capacitor -= weapon.energy_per_shot;
        ship.since_energy_use_s = 0.0;
        if (h + 1 == n && weapon.energy_per_shot > ship.capacitor) ship.capacitor_locked = true;
      } else if (!pay_single_shot(ship, weapon)) {
        continue;
      }
    }

    fire_gun_shot(world, i, hardpoint, weapon, def.convergence_m);

    ShipState& ship = world.ships[i];
    record_gun_shot(ship, h, weapon, n);
    heat_rotary_gun(ship, weapon);
    // Opening fire gives up spawn protection.
    ship.protection_s = 0.0;
    events.emplace_back(std::in_place_type<WeaponFiredEvent>, i);
  }
}

}  // namespace

void update_rotary_gun(ShipState& ship, const WeaponDef& rotary, bool guns_firing, double dt) {
  ship.overheat_lockout_s = nan_max(ship.overheat_lockout_s - dt, 0.0);
  if (guns_firing && ship.overheat_lockout_s == 0.0) {
    ship.gun_spin = nan_min(ship.gun_spin + dt / rotary.spin_up_s, 1.0);
  } else {
    ship.gun_spin = nan_max(ship.gun_spin - dt / rotary.spin_down_s, 0.0);
    ship.gun_heat = nan_max(ship.gun_heat - dt * rotary.heat_cool_per_s, 0.0);
  }
}

bool pay_single_shot(ShipState& ship, const WeaponDef& weapon) {
  if (is_rotary(weapon) && ship.overheat_lockout_s > 0.0) return false;
  if (ship.capacitor_locked) return false;
  if (weapon.energy_per_shot > ship.capacitor) {
    ship.capacitor_locked = true;
    return false;
  }
  ship.capacitor -= weapon.energy_per_shot;
  ship.since_energy_use_s = 0.0;
  if (weapon.energy_per_shot > ship.capacitor) ship.capacitor_locked = true;
  return true;
}

void heat_rotary_gun(ShipState& ship, const WeaponDef& weapon) {
  if (!is_rotary(weapon)) return;
  ship.gun_heat += weapon.heat_per_shot;
  if (ship.gun_heat >= 1.0) {
    ship.gun_heat = 1.0;
    ship.overheat_lockout_s = weapon.overheat_lockout_s;
  }
}

Quat hardpoint_aim_rotation(const Vec3& offset_m, double convergence_m) {
  const Vec3 aim = vnormalize_or(vsub(Vec3{0.0, 0.0, -convergence_m}, offset_m), kNose);
  const double cos_arc = vdot(kNose, aim);
  if (cos_arc > kAimAlongNose) return Quat{};
  if (cos_arc < -kAimAlongNose) return quat_from_axis_angle({0.0, -1.0, 0.0}, kPi);
  const Vec3 axis = vcross(kNose, aim);
  return quat_normalize(Quat{axis[0], axis[1], axis[2], 1.0 + cos_arc});
}

void fire_gun_shot(SimWorld& world, ShipIndex i, const HardpointDef& hardpoint, const WeaponDef& weapon,
                   double convergence_m) {
  const double u1 = draw_uniform(world);
  const double u2 = draw_uniform(world);
  // sqrt spreads the shots evenly over the cone's disc rather than bunching them at its axis.
  const double theta = std::sqrt(u1) * weapon.spread_deg * kDegToRad;
  const double phi = u2 * kTwoPi;
  const Vec3 local{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), -std::cos(theta)};
  const Quat aim = hardpoint_aim_rotation(hardpoint.offset_m, convergence_m);

  const ShipState& ship = world.ships[i];
  const Quat& q = ship.motion.orientation;
  Projectile shot;
  shot.weapon_id = hardpoint.weapon;
  shot.owner = i;
  shot.position = vadd(ship.motion.position, quat_rotate(q, hardpoint.offset_m));
  shot.velocity =
      vadd(ship.motion.velocity, vscale(quat_rotate(q, quat_rotate(aim, local)), weapon.projectile_speed));
  shot.age_s = 0.0;
  // The pilot's lag allowance, but never more than 0.2 s of rewind whatever the server measured.
  shot.rewind_s = clamp(ship.shot_rewind_s, 0.0, 0.2);
  world.next_shot_id += 1;
  shot.shot_id = world.next_shot_id;
  world.projectiles.push_back(std::move(shot));
}

void ship_control_phase(SimWorld& world, double dt, std::span<const ControlInput> inputs,
                        std::vector<StepEvent>& events) {
  const size_t count = world.ships.size();
  for (ShipIndex i = 0; i < count; ++i) {
    const ShipDef& def = ship_def_of(world, world.ships[i]);
    if (!world.ships[i].alive) continue;
    const ControlInput input = i < inputs.size() ? inputs[i] : ControlInput{};

    {
      ShipState& ship = world.ships[i];
      ship.throttle = clamp(input.throttle, 0.0, 1.0);
      ship.protection_s = nan_max(ship.protection_s - dt, 0.0);
      // The deck and launch phases move such a ship; it neither flies nor fires here.
      if (on_deck_or_launching(ship)) continue;

      integrate_ship_flight(ship.motion, effective_flight_def(def, ship, world.defs.weapons), input, dt);
      pull_ship_toward_black_hole(world.black_hole, def, ship.motion, dt);
      if (def.capital) {
        update_capital_facing_shields(ship, def, dt);
      } else {
        update_ship_shields(ship, def, dt);
      }
      regenerate_capacitor(ship, def, dt);
    }

    // In missile mode the trigger belongs to the rack, when there is one.
    const bool guns_firing = input.fire && (!input.missile_mode || !def.missiles);
    if (const WeaponDef* rotary = find_rotary_weapon(def, world.defs.weapons)) {
      update_rotary_gun(world.ships[i], *rotary, guns_firing, dt);
    }

    const size_t n = def.hardpoints.size();
    if (world.ships[i].gun_cooldowns_s.size() < n) {
      hv::fatal(fmt::format("ship {} has {} gun cooldowns for {} hardpoints", i,
                            world.ships[i].gun_cooldowns_s.size(), n));
    }
    gun_bookkeeping(world.ships[i], n, input.alternate_fire, guns_firing, dt);
    if (guns_firing) fire_guns(world, i, def, events);
  }
}

}  // namespace hv::sim
