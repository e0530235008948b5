// Carrier decks: qualifying in the corridor, the hold, the glide onto the nearest open pad, the
// docked service and its tower slowdown, launch, abort, lost masts and lost carriers, and the map's
// corridor and hold overrides.
#include "hv_sim/world/deck.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "hv_sim/tests/world/capital_support.hpp"
#include "hv_sim/world/flight.hpp"

namespace hv::sim {
namespace world_deck_test {
namespace {

using namespace capital_testing;

// Ship 0 is the carrier and ship 1 the fighter in every world deck_world builds; tests append any
// further ships after them.
constexpr ShipIndex kCarrier = 0;
constexpr ShipIndex kFighter = 1;
// An eighth of a second is exact in binary, so sums of steps such as 3 × 0.125 = 0.375 come out
// exact and timers can be checked with EXPECT_EQ.
constexpr double kDt = 0.125;

// Indexes into the carrier's part_hp, in the order carrier_def lists its parts.
constexpr size_t kMastPort = 0;
constexpr size_t kMastStarboard = 1;
constexpr size_t kTower = 2;

const Vec3 kCarrierAt{1000.0, 50.0, -300.0};
// A quarter turn of yaw, so carrier-frame and world axes differ and a check that skips the
// rotation fails.
const Quat kCarrierFacing = yaw(kPi / 2.0);
// A nonzero carrier velocity shows when a ship on the deck takes it on.
const Vec3 kCarrierVelocity{5.0, 0.0, 0.0};

// Corridor from 100 m aft of the centre out to 300 m aft, 20 m wide, level; two pads abeam.
DeckDef deck_def() {
  DeckDef deck;
  deck.lane_start_m = {0.0, 0.0, 100.0};
  deck.corridor_length_m = 200.0;
  deck.corridor_radius_m = 20.0;
  deck.glide_deg = 0.0;
  // The 0.5 s hold is four steps of kDt, and the 1.0 s autoland_s below is eight.
  deck.hold_s = 0.5;
  deck.speed_min = 10.0;
  deck.speed_max = 50.0;
  deck.nose_deg = 10.0;
  deck.autoland_s = 1.0;
  // The fighter's start at (3, 0, 150) is 17 m across from pad 1 and 23 m from pad 0 at the same
  // 140 m depth, so pad 1 is the nearer.
  deck.pads = {{-20.0, 0.0, 10.0}, {20.0, 0.0, 10.0}};
  deck.shield_s = 4.0;
  deck.energy_s = 4.0;
  deck.hull_s = 8.0;
  deck.launch_throttle = 0.5;
  deck.launch_kick = 40.0;
  deck.relaunch_s = 3.0;
  // With the tower down the docked clock runs at 1/tower_slow speed: 4 s of service then counts as
  // 2 s.
  deck.tower_slow = 2.0;
  // Shield taken from each ship thrown off a pad when its mast falls: 100 drops to 70 in the mast
  // test.
  deck.mast_throw_damage = 30.0;
  return deck;
}

ShipDef carrier_def(const DeckDef& deck = deck_def()) {
  ShipDef d = capital_def("carrier");
  // Each mast stands 5 m above a pad; the mast test shows that losing the port mast frees pad 0
  // and leaves pad 1 docked.
  d.capital->parts = {part("mast_p", PartKind::mast, {-20.0, 5.0, 10.0}),
                      part("mast_s", PartKind::mast, {20.0, 5.0, 10.0}),
                      part("tower", PartKind::tower, {0.0, 20.0, 0.0})};
  d.capital->deck = deck;
  return d;
}

// Puts ship `i` at a pose given in the carrier's frame: position, orientation and velocity
// relative to the carrier.
void place_local(SimWorld& world, ShipIndex i, const Vec3& position, const Quat& orientation = {},
                 const Vec3& relative_velocity = {0.0, 0.0, -30.0}, ShipIndex carrier = kCarrier) {
  // Rotates the carrier-frame offset by the carrier's orientation and adds its position;
  // orientation is composed after the carrier's, and velocity is the carrier's plus the rotated
  // relative one, so the default (0, 0, -30) closes toward the bow along the ship's nose.
  const ShipMotion& c = world.ships[carrier].motion;
  ShipMotion& m = world.ships[i].motion;
  m.position = vadd(c.position, quat_rotate(c.orientation, position));
  m.orientation = quat_mul(c.orientation, orientation);
  m.velocity = vadd(c.velocity, quat_rotate(c.orientation, relative_velocity));
}

// Carrier 0 of team 1 and a fighter of team 1 at 150 m aft in the corridor, nose in, closing at
// 30 m/s and a little to starboard, so that pad 1 is the nearer.
SimWorld deck_world(const DeckDef& deck = deck_def()) {
  SimWorld world;
  // The corvette def lets a case switch the fighter's class_name to a class that may not land.
  world.defs.ships["carrier"] = carrier_def(deck);
  world.defs.ships["fighter"] = fighter_def();
  world.defs.ships["corvette"] = fighter_def("corvette", ShipClass::corvette);
  ShipState carrier = live_ship(world.defs.ships["carrier"], kCarrierAt);
  carrier.motion.orientation = kCarrierFacing;
  carrier.motion.velocity = kCarrierVelocity;
  world.ships.push_back(carrier);
  world.ships.push_back(live_ship(world.defs.ships["fighter"]));
  // Inside the corridor (100 to 300 m aft, 20 m radius) and, with the default pose, nose in and
  // closing at 30 m/s.
  place_local(world, kFighter, {3.0, 0.0, 150.0});
  return world;
}

// Runs step_decks `steps` times with the same inputs each time and gathers every step's events in
// one vector.
std::vector<StepEvent> step(SimWorld& world, int steps = 1, std::vector<ControlInput> inputs = {}) {
  std::vector<StepEvent> events;
  for (int k = 0; k < steps; ++k) step_decks(world, inputs, kDt, events);
  return events;
}

Vec3 pad_in_world(const SimWorld& world, size_t pad) {
  const ShipMotion& c = world.ships[kCarrier].motion;
  // Takes the pads from deck_def() rather than the world's deck, so it follows the carrier's
  // current pose but not a replaced pad list.
  return vadd(c.position, quat_rotate(c.orientation, deck_def().pads[pad]));
}

// A ship docked at pad `pad`, placed on it.
void dock(SimWorld& world, ShipIndex i, uint64_t pad) {
  // Docked with a zero clock and set on the pad at identity local orientation and zero relative
  // velocity, so it moves with the carrier.
  world.ships[i].deck = DeckDocked{kCarrier, pad, 0.0};
  place_local(world, i, deck_def().pads[pad], {}, {});
}

TEST(Deck, AFighterHoldingTheCorridorLandsAndEndsExactlyOnThePadWithTheCarriersOrientation) {
  struct Case {
    const char* name;
    Quat local_orientation;
  };
  // A half turn about local z: a roll that flips the ship while its nose stays on -z.
  const Quat upside_down = quat_from_axis_angle({0.0, 0.0, 1.0}, kPi);
  // A negated quaternion is the same rotation, so these cases check that the glide ends on the
  // carrier's rotation whichever sign the start was stored with.
  const Case cases[] = {
      {"level", {}},
      {"five degrees off the axis", yaw(5.0 * kDegToRad)},
      {"upside down", upside_down},
      {"upside down, stored with a negative w", negated(upside_down)},
      {"rolled a quarter and stored with a negative w", negated(quat_from_axis_angle({0.0, 0.0, 1.0}, kPi / 2.0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimWorld world = deck_world();
    place_local(world, kFighter, {3.0, 0.0, 150.0}, c.local_orientation);
    const ShipMotion start = world.ships[kFighter].motion;

    // Three qualifying steps give held_s = 3 × 0.125 = 0.375, short of the 0.5 s hold.
    step(world, 3);
    const auto* approach = std::get_if<DeckApproach>(&world.ships[kFighter].deck);
    ASSERT_NE(approach, nullptr);
    EXPECT_EQ(approach->carrier, kCarrier);
    EXPECT_EQ(approach->held_s, 0.375);

    step(world);  // the hold of 0.5 s is reached
    const auto* landing = std::get_if<DeckLanding>(&world.ships[kFighter].deck);
    ASSERT_NE(landing, nullptr);
    EXPECT_EQ(landing->pad, 1u);
    EXPECT_EQ(landing->clock_s, 0.0);
    EXPECT_EQ(world.ships[kFighter].motion, start);  // nothing moves in the step the landing begins
    // from_position is kept in the carrier's frame, the pose place_local was given.
    expect_near(landing->from_position, {3.0, 0.0, 150.0}, 1e-9);

    // Four steps bring the landing clock to 0.5 of autoland_s 1.0, where smoothstep gives 0.5.
    step(world, 4);
    ASSERT_TRUE(std::holds_alternative<DeckLanding>(world.ships[kFighter].deck));
    // Half way through the glide the smoothstep is at one half.
    const Vec3 half_way = vscale(vadd(Vec3{3.0, 0.0, 150.0}, deck_def().pads[1]), 0.5);
    const ShipMotion& carrier = world.ships[kCarrier].motion;
    expect_near(world.ships[kFighter].motion.position,
                vadd(carrier.position, quat_rotate(carrier.orientation, half_way)), 1e-9);
    // During the glide the ship carries the carrier's velocity exactly.
    EXPECT_EQ(world.ships[kFighter].motion.velocity, kCarrierVelocity);

    // Three more steps reach 0.875 s, still gliding; the eighth step reaches 1.0 s and docks.
    step(world, 3);
    ASSERT_TRUE(std::holds_alternative<DeckLanding>(world.ships[kFighter].deck));
    step(world);
    const auto* docked = std::get_if<DeckDocked>(&world.ships[kFighter].deck);
    ASSERT_NE(docked, nullptr);
    EXPECT_EQ(docked->pad, 1u);
    // The docked clock starts again from zero for the service.
    EXPECT_EQ(docked->clock_s, 0.0);
    const ShipMotion& m = world.ships[kFighter].motion;
    EXPECT_EQ(m.position, pad_in_world(world, 1));
    // The same rotation as the carrier's, bit for bit, though a negative start may end on -q.
    EXPECT_TRUE(m.orientation == kCarrierFacing || m.orientation == negated(kCarrierFacing))
        << m.orientation.x << " " << m.orientation.y << " " << m.orientation.z << " " << m.orientation.w;
    EXPECT_EQ(m.velocity, kCarrierVelocity);
    EXPECT_EQ(m.angular_velocity, (Vec3{0.0, 0.0, 0.0}));

    step(world);  // docked: pinned to the pad in the carrier's own orientation
    EXPECT_EQ(world.ships[kFighter].motion.position, pad_in_world(world, 1));
    // After a docked step the orientation is the carrier's own, with the carrier's sign.
    EXPECT_EQ(world.ships[kFighter].motion.orientation, kCarrierFacing);
  }
}

TEST(Deck, WhoQualifiesForALanding) {
  struct Case {
    const char* name;
    std::function<void(SimWorld&)> change;
    bool lands;
  };
  const Quat nose_up_10 = quat_from_axis_angle({1.0, 0.0, 0.0}, 10.0 * kDegToRad);
  // Thresholds straddled: 19.9 and 20.5 m about the 20 m radius, 99 and 301 m about the 100 to 300
  // m corridor, 15° past nose_deg 10, and 9 and 51 m/s outside 10 to 50.
  const Case cases[] = {
      {"in the corridor, nose in, closing", [](SimWorld&) {}, true},
      {"just inside the corridor's radius", [](SimWorld& w) { place_local(w, kFighter, {19.9, 0.0, 150.0}); }, true},
      {"outside the corridor's radius", [](SimWorld& w) { place_local(w, kFighter, {20.5, 0.0, 150.0}); }, false},
      {"ahead of the corridor's start", [](SimWorld& w) { place_local(w, kFighter, {0.0, 0.0, 99.0}); }, false},
      {"beyond the corridor's end", [](SimWorld& w) { place_local(w, kFighter, {0.0, 0.0, 301.0}); }, false},
      {"nose 15 degrees off", [](SimWorld& w) { place_local(w, kFighter, {0.0, 0.0, 150.0}, yaw(15.0 * kDegToRad)); },
       false},
      {"too slow", [](SimWorld& w) { place_local(w, kFighter, {0.0, 0.0, 150.0}, {}, {0.0, 0.0, -9.0}); }, false},
      {"too fast", [](SimWorld& w) { place_local(w, kFighter, {0.0, 0.0, 150.0}, {}, {0.0, 0.0, -51.0}); }, false},
      {"moving out of the corridor", [](SimWorld& w) { place_local(w, kFighter, {0.0, 0.0, 150.0}, {}, {0.0, 0.0, 30.0}); },
       false},
      {"a carrier of the other team", [](SimWorld& w) { w.ships[kCarrier].team = 2; }, false},
      {"team 0 lands on team 0",
       [](SimWorld& w) {
         // Team 0 is matched like any other team.
         w.ships[kCarrier].team = 0;
         w.ships[kFighter].team = 0;
       },
       true},
      {"a dead carrier", [](SimWorld& w) { w.ships[kCarrier].alive = false; }, false},
      {"a carrier without its part state", [](SimWorld& w) { w.ships[kCarrier].capital.reset(); }, false},
      {"a corvette", [](SimWorld& w) { w.ships[kFighter].class_name = "corvette"; }, false},
      {"waiting to land again", [](SimWorld& w) { w.ships[kFighter].relaunch_wait_s = 0.2; }, false},
      {"a relaunch wait that runs out in this step", [](SimWorld& w) { w.ships[kFighter].relaunch_wait_s = kDt; }, true},
      {"every mast down",
       [](SimWorld& w) {
         w.ships[kCarrier].capital->part_hp[kMastPort] = 0.0;
         w.ships[kCarrier].capital->part_hp[kMastStarboard] = 0.0;
       },
       false},
      {"both pads held",
       [](SimWorld& w) {
         // Live fighters docked on both pads, appended after ship 1.
         for (uint64_t pad : {0u, 1u}) {
           w.ships.push_back(live_ship(w.defs.ships["fighter"]));
           dock(w, w.ships.size() - 1, pad);
         }
       },
       false},
      {"a pad held by a dead ship is open",
       [](SimWorld& w) {
         for (uint64_t pad : {0u, 1u}) {
           w.ships.push_back(live_ship(w.defs.ships["fighter"]));
           dock(w, w.ships.size() - 1, pad);
         }
         // Only the ship on pad 1 is dead, and its pad counts as open.
         w.ships.back().alive = false;
       },
       true},
      {"a glide slope tilts the corridor up rearwards",
       [nose_up_10](SimWorld& w) {
         DeckDef& deck = *w.defs.ships["carrier"].capital->deck;
         deck.glide_deg = 10.0;
         // u is the corridor's unit axis tilted 10° up rearwards; the fighter sits 150 m along it
         // from the lane start and flies down it at 30 m/s.
         const double g = 10.0 * kDegToRad;
         const Vec3 u{0.0, std::sin(g), std::cos(g)};
         // The conjugate pitches the nose onto -u, down the slope toward the carrier, in line with
         // the velocity.
         place_local(w, kFighter, vadd(deck.lane_start_m, vscale(u, 150.0)), quat_conjugate(nose_up_10),
                     vscale(u, -30.0));
       },
       true},
      {"a level approach that passes under a tilted corridor",
       [](SimWorld& w) {
         w.defs.ships["carrier"].capital->deck->glide_deg = 10.0;
         // 150 m aft of the lane start a 10° slope lifts the axis about 26 m above this level
         // path, past the 20 m radius.
         place_local(w, kFighter, {3.0, 0.0, 250.0});
       },
       false},
  };
  DeckDef instant = deck_def();
  // With no hold a qualifying ship goes from free to landing in one step, so one step decides each
  // case.
  instant.hold_s = 0.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimWorld world = deck_world(instant);
    c.change(world);
    const std::vector<StepEvent> events = step(world);
    // Qualifying and starting a landing raise no events.
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(std::holds_alternative<DeckLanding>(world.ships[kFighter].deck), c.lands);
    if (!c.lands) {
      // A ship that does not qualify is left free, not in an approach.
      EXPECT_TRUE(std::holds_alternative<DeckFree>(world.ships[kFighter].deck));
    }
  }
}

TEST(Deck, TheHoldNeedsUnbrokenQualifyingStepsOnOneCarrier) {
  SimWorld world = deck_world();
  step(world, 2);
  ASSERT_EQ(std::get<DeckApproach>(world.ships[kFighter].deck).held_s, 0.25);

  // One step out of the corridor starts the count again.
  place_local(world, kFighter, {3.0, 0.0, 400.0});
  step(world);
  EXPECT_TRUE(std::holds_alternative<DeckFree>(world.ships[kFighter].deck));
  place_local(world, kFighter, {3.0, 0.0, 150.0});
  // Three steps give 0.375, not 0.625: the count began again.
  step(world, 3);
  EXPECT_EQ(std::get<DeckApproach>(world.ships[kFighter].deck).held_s, 0.375);

  // A second carrier further down the list, in whose corridor the fighter also flies, takes over
  // only when the first stops qualifying, and its count starts from one step.
  ShipState second = world.ships[kCarrier];
  world.ships.push_back(second);
  const ShipIndex other = world.ships.size() - 1;
  step(world);
  // This fourth step on carrier 0 completes its hold, and the landing goes to carrier 0 rather
  // than the new one.
  EXPECT_EQ(std::get<DeckLanding>(world.ships[kFighter].deck).carrier, kCarrier);

  SimWorld again = deck_world();
  again.ships.push_back(again.ships[kCarrier]);
  step(again, 2);
  // Putting carrier 0 on team 2 ends the fighter's qualification on it after two steps.
  again.ships[kCarrier].team = 2;
  step(again);
  const auto& approach = std::get<DeckApproach>(again.ships[kFighter].deck);
  EXPECT_EQ(approach.carrier, other);
  // The count on the new carrier restarts at one step; the two earlier steps are not carried over.
  EXPECT_EQ(approach.held_s, kDt);
}

TEST(Deck, CorridorAndHoldComeFromTheFirstOverrideOfTheCarriersClassAndTeam) {
  struct Case {
    const char* name;
    std::vector<DeckOverride> overrides;
    std::optional<CorridorAndHold> want;
  };
  // In each record the first value replaces the corridor length and the second the hold; in the
  // last case the first record is the wrong team, the second matches and keeps the 200 m length,
  // and the third is never used.
  const Case cases[] = {
      {"the deck's own values", {}, CorridorAndHold{200.0, 0.5}},
      {"both replaced", {{300.0, 2.0, "carrier", 1}}, CorridorAndHold{300.0, 2.0}},
      {"only what the record carries", {{std::nullopt, 2.0, "carrier", 1}}, CorridorAndHold{200.0, 2.0}},
      {"another team's record", {{300.0, 2.0, "carrier", 2}}, CorridorAndHold{200.0, 0.5}},
      {"another class's record", {{300.0, 2.0, "carrier+1.0.0.0", 1}}, CorridorAndHold{200.0, 0.5}},
      {"the first matching record alone",
       {{300.0, 2.0, "carrier", 2}, {std::nullopt, 1.0, "carrier", 1}, {400.0, 3.0, "carrier", 1}},
       CorridorAndHold{200.0, 1.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimWorld world = deck_world();
    world.deck_overrides = c.overrides;
    EXPECT_EQ(deck_corridor_and_hold(world, kCarrier), c.want);
  }
  SimWorld world = deck_world();
  // A ship without a deck and an index past the two ships both give nullopt.
  EXPECT_EQ(deck_corridor_and_hold(world, kFighter), std::nullopt);
  EXPECT_EQ(deck_corridor_and_hold(world, 7), std::nullopt);

  // The longer corridor of a map spawn takes in a fighter the deck's own would not.
  place_local(world, kFighter, {3.0, 0.0, 350.0});
  step(world);
  EXPECT_TRUE(std::holds_alternative<DeckFree>(world.ships[kFighter].deck));
  // A 300 m corridor from the 100 m start reaches 400 m aft, and the zero hold lands the fighter
  // at once.
  world.deck_overrides = {{300.0, 0.0, "carrier", 1}};
  step(world);
  EXPECT_TRUE(std::holds_alternative<DeckLanding>(world.ships[kFighter].deck));
}

TEST(Deck, ShipsInTheSameStepTakeDifferentPads) {
  DeckDef instant = deck_def();
  instant.hold_s = 0.0;
  SimWorld world = deck_world(instant);
  // Two copies of the fighter as ships 2 and 3, all three at the same pose.
  world.ships.push_back(world.ships[kFighter]);
  world.ships.push_back(world.ships[kFighter]);
  step(world);
  // Ships are handled in index order: ship 1 takes the nearer pad 1, ship 2 the remaining pad 0,
  // and ship 3 finds none open and stays free.
  EXPECT_EQ(std::get<DeckLanding>(world.ships[1].deck).pad, 1u);
  EXPECT_EQ(std::get<DeckLanding>(world.ships[2].deck).pad, 0u);
  EXPECT_TRUE(std::holds_alternative<DeckFree>(world.ships[3].deck));
}

TEST(Deck, DockedServiceRefillsAndRestocksAtHalfSpeedWithTheTowersDown) {
  struct Case {
    const char* name;
    bool tower_down;
    double seconds;
    double shield, hull, capacitor;
    uint32_t missiles, chaff;
    bool locked;
    double clock_s;
  };
  // The expectations fit a linear refill from empty: shield 50 of 100 at 2 s of 4, hull 40 plus 10
  // per second (80 over 8 s), capacitor 30 of 60, missiles 2 of 4 and chaff 3 of 6, with the
  // capacitor unlocked once full; a downed tower halves the clock, so 4 s counts as 2.
  const Case cases[] = {
      {"towers up, 2 s", false, 2.0, 50.0, 40.0 + 20.0, 30.0, 2, 3, true, 2.0},
      {"towers up, 4 s", false, 4.0, 100.0, 80.0, 60.0, 4, 6, false, 4.0},
      {"towers down, 4 s", true, 4.0, 50.0, 60.0, 30.0, 2, 3, true, 2.0},
      {"towers down, 8 s", true, 8.0, 100.0, 80.0, 60.0, 4, 6, false, 4.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimWorld world = deck_world();
    dock(world, kFighter, 0);
    ShipState& ship = world.ships[kFighter];
    ship.shield = 0.0;
    ship.hull = 40.0;
    ship.capacitor = 0.0;
    ship.capacitor_locked = true;
    ship.missiles_left = 0;
    ship.chaff_left = 0;
    if (c.tower_down) world.ships[kCarrier].capital->part_hp[kTower] = 0.0;
    // 2, 4 and 8 s are 16, 32 and 64 steps of kDt exactly.
    step(world, static_cast<int>(c.seconds / kDt));
    const ShipState& after = world.ships[kFighter];
    EXPECT_EQ(after.shield, c.shield);
    EXPECT_EQ(after.hull, c.hull);
    EXPECT_EQ(after.capacitor, c.capacitor);
    EXPECT_EQ(after.missiles_left, c.missiles);
    EXPECT_EQ(after.chaff_left, c.chaff);
    EXPECT_EQ(after.capacitor_locked, c.locked);
    EXPECT_EQ(std::get<DeckDocked>(after.deck).clock_s, c.clock_s);
  }

  // The service never lowers what a ship has beyond its definition's maximum.
  SimWorld world = deck_world();
  dock(world, kFighter, 0);
  world.ships[kFighter].shield = 150.0;
  world.ships[kFighter].missiles_left = 9;
  step(world);
  EXPECT_EQ(world.ships[kFighter].shield, 150.0);
  EXPECT_EQ(world.ships[kFighter].missiles_left, 9u);
}

TEST(Deck, ADockedShipLaunchesOnThrottleOnceItsHoldIsOver) {
  SimWorld world = deck_world();
  dock(world, kFighter, 1);
  ShipState& ship = world.ships[kFighter];
  ship.throttle = 0.5;  // not above launch_throttle
  // At exactly launch_throttle nothing happens; the throttle must be above it.
  step(world, 2);
  EXPECT_TRUE(std::holds_alternative<DeckDocked>(world.ships[kFighter].deck));

  world.ships[kFighter].throttle = 0.9;
  // A launch hold still running blocks the launch until it reaches zero.
  world.ships[kFighter].launch_hold_s = 0.3;
  step(world, 2);  // the hold is 0.05 s from its end
  EXPECT_TRUE(std::holds_alternative<DeckDocked>(world.ships[kFighter].deck));
  // This step runs the hold past zero and the ship launches in the same step.
  step(world);
  const ShipState& launched = world.ships[kFighter];
  EXPECT_TRUE(std::holds_alternative<DeckFree>(launched.deck));
  // The hold stops at zero rather than going negative.
  EXPECT_EQ(launched.launch_hold_s, 0.0);
  EXPECT_EQ(launched.relaunch_wait_s, 3.0);
  // The launch starts from where the pad is now, with the carrier's velocity plus launch_kick 40
  // m/s along the carrier's nose, -z in its frame.
  EXPECT_EQ(launched.motion.position, pad_in_world(world, 1));
  const Vec3 carrier_nose = quat_rotate(kCarrierFacing, {0.0, 0.0, -1.0});
  expect_near(launched.motion.velocity, vadd(kCarrierVelocity, vscale(carrier_nose, 40.0)), 1e-12);

  // The relaunch wait keeps it from landing straight away.
  DeckDef instant = deck_def();
  instant.hold_s = 0.0;
  world.defs.ships["carrier"].capital->deck = instant;
  // Back in the corridor with no hold; only the relaunch wait keeps it free, and the step runs
  // that wait down by kDt.
  place_local(world, kFighter, {3.0, 0.0, 150.0});
  step(world);
  EXPECT_TRUE(std::holds_alternative<DeckFree>(world.ships[kFighter].deck));
  EXPECT_EQ(world.ships[kFighter].relaunch_wait_s, 3.0 - kDt);
}

TEST(Deck, BoostAbortsALandingButNotADocking) {
  SimWorld world = deck_world();
  // A landing a quarter second in, plus ship 2 docked on pad 0; step takes one input per ship
  // index.
  world.ships[kFighter].deck = DeckLanding{kCarrier, 1, 0.25, {3.0, 0.0, 150.0}, {}};
  world.ships.push_back(live_ship(world.defs.ships["fighter"]));
  dock(world, 2, 0);
  ControlInput boost;
  boost.boost = true;
  // All three ships, the carrier included, get boost.
  step(world, 1, {boost, boost, boost});

  const ShipState& aborted = world.ships[kFighter];
  EXPECT_TRUE(std::holds_alternative<DeckFree>(aborted.deck));
  // An abort sets the same 3 s relaunch wait as a launch.
  EXPECT_EQ(aborted.relaunch_wait_s, 3.0);
  // The released ship keeps the carrier's velocity plus 10 m/s along its own nose.
  expect_near(aborted.motion.velocity,
              vadd(kCarrierVelocity, vscale(ship_forward_vector(aborted.motion), 10.0)), 1e-12);
  // A docked ship ignores boost.
  EXPECT_TRUE(std::holds_alternative<DeckDocked>(world.ships[2].deck));
}

TEST(Deck, LosingAPadsMastThrowsItsShipOffWithDamage) {
  SimWorld world = deck_world();
  dock(world, kFighter, 0);
  world.ships.push_back(live_ship(world.defs.ships["fighter"]));
  // Ship 2 is gliding toward pad 0 and ship 3 sits docked on pad 1.
  world.ships[2].deck = DeckLanding{kCarrier, 0, 0.25, {0.0, 0.0, 150.0}, {}};
  world.ships.push_back(live_ship(world.defs.ships["fighter"]));
  dock(world, 3, 1);
  world.ships[kCarrier].capital->part_hp[kMastPort] = 0.0;

  const std::vector<StepEvent> events = step(world);
  // The carrier's velocity plus, in its frame, 30 m/s up and 20 m/s toward the bow.
  const Vec3 thrown = vadd(kCarrierVelocity, quat_rotate(kCarrierFacing, {0.0, 30.0, -20.0}));
  for (ShipIndex i : {kFighter, ShipIndex{2}}) {
    SCOPED_TRACE(i);
    const ShipState& ship = world.ships[i];
    EXPECT_TRUE(std::holds_alternative<DeckFree>(ship.deck));
    EXPECT_EQ(ship.relaunch_wait_s, 3.0);
    expect_near(ship.motion.velocity, thrown, 1e-12);
    // 100 shield less the mast_throw_damage of 30.
    EXPECT_EQ(ship.shield, 70.0);
  }
  EXPECT_TRUE(std::holds_alternative<DeckDocked>(world.ships[3].deck));
  // One HitEvent per thrown ship in index order, each naming that ship, the carrier and 30 damage.
  const std::vector<StepEvent> want = {HitEvent{false, {}, kFighter, kCarrier, 30.0, 0.0},
                                       HitEvent{false, {}, 2, kCarrier, 30.0, 0.0}};
  EXPECT_EQ(events, want);
}

TEST(Deck, ALostCarrierLetsItsShipsGoAlongTheirNoses) {
  // Both ways of losing the carrier release landing and docked ships alike.
  for (const bool dead : {true, false}) {
    SCOPED_TRACE(dead ? "dead carrier" : "carrier without part state");
    SimWorld world = deck_world();
    world.ships[kFighter].deck = DeckLanding{kCarrier, 1, 0.25, {3.0, 0.0, 150.0}, {}};
    world.ships.push_back(live_ship(world.defs.ships["fighter"]));
    dock(world, 2, 0);
    if (dead) {
      world.ships[kCarrier].alive = false;
    } else {
      world.ships[kCarrier].capital.reset();
    }
    // Unlike an abort or a fallen mast, this release raises no events and sets no relaunch wait.
    EXPECT_TRUE(step(world).empty());
    for (ShipIndex i : {kFighter, ShipIndex{2}}) {
      const ShipState& ship = world.ships[i];
      EXPECT_TRUE(std::holds_alternative<DeckFree>(ship.deck));
      EXPECT_EQ(ship.relaunch_wait_s, 0.0);
      // Each leaves with the carrier's velocity plus 10 m/s along its own nose.
      expect_near(ship.motion.velocity, vadd(kCarrierVelocity, vscale(ship_forward_vector(ship.motion), 10.0)), 1e-12);
    }
  }
}

TEST(Deck, TimersRunDownForEveryShipAndTheDeadLeaveTheDeck) {
  SimWorld world = deck_world();
  dock(world, kFighter, 0);
  // A dead ship leaves the deck, but its timers still run down.
  world.ships[kFighter].alive = false;
  // 0.1 is less than kDt, so the wait stops at zero.
  world.ships[kFighter].relaunch_wait_s = 0.1;
  world.ships[kFighter].launch_hold_s = 1.0;
  // A NaN hold is expected to come out as zero.
  world.ships[kCarrier].launch_hold_s = std::numeric_limits<double>::quiet_NaN();
  step(world);
  EXPECT_TRUE(std::holds_alternative<DeckFree>(world.ships[kFighter].deck));
  EXPECT_EQ(world.ships[kFighter].relaunch_wait_s, 0.0);
  EXPECT_EQ(world.ships[kFighter].launch_hold_s, 1.0 - kDt);
  EXPECT_EQ(world.ships[kCarrier].launch_hold_s, 0.0);
}

TEST(NearestOpenPad, SmallestSquaredDistanceFirstListedOnTies) {
  // Pads 0 and 1 at ±10 m on x, pad 2 30 m along z.
  const std::vector<std::array<double, 3>> pads = {{-10.0, 0.0, 0.0}, {10.0, 0.0, 0.0}, {0.0, 0.0, 30.0}};
  const std::vector<uint64_t> all = {0, 1, 2};
  const std::vector<uint64_t> last_two = {1, 2};
  const std::vector<uint64_t> with_stray = {7, 2};
  // From the origin pads 0 and 1 tie at 100 m²; the first listed wins.
  EXPECT_EQ(nearest_open_pad(all, pads, {0.0, 0.0, 0.0}), 0u);
  // From x = 1, pad 1 is at 81 m² against pad 0's 121.
  EXPECT_EQ(nearest_open_pad(all, pads, {1.0, 0.0, 0.0}), 1u);
  // Pad 0 is not open; from x = -10, pad 1 is at 400 m² and pad 2 at 1000.
  EXPECT_EQ(nearest_open_pad(last_two, pads, {-10.0, 0.0, 0.0}), 1u);
  // Index 7 has no pad and is skipped.
  EXPECT_EQ(nearest_open_pad(with_stray, pads, {0.0, 0.0, 0.0}), 2u);
  EXPECT_EQ(nearest_open_pad({}, pads, {0.0, 0.0, 0.0}), std::nullopt);
}

TEST(MaxCoverDensity, TheDensestCloudAndNothingForNaN) {
  // Two clouds of radius 100 and density 1, 1000 m apart on x.
  std::vector<CoverCloud> clouds = {{{0.0, 0.0, 0.0}, 100.0, 1.0, 0}, {{1000.0, 0.0, 0.0}, 100.0, 1.0, 0}};
  EXPECT_EQ(max_cover_density({}, {0.0, 0.0, -500.0}, {0.0, 0.0, 500.0}), 0.0);
  // Straight through the first cloud's heart; far from the second.
  EXPECT_EQ(max_cover_density(clouds, {0.0, 0.0, -500.0}, {0.0, 0.0, 500.0}), 1.0);
  // A line at x = 1080 passes 80 m from the second cloud's centre, inside its radius but off its
  // heart, and far from the first.
  const double grazing = max_cover_density(clouds, {1080.0, 0.0, -500.0}, {1080.0, 0.0, 500.0});
  // The maximum is the density of the one cloud the segment touches.
  EXPECT_EQ(grazing, cover_cloud_segment_density(clouds[1], {1080.0, 0.0, -500.0}, {1080.0, 0.0, 500.0}));
  EXPECT_GT(grazing, 0.0);
  EXPECT_LT(grazing, 1.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN endpoint gives zero rather than NaN.
  EXPECT_EQ(max_cover_density(clouds, {nan, 0.0, 0.0}, {0.0, 0.0, 500.0}), 0.0);
}

}  // namespace
}  // namespace world_deck_test
}  // namespace hv::sim
