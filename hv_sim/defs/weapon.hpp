// The weapon definition document: `WeaponDef` with its guidance and vapour records, read from one
// JSON text and held to the weapon rules by `parse_weapon_def`. The world files weapons by `id`;
// ship hardpoints, missile racks, capital turrets and loadout parts name them by that id.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hv_json/tag.hpp"
#include "hv_sim/defs/error.hpp"

namespace hv::sim {

enum class DamageType : uint8_t { laser = 0, ion = 1, kinetic = 2 };
std::span<const std::string_view> json_names(hv::json::Tag<DamageType>);

// The seeker of a guided weapon (a missile).
struct Guidance {
  double lock_time_s = 0.0;
  double lock_range_m = 0.0;
  double lock_min_range_m = 0.0;
  double lock_cone_deg = 0.0;
  double seeker_cone_deg = 0.0;
  double turn_rate_dps = 0.0;

  bool operator==(const Guidance&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<Guidance>);

// The cloud a cloud weapon leaves: how far it reaches and how long it blinds sensors and sight.
struct Vapour {
  double radius_m = 0.0;
  double sensor_s = 0.0;
  double sight_s = 0.0;

  bool operator==(const Vapour&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<Vapour>);

// One weapon. Members are in the document's key order and default to what an absent key reads as.
struct WeaponDef {
  uint32_t schema_version = 1;
  std::string id;  // key of the world's weapon table
  std::string name;
  DamageType damage_type = DamageType::laser;
  double damage = 0.0;
  double shield_multiplier = 0.0;
  double hull_multiplier = 0.0;
  double projectile_speed = 0.0;
  double lifetime_s = 0.0;
  double fire_interval_s = 0.0;  // for a burst gun, between bursts
  double spread_deg = 0.0;
  double energy_per_shot = 1.0;
  std::optional<Guidance> guidance;  // present: a guided weapon
  double capital_multiplier = 1.0;
  double blast_radius_m = 0.0;    // above 0: a bomb
  std::optional<Vapour> vapour;   // present: a cloud weapon
  double spin_up_s = 0.0;         // above 0 makes the weapon a rotary gun
  double spin_down_s = 0.0;
  double start_interval_s = 0.0;  // a rotary gun's fire interval when it starts firing
  double heat_per_shot = 0.0;
  double heat_cool_per_s = 0.0;
  double overheat_lockout_s = 0.0;
  double spin_turn_scale = 1.0;   // turn rate left to the ship with the gun at full spin, above 0 and at most 1
  uint32_t burst_shots = 0;       // 2 or more makes the weapon a burst gun
  double burst_gap_s = 0.0;
  uint32_t tracer_every = 0;

  bool operator==(const WeaponDef&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<WeaponDef>);


// Reads one weapon document (object or array form, only white space after it) and checks the
// weapon rules in their fixed order; the first broken rule is the error.
std::expected<WeaponDef, WeaponDefError> parse_weapon_def(std::string_view text);

// What a missile rack may carry and what suits a slot: guided (`guidance`), a bomb (a blast
// radius above 0), a cloud weapon (`vapour`); a rack weapon is guided or a bomb.
inline bool is_guided(const WeaponDef& w) { return w.guidance.has_value(); }
inline bool is_bomb(const WeaponDef& w) { return w.blast_radius_m > 0.0; }
inline bool is_cloud_weapon(const WeaponDef& w) { return w.vapour.has_value(); }
inline bool is_rack_weapon(const WeaponDef& w) { return is_guided(w) || is_bomb(w); }

}  // namespace hv::sim
