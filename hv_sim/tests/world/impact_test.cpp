// What one collision does to the struck ship: graze or bounce, damage to the facing shield half or
// the hull, the collision cooldown, and the damage and death events.
#include "hv_sim/world/impact.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "hv_sim/tests/world/collision_support.hpp"

namespace hv::sim {
namespace world_impact_test {
namespace {

using testing_support::add_def;
using testing_support::add_ship_state;
using testing_support::expect_vec_near;
using testing_support::resting_ship;
using testing_support::sphere_fighter;

// The ship's nose points along -Z, so a contact with normal +Z lies ahead of it.
const Vec3 kAhead{0, 0, 1};
// A contact normal of -Z lies behind the ship, so the rear shield half meets it.
const Vec3 kBehind{0, 0, -1};

// Describes one collision: the starting shields and hull, the contact normal and velocities, then
// the state and events expected afterwards.
struct ImpactCase {
  const char* what;
  double shield;
  double shield_rear;
  double hull;
  Vec3 normal;
  Vec3 velocity;  // relative to what was struck; the ship's own is `own_velocity` when given
  // When unset, the ship's own velocity equals the relative one, as if what it struck were at
  // rest.
  std::optional<Vec3> own_velocity;
  // Expected.
  Vec3 velocity_after;
  double shield_after;
  double shield_rear_after;
  double hull_after;
  std::vector<StepEvent> events;
};

// Shield 100 (dealt 1% per m/s, at most 30% of it), hull 80 (2 per m/s), graze below 20° or
// 12 m/s, restitution 0.5 with a shield and 0.25 without.
TEST(CollisionImpact, GrazeBounceAndDamageMatrix) {
  // A closing speed of 20 m/s deals 20% of shield 100, so 20. With restitution 0.5 the normal
  // component -20 becomes +10; at 40 m/s, 40% is capped at 30. shield is the total and shield_rear
  // its rear part. A hit ahead takes only from shield, at most shield - shield_rear (100 - 85 =
  // 15); a hit behind takes from both. With the rear empty, the hull takes 2 × 20 = 40 and bounces
  // at 0.25, giving +5.
  const ImpactCase cases[] = {
      {"sliding along the surface", 100, 50, 80, kAhead, {10, 0, 0}, {}, {10, 0, 0}, 100, 50, 80, {}},
      {"leaving the surface", 100, 50, 80, kAhead, {0, 0, 5}, {}, {0, 0, 5}, 100, 50, 80, {}},
      {"shallow and fast: graze", 100, 50, 80, kAhead, {30, 0, -5}, {}, {30, 0, 0}, 100, 50, 80, {}},
      {"steep and slow: graze", 100, 50, 80, kAhead, {0, 0, -10}, {}, {0, 0, 0}, 100, 50, 80, {}},
      {"steep and fast: bounce, 20% of the shield",
       100, 50, 80, kAhead, {0, 0, -20}, {}, {0, 0, 10}, 80, 50, 80,
       {DamageEvent{false, 0, 20.0, 0.0}}},
      {"faster still: capped at 30%",
       100, 50, 80, kAhead, {0, 0, -40}, {}, {0, 0, 20}, 70, 50, 80,
       {DamageEvent{false, 0, 30.0, 0.0}}},
      {"no more than the front half holds",
       100, 85, 80, kAhead, {0, 0, -20}, {}, {0, 0, 10}, 85, 85, 80,
       {DamageEvent{false, 0, 15.0, 0.0}}},
      {"from behind the rear half pays",
       100, 50, 80, kBehind, {0, 0, 20}, {}, {0, 0, -10}, 80, 30, 80,
       {DamageEvent{false, 0, 20.0, 0.0}}},
      {"rear half empty: the hull takes it and barely bounces",
       50, 0, 80, kBehind, {0, 0, 20}, {}, {0, 0, -5}, 50, 0, 40,
       {DamageEvent{false, 0, 0.0, 40.0}}},
      {"hull struck to 0: damage then death",
       0, 0, 30, kAhead, {0, 0, -20}, {}, {0, 0, 5}, 0, 0, 0,
       {DamageEvent{true, 0, 0.0, 30.0}, DeathEvent{DeathCause::collision, 0}}},
      {"relative velocity decides, the ship's own velocity takes the bounce",
       100, 50, 80, kAhead, {0, 0, -20}, Vec3{0, 0, -30}, {0, 0, 0}, 80, 50, 80,
       {DamageEvent{false, 0, 20.0, 0.0}}},
  };
  // Grazes lose only their normal component: (30, 0, -5) meets the surface at under 20°, and 10
  // m/s is under 12. A hull of 30 facing 40 damage loses just its 30.
  for (const ImpactCase& c : cases) {
    SCOPED_TRACE(c.what);
    SimWorld world;
    const ShipDef def = sphere_fighter();
    add_def(world, def);
    ShipState ship = resting_ship(def);
    ship.shield = c.shield;
    ship.shield_rear = c.shield_rear;
    ship.hull = c.hull;
    // A nonzero since_damage_s shows whether a hit resets it to 0.
    ship.since_damage_s = 7.0;
    // In the last case the relative -20 sizes both damage and bounce, but the change lands on the
    // own -30: -30 + 1.5 × 20 = 0.
    ship.motion.velocity = c.own_velocity.value_or(c.velocity);
    add_ship_state(world, ship);
    std::vector<StepEvent> events;
    // The last argument is the closing speed, positive when the velocity points against the
    // normal: 20 for (0, 0, -20) against +Z.
    apply_collision_impact(world, 0, c.normal, c.velocity, -vdot(c.velocity, c.normal), events);

    const ShipState& after = world.ships[0];
    expect_vec_near(after.motion.velocity, c.velocity_after, 1e-12);
    EXPECT_DOUBLE_EQ(after.shield, c.shield_after);
    EXPECT_DOUBLE_EQ(after.shield_rear, c.shield_rear_after);
    EXPECT_DOUBLE_EQ(after.hull, c.hull_after);
    // The killing case expects its DamageEvent before the DeathEvent, and this comparison checks
    // that order.
    EXPECT_EQ(events, c.events);
    const bool damaged = !c.events.empty();
    // Damage starts a 0.5 s collision cooldown, while grazes and bounces without damage leave it
    // at 0.
    EXPECT_EQ(after.collision_cooldown_s, damaged ? 0.5 : 0.0);
    EXPECT_EQ(after.since_damage_s, damaged ? 0.0 : 7.0);
    // The ship is dead exactly when its hull ends at 0.
    EXPECT_EQ(after.alive, c.hull_after > 0.0);
  }
}

TEST(CollisionImpact, CooldownUntargetableAndCapitalShipsBounceWithoutDamage) {
  enum class Guard { cooldown, untargetable, capital };
  for (const Guard guard : {Guard::cooldown, Guard::untargetable, Guard::capital}) {
    SCOPED_TRACE(static_cast<int>(guard));
    SimWorld world;
    const ShipDef def = sphere_fighter();
    add_def(world, def);
    ShipState ship = resting_ship(def);
    // With both shield values at 0, the bounce uses the hull restitution of 0.25 in every guard.
    ship.shield = 0.0;
    ship.shield_rear = 0.0;
    ship.motion.velocity = {0, 0, -20};
    if (guard == Guard::cooldown) ship.collision_cooldown_s = 0.1;
    if (guard == Guard::untargetable) ship.untargetable = true;
    if (guard == Guard::capital) ship.capital.emplace();
    add_ship_state(world, ship);
    std::vector<StepEvent> events;
    apply_collision_impact(world, 0, kAhead, {0, 0, -20}, 20.0, events);

    // -20 + 1.25 × 20 = 5, the same bounce as an unguarded hull hit but with no damage.
    expect_vec_near(world.ships[0].motion.velocity, {0, 0, 5}, 1e-12);  // hull restitution 0.25
    EXPECT_EQ(world.ships[0].hull, 80.0);
    EXPECT_TRUE(events.empty());
    // The cooldown guard keeps its 0.1 rather than being reset to 0.5, and the other guards stay
    // at 0.
    EXPECT_EQ(world.ships[0].collision_cooldown_s, guard == Guard::cooldown ? 0.1 : 0.0);
  }
}

TEST(CollisionImpact, AShipAtRestIsNotStruck) {
  SimWorld world;
  const ShipDef def = sphere_fighter();
  add_def(world, def);
  add_ship_state(world, resting_ship(def));
  std::vector<StepEvent> events;
  apply_collision_impact(world, 0, kAhead, {0, 0, 0}, 0.0, events);
  // With a closing speed of 0, the whole ship state is left as it was, not only hull and velocity.
  EXPECT_EQ(world.ships[0], resting_ship(def));
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace world_impact_test
}  // namespace hv::sim
