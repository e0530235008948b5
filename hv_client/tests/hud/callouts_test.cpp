/*
 * Checks the cockpit HUD's text callouts and landing gates by building the cockpit into the
 * fixture's output, then reading labels and overlay instances back. The HUD scale, pause menu,
 * kill feed, announcer subtitle and label queue are set through free functions, so the fixture
 * resets them around each test. Each test edits the overlay world, for example ship state, weapon
 * definitions or a carrier deck, and rebuilds to see the effect.
 */
#include "hv_client/hud/callouts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hv_client/hud/label_queue.hpp"
#include "hv_client/hud/spawn_card.hpp"
#include "hv_client/hud/state.hpp"
#include "hv_client/tests/hud/hud_fixture.hpp"
#include "hv_client/tests/hud/overlay_scene.hpp"

namespace hv::client {
namespace hud_callouts_test {
namespace {

using test::count_instances;
using test::has_label;
using test::labels_named;

class Callouts : public ::testing::Test {
 protected:
  void SetUp() override {
    set_hud_scale(1.0f);
    set_hud_pause_menu_open(true);
    clear_kill_feed();
    clear_announcer_subtitle();
  }
  void TearDown() override {
    set_hud_pause_menu_open(false);
    clear_hud_label_queue();
  }
  // Rebuilds the cockpit from the current world, camera and set.
  void build() { hud_build_cockpit(out, world, camera, set, {0, 0}); }

  // A friendly carrier whose corridor starts at the origin and runs 120 m along +z.
  std::size_t add_carrier() {
    sim::ShipDef carrier;
    carrier.name = "Bastion";
    carrier.ship_class = json::ShipClass::capital;
    carrier.capital = sim::CapitalDef{};
    carrier.capital->deck = sim::DeckDef{};
    sim::DeckDef& deck = *carrier.capital->deck;
    deck.lane_start_m = {0.0, 0.0, 0.0};
    deck.corridor_length_m = 120.0;
    deck.corridor_radius_m = 15.0;
    // Service times of 3, 4, 6 and 5 s; the longest, the 6 s energy time, decides when a docked
    // ship reads READY.
    deck.hold_s = 3.0;
    deck.shield_s = 4.0;
    deck.energy_s = 6.0;
    deck.hull_s = 5.0;
    world.defs.ships["carrier"] = carrier;
    world.ships.push_back(test::overlay_ship("carrier", {0, 0, 0}, 1));
    return world.ships.size() - 1;
  }

