// The ship editor's slider table: its order, that every row moves the field it names and clamps to
// its range, and the hardpoint labels.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "hv_client/editor_ui/ship_sliders.hpp"
#include "hv_json/value.hpp"
#include "hv_sim/defs/ship.hpp"

namespace hv::client {
namespace editor_ui_ship_sliders_test {
namespace {

using hv::sim::ShipDef;

// A ship inside every row's range that keeps both coupling rules with room to spare.
ShipDef roomy_ship() {
  ShipDef s;
  s.id = "roomy";
  for (const hv::sim::ShipSliderRow& row : ship_slider_table()) row.set(s, (row.min + row.max) / 2);
  s.max_speed = 100.0;
  s.boost_speed = 500.0;
  return s;
}

hv::json::Value document_of(const ShipDef& ship) {
  auto value = hv::json::parse_value(hv::sim::write_ship_def(ship));
  EXPECT_TRUE(value.has_value());
  return value ? *value : hv::json::Value();
}

}  // namespace

TEST(ShipSliderTable, RowsComeInTheScreensOrder) {
  std::vector<std::string_view> fields;
  for (const auto& row : ship_slider_table()) fields.push_back(row.field);
  const std::vector<std::string_view> expected = {
      "length_m",       "max_speed",      "boost_speed",        "boost_duration_s",     "boost_cooldown_s",
      "acceleration",   "brake_decel",    "pitch_rate_dps",     "yaw_rate_dps",         "roll_rate_dps",
      "max_shield",     "max_hull",       "shield_regen_per_s", "shield_regen_delay_s", "hit_radius_m",
      "convergence_m"};
  EXPECT_EQ(fields, expected);
}

TEST(ShipSliderTable, EachRowMovesTheFieldItNamesWithinItsRange) {
  for (const auto& row : ship_slider_table()) {
    ASSERT_LT(row.min, row.max) << row.field;
    ASSERT_GT(row.step, 0.0) << row.field;
    for (double beyond : {row.max + 1e6, row.min - 1e6}) {
      hv::sim::ShipEditor e = hv::sim::new_ship_editor(roomy_ship());
      hv::sim::set_ship_slider(e, row, beyond);
      const double want = beyond > row.max ? row.max : row.min;
      EXPECT_EQ(hv::sim::ship_slider_value(row, e.ship), want) << row.field;
      // In the written document only the member of that name has changed, but for boost pushed
      // under top speed, which drags top speed down.
      const hv::json::Value before = document_of(e.saved);
      const hv::json::Value after = document_of(e.ship);
      for (const auto& other : ship_slider_table()) {
        const bool moved =
            other.field == row.field || (row.field == "boost_speed" && other.field == "max_speed" && beyond < row.min);
        ASSERT_NE(before.find(other.field), nullptr) << other.field;
        EXPECT_EQ(*before.find(other.field) == *after.find(other.field), !moved) << row.field << " / " << other.field;
      }
    }
  }
}

TEST(ShipSliderTable, TopSpeedStopsAt400) {
  hv::sim::ShipEditor e = hv::sim::new_ship_editor(roomy_ship());
  hv::sim::set_ship_slider(e, ship_slider_table()[1], 500.0);
  EXPECT_EQ(e.ship.max_speed, 400.0);
  EXPECT_EQ(e.ship.boost_speed, 500.0);
}

TEST(HardpointLabels, NumberFromOneWithTheWeapon) {
  const std::vector<hv::sim::HardpointDef> hardpoints = {{"pulse_cannon", {}}, {"ion_lance", {1.0, 2.0, 3.0}}, {"", {}}};
  EXPECT_EQ(hardpoint_labels(hardpoints), (std::vector<std::string>{"1: pulse_cannon", "2: ion_lance", "3: "}));
  EXPECT_TRUE(hardpoint_labels({}).empty());
}

}  // namespace editor_ui_ship_sliders_test
}  // namespace hv::client
