/*
 * Reads a cockpit's instrument layout from a parsed JSON value into `CockpitInstruments`, with
 * each failure naming the place path of the offending field. `parse_instruments` first checks the
 * top-level keys and takes the `dials`, `scope` and `bars` sub-objects. `unfold_slots` then builds
 * a flat copy of the bars in which every slot written as an object is replaced by its `at` pair,
 * so the ordinary pair readers can read every slot the same way. What only a slot object can carry
 * (scale, rows, pips, chips) is read afterwards from the bars as written. Panel planes, for the
 * bars as a whole, for single slots and for the scope, become 4×4 matrices through `basis`.
 */
#include "hv_client/mesh/instruments.hpp"
#include "hv_client/mesh/readers.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "hv_client/mesh/vec3f.hpp"

namespace hv::client {

namespace {

using json::Value;

// Places are built from their parts, as the readers build theirs.
constexpr std::string_view kPlace = "instruments";
const std::string kDials = field_place(kPlace, "dials");
const std::string kScope = field_place(kPlace, "scope");
const std::string kBars = field_place(kPlace, "bars");

// The seven bar slots in their order; a slot may be written [x, z] or as an object around `at`.
constexpr std::array<std::string_view, 7> kSlots = {"shield", "hull", "guns", "boost", "energy", "power", "target"};

// Only power and target allow `scale`. Of the other keys (pips, rows, chips), only target allows
// any.
bool slot_allows(std::string_view slot, std::string_view key) {
  if (key == "scale") return slot == "power" || slot == "target";
  return slot == "target";  // pips, rows, chips
}

// The unit vector of `up` with its part along `normal` removed, or the parallel failure at `up_place`.
MeshResult<Vec3f> across_normal(const MeshReadContext& ctx, const Vec3f& normal, const Vec3f& up,
                                std::string_view up_place) {
  // Removes the part of `up` along `normal` and normalises the rest. A length under 0.001, or NaN,
  // fails at `up_place`.
  const Vec3f u = v3::sub(up, v3::scale(normal, v3::dot(normal, up)));
  const float length = std::sqrt(v3::dot(u, u));
  if (!(length >= 0.001f)) return mesh_fail(ctx, up_place, "must not be parallel to the normal");
  return Vec3f{u[0] / length, u[1] / length, u[2] / length};
}

// Columns (right, 0), (normal, 0), (-v, 0), (origin, 1): a panel point (a, b, c) lands at
// origin + a right + b normal - c v.
PanelMatrix basis(const Vec3f& normal, const Vec3f& v, const Vec3f& origin) {
  // For example, normal (0, 1, 0) and v (0, 0, −1) give right = (1, 0, 0) and a third column of
  // (0, 0, 1).
  const Vec3f right = v3::cross(v, normal);
  return {right[0],  right[1],  right[2],  0.0f, normal[0], normal[1], normal[2], 0.0f,
          -v[0],     -v[1],     -v[2],     0.0f, origin[0], origin[1], origin[2], 1.0f};
}

MeshResult<PanelMatrix> read_panel_plane(const MeshReadContext& ctx, const Value& value, std::string_view place) {
  // The plane object may hold only origin, normal and up. Its `up` is reduced to v before the
  // matrix is built.
  auto checked = check_object_fields(ctx, value, place, {"origin", "normal", "up"});
  if (!checked) return std::unexpected(std::move(checked.error()));
  Vec3f origin{}, normal{}, up{}, v{};
  HV_READ(origin, read_eye_point_field(ctx, value, place, "origin"));
  HV_READ(normal, read_direction_field(ctx, value, place, "normal"));
  HV_READ(up, read_direction_field(ctx, value, place, "up"));
  HV_READ(v, across_normal(ctx, normal, up, field_place(place, "up")));
  return basis(normal, v, origin);
}

MeshResult<std::optional<PanelMatrix>> read_scope_frame(const MeshReadContext& ctx, const Value& scope) {
  // With no `normal` there is no frame; an `up` without a `normal` is an error. When only `normal`
  // is given, `up` defaults to (0, 0, −1). The frame's origin is zero, because the scope's centre
  // is read on its own.
  const bool has_normal = scope.find("normal") != nullptr;
  const bool has_up = scope.find("up") != nullptr;
  const std::string up_place = field_place(kScope, "up");
  if (!has_normal) {
    if (has_up) return mesh_fail(ctx, up_place, "needs a `normal`");
    return std::optional<PanelMatrix>{};
  }
  Vec3f normal{}, v{};
  Vec3f up{0.0f, 0.0f, -1.0f};
  HV_READ(normal, read_direction_field(ctx, scope, kScope, "normal"));
  if (has_up) HV_READ(up, read_direction_field(ctx, scope, kScope, "up"));
  HV_READ(v, across_normal(ctx, normal, up, up_place));
  return std::optional<PanelMatrix>{basis(normal, v, {0.0f, 0.0f, 0.0f})};
}

// Step 3 of the read: each slot written as an object is checked, its `length` and `plane` kept,
// and its `at` put in its place in a copy of the bars, so that later steps read every slot as a pair.
MeshResult<Value> unfold_slots(const MeshReadContext& ctx, const Value& bars, CockpitInstruments& out) {
  // `replaced` points into `bars`. A slot written as a plain pair is left for the pair readers.
  // Its `length` (0.01 to 2) and `plane` are stored under the slot's name, and `at` is required.
  std::vector<std::pair<std::string_view, const Value*>> replaced;
  for (const std::string_view slot : kSlots) {
    const Value* slot_value = bars.find(slot);
    if (slot_value == nullptr || slot_value->as_object() == nullptr) continue;
    const std::string at = field_place(kBars, slot);
    auto checked = check_object_fields(ctx, *slot_value, at, {"at", "plane", "length", "scale", "pips", "rows", "chips"});
    if (!checked) return std::unexpected(std::move(checked.error()));
    for (const std::string_view key : {"scale", "pips", "rows", "chips"}) {
      if (slot_value->find(key) != nullptr && !slot_allows(slot, key)) {
        return mesh_fail(ctx, field_place(at, key), "this slot does not have this");
      }
    }
    if (slot_value->find("length") != nullptr) {
      float length = 0.0f;
      HV_READ(length, read_number_field(ctx, *slot_value, at, "length", 0.01f, 2.0f));
      out.bar_lengths.insert_or_assign(std::string(slot), length);
    }
    if (const Value* plane = slot_value->find("plane")) {
      PanelMatrix m{};
      HV_READ(m, read_panel_plane(ctx, *plane, field_place(at, "plane")));
      out.bar_planes.insert_or_assign(std::string(slot), m);
    }
    const Value* at_value = nullptr;
    HV_READ(at_value, require_field(ctx, *slot_value, at, "at"));
    replaced.emplace_back(slot, at_value);
  }
  Value::Object copy;
  // Copies every bars entry in its order, with each object slot swapped for its `at`. Everything
  // else, such as thickness and plane, goes through unchanged.
  for (const Value::Entry& e : *bars.as_object()) {
    const Value* value = &e.second;
    for (const auto& [slot, at_value] : replaced) {
      if (e.first.view() == slot) value = at_value;
    }
    copy.emplace_back(std::string(e.first.view()), *value);
  }
  return Value(std::move(copy));
}

// Step 8: what only a slot object can say, read from the bars as written.
MeshResult<void> read_slot_extras(const MeshReadContext& ctx, const Value& bars, CockpitInstruments& out) {
  // A target or power written as a pair is treated as absent here. Both scales lie between 0.1 and
  // 2 and default to 1.
  const Value* target = bars.find("target");
  if (target != nullptr && target->as_object() == nullptr) target = nullptr;
  const Value* power = bars.find("power");
  if (power != nullptr && power->as_object() == nullptr) power = nullptr;
  const std::string target_at = field_place(kBars, "target");
  const std::string power_at = field_place(kBars, "power");
  if (target != nullptr) HV_READ(out.target_scale, read_optional_number_field(ctx, *target, target_at, "scale", 0.1f, 2.0f, 1.0f));
  if (power != nullptr) HV_READ(out.power_scale, read_optional_number_field(ctx, *power, power_at, "scale", 0.1f, 2.0f, 1.0f));
  if (target != nullptr) {
    if (target->find("rows") != nullptr) {
      float rows = 0.0f;
      HV_READ(rows, read_number_field(ctx, *target, target_at, "rows", 2.0f, 4.0f));
      // `rows` is read within 2 to 4, then must be exactly 2 or 4, so 3 fails.
      if (rows != 2.0f && rows != 4.0f) return mesh_fail(ctx, field_place(target_at, "rows"), "must be 2 or 4");
      out.target_rows = static_cast<uint8_t>(rows);
    }
    HV_READ(out.target_pips, read_optional_xz_field(ctx, *target, target_at, "pips"));
    HV_READ(out.target_chips, read_optional_xz_field(ctx, *target, target_at, "chips"));
  }
  return {};
}

MeshResult<HudClearBox> read_hud_clear(const MeshReadContext& ctx, const Value& value) {
  const std::string at = field_place(kPlace, "hud_clear");
  auto checked = check_object_fields(ctx, value, at, {"min", "max"});
  if (!checked) return std::unexpected(std::move(checked.error()));
  HudClearBox box;
  HV_READ(box.min, read_eye_point_field(ctx, value, at, "min"));
  HV_READ(box.max, read_eye_point_field(ctx, value, at, "max"));
  // Equal bounds on an axis are allowed. Only `min` above `max` fails.
  for (size_t k = 0; k < 3; ++k) {
    if (box.min[k] > box.max[k]) return mesh_fail(ctx, at, "`min` must not exceed `max` on any axis");
  }
  return box;
}

}  // namespace

MeshResult<CockpitInstruments> parse_instruments(const MeshReadContext& ctx, const Value& value) {
  auto checked = check_object_fields(
      ctx, value, kPlace, {"dials", "scope", "bars", "throttle_lever", "weapon_lamp", "score_lamps", "hud_clear"});
  if (!checked) return std::unexpected(std::move(checked.error()));
  const Value* dials = nullptr;
  const Value* scope = nullptr;
  const Value* bars = nullptr;
  HV_READ(dials, read_sub_object(ctx, value, kPlace, "dials", {"radius", "speed", "throttle", "normal", "baked_face"}));
  HV_READ(scope, read_sub_object(ctx, value, kPlace, "scope", {"centre", "radius", "normal", "up"}));
  HV_READ(bars, read_sub_object(ctx, value, kPlace, "bars",
                                {"length", "track_y", "fill_y", "shield", "hull", "guns", "boost", "energy", "power",
                                 "target", "plane", "thickness", "shield_well"}));

  CockpitInstruments out;
  Value flat;
  // Must come before any read from `flat`. Slot lengths and planes land in `out` here.
  HV_READ(flat, unfold_slots(ctx, *bars, out));
  // Read before `shield_well`, whose default is the thickness. With a thickness of 0.03 and no
  // well given, the well is 0.03.
  HV_READ(out.thickness, read_optional_number_field(ctx, flat, kBars, "thickness", 0.004f, 0.1f, 0.045f));

  HV_READ(out.dial_radius, read_number_field(ctx, *dials, kDials, "radius", 0.005f, 0.5f));
  HV_READ(out.speed_dial, read_eye_point_field(ctx, *dials, kDials, "speed"));
  HV_READ(out.throttle_dial, read_eye_point_field(ctx, *dials, kDials, "throttle"));

  HV_READ(out.scope_centre, read_eye_point_field(ctx, *scope, kScope, "centre"));
  HV_READ(out.scope_radius, read_number_field(ctx, *scope, kScope, "radius", 0.01f, 1.0f));
  HV_READ(out.scope_frame, read_scope_frame(ctx, *scope));

  HV_READ(out.bar_length, read_number_field(ctx, flat, kBars, "length", 0.01f, 2.0f));
  HV_READ(out.track_y, read_number_field(ctx, flat, kBars, "track_y", -5.0f, 5.0f));
  HV_READ(out.fill_y, read_number_field(ctx, flat, kBars, "fill_y", -5.0f, 5.0f));
  HV_READ(out.shield_well, read_optional_number_field(ctx, flat, kBars, "shield_well", 0.004f, 0.2f, out.thickness));
  HV_READ(out.shield, read_xz_field(ctx, flat, kBars, "shield"));
  HV_READ(out.hull, read_xz_field(ctx, flat, kBars, "hull"));
  HV_READ(out.guns, read_optional_xz_field(ctx, flat, kBars, "guns"));
  HV_READ(out.boost, read_xz_field(ctx, flat, kBars, "boost"));
  HV_READ(out.energy, read_optional_xz_field(ctx, flat, kBars, "energy"));
  HV_READ(out.power, read_optional_xz_field(ctx, flat, kBars, "power"));
  HV_READ(out.target, read_optional_xz_field(ctx, flat, kBars, "target"));
  // This is the bars' own plane. Slot planes have already gone to `bar_planes`.
  if (const Value* plane = flat.find("plane")) {
    HV_READ(out.bars_plane, read_panel_plane(ctx, *plane, field_place(kBars, "plane")));
  }
  // Reads the original bars, since `flat` has lost the slot objects.
  auto extras = read_slot_extras(ctx, *bars, out);
  if (!extras) return std::unexpected(std::move(extras.error()));

  HV_READ(out.throttle_lever, read_eye_point_field(ctx, value, kPlace, "throttle_lever"));
  HV_READ(out.weapon_lamp, read_eye_point_field(ctx, value, kPlace, "weapon_lamp"));
  HV_READ(out.score_lamps, read_eye_point_field(ctx, value, kPlace, "score_lamps"));

  // A `baked_face` that is not a bool counts as false instead of failing.
  if (const Value* baked = dials->find("baked_face")) out.baked_face = baked->as_bool().value_or(false);
  if (dials->find("normal") != nullptr) HV_READ(out.dials_normal, read_direction_field(ctx, *dials, kDials, "normal"));

  // When `hud_clear` is absent, `out.hud_clear` keeps its default.
  if (const Value* clear = value.find("hud_clear")) HV_READ(out.hud_clear, read_hud_clear(ctx, *clear));
  return out;
}

MeshResult<CockpitInstruments> read_cockpit_instruments(std::string_view name, const Value& value) {
  // A fresh context carrying only the given name.
  MeshReadContext ctx;
  ctx.name = std::string(name);
  return parse_instruments(ctx, value);
}


}  // namespace hv::client
