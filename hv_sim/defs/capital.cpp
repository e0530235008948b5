/*
 * Describes each capital record's JSON shape as a field table, built once in a function-local
 * static that C++ initializes on the first call only, even with threads, and then returned by
 * reference. Each table lists keys in the struct's member order. `.required()` marks keys that
 * must be present, and unmarked keys read as the member's default when absent. The write-side
 * markers leave out empty lists, zero amounts and a false flag, which matches what those keys read
 * as when absent.
 */
#include "hv_sim/defs/capital.hpp"

#include "hv_json/record.hpp"

namespace hv::sim {

using hv::json::field;
using hv::json::RecordSpec;
using hv::json::Tag;
using hv::json::written_unless_zero;
using hv::json::written_when_true;

namespace {

// Listed in PartKind's numeric order, so position k names the kind numbered k; adding or moving a
// kind means changing both, and the array size of 10 with them.
constexpr std::array<std::string_view, 10> kPartKindNames = {
    "bridge", "engine", "turret", "lance", "generator", "vent", "ion", "mast", "tower", "tank",
};

}  // namespace

// Views the namespace-scope constant array, so the span stays valid for the life of the program.
std::span<const std::string_view> json_names(Tag<PartKind>) { return kPartKindNames; }

const RecordSpec& json_record(Tag<PartDef>) {
  // Only id, kind, hp, offset_m and radius_m must be given; a plain part may leave out feeds and
  // the three damage keys, which then read as empty and zero.
  static const RecordSpec spec("PartDef", {
      field<&PartDef::id>("id").required(),
      field<&PartDef::kind>("kind").required(),
      field<&PartDef::hp>("hp").required(),
      field<&PartDef::offset_m>("offset_m").required(),
      field<&PartDef::radius_m>("radius_m").required(),
      field<&PartDef::feeds>("feeds").skip_if_empty(),
      written_unless_zero<&PartDef::loss_hull_damage>("loss_hull_damage"),
      written_unless_zero<&PartDef::burst_damage>("burst_damage"),
      written_unless_zero<&PartDef::burst_radius_m>("burst_radius_m"),
  });
  return spec;
}

const RecordSpec& json_record(Tag<HullBlock>) {
  // Only the z and y extents are required; an absent half_width reads as 0 and an absent x as no
  // override, so a block that gives neither spans -0..0 along x.
  static const RecordSpec spec("HullBlock", {
      field<&HullBlock::z>("z").required(),
      field<&HullBlock::half_width>("half_width"),
      field<&HullBlock::x>("x"),
      field<&HullBlock::y>("y").required(),
  });
  return spec;
}

const RecordSpec& json_record(Tag<TurretDef>) {
  // The five placement keys are required; the rest are optional and fall back to the struct's
  // values, so a turret block without them reads acquire_s as 0.6, burst_s as 1.5, pause_s as 1.0
  // and rate_dps as 40.
  static const RecordSpec spec("TurretDef", {
      field<&TurretDef::weapon>("weapon").required(),
      field<&TurretDef::range_m>("range_m").required(),
      field<&TurretDef::spread_deg>("spread_deg").required(),
      field<&TurretDef::blind_half_angle_deg>("blind_half_angle_deg").required(),
      field<&TurretDef::min_clearance_m>("min_clearance_m").required(),
      field<&TurretDef::acquire_s>("acquire_s"),
      field<&TurretDef::burst_s>("burst_s"),
      field<&TurretDef::pause_s>("pause_s"),
      field<&TurretDef::hit_max>("hit_max"),
      field<&TurretDef::hit_min>("hit_min"),
      field<&TurretDef::rate_dps>("rate_dps"),
  });
  return spec;
}

const RecordSpec& json_record(Tag<LanceDef>) {
  // beam_s reads as 1.0 when absent and cylinder_radius_m as no value; the other five keys must be
  // given.
  static const RecordSpec spec("LanceDef", {
      field<&LanceDef::half_angle_deg>("half_angle_deg").required(),
      field<&LanceDef::range_m>("range_m").required(),
      field<&LanceDef::telegraph_s>("telegraph_s").required(),
      field<&LanceDef::cooldown_s>("cooldown_s").required(),
      field<&LanceDef::damage>("damage").required(),
      field<&LanceDef::beam_s>("beam_s"),
      field<&LanceDef::cylinder_radius_m>("cylinder_radius_m"),
  });
  return spec;
}

const RecordSpec& json_record(Tag<IonDef>) {
  // Every ion key is required, including burst, a whole-number shot count here rather than a
  // duration as on the turret.
  static const RecordSpec spec("IonDef", {
      field<&IonDef::weapon>("weapon").required(),
      field<&IonDef::half_angle_deg>("half_angle_deg").required(),
      field<&IonDef::range_m>("range_m").required(),
      field<&IonDef::telegraph_s>("telegraph_s").required(),
      field<&IonDef::cooldown_s>("cooldown_s").required(),
      field<&IonDef::burst>("burst").required(),
  });
  return spec;
}

const RecordSpec& json_record(Tag<DeckDef>) {
  static const RecordSpec spec("DeckDef", {
      field<&DeckDef::lane_start_m>("lane_start_m").required(),
      field<&DeckDef::corridor_length_m>("corridor_length_m").required(),
      field<&DeckDef::corridor_radius_m>("corridor_radius_m").required(),
      field<&DeckDef::glide_deg>("glide_deg").required(),
      field<&DeckDef::hold_s>("hold_s").required(),
      field<&DeckDef::speed_min>("speed_min").required(),
      field<&DeckDef::speed_max>("speed_max").required(),
      field<&DeckDef::nose_deg>("nose_deg").required(),
      field<&DeckDef::autoland_s>("autoland_s").required(),
      field<&DeckDef::pads>("pads").required(),
      field<&DeckDef::shield_s>("shield_s").required(),
      field<&DeckDef::energy_s>("energy_s").required(),
      field<&DeckDef::hull_s>("hull_s").required(),
      field<&DeckDef::launch_throttle>("launch_throttle").required(),
      field<&DeckDef::launch_kick>("launch_kick").required(),
      field<&DeckDef::relaunch_s>("relaunch_s").required(),
      field<&DeckDef::tower_slow>("tower_slow").required(),
      field<&DeckDef::mast_throw_damage>("mast_throw_damage").required(),
      field<&DeckDef::tanks_to_break>("tanks_to_break").required(),
  });
  return spec;
}

const RecordSpec& json_record(Tag<LaunchLaneDef>) {
  static const RecordSpec spec("LaneDef", {
      field<&LaunchLaneDef::x>("x").required(),
      field<&LaunchLaneDef::y>("y").required(),
      field<&LaunchLaneDef::portal_z>("portal_z").required(),
      field<&LaunchLaneDef::table_z>("table_z").required(),
      // The one key of the deck and launch records written as null when it holds nothing.
      field<&LaunchLaneDef::start_y>("start_y").write_null(),
  });
  return spec;
}

const RecordSpec& json_record(Tag<LaunchDef>) {
  static const RecordSpec spec("LaunchDef", {
      field<&LaunchDef::lanes>("lanes").required(),
      field<&LaunchDef::exit_speed>("exit_speed").required(),
      field<&LaunchDef::wake_s>("wake_s").required(),
      field<&LaunchDef::integrate_s>("integrate_s").required(),
      field<&LaunchDef::rotate_s>("rotate_s").required(),
      field<&LaunchDef::arm_s>("arm_s").required(),
  });
  return spec;
}

const RecordSpec& json_record(Tag<CapitalDef>) {
  // Only the five tuning numbers and parts are required; the block lists, shield axes and the five
  // turret, lance, ion, deck and launch blocks may be absent. solid_hull is written only when
  // true, so the output for a default capital has no such key.
  static const RecordSpec spec("CapitalDef", {
      field<&CapitalDef::facing_shield>("facing_shield").required(),
      field<&CapitalDef::facing_regen_per_s>("facing_regen_per_s").required(),
      field<&CapitalDef::facing_regen_delay_s>("facing_regen_delay_s").required(),
      field<&CapitalDef::engine_loss>("engine_loss").required(),
      field<&CapitalDef::part_hull_share>("part_hull_share").required(),
      field<&CapitalDef::parts>("parts").required(),
      field<&CapitalDef::hit_blocks>("hit_blocks").skip_if_empty(),
      field<&CapitalDef::shield_axes_m>("shield_axes_m"),
      field<&CapitalDef::turret>("turret"),
      field<&CapitalDef::lance>("lance"),
      field<&CapitalDef::ion>("ion"),
      field<&CapitalDef::deck>("deck"),
      field<&CapitalDef::launch>("launch"),
      field<&CapitalDef::hull_blocks>("hull_blocks").skip_if_empty(),
      written_when_true<&CapitalDef::solid_hull>("solid_hull"),
  });
  return spec;
}

}  // namespace hv::sim
