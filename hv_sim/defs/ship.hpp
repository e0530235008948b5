// The ship definition document: `ShipDef`, its seven small sub-records, and the text form the
// asset editor saves. Every record is described once by a field table in ship.cpp, from which
// reading (object and array form) and writing both follow.
//
// Members default to what an absent key reads as; required keys start at zero or empty and must
// be given. Equality is field by field: NaN equals nothing, -0.0 equals 0.0, `slots` compares as
// an ordered map. The editor saves a ship only when its written text reads back equal.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_json/ids.hpp"
#include "hv_json/tag.hpp"
#include "hv_sim/defs/error.hpp"
#include "hv_sim/defs/capital.hpp"

namespace hv::sim {

using hv::json::ShipClass;

// One capsule of a hit or collision shape: the segment a..b swept by a sphere of radius_m.
struct HitCapsule {
  std::array<double, 3> a{};
  std::array<double, 3> b{};
  double radius_m = 0.0;

  bool operator==(const HitCapsule&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<HitCapsule>);

// One gun mount.
struct HardpointDef {
  std::string weapon;  // weapon definition id
  std::array<double, 3> offset_m{};

  bool operator==(const HardpointDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<HardpointDef>);

struct EngineSound {
  double pitch = 1.0;
  double volume = 1.0;

  bool operator==(const EngineSound&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<EngineSound>);

struct ChaffDef {
  uint32_t count = 0;
  double cooldown_s = 0.0;
  double cloud_s = 0.0;
  double decoy_min_m = 0.0;
  std::array<double, 3> offset_m{};

  bool operator==(const ChaffDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<ChaffDef>);

struct MissileRack {
  std::string weapon;  // weapon definition id (a missile, bomb or cloud weapon)
  uint32_t count = 0;
  std::array<double, 3> offset_m{};

  bool operator==(const MissileRack&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<MissileRack>);

// How the ship answers a collision. Every field has a default, so `{}` is the default response.
struct CollisionDef {
  double graze_angle_deg = 20.0;
  double graze_max_closing_ms = 12.0;
  double shield_damage_frac_per_ms = 0.002;
  double shield_damage_frac_cap = 0.25;
  double shield_restitution = 0.6;
  double hull_damage_per_ms = 0.4;
  double hull_restitution = 0.1;
  double ski_suction_ms2 = 25.0;
  double ski_band_m = 3.0;
  double immunity_s = 0.5;

  bool operator==(const CollisionDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<CollisionDef>);

// The pilot's pod that leaves the ship when it is destroyed.
struct EjectDef {
  std::array<double, 3> dir{};
  double speed_ms = 0.0;
  double spin = 0.0;
  double mass_t = 0.0;
  std::optional<std::string> pod;  // mesh name of the pod

  bool operator==(const EjectDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<EjectDef>);

// One ship type. The members are in the document's key order; `ship_class` is the key "class" and
// `operator_name` the key "operator" (both C++ keywords).
struct ShipDef {
  // Identity and size.
  uint32_t schema_version = 1;
  std::string id;
  std::string name;
  ShipClass ship_class = ShipClass::fighter;
  double length_m = 0.0;

  // Speed, boost and drift.
  double max_speed = 0.0;
  double boost_speed = 0.0;
  double boost_duration_s = 0.0;
  double boost_cooldown_s = 0.0;
  std::optional<double> boost_acceleration;
  std::optional<double> boost_alignment_time_s;
  double boost_turn_scale = 1.0;
  double drift_turn_scale = 0.0;
  double drift_min_speed = 0.0;
  double drift_alignment_s = 3.0;
  double drift_drag = 25.0;
  double drift_speed_floor = 0.0;
  double drift_cost_per_s = 0.75;
  double slow_turn_scale = 1.0;

  // Acceleration and turning.
  double acceleration = 0.0;
  double brake_decel = 0.0;
  double pitch_rate_dps = 0.0;
  double yaw_rate_dps = 0.0;
  double roll_rate_dps = 0.0;
  double angular_response_s = 0.0;
  double angular_accel_dps2 = 0.0;
  double alignment_time_s = 0.0;

  // Shields and hull.
  double max_shield = 0.0;
  double max_hull = 0.0;
  double shield_regen_per_s = 0.0;
  double shield_regen_delay_s = 0.0;
  double shield_restart_frac = 0.25;
  double shield_restart_boost = 1.0;
  double shield_transfer_per_s = 25.0;

  // Capacitor. Refill times from empty to full, one per weapons power level 0 to 4.
  double capacitor = 60.0;
  double capacitor_regen_delay_s = 0.25;
  double capacitor_resume_frac = 1.0;
  std::array<double, 5> capacitor_refill_s = {10.0, 7.0, 5.0, 3.5, 2.5};

  // Hit shape, shield bubble and guns.
  double hit_radius_m = 0.0;
  std::vector<HitCapsule> hull_capsules;
  std::vector<HitCapsule> shield_capsules;
  std::vector<HitCapsule> collision_capsules;
  std::optional<double> shield_radius_m;
  double convergence_m = 150.0;
  std::optional<std::array<double, 3>> eye_m;
  std::vector<HardpointDef> hardpoints;

  // Meshes, sound, ejection and collision.
  std::optional<std::string> mesh;
  std::optional<std::string> cockpit;
  std::optional<std::string> canopy;
  EngineSound engine;
  std::optional<std::string> operator_name;
  std::optional<EjectDef> eject;
  CollisionDef collision;

  // Slots, missiles, chaff and capital part.
  std::map<std::string, std::vector<std::string>> slots;  // slot name -> offered part ids
  std::optional<MissileRack> missiles;
  std::optional<ChaffDef> chaff;
  std::optional<CapitalDef> capital;

  bool operator==(const ShipDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<ShipDef>);

// Reads a whole ship document (object or array form; only white space may follow). No value rule
// is checked here: the failure is the reader's message with " at line L column C".
std::expected<ShipDef, std::string> read_ship_def_document(std::string_view text);

// The document text of a ship: two-space indent, keys in declaration order, one final line feed.
// It cannot fail. A number that is not finite is written as null, which then does not read back.
std::string write_ship_def(const ShipDef& ship);


// Reads one ship document and holds it to the ship rules; the first broken rule is the error.
std::expected<ShipDef, ShipDefError> parse_ship_def(std::string_view text);

// The ship rules, in their fixed order, on a ship already read (the editor checks its edits with
// this too). A capital extension that breaks a capital rule also sends that rule's message to the
// definition notice sink (notice.hpp), control characters escaped, since the error itself only
// says "see the line above".
std::expected<void, ShipDefError> validate_ship_def(const ShipDef& ship);

}  // namespace hv::sim
