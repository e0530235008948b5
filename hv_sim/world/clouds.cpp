#include "hv_sim/world/clouds.hpp"

#include <algorithm>

namespace hv::sim {

namespace {

// The release point of ship `i`'s launcher, its cloud appended to the world's list.
const VapourCloud& release_chaff_cloud(SimWorld& world, ShipIndex i, const ChaffDef& chaff) {
  const ShipState& ship = world.ships[i];
  VapourCloud cloud;
  cloud.owner = i;
  cloud.position = vadd(ship.motion.position, quat_rotate(ship.motion.orientation, chaff.offset_m));
  cloud.velocity = vscale(ship.motion.velocity, kChaffCloudVelocityShare);
  cloud.age_s = 0.0;
  cloud.sight_s = chaff.cloud_s;
  // No radius and no sensor time: a chaff cloud fools missiles, not eyes.
  cloud.radius_m = 0.0;
  cloud.sensor_s = 0.0;
  world.vapour_clouds.push_back(cloud);
  return world.vapour_clouds.back();
}

// A guided missile homing on the ship from farther than decoy_min_m loses its target and flies
// straight at the cloud, its age moved on so that it expires when it gets there.
void decoy_missiles(SimWorld& world, ShipIndex i, const ChaffDef& chaff, const Vec3& cloud_position) {
  const Vec3 ship_position = world.ships[i].motion.position;
  for (Projectile& p : world.projectiles) {
    if (p.homing_target != i) continue;
    // Too close to be fooled: the seeker already sees the ship through the chaff.
    const double l0 = vlength(vsub(p.position, ship_position));
    if (!(l0 > chaff.decoy_min_m)) continue;
    const WeaponDef& weapon = weapon_def_of(world, p.weapon_id);
    if (!weapon.guidance) continue;

    p.homing_target.reset();
    const double speed = nan_max(vlength(p.velocity), 1e-6);
    const Vec3 to_cloud = vsub(cloud_position, p.position);
    const double l = vlength(to_cloud);
    if (l > 1e-6) p.velocity = vscale(vdiv(to_cloud, l), speed);
    // Never younger than it was; a NaN age left by the division keeps the age it had.
    const double expire_age = weapon.lifetime_s - l / speed;
    if (expire_age == expire_age) p.age_s = nan_max(p.age_s, expire_age);
  }
}

}  // namespace

void vapour_cloud_phase(SimWorld& world, double dt) {
  for (VapourCloud& cloud : world.vapour_clouds) {
    cloud.position = vadd(cloud.position, vscale(cloud.velocity, dt));
    cloud.age_s += dt;
  }
  // A NaN lifetime or age removes the cloud too.
  std::erase_if(world.vapour_clouds, [](const VapourCloud& c) { return !(c.sight_s > c.age_s); });
}

void chaff_phase(SimWorld& world, double dt, std::span<const ControlInput> inputs, std::vector<StepEvent>& events) {
  const size_t count = world.ships.size();
  for (ShipIndex i = 0; i < count; ++i) {
    const ShipDef& def = ship_def_of(world, world.ships[i]);
    // Ships without a launcher keep their timer as it is.
    if (!def.chaff) continue;
    const ChaffDef& chaff = *def.chaff;
    const bool pressed = i < inputs.size() && inputs[i].chaff;

    ShipState& ship = world.ships[i];
    ship.chaff_cooldown_s = nan_max(ship.chaff_cooldown_s - dt, 0.0);
    if (!pressed) {
      ship.chaff_latch = false;
      continue;
    }
    // One release per press: the latch holds until the button comes up.
    if (ship.chaff_latch || !ship.alive || ship.chaff_left == 0 || ship.chaff_cooldown_s > 0.0) continue;

    ship.chaff_latch = true;
    ship.chaff_left -= 1;
    ship.chaff_cooldown_s = chaff.cooldown_s;
    const Vec3 cloud_position = release_chaff_cloud(world, i, chaff).position;

    // Locks on the ship start over; the lockers keep it as their target.
    for (ShipIndex j = 0; j < count; ++j) {
      if (j != i && world.ships[j].lock_target == i) world.ships[j].lock_timer_s = 0.0;
    }
    decoy_missiles(world, i, chaff, cloud_position);
    events.emplace_back(std::in_place_type<CountermeasureEvent>, i);
  }
}

}  // namespace hv::sim