  sim::SimWorld world = test::overlay_world();
  CockpitSet set = test::overlay_set();
  CameraRig camera = test::overlay_camera();
  CockpitHudOutput out;
};

TEST_F(Callouts, TheOrdnanceLabelNamesTheRacksKindAndCountsUpToNine) {
  world.ships[0].missile_mode = true;
  struct Case {
    const char* weapon;
    double blast;
    bool vapour;
    uint32_t left;
    const char* want;
    bool grey;
  };
  // A blast radius makes BMB, a vapour cloud VAP, anything else MSL; counts above 9 show 9 and an
  // empty rack is drawn grey (red 0.45).
  for (const Case& k : {Case{"dart", 0, false, 11, "MSL 9", false}, Case{"bomb", 40, false, 2, "BMB 2", false},
                        Case{"cloud", 0, true, 1, "VAP 1", false}, Case{"dart", 0, false, 0, "MSL 0", true},
                        Case{"dart", 0, false, 4, "MSL 4", false}}) {
    sim::WeaponDef w;
    w.id = k.weapon;
    w.blast_radius_m = k.blast;
    if (k.vapour) w.vapour = sim::Vapour{60.0, 5.0, 30.0};
    world.defs.weapons[k.weapon] = w;
    // Each case switches the fighter's rack to this weapon.
    world.defs.ships["fighter"].missiles->weapon = k.weapon;
    world.ships[0].missiles_left = k.left;
    build();
    const auto found = labels_named(k.want);
    ASSERT_EQ(found.size(), 1u) << k.want;
    EXPECT_EQ(found[0].r, k.grey ? 0.45f : 1.0f) << k.want;
  }
  world.ships[0].missile_mode = false;
  build();
  EXPECT_FALSE(has_label("MSL 4"));
  EXPECT_TRUE(has_label("CHF 3"));  // the chaff count stays with the guns selected
}

TEST_F(Callouts, RechargeAndShieldFacingWarnings) {
  sim::ShipState& own = world.ships[0];
  own.capacitor_locked = true;
  own.shield = 30.0;
  own.shield_rear = 30.0;  // the front half is gone
  build();
  EXPECT_TRUE(has_label("RECHARGE"));
  EXPECT_TRUE(has_label("SHD FRONT"));
  // Missile mode hides the recharge warning; emptying the rear half turns the facing warning to
  // SHD AFT, and a dead ship shows none.
  own.missile_mode = true;
  own.shield_rear = 0.0;
  build();
  EXPECT_FALSE(has_label("RECHARGE"));
  EXPECT_TRUE(has_label("SHD AFT"));
  own.alive = false;
  build();
  EXPECT_FALSE(has_label("SHD AFT"));
}

TEST_F(Callouts, GateStepsStandAbout50MetresApartWithAGateAtEachEnd) {
  struct Case {
    double length;
    uint32_t steps;
  };
  // 120 and 75 m give 2 steps, anything from 0 to 24.9 m gives 1, huge lengths are capped at 128,
  // and negative or NaN lengths give none.
  for (const Case& k : {Case{120, 2}, Case{10, 1}, Case{0, 1}, Case{24.9, 1}, Case{75, 2}, Case{1e300, 128},
                        Case{-5, 0}, Case{std::numeric_limits<double>::quiet_NaN(), 0}}) {
    EXPECT_EQ(landing_gate_steps(k.length), k.steps) << k.length;
  }
}

TEST_F(Callouts, CorridorGatesSkipTheNearestAndShowGreenWhileHolding) {
  const std::size_t carrier = add_carrier();
  // Just past the corridor's end, looking up it: the end gate is 20 m away.
  world.ships[0].motion.position = {0, 0, 140};
  camera.position = {0, 0, 140};
  build();
  // Two steps on 120 m give gates at 0, 60 and 120; the end gate, 20 m away, is skipped, and each
  // gate is four instances.
  EXPECT_EQ(count_instances(out.overlay, set.hud_gate_dim), 2u * 4u);  // the gates at 60 and 0 m
  EXPECT_EQ(count_instances(out.overlay, set.hud_gate), 0u);
  // Approaching at 0.9 of the 3 s hold turns the gates green (hud_gate) and counts the hold down,
  // showing 2.1 s as 3.
  world.ships[0].deck = sim::DeckApproach{carrier, 0.9};
  build();
  EXPECT_EQ(count_instances(out.overlay, set.hud_gate), 2u * 4u);
  EXPECT_TRUE(has_label("HOLD 3"));  // 2.1 s left
  // A short corridor still has both ends.
  world.defs.ships["carrier"].capital->deck->corridor_length_m = 10.0;
  world.ships[0].motion.position = camera.position = {0, 0, 80};
  build();
  EXPECT_EQ(count_instances(out.overlay, set.hud_gate), 2u * 4u);
  for (const HudInstance& m : out.overlay) ASSERT_TRUE(test::all_finite(m));
}

TEST_F(Callouts, DockedShipsAreServicedUntilTheDecksLongestServiceTime) {
  const std::size_t carrier = add_carrier();
  // Docked at 5.9 s the ship is still being serviced; at 6.0 s, the deck's longest service time,
  // it is ready.
  for (const auto& [clock, want] : {std::pair{5.9, "SERVICE"}, std::pair{6.0, "READY"}}) {
    world.ships[0].deck = sim::DeckDocked{carrier, 0, clock};
    build();
    EXPECT_TRUE(has_label(want)) << clock;
  }
  // A landing ship shows LANDING and no dim gates.
  world.ships[0].deck = sim::DeckLanding{carrier, 0, 0.5, {}, {}};
  build();
  EXPECT_TRUE(has_label("LANDING"));
  EXPECT_EQ(count_instances(out.overlay, set.hud_gate_dim), 0u);
}

}  // namespace
}  // namespace hud_callouts_test
}  // namespace hv::client
