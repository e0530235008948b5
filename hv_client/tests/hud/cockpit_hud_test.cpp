/*
 * Exercises the cockpit HUD builder against a small hand-built world: one own fighter at the
 * origin, a laser definition, and a CockpitSet holding two cockpits that differ only in scope
 * radius. The fixture resets process-wide HUD state before each test because the builder reads it
 * and earlier tests change it: reduce-motion, HUD scale, scope contact memory and concealment
 * memory. After each test it clears the world-label queue. Some tests run the whole frame through
 * hud_build_cockpit. Others build a cockpit_hud_context once and feed it to a single stage: bars,
 * controls or the scope instrument. Results are checked by counting instances with a given tint or
 * material, or by comparing text dumps of the instances.
 */
#include "hv_client/hud/cockpit_hud.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/hud/cockpit_set.hpp"
#include "hv_client/hud/dot_text.hpp"
#include "hv_client/hud/label_queue.hpp"
#include "hv_client/hud/placement.hpp"
#include "hv_client/hud/scope_instrument.hpp"
#include "hv_client/hud/ship_status.hpp"
#include "hv_client/tests/hud/hud_fixture.hpp"
#include "hv_sim/world/world.hpp"

namespace hv::client {
namespace hud_cockpit_hud_test {
namespace {

using test::axis_length;
using test::position;

// Shared by base_instruments and the rim-position check for distant contacts, so the two stay in
// step.
constexpr float kScopeR = 0.075f;

// The bar and panel tests derive their expected positions from these anchors: shield row at x
// -0.52, energy row at z 0.045, target row at z 0.14 and bar length 0.2. Changing a value here
// means updating those numbers too.
CockpitInstruments base_instruments() {
  CockpitInstruments ins;
  ins.dial_radius = 0.05f;
  ins.speed_dial = {-0.18f, -0.31f, -0.6f};
  ins.throttle_dial = {0.18f, -0.31f, -0.6f};
  ins.scope_centre = {0.0f, -0.37f, -0.56f};
  ins.scope_radius = kScopeR;
  ins.bar_length = 0.2f;
  ins.track_y = 0.004f;
  ins.fill_y = 0.006f;
  ins.shield = {-0.52f, 0.0f};
  ins.hull = {-0.52f, 0.045f};
  ins.guns = XzPair{-0.52f, 0.09f};
  ins.boost = {0.3f, 0.0f};
  ins.energy = XzPair{0.3f, 0.045f};
  ins.power = XzPair{0.3f, 0.09f};
  ins.target = XzPair{0.3f, 0.14f};
  ins.throttle_lever = {-0.42f, -0.39f, -0.49f};
  ins.weapon_lamp = {0.12f, -0.215f, -0.66f};
  return ins;
}

// Every mesh handle is copied from the fixture meshes so dumps can name instances by mesh. The
// heavy cockpit differs only in scope radius, yet it is a separate map entry, so tests can tell by
// address which layout was chosen.
CockpitSet test_set() {
  CockpitSet set;
  const HudMeshes m = test::test_hud_meshes();
  set.cube = m.cube, set.hud_quad = m.hud_quad, set.hud_quad_soft = m.hud_quad_soft, set.hud_band = m.hud_band;
  set.hud_ring = m.hud_ring, set.hud_plate = m.hud_plate, set.bracket = m.bracket, set.crosshair = m.crosshair;
  set.hud_pip = m.hud_pip, set.hud_arrow = m.hud_arrow, set.hud_arc = m.hud_arc, set.hud_arc_edge = m.hud_arc_edge;
  set.hud_glow = m.hud_glow, set.hud_glow_disc = m.hud_glow_disc, set.hud_gate = m.hud_gate;
  set.hud_gate_dim = m.hud_gate_dim, set.decal_quad = m.decal_quad;
  set.cockpits["cockpit"].instruments = base_instruments();
  CockpitInstruments heavy = base_instruments();
  heavy.scope_radius = 0.05f;
  set.cockpits["cockpit_heavy"].instruments = heavy;
  return set;
}

// The status tests divide by these values: shield 100, hull 200, boost speed 150. For example, 75
// m/s reads as speed 0.5.
sim::ShipDef ship_def(json::ShipClass cls) {
  sim::ShipDef d;
  d.name = "Lance";
  d.ship_class = cls;
  d.max_speed = 80.0;
  d.boost_speed = 150.0;
  d.boost_duration_s = 5.0;
  d.max_shield = 100.0;
  d.max_hull = 200.0;
  d.hit_radius_m = 6.0;
  d.hardpoints = {{"laser", {0, 0, 0}}};
  return d;
}

// One gun with its cooldown at zero and a capacitor of 60; the energy-bar cases are fractions of
// that 60.
sim::ShipState ship(std::string cls, sim::Vec3 at, uint8_t team = 1) {
  sim::ShipState s;
  s.class_name = std::move(cls);
  s.alive = true;
  s.team = team;
  s.motion.position = at;
  s.gun_cooldowns_s = {0.0};
  s.capacitor = 60.0;
  return s;
}

// The own ship at the origin facing -z; a laser that reaches 1000 m.
sim::SimWorld test_world() {
  sim::SimWorld w;
  w.defs.ships["fighter"] = ship_def(json::ShipClass::fighter);
  w.defs.ships["corvette"] = ship_def(json::ShipClass::corvette);
  sim::WeaponDef laser;
  laser.id = "laser";
  // A target at 900 m lies inside the 1000 m reach and one at 1001 m lies outside it; the
  // lead-point test relies on both.
  laser.projectile_speed = 500.0;
  laser.lifetime_s = 2.0;
  laser.fire_interval_s = 0.2;
  w.defs.weapons["laser"] = laser;
  w.ships.push_back(ship("fighter", {0, 0, 0}));
  return w;
}

CameraRig cockpit_camera() {
  CameraRig c;
  c.mode = CameraMode::Cockpit;
  return c;
}

// Holds a fresh world and set per test; tests mutate them freely, for example by pushing ships or
// editing instruments.
class CockpitHud : public ::testing::Test {
 protected:
  // Scope and concealment memories persist across builds; without this reset, a contact remembered
  // in one test would fade or ring in the next.
  void SetUp() override {
    set_reduce_motion(false);
    set_hud_scale(1.0f);
    scope_contact_memory() = {};
    concealment_memory().clear();
  }
  // Labels pushed during a build would otherwise stay queued for the next test.
  void TearDown() override {
    set_reduce_motion(false);
    clear_hud_label_queue();
  }
  sim::SimWorld world = test_world();
  CockpitSet set = test_set();
};

// ---- the frame and its views ----

TEST_F(CockpitHud, CockpitViewFillsTheCockpitListChaseViewLeavesItEmpty) {
  CockpitHudOutput out;
  CameraRig camera = cockpit_camera();
  camera.orientation = sim::quat_from_axis_angle({0, 1, 0}, 0.4);
  hud_build_cockpit(out, world, camera, set, {0, 0});
  // A cockpit view yields a full frame, well over 200 instances, each with finite transforms.
  EXPECT_GT(out.cockpit.size(), 200u);
  for (const HudInstance& m : out.cockpit) ASSERT_TRUE(test::all_finite(m));
  const auto c0 = cockpit_hud_context(world, camera, set, {0, 0});
  ASSERT_TRUE(c0);
  // Exact comparison: the cockpit view places markers at 0.12, the chase view further down at 1.0.
  EXPECT_EQ(c0->marker_distance, 0.12);
  EXPECT_EQ(c0->view_orientation, camera.orientation);

  camera.mode = CameraMode::Chase;
  hud_build_cockpit(out, world, camera, set, {0, 0});
  EXPECT_TRUE(out.cockpit.empty());
  const auto c = cockpit_hud_context(world, camera, set, {0, 0});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->marker_distance, 1.0);
  // The chase view is turned 5 degrees down: the view's forward axis dips by that much.
  const sim::Vec3 f0 = sim::quat_rotate(camera.orientation, {0, 0, -1});
  const sim::Vec3 f1 = sim::quat_rotate(c->view_orientation, {0, 0, -1});
  EXPECT_NEAR(std::acos(sim::vdot(f0, f1)) * sim::kRadToDeg, 5.0, 1e-9);
  EXPECT_NEAR(f1[1], -std::sin(5.0 * sim::kDegToRad), 1e-12);
}

TEST_F(CockpitHud, ShipsWithoutAKnownCockpitGetTheDefaultOne) {
  const CameraRig camera = cockpit_camera();
  struct Case {
    std::optional<std::string> cockpit;
    const char* want;
  };
  // An unset cockpit and an unknown name both fall back to "cockpit". Comparing addresses checks
  // that the context refers into the set rather than holding a copy.
  for (const Case& k : {Case{std::nullopt, "cockpit"}, Case{"no_such_cockpit", "cockpit"},
                        Case{"cockpit_heavy", "cockpit_heavy"}}) {
    world.defs.ships["fighter"].cockpit = k.cockpit;
    const auto c = cockpit_hud_context(world, camera, set, {0, 0});
    ASSERT_TRUE(c);
    EXPECT_EQ(&c->cockpit, &set.cockpits.at(k.want)) << k.want;
  }
}

TEST_F(CockpitHud, TwoBuildsOfAFrameAgreeAndOnlyTheSecondsLabelsRemain) {
  world.ships.push_back(ship("fighter", {30, 0, -400}, 2));
  world.time_s = 5.0;
  const CameraRig camera = cockpit_camera();
  // A label pushed before the build must not survive it.
  push_hud_world_label("STALE", {1, 1, 1, 1}, {0, 0, -1}, {0, 0.1, -1});
  CockpitHudOutput first;
  CockpitHudOutput second;
  // Both builds use the same screen input, so any difference between them would come from state
  // the first build left behind.
  hud_build_cockpit(first, world, camera, set, {0.3f, -0.2f});
  const std::size_t labels = peek_hud_label_queue().size();
  hud_build_cockpit(second, world, camera, set, {0.3f, -0.2f});
  // Each build starts the queue afresh: the second's labels alone remain.
  EXPECT_EQ(peek_hud_label_queue().size(), labels);
  for (const WorldLabel& l : peek_hud_label_queue()) EXPECT_NE(l.text, "STALE");
  ASSERT_EQ(first.cockpit.size(), second.cockpit.size());
  EXPECT_EQ(test::dump_instances(first.cockpit, test::test_hud_meshes()),
            test::dump_instances(second.cockpit, test::test_hud_meshes()));
  EXPECT_EQ(first.overlay.size(), second.overlay.size());
}

TEST_F(CockpitHud, MatchDataWithoutAnOwnShipOrItsClassBuildsNothing) {
  CockpitHudOutput out;
  // Pre-filled with three entries to show the builder empties its output even when it draws
  // nothing.
  out.cockpit.resize(3);
  sim::SimWorld empty;
  hud_build_cockpit(out, empty, cockpit_camera(), set, {0, 0});
  EXPECT_TRUE(out.cockpit.empty());
  world.ships[0].class_name = "no_such_class";
  hud_build_cockpit(out, world, cockpit_camera(), set, {0, 0});
  EXPECT_TRUE(out.cockpit.empty());
  // Index 0 with an unknown class and index 7, past the end of the ship list, both give a default
  // status.
  EXPECT_EQ(ship_hud_status(world, 0), HudShipStatus{});
  EXPECT_EQ(ship_hud_status(world, 7), HudShipStatus{});
}

// ---- ship status ----

TEST_F(CockpitHud, StatusFractionsGuardTheirDenominators) {
  struct Case {
    double max_shield, shield, max_hull, hull, boost_speed;
    double want_shield, want_hull, want_speed;
  };
  // 75 m/s against a boost speed of 150 gives the 0.5 expected in most cases.
  world.ships[0].motion.velocity = {0, 0, -75};
  // Case 1: max shield 0 reads 0, and hull 100/200 reads 0.5. Case 2: 150/100 and 300/200 are held
  // to 1. Case 3: hull max 0 and boost 0 read 0. Case 4: a NaN shield, a negative hull max and a
  // NaN boost speed each read 0.
  for (const Case& k : {Case{0.0, 50.0, 200.0, 100.0, 150.0, 0.0, 0.5, 0.5},
                        Case{100.0, 150.0, 200.0, 300.0, 150.0, 1.0, 1.0, 0.5},
                        Case{100.0, 25.0, 0.0, 100.0, 0.0, 0.25, 0.0, 0.0},
                        Case{100.0, NAN, -5.0, 100.0, NAN, 0.0, 0.0, 0.0}}) {
    sim::ShipDef& d = world.defs.ships["fighter"];
    d.max_shield = k.max_shield;
    d.max_hull = k.max_hull;
    d.boost_speed = k.boost_speed;
    world.ships[0].shield = k.shield;
    world.ships[0].hull = k.hull;
    const HudShipStatus st = ship_hud_status(world, 0);
    EXPECT_EQ(st.shield, k.want_shield) << k.max_shield << " " << k.shield;
    EXPECT_EQ(st.hull, k.want_hull) << k.max_hull << " " << k.hull;
    EXPECT_EQ(st.speed, k.want_speed) << k.boost_speed;
  }
}

TEST_F(CockpitHud, LandingBandComesFromAFriendlyDeckOrTheDefaultWindow) {
  HudShipStatus st = ship_hud_status(world, 0);
  EXPECT_EQ(st.deck_mode, kDeckModeOff);
  // With no deck, the band is 60–90 m/s over the boost speed of 150, i.e. 0.4 to 0.6.
  EXPECT_EQ(st.deck_band, (std::array{60.0 / 150.0, 90.0 / 150.0}));

  sim::ShipDef carrier = ship_def(json::ShipClass::capital);
  carrier.capital.emplace();
  carrier.capital->deck.emplace();
  carrier.capital->deck->speed_min = 30.0;
  carrier.capital->deck->speed_max = 300.0;
  world.defs.ships["carrier"] = carrier;
  world.ships.push_back(ship("carrier", {0, 0, -900}, 2));  // an enemy deck does not count
  world.ships.push_back(ship("carrier", {0, 0, 900}, 1));
  // The approach points at ship 2, the friendly carrier. Its 30–300 m/s window over 150 gives 0.2
  // and 2.0, and the upper end is held to 1.0.
  world.ships[0].deck = sim::DeckApproach{2, 1.0};
  st = ship_hud_status(world, 0);
  EXPECT_EQ(st.deck_mode, kDeckModeHolding);
  EXPECT_EQ(st.deck_band, (std::array{0.2, 1.0}));

  world.ships[0].class_name = "corvette";
  EXPECT_EQ(ship_hud_status(world, 0).deck_mode, kDeckModeNone);
}

TEST_F(CockpitHud, TargetReadoutSeesRangeAndClosingFromTheObserver) {
  // Worked values: 1500 m lies beyond the 1000 m laser reach, so range reads 1.0. Closing -30 m/s
  // over the boost speed 150 gives -0.2. Shields read 40/100 = 0.4 forward and 10/100 = 0.1 aft.
  // Only engine power is set; the other two channels read 2.
  world.ships.push_back(ship("corvette", {0, 0, -1500}, 2));
  world.ships[1].motion.velocity = {0, 0, -30};  // flying away
  world.ships[1].shield = 40.0;
  world.ships[1].shield_rear = 10.0;
  world.ships[1].power_engines = 4;
  const HudShipStatus st = ship_hud_status(world, 0);
  ASSERT_TRUE(st.has_target);
  EXPECT_EQ(st.target.range, 1.0);
  EXPECT_EQ(st.target.distance_m, 1500.0);
  EXPECT_EQ(st.target.closing_mps, -30.0);
  EXPECT_EQ(st.target.closing, -0.2);
  EXPECT_EQ(st.target.shield, 0.4);
  EXPECT_EQ(st.target.shield_aft, 0.1);
  EXPECT_EQ(st.target.power, (std::array<uint8_t, 3>{2, 2, 4}));
}

// The target 100 m away is held to the maximum of 2; a target 1 m away sits at 0.8. Targets
// behind, almost on the eye, or with NaN components give no anchor. Size is 2·d·tan 5°.
TEST(MarkerAnchor, PlacedAlongTheSightLineWithinTheMaximum) {
  set_hud_scale(1.0f);
  struct Case {
    sim::Vec3 to;
    std::optional<double> out;
  };
  for (const Case& k : {Case{{0, 0, -100}, 2.0}, Case{{0, 0, -1}, 0.8}, Case{{0, 0, 100}, std::nullopt},
                        Case{{0, 0, -1e-7}, std::nullopt}, Case{{NAN, 0, -5}, std::nullopt}}) {
    const auto a = marker_anchor({0, 0, 0}, {}, k.to, 2.0, 10.0);
    ASSERT_EQ(a.has_value(), k.out.has_value()) << k.to[2];
    if (!a) continue;
    EXPECT_NEAR(a->position[2], -*k.out, 1e-12);
    EXPECT_NEAR(a->size, 2.0 * *k.out * std::tan(5.0 * sim::kDegToRad), 1e-12);
  }
  set_hud_scale(1.5f);
  // At HUD scale 1.5 the anchor still sits at 2, and its size grows by the scale: 1.5·2·2·tan 5° =
  // 6·tan 5°.
  EXPECT_NEAR(marker_anchor({0, 0, 0}, {}, {0, 0, -100}, 2.0, 10.0)->size, 6.0 * std::tan(5.0 * sim::kDegToRad), 1e-12);
  set_hud_scale(1.0f);
}

// ---- concealment and the lead point ----

TEST_F(CockpitHud, ConcealmentFadesOverAThirdOfASecondAfterTheShipShows) {
  // A cloud between the own ship and ship 1 hides it; ship 1 then moves clear of it.
  world.cover_clouds.push_back({{0, 0, -500}, 100.0, 1.0, 0});
  // At 1000 m, with the cloud of radius 100 centred at 500 m on the line of sight, the target is
  // fully concealed at t = 10.
  world.ships.push_back(ship("fighter", {0, 0, -1000}, 2));
  world.time_s = 10.0;
  EXPECT_EQ(concealment_level(world, 1), 1.0);
  world.ships[1].motion.position = {800, 0, -1000};
  // Once the ship moves clear at t = 10, concealment falls linearly to 0 over a third of a second:
  // 2/3 after 0.1 s, 1/3 after 0.2 s, and 0 from 0.3 s on.
  for (const auto& [t, want] : {std::pair{10.1, 2.0 / 3.0}, {10.2, 1.0 / 3.0}, {10.3, 0.0}, {10.4, 0.0}}) {
    world.time_s = t;
    EXPECT_NEAR(concealment_level(world, 1), want, 1e-9) << t;
  }

  std::vector<ConcealmentSlot> memory;
  // Calls concealment_fade directly on slot 3, seeded hidden at t = 10. With the final flag set,
  // it returns 0 at once.
  concealment_fade(memory, 3, kConcealHidden, 10.0, false);
  EXPECT_EQ(concealment_fade(memory, 3, kConcealVisible, 10.1, true), 0.0);
  concealment_fade(memory, 3, kConcealHidden, 10.0, false);
  // A visible sample earlier than the hidden one also returns 0 and clears the hidden mark.
  EXPECT_EQ(concealment_fade(memory, 3, kConcealVisible, 9.9, false), 0.0);  // the clock ran backwards
  EXPECT_FALSE(memory[3].hidden);
}

TEST_F(CockpitHud, OwnShipDeepInCloudSeesNoConcealment) {
  world.cover_clouds.push_back({{0, 0, 0}, 100.0, 1.0, 0});
  world.ships[0].motion.position = {54.5, 0, 0};  // density about 0.78
  world.ships.push_back(ship("fighter", {0, 0, -1000}, 2));
  // Slot 1 starts marked hidden at 9.9; the test expects the level to read 0 and that mark to be
  // cleared.
  concealment_memory() = {{}, {true, 9.9}};
  world.time_s = 10.0;
  EXPECT_EQ(concealment_level(world, 1), 0.0);
  EXPECT_FALSE(concealment_memory()[1].hidden);
}

TEST_F(CockpitHud, LeadPointOnlyWithinGunReach) {
  world.ships.push_back(ship("fighter", {0, 0, -900}, 2));
  // The target crosses along +x, so a lead point in reach lies on the positive-x side.
  world.ships[1].motion.velocity = {50, 0, 0};
  const auto near = lead_point(world);
  ASSERT_TRUE(near);
  EXPECT_GT((*near)[0], 0.0);  // led along the target's motion
  world.ships[1].motion.position = {0, 0, -1001};
  EXPECT_FALSE(lead_point(world));
  // With no hardpoints there is no gun reach, so even a target at 100 m gets no lead point.
  world.defs.ships["fighter"].hardpoints.clear();
  world.ships[1].motion.position = {0, 0, -100};
  EXPECT_FALSE(lead_point(world));
}


// ---- bars and target panel ----

std::vector<HudInstance> bars_of(const sim::SimWorld& world, const CockpitSet& set) {
  std::vector<HudInstance> out;
  hud_cockpit_bars(*cockpit_hud_context(world, cockpit_camera(), set, {0, 0}), out);
  return out;
}

TEST_F(CockpitHud, WideShieldWellSplitsFrontAndAftIntoFourRows) {
  // A well of 0.028 is wide enough to split the shield into front and aft rows. Each filled
  // segment is then 0.2 - 0.091 long, and filled pieces are picked out by their material alpha of
  // 0.5.
  set.cockpits["cockpit"].instruments.shield_well = 0.028f;
  world.ships[0].shield = 100.0;  // S = 1
  world.ships[0].shield_rear = 50.0;  // A = 0.5
  std::vector<float> filled_z;
  for (const HudInstance& m : bars_of(world, set)) {
    if (m.instance.material != Vec4f{0, 0, 0, 0.5f}) continue;
    filled_z.push_back(position(m)[2]);
    EXPECT_NEAR(axis_length(m, 0), 0.2f - 0.091f, 1e-6);
  }
  // Rows 0 and 3 (the outer halves) are empty; rows 1 and 2 full, either side of the middle gap.
  const float h = 4 * 0.0045f + 2 * 0.0015f + 0.002f;
  ASSERT_EQ(filled_z.size(), 2u);
  // Row 1 centre: the top edge, plus half a row (0.00225), plus one row and one gap (0.006). Row 2
  // adds a second row and gap (0.012) and the extra 0.0005 of the wider middle gap.
  EXPECT_NEAR(filled_z[0], -h / 2 + 0.00225f + 0.006f, 1e-6);
  EXPECT_NEAR(filled_z[1], -h / 2 + 0.00225f + 0.012f + 0.0005f, 1e-6);
}

TEST_F(CockpitHud, EnergyBarTurnsRedBelowFifteenPercentOrWhenStarved) {
  struct Case {
    double capacitor;
    bool locked;
    bool red;
  };
  // 0.149 × 60 = 8.94 is below 15% and shows red. Exactly 9 (15%) does not. A full but locked
  // capacitor shows red.
  for (const Case& k : {Case{0.149 * 60.0, false, true}, Case{0.15 * 60.0, false, false}, Case{60.0, true, true}}) {
    world.ships[0].capacitor = k.capacitor;
    world.ships[0].capacitor_locked = k.locked;
    int seen = 0;
    for (const HudInstance& m : bars_of(world, set)) {
      const Vec3f p = position(m);
      // The energy gauge's first segment sits right of the caption on the energy row.
      if (m.mesh != 1 || std::fabs(p[2] - 0.045f) > 1e-6 || p[0] < 0.39f || p[0] > 0.3f + 0.091f + 0.02f) continue;
      if (std::fabs(p[1] - 0.006f) > 1e-6) continue;
      ++seen;
      // Red is judged by hue: green under 0.3 of red.
      EXPECT_EQ(m.instance.tint[1] / m.instance.tint[0] < 0.3f, k.red) << k.capacitor;
      break;
    }
    EXPECT_EQ(seen, 1);
  }
}

TEST_F(CockpitHud, OptionalBarsAreLeftOutWithoutPlaceholders) {
  CockpitInstruments& ins = set.cockpits["cockpit"].instruments;
  ins.guns.reset();
  ins.energy.reset();
  ins.power.reset();
  ins.target.reset();
  ins.shield_well = 0.02f;
  // Shield, hull and boost: a caption and a 20-piece gauge each; no aft shield to lay over.
  const std::vector<HudInstance> bars = bars_of(world, set);
  // Three bars, each one caption plus 20 gauge pieces: 3 × 21 = 63.
  EXPECT_EQ(bars.size(), 63u) << test::dump_instances(bars, test::test_hud_meshes());
}

TEST_F(CockpitHud, ChipPanelShowsItsScreenWithoutATargetAndLightsOnlyKnownRoles) {
  set.cockpits["cockpit"].instruments.target_chips = XzPair{0.3f, 0.185f};
  // Screens are recognised by material[0] = 114 and lit chips by their exact green tint.
  auto screens = [](const std::vector<HudInstance>& list) {
    return std::ranges::count_if(list, [](const HudInstance& m) { return m.instance.material[0] == 114.0f; });
  };
  auto lit_chips = [](const std::vector<HudInstance>& list) {
    return std::ranges::count_if(list, [](const HudInstance& m) { return m.instance.tint == Vec4f{0.75f, 1, 0.65f, 1}; });
  };
  const std::vector<HudInstance> none = bars_of(world, set);
  EXPECT_EQ(screens(none), 1 + 5 + 3);  // the picture, the bars' and the power strip's captions
  EXPECT_EQ(lit_chips(none), 0);

  world.ships.push_back(ship("fighter", {0, 0, -300}, 2));
  const std::vector<HudInstance> fighter = bars_of(world, set);
  // A fighter target lights exactly one chip. After the class changes to corvette, no chip lights.
  EXPECT_EQ(lit_chips(fighter), 1);
  world.ships[1].class_name = "corvette";
  const std::vector<HudInstance> corvette = bars_of(world, set);
  EXPECT_EQ(lit_chips(corvette), 0);
  // Chips and the target's power pips come with a target; the screen and bezel do not depend on it.
  EXPECT_EQ(corvette.size(), none.size() + 5 + 23);
}

// The bar-row panel letters a caption for each row and the target's name in capitals, in coarse
// dots, exactly as its layout says; a name wider than the rows is cut to the letters that fit.
TEST_F(CockpitHud, TargetRowsCarryCaptionsAndTheNameInCapitals) {
  // The panel texts are rebuilt through hud_dot_text with the same pitch and positions, so the dot
  // counts must match exactly.
  const CockpitInstruments& ins = set.cockpits["cockpit"].instruments;
  auto dots = [](const std::vector<HudInstance>& list) {
    return std::ranges::count_if(list, [](const HudInstance& m) {
      return m.instance.tint == Vec4f{0.75f, 1, 0.65f, 1} && m.instance.material == Vec4f{0, 0, 0, 1.6f};
    });
  };
  EXPECT_EQ(dots(bars_of(world, set)), 0) << "no target, no panel";
  world.ships.push_back(ship("fighter", {0, 0, -300}, 2));
  const std::vector<TargetPanelText> texts = target_panel_texts(ins, "Lance");
  std::vector<std::string> words;
  std::vector<HudInstance> expected;
  for (const TargetPanelText& t : texts) {
    words.push_back(t.text);
    hud_dot_text(DotTextContext{t.pitch, 1, kHudIdentity, ins, false}, expected, t.text, t.x, t.z);
  }
  EXPECT_EQ(words, (std::vector<std::string>{"SHD", "HUL", "RNG", "CLS", "LANCE"}));
  EXPECT_EQ(dots(bars_of(world, set)), dots(expected));
  // Captions end before the rows' tracks; the name sits wholly above the top row.
  const float d = texts[0].pitch;
  // Each caption has three letters, 6 pitches each (18 in all), measured from half a pitch left of
  // x. Its right edge must stay left of 0.295, short of the track start at 0.3.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_LE(texts[i].x - 0.5f * d + 18.0f * d, 0.3f - 0.005f) << words[i];
  EXPECT_LE(texts[4].z + 7.25f * d, 0.14f - 3.0f * 0.055f - ins.thickness / 2.0f);

  // An 80-letter lower-case name is capitalised and cut.
  const std::vector<TargetPanelText> long_name = target_panel_texts(ins, std::string(80, 'w'));
  const TargetPanelText& cut = long_name.back();
  EXPECT_LT(cut.text.size(), 80u);
  EXPECT_EQ(cut.text, std::string(cut.text.size(), 'W'));
  // The cut name ends within the bar's end at 0.3 + 0.2, and one more 6-pitch letter would cross
  // it, so the cut keeps as many letters as fit.
  EXPECT_LE(cut.x - 0.5f * d + 6.0f * d * static_cast<float>(cut.text.size()), 0.3f + ins.bar_length + 1e-6f);
  EXPECT_GT(cut.x - 0.5f * d + 6.0f * d * static_cast<float>(cut.text.size() + 1), 0.3f + ins.bar_length);

  CockpitInstruments two = ins;
  two.target_rows = 2;
  // With two rows, only two captions are made and no name. With chips on top of that, the panel
  // has no text at all.
  EXPECT_EQ(target_panel_texts(two, "").size(), 2u);
  two.target_chips = XzPair{0.3f, 0.185f};
  EXPECT_TRUE(target_panel_texts(two, "Lance").empty());
}

// ---- built-in controls ----

TEST_F(CockpitHud, ModelPartsReplaceTheBuiltInLeverAndStick) {
  std::vector<HudInstance> built_in;
  hud_cockpit_controls(*cockpit_hud_context(world, cockpit_camera(), set, {0, 0}), built_in);
  set.cockpits["cockpit"].parts = {CockpitPart{"throttle", {}}, CockpitPart{"stick", {}}};
  std::vector<HudInstance> with_parts;
  hud_cockpit_controls(*cockpit_hud_context(world, cockpit_camera(), set, {0, 0}), with_parts);
  // Naming throttle and stick model parts drops the built-in pieces: 7 + 3 + 5 instances fewer.
  EXPECT_EQ(built_in.size(), with_parts.size() + 7 + 3 + 5);
}

// ---- the scope instrument ----

constexpr Vec4f kHostile{1.0f, 0.35f, 0.18f, 1.0f};
// The tint of a lost contact's ring, told apart from hostile pips by exact comparison.
constexpr Vec4f kLost{0.546f, 0.504f, 0.42f, 1.0f};

std::vector<HudInstance> scope_of(const sim::SimWorld& world, const CockpitSet& set) {
  std::vector<HudInstance> out;
  hud_scope_instrument(*cockpit_hud_context(world, cockpit_camera(), set, {0, 0}), out);
  return out;
}

// Matches tint exactly, so a pip dimmed by fading is found only by its scaled tint.
std::vector<HudInstance> tinted(const std::vector<HudInstance>& list, const Vec4f& tint) {
  std::vector<HudInstance> out;
  for (const HudInstance& m : list) {
    if (m.instance.tint == tint) out.push_back(m);
  }
  return out;
}

TEST_F(CockpitHud, ContactsBeyondScopeRangeSitOnTheRimWithASmallerPip) {
  // Contacts at 1000 m and 2000 m both land on the rim; the unknown-class ship is skipped, leaving
  // two pips.
  world.ships.push_back(ship("fighter", {0, 0, -1000}, 2));
  world.ships.push_back(ship("fighter", {0, 0, -2000}, 2));
  world.ships.push_back(ship("no_such_class", {0, 0, -500}, 2));  // left off the scope
  const std::vector<HudInstance> pips = tinted(scope_of(world, set), kHostile);
  ASSERT_EQ(pips.size(), 2u);
  // The rim point straight ahead: the scope centre pushed -z by the radius and lifted 0.001 above
  // the face. Pip size is 0.006 for the first pip and 0.004 for the second, in ship order.
  const Vec3f rim{0.0f, -0.37f + 0.001f, -0.56f - kScopeR};
  for (const HudInstance& m : pips) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(position(m)[k], rim[k], 1e-6);
  }
  EXPECT_NEAR(axis_length(pips[0], 0), 0.006f, 1e-7);
  EXPECT_NEAR(axis_length(pips[1], 0), 0.004f, 1e-7);
}

TEST_F(CockpitHud, HostileLostBehindCoverFadesThenLeavesARingThenGoes) {
  world.ships.push_back(ship("fighter", {0, 0, -800}, 2));
  world.time_s = 10.0;
  ASSERT_EQ(tinted(scope_of(world, set), kHostile).size(), 1u);
  // A vapour cloud at 400 m now lies between the two ships.
  world.vapour_clouds.push_back({1, {0, 0, -400}, {}, 0.0, 30.0, 50.0, 30.0});
  struct Frame {
    double t;
    float fade;  // 0: no pip
    size_t ring;
  };
  // Time points checked: at 10.2 the pip is half bright; from 10.5 through 13.3 an 8-piece ring
  // marks the lost contact; from 13.4 nothing remains.
  for (const Frame& f : {Frame{10.2, 0.5f, 0}, Frame{10.5, 0, 8}, Frame{11.4, 0, 8}, Frame{12.3, 0, 8},
                         Frame{13.3, 0, 8}, Frame{13.4, 0, 0}, Frame{13.5, 0, 0}}) {
    world.time_s = f.t;
    const std::vector<HudInstance> scope = scope_of(world, set);
    const Vec4f faded{kHostile[0] * f.fade, kHostile[1] * f.fade, kHostile[2] * f.fade, 1.0f};
    EXPECT_EQ(tinted(scope, faded).size(), f.fade > 0 ? 1u : 0u) << f.t;
    EXPECT_EQ(tinted(scope, kLost).size(), f.ring) << f.t;
  }

  // A clock jump of more than a second forgets what was seen.
  world.vapour_clouds.clear();
  // Seen clear at t = 20, then hidden at 21.2. That jump of 1.2 s exceeds a second, so no ring
  // appears and slot 1's seen count is 0.
  world.time_s = 20.0;
  scope_of(world, set);
  world.vapour_clouds.push_back({1, {0, 0, -400}, {}, 0.0, 30.0, 50.0, 30.0});
  world.time_s = 21.2;
  EXPECT_TRUE(tinted(scope_of(world, set), kLost).empty());
  EXPECT_EQ(scope_contact_memory().slots[1].seen, 0u);
}

TEST_F(CockpitHud, ReduceMotionFreezesTheStaticAndTheFlicker) {
  // Concealed: the static shows. In thin cover: hostile pips flicker.
  struct Case {
    sim::Vec3 own;
    bool concealed;
  };
  world.cover_clouds.push_back({{0, 0, 0}, 100.0, 1.0, 0});
  // Six hostiles at 300 m ahead, spread 40 m apart along x.
  for (int i = 0; i < 6; ++i) world.ships.push_back(ship("fighter", {40.0 * i, 0, -300}, 2));
  // At the origin the own ship is inside the cloud (concealed). At 70 m it sits in thin cover.
  for (const Case& k : {Case{{0, 0, 0}, true}, Case{{70, 0, 0}, false}}) {
    world.ships[0].motion.position = k.own;
    for (const bool reduce : {true, false}) {
      set_reduce_motion(reduce);
      std::set<std::string> frames;
      for (int f = 0; f < 6; ++f) {
        // Frames 0.13 s apart, so any time-driven static or flicker differs from frame to frame.
        world.time_s = 3.0 + 0.13 * f;
        std::vector<HudInstance> scope = scope_of(world, set);
        // The sweep turns whatever the setting; leave it out.
        std::erase_if(scope, [](const HudInstance& m) { return m.instance.material[3] == 0.6f; });
        frames.insert(test::dump_instances(scope, test::test_hud_meshes()));
      }
      // With reduce-motion on, all six dumps are identical; with it off, they differ.
      EXPECT_EQ(frames.size() == 1, reduce) << "concealed " << k.concealed << " reduce " << reduce;
    }
  }
}

}  // namespace
}  // namespace hud_cockpit_hud_test
}  // namespace hv::client
