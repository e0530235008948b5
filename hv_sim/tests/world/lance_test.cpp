// The capital lance: its cone and cylinder fields, the charge, the beam that strikes each ship in
// its field once, its damage against small ships and capitals, and the loss of the lance part.
#include "hv_sim/world/lance.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "hv_sim/tests/world/capital_support.hpp"
#include "hv_sim/world/capital_weapons.hpp"

namespace hv::sim {
namespace world_lance_test {
namespace {

using namespace capital_testing;

constexpr ShipIndex kLancer = 0;
constexpr ShipIndex kFighter = 1;
constexpr size_t kLancePart = 1;
constexpr double kDt = 0.25;

LanceDef lance_def() {
  LanceDef l;
  l.half_angle_deg = 10.0;
  l.range_m = 1000.0;
  l.telegraph_s = 0.5;
  l.cooldown_s = 5.0;
  l.damage = 300.0;
  l.beam_s = 0.5;
  return l;
}

// A capital at the origin, nose along -Z, its lance 100 m forward (a second lance part further
// aft does nothing).
ShipDef lancer_def() {
  ShipDef d = capital_def("lancer");
  d.capital->parts = {part("bridge", PartKind::bridge, {0.0, 10.0, 0.0}),
                      part("lance", PartKind::lance, {0.0, -5.0, -100.0}),
                      part("lance_spare", PartKind::lance, {0.0, 0.0, 50.0})};
  d.capital->lance = lance_def();
  return d;
}

// A target capital whose one part sits on its centre line, 10 m aft of its centre.
ShipDef hulk_def() {
  ShipDef d = capital_def("hulk");
  d.capital->parts = {part("core", PartKind::vent, {0.0, 0.0, 10.0}, 1000.0, 5.0)};
  return d;
}

// The lancer (team 1) and an enemy fighter 500 m ahead.
SimWorld lance_world() {
  SimWorld world;
  world.defs.ships["lancer"] = lancer_def();
  world.defs.ships["hulk"] = hulk_def();
  world.defs.ships["fighter"] = fighter_def();
  world.ships.push_back(live_ship(world.defs.ships["lancer"], {}, 1));
  world.ships.push_back(live_ship(world.defs.ships["fighter"], {0.0, 0.0, -500.0}, 2));
  return world;
}

std::vector<StepEvent> step(SimWorld& world, int steps = 1) {
  std::vector<StepEvent> events;
  for (int k = 0; k < steps; ++k) step_capital_weapons(world, kDt, events);
  return events;
}

const CapitalState& lance_state(const SimWorld& world) { return *world.ships[kLancer].capital; }

// A lance hit on `victim`: zero offset, unguided, the hull share within rounding.
void expect_lance_hit(const StepEvent& event, ShipIndex victim, double shield, double hull) {
  const auto* hit = std::get_if<HitEvent>(&event);
  ASSERT_NE(hit, nullptr);
  EXPECT_FALSE(hit->guided);
  EXPECT_EQ(hit->offset, (std::array<float, 3>{}));
  EXPECT_EQ(hit->victim, victim);
  EXPECT_EQ(hit->attacker, kLancer);
  EXPECT_EQ(hit->shield_damage, shield);
  EXPECT_NEAR(hit->hull_damage, hull, 1e-12);
}

TEST(LanceField, ConeAndCylinder) {
  struct Case {
    const char* name;
    std::optional<double> cylinder;
    Vec3 at;
    bool in;
    double measure;
  };
  const double deg = kDegToRad;
  const Case cases[] = {
      {"cone: dead ahead", std::nullopt, {0.0, 0.0, -500.0}, true, 0.0},
      {"cone: 9 degrees off", std::nullopt, {500.0 * std::sin(9.0 * deg), 0.0, -500.0 * std::cos(9.0 * deg)}, true,
       9.0 * deg},
      {"cone: 11 degrees off", std::nullopt, {500.0 * std::sin(11.0 * deg), 0.0, -500.0 * std::cos(11.0 * deg)},
       false, 11.0 * deg},
      {"cone: at the range", std::nullopt, {0.0, 0.0, -1000.0}, true, 0.0},
      {"cone: beyond the range", std::nullopt, {0.0, 0.0, -1000.5}, false, 0.0},
      {"cone: at the capital's centre", std::nullopt, {0.0, 0.0, 0.0}, false, 0.0},
      {"cone: astern", std::nullopt, {0.0, 0.0, 500.0}, false, kPi},
      {"cylinder: off the axis within the radius", 20.0, {15.0, 0.0, -900.0}, true, 15.0},
      {"cylinder: on its edge", 20.0, {0.0, -20.0, -100.0}, true, 20.0},
      {"cylinder: beyond the radius", 20.0, {25.0, 0.0, -900.0}, false, 25.0},
      {"cylinder: at the range", 20.0, {0.0, 0.0, -1000.0}, true, 0.0},
      {"cylinder: beyond the range", 20.0, {0.0, 0.0, -1000.5}, false, 0.0},
      {"cylinder: abeam of the centre", 20.0, {10.0, 0.0, 0.0}, false, 10.0},
      {"cylinder: astern", 20.0, {0.0, 0.0, 500.0}, false, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimWorld world = lance_world();
    world.ships[kFighter].motion.position = c.at;
    LanceDef lance = lance_def();
    lance.cylinder_radius_m = c.cylinder;
    const LanceFieldHit hit = lance_target_in_field(world.ships, kLancer, kFighter, lance);
    EXPECT_EQ(hit.in_field, c.in);
    if (c.in || c.cylinder) {
      EXPECT_NEAR(hit.measure, c.measure, 1e-12);
    }
  }
}

TEST(Lance, ChargesFiresAndKillsAFighterWithOneHitPerBeam) {
  SimWorld world = lance_world();
  // Step 1: the fighter is seen and the charge starts.
  EXPECT_TRUE(step(world).empty());
  EXPECT_EQ(lance_state(world).lance_charge_s, kDt);

  // Step 2: the charge completes and the beam fires at once, striking from the nose axis 100 m
  // forward. A fighter takes its shield and hull and one more point.
  std::vector<StepEvent> events = step(world);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], StepEvent{WeaponFiredEvent{kLancer}});
  expect_lance_hit(events[1], kFighter, 100.0, 81.0);
  EXPECT_EQ(events[2], (StepEvent{KillEvent{kFighter, kLancer, {}}}));
  EXPECT_EQ(world.ships[kFighter].hull, 0.0);
  EXPECT_FALSE(world.ships[kFighter].alive);
  EXPECT_EQ(lance_state(world).lance_beam_s, 0.25);
  EXPECT_EQ(lance_state(world).lance_struck, (std::vector<ShipIndex>{kFighter}));

