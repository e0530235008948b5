// The world's records: the generator's exact sequence, the table lookups that stop the program on
// a missing key, the event kinds the wire relies on, and a fresh capital's part state.
#include "hv_sim/world/world.hpp"

#include <gtest/gtest.h>

#include "hv_sim/tests/world/flight_support.hpp"
#include "hv_sim/maps/surface.hpp"

namespace hv::sim {
namespace world_world_test {
namespace {

// The generator is stepped three times from state 1, and both the new state and the uniform are
// checked exactly after each draw. Any change to the shifts or to how the state is mapped to a
// double fails here.
TEST(WorldRng, XorshiftGivesItsGoldenSequence) {
  uint64_t state = 1;
  const uint64_t want_states[] = {0x40822041, 0x100041060C011441, 0x9B1E842F6E862629};
  const double want_uniforms[] = {5.866995778092132e-11, 0.06250387570981197, 0.6059343925285465};
  for (int k = 0; k < 3; ++k) {
    const double u = next_uniform(state);
    EXPECT_EQ(state, want_states[k]) << k;
    EXPECT_EQ(u, want_uniforms[k]) << k;
  }

  // Drawing through the world must give the same first value as next_uniform on a bare state of 1,
  // and it must advance rng_state.
  SimWorld world;
  world.rng_state = 1;
  EXPECT_EQ(draw_uniform(world), want_uniforms[0]);
  EXPECT_EQ(world.rng_state, want_states[0]);

  // A world seeded with 0 draws 0 for ever.
  world.rng_state = 0;
  // Zero is a fixed point of xorshift, so a world seeded with 0 never leaves it.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(draw_uniform(world), 0.0);
  EXPECT_EQ(world.rng_state, 0u);
}

// The address comparison shows that ship_def_of returns a reference into the table itself, found
// by the ship's class name, rather than a copy.
TEST(WorldTables, LookupsFindDefinitionsByKey) {
  SimWorld world;
  const ShipDef def = testing_support::load_fighter_def();
  world.defs.ships[def.id] = def;
  world.defs.weapons["pulse_cannon"] = testing_support::plain_weapon("pulse_cannon");
  const ShipState ship = testing_support::flying_ship(def);
  EXPECT_EQ(&ship_def_of(world, ship), &world.defs.ships.at("kestrel"));
  EXPECT_EQ(weapon_def_of(world, "pulse_cannon").id, "pulse_cannon");
}

TEST(WorldTerrain, TheWorldSharesTheMapsSurfaceGeometry) {
  SimWorld world;
  auto crack = std::make_shared<CrackDef>();
  crack->gap_m = 900.0;
  world.crack_geometry = crack;
  // A copied world must point at the same geometry object; an unset habitat stays null in the
  // copy.
  SimWorld copy = world;  // worlds copied for prediction share the one read-only geometry
  EXPECT_EQ(copy.crack_geometry.get(), crack.get());
  EXPECT_EQ(copy.crack_geometry->gap_m, 900.0);
  EXPECT_EQ(copy.habitat_geometry, nullptr);
}

// Neither key is in the empty tables, so each lookup must abort with that message rather than
// return a default entry.
TEST(WorldTablesDeathTest, MissingKeysStopTheProgram) {
  SimWorld world;
  ShipState ship;
  ship.class_name = "kestrel+1.0.0.0";
  EXPECT_DEATH(ship_def_of(world, ship), "no entry found for key");
  EXPECT_DEATH(weapon_def_of(world, "pulse_cannon"), "no entry found for key");
}

// The kind numbers 0 to 7 follow the variant's declaration order, and out_of_bounds must stay 3,
// because both are relied on by the wire.
TEST(StepEvents, KindIsTheVariantIndexInWireOrder) {
  EXPECT_EQ(step_event_kind(WeaponFiredEvent{}), 0);
  EXPECT_EQ(step_event_kind(MissileLaunchedEvent{}), 1);
  EXPECT_EQ(step_event_kind(CountermeasureEvent{}), 2);
  EXPECT_EQ(step_event_kind(DetonationEvent{}), 3);
  EXPECT_EQ(step_event_kind(HitEvent{}), 4);
  EXPECT_EQ(step_event_kind(KillEvent{}), 5);
  EXPECT_EQ(step_event_kind(DamageEvent{}), 6);
  EXPECT_EQ(step_event_kind(DeathEvent{}), 7);
  EXPECT_EQ(static_cast<int>(DeathCause::out_of_bounds), 3);
}

TEST(CapitalState, AFreshCapitalHasEveryPartWholeAndItsFacingsFull) {
  CapitalDef capital;
  capital.facing_shield = 300.0;
  capital.parts = {testing_support::part("bridge", PartKind::bridge, 800.0),
                   testing_support::part("gun", PartKind::turret, 120.0),
                   testing_support::part("drive", PartKind::engine, 450.0)};
  // Hit points come from each part's definition, and every per-part timer list has one zero per
  // part. The turret targets are empty optionals, and all four facing shields start at the
  // definition's value with 1e9 as the wait.
  const CapitalState s = build_capital_part_state(capital);
  EXPECT_EQ(s.part_hp, (std::vector<double>{800.0, 120.0, 450.0}));
  for (const auto* list : {&s.part_cooldown_s, &s.ion_charge_s, &s.ion_cooldown_s, &s.turret_acquire_s,
                           &s.turret_cycle_s}) {
    EXPECT_EQ(*list, (std::vector<double>{0.0, 0.0, 0.0}));
  }
  EXPECT_EQ(s.turret_target, (std::vector<std::optional<ShipIndex>>(3)));
  EXPECT_TRUE(s.lance_struck.empty());
  EXPECT_EQ(s.facing_shield, (std::array<double, 4>{300.0, 300.0, 300.0, 300.0}));
  EXPECT_EQ(s.facing_wait_s, (std::array<double, 4>{1e9, 1e9, 1e9, 1e9}));
  EXPECT_EQ(s.lance_charge_s + s.lance_cooldown_s + s.lance_beam_s, 0.0);

  // A capital with no parts still gets all four facings filled, while its per-part lists stay
  // empty.
  CapitalDef bare;
  bare.facing_shield = 50.0;
  const CapitalState empty = build_capital_part_state(bare);
  EXPECT_TRUE(empty.part_hp.empty() && empty.turret_target.empty());
  EXPECT_EQ(empty.facing_shield[3], 50.0);
}

}  // namespace
}  // namespace world_world_test
}  // namespace hv::sim
