#include "hv_sim/world/spawn.hpp"

#include <limits>
#include <optional>
#include <utility>

#include "hv_sim/world/capital_state.hpp"
#include "hv_sim/world/flight.hpp"
#include "hv_sim/world/ship_changes.hpp"
#include "hv_sim/world/sight.hpp"

namespace hv::sim {

namespace {

// A pilot back from death starts without a target; the target log says why the old one went.
constexpr std::string_view kRespawnReason = "respawn";

// Everything a ship gets new when it enters the world or comes back: the pose with full cruising
// speed along the nose, full shield, hull, energy, fuel and ordnance, whole capital parts, free of
// decks, lanes, locks and targets, and the balanced power split. Identity (class, team, lives)
// and what the pilot or the match rules set from outside are the caller's business.
void fit_out(ShipState& ship, const ShipDef& def, const Vec3& position, const Quat& orientation) {
  // "Never damaged" and "never drew energy": long enough that every delay has run out, and still a
  // number that adding a step's dt to cannot turn into infinity.
  constexpr double kLongAgoS = std::numeric_limits<double>::max();

  ShipMotion& motion = ship.motion;
  motion.position = position;
  motion.orientation = orientation;
  motion.velocity = vscale(ship_forward_vector(motion), def.max_speed);
  motion.angular_velocity = {};
  motion.boost_left_s = def.boost_duration_s;
  motion.boost_cooldown_s = 0.0;
  motion.drifting = false;

  ship.shield = def.max_shield;
  ship.shield_rear = def.max_shield / 2.0;
  ship.hull = def.max_hull;
  ship.capacitor = def.capacitor;
  ship.since_damage_s = kLongAgoS;
  ship.since_energy_use_s = kLongAgoS;
  ship.protection_s = 0.0;
  ship.collision_cooldown_s = 0.0;
  ship.capacitor_locked = false;
  ship.shield_restarting = false;

  // assign keeps the lists' storage when a ship comes back with the same hardpoints.
  ship.gun_cooldowns_s.assign(def.hardpoints.size(), 0.0);
  ship.burst_counts.assign(def.hardpoints.size(), 0);
  ship.gun_spin = 0.0;
  ship.gun_heat = 0.0;
  ship.overheat_lockout_s = 0.0;
  ship.next_gun = 0;
  ship.alternate_delay_s = 0.0;

  ship.missiles_left = def.missiles ? def.missiles->count : 0;
  ship.chaff_left = def.chaff ? def.chaff->count : 0;
  ship.missile_cooldown_s = 0.0;
  ship.chaff_cooldown_s = 0.0;
  ship.missile_mode = false;

  if (def.capital) {
    ship.capital = build_capital_part_state(*def.capital);
  } else {
    ship.capital.reset();
  }

  ship.deck = DeckFree{};
  ship.launch.reset();
  ship.has_last_attacker = false;
  ship.lock_target.reset();
  ship.lock_timer_s = 0.0;
  ship.chosen_target.reset();
  ship.relaunch_wait_s = 0.0;
  ship.launch_hold_s = 0.0;

  ship.throttle = 1.0;
  ship.alive = true;
  // A ship placed inside or against a capital hull must not be thrown out of it on its first step.
  ship.hull_grace = true;

  ship.power_weapons = 2;
  ship.power_shields = 2;
  ship.power_engines = 2;
  ship.shield_focus = 0;
}

}  // namespace

ShipIndex spawn_ship(SimWorld& world, std::string_view class_name, const Vec3& position, const Quat& orientation) {
  ShipState ship;
  ship.class_name = class_name;
  fit_out(ship, ship_def_of(world, ship), position, orientation);
  ship.team = 0;
  ship.lives_used = 0;
  const ShipIndex index = world.ships.size();
  world.ships.push_back(std::move(ship));
  return index;
}

void respawn_ship(SimWorld& world, ShipIndex n, const Vec3& position, const Quat& orientation) {
  ShipState& ship = ship_at(world, n);
  fit_out(ship, ship_def_of(world, ship), position, orientation);
  ++ship.lives_used;
  if (n == 0) {
    set_pilot_target_choice(world, std::nullopt, kRespawnReason);
    world.pilot_target_part.reset();
  }
}

std::string_view ship_base_class(const ShipState& ship) { return split_ship_variant(ship.class_name).base; }

}  // namespace hv::sim
