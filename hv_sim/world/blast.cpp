#include "hv_sim/world/blast.hpp"

#include "hv_sim/world/sight.hpp"

namespace hv::sim {

bool ship_concealed(const SimWorld& world, ShipIndex n) {
  const Vec3 p = ship_at(world, n).motion.position;
  if (line_of_sight_blocked(world, p, p)) return true;
  if (world.cover_clouds.empty()) return false;
  return cover_density_at(world, p) >= kConcealedCoverDensity;
}

}  // namespace hv::sim
