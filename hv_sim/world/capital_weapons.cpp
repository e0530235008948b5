#include "hv_sim/world/capital_weapons.hpp"

#include <cmath>

#include <fmt/format.h>

#include "hv_json/fatal.hpp"
#include "hv_sim/world/flight.hpp"
#include "hv_sim/world/hull_hits.hpp"
#include "hv_sim/world/ion.hpp"
#include "hv_sim/world/lance.hpp"

namespace hv::sim {

namespace {

constexpr Vec3 kZero{0.0, 0.0, 0.0};

bool all_finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// The capital state is built with one entry per part in every list; anything shorter means the
// state and the definition have come apart.
void require_part_lists(const CapitalState& state, size_t parts, ShipIndex capital) {
  const size_t sizes[] = {state.part_hp.size(),         state.part_cooldown_s.size(), state.ion_charge_s.size(),
                          state.ion_cooldown_s.size(),  state.turret_target.size(),   state.turret_acquire_s.size(),
                          state.turret_cycle_s.size()};
  for (const size_t size : sizes) {
    if (size < parts) hv::fatal(fmt::format("capital {} has part lists shorter than its {} parts", capital, parts));
  }
}

// Whether turret `seat` (capital frame) sees `target` past the hull: the hull blocks decide when
// the capital has them, else the blind cone astern, where the hull and engines would be.
bool turret_line_clear(const ShipState& capital, const CapitalDef& def, const TurretDef& turret, const Vec3& seat,
                       const Vec3& turret_position, const Vec3& target) {
  const Quat to_capital = quat_conjugate(capital.motion.orientation);
  if (!def.hull_blocks.empty()) {
    return clear_of_hull_blocks(def, seat, quat_rotate(to_capital, vsub(target, capital.motion.position)));
  }
  const Vec3 look = quat_rotate(to_capital, vsub(target, turret_position));
  return vangle(look, Vec3{0.0, 0.0, 1.0}) * kRadToDeg >= turret.blind_half_angle_deg;
}

// The nearest ship turret `part` may shoot at, and its distance; the lower index among equals.
std::optional<ShipIndex> turret_target(const SimWorld& world, ShipIndex c, const CapitalDef& def,
                                       const TurretDef& turret, const PartDef& part, const Vec3& position,
                                       double& distance) {
  std::optional<ShipIndex> best;
  const size_t count = world.ships.size();
  for (ShipIndex j = 0; j < count; ++j) {
    if (!capital_target_ok(world, c, j)) continue;
    const Vec3& at = world.ships[j].motion.position;
    const double d = vlength(vsub(at, position));
    if (!(d >= turret.min_clearance_m && d <= turret.range_m)) continue;
    if (best && !total_less(d, distance)) continue;
    if (!turret_line_clear(world.ships[c], def, turret, part.offset_m, position, at)) continue;
    best = j;
    distance = d;
  }
  return best;
}

// The turret parts of capital `c`, in part order, each firing at most one shot.
void step_turrets(SimWorld& world, ShipIndex c, const CapitalDef& def, const TurretDef& turret,
                  const WeaponDef& weapon, bool bridge_intact, double dt, std::vector<StepEvent>& events) {
  for (size_t p = 0; p < def.parts.size(); ++p) {
    const PartDef& part = def.parts[p];
    if (part.kind != PartKind::turret) continue;
    CapitalState& state = *world.ships[c].capital;
    double& cooldown = state.part_cooldown_s[p];
    cooldown = nan_max(cooldown - dt, 0.0);
    // A destroyed turret keeps its target and clocks as they were.
    if (!(state.part_hp[p] > 0.0)) continue;

    const ShipState& capital = world.ships[c];
    const Vec3 position = vadd(capital.motion.position, quat_rotate(capital.motion.orientation, part.offset_m));
    double distance = 0.0;
    const std::optional<ShipIndex> target = turret_target(world, c, def, turret, part, position, distance);
    if (!target) {
      state.turret_target[p].reset();
      state.turret_acquire_s[p] = 0.0;
      state.turret_cycle_s[p] = 0.0;
      continue;
    }
    if (state.turret_target[p] != target) {
      state.turret_target[p] = target;
      state.turret_acquire_s[p] = 0.0;
      state.turret_cycle_s[p] = 0.0;
    }
    state.turret_acquire_s[p] += dt;
    if (state.turret_acquire_s[p] < turret.acquire_s) continue;
    // The burst cycle starts moving only once the target is tracked.
    state.turret_cycle_s[p] = std::fmod(state.turret_cycle_s[p] + dt, turret.burst_s + turret.pause_s);
    if (state.turret_cycle_s[p] >= turret.burst_s) continue;
    if (cooldown > 0.0) continue;

    const ShipState& t = world.ships[*target];
    const Vec3 r = vsub(t.motion.position, position);
    const Vec3 v = vsub(t.motion.velocity, capital.motion.velocity);
    // A target crossing the turret's view fast is hard to hit; one coming straight in is easy.
    const double rate_dps = vlength(vcross(r, v)) / nan_max(vlength_sq(r), 1.0) * 180.0 / kPi;
    double chance = clamp(turret.hit_max - rate_dps / turret.rate_dps, turret.hit_min, turret.hit_max);
    if (!bridge_intact) chance *= 0.5;

    const Vec3 aim = lead_aim_direction(position, t, capital, distance, weapon.projectile_speed);
    const double u1 = draw_uniform(world);
    const double u2 = draw_uniform(world);
    const double u3 = draw_uniform(world);
    // A miss is thrown 3 to 9 degrees wide; a hit scatters within the turret's spread.
    const double deviation_deg = chance > u1 ? std::sqrt(u2) * turret.spread_deg : 3.0 + 6.0 * u2;
    const double theta = (u2 * weapon.spread_deg + deviation_deg) * kDegToRad;
    const double phi = kTwoPi * u3;
    launch_capital_shot(world, c, weapon, position, deviate_direction(aim, theta, phi));
    cooldown = weapon.fire_interval_s;
    events.emplace_back(std::in_place_type<WeaponFiredEvent>, c);
  }
}

}  // namespace

bool capital_target_ok(const SimWorld& world, ShipIndex capital, ShipIndex ship) {
  if (ship == capital) return false;
  const ShipState& c = world.ships[capital];
  const ShipState& j = world.ships[ship];
  if (!j.alive) return false;
  if (c.team != 0 && c.team == j.team) return false;
  return !j.untargetable && !j.in_safe_zone && j.protection_s <= 0.0 && !j.launch;
}

Vec3 deviate_direction(const Vec3& d, double theta, double phi) {
  // A zero z takes the sign of its sign bit, so -0.0 and 0.0 turn the shot different ways but
  // each the same way everywhere.
  const double s = std::signbit(d[2]) ? -1.0 : 1.0;
  const double a = -1.0 / (s + d[2]);
  const double b = d[0] * d[1] * a;
  const Vec3 b2{b, s + d[1] * d[1] * a, -d[1]};
  const Vec3 around = vadd(vscale(b2, std::cos(phi)), vscale(vcross(d, b2), std::sin(phi)));
  return vnormalize_or(vadd(vscale(d, std::cos(theta)), vscale(around, std::sin(theta))), kZero);
}

Vec3 lead_aim_direction(const Vec3& from, const ShipState& target, const ShipState& capital, double distance,
                        double speed) {
  const double lead_s = distance / speed;
  const Vec3 relative = vsub(target.motion.velocity, capital.motion.velocity);
  const Vec3 aim = vnormalize_or(vsub(vadd(target.motion.position, vscale(relative, lead_s)), from), kZero);
  return all_finite(aim) ? aim : kZero;
}

void launch_capital_shot(SimWorld& world, ShipIndex capital, const WeaponDef& weapon, const Vec3& position,
                         const Vec3& direction) {
  world.next_shot_id += 1;
  Projectile shot;
  shot.weapon_id = weapon.id;
  shot.owner = capital;
  shot.position = position;
  shot.velocity = vadd(vscale(direction, weapon.projectile_speed), world.ships[capital].motion.velocity);
  shot.shot_id = world.next_shot_id;
  world.projectiles.push_back(std::move(shot));
}

void step_capital_weapons(SimWorld& world, double dt, std::vector<StepEvent>& events) {
  const size_t count = world.ships.size();
  for (ShipIndex c = 0; c < count; ++c) {
    {
      const ShipState& ship = world.ships[c];
      if (!ship.alive || !ship.capital) continue;
    }
    const ShipDef& def = ship_def_of(world, world.ships[c]);
    if (!def.capital) continue;
    const CapitalDef& capital = *def.capital;
    require_part_lists(*world.ships[c].capital, capital.parts.size(), c);
    const bool bridge_intact = capital_bridge_standing(*world.ships[c].capital, capital);
    // Each weapon is looked up once per capital and step, even when no part of it stands.
    const WeaponDef* turret_weapon = capital.turret ? &weapon_def_of(world, capital.turret->weapon) : nullptr;
    const WeaponDef* ion_weapon = capital.ion ? &weapon_def_of(world, capital.ion->weapon) : nullptr;

    if (turret_weapon) step_turrets(world, c, capital, *capital.turret, *turret_weapon, bridge_intact, dt, events);
    if (capital.lance) step_capital_lance(world, c, dt, events);
    if (ion_weapon) step_capital_ion(world, c, *ion_weapon, dt, events);
  }
}

}  // namespace hv::sim
