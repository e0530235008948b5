// The ship editor's model: one `ShipDef` under edit and the copy last loaded or saved. Sliders set
// the handling, defence and size fields through rows that name the field, its range and its step;
// the setter clamps to the range and keeps two pairs of fields consistent. There is no undo.
#pragma once

#include <cstddef>
#include <string_view>

#include "hv_sim/defs/ship.hpp"

namespace hv::sim {

struct ShipEditor {
  ShipDef ship;   // the ship being edited
  ShipDef saved;  // the ship as last loaded or saved
};

// One slider of the ship editor: the `ShipDef` field it moves, read and written through `get` and
// `set`, and its range and step. `set` stores into that field and nothing else.
struct ShipSliderRow {
  std::string_view field;
  double (*get)(const ShipDef&) = nullptr;
  void (*set)(ShipDef&, double) = nullptr;
  double min = 0.0;
  double max = 0.0;
  double step = 0.0;
};

// The row of a `ShipDef` member.
template <double ShipDef::* Field>
constexpr ShipSliderRow ship_slider_row(std::string_view field, double min, double max, double step) {
  return ShipSliderRow{field, [](const ShipDef& ship) { return ship.*Field; },
                       [](ShipDef& ship, double v) { ship.*Field = v; }, min, max, step};
}

// Hardpoints stay within this many metres of the ship's origin on every axis.
inline constexpr double kHardpointOffsetLimitM = 5000.0;
// A shield bubble that the hull outgrows is widened to this much of the hit radius.
inline constexpr double kShieldGrowthOverHit = 1.5;

ShipEditor new_ship_editor(ShipDef ship);

// The edited ship differs from the saved copy (every field, numbers compared exactly).
bool ship_editor_is_dirty(const ShipEditor& editor);

double ship_slider_value(const ShipSliderRow& row, const ShipDef& ship);

// Stores `value` clamped to the row's range (the step is the screen's business), then keeps the
// boost speed at or above the top speed (the field just moved wins) and the shield bubble, where
// the ship has one, wider than the hit radius.
void set_ship_slider(ShipEditor& editor, const ShipSliderRow& row, double value);

// One coordinate of a hardpoint's offset, clamped to +-5000 m: axis 0 is x, 1 is y, any other z.
// An index past the hardpoints changes nothing.
void set_hardpoint_offset(ShipEditor& editor, size_t hardpoint, size_t axis, double value);

}  // namespace hv::sim
