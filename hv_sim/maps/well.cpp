/*
 * Gives the well records their JSON field tables and the lensing mode its names, folds the zones_m
 * shorthand into the named radii, and checks a well in two groups. zones_m is only read, so a map
 * must call fold_well_zones after reading and before validate_well, which tests the named radii.
 * Each group's test returns a plain bool, and validate_well attaches one message per group.
 */
#include "hv_sim/maps/well.hpp"

#include <cmath>
#include <string>

#include "hv_json/record.hpp"
#include "hv_sim/number_rules.hpp"

namespace hv::sim {

using hv::json::field;
using hv::json::RecordSpec;
using hv::json::Tag;

namespace {
// Listed in the enum's numeric order: sky is 0, scene is 1.
constexpr std::array<std::string_view, 2> kLensingModes = {"sky", "scene"};
}  // namespace

std::span<const std::string_view> json_names(Tag<LensingMode>) { return kLensingModes; }

const RecordSpec& json_record(Tag<TorusDef>) {
  static const RecordSpec spec("TorusDef", {
      field<&TorusDef::inner_m>("inner_m"),
      field<&TorusDef::outer_m>("outer_m"),
      field<&TorusDef::height_m>("height_m"),
      field<&TorusDef::spin_dps>("spin_dps"),
  });
  return spec;
}

const RecordSpec& json_record(Tag<JetsDef>) {
  static const RecordSpec spec("JetsDef", {
      field<&JetsDef::length_m>("length_m"),
      field<&JetsDef::width_m>("width_m"),
  });
  return spec;
}

const RecordSpec& json_record(Tag<BlackHoleDef>) {
  static const RecordSpec spec("BlackHoleDef", {
      field<&BlackHoleDef::position>("position").required(),
      field<&BlackHoleDef::horizon_m>("horizon_m"),
      field<&BlackHoleDef::crush_m>("crush_m"),
      field<&BlackHoleDef::no_return_m>("no_return_m"),
      field<&BlackHoleDef::pull_m>("pull_m"),
      field<&BlackHoleDef::reach_m>("reach_m"),
      field<&BlackHoleDef::lane_m>("lane_m"),
      field<&BlackHoleDef::pull_ms2>("pull_ms2"),
      field<&BlackHoleDef::no_return_ms2>("no_return_ms2"),
      field<&BlackHoleDef::crush_ms2>("crush_ms2"),
      field<&BlackHoleDef::horizon_ms2>("horizon_ms2"),
      field<&BlackHoleDef::crush_dps>("crush_dps"),
      field<&BlackHoleDef::zones_m>("zones_m").never_written(),
      field<&BlackHoleDef::axis>("axis"),
      field<&BlackHoleDef::torus>("torus"),
      field<&BlackHoleDef::streamers>("streamers"),
      field<&BlackHoleDef::jets>("jets"),
      field<&BlackHoleDef::lensing>("lensing"),
  });
  return spec;
}

// Example: [850, 600, 400, 220] sets reach 850, pull 600, no return 400 and crush 220, while
// horizon_m keeps its value. With no zones_m the call does nothing, and clearing it makes a second
// call do nothing too.
void fold_well_zones(BlackHoleDef& w) {
  if (!w.zones_m) return;
  const std::array<double, 4> z = *w.zones_m;
  w.reach_m = z[0];
  w.pull_m = z[1];
  w.no_return_m = z[2];
  w.crush_m = z[3];
  w.zones_m.reset();
}

namespace {

// The !(a > b) forms make a NaN fail where a plain a <= b test would let it pass. The axis only
// has to be finite and non-zero, and spin_dps may be any finite value, negative included.
bool sound_shape(const BlackHoleDef& w) {
  const auto& a = w.axis;
  if (!std::isfinite(a[0]) || !std::isfinite(a[1]) || !std::isfinite(a[2])) return false;
  if (a[0] == 0.0 && a[1] == 0.0 && a[2] == 0.0) return false;
  const TorusDef& t = w.torus;
  if (!(t.inner_m > 0.0)) return false;
  if (!(t.outer_m > t.inner_m)) return false;
  if (!positive(t.height_m[0]) || !positive(t.height_m[1])) return false;
  if (!std::isfinite(t.spin_dps)) return false;
  if (w.streamers > kMaxWellStreamers) return false;
  if (!positive(w.jets.length_m)) return false;
  if (!positive(w.jets.width_m[0]) || !positive(w.jets.width_m[1])) return false;
  return true;
}

bool sound_zones(const BlackHoleDef& w) {
  if (!std::isfinite(w.position[0]) || !std::isfinite(w.position[1]) || !std::isfinite(w.position[2])) return false;
  // Radii from the inside out, each strictly inside the next.
  const double radii[] = {w.horizon_m, w.crush_m, w.no_return_m, w.pull_m, w.reach_m};
  for (size_t k = 0; k + 1 < std::size(radii); ++k) {
    // The loop walks the pairs from (horizon, crush) to (pull, reach). Each inner radius must be
    // positive and the next strictly larger, so crush 220 with no return 220 fails.
    if (!positive(radii[k]) || !(radii[k + 1] > radii[k])) return false;
  }
  if (!std::isfinite(w.lane_m)) return false;
  // Pulls from the outermost zone in: the pull never weakens as a ship falls deeper.
  const double pulls[] = {w.pull_ms2, w.no_return_ms2, w.crush_ms2, w.horizon_ms2};
  for (size_t k = 0; k + 1 < std::size(pulls); ++k) {
    // Each pull from pull_ms2 to crush_ms2 must be finite and not negative, and the next may equal
    // it but not drop: no_return_ms2 300 with crush_ms2 250 fails.
    if (!std::isfinite(pulls[k]) || pulls[k] < 0.0 || !(pulls[k + 1] >= pulls[k])) return false;
  }
  if (!std::isfinite(w.crush_dps) || w.crush_dps < 0.0) return false;
  return true;
}

}  // namespace

MapCheck validate_well(const BlackHoleDef& w) {
  if (!sound_shape(w)) {
    return std::unexpected(std::string(
        "map: well needs a non-zero axis, a torus with inner_m < outer_m and positive heights, 32 or fewer "
        "streamers and positive jet sizes"));
  }
  if (!sound_zones(w)) {
    return std::unexpected(std::string(
        "map: well needs finite numbers with horizon_m < crush_m < no_return_m < pull_m < reach_m, and pulls "
        "that do not fall as the ship gets closer"));
  }
  return {};
}

}  // namespace hv::sim
