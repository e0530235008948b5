// The black hole's crush and the pylon beams: who they touch, what they take, and who is credited
// with the deaths they cause.
#include "hv_sim/world/hazards.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace hv::sim {
namespace world_hazards_test {
namespace {

// The fighter's hit radius of 5 m sets its beam reach of 5 + 2 = 7 m in the pylon cases, and its
// 100 hull is the figure that the horizon takes whole.
ShipDef fighter_def() {
  ShipDef d;
  d.id = "fighter";
  d.max_hull = 100.0;
  d.hit_radius_m = 5.0;
  return d;
}

// Used only so that ship 0 in the free-flight test carries the capital class name; that ship must
// come through both hazards unchanged.
ShipDef capital_def() {
  ShipDef d;
  d.id = "carrier";
  d.ship_class = ShipClass::capital;
  d.hit_radius_m = 300.0;
  d.capital.emplace();
  return d;
}

// Puts since_damage_s at 4 so that a test can tell whether a hazard reset it: the crush sets it to
// 0, the beams leave it at 4.
ShipState fighter_at(const Vec3& position, double hull = 100.0) {
  ShipState s;
  s.class_name = "fighter";
  s.alive = true;
  s.hull = hull;
  s.since_damage_s = 4.0;
  s.motion.position = position;
  return s;
}

// The clock stands at 100 s so that the last-attacker cases can place hits 15 s and 15.1 s back.
SimWorld hazard_world() {
  SimWorld world;
  world.time_s = 100.0;
  world.defs.ships["fighter"] = fighter_def();
  world.defs.ships["carrier"] = capital_def();
  return world;
}

// The default well at the origin: horizon 120 m, crush from 220 m, 400 hull per second at the horizon.
SimWorld black_hole_world() {
  SimWorld world = hazard_world();
  world.black_hole.emplace();
  return world;
}

TEST(BlackHoleCrush, DamageRisesFromTheCrushRadiusAndTheHorizonSwallows) {
  struct Case {
    const char* name;
    double distance, hull;
    double want_hull;
    std::vector<StepEvent> want;
  };
  // At 170 m a ship is half way from the 220 m crush radius to the 120 m horizon, so it takes half
  // of 400, that is 200 hull per second; over 0.1 s that is 20.
  const double dt = 0.1;
  const Case cases[] = {
      {"at crush_m: nothing", 220.0, 100.0, 100.0, {}},
      {"outside", 500.0, 100.0, 100.0, {}},
      {"half way down: half the rate", 170.0, 100.0, 80.0, {DamageEvent{false, 0, 0.0, 20.0}}},
      {"a crush past the hull left reports what was left", 170.0, 15.0, 0.0,
       {DamageEvent{true, 0, 0.0, 15.0}, DeathEvent{DeathCause::black_hole, 0}}},
      {"at the horizon: the whole hull", 120.0, 100.0, 0.0,
       {DamageEvent{true, 0, 0.0, 100.0}, DeathEvent{DeathCause::black_hole, 0}}},
      {"inside the horizon", 10.0, 60.0, 0.0, {DamageEvent{true, 0, 0.0, 60.0}, DeathEvent{DeathCause::black_hole, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimWorld world = black_hole_world();
    world.ships.push_back(fighter_at({0.0, c.distance, 0.0}, c.hull));
    std::vector<StepEvent> events;
    apply_black_hole_crush(world, dt, events);
    EXPECT_EQ(world.ships[0].hull, c.want_hull);
    EXPECT_EQ(world.ships[0].alive, c.want_hull > 0.0);
    // A crush that does damage resets the time since damage, and one that does none leaves it at
    // 4.
    EXPECT_EQ(world.ships[0].since_damage_s, c.want.empty() ? 4.0 : 0.0);
    EXPECT_EQ(events, c.want);
  }
}

TEST(BlackHoleCrush, HalfwayDownEveryStepTakesItsShare) {
  SimWorld world = black_hole_world();
  world.ships.push_back(fighter_at({170.0, 0.0, 0.0}));
  std::vector<StepEvent> events;
  // Three steps of 0.05 s at 200 per second take 10 each, 30 in all, so the hull ends at 70.
  for (int k = 0; k < 3; ++k) apply_black_hole_crush(world, 0.05, events);
  EXPECT_EQ(world.ships[0].hull, 70.0);
  const DamageEvent step{false, 0, 0.0, 10.0};
  EXPECT_EQ(events, (std::vector<StepEvent>{step, step, step}));
}

TEST(HazardDeath, TheLastAttackerIsCreditedWithinFifteenSecondsOfTheSameLife) {
  struct Case {
    const char* name;
    double hit_time_s;
    uint32_t life_at_hit;
    ShipIndex attacker;
    bool credited;
  };
  // The clock stands at 100 s; ship 1 is on its third life.
  const Case cases[] = {
      {"hit 15.0 s before", 85.0, 2, 1, true},
      {"hit 15.1 s before", 84.9, 2, 1, false},
      {"the attacker respawned since", 90.0, 1, 1, false},
      {"its own last hit", 90.0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pass runs both hazards, but only the one at the victim's spot reaches it, and ship 1 at
    // 5000 m is out of reach of both.
    for (const DeathCause cause : {DeathCause::black_hole, DeathCause::pylon_beam}) {
      SimWorld world = black_hole_world();
      world.beam_segments = {BeamSegment{{1000.0, -50.0, 0.0}, {1000.0, 50.0, 0.0}}};
      // The origin puts the victim inside the horizon; (1000, 0, 0) puts it on the beam and 1000 m
      // from the black hole, beyond the 850 m reach.
      const Vec3 spot = cause == DeathCause::black_hole ? Vec3{0.0, 0.0, 0.0} : Vec3{1000.0, 0.0, 0.0};
      world.ships.push_back(fighter_at(spot, 40.0));
      world.ships.push_back(fighter_at({5000.0, 0.0, 0.0}));
      // With lives_used at 2, a hit recorded with life 1 came from the attacker's earlier life and
      // must not count.
      world.ships[1].lives_used = 2;
      ShipState& victim = world.ships[0];
      victim.has_last_attacker = true;
      victim.last_attacker = c.attacker;
      victim.last_hit_time_s = c.hit_time_s;
      victim.last_attacker_life = c.life_at_hit;

      std::vector<StepEvent> events;
      apply_black_hole_crush(world, 0.1, events);
      apply_pylon_beams(world, events);
      std::vector<StepEvent> want;
      // A credited death reports a kill by ship 1 in place of the fatal damage event, and the
      // death event follows in both cases.
      if (c.credited) {
        want.push_back(KillEvent{0, 1, ""});
      } else {
        want.push_back(DamageEvent{true, 0, 0.0, 40.0});
      }
      want.push_back(DeathEvent{cause, 0});
      EXPECT_EQ(events, want);
      EXPECT_FALSE(world.ships[0].alive);
      EXPECT_EQ(world.ships[0].hull, 0.0);
    }
  }
}

TEST(Hazards, OnlyShipsInFreeFlightAreTouched) {
  SimWorld world = black_hole_world();
  world.beam_segments = {BeamSegment{{-50.0, 0.0, 0.0}, {50.0, 0.0, 0.0}}};
  // Every ship sits at the black hole's centre, on the beam.
  for (int k = 0; k < 6; ++k) world.ships.push_back(fighter_at({}));
  world.ships[0].class_name = "carrier";
  world.ships[1].deck = DeckDocked{0, 0, 1.0};
  world.ships[2].deck = DeckLanding{0, 1, 0.5, {}, {}};
  world.ships[3].launch = LaunchState{};
  // Ships 0 to 4 are the capital, docked, landing, launching and dead ships that both hazards must
  // skip.
  world.ships[4].alive = false;
  world.ships[5].deck = DeckApproach{0, 2.0};  // still flying: it is lost
  const std::vector<ShipState> before = world.ships;

  std::vector<StepEvent> events;
  apply_black_hole_crush(world, 0.1, events);
  apply_pylon_beams(world, events);
  // Ship 5 dies in the crush, so the beam it also sits on adds no event: both hazards skip a ship
  // that is no longer alive.
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(world.ships[i], before[i]) << i;
  EXPECT_FALSE(world.ships[5].alive);
  EXPECT_EQ(events, (std::vector<StepEvent>{DamageEvent{true, 5, 0.0, 100.0},
                                            DeathEvent{DeathCause::black_hole, 5}}));
}

TEST(PylonBeams, ABeamLineKillsWithinTheHullRadiusAndTwoMetres) {
  struct Case {
    const char* name;
    Vec3 position;
    bool hit;
  };
  // The beam runs along x from -100 to 100; the fighter's reach is 5 + 2 = 7 m.
  const Case cases[] = {
      {"exactly at the reach", {0.0, 7.0, 0.0}, false},
      {"just inside", {0.0, 6.99, 0.0}, true},
      {"past the end, within reach of it", {104.0, 3.0, 0.0}, true},
      {"past the end, out of reach", {107.0, 0.0, 0.0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimWorld world = hazard_world();
    world.beam_segments = {BeamSegment{{-100.0, 0.0, 0.0}, {100.0, 0.0, 0.0}}};
    // A hull of 30 makes the expected fatal damage event carry 30, the hull that was left.
    world.ships.push_back(fighter_at(c.position, 30.0));
    std::vector<StepEvent> events;
    apply_pylon_beams(world, events);
    EXPECT_EQ(world.ships[0].alive, !c.hit);
    // A beam kill leaves the time since damage at 4, unlike the crush.
    EXPECT_EQ(world.ships[0].since_damage_s, 4.0);
    if (c.hit) {
      EXPECT_EQ(events, (std::vector<StepEvent>{DamageEvent{true, 0, 0.0, 30.0},
                                                DeathEvent{DeathCause::pylon_beam, 0}}));
    } else {
      EXPECT_TRUE(events.empty());
    }
  }
}

// In the first two cases the ship is 10 m past the plane. A sixtieth of a second earlier it stood
// at z = -10 at 1200 m/s, on the other side, so the sheet takes it; at 300 m/s it stood at z = 5,
// on the same side, and 10 m is beyond the 7 m reach.
TEST(PylonBeams, TheSheetBetweenTwoBeamsKillsWhatCrossesOrTouchesIt) {
  struct Case {
    const char* name;
    Vec3 position, velocity;
    bool hit;
  };
  // The sheet spans x -100..100 and y -50..50 in the plane z = 0.
  const Case cases[] = {
      {"crossed within the last sixtieth of a second", {0.0, 0.0, 10.0}, {0.0, 0.0, 1200.0}, true},
      {"crossed earlier in a long step", {0.0, 0.0, 10.0}, {0.0, 0.0, 300.0}, false},
      {"within reach of the sheet", {20.0, -30.0, -6.9}, {}, true},
      {"exactly at the reach", {20.0, -30.0, 7.0}, {}, false},
      {"through the gap above the upper beam", {0.0, 60.0, 0.0}, {0.0, 0.0, 1200.0}, false},
      {"beside the pylons", {-101.0, 0.0, 1.0}, {}, false},
      {"on the sheet's edge", {100.0, 50.0, 0.0}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimWorld world = hazard_world();
    world.beam_sheets = {BeamSheet{{-100.0, -50.0, 0.0}, {100.0, -50.0, 0.0}, {100.0, 50.0, 0.0}, {-100.0, 50.0, 0.0}}};
    world.ships.push_back(fighter_at(c.position));
    world.ships[0].motion.velocity = c.velocity;
    std::vector<StepEvent> events;
    apply_pylon_beams(world, events);
    EXPECT_EQ(world.ships[0].alive, !c.hit);
    // A hit gives a damage event and a death event, two in all; a miss gives none.
    EXPECT_EQ(events.size(), c.hit ? 2u : 0u);
  }

  // A sheet folded flat has no plane and stops nothing.
  SimWorld world = hazard_world();
  // All four corners lie on the x axis, so they span no plane.
  world.beam_sheets = {BeamSheet{{0.0, 0.0, 0.0}, {100.0, 0.0, 0.0}, {200.0, 0.0, 0.0}, {50.0, 0.0, 0.0}}};
  world.ships.push_back(fighter_at({50.0, 0.0, 0.0}));
  std::vector<StepEvent> events;
  apply_pylon_beams(world, events);
  EXPECT_TRUE(world.ships[0].alive);
}

// Ships 1 and 2 meet the crush and ships 0 and 3 meet the beam.
TEST(Hazards, ShipsAreVisitedInIndexOrder) {
  SimWorld world = black_hole_world();
  world.beam_segments = {BeamSegment{{1000.0, -50.0, 0.0}, {1000.0, 50.0, 0.0}}};
  world.ships.push_back(fighter_at({1000.0, 0.0, 0.0}, 10.0));  // on the beam
  world.ships.push_back(fighter_at({0.0, 170.0, 0.0}));          // in the crush
  world.ships.push_back(fighter_at({0.0, 0.0, 0.0}, 20.0));      // swallowed
  world.ships.push_back(fighter_at({1000.0, 1.0, 0.0}, 30.0));  // on the beam
  std::vector<StepEvent> events;
  apply_black_hole_crush(world, 0.1, events);
  apply_pylon_beams(world, events);
  // All crush events come before any beam event, because the crush runs first; within each hazard,
  // ships come in index order.
  const std::vector<StepEvent> want{
      DamageEvent{false, 1, 0.0, 20.0},
      DamageEvent{true, 2, 0.0, 20.0},
      DeathEvent{DeathCause::black_hole, 2},
      DamageEvent{true, 0, 0.0, 10.0},
      DeathEvent{DeathCause::pylon_beam, 0},
      DamageEvent{true, 3, 0.0, 30.0},
      DeathEvent{DeathCause::pylon_beam, 3},
  };
  EXPECT_EQ(events, want);
}

}  // namespace
}  // namespace world_hazards_test
}  // namespace hv::sim
