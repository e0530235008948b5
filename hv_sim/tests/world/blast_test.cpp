// Blast damage around a detonation, and ships hidden in cover.
#include "hv_sim/world/blast.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <variant>

#include "hv_sim/maps/crack.hpp"
#include "hv_sim/tests/world/sight_support.hpp"
#include "hv_sim/world/sight.hpp"

namespace hv::sim {
namespace world_blast_test {
namespace {

using testing_support::add_ship;
using testing_support::bare_world;

// A bomb of 40 damage and a 50 m blast, multipliers 1.
WeaponDef bomb() {
  WeaponDef w;
  w.id = "bomb";
  w.damage = 40.0;
  w.shield_multiplier = 1.0;
  w.hull_multiplier = 1.0;
  w.blast_radius_m = 50.0;
  return w;
}

// The hit event the blast dealt to `victim`, if any.
std::optional<HitEvent> hit_on(const std::vector<StepEvent>& events, ShipIndex victim) {
  for (const StepEvent& e : events) {
    if (const auto* hit = std::get_if<HitEvent>(&e); hit && hit->victim == victim) return *hit;
  }
  return std::nullopt;
}

TEST(BlastDamage, FullInsideTheHullSphereFallingToNothingAtTheBlastRadiusBeyondIt) {
  // A ship of hit radius 5 with the centre on its nose side, where its full front shield takes
  // the whole blast.
  struct Case {
    double distance;  // from the centre, straight ahead of the ship's nose
    double damage;
  };
  const Case cases[] = {
      {0.0, 40.0},                        // at the very centre
      {3.0, 40.0},                        // inside the hull sphere
      {5.0, 40.0},                        // on its edge
      {30.0, 20.0},                       // 25 m beyond the edge: half
      {55.0, 0.0},                        // the edge exactly 50 m away: nothing
      {std::nextafter(55.0, 0.0), -1.0},  // just inside: a sliver
  };
  for (const Case& c : cases) {
    SimWorld world = bare_world();
    add_ship(world, {0.0, 0.0, 1000.0});  // the owner, far away
    add_ship(world, {0.0, 0.0, c.distance});
    std::vector<StepEvent> events;
    apply_blast_damage(world, bomb(), 0, std::nullopt, {0.0, 0.0, 0.0}, events);
    const auto hit = hit_on(events, 1);
    if (c.damage == 0.0) {
      EXPECT_TRUE(events.empty()) << c.distance;
      continue;
    }
    ASSERT_TRUE(hit.has_value()) << c.distance;
    EXPECT_EQ(events.size(), 1u);
    if (c.damage > 0.0) {
      EXPECT_EQ(hit->shield_damage, c.damage) << c.distance;
    } else {
      EXPECT_GT(hit->shield_damage, 0.0);
      EXPECT_LT(hit->shield_damage, 1e-9);
    }
    EXPECT_EQ(hit->hull_damage, 0.0);
    EXPECT_TRUE(hit->guided);
    EXPECT_EQ(hit->attacker, 0u);
    // Struck on the side that faces the centre.
    EXPECT_EQ(hit->offset, (std::array<float, 3>{0.0f, 0.0f, static_cast<float>(-c.distance)})) << c.distance;
  }
}

TEST(BlastDamage, SparesTheOwnerTheExcludedShipTheDeadAndTeamMates) {
  SimWorld world = bare_world();
  add_ship(world, {0.0, 0.0, 1.0}, 1);         // 0: owner
  add_ship(world, {0.0, 0.0, 2.0}, 1);         // 1: team-mate
  add_ship(world, {0.0, 0.0, 3.0}, 2);         // 2: enemy
  add_ship(world, {0.0, 0.0, 4.0}, 0);         // 3: no team
  add_ship(world, {0.0, 0.0, 5.0}, 2);         // 4: struck directly already
  add_ship(world, {0.0, 0.0, 6.0}, 2, false);  // 5: dead
  auto victims = [&] {
    SimWorld copy = world;
    std::vector<StepEvent> events;
    apply_blast_damage(copy, bomb(), 0, 4, {0.0, 0.0, 0.0}, events);
    std::vector<ShipIndex> out;
    for (const StepEvent& e : events) out.push_back(std::get<HitEvent>(e).victim);
    return out;
  };
  EXPECT_EQ(victims(), (std::vector<ShipIndex>{2, 3}));
  world.friendly_fire = true;
  EXPECT_EQ(victims(), (std::vector<ShipIndex>{1, 2, 3}));
  // Among ships of no team, nobody is spared but the owner.
  for (ShipState& s : world.ships) s.team = 0;
  world.friendly_fire = false;
  EXPECT_EQ(victims(), (std::vector<ShipIndex>{1, 2, 3}));
}

TEST(BlastDamage, AKillLeavesTheWeaponTextToTheCaller) {
  SimWorld world = bare_world();
  add_ship(world, {0.0, 0.0, 100.0});
  add_ship(world, {0.0, 0.0, -3.0});  // struck from behind, where it has no shield
  world.ships[1].hull = 10.0;
  std::vector<StepEvent> events;
  apply_blast_damage(world, bomb(), 0, std::nullopt, {0.0, 0.0, 0.0}, events);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<HitEvent>(events[0]).hull_damage, 40.0);
  EXPECT_EQ(events[1], StepEvent(KillEvent{1, 0, ""}));
  EXPECT_FALSE(world.ships[1].alive);
  EXPECT_EQ(world.ships[1].last_attacker, 0u);
}

// A ship whose position is not a number is at no distance from anything: it used to count as
// sitting at the blast's centre and took the full damage of a blast 9 km away.
TEST(BlastDamage, AShipWhosePositionIsNotANumberIsNotHit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  SimWorld world = bare_world();
  add_ship(world, {0.0, 0.0, 1000.0});  // the owner
  add_ship(world, {nan, 0.0, 0.0});
  add_ship(world, {9000.0, 0.0, nan});
  std::vector<StepEvent> events;
  apply_blast_damage(world, bomb(), 0, std::nullopt, {9000.0, 0.0, 0.0}, events);
  EXPECT_TRUE(events.empty());
  for (const ShipState& ship : world.ships) {
    EXPECT_EQ(ship.shield, 100.0);
    EXPECT_EQ(ship.hull, 100.0);
  }
}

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
}  // namespace world_blast_test
}  // namespace hv::sim
