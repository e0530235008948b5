// The sight test (columns, cover clouds by range, vapour clouds while fresh), the visibility lists
// and their order, and the pilot's target keys, automatic pick and change log.
#include "hv_sim/world/sight.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hv_sim/maps/crack.hpp"
#include "hv_sim/tests/world/sight_support.hpp"
#include "hv_sim/world/clouds.hpp"

namespace hv::sim {
namespace world_sight_test {
namespace {

using testing_support::add_ship;
using testing_support::bare_world;
using testing_support::line_past_centre;
using testing_support::offset_for_density;

CoverCloud round_cloud(double radius_m) {
  CoverCloud cloud;
  cloud.radius_m = radius_m;
  return cloud;
}

TEST(SightCover, ThickCloudsHideBeyond150MetresThinOnesBeyond600) {
  struct Case {
    double density;
    double length_m;
    bool blocked;
  };
  const Case cases[] = {
      {0.9, 140.0, false}, {0.9, 150.0, false}, {0.9, 160.0, true},  {0.9, 610.0, true},
      {0.5, 160.0, false}, {0.5, 590.0, false}, {0.5, 600.0, false}, {0.5, 610.0, true},
      {0.29, 5000.0, false},
  };
  SimWorld world = bare_world();
  world.cover_clouds = {round_cloud(400.0)};
  for (const Case& c : cases) {
    const auto line = line_past_centre(c.length_m, offset_for_density(world.cover_clouds[0], c.length_m, c.density));
    const double density = cover_cloud_segment_density(world.cover_clouds[0], line.a, line.b);
    ASSERT_NEAR(density, c.density, 1e-9);
    EXPECT_EQ(line_of_sight_blocked(world, line.a, line.b), c.blocked) << c.density << " " << c.length_m;
    EXPECT_EQ(hidden_by_cover(world, line.a, line.b), c.blocked) << c.density << " " << c.length_m;
  }
}

TEST(SightCover, DensityBandsStartAtTheirThresholds) {
  // At the largest offset that still meets 0.7 (0.3) the line is hidden; just beyond it is not.
  SimWorld world = bare_world();
  world.cover_clouds = {round_cloud(400.0)};
  struct Case {
    double threshold;
    double length_m;
  };
  for (const Case c : {Case{0.7, 151.0}, Case{0.3, 601.0}}) {
    const double offset = offset_for_density(world.cover_clouds[0], c.length_m, c.threshold);
    const auto at = line_past_centre(c.length_m, offset);
    const auto beyond = line_past_centre(c.length_m, std::nextafter(offset, 1e9));
    EXPECT_TRUE(hidden_by_cover(world, at.a, at.b)) << c.threshold;
    EXPECT_FALSE(hidden_by_cover(world, beyond.a, beyond.b)) << c.threshold;
  }
  // The densest cloud decides: a thin cloud beside a thick one does not lower it.
  world.cover_clouds.push_back(round_cloud(400.0));
  world.cover_clouds[1].position = {0.0, 0.0, 390.0};
  EXPECT_TRUE(line_of_sight_blocked(world, {-100.0, 0.0, 0.0}, {100.0, 0.0, 0.0}));
  // A point never hides in a cover cloud: the line has no length.
  EXPECT_FALSE(line_of_sight_blocked(world, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}));
  world.cover_clouds.clear();
  EXPECT_FALSE(hidden_by_cover(world, {-1000.0, 0.0, 0.0}, {1000.0, 0.0, 0.0}));
}

TEST(SightColumns, BlockAtAnyHeightUpToTheirRadius) {
  SimWorld world = bare_world();
  auto crack = std::make_shared<CrackDef>();
  crack->columns = {ColumnDef{0.0, 0.0, 10.0}};
  world.crack_geometry = crack;
  struct Case {
    Vec3 a;
    Vec3 b;
    bool blocked;
  };
  const Case cases[] = {
      {{-100.0, 500.0, 0.0}, {100.0, 900.0, 0.0}, true},    // far above the column's foot
      {{-100.0, 0.0, 10.0}, {100.0, 0.0, 10.0}, true},      // grazing its radius
      {{-100.0, 0.0, 10.001}, {100.0, 0.0, 10.001}, false},
      {{20.0, 0.0, 0.0}, {100.0, 0.0, 0.0}, false},         // the nearest point is the line's end
      {{5.0, -300.0, 5.0}, {5.0, 300.0, 5.0}, true},        // straight up inside it: a point in x-z
      {{3.0, 0.0, 0.0}, {3.0, 0.0, 0.0}, true},             // a point inside
      {{11.0, 0.0, 0.0}, {11.0, 0.0, 0.0}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(line_of_sight_blocked(world, c.a, c.b), c.blocked) << c.a[0] << "," << c.a[2];
  }
}

TEST(SightVapour, OnlyFreshLongLivedCloudsBlockWithinTheirRadius) {
  SimWorld world = bare_world();
  VapourCloud smoke;
  smoke.position = {0.0, 0.0, 0.0};
  smoke.radius_m = 50.0;
  smoke.sight_s = 20.0;
  smoke.sensor_s = 10.0;
  world.vapour_clouds = {smoke};
  const Vec3 a{-200.0, 50.0, 0.0};
  const Vec3 b{200.0, 50.0, 0.0};
  EXPECT_TRUE(line_of_sight_blocked(world, a, b));
  EXPECT_FALSE(line_of_sight_blocked(world, {-200.0, 50.001, 0.0}, {200.0, 50.001, 0.0}));
  EXPECT_FALSE(line_of_sight_blocked(world, {60.0, 0.0, 0.0}, {200.0, 0.0, 0.0}));
  EXPECT_TRUE(line_of_sight_blocked(world, {10.0, 0.0, 0.0}, {10.0, 0.0, 0.0}));

  // The cloud stops hiding at its sensor time but stays until its lifetime is over.
  for (int k = 0; k < 19; ++k) vapour_cloud_phase(world, 0.5);
  EXPECT_TRUE(line_of_sight_blocked(world, a, b));
  vapour_cloud_phase(world, 0.5);
  ASSERT_EQ(world.vapour_clouds.size(), 1u);
  EXPECT_FALSE(line_of_sight_blocked(world, a, b));

  // A cloud shorter-lived than 20 s never hides, however large.
  VapourCloud brief = smoke;
  brief.sight_s = 19.99;
  brief.radius_m = 1000.0;
  world.vapour_clouds = {brief};
  EXPECT_FALSE(line_of_sight_blocked(world, a, b));
  // Chaff: no radius, no sensor time.
  VapourCloud chaff;
  chaff.sight_s = 40.0;
  world.vapour_clouds = {chaff};
  EXPECT_FALSE(line_of_sight_blocked(world, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}));
}

TEST(SightLists, LiveShipsInSightNearestFirstEnemiesByTeam) {
  SimWorld world = bare_world();
  auto crack = std::make_shared<CrackDef>();
  crack->columns = {ColumnDef{0.0, 100.0, 10.0}};
  world.crack_geometry = crack;
  add_ship(world, {0.0, 0.0, 0.0}, 1);                  // 0: own ship
  add_ship(world, {50.0, 0.0, 0.0}, 1);                 // 1: team-mate
  add_ship(world, {300.0, 0.0, 0.0}, 2);                // 2
  add_ship(world, {10.0, 0.0, 0.0}, 2, false);          // 3: dead
  add_ship(world, {0.0, 0.0, 200.0}, 2);                // 4: behind the column
  add_ship(world, {0.0, 300.0, 0.0}, 2);                // 5: as far as 2
  add_ship(world, {0.0, 0.0, -20.0}, 0);                // 6: no team, an enemy of everyone
  const double nan = std::numeric_limits<double>::quiet_NaN();
  add_ship(world, {nan, 0.0, 0.0}, 2);                  // 7: no distance, sorts last
  add_ship(world, {0.0, -40.0, 0.0}, 1);                // 8: team-mate
  EXPECT_EQ(visible_ships_by_distance(world), (std::vector<ShipIndex>{6, 8, 1, 2, 5, 7}));
  EXPECT_EQ(visible_enemies_by_distance(world), (std::vector<ShipIndex>{6, 2, 5, 7}));

  // Free for all: everyone is an enemy. The own ship's death changes nothing.
  for (ShipState& s : world.ships) s.team = 0;
  world.ships[0].alive = false;
  EXPECT_EQ(visible_enemies_by_distance(world), (std::vector<ShipIndex>{6, 8, 1, 2, 5, 7}));

  world.pilot_target = 4;
  EXPECT_EQ(target_if_visible(world), std::nullopt);
  world.pilot_target = 8;
  EXPECT_EQ(target_if_visible(world), 8u);

  EXPECT_TRUE(visible_ships_by_distance(SimWorld{}).empty());
}

TEST(SightConcealment, FullInsideABlockerElseTheCoverDensityBand) {
  SimWorld world = bare_world();
  add_ship(world, {0.0, 0.0, 0.0});
  EXPECT_EQ(ship_concealment(world, 0), 0.0);
  world.cover_clouds = {round_cloud(100.0)};
  EXPECT_EQ(ship_concealment(world, 0), 1.0);  // at the centre: density 1
  // Halfway between the bands: density 0.5 maps to 0.5.
  const double v = 0.5;  // smoothstep(0.5) = 0.5
  world.ships[0].motion.position = {100.0 * (1.0 - 0.65 * v), 0.0, 0.0};
  EXPECT_NEAR(cover_density_at(world, world.ships[0].motion.position), 0.5, 1e-12);
  EXPECT_NEAR(ship_concealment(world, 0), 0.5, 1e-12);
  // A squashed cloud is thinner above and below.
  world.cover_clouds[0].squash = 0.5;
  world.ships[0].motion.position = {0.0, 50.0 * (1.0 - 0.65 * v), 0.0};
  EXPECT_NEAR(cover_density_at(world, world.ships[0].motion.position), 0.5, 1e-12);
  world.ships[0].motion.position = {0.0, 60.0, 0.0};
  EXPECT_EQ(ship_concealment(world, 0), 0.0);
  // Inside a fresh vapour cloud the ship is fully hidden whatever the cover says.
  VapourCloud smoke;
  smoke.position = {0.0, 60.0, 0.0};
  smoke.radius_m = 5.0;
  smoke.sight_s = 30.0;
  smoke.sensor_s = 30.0;
  world.vapour_clouds = {smoke};
  EXPECT_EQ(ship_concealment(world, 0), 1.0);
}

TEST(TargetLog, LogsEachChangeWithItsReasonUpTo64Lines) {
  SimWorld world = bare_world();
  world.time_s = 1.5;
  set_pilot_target_choice(world, 3, "nearest key");
  set_pilot_target_choice(world, 3, "nearest key");  // no change, no line
  set_pilot_target_choice(world, 4, "cycle key");
  set_pilot_target_choice(world, std::nullopt, "picked ship gone or friendly");
  set_pilot_target_choice(world, std::nullopt, "auto nearest");
  EXPECT_EQ(world.target_log, (std::vector<std::string>{
                                  "target None -> Some(3) (nearest key, t=1.500)",
                                  "target Some(3) -> Some(4) (cycle key, t=1.500)",
                                  "target Some(4) -> None (picked ship gone or friendly, t=1.500)",
                              }));
  for (ShipIndex k = 0; k < 100; ++k) set_pilot_target_choice(world, k, "cycle key");
  EXPECT_EQ(world.target_log.size(), 64u);
  EXPECT_EQ(world.pilot_target, 99u);  // changes go on after the log is full
}

TEST(TargetKeys, CrosshairTakesTheSmallestAngleThenTheNearer) {
  SimWorld world = bare_world();
  add_ship(world, {0.0, 0.0, 0.0}, 1);  // nose along -z
  auto at_angle = [](double deg, double range) {
    return Vec3{range * std::sin(deg * kDegToRad), 0.0, -range * std::cos(deg * kDegToRad)};
  };
  add_ship(world, at_angle(6.0, 100.0), 2);   // 1
  add_ship(world, at_angle(5.0, 200.0), 2);   // 2
  add_ship(world, at_angle(1.0, 50.0), 1);    // 3: a team-mate in the middle of the sight
  add_ship(world, at_angle(-5.0, 300.0), 2);  // 4: as far off as 2, but farther away
  world.pilot_target_part = 2;
  world.target_auto_picked = true;
  EXPECT_TRUE(target_in_crosshair(world, 10.0));
  EXPECT_EQ(world.pilot_target, 2u);
  EXPECT_EQ(world.pilot_target_part, std::nullopt);
  EXPECT_FALSE(world.target_auto_picked);
  ASSERT_EQ(world.target_log.size(), 1u);
  EXPECT_EQ(world.target_log[0], "target None -> Some(2) (crosshair key, t=0.000)");

  // Nothing within the cone: nothing changes.
  world.pilot_target_part = 1;
  EXPECT_FALSE(target_in_crosshair(world, 4.0));
  EXPECT_EQ(world.pilot_target, 2u);
  EXPECT_EQ(world.pilot_target_part, 1u);
  SimWorld empty;
  EXPECT_FALSE(target_in_crosshair(empty, 10.0));
}

TEST(TargetKeys, NearestEnemyAndLastAttacker) {
  SimWorld world = bare_world();
  add_ship(world, {0.0, 0.0, 0.0}, 1);
  add_ship(world, {0.0, 0.0, 10.0}, 1);
  add_ship(world, {0.0, 0.0, 90.0}, 2);
  add_ship(world, {0.0, 0.0, 80.0}, 2);
  world.target_auto_picked = true;
  target_nearest_enemy(world);
  EXPECT_EQ(world.pilot_target, 3u);
  EXPECT_FALSE(world.target_auto_picked);

  ShipState& own = world.ships[0];
  own.has_last_attacker = true;
  own.last_attacker = 2;
  own.last_attacker_life = 1;
  world.ships[2].lives_used = 2;  // died and came back since
  EXPECT_FALSE(target_last_attacker(world));
  world.ships[2].lives_used = 1;
  world.target_auto_picked = true;
  EXPECT_TRUE(target_last_attacker(world));
  EXPECT_EQ(world.pilot_target, 2u);
  EXPECT_FALSE(world.target_auto_picked);
  EXPECT_EQ(world.target_log.back(), "target Some(3) -> Some(2) (last attacker key, t=0.000)");

  // A team-mate who hit us may be targeted; ourselves, a dead or an unknown ship may not.
  world.ships[0].last_attacker = 1;
  world.ships[1].lives_used = 1;
  EXPECT_TRUE(target_last_attacker(world));
  for (ShipIndex bad : {ShipIndex{0}, ShipIndex{9}}) {
    world.ships[0].last_attacker = bad;
    EXPECT_FALSE(target_last_attacker(world));
  }
  world.ships[0].last_attacker = 3;
  world.ships[3].alive = false;
  EXPECT_FALSE(target_last_attacker(world));
  world.ships[0].has_last_attacker = false;
  world.ships[0].last_attacker = 2;
  EXPECT_FALSE(target_last_attacker(world));
  EXPECT_EQ(world.pilot_target, 1u);

  // No enemy in sight: the nearest key clears the target.
  world.ships[2].alive = false;
  target_nearest_enemy(world);
  EXPECT_EQ(world.pilot_target, std::nullopt);
}

TEST(TargetAuto, PicksAfterTheWaitAndDropsGoneOrFriendlyPicks) {
  SimWorld world = bare_world();
  add_ship(world, {0.0, 0.0, 0.0}, 1);
  add_ship(world, {0.0, 0.0, 50.0}, 2);
  add_ship(world, {0.0, 0.0, 80.0}, 1);

  update_auto_target(world, 0.5);
  EXPECT_EQ(world.pilot_target, 1u);
  EXPECT_TRUE(world.target_auto_picked);
  update_auto_target(world, 0.5);  // an enemy picked automatically is kept
  EXPECT_EQ(world.pilot_target, 1u);

  // The picked ship joins the own team: dropped, and the next pick waits 2 s counted from now.
  world.ships[1].team = 1;
  update_auto_target(world, 0.5);
  EXPECT_EQ(world.pilot_target, std::nullopt);
  EXPECT_EQ(world.auto_target_wait_s, 1.5);
  world.ships[1].team = 2;
  for (int k = 0; k < 3; ++k) {
    update_auto_target(world, 0.5);
    EXPECT_EQ(world.pilot_target, std::nullopt) << k;
  }
  EXPECT_EQ(world.auto_target_wait_s, 0.0);
  update_auto_target(world, 0.5);
  EXPECT_EQ(world.pilot_target, 1u);
  EXPECT_EQ(world.target_log.back(), "target None -> Some(1) (auto nearest, t=0.000)");

  // A team-mate the pilot chose stays; a dead target goes.
  set_pilot_target_choice(world, 2, "cycle key");
  world.target_auto_picked = false;
  update_auto_target(world, 0.5);
  EXPECT_EQ(world.pilot_target, 2u);
  world.ships[2].alive = false;
  update_auto_target(world, 0.5);
  EXPECT_EQ(world.pilot_target, std::nullopt);
  EXPECT_EQ(world.target_log.back(), "target Some(2) -> None (picked ship gone or friendly, t=0.000)");

  // No enemy in sight: the pick repeats every call without a line.
  world.auto_target_wait_s = 0.0;
  world.ships[1].alive = false;
  const size_t lines = world.target_log.size();
  update_auto_target(world, 0.5);
  update_auto_target(world, 0.5);
  EXPECT_EQ(world.pilot_target, std::nullopt);
  EXPECT_EQ(world.target_log.size(), lines);
}

}  // namespace
}  // namespace world_sight_test
}  // namespace hv::sim
