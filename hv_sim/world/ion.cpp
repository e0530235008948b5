/*
 * Each step, every ion part of a capital ticks its own cooldown and charge slot and looks for a
 * target from its own world position. When its charge reaches the telegraph time, the part fires a
 * burst and starts over. ion_target supplies the nearest enemy in the nose cone.
 * lead_aim_direction, draw_uniform and launch_capital_shot turn that target into scattered shots.
 */
#include "hv_sim/world/ion.hpp"

#include <cmath>

#include <fmt/format.h>

#include "hv_json/fatal.hpp"

#include "hv_sim/world/capital_weapons.hpp"
#include "hv_sim/world/flight.hpp"

namespace hv::sim {

namespace {

// The nearest enemy in the cone of half `half_angle_deg` about the capital's nose, seen from the
// ion part at `position`, and its distance; the lower index among equals.
std::optional<ShipIndex> ion_target(const SimWorld& world, ShipIndex c, const IonDef& ion, const Vec3& position,
                                    const Vec3& nose, double& distance) {
  std::optional<ShipIndex> best;
  const size_t count = world.ships.size();
  for (ShipIndex j = 0; j < count; ++j) {
    if (!capital_target_ok(world, c, j)) continue;
    const Vec3 to = vsub(world.ships[j].motion.position, position);
    const double d = vlength(to);
    if (!(d <= ion.range_m)) continue;
    // `distance` is compared only once `best` is set, so its starting value never matters.
    if (best && !total_less(d, distance)) continue;
    if (!(vangle(to, nose) * kRadToDeg <= ion.half_angle_deg)) continue;
    best = j;
    distance = d;
  }
  return best;
}

}  // namespace

void step_capital_ion(SimWorld& world, ShipIndex c, const WeaponDef& weapon, double dt,
                      std::vector<StepEvent>& events) {
  const ShipDef& def = ship_def_of(world, world.ships[c]);
  if (!def.capital || !def.capital->ion || !world.ships[c].capital) return;
  const CapitalDef& capital = *def.capital;
  const IonDef& ion = *capital.ion;
  const Vec3 nose = ship_forward_vector(world.ships[c].motion);
  {
    const CapitalState& state = *world.ships[c].capital;
    const size_t parts = capital.parts.size();
    // The per-part vectors are indexed by part number below, so shorter lists stop the program
    // before any read out of range.
    if (state.part_hp.size() < parts || state.ion_charge_s.size() < parts || state.ion_cooldown_s.size() < parts) {
      hv::fatal(fmt::format("capital {} has part lists shorter than its {} parts", c, parts));
    }
  }

  for (size_t p = 0; p < capital.parts.size(); ++p) {
    const PartDef& part = capital.parts[p];
    if (part.kind != PartKind::ion) continue;
    CapitalState& state = *world.ships[c].capital;
    double& charge = state.ion_charge_s[p];
    double& cooldown = state.ion_cooldown_s[p];
    // The cooldown runs down even for a destroyed part or one with no target.
    cooldown = nan_max(cooldown - dt, 0.0);
    // The negated test also treats a NaN hp as destroyed; a destroyed part loses its charge.
    if (!(state.part_hp[p] > 0.0)) {
      charge = 0.0;
      continue;
    }

    const ShipState& ship = world.ships[c];
    const Vec3 position = vadd(ship.motion.position, quat_rotate(ship.motion.orientation, part.offset_m));
    double distance = 0.0;
    const std::optional<ShipIndex> target = ion_target(world, c, ion, position, nose, distance);
    if (!target) {
      charge = 0.0;
      continue;
    }
    // A running cooldown holds the charge where it is; the charge follows whichever ship is in
    // the cone.
    if (cooldown > 0.0) continue;
    charge += dt;
    // Example: with telegraph_s 1.0 and dt 0.25, the part fires on its fourth charging step, when
    // the charge reaches 1.0.
    if (charge < ion.telegraph_s) continue;

    charge = 0.0;
    cooldown = ion.cooldown_s;
    const Vec3 aim = lead_aim_direction(position, world.ships[*target], ship, distance, weapon.projectile_speed);
    for (uint32_t k = 0; k < ion.burst; ++k) {
      const double u1 = draw_uniform(world);
      const double u2 = draw_uniform(world);
      // The square root of a uniform draw spreads the bolts evenly over the cone's cross-section
      // instead of bunching them at its centre, and u2 picks the direction around the aim.
      const double theta = std::sqrt(u1) * weapon.spread_deg * kDegToRad;
      launch_capital_shot(world, c, weapon, position, deviate_direction(aim, theta, kTwoPi * u2));
    }
    // The event comes after the burst's bolts are launched.
    events.emplace_back(std::in_place_type<WeaponFiredEvent>, c);
  }
}

}  // namespace hv::sim
