#include "hv_server/interest.hpp"

namespace hv::server {

using hv::sim::ShipIndex;
using hv::sim::SimWorld;
using hv::sim::Vec3;

bool RadiusInterest::interest_ship_point(const SimWorld& world, ShipIndex i, const Vec3& point) const {
  if (i >= world.ships.size()) return false;
  // A NaN distance or radius compares false: nothing is let through on a broken value.
  return radius_m_ >= hv::sim::vlength(hv::sim::vsub(world.ships[i].motion.position, point));
}

bool RadiusInterest::interest_ship_ship(const SimWorld& world, ShipIndex i, ShipIndex j) const {
  if (j >= world.ships.size()) return false;
  return interest_ship_point(world, i, world.ships[j].motion.position);
}

}  // namespace hv::server
