// Hits and bare damage: shield halves and hull of ordinary ships, facings, parts and hull of capital
// ships, the deck's redirect and shelter, parts that burst or break the hull, protection, and who
// earns the kill.
#include "hv_sim/world/damage.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace hv::sim {
namespace world_damage_test {
namespace {

using Offset = std::array<float, 3>;

// Index 99 lies past every world built here (at most six ships), so it stands for an attacker that
// is not a ship of the world.
constexpr ShipIndex kNoAttacker = 99;

// Hull sphere 5 m and shield bubble 7 m; HitSphereRadius shows the 7 m counting only while shield
// remains.
ShipDef fighter_def() {
  ShipDef d;
  d.id = "fighter";
  d.max_shield = 100.0;
  d.max_hull = 100.0;
  d.hit_radius_m = 5.0;
  d.shield_radius_m = 7.0;
  return d;
}

PartDef part(const char* id, PartKind kind, double hp, const Vec3& offset, double radius) {
  PartDef p;
  p.id = id;
  p.kind = kind;
  p.hp = hp;
  p.offset_m = offset;
  p.radius_m = radius;
  return p;
}

// Part numbers of the carrier below.
constexpr size_t kBridge = 0;
// These indices must follow the order of c.parts in carrier_def.
constexpr size_t kAftGenerator = 1;
constexpr size_t kPortTank = 2;
constexpr size_t kStarboardTank = 3;

// A carrier that sits at the origin nose along -Z: a bridge ahead on the centre line, a generator
// aft that feeds the aft facing, two fuel tanks abeam, and a deck that breaks when both tanks go.
ShipDef carrier_def() {
  // Each facing holds 1000. part_hull_share 0.5 sends half of what a part takes on to the hull: a
  // 100 hit on the bridge costs the hull 50.
  ShipDef d;
  d.id = "carrier";
  d.ship_class = ShipClass::capital;
  d.max_hull = 10000.0;
  d.hit_radius_m = 300.0;
  CapitalDef c;
  c.facing_shield = 1000.0;
  c.part_hull_share = 0.5;
  c.parts = {part("bridge", PartKind::bridge, 500.0, {0.0, 20.0, -100.0}, 10.0),
             part("aft_gen", PartKind::generator, 300.0, {0.0, 0.0, 200.0}, 15.0),
             part("tank_p", PartKind::tank, 100.0, {-60.0, 0.0, 0.0}, 10.0),
             part("tank_s", PartKind::tank, 100.0, {60.0, 0.0, 0.0}, 10.0)};
  // When the bridge breaks the hull loses a further 200, as the "part that breaks" case shows.
  c.parts[kBridge].loss_hull_damage = 200.0;
  // Feeding "A" ties the generator to facing_shield[1]: with its hp at 0 that facing reads 0 and
  // holds nothing, so index 1 is the aft facing.
  c.parts[kAftGenerator].feeds = {"A"};
  DeckDef deck;
  // Two lost tanks break the deck; the tank test shows the hull going to 0 on the hit that loses
  // the second one.
  deck.tanks_to_break = 2;
  c.deck = deck;
  d.capital = c;
  return d;
}

ShipState live_ship(const ShipDef& def, const Vec3& position) {
  ShipState s;
  s.class_name = def.id;
  s.alive = true;
  s.motion.position = position;
  s.shield = def.max_shield;
  s.shield_rear = def.max_shield / 2.0;
  s.hull = def.max_hull;
  if (def.capital) {
    s.capital = build_capital_part_state(*def.capital);
    s.shield = 4.0 * def.capital->facing_shield;
  }
  return s;
}

SimWorld world_with_defs() {
  SimWorld world;
  // The protected-ship test expects last_hit_time_s to take this clock value.
  world.time_s = 42.0;
  world.defs.ships["fighter"] = fighter_def();
  world.defs.ships["carrier"] = carrier_def();
  return world;
}

HitDamage plain_hit(double damage) { return HitDamage{damage, 1.0, 1.0, 1.0, false}; }

// A shot travelling from `from` one metre along `dir`.
HitLine line_from(const Vec3& from, const Vec3& dir) { return HitLine{from, vadd(from, dir), {}}; }

// The carrier's nose points along −Z, so a shot along +Z from z = −1000 meets its bow, and one
// against Z from z = +1000 meets its stern.
const Vec3 kAlongZ{0.0, 0.0, 1.0};
const Vec3 kAgainstZ{0.0, 0.0, -1.0};

TEST(ApplyHitDamage, OrdinaryShipsSpendTheShieldHalfOnTheSideHitThenTheHull) {
  struct Case {
    const char* name;
    double shield, rear, hull;
    Quat orientation;
    Offset offset;
    HitDamage hit;
    double want_shield, want_rear, want_hull;
    double event_shield, event_hull;
    bool dies;
  };
  // With no turn the nose points along −Z, so an offset at −Z is the front half and +Z the rear.
  const Offset front{0.0f, 0.0f, -5.0f};
  const Offset rear{0.0f, 0.0f, 5.0f};
  // Turned half round: its nose points along +Z, so +Z is now its front.
  const Quat turned = quat_from_axis_angle({0.0, 1.0, 0.0}, kPi);
  // Front share = shield − rear, floored at 0. Pool 30 with rear 50 leaves no front, so 25 goes to
  // the hull. With HitDamage{40, 1, 0.5, 1}: 40 meets a front of 20, half is unheld, and 0.5 of 20
  // gives 10 hull. With the shield multiplier 2: 80 meets 50, so 30/80 of 40 gives 15 hull. In the
  // fatal case the event reports 40 hull although only 10 remained.
  const Case cases[] = {
      {"front half takes it all", 100, 50, 100, {}, front, plain_hit(30), 70, 50, 100, 30, 0, false},
      {"a hit equal to the half is fully held", 100, 50, 100, {}, front, plain_hit(50), 50, 50, 100, 50, 0, false},
      {"rear hit on an empty rear half goes to the hull whole", 50, 0, 100, {}, rear, plain_hit(40), 50, 0, 60, 0,
       40, false},
      {"rear half shrinks with the pool", 100, 50, 100, {}, rear, plain_hit(20), 80, 30, 100, 20, 0, false},
      {"what the half cannot hold reaches the hull in proportion", 20, 0, 100, {}, front,
       HitDamage{40, 1.0, 0.5, 1.0, false}, 0, 0, 90, 20, 10, false},
      {"the shield multiplier scales what meets the shield", 100, 50, 100, {}, front,
       HitDamage{40, 2.0, 1.0, 1.0, false}, 50, 50, 85, 50, 15, false},
      {"the capital multiplier leaves small ships alone", 100, 50, 100, {}, front,
       HitDamage{30, 1.0, 1.0, 3.0, false}, 70, 50, 100, 30, 0, false},
      {"a rear share above the pool leaves no front", 30, 50, 100, {}, front, plain_hit(25), 30, 50, 75, 0, 25,
       false},
      {"orientation decides the side", 50, 0, 100, turned, rear, plain_hit(30), 20, 0, 100, 30, 0, false},
      {"the last hull point", 0, 0, 10, {}, front, plain_hit(40), 0, 0, 0, 0, 40, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimWorld world = world_with_defs();
    world.ships.push_back(live_ship(fighter_def(), {}));
    world.ships.push_back(live_ship(fighter_def(), {100.0, 0.0, 0.0}));
    ShipState& v = world.ships[1];
    v.shield = c.shield;
    v.shield_rear = c.rear;
    v.hull = c.hull;
    v.motion.orientation = c.orientation;
    // Nonzero before the hit, so the expected 0.0 shows that any hit restarts the wait.
    v.since_damage_s = 5.0;

    std::vector<StepEvent> events;
    apply_hit_damage(world, c.hit, 0, 1, c.offset, HitLine{}, events);

    EXPECT_EQ(v.shield, c.want_shield);
    EXPECT_EQ(v.shield_rear, c.want_rear);
    EXPECT_EQ(v.hull, c.want_hull);
    EXPECT_EQ(v.since_damage_s, 0.0);
    EXPECT_EQ(v.alive, !c.dies);
    std::vector<StepEvent> want{HitEvent{false, c.offset, 1, 0, c.event_shield, c.event_hull}};
    // KillEvent credits attacker 0, whose hit is recorded on the victim.
    if (c.dies) want.push_back(KillEvent{1, 0, ""});
    EXPECT_EQ(events, want);
  }
}

// A 500 hit would kill, yet the whole state must equal the copy with only the four attacker fields
// set. last_attacker_life copies the attacker's lives_used of 3, and the event reports zero shield
// and hull.
TEST(ApplyHitDamage, ProtectedShipsTakeNothingButRememberTheAttacker) {
  struct Case {
    const char* name;
    void (*protect)(ShipState&);
  };
  const Case cases[] = {
      {"spawn protection", [](ShipState& s) { s.protection_s = 0.5; }},
      {"riding a launch lane", [](ShipState& s) { s.launch = LaunchState{}; }},
      {"in a safe zone", [](ShipState& s) { s.in_safe_zone = true; }},
      {"untargetable", [](ShipState& s) { s.untargetable = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimWorld world = world_with_defs();
    world.ships.push_back(live_ship(fighter_def(), {}));
    world.ships.push_back(live_ship(fighter_def(), {100.0, 0.0, 0.0}));
    world.ships[0].lives_used = 3;
    c.protect(world.ships[1]);
    ShipState want = world.ships[1];
    want.has_last_attacker = true;
    want.last_attacker = 0;
    want.last_hit_time_s = 42.0;
    want.last_attacker_life = 3;

    std::vector<StepEvent> events;
    const Offset offset{1.0f, 2.0f, 3.0f};
    apply_hit_damage(world, HitDamage{500.0, 1.0, 1.0, 1.0, true}, 0, 1, offset, HitLine{}, events);
    EXPECT_EQ(world.ships[1], want);
    EXPECT_EQ(events, (std::vector<StepEvent>{HitEvent{true, offset, 1, 0, 0.0, 0.0}}));
  }
}

TEST(ApplyHitDamage, OnlyAnotherShipOfTheWorldIsRecordedAsAttacker) {
  // Attacker 1 is the victim itself and 99 lies outside the world; neither is recorded. The damage
  // still lands, and the event still names the given index.
  for (const ShipIndex attacker : {ShipIndex{1}, kNoAttacker}) {
    SCOPED_TRACE(attacker);
    SimWorld world = world_with_defs();
    world.ships.push_back(live_ship(fighter_def(), {}));
    world.ships.push_back(live_ship(fighter_def(), {100.0, 0.0, 0.0}));
    std::vector<StepEvent> events;
    apply_hit_damage(world, plain_hit(10.0), attacker, 1, {0.0f, 0.0f, -1.0f}, HitLine{}, events);
    EXPECT_FALSE(world.ships[1].has_last_attacker);
    EXPECT_EQ(world.ships[1].shield, 90.0);
    EXPECT_EQ(events, (std::vector<StepEvent>{HitEvent{false, {0.0f, 0.0f, -1.0f}, 1, attacker, 10.0, 0.0}}));
  }
}

TEST(ApplyHitDamage, CapitalFacingsPartsAndHull) {
  struct Case {
    const char* name;
    std::array<double, 4> facings;
    double bridge_hp;
    bool aft_generator_lost;
    Vec3 from, dir;
    Offset offset;
    HitDamage hit;
    std::array<double, 4> want_facings;
    double want_bridge_hp;
    double want_hull;
    double event_shield, event_hull;
  };
  // The bow shot runs at y = 20 into the bridge at (0, 20, −100), radius 10. The clear shot at x =
  // 150 misses the tanks at ±60, which have radius 10. The stern shot at y = −50 passes 50 m from
  // the generator's axis, beyond its 15 m radius, so it meets no part.
  const Offset bow{0.0f, 20.0f, -300.0f};
  const Vec3 bow_shot{0.0, 20.0, -1000.0};  // runs down the centre line into the bridge
  const Vec3 clear_shot{150.0, 0.0, -1000.0};
  const Vec3 stern_shot{0.0, -50.0, 1000.0};
  const Offset stern{0.0f, -50.0f, 300.0f};
  // A broken part still takes the whole 100, and the hull loses its share of 50 plus the bridge's
  // 200, giving 250 in the event. With the capital multiplier 2 the hit is 200; the 150 facing
  // holds 150, the bridge takes the 50 left, and the hull takes 25. Starting at z = 0 the line
  // only runs away from the bridge at z = −100.
  const Case cases[] = {
      {"the facing holds the hit", {1000, 1000, 1000, 1000}, 500, false, bow_shot, kAlongZ, bow, plain_hit(100),
       {900, 1000, 1000, 1000}, 500, 10000, 100, 0},
      {"past the shield onto a part: the part takes it all, the hull its share", {0, 1000, 1000, 1000}, 500, false,
       bow_shot, kAlongZ, bow, plain_hit(100), {0, 1000, 1000, 1000}, 400, 9950, 0, 50},
      {"a part that breaks adds its loss to the hull", {0, 1000, 1000, 1000}, 60, false, bow_shot, kAlongZ, bow,
       plain_hit(100), {0, 1000, 1000, 1000}, 0, 10000 - 50 - 200, 0, 250},
      {"the capital multiplier, then what the facing could not hold", {150, 1000, 1000, 1000}, 500, false, bow_shot,
       kAlongZ, bow, HitDamage{100, 1.0, 1.0, 2.0, false}, {0, 1000, 1000, 1000}, 450, 9975, 150, 25},
      {"a shot that meets no part lands on the hull whole", {0, 1000, 1000, 1000}, 500, false, clear_shot, kAlongZ,
       {150.0f, 0.0f, -300.0f}, plain_hit(100), {0, 1000, 1000, 1000}, 500, 9900, 0, 100},
      {"a shot going away from a part does not strike it", {0, 1000, 1000, 1000}, 500, false, {0.0, 20.0, 0.0},
       kAlongZ, bow, plain_hit(100), {0, 1000, 1000, 1000}, 500, 9900, 0, 100},
      {"an unpowered facing loses its shield and holds nothing", {1000, 1000, 1000, 1000}, 500, true, stern_shot,
       kAgainstZ, stern, plain_hit(100), {1000, 0, 1000, 1000}, 500, 9900, 0, 100},
      {"a powered aft facing holds", {1000, 1000, 1000, 1000}, 500, false, stern_shot, kAgainstZ, stern,
       plain_hit(100), {1000, 900, 1000, 1000}, 500, 10000, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimWorld world = world_with_defs();
    // The shooter is ship 0, placed on the bow side where the shots start.
    world.ships.push_back(live_ship(fighter_def(), {0.0, 0.0, -1000.0}));
    world.ships.push_back(live_ship(carrier_def(), {}));
    ShipState& cap = world.ships[1];
    cap.capital->facing_shield = c.facings;
    cap.capital->part_hp[kBridge] = c.bridge_hp;
    // Zero hp on the generator is enough to drop the aft facing to 0 in the expected result.
    if (c.aft_generator_lost) cap.capital->part_hp[kAftGenerator] = 0.0;
    cap.since_damage_s = 3.0;

    std::vector<StepEvent> events;
    apply_hit_damage(world, c.hit, 0, 1, c.offset, line_from(c.from, c.dir), events);

    EXPECT_EQ(cap.capital->facing_shield, c.want_facings);
    // After the hit, shield must still equal the sum of the four facings.
    EXPECT_EQ(cap.shield, c.want_facings[0] + c.want_facings[1] + c.want_facings[2] + c.want_facings[3]);
    EXPECT_EQ(cap.capital->part_hp[kBridge], c.want_bridge_hp);
    EXPECT_EQ(cap.hull, c.want_hull);
    EXPECT_EQ(cap.since_damage_s, 0.0);
    EXPECT_EQ(events, (std::vector<StepEvent>{HitEvent{false, c.offset, 1, 0, c.event_shield, c.event_hull}}));
  }
}

// The stern hit lands on facing 1, so only its wait drops to 0; the other three keep 1e9, the
// value on a freshly built state.
TEST(ApplyHitDamage, TheFacingHitRestartsOnlyItsOwnRegenerationWait) {
  SimWorld world = world_with_defs();
  world.ships.push_back(live_ship(carrier_def(), {}));
  std::vector<StepEvent> events;
  apply_hit_damage(world, plain_hit(10), kNoAttacker, 0, {0.0f, 0.0f, 300.0f}, line_from({0, 0, 1000}, kAgainstZ),
                   events);
  EXPECT_EQ(world.ships[0].capital->facing_wait_s, (std::array<double, 4>{1e9, 0.0, 1e9, 1e9}));
}

TEST(ApplyHitDamage, TheNearestStandingPartOnTheLineIsStruck) {
  // Two parts on the line: the first one the shot meets is struck, unless it is already destroyed.
  for (const bool first_lost : {false, true}) {
    SCOPED_TRACE(first_lost);
    SimWorld world = world_with_defs();
    ShipDef def = carrier_def();
    // The turret at z = −200 lies on the same y = 20 line as the bridge at z = −100, so a shot
    // from z = −1000 meets it first. It is appended as part 4.
    def.capital->parts.push_back(part("gun_fore", PartKind::turret, 80.0, {0.0, 20.0, -200.0}, 5.0));
    world.defs.ships["carrier"] = def;
    world.ships.push_back(live_ship(def, {}));
    CapitalState& state = *world.ships[0].capital;
    // The bow facing is down, so the 30 reaches the parts: the turret goes 80 → 50, or when it is
    // already at 0 the bridge goes 500 → 470.
    state.facing_shield[0] = 0.0;
    if (first_lost) state.part_hp[4] = 0.0;

    std::vector<StepEvent> events;
    apply_hit_damage(world, plain_hit(30), kNoAttacker, 0, {0.0f, 20.0f, -300.0f},
                     line_from({0.0, 20.0, -1000.0}, kAlongZ), events);
    EXPECT_EQ(state.part_hp[4], first_lost ? 0.0 : 50.0);
    EXPECT_EQ(state.part_hp[kBridge], first_lost ? 470.0 : 500.0);
  }
}

TEST(ApplyHitDamage, TheLastTankTheDeckCanLoseBreaksTheHullInTheSameHit) {
  for (const bool other_tank_lost : {true, false}) {
    SCOPED_TRACE(other_tank_lost);
    SimWorld world = world_with_defs();
    world.ships.push_back(live_ship(fighter_def(), {0.0, 0.0, -2000.0}));
    world.ships.push_back(live_ship(carrier_def(), {}));
    CapitalState& state = *world.ships[1].capital;
    state.facing_shield[0] = 0.0;
    if (other_tank_lost) state.part_hp[kStarboardTank] = 0.0;

    std::vector<StepEvent> events;
    const Offset offset{-60.0f, 0.0f, -300.0f};
    apply_hit_damage(world, plain_hit(100), 0, 1, offset, line_from({-60.0, 0.0, -1000.0}, kAlongZ), events);

    EXPECT_EQ(state.part_hp[kPortTank], 0.0);
    // The event's hull figure is the tank's share of 50 even when the deck breaks, so the hull
    // loss from the break does not appear in it.
    std::vector<StepEvent> want{HitEvent{false, offset, 1, 0, 0.0, 50.0}};
    if (other_tank_lost) {
      EXPECT_EQ(world.ships[1].hull, 0.0);
      EXPECT_FALSE(world.ships[1].alive);
      want.push_back(KillEvent{1, 0, ""});
    } else {
      EXPECT_EQ(world.ships[1].hull, 9950.0);
      EXPECT_TRUE(world.ships[1].alive);
    }
    EXPECT_EQ(events, want);
  }
}

// The tank at 1 hp breaks under the 100 hit and bursts for 30. Ship 4 at exactly 60 m is hit and
// ship 3 at 60.001 m is not, which puts the edge of reach at 60 m. The carrier's own centre is
// also 60 m from the tank, yet its only event is the original hit. Friend and attacker are both
// struck, events follow ship order, and the kill goes to attacker 2.
TEST(ApplyHitDamage, ABurstingPartHitsEveryShipInReachFriendAndAttackerAlike) {
  SimWorld world = world_with_defs();
  ShipDef def = carrier_def();
  def.capital->parts[kPortTank].burst_damage = 30.0;
  def.capital->parts[kPortTank].burst_radius_m = 50.0;
  world.defs.ships["carrier"] = def;
  const Vec3 tank{-60.0, 0.0, 0.0};
  world.ships.push_back(live_ship(def, {}));
  world.ships.push_back(live_ship(fighter_def(), vadd(tank, {0.0, 0.0, 55.0})));   // friend, in reach
  world.ships.push_back(live_ship(fighter_def(), vadd(tank, {0.0, 40.0, 0.0})));   // the attacker, in reach
  world.ships.push_back(live_ship(fighter_def(), vadd(tank, {0.0, 0.0, 60.001})));  // just out of reach
  world.ships.push_back(live_ship(fighter_def(), vadd(tank, {0.0, -60.0, 0.0})));  // at the edge exactly
  world.ships.push_back(live_ship(fighter_def(), vadd(tank, {0.0, 0.0, 20.0})));   // dead
  world.ships[0].team = 1;
  world.ships[1].team = 1;
  world.ships[4].shield = 10.0;
  world.ships[4].hull = 5.0;
  world.ships[5].alive = false;
  world.ships[0].capital->facing_shield[0] = 0.0;
  world.ships[0].capital->part_hp[kPortTank] = 1.0;

  std::vector<StepEvent> events;
  const Offset offset{-60.0f, 0.0f, -300.0f};
  apply_hit_damage(world, plain_hit(100), 2, 0, offset, line_from({-60.0, 0.0, -1000.0}, kAlongZ), events);

  const std::vector<StepEvent> want{
      HitEvent{false, offset, 0, 2, 0.0, 50.0},
      HitEvent{false, {}, 1, 2, 30.0, 0.0},
      HitEvent{false, {}, 2, 2, 30.0, 0.0},
      HitEvent{false, {}, 4, 2, 10.0, 20.0},  // the hull damage dealt, not the hull it had left
      KillEvent{4, 2, ""},
  };
  EXPECT_EQ(events, want);
  EXPECT_EQ(world.ships[1].shield, 70.0);
  EXPECT_EQ(world.ships[1].shield_rear, 50.0);  // bare damage leaves the halves' split alone
  EXPECT_EQ(world.ships[3].shield, 100.0);
  EXPECT_FALSE(world.ships[4].alive);
  EXPECT_EQ(world.ships[5].shield, 100.0);
}

// A carrier (ship 0) at the origin with a fighter on its deck under the bow shot line.
struct DeckScene {
  // The fighter sits at (0, 60, −50), so the shot line at y = 60 from z = −1000 runs through its
  // centre before reaching the bow offset.
  SimWorld world = world_with_defs();
  static constexpr ShipIndex kCarrier = 0;
  static constexpr ShipIndex kFighter = 1;
  static constexpr ShipIndex kShooter = 2;
  Vec3 from{0.0, 60.0, -1000.0};
  Offset bow{0.0f, 60.0f, -300.0f};

  DeckScene() {
    world.ships.push_back(live_ship(carrier_def(), {}));
    world.ships.push_back(live_ship(fighter_def(), {0.0, 60.0, -50.0}));
    world.ships.push_back(live_ship(fighter_def(), from));
    world.ships[kFighter].deck = DeckDocked{kCarrier, 0, 4.0};
  }
};

TEST(ApplyHitDamage, ACapitalWithItsFacingDownPassesTheHitToAShipOnItsDeck) {
  struct Case {
    const char* name;
    double bow_facing;
    void (*arrange)(SimWorld&);
    ShipIndex want_victim;  // the carrier when it keeps the hit
  };
  // The hit passes only when the bow facing is 0 and a live fighter lies on the line while docked
  // or landing on this carrier. The shieldless cases show the line test using the 5 m hull sphere:
  // 4.9 m off the line is struck, 5.1 m is not.
  const Case cases[] = {
      {"docked fighter under the line", 0.0, [](SimWorld&) {}, DeckScene::kFighter},
      {"landing fighter under the line", 0.0,
       [](SimWorld& w) { w.ships[DeckScene::kFighter].deck = DeckLanding{DeckScene::kCarrier, 0, 0.5, {}, {}}; },
       DeckScene::kFighter},
      {"the bow facing still up", 1.0, [](SimWorld&) {}, DeckScene::kCarrier},
      {"fighter off the line", 0.0, [](SimWorld& w) { w.ships[DeckScene::kFighter].motion.position[0] = 30.0; },
       DeckScene::kCarrier},
      {"fighter dead", 0.0, [](SimWorld& w) { w.ships[DeckScene::kFighter].alive = false; }, DeckScene::kCarrier},
      {"fighter only approaching", 0.0,
       [](SimWorld& w) { w.ships[DeckScene::kFighter].deck = DeckApproach{DeckScene::kCarrier, 1.0}; },
       DeckScene::kCarrier},
      {"fighter on another carrier's deck", 0.0,
       [](SimWorld& w) { w.ships[DeckScene::kFighter].deck = DeckDocked{DeckScene::kShooter, 0, 1.0}; },
       DeckScene::kCarrier},
      {"shieldless fighter just inside its hull sphere", 0.0,
       [](SimWorld& w) {
         w.ships[DeckScene::kFighter].shield = 0.0;
         w.ships[DeckScene::kFighter].motion.position[0] = 4.9;
       },
       DeckScene::kFighter},
      {"shieldless fighter just outside its hull sphere", 0.0,
       [](SimWorld& w) {
         w.ships[DeckScene::kFighter].shield = 0.0;
         w.ships[DeckScene::kFighter].motion.position[0] = 5.1;
       },
       DeckScene::kCarrier},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeckScene scene;
    SimWorld& world = scene.world;
    world.ships[DeckScene::kCarrier].capital->facing_shield[0] = c.bow_facing;
    c.arrange(world);
    const ShipState carrier_before = world.ships[DeckScene::kCarrier];

    std::vector<StepEvent> events;
    apply_hit_damage(world, plain_hit(40), DeckScene::kShooter, DeckScene::kCarrier, scene.bow,
                     line_from(scene.from, kAlongZ), events);

    // Exactly one event either way: passing the hit on emits nothing for the carrier.
    ASSERT_EQ(events.size(), 1u);
    const HitEvent& event = std::get<HitEvent>(events[0]);
    EXPECT_EQ(event.victim, c.want_victim);
    // The event keeps the carrier's bow offset even when the fighter is the victim.
    EXPECT_EQ(event.offset, scene.bow);
    if (c.want_victim == DeckScene::kFighter) {
      EXPECT_EQ(world.ships[DeckScene::kCarrier].capital, carrier_before.capital);
      EXPECT_EQ(world.ships[DeckScene::kCarrier].hull, carrier_before.hull);
      EXPECT_EQ(world.ships[DeckScene::kFighter].last_attacker, DeckScene::kShooter);
      EXPECT_LT(world.ships[DeckScene::kFighter].shield + world.ships[DeckScene::kFighter].hull, 200.0);
    } else {
      EXPECT_NE(world.ships[DeckScene::kCarrier], carrier_before);
    }
  }
}

// The fighter at z = −150 is met before ship 1 at z = −50, so the nearest ship on the line wins
// over the lower index.
TEST(ApplyHitDamage, OfTwoDeckShipsOnTheLineTheOneTheShotMeetsFirstIsHit) {
  DeckScene scene;
  SimWorld& world = scene.world;
  world.ships[DeckScene::kCarrier].capital->facing_shield[0] = 0.0;
  // Ship 3 sits further forward, so the shot meets it first although its index is higher.
  world.ships.push_back(live_ship(fighter_def(), {0.0, 60.0, -150.0}));
  world.ships[3].deck = DeckDocked{DeckScene::kCarrier, 1, 0.0};
  std::vector<StepEvent> events;
  apply_hit_damage(world, plain_hit(40), DeckScene::kShooter, DeckScene::kCarrier, scene.bow,
                   line_from(scene.from, kAlongZ), events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<HitEvent>(events[0]).victim, 3u);
}

// The hit is aimed at the fighter itself with 50 × 2 = 100 meeting the shield. A 60 facing absorbs
// 60 and the rest is dropped, so the fighter is untouched. A 1000 facing falls to 900. With no
// facing, the fighter's front half of 100 − 50 = 50 holds half the hit, and 25 goes to its hull.
TEST(ApplyHitDamage, TheCarriersFacingTowardTheShooterSheltersAShipOnItsDeck) {
  struct Case {
    const char* name;
    std::array<double, 4> facings;
    std::array<double, 4> want_facings;  // unchanged when the fighter takes the hit itself
    double absorbed;
  };
  const Case cases[] = {
      {"the facing takes the shield share, the rest is lost", {60, 1000, 1000, 1000}, {0, 1000, 1000, 1000}, 60},
      {"the facing holds it all", {1000, 1000, 1000, 1000}, {900, 1000, 1000, 1000}, 100},
      {"no facing toward the shooter: the fighter is hit", {0, 1000, 1000, 1000}, {0, 1000, 1000, 1000}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeckScene scene;
    SimWorld& world = scene.world;
    ShipState& carrier = world.ships[DeckScene::kCarrier];
    carrier.capital->facing_shield = c.facings;
    carrier.since_damage_s = 7.0;
    const ShipState fighter_before = world.ships[DeckScene::kFighter];

    std::vector<StepEvent> events;
    const Offset fighter_side{0.0f, 0.0f, -3.0f};
    // A blast beside the fighter, as a blast hands it over: from its centre toward the ship.
    apply_hit_damage(world, HitDamage{50.0, 2.0, 1.0, 1.0, true}, DeckScene::kShooter, DeckScene::kFighter,
                     fighter_side, HitLine{scene.from, vadd(scene.from, kAlongZ), {}}, events);

    EXPECT_EQ(carrier.capital->facing_shield, c.want_facings);
    ShipState& fighter = world.ships[DeckScene::kFighter];
    // The fighter records the shooter whether or not the carrier shelters it.
    EXPECT_TRUE(fighter.has_last_attacker);
    if (c.absorbed >= 0) {
      // The other three facings stay at 1000, so the pool is facing 0 plus 3000. Sheltering
      // restarts both the ship's wait and facing 0's wait.
      EXPECT_EQ(carrier.shield, c.want_facings[0] + 3000.0);
      EXPECT_EQ(carrier.since_damage_s, 0.0);
      EXPECT_EQ(carrier.capital->facing_wait_s[0], 0.0);
      EXPECT_EQ(fighter.shield, fighter_before.shield);
      EXPECT_EQ(fighter.hull, fighter_before.hull);
      EXPECT_EQ(events, (std::vector<StepEvent>{HitEvent{false, {}, DeckScene::kCarrier, DeckScene::kShooter,
                                                          c.absorbed, 0.0}}));
    } else {
      EXPECT_EQ(carrier.since_damage_s, 7.0);
      // m = 100 against the fighter's front half of 50: half the damage passes.
      EXPECT_EQ(events, (std::vector<StepEvent>{HitEvent{true, fighter_side, DeckScene::kFighter,
                                                          DeckScene::kShooter, 50.0, 25.0}}));
    }
  }
}

// Ship 1, centred at z = −400 with a 300 m hit radius, lies on ship 0's bow line first. The hit
// then stays with ship 1 rather than bouncing back to ship 0.
TEST(ApplyHitDamage, TwoDeckShipsLandedOnEachOtherTakeAHitWithoutEndlessRedirects) {
  SimWorld world = world_with_defs();
  // Ship 0 sits on ship 1's deck and ship 1 on ship 0's: a state the deck never makes, but nothing
  // stops two carriers being placed so.
  world.ships.push_back(live_ship(carrier_def(), {}));
  world.ships.push_back(live_ship(carrier_def(), {0.0, 0.0, -400.0}));
  world.ships[0].deck = DeckDocked{1, 0, 0.0};
  world.ships[1].deck = DeckDocked{0, 0, 0.0};
  for (ShipState& s : world.ships) s.capital->facing_shield[0] = 0.0;

  std::vector<StepEvent> events;
  const Offset bow{0.0f, -50.0f, -300.0f};
  apply_hit_damage(world, plain_hit(100), kNoAttacker, 0, bow, line_from({0.0, -50.0, -1000.0}, kAlongZ), events);

  // Ship 1 is the first thing on ship 0's line; it keeps the hit: its carrier's bow facing is down
  // and so is its own, so the hull takes it.
  EXPECT_EQ(events, (std::vector<StepEvent>{HitEvent{false, bow, 1, kNoAttacker, 0.0, 100.0}}));
  // The line at y = −50 misses ship 1's bridge and generator, so its hull takes the full 100.
  EXPECT_EQ(world.ships[0].hull, 10000.0);
  EXPECT_EQ(world.ships[1].hull, 9900.0);
}

TEST(ApplyDirectDamage, TakesTheWholePoolThenTheHullAndTouchesNothingElse) {
  struct Case {
    const char* name;
    double shield, rear, hull, amount;
    bool alive;
    double want_shield, want_hull;
    bool emits, dies;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Direct damage takes from the pool without touching shield_rear, even when the pool drops below
  // it. Zero, negative and NaN amounts, or a dead ship, change nothing and emit nothing. Pool 10
  // and hull 20 against 30 kill the ship.
  const Case cases[] = {
      {"the pool first, the split left alone", 20, 20, 50, 30, true, 0, 40, true, false},
      {"held by the shield", 100, 50, 50, 30, true, 70, 50, true, false},
      {"no damage", 100, 50, 50, 0, true, 100, 50, false, false},
      {"negative damage", 100, 50, 50, -5, true, 100, 50, false, false},
      {"NaN damage", 100, 50, 50, nan, true, 100, 50, false, false},
      {"a dead ship", 100, 50, 50, 30, false, 100, 50, false, false},
      {"fatal", 10, 0, 20, 30, true, 0, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ShipState> ships(2);
    ShipState& s = ships[1];
    s.alive = c.alive;
    s.shield = c.shield;
    s.shield_rear = c.rear;
    s.hull = c.hull;
    s.since_damage_s = 9.0;
    // The damage still lands despite protection_s, unlike apply_hit_damage.
    s.protection_s = 1.0;  // bare damage does not ask
    std::vector<StepEvent> events;
    apply_direct_damage(ships, 1, c.amount, 0, events);

    EXPECT_EQ(s.shield, c.want_shield);
    EXPECT_EQ(s.shield_rear, c.rear);
    EXPECT_EQ(s.hull, c.want_hull);
    EXPECT_EQ(s.alive, c.alive && !c.dies);
    EXPECT_FALSE(s.has_last_attacker);
    std::vector<StepEvent> want;
    // The event reports the drop in pool and in hull, and the kill is credited to the given source
    // 0 without recording an attacker.
    if (c.emits) want.push_back(HitEvent{false, {}, 1, 0, c.shield - c.want_shield, c.hull - c.want_hull});
    if (c.dies) want.push_back(KillEvent{1, 0, ""});
    EXPECT_EQ(events, want);
    EXPECT_EQ(s.since_damage_s, c.emits ? 0.0 : 9.0);
  }
}

TEST(FacingIndex, TheLongerAxisDecidesAndTiesGoToTheSides) {
  struct Case {
    Quat orientation;
    Vec3 offset;
    size_t want;
  };
  // Yawed a quarter turn left: the nose points along -X.
  const Quat yawed = quat_from_axis_angle({0.0, 1.0, 0.0}, kPi / 2.0);
  // In the ship's frame, −Z is 0, +Z is 1, −X is 2 and +X is 3. Ties between |x| and |z| go to the
  // side, and y plays no part: (0, 50, 0) ties at zero and lands on 2. Yawed so the nose points
  // along −X, world (−10, 0, 1) is ahead and +Z is the left side.
  const Case cases[] = {
      {{}, {0.0, 0.0, -10.0}, 0}, {{}, {0.0, 0.0, 10.0}, 1},  {{}, {-10.0, 0.0, 0.0}, 2},
      {{}, {10.0, 0.0, 0.0}, 3},  {{}, {10.0, 0.0, 10.0}, 3}, {{}, {-10.0, 0.0, -10.0}, 2},
      {{}, {2.0, 50.0, -3.0}, 0}, {{}, {0.0, 50.0, 0.0}, 2},  {yawed, {-10.0, 0.0, 1.0}, 0},
      {yawed, {0.0, 0.0, 10.0}, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(facing_index(c.orientation, c.offset), c.want)
        << c.offset[0] << " " << c.offset[1] << " " << c.offset[2];
  }
}

TEST(HitSphereRadius, TheShieldBubbleCountsOnlyWhileTheShieldLasts) {
  ShipDef def = fighter_def();
  ShipState ship = live_ship(def, {});
  // Full shield gives the 7 m bubble, no shield gives the 5 m hull sphere, and with no bubble
  // defined it is 5 m even at full shield.
  EXPECT_EQ(hit_sphere_radius(def, ship), 7.0);
  ship.shield = 0.0;
  EXPECT_EQ(hit_sphere_radius(def, ship), 5.0);
  def.shield_radius_m.reset();
  ship.shield = 100.0;
  EXPECT_EQ(hit_sphere_radius(def, ship), 5.0);
}

TEST(CreditedKiller, TheLastAttackerWithinFifteenSecondsOfTheSameLife) {
  struct Case {
    const char* name;
    bool has_attacker;
    ShipIndex attacker;
    double hit_time_s;
    uint32_t life_at_hit;
    std::optional<ShipIndex> want;
  };
  // The world's clock stands at 100 s; ship 0 is on its second life.
  const Case cases[] = {
      {"hit 10 s ago", true, 0, 90.0, 1, 0},
      {"hit 15.0 s ago", true, 0, 85.0, 1, 0},
      {"hit 15.1 s ago", true, 0, 84.9, 1, std::nullopt},
      {"the attacker respawned since", true, 0, 90.0, 0, std::nullopt},
      {"never hit", false, 0, 90.0, 1, std::nullopt},
      {"its own hit", true, 1, 90.0, 0, std::nullopt},
      {"an attacker outside the world", true, 7, 90.0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimWorld world;
    world.time_s = 100.0;
    world.ships.resize(2);
    world.ships[0].lives_used = 1;
    ShipState& victim = world.ships[1];
    victim.has_last_attacker = c.has_attacker;
    victim.last_attacker = c.attacker;
    victim.last_hit_time_s = c.hit_time_s;
    victim.last_attacker_life = c.life_at_hit;
    EXPECT_EQ(credited_killer(world, 1), c.want);
  }
}

TEST(ApplyHitDamageDeathTest, AVictimOutsideTheWorldStopsTheProgram) {
  SimWorld world = world_with_defs();
  std::vector<StepEvent> events;
  // The world has no ships, so index 3 for the hit and 0 for the direct damage both fall outside
  // it.
  EXPECT_DEATH(apply_hit_damage(world, plain_hit(1), 0, 3, {}, HitLine{}, events), "not a ship of the world");
  EXPECT_DEATH(apply_direct_damage(world.ships, 0, 1.0, 0, events), "not a ship of the world");
}

}  // namespace
}  // namespace world_damage_test
}  // namespace hv::sim
