/*
 * Builds the ship editor from a loaded ship, reports whether the edited ship differs from the
 * saved copy, and moves slider and hardpoint values with clamping. The setters write only into
 * `ship` and never touch `saved`, so the dirty test is a plain comparison of the two.
 */
#include "hv_sim/editor/ship_editor.hpp"

#include <algorithm>
#include <utility>

namespace hv::sim {

ShipEditor new_ship_editor(ShipDef ship) {
  ShipEditor editor;
  // The copy must come before the move, or `saved` would take a moved-from ship.
  editor.saved = ship;
  editor.ship = std::move(ship);
  return editor;
}

bool ship_editor_is_dirty(const ShipEditor& editor) { return !(editor.ship == editor.saved); }

double ship_slider_value(const ShipSliderRow& row, const ShipDef& ship) { return row.get(ship); }

void set_ship_slider(ShipEditor& editor, const ShipSliderRow& row, double value) {
  ShipDef& ship = editor.ship;
  row.set(ship, std::clamp(value, row.min, row.max));
  // A boost slower than cruising would be a brake.
  if (ship.max_speed > ship.boost_speed) {
    // Example: top speed 300 and boost dragged to 250 gives top speed 250; dragging top speed to
    // 300 over boost 250 raises boost to 300.
    if (row.field == "boost_speed")
      ship.max_speed = ship.boost_speed;
    else
      ship.boost_speed = ship.max_speed;
  }
  // Shots that hit the hull must first meet the shield.
  if (ship.shield_radius_m && ship.hit_radius_m >= *ship.shield_radius_m)
    ship.shield_radius_m = ship.hit_radius_m * kShieldGrowthOverHit;
}

void set_hardpoint_offset(ShipEditor& editor, size_t hardpoint, size_t axis, double value) {
  if (hardpoint >= editor.ship.hardpoints.size()) return;
  editor.ship.hardpoints[hardpoint].offset_m[std::min<size_t>(axis, 2)] =
      std::clamp(value, -kHardpointOffsetLimitM, kHardpointOffsetLimitM);
}

}  // namespace hv::sim
