// Blast damage around a detonation, and ships hidden in cover.
#include "hv_sim/world/blast.hpp"

#include <gtest/gtest.h>

#include "hv_sim/maps/crack.hpp"
#include "hv_sim/tests/world/sight_support.hpp"
#include "hv_sim/world/sight.hpp"

namespace hv::sim {
namespace {

using testing_support::add_ship;
using testing_support::bare_world;

TEST(Concealment, ColumnsFreshVapourOrThickCoverHideAShip) {
  SimWorld world = bare_world();
  add_ship(world, {0.0, 0.0, 0.0});
  EXPECT_FALSE(ship_concealed(world, 0));

  // Cover at the ship's position: the farthest point from the centre still at 0.7, the next
  // point out, and 0.69.
  CoverCloud cloud;
  cloud.radius_m = 100.0;
  world.cover_clouds = {cloud};
  auto at_density = [&](double target) {
    double inside = 0.0;
    double outside = 100.0;
    for (int k = 0; k < 200; ++k) {
      const double mid = 0.5 * (inside + outside);
      world.ships[0].motion.position = {mid, 0.0, 0.0};
      (cover_density_at(world, world.ships[0].motion.position) >= target ? inside : outside) = mid;
    }
    return std::pair{inside, outside};
  };
  const auto [in, out] = at_density(0.7);
  world.ships[0].motion.position = {in, 0.0, 0.0};
  EXPECT_TRUE(ship_concealed(world, 0));
  world.ships[0].motion.position = {out, 0.0, 0.0};
  EXPECT_FALSE(ship_concealed(world, 0));
  world.ships[0].motion.position = {at_density(0.69).first, 0.0, 0.0};
  EXPECT_FALSE(ship_concealed(world, 0));

  // Whatever the cover, a column or a fresh vapour cloud hides it.
  VapourCloud smoke;
  smoke.position = world.ships[0].motion.position;
  smoke.radius_m = 1.0;
  smoke.sight_s = 20.0;
  smoke.sensor_s = 5.0;
  world.vapour_clouds = {smoke};
  EXPECT_TRUE(ship_concealed(world, 0));
  world.vapour_clouds.clear();
  world.cover_clouds.clear();
  auto crack = std::make_shared<CrackDef>();
  crack->columns = {ColumnDef{world.ships[0].motion.position[0], 3.0, 4.0}};
  world.crack_geometry = crack;
  EXPECT_TRUE(ship_concealed(world, 0));
}

}  // namespace
}  // namespace hv::sim
