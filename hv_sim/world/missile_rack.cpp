#include "hv_sim/world/missile_rack.hpp"

#include "hv_sim/world/deck.hpp"
#include "hv_sim/world/flight.hpp"
#include "hv_sim/world/sight.hpp"

namespace hv::sim {

namespace {

// A target closer than this has no direction to lock along.
constexpr double kMinLockDistanceM = 1e-6;

struct RackInput {
  bool fire = false;  // the trigger, counted only in missile mode
  bool missile_mode = false;
};

bool on_deck_free_or_approach(const ShipState& ship) {
  return std::holds_alternative<DeckFree>(ship.deck) || std::holds_alternative<DeckApproach>(ship.deck);
}

bool is_enemy(const ShipState& own, const ShipState& other) { return own.team == 0 || other.team != own.team; }

// The density of the cover clouds at one point: the segment density with both ends there.
double cover_density_at_point(const SimWorld& world, const Vec3& p) {
  return max_cover_density(world.cover_clouds, p, p);
}

double angle_from_nose_deg(const Vec3& nose, const Vec3& direction) { return vangle(nose, direction) * kRadToDeg; }

void drop_lock(ShipState& ship) {
  ship.lock_target.reset();
  ship.lock_timer_s = 0.0;
}

// Hiding in a column, a blocking vapour cloud or thick cover blinds the ship's own seeker too.
void break_lock_in_cover(SimWorld& world, ShipIndex i) {
  ShipState& ship = world.ships[i];
  const Vec3 p = ship.motion.position;
  if (line_of_sight_blocked(world, p, p) || cover_density_at_point(world, p) >= kLockCoverDensity) {
    drop_lock(ship);
    ship.chosen_target.reset();
  }
}

// What the seeker of ship i looks at this step: the pilot's chosen target when it is usable (with
// no fall-back to another ship while that one lands or is hidden), else the nearest enemy in sight
// that is flying free or approaching a deck.
std::optional<ShipIndex> choose_lock_target(const SimWorld& world, ShipIndex i) {
  const ShipState& own = world.ships[i];
  const Vec3& from = own.motion.position;
  const size_t count = world.ships.size();
  if (own.chosen_target) {
    const ShipIndex t = *own.chosen_target;
    if (t < count && t != i && world.ships[t].alive && is_enemy(own, world.ships[t])) {
      const ShipState& target = world.ships[t];
      if (!on_deck_free_or_approach(target)) return std::nullopt;
      if (line_of_sight_blocked(world, from, target.motion.position)) return std::nullopt;
      return t;
    }
  }

  // Distance first: only a ship that would be nearer than the best so far needs the sight test,
  // which keeps a crowded world from paying one sight test per pair.
  std::optional<ShipIndex> best;
  double best_key = 0.0;
  for (ShipIndex j = 0; j < count; ++j) {
    if (j == i) continue;
    const ShipState& other = world.ships[j];
    if (!other.alive || !is_enemy(own, other) || !on_deck_free_or_approach(other)) continue;
    const double key = vlength_sq(vsub(other.motion.position, from));
    if (best && !total_less(key, best_key)) continue;
    if (line_of_sight_blocked(world, from, other.motion.position)) continue;
    best = j;
    best_key = key;
  }
  return best;
}

Vec3 rack_launch_point(const ShipState& ship, const MissileRack& rack) {
  return vadd(ship.motion.position, quat_rotate(ship.motion.orientation, rack.offset_m));
}

void guided_rack(SimWorld& world, ShipIndex i, const MissileRack& rack, const WeaponDef& weapon,
                 const RackInput& input, double dt, std::vector<StepEvent>& events) {
  const Guidance& guidance = *weapon.guidance;
  {
    ShipState& ship = world.ships[i];
    ship.missile_mode = input.missile_mode;
    if (!input.fire) ship.missile_latch = false;
    ship.missile_cooldown_s = nan_max(ship.missile_cooldown_s - dt, 0.0);
    if (!ship.alive || !ship.missile_mode) {
      drop_lock(ship);
      return;
    }
  }

  // A ship in thick cover sees no one to lock on.
  std::optional<ShipIndex> target;
  if (cover_density_at_point(world, world.ships[i].motion.position) < kLockCoverDensity) {
    target = choose_lock_target(world, i);
  }
  if (!target) {
    drop_lock(world.ships[i]);
    return;
  }
  const ShipIndex t = *target;

  const ShipState& own = world.ships[i];
  const Vec3 from = own.motion.position;
  const Vec3 to_target = vsub(world.ships[t].motion.position, from);
  const double d = vlength(to_target);
  const Vec3 nose = ship_forward_vector(own.motion);
  const LockCover cover =
      lock_cover_for_density(max_cover_density(world.cover_clouds, from, world.ships[t].motion.position));
  const bool in_cone = guidance.lock_range_m * cover.range_factor >= d && d > kMinLockDistanceM &&
                       d >= guidance.lock_min_range_m &&
                       angle_from_nose_deg(nose, to_target) <= guidance.lock_cone_deg;
  const std::optional<uint64_t> part = aimed_capital_part(world, i, t, d, guidance.lock_cone_deg);

  ShipState& ship = world.ships[i];
  double timer = 0.0;
  if (ship.lock_target == t) {
    // Leaving the cone, even for one step, starts the lock over.
    timer = in_cone ? ship.lock_timer_s : 0.0;
  } else {
    ship.lock_target = t;
  }
  bool complete = false;
  if (in_cone) {
    const double grown = timer + cover.rate * dt;
    timer = grown != grown ? grown : nan_min(grown, guidance.lock_time_s);
    complete = timer >= guidance.lock_time_s;
  }
  ship.lock_timer_s = timer;

  // One missile per trigger pull; a completed lock stays complete for the next pull.
  if (!(ship.missile_cooldown_s <= 0.0) || !input.fire || ship.missiles_left == 0 || ship.missile_latch ||
      !complete) {
    return;
  }
  ship.missile_latch = true;
  ship.missiles_left -= 1;
  ship.missile_cooldown_s = weapon.fire_interval_s;
  ship.protection_s = 0.0;
  world.next_shot_id += 1;
  Projectile missile;
  missile.homing_target = t;
  missile.weapon_id = weapon.id;
  missile.owner = i;
  missile.position = rack_launch_point(ship, rack);
  // The missile leaves at its own speed along the nose; the ship's velocity is not added, so it
  // flies the same whatever the launcher was doing.
  missile.velocity = vscale(nose, weapon.projectile_speed);
  missile.age_s = 0.0;
  missile.rewind_s = 0.0;
  missile.shot_id = world.next_shot_id;
  world.projectiles.push_back(std::move(missile));
  if (part) world.missile_part_aims.insert_or_assign(world.next_shot_id, *part);
  events.emplace_back(std::in_place_type<MissileLaunchedEvent>, i, t);
}

void unguided_rack(SimWorld& world, ShipIndex i, const MissileRack& rack, const WeaponDef& weapon,
                   const RackInput& input, double dt, std::vector<StepEvent>& events) {
  ShipState& ship = world.ships[i];
  ship.missile_mode = input.missile_mode;
  drop_lock(ship);
  ship.missile_cooldown_s = nan_max(ship.missile_cooldown_s - dt, 0.0);
  if (!input.fire) {
    ship.missile_latch = false;
    return;
  }
  if (!ship.alive || !(ship.missile_cooldown_s <= 0.0) || ship.missile_latch || ship.missiles_left == 0 ||
      !on_deck_free_or_approach(ship) || ship.launch) {
    return;
  }
  ship.missile_latch = true;
  ship.missiles_left -= 1;
  ship.missile_cooldown_s = weapon.fire_interval_s;
  ship.protection_s = 0.0;
  const Vec3 point = rack_launch_point(ship, rack);

  if (weapon.vapour) {
    VapourCloud cloud;
    cloud.owner = i;
    cloud.position = point;
    cloud.velocity = {};
    cloud.age_s = 0.0;
    cloud.sight_s = weapon.vapour->sight_s;
    cloud.radius_m = weapon.vapour->radius_m;
    cloud.sensor_s = weapon.vapour->sensor_s;
    world.vapour_clouds.push_back(cloud);
    events.emplace_back(std::in_place_type<CountermeasureEvent>, i);
    return;
  }

  world.next_shot_id += 1;
  Projectile bomb;
  bomb.weapon_id = weapon.id;
  bomb.owner = i;
  bomb.position = point;
  // A bomb is dropped, not fired: it keeps the ship's own velocity.
  bomb.velocity = vadd(ship.motion.velocity, vscale(ship_forward_vector(ship.motion), weapon.projectile_speed));
  bomb.age_s = 0.0;
  bomb.rewind_s = 0.0;
  bomb.shot_id = world.next_shot_id;
  world.projectiles.push_back(std::move(bomb));
  events.emplace_back(std::in_place_type<WeaponFiredEvent>, i);
}

}  // namespace

LockCover lock_cover_for_density(double density) {
  const double s = clamp(density / kLockCoverDensity, 0.0, 1.0);
  return {1.0 - 0.25 * s, 1.0 - 0.5 * s};
}

std::optional<uint64_t> aimed_capital_part(const SimWorld& world, ShipIndex i, ShipIndex t, double distance,
                                           double lock_cone_deg) {
  const ShipState& target = world.ships[t];
  if (!target.capital) return std::nullopt;
  const ShipDef& target_def = ship_def_of(world, target);
  if (!target_def.capital) return std::nullopt;

  const ShipState& own = world.ships[i];
  const Vec3 nose = ship_forward_vector(own.motion);
  const std::vector<PartDef>& parts = target_def.capital->parts;
  const std::vector<double>& hp = target.capital->part_hp;
  std::optional<uint64_t> best;
  double best_angle = 0.0;
  for (size_t k = 0; k < parts.size() && k < hp.size(); ++k) {
    if (!(hp[k] > 0.0)) continue;
    const Vec3 centre = vadd(target.motion.position, quat_rotate(target.motion.orientation, parts[k].offset_m));
    const Vec3 to_part = vsub(centre, own.motion.position);
    if (!(vlength(to_part) <= distance + parts[k].radius_m)) continue;
    const double angle = angle_from_nose_deg(nose, to_part);
    if (!(angle <= lock_cone_deg)) continue;
    if (!best || total_less(angle, best_angle)) {
      best = k;
      best_angle = angle;
    }
  }
  return best;
}

void missile_rack_phase(SimWorld& world, double dt, std::span<const ControlInput> inputs,
                        std::vector<StepEvent>& events) {
  const size_t count = world.ships.size();
  for (ShipIndex i = 0; i < count; ++i) {
    break_lock_in_cover(world, i);

    const ShipDef& def = ship_def_of(world, world.ships[i]);
    if (!def.missiles) continue;
    const MissileRack& rack = *def.missiles;
    const auto weapon = world.defs.weapons.find(rack.weapon);
    // A rack whose weapon the world does not know stays idle, its timers included.
    if (weapon == world.defs.weapons.end()) continue;

    RackInput input;
    if (i < inputs.size()) {
      input.missile_mode = inputs[i].missile_mode;
      input.fire = inputs[i].fire && inputs[i].missile_mode;
    }
    if (weapon->second.guidance) {
      guided_rack(world, i, rack, weapon->second, input, dt, events);
    } else {
      unguided_rack(world, i, rack, weapon->second, input, dt, events);
    }
  }
}

}  // namespace hv::sim
