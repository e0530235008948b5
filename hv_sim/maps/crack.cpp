/*
 * Describes how each crack record is read from JSON and checks a loaded crack against its rules.
 * Each json_record builds its RecordSpec once, on first call, and returns that same object ever
 * after; keys marked required() must be present for a record to load, and the three feature lists
 * are marked skip_if_empty(). validate_crack runs its rules in a fixed order and returns only the
 * first failure, as "map: crack ..." through fail.
 */
#include "hv_sim/maps/crack.hpp"

#include <string>

#include "hv_json/record.hpp"

namespace hv::sim {

using hv::json::field;
using hv::json::RecordSpec;
using hv::json::Tag;

namespace {
// A crack record skips keys it does not know, so a crack written by a newer build still loads.
constexpr RecordSpec::Options kSkipUnknown{.skip_unknown = true};
}  // namespace

const RecordSpec& json_record(Tag<ColumnDef>) {
  static const RecordSpec spec("ColumnDef", {
      field<&ColumnDef::x_m>("x_m").required(),
      field<&ColumnDef::z_m>("z_m").required(),
      field<&ColumnDef::radius_m>("radius_m").required(),
  }, kSkipUnknown);
  return spec;
}

const RecordSpec& json_record(Tag<MoundDef>) {
  static const RecordSpec spec("MoundDef", {
      field<&MoundDef::x_m>("x_m").required(),
      field<&MoundDef::z_m>("z_m").required(),
      field<&MoundDef::height_m>("height_m").required(),
      field<&MoundDef::radius_m>("radius_m").required(),
      field<&MoundDef::ceiling>("ceiling"),
  }, kSkipUnknown);
  return spec;
}

const RecordSpec& json_record(Tag<VentDef>) {
  static const RecordSpec spec("VentDef", {
      field<&VentDef::x_m>("x_m").required(),
      field<&VentDef::z_m>("z_m").required(),
      field<&VentDef::radius_m>("radius_m").required(),
  }, kSkipUnknown);
  return spec;
}

const RecordSpec& json_record(Tag<SunPathDef>) {
  static const RecordSpec spec("SunPathDef", {
      field<&SunPathDef::from_deg>("from_deg").required(),
      field<&SunPathDef::to_deg>("to_deg").required(),
      field<&SunPathDef::elevation_deg>("elevation_deg").required(),
      field<&SunPathDef::over_s>("over_s").required(),
      field<&SunPathDef::light_elevation_deg>("light_elevation_deg"),
  }, kSkipUnknown);
  return spec;
}

// The only required keys of a crack are gap_m and moon_radius_m; sun is an optional SunPathDef and
// may be left out.
const RecordSpec& json_record(Tag<CrackDef>) {
  static const RecordSpec spec("CrackDef", {
      field<&CrackDef::gap_m>("gap_m").required(),
      field<&CrackDef::moon_radius_m>("moon_radius_m").required(),
      field<&CrackDef::columns>("columns").skip_if_empty(),
      field<&CrackDef::mounds>("mounds").skip_if_empty(),
      field<&CrackDef::vents>("vents").skip_if_empty(),
      field<&CrackDef::sun>("sun"),
  }, kSkipUnknown);
  return spec;
}

namespace {

// Comparisons are written so that a NaN fails them.
bool above(double v, double floor) { return v > floor; }

}  // namespace

// Example: a gap_m of 500 needs a moon_radius_m above 5000. A NaN gap or radius fails the first
// rule, because above compares with >.
MapCheck validate_crack(const CrackDef& c) {
  // The geometry treats the moons as flat near the play space; that only holds when they are far
  // larger than the gap.
  if (!above(c.gap_m, 0.0) || !above(c.moon_radius_m, 10.0 * c.gap_m)) {
    return fail("crack", "needs gap_m above 0 and moon_radius_m far larger than the gap");
  }
  // The three lists are counted together: 150 columns and 60 mounds make 210, which fails even
  // with no vents.
  if (c.columns.size() + c.mounds.size() + c.vents.size() > kMaxCrackFeatures) {
    return fail("crack", "has more than 200 features");
  }
  // All three size loops share this one text, so the message does not say which feature failed;
  // columns and vents are checked before any mound.
  constexpr const char* kSizes = "columns, mounds and vents need positive sizes (a mound's radius above its height)";
  for (const ColumnDef& col : c.columns) {
    if (!above(col.radius_m, 0.0)) return fail("crack", kSizes);
  }
  for (const VentDef& v : c.vents) {
    if (!above(v.radius_m, 0.0)) return fail("crack", kSizes);
  }
  for (const MoundDef& m : c.mounds) {
    if (!above(m.height_m, 0.0) || !above(m.radius_m, m.height_m)) return fail("crack", kSizes);
  }
  // A mound as tall as the gap would close it.
  for (const MoundDef& m : c.mounds) {
    // This loop runs only after every mound has passed the size loop, so a size fault in any mound
    // is reported before a height fault in an earlier one. Example: with gap_m 400, a mound of
    // 399.9 m passes and one of 400 m fails.
    if (!(m.height_m < c.gap_m)) return fail("crack", "a mound must be lower than the gap");
  }
  if (c.sun) {
    const SunPathDef& s = *c.sun;
    // An over_s of 0 passes, and elevation_deg may be anywhere from -89 to 89 inclusive; a NaN in
    // either value fails its negated comparison.
    if (!(s.over_s >= 0.0) || !(s.elevation_deg >= -89.0 && s.elevation_deg <= 89.0)) {
      return fail("crack", "sun needs over_s of 0 or more and elevation_deg from -89 to 89");
    }
  }
  return {};
}

}  // namespace hv::sim
