/*
 * Gives each ship record its field table and builds the two ship document entry points on top of
 * them. Each json_record builds its RecordSpec once, as a function-local static, on the first call
 * and returns that same object afterwards. The hv_json reader and writer both walk these tables: a
 * field marked required must appear in a document, and any other field keeps its member default
 * when absent. Nothing here checks values; validate_ship_def does that.
 */
#include "hv_sim/defs/ship.hpp"

#include "hv_json/record.hpp"

namespace hv::sim {

using hv::json::field;
using hv::json::RecordSpec;
using hv::json::Tag;

// All three keys are required, so a capsule never gets its ends or its radius from defaults.
const RecordSpec& json_record(Tag<HitCapsule>) {
  // A capsule may carry keys of its own for the tools that draw shapes (a label, a colour): they
  // are read past with their values rather than refused. No other record does this.
  static const RecordSpec spec("HitCapsule",
                               {
                                   field<&HitCapsule::a>("a").required(),
                                   field<&HitCapsule::b>("b").required(),
                                   field<&HitCapsule::radius_m>("radius_m").required(),
                               },
                               RecordSpec::Options{.skip_unknown = true});
  return spec;
}

// Both keys are required: reading refuses a gun mount that lacks a weapon id or an offset.
const RecordSpec& json_record(Tag<HardpointDef>) {
  static const RecordSpec spec("HardpointDef", {
      field<&HardpointDef::weapon>("weapon").required(),
      field<&HardpointDef::offset_m>("offset_m").required(),
  });
  return spec;
}

// Both keys may be left out, and then they keep the struct's 1.0.
const RecordSpec& json_record(Tag<EngineSound>) {
  static const RecordSpec spec("EngineSound", {
      field<&EngineSound::pitch>("pitch"),
      field<&EngineSound::volume>("volume"),
  });
  return spec;
}

// Chaff is optional on the ship, but once present every one of its keys must be given.
const RecordSpec& json_record(Tag<ChaffDef>) {
  static const RecordSpec spec("ChaffDef", {
      field<&ChaffDef::count>("count").required(),
      field<&ChaffDef::cooldown_s>("cooldown_s").required(),
      field<&ChaffDef::cloud_s>("cloud_s").required(),
      field<&ChaffDef::decoy_min_m>("decoy_min_m").required(),
      field<&ChaffDef::offset_m>("offset_m").required(),
  });
  return spec;
}

// All keys are likewise required when a rack is present; a missile part later overwrites weapon
// and count on a working copy.
const RecordSpec& json_record(Tag<MissileRack>) {
  static const RecordSpec spec("MissileRack", {
      field<&MissileRack::weapon>("weapon").required(),
      field<&MissileRack::count>("count").required(),
      field<&MissileRack::offset_m>("offset_m").required(),
  });
  return spec;
}

// No key is required, so an absent or partial collision object keeps the defaults in CollisionDef.
const RecordSpec& json_record(Tag<CollisionDef>) {
  static const RecordSpec spec("CollisionDef", {
      field<&CollisionDef::graze_angle_deg>("graze_angle_deg"),
      field<&CollisionDef::graze_max_closing_ms>("graze_max_closing_ms"),
      field<&CollisionDef::shield_damage_frac_per_ms>("shield_damage_frac_per_ms"),
      field<&CollisionDef::shield_damage_frac_cap>("shield_damage_frac_cap"),
      field<&CollisionDef::shield_restitution>("shield_restitution"),
      field<&CollisionDef::hull_damage_per_ms>("hull_damage_per_ms"),
      field<&CollisionDef::hull_restitution>("hull_restitution"),
      field<&CollisionDef::ski_suction_ms2>("ski_suction_ms2"),
      field<&CollisionDef::ski_band_m>("ski_band_m"),
      field<&CollisionDef::immunity_s>("immunity_s"),
  });
  return spec;
}

// Only pod may be left out; every other key of the ejection must be given.
const RecordSpec& json_record(Tag<EjectDef>) {
  static const RecordSpec spec("EjectDef", {
      field<&EjectDef::dir>("dir").required(),
      field<&EjectDef::speed_ms>("speed_ms").required(),
      field<&EjectDef::spin>("spin").required(),
      field<&EjectDef::mass_t>("mass_t").required(),
      field<&EjectDef::pod>("pod"),
  });
  return spec;
}

// Entries follow ShipDef's member order, which ship.hpp gives as the key order of written text.
// They map the C++ names ship_class and operator_name to the keys class and operator. The capsule
// lists and slots are marked skip_if_empty, so when empty they are left out of the written text.
const RecordSpec& json_record(Tag<ShipDef>) {
  static const RecordSpec spec("ShipDef", {
      // Identity and size.
      field<&ShipDef::schema_version>("schema_version"),
      field<&ShipDef::id>("id").required(),
      field<&ShipDef::name>("name").required(),
      field<&ShipDef::ship_class>("class").required(),
      field<&ShipDef::length_m>("length_m").required(),
      // Speed, boost and drift.
      field<&ShipDef::max_speed>("max_speed").required(),
      field<&ShipDef::boost_speed>("boost_speed").required(),
      field<&ShipDef::boost_duration_s>("boost_duration_s").required(),
      field<&ShipDef::boost_cooldown_s>("boost_cooldown_s").required(),
      field<&ShipDef::boost_acceleration>("boost_acceleration"),
      // Written as null when none, unlike boost_acceleration, which is then left out.
      field<&ShipDef::boost_alignment_time_s>("boost_alignment_time_s").write_null(),
      field<&ShipDef::boost_turn_scale>("boost_turn_scale"),
      field<&ShipDef::drift_turn_scale>("drift_turn_scale"),
      field<&ShipDef::drift_min_speed>("drift_min_speed"),
      field<&ShipDef::drift_alignment_s>("drift_alignment_s"),
      field<&ShipDef::drift_drag>("drift_drag"),
      field<&ShipDef::drift_speed_floor>("drift_speed_floor"),
      field<&ShipDef::drift_cost_per_s>("drift_cost_per_s"),
      field<&ShipDef::slow_turn_scale>("slow_turn_scale"),
      // Acceleration and turning.
      field<&ShipDef::acceleration>("acceleration").required(),
      field<&ShipDef::brake_decel>("brake_decel").required(),
      field<&ShipDef::pitch_rate_dps>("pitch_rate_dps").required(),
      field<&ShipDef::yaw_rate_dps>("yaw_rate_dps").required(),
      field<&ShipDef::roll_rate_dps>("roll_rate_dps").required(),
      field<&ShipDef::angular_response_s>("angular_response_s").required(),
      field<&ShipDef::angular_accel_dps2>("angular_accel_dps2"),
      field<&ShipDef::alignment_time_s>("alignment_time_s").required(),
      // Shields and hull.
      field<&ShipDef::max_shield>("max_shield").required(),
      field<&ShipDef::max_hull>("max_hull").required(),
      field<&ShipDef::shield_regen_per_s>("shield_regen_per_s").required(),
      field<&ShipDef::shield_regen_delay_s>("shield_regen_delay_s").required(),
      field<&ShipDef::shield_restart_frac>("shield_restart_frac"),
      field<&ShipDef::shield_restart_boost>("shield_restart_boost"),
      field<&ShipDef::shield_transfer_per_s>("shield_transfer_per_s"),
      // Capacitor.
      field<&ShipDef::capacitor>("capacitor"),
      field<&ShipDef::capacitor_regen_delay_s>("capacitor_regen_delay_s"),
      field<&ShipDef::capacitor_resume_frac>("capacitor_resume_frac"),
      field<&ShipDef::capacitor_refill_s>("capacitor_refill_s"),
      // Hit shape, shield bubble and guns.
      field<&ShipDef::hit_radius_m>("hit_radius_m").required(),
      field<&ShipDef::hull_capsules>("hull_capsules").skip_if_empty(),
      field<&ShipDef::shield_capsules>("shield_capsules").skip_if_empty(),
      field<&ShipDef::collision_capsules>("collision_capsules").skip_if_empty(),
      field<&ShipDef::shield_radius_m>("shield_radius_m"),
      field<&ShipDef::convergence_m>("convergence_m"),
      field<&ShipDef::eye_m>("eye_m"),
      // Required, and written even when empty: a ship with no guns says so.
      field<&ShipDef::hardpoints>("hardpoints").required(),
      // Meshes, sound, ejection and collision.
      field<&ShipDef::mesh>("mesh"),
      field<&ShipDef::cockpit>("cockpit"),
      field<&ShipDef::canopy>("canopy"),
      field<&ShipDef::engine>("engine"),
      field<&ShipDef::operator_name>("operator"),
      field<&ShipDef::eject>("eject"),
      field<&ShipDef::collision>("collision"),
      // Slots, missiles, chaff and capital part.
      field<&ShipDef::slots>("slots").skip_if_empty(),
      field<&ShipDef::missiles>("missiles"),
      field<&ShipDef::chaff>("chaff"),
      field<&ShipDef::capital>("capital"),
  });
  return spec;
}

// Only reads, so a ship that breaks a value rule comes back as read; parse_ship_def runs
// validate_ship_def after this.
std::expected<ShipDef, std::string> read_ship_def_document(std::string_view text) {
  return hv::json::read_document<ShipDef>(text);
}

// Writes through the same field tables the reader uses, which lets saved text be read back and
// compared with the ship it came from.
std::string write_ship_def(const ShipDef& ship) { return hv::json::write_pretty(ship); }

}  // namespace hv::sim
