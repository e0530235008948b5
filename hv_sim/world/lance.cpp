#include "hv_sim/world/lance.hpp"

#include <algorithm>
#include <cmath>

#include "hv_sim/world/capital_weapons.hpp"
#include "hv_sim/world/damage.hpp"
#include "hv_sim/world/flight.hpp"

namespace hv::sim {

namespace {

std::optional<size_t> first_lance_part(const CapitalDef& capital) {
  for (size_t i = 0; i < capital.parts.size(); ++i) {
    if (capital.parts[i].kind == PartKind::lance) return i;
  }
  return std::nullopt;
}

bool was_struck(const CapitalState& state, ShipIndex ship) {
  return std::find(state.lance_struck.begin(), state.lance_struck.end(), ship) != state.lance_struck.end();
}

// The beam: every enemy in the field that this beam has not struck yet takes one hit, then the
// beam burns down; when it runs out the lance goes idle and cools down.
void fire_beam(SimWorld& world, ShipIndex c, const LanceDef& lance, const PartDef& part, double dt,
               std::vector<StepEvent>& events) {
  {
    const ShipState& capital = world.ships[c];
    // The beam leaves from the nose axis, as far forward as the lance sits.
    const Vec3 origin =
        vadd(capital.motion.position, vscale(ship_forward_vector(capital.motion), std::fabs(part.offset_m[2])));
    const size_t count = world.ships.size();
    for (ShipIndex j = 0; j < count; ++j) {
      if (j == c || !world.ships[j].alive) continue;
      const uint8_t team = world.ships[c].team;
      if (team != 0 && team == world.ships[j].team) continue;
      if (!lance_target_in_field(world.ships, c, j, lance).in_field) continue;
      if (was_struck(*world.ships[c].capital, j)) continue;
      // A protected ship in the field counts as struck too: the beam has had its go at it, and
      // the hit itself is refused.
      world.ships[c].capital->lance_struck.push_back(j);
      const ShipState& victim = world.ships[j];
      // Nothing but a capital's parts and facings stand up to a lance.
      const double damage = victim.capital ? lance.damage : victim.shield + victim.hull + 1.0;
      const Vec3 at = victim.motion.position;
      apply_hit_damage(world, HitDamage{damage, 1.0, 1.0, 1.0, false}, c, j, {0.0f, 0.0f, 0.0f},
                       HitLine{origin, at, at}, events);
    }
  }
  CapitalState& state = *world.ships[c].capital;
  state.lance_beam_s -= dt;
  if (state.lance_beam_s <= 0.0) {
    state.lance_beam_s = 0.0;
    state.lance_charge_s = 0.0;
    state.lance_cooldown_s = lance.cooldown_s;
    state.lance_struck.clear();
  }
}

}  // namespace

LanceFieldHit lance_target_in_field(std::span<const ShipState> ships, ShipIndex capital, ShipIndex ship,
                                    const LanceDef& lance) {
  const ShipState& n = ships[capital];
  const Vec3 d = vsub(ships[ship].motion.position, n.motion.position);
  const Vec3 u = ship_forward_vector(n.motion);
  if (lance.cylinder_radius_m) {
    const double t = vdot(d, u);
    const double off_axis = vlength(vsub(d, vscale(u, t)));
    return {t > 0.0 && t <= lance.range_m && off_axis <= *lance.cylinder_radius_m, off_axis};
  }
  const double length = vlength(d);
  if (!(length > 1e-6 && length <= lance.range_m)) return {false, 0.0};
  const double angle = vangle(d, u);
  return {angle * kRadToDeg <= lance.half_angle_deg, angle};
}

void step_capital_lance(SimWorld& world, ShipIndex c, double dt, std::vector<StepEvent>& events) {
  const ShipDef& def = ship_def_of(world, world.ships[c]);
  if (!def.capital || !def.capital->lance || !world.ships[c].capital) return;
  const CapitalDef& capital = *def.capital;
  const LanceDef& lance = *capital.lance;
  const std::optional<size_t> part = first_lance_part(capital);
  if (!part) return;

  CapitalState& state = *world.ships[c].capital;
  state.lance_cooldown_s = nan_max(state.lance_cooldown_s - dt, 0.0);
  // Losing the lance drops a charge or a beam at once, but leaves the cooldown as it was.
  if (!(*part < state.part_hp.size() && state.part_hp[*part] > 0.0)) {
    state.lance_charge_s = 0.0;
    state.lance_beam_s = 0.0;
    state.lance_struck.clear();
    return;
  }

  if (state.lance_beam_s > 0.0) {
    fire_beam(world, c, lance, capital.parts[*part], dt, events);
    return;
  }

  if (state.lance_charge_s > 0.0) {
    // Once started, the charge runs to the end even when its target has left the field.
    state.lance_charge_s += dt;
    if (state.lance_charge_s < lance.telegraph_s) return;
    state.lance_charge_s = lance.telegraph_s;
    state.lance_beam_s = lance.beam_s;
    state.lance_struck.clear();
    events.emplace_back(std::in_place_type<WeaponFiredEvent>, c);
    fire_beam(world, c, lance, capital.parts[*part], dt, events);
    return;
  }

  if (state.lance_cooldown_s > 0.0) return;
  const size_t count = world.ships.size();
  for (ShipIndex j = 0; j < count; ++j) {
    if (capital_target_ok(world, c, j) && lance_target_in_field(world.ships, c, j, lance).in_field) {
      state.lance_charge_s = dt;
      return;
    }
  }
}

}  // namespace hv::sim