  // Step 3: the beam burns out; the lance cools down.
  EXPECT_TRUE(step(world).empty());
  EXPECT_EQ(lance_state(world).lance_beam_s, 0.0);
  EXPECT_EQ(lance_state(world).lance_charge_s, 0.0);
  EXPECT_EQ(lance_state(world).lance_cooldown_s, 5.0);
  EXPECT_TRUE(lance_state(world).lance_struck.empty());
}

TEST(Lance, EachShipInTheFieldIsStruckOncePerBeam) {
  SimWorld world = lance_world();
  LanceDef long_beam = lance_def();
  long_beam.beam_s = 1.0;
  long_beam.cooldown_s = 0.5;
  world.defs.ships["lancer"].capital->lance = long_beam;
  // A hulk in the field, a protected fighter in it too, and a fighter that comes in later.
  world.ships[kFighter].motion.position = {0.0, 0.0, 3000.0};  // out of the field for now
  world.ships.push_back(live_ship(world.defs.ships["hulk"], {0.0, 0.0, -600.0}, 2));
  world.ships.push_back(live_ship(world.defs.ships["fighter"], {0.0, 50.0, -700.0}, 2));
  world.ships[3].protection_s = 100.0;
  world.ships.push_back(live_ship(world.defs.ships["fighter"], {0.0, 0.0, -400.0}, 1));  // a team mate

  step(world);  // charging
  std::vector<StepEvent> events = step(world);
  // The hulk's parts and port facing face the lance: its damage, on the facing of a zero offset.
  std::vector<StepEvent> want = {WeaponFiredEvent{kLancer}, HitEvent{false, {}, 2, kLancer, 300.0, 0.0},
                                 HitEvent{false, {}, 3, kLancer, 0.0, 0.0}};
  EXPECT_EQ(events, want);
  EXPECT_EQ(world.ships[2].capital->facing_shield[2], 700.0);
  EXPECT_EQ(world.ships[3].has_last_attacker, true);

  world.ships[kFighter].motion.position = {0.0, 0.0, -800.0};  // flies into the beam
  events = step(world);
  ASSERT_EQ(events.size(), 2u);
  expect_lance_hit(events[0], kFighter, 100.0, 81.0);
  EXPECT_EQ(events[1], (StepEvent{KillEvent{kFighter, kLancer, {}}}));
  EXPECT_TRUE(step(world).empty());
  EXPECT_TRUE(step(world).empty());  // the beam's last step
  EXPECT_EQ(lance_state(world).lance_cooldown_s, 0.5);
  EXPECT_EQ(world.ships[2].capital->facing_shield[2], 700.0);

  // After the cooldown a new beam strikes the hulk again.
  EXPECT_TRUE(step(world).empty());  // cooling
  EXPECT_TRUE(step(world).empty());  // cooled; the charge starts
  EXPECT_EQ(lance_state(world).lance_charge_s, kDt);
  events = step(world);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(world.ships[2].capital->facing_shield[2], 400.0);
}

TEST(Lance, WithThePortFacingDownTheBeamStrikesThePartsOnItsLine) {
  SimWorld world = lance_world();
  world.ships[kFighter].alive = false;
  world.ships.push_back(live_ship(world.defs.ships["hulk"], {0.0, 0.0, -500.0}, 2));
  world.ships[2].capital->facing_shield[2] = 0.0;
  step(world, 2);
  // 300 on the core part on the beam's line, half of it on the hull.
  EXPECT_EQ(world.ships[2].capital->part_hp[0], 700.0);
  EXPECT_EQ(world.ships[2].hull, 10000.0 - 150.0);
}

TEST(Lance, ATeamZeroLancerStrikesEveryoneAndOnlyTargetsStartACharge) {
  SimWorld world = lance_world();
  world.ships[kLancer].team = 0;
  world.ships[kFighter].team = 0;
  world.ships[kFighter].protection_s = 100.0;
  // A protected ship alone does not start a charge.
  EXPECT_TRUE(step(world, 3).empty());
  EXPECT_EQ(lance_state(world).lance_charge_s, 0.0);

  world.ships.push_back(live_ship(world.defs.ships["fighter"], {0.0, 0.0, -300.0}, 0));
  step(world, 2);
  // Once firing, the beam strikes the protected ship too, whose hit is refused.
  EXPECT_EQ(lance_state(world).lance_struck, (std::vector<ShipIndex>{kFighter, 2}));
  EXPECT_TRUE(world.ships[kFighter].alive);
  EXPECT_FALSE(world.ships[2].alive);
}

TEST(Lance, LosingTheLancePartCancelsTheShotButNotTheCooldown) {
  SimWorld world = lance_world();
  step(world);
  ASSERT_EQ(lance_state(world).lance_charge_s, kDt);
  world.ships[kLancer].capital->part_hp[kLancePart] = 0.0;
  world.ships[kLancer].capital->lance_cooldown_s = 2.0;
  EXPECT_TRUE(step(world, 4).empty());
  EXPECT_EQ(lance_state(world).lance_charge_s, 0.0);
  EXPECT_EQ(lance_state(world).lance_beam_s, 0.0);
  EXPECT_EQ(lance_state(world).lance_cooldown_s, 1.0);
  EXPECT_TRUE(world.ships[kFighter].alive);

  // Mid-beam, too.
  SimWorld firing = lance_world();
  LanceDef long_beam = lance_def();
  long_beam.beam_s = 1.0;
  firing.defs.ships["lancer"].capital->lance = long_beam;
  firing.ships[kFighter].protection_s = 0.0;
  step(firing, 1);
  firing.ships[kFighter].protection_s = 100.0;  // struck but unharmed, so it stays in the list
  step(firing, 1);
  ASSERT_EQ(firing.ships[kLancer].capital->lance_struck.size(), 1u);
  firing.ships[kLancer].capital->part_hp[kLancePart] = 0.0;
  step(firing);
  EXPECT_TRUE(firing.ships[kLancer].capital->lance_struck.empty());
  EXPECT_EQ(firing.ships[kLancer].capital->lance_beam_s, 0.0);
  EXPECT_EQ(firing.ships[kLancer].capital->lance_cooldown_s, 0.0);
}

TEST(Lance, ACooldownHoldsTheLanceIdle) {
  SimWorld world = lance_world();
  world.ships[kLancer].capital->lance_cooldown_s = 0.5;
  step(world);
  EXPECT_EQ(lance_state(world).lance_charge_s, 0.0);
  step(world);  // the cooldown runs out first, so this step already starts the charge
  EXPECT_EQ(lance_state(world).lance_charge_s, kDt);
}

}  // namespace
}  // namespace world_lance_test
}  // namespace hv::sim
