#include "hv_sim/world/blast.hpp"

#include <cmath>

#include "hv_sim/world/damage.hpp"
#include "hv_sim/world/sight.hpp"

namespace hv::sim {

void apply_blast_damage(SimWorld& world, const WeaponDef& weapon, ShipIndex owner, std::optional<ShipIndex> excluded,
                        const Vec3& centre, std::vector<StepEvent>& events) {
  const size_t count = world.ships.size();
  // An owner outside the ship list has no team to spare.
  const uint8_t owner_team = owner < count ? world.ships[owner].team : 0;
  const HitDamage base{
      .damage = weapon.damage,
      .shield_multiplier = weapon.shield_multiplier,
      .hull_multiplier = weapon.hull_multiplier,
      .capital_multiplier = weapon.capital_multiplier,
      .guided = true,
  };
  for (ShipIndex i = 0; i < count; ++i) {
    const ShipState& ship = world.ships[i];
    if (i == excluded || i == owner || !ship.alive) continue;
    if (!world.friendly_fire && ship.team != 0 && ship.team == owner_team) continue;

    const Vec3 position = ship.motion.position;
    const Vec3 outward = vsub(position, centre);
    const double distance = vlength(outward);
    // Measured from the edge of the hull sphere: a big ship feels a blast beside it in full.
    const double edge = nan_max(0.0, distance - ship_def_of(world, ship).hit_radius_m);
    // A ship whose distance is not a number is nowhere near the blast, not at its centre.
    if (std::isnan(distance) || edge >= weapon.blast_radius_m) continue;

    HitDamage hit = base;
    hit.damage = (1.0 - edge / weapon.blast_radius_m) * weapon.damage;
    // The blast comes from the centre toward the ship; at the very centre it has no direction.
    const Vec3 to = distance > 0.0 ? vadd(centre, vdiv(outward, distance)) : centre;
    const HitLine line{centre, to, position};
    const Vec3 offset = vsub(centre, position);
    const std::array<float, 3> hit_offset{static_cast<float>(offset[0]), static_cast<float>(offset[1]),
                                          static_cast<float>(offset[2])};
    apply_hit_damage(world, hit, owner, i, hit_offset, line, events);
  }
}

bool ship_concealed(const SimWorld& world, ShipIndex n) {
  const Vec3 p = ship_at(world, n).motion.position;
  if (line_of_sight_blocked(world, p, p)) return true;
  if (world.cover_clouds.empty()) return false;
  return cover_density_at(world, p) >= kConcealedCoverDensity;
}

}  // namespace hv::sim
