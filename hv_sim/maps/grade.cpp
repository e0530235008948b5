/*
 * Reads colour grading and automatic exposure from JSON, with every key optional, and checks them.
 * validate_grade tests exposure, vignette and the three per-channel triples, then hands the
 * auto-exposure block to validate_auto_exposure and passes on its failure unchanged, and checks
 * the lookup-table name last. The result is the text of the first rule that fails.
 */
#include "hv_sim/maps/grade.hpp"

#include <string>
#include <string_view>

#include "hv_json/record.hpp"
#include "hv_sim/number_rules.hpp"
#include "hv_sim/maps/check.hpp"

namespace hv::sim {

using hv::json::field;
using hv::json::RecordSpec;
using hv::json::Tag;

const RecordSpec& json_record(Tag<AutoExposureDef>) {
  static const RecordSpec spec("AutoExposureDef", {
      field<&AutoExposureDef::enabled>("enabled"),
      field<&AutoExposureDef::key>("key"),
      field<&AutoExposureDef::strength>("strength"),
      field<&AutoExposureDef::min_stops>("min_stops"),
      field<&AutoExposureDef::max_stops>("max_stops"),
      field<&AutoExposureDef::brighten_rate>("brighten_rate"),
      field<&AutoExposureDef::darken_rate>("darken_rate"),
  });
  return spec;
}

const RecordSpec& json_record(Tag<GradeDef>) {
  static const RecordSpec spec("GradeDef", {
      field<&GradeDef::exposure>("exposure"),
      field<&GradeDef::vignette>("vignette"),
      field<&GradeDef::lut>("lut"),
      field<&GradeDef::lift>("lift"),
      field<&GradeDef::gamma>("gamma"),
      field<&GradeDef::gain>("gain"),
      field<&GradeDef::auto_exposure>("auto_exposure"),
  });
  return spec;
}

namespace {

// A triple passes only when all three channels are in range; one bad channel fails the whole rule.
bool all_within(const std::array<float, 3>& t, float lo, float hi) {
  return within(t[0], lo, hi) && within(t[1], lo, hi) && within(t[2], lo, hi);
}

// The table is looked up by name in the asset packs: letters, digits, "_" and "-" only, so no
// separator, dot or space can turn it into a path.
bool valid_lut_name(std::string_view name) {
  // An empty name fails, and so does one over 64 characters, such as a 65-letter name. Each
  // character is then checked against plain ASCII ranges, so any other byte, including any byte of
  // UTF-8 multibyte text, rejects the name.
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

MapCheck validate_grade(const GradeDef& g) {
  if (!within(g.exposure, -4.0f, 4.0f)) return fail("map: grade.exposure must be from -4 to 4 stops");
  if (!within(g.vignette, 0.0f, 1.0f)) return fail("map: grade.vignette must be from 0 to 1");
  if (!all_within(g.lift, -0.5f, 0.5f)) return fail("map: grade.lift must be three numbers from -0.5 to 0.5");
  if (!all_within(g.gamma, 0.2f, 5.0f)) return fail("map: grade.gamma must be three numbers from 0.2 to 5");
  if (!all_within(g.gain, 0.0f, 4.0f)) return fail("map: grade.gain must be three numbers from 0 to 4");
  if (auto r = validate_auto_exposure(g.auto_exposure); !r) return r;
  // An absent lut skips this test, while a lut that is present but holds an empty string fails it.
  if (g.lut && !valid_lut_name(*g.lut)) return fail("map: grade.lut must be a plain name (letters, digits, _ and -)");
  return {};
}

// The limits hold whether or not automatic exposure is on, so switching it on never meets a bad
// value.
MapCheck validate_auto_exposure(const AutoExposureDef& a) {
  if (!within(a.key, 0.005f, 2.0f)) return fail("map: grade.auto_exposure.key must be from 0.005 to 2");
  if (!within(a.strength, 0.0f, 1.0f)) return fail("map: grade.auto_exposure.strength must be from 0 to 1");
  // min_stops stays within -4 to 0 and max_stops within 0 to 4, so the lower bound can never
  // exceed the upper.
  if (!within(a.min_stops, -4.0f, 0.0f) || !within(a.max_stops, 0.0f, 4.0f)) {
    return fail("map: grade.auto_exposure.min_stops must be from -4 to 0 and max_stops from 0 to 4");
  }
  // Both rates share one rule and one text, so the message does not say which of the two was out
  // of range.
  if (!within(a.brighten_rate, 0.05f, 20.0f) || !within(a.darken_rate, 0.05f, 20.0f)) {
    return fail("map: grade.auto_exposure.brighten_rate and darken_rate must be from 0.05 to 20");
  }
  return {};
}

}  // namespace hv::sim
