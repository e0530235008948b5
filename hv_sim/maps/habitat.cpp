/*
 * Describes how each habitat record maps to JSON and checks a loaded habitat against its limits.
 * Each `json_record` builds its spec once, in a function-local static, and returns that same
 * reference on every call. The spec marks which keys must be present, and every spec shares
 * `kHabitatSkipUnknown`. `validate_habitat` stops at the first broken rule and returns
 * `fail("habitat", ...)`; an empty `MapCheck` means every rule held.
 */
#include "hv_sim/maps/habitat.hpp"

#include <string>

#include "hv_json/record.hpp"

namespace hv::sim {

using hv::json::field;
using hv::json::RecordSpec;
using hv::json::Tag;

namespace {
// A habitat record skips keys it does not know, so a habitat written by a newer build still loads.
constexpr RecordSpec::Options kHabitatSkipUnknown{.skip_unknown = true};
}  // namespace

// The five keys that place, size and count the ribs are required. `gap_deg` and `gap_step_deg` may
// be left out; their struct values are 0 (no opening) and 137.5.
const RecordSpec& json_record(Tag<RibsDef>) {
  static const RecordSpec spec("RibsDef", {
      field<&RibsDef::radius_m>("radius_m").required(),
      field<&RibsDef::thickness_m>("thickness_m").required(),
      field<&RibsDef::spacing_m>("spacing_m").required(),
      field<&RibsDef::first_x_m>("first_x_m").required(),
      field<&RibsDef::count>("count").required(),
      field<&RibsDef::gap_deg>("gap_deg"),
      field<&RibsDef::gap_step_deg>("gap_step_deg"),
  }, kHabitatSkipUnknown);
  return spec;
}

const RecordSpec& json_record(Tag<TubesDef>) {
  static const RecordSpec spec("TubesDef", {
      field<&TubesDef::offset_m>("offset_m").required(),
      field<&TubesDef::radius_m>("radius_m").required(),
      field<&TubesDef::angles_deg>("angles_deg").required(),
  }, kHabitatSkipUnknown);
  return spec;
}

// Only `sharp` may be left out; its struct value is false, a smooth hill.
const RecordSpec& json_record(Tag<BumpDef>) {
  static const RecordSpec spec("BumpDef", {
      field<&BumpDef::x_m>("x_m").required(),
      field<&BumpDef::deg>("deg").required(),
      field<&BumpDef::height_m>("height_m").required(),
      field<&BumpDef::radius_m>("radius_m").required(),
      field<&BumpDef::sharp>("sharp"),
  }, kHabitatSkipUnknown);
  return spec;
}

// `phase_deg` is the only river key that may be left out. Without it the sine starts at 0 where x
// is 0.
const RecordSpec& json_record(Tag<RiverDef>) {
  static const RecordSpec spec("RiverDef", {
      field<&RiverDef::base_deg>("base_deg").required(),
      field<&RiverDef::amplitude_deg>("amplitude_deg").required(),
      field<&RiverDef::wavelength_m>("wavelength_m").required(),
      field<&RiverDef::phase_deg>("phase_deg"),
      field<&RiverDef::width_m>("width_m").required(),
      field<&RiverDef::depth_m>("depth_m").required(),
  }, kHabitatSkipUnknown);
  return spec;
}

const RecordSpec& json_record(Tag<LakeDef>) {
  static const RecordSpec spec("LakeDef", {
      field<&LakeDef::x_m>("x_m").required(),
      field<&LakeDef::deg>("deg").required(),
      field<&LakeDef::radius_m>("radius_m").required(),
  }, kHabitatSkipUnknown);
  return spec;
}

const RecordSpec& json_record(Tag<TowerDef>) {
  static const RecordSpec spec("TowerDef", {
      field<&TowerDef::x_m>("x_m").required(),
      field<&TowerDef::deg>("deg").required(),
      field<&TowerDef::height_m>("height_m").required(),
      field<&TowerDef::radius_m>("radius_m").required(),
  }, kHabitatSkipUnknown);
  return spec;
}

const RecordSpec& json_record(Tag<BeamDef>) {
  static const RecordSpec spec("BeamDef", {
      field<&BeamDef::a>("a").required(),
      field<&BeamDef::b>("b").required(),
      field<&BeamDef::radius_m>("radius_m").required(),
  }, kHabitatSkipUnknown);
  return spec;
}

// `per_flock` may be left out (struct value 7), so the total is checked in `validate_habitat`
// against whatever value results.
const RecordSpec& json_record(Tag<BirdsDef>) {
  static const RecordSpec spec("BirdsDef", {
      field<&BirdsDef::flocks>("flocks").required(),
      field<&BirdsDef::per_flock>("per_flock"),
  }, kHabitatSkipUnknown);
  return spec;
}

// As with birds; the struct's `per_flock` is 9.
const RecordSpec& json_record(Tag<SheepDef>) {
  static const RecordSpec spec("SheepDef", {
      field<&SheepDef::flocks>("flocks").required(),
      field<&SheepDef::per_flock>("per_flock"),
  }, kHabitatSkipUnknown);
  return spec;
}

// `seed` may be left out; its struct value is 0.
const RecordSpec& json_record(Tag<FarmsteadsDef>) {
  static const RecordSpec spec("FarmsteadsDef", {
      field<&FarmsteadsDef::count>("count").required(),
      field<&FarmsteadsDef::seed>("seed"),
  }, kHabitatSkipUnknown);
  return spec;
}

const RecordSpec& json_record(Tag<CloudCoverDef>) {
  static const RecordSpec spec("CloudCoverDef", {
      field<&CloudCoverDef::streaks>("streaks").required(),
      field<&CloudCoverDef::banks>("banks"),
  }, kHabitatSkipUnknown);
  return spec;
}

// Only the drum's size, spine, ribs and tubes are required. River, birds, sheep, farmsteads and
// cloud cover are optionals, so a missing record stays distinct from a record of defaults, and
// `validate_habitat` checks each one only when it is present.
const RecordSpec& json_record(Tag<HabitatDef>) {
  static const RecordSpec spec("HabitatDef", {
      field<&HabitatDef::radius_m>("radius_m").required(),
      field<&HabitatDef::length_m>("length_m").required(),
      field<&HabitatDef::spine_radius_m>("spine_radius_m").required(),
      field<&HabitatDef::ribs>("ribs").required(),
      field<&HabitatDef::tubes>("tubes").required(),
      field<&HabitatDef::bumps>("bumps").skip_if_empty(),
      field<&HabitatDef::river>("river"),
      field<&HabitatDef::lakes>("lakes").skip_if_empty(),
      field<&HabitatDef::towers>("towers").skip_if_empty(),
      field<&HabitatDef::beams>("beams").skip_if_empty(),
      field<&HabitatDef::birds>("birds"),
      field<&HabitatDef::sheep>("sheep"),
      field<&HabitatDef::farmsteads>("farmsteads"),
      field<&HabitatDef::cloud_cover>("cloud_cover"),
      field<&HabitatDef::day_s>("day_s"),
      field<&HabitatDef::night_s>("night_s"),
  }, kHabitatSkipUnknown);
  return spec;
}

// Comparisons are written so that a NaN fails them.
MapCheck validate_habitat(const HabitatDef& h) {
  if (!(h.radius_m > 0.0) || !(h.length_m > 0.0)) return fail("habitat", "'radius_m' and 'length_m' must be above 0");
  // The spine must fit inside the rib discs. For example, a spine of 5 with ribs of radius 10
  // passes, and a spine of 12 fails.
  if (!(h.spine_radius_m > 0.0) || !(h.spine_radius_m <= h.ribs.radius_m)) {
    return fail("habitat", "needs 0 < spine_radius_m <= ribs.radius_m");
  }
  // Tubes are tested by their centre lines even when the drum has none of them.
  if (!(h.ribs.radius_m < h.radius_m) || !(h.tubes.offset_m < h.radius_m)) {
    return fail("habitat", "ribs and tubes must sit inside the shell");
  }
  // Rib i sits at `first_x_m` + i × `spacing_m`, so a thickness equal to or above the spacing
  // would leave no space between neighbouring ribs.
  if (!(h.ribs.thickness_m < h.ribs.spacing_m) || h.ribs.count > kMaxHabitatRibs) {
    return fail("habitat", "ribs need spacing above thickness, and 400 or fewer");
  }
  // The four list sizes are summed before the comparison. For example, 300 towers and 301 bumps
  // give 601, which fails.
  if (h.towers.size() + h.bumps.size() + h.beams.size() + h.lakes.size() > kMaxHabitatFeatures) {
    return fail("habitat", "has more than 600 features");
  }
  // Zero is allowed for either part of the cycle.
  if (!(h.day_s >= 0.0) || !(h.night_s >= 0.0)) return fail("habitat", "day_s and night_s must not be negative");
  if (h.cloud_cover) {
    // Cloud cover is only checked when present; an absent `cloud_cover` has no counts to limit.
    if (h.cloud_cover->banks > kMaxCloudBanks) return fail("habitat", "'cloud_cover' is limited to 120 banks");
    if (h.cloud_cover->streaks > kMaxCloudStreaks) return fail("habitat", "'cloud_cover' is limited to 200 streaks");
  }
  // Two 32-bit counts multiply exactly in 64 bits.
  const bool too_many_birds =
      h.birds && uint64_t{h.birds->flocks} * uint64_t{h.birds->per_flock} > kMaxBirds;
  // Each count can reach 4294967295, so the 32-bit product could wrap and slip under the limit.
  // The 64-bit product cannot wrap.
  const bool too_many_sheep =
      h.sheep && uint64_t{h.sheep->flocks} * uint64_t{h.sheep->per_flock} > kMaxSheep;
  // One message covers both herds. For example, 300 flocks of 7 birds is 2100, which fails even
  // when the sheep are within their limit.
  if (too_many_birds || too_many_sheep) return fail("habitat", "'birds' are limited to 2000 and 'sheep' to 3000");
  if (h.farmsteads && h.farmsteads->count > kMaxFarmsteads) return fail("habitat", "'farmsteads' are limited to 600");
  // Every rule held, so the check returns an empty success.
  return {};
}

}  // namespace hv::sim
