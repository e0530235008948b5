// The ship editing model: the slider setter's clamp and its two couplings (boost against top
// speed, shield bubble against hit radius), hardpoint offsets and the dirty test.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string_view>

#include "hv_sim/editor/ship_editor.hpp"

namespace hv::sim {
namespace editor_ship_editor_test {
namespace {

// Rows as the screen's table has them for these fields.
constexpr ShipSliderRow kMaxSpeed = ship_slider_row<&ShipDef::max_speed>("max_speed", 10.0, 400.0, 1.0);
constexpr ShipSliderRow kBoostSpeed = ship_slider_row<&ShipDef::boost_speed>("boost_speed", 10.0, 600.0, 1.0);
constexpr ShipSliderRow kAcceleration = ship_slider_row<&ShipDef::acceleration>("acceleration", 5.0, 600.0, 1.0);
constexpr ShipSliderRow kHitRadius = ship_slider_row<&ShipDef::hit_radius_m>("hit_radius_m", 1.0, 500.0, 0.5);

// Hit radius 5 and two hardpoints at known offsets give fixed starting values for the coupling and
// axis tests.
ShipDef ship_with(double max_speed, double boost_speed, std::optional<double> shield_radius_m) {
  ShipDef s;
  s.id = "test";
  s.max_speed = max_speed;
  s.boost_speed = boost_speed;
  s.hit_radius_m = 5.0;
  s.shield_radius_m = shield_radius_m;
  s.hardpoints = {HardpointDef{"pulse", {1.0, 2.0, 3.0}}, HardpointDef{"laser", {-1.0, 2.0, 3.0}}};
  return s;
}

}  // namespace

TEST(ShipEditor, SliderValuesAreClampedToTheRowRange) {
  ShipEditor e = new_ship_editor(ship_with(100.0, 600.0, std::nullopt));
  // Above the maximum of 400 clamps down to 400; a huge negative clamps up to the minimum of 10.
  set_ship_slider(e, kMaxSpeed, 500.0);
  EXPECT_EQ(e.ship.max_speed, 400.0);
  set_ship_slider(e, kMaxSpeed, -1e300);
  EXPECT_EQ(e.ship.max_speed, 10.0);
  set_ship_slider(e, kAcceleration, 42.5);  // the step is the screen's: a value between steps stays
  EXPECT_EQ(ship_slider_value(kAcceleration, e.ship), 42.5);
}

TEST(ShipEditor, BoostNeverStaysBelowTopSpeedAndTheMovedFieldWins) {
  struct Case {
    const char* what;
    double max_speed, boost_speed;
    const ShipSliderRow* row;
    double value;
    double want_max, want_boost;
  };
  // After any slider change boost is at least top speed. The moved field keeps its value and the
  // other follows: boost set to 200 under top 300 pulls top down to 200. Boost 1 is first clamped
  // to 10, and then top follows to 10. When neither was moved, boost rises to top.
  const Case cases[] = {
      // An unrelated field still mends a ship that broke the rule before.
      {"acceleration", 300.0, 250.0, &kAcceleration, 77.0, 300.0, 300.0},
      {"boost below top", 300.0, 400.0, &kBoostSpeed, 200.0, 200.0, 200.0},
      {"top above boost", 300.0, 320.0, &kMaxSpeed, 350.0, 350.0, 350.0},
      {"top below boost", 300.0, 320.0, &kMaxSpeed, 150.0, 150.0, 320.0},
      {"boost clamped, then top follows", 300.0, 400.0, &kBoostSpeed, 1.0, 10.0, 10.0},
  };
  for (const Case& c : cases) {
    ShipEditor e = new_ship_editor(ship_with(c.max_speed, c.boost_speed, std::nullopt));
    set_ship_slider(e, *c.row, c.value);
    EXPECT_EQ(e.ship.max_speed, c.want_max) << c.what;
    EXPECT_EQ(e.ship.boost_speed, c.want_boost) << c.what;
  }
}

// A hit radius at or past the shield radius makes the shield 1.5 times the new hit radius (25
// gives 37.5, 37.5 gives 56.25). A smaller hit radius leaves the shield alone.
TEST(ShipEditor, AShieldBubbleGrowsPastTheHitRadius) {
  ShipEditor e = new_ship_editor(ship_with(100.0, 200.0, 20.0));
  set_ship_slider(e, kHitRadius, 15.0);
  EXPECT_EQ(e.ship.shield_radius_m, 20.0);
  set_ship_slider(e, kHitRadius, 25.0);
  EXPECT_EQ(e.ship.shield_radius_m, 37.5);
  set_ship_slider(e, kHitRadius, 37.5);  // equal is too small as well
  EXPECT_EQ(e.ship.shield_radius_m, 56.25);

  ShipEditor bare = new_ship_editor(ship_with(100.0, 200.0, std::nullopt));
  set_ship_slider(bare, kHitRadius, 400.0);
  // A ship without a shield gets none from a large hit radius.
  EXPECT_EQ(bare.ship.shield_radius_m, std::nullopt);
}

TEST(ShipEditor, HardpointOffsetsClampAndPickTheirAxis) {
  ShipEditor e = new_ship_editor(ship_with(100.0, 200.0, std::nullopt));
  // Offsets clamp to ±5000; axis 0 is x, axis 1 is y.
  set_hardpoint_offset(e, 0, 0, 7000.0);
  set_hardpoint_offset(e, 0, 1, -7000.0);
  set_hardpoint_offset(e, 1, 5, 9.5);  // any axis past y is z
  EXPECT_EQ(e.ship.hardpoints[0].offset_m, (std::array<double, 3>{5000.0, -5000.0, 3.0}));
  EXPECT_EQ(e.ship.hardpoints[1].offset_m, (std::array<double, 3>{-1.0, 2.0, 9.5}));
  const ShipDef before = e.ship;
  // Index 2 is past the two hardpoints, so the call changes nothing.
  set_hardpoint_offset(e, 2, 0, 1.0);
  EXPECT_EQ(e.ship, before);
}

TEST(ShipEditor, DirtyOnlyWhenAFieldChanged) {
  ShipEditor e = new_ship_editor(ship_with(100.0, 200.0, 20.0));
  EXPECT_FALSE(ship_editor_is_dirty(e));
  // Dirty compares the ship with its starting values, not whether a setter ran, so setting equal
  // values leaves it clean.
  set_ship_slider(e, kMaxSpeed, 100.0);
  set_ship_slider(e, kHitRadius, 5.0);
  set_hardpoint_offset(e, 0, 2, 3.0);
  EXPECT_FALSE(ship_editor_is_dirty(e));
  set_hardpoint_offset(e, 0, 2, -0.0);
  EXPECT_TRUE(ship_editor_is_dirty(e));
  // Setting the original 3.0 back makes it clean again.
  set_hardpoint_offset(e, 0, 2, 3.0);
  EXPECT_FALSE(ship_editor_is_dirty(e));
  set_ship_slider(e, kAcceleration, 6.0);
  EXPECT_TRUE(ship_editor_is_dirty(e));
}

}  // namespace editor_ship_editor_test
}  // namespace hv::sim
