#include "hv_sim/maps/pylons.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "hv_json/ids.hpp"
#include "hv_json/record.hpp"
#include "hv_sim/number_rules.hpp"

namespace hv::sim {

using hv::json::field;
using hv::json::RecordSpec;
using hv::json::Tag;
using hv::json::written_when_false;
using hv::json::written_when_true;

const RecordSpec& json_record(Tag<PylonDef>) {
  static const RecordSpec spec("PylonDef", {
      field<&PylonDef::position>("position").required(),
      field<&PylonDef::height_m>("height_m").required(),
      field<&PylonDef::thickness_m>("thickness_m"),
      field<&PylonDef::ring_every_m>("ring_every_m"),
      field<&PylonDef::colour>("colour"),
      field<&PylonDef::marker>("marker"),
      field<&PylonDef::variant>("variant"),
      field<&PylonDef::radius_m>("radius_m"),
      // `lit` is written only when off and `beam` only when on, so plain towers keep short records.
      written_when_false<&PylonDef::lit>("lit"),
      written_when_true<&PylonDef::beam>("beam"),
  });
  return spec;
}

namespace {

bool sound_pylon(const PylonDef& p) {
  if (!std::isfinite(p.position[0]) || !std::isfinite(p.position[1]) || !std::isfinite(p.position[2])) return false;
  if (!within(p.height_m, 20.0, 5000.0)) return false;
  if (!within(p.thickness_m, 1.0, 100.0)) return false;
  // Rings closer together than the tower is thick would merge into a solid sleeve.
  if (!(p.ring_every_m == 0.0 || within(p.ring_every_m, p.thickness_m, 5000.0))) return false;
  // A colour read beyond the float range is an infinity and fails here.
  for (const auto* c : {&p.colour, &p.marker}) {
    for (float x : *c) {
      if (!within(x, 0.0, 20.0)) return false;
    }
  }
  if (p.variant.has_value() != p.radius_m.has_value()) return false;
  if (p.radius_m && !within(*p.radius_m, 1.0, 5000.0)) return false;
  return true;
}

}  // namespace

MapCheck validate_pylon(const PylonDef& p, size_t index) {
  if (!sound_pylon(p)) {
    return std::unexpected(fmt::format(
        "map: pylons[{}] needs finite numbers: height 20 to 5000, thickness 1 to 100, ring_every_m 0 or up to "
        "5000, colours 0 to 20, and a variant needs a radius_m of 1 to 5000",
        index));
  }
  // The variant picks the tower's model by name; it must never steer that path elsewhere.
  if (p.variant && !hv::json::is_plain_name(*p.variant)) {
    return std::unexpected(fmt::format(
        "map: pylons[{}].variant must be a plain name: not empty, not starting with a dot, without /, \\ or "
        "control characters",
        index));
  }
  return {};
}

double pylon_beam_offset(const PylonDef& p) {
  const double r = p.radius_m.value_or(0.0);
  return std::max(r, p.height_m * 0.5) + p.thickness_m * 0.6;
}

std::vector<BeamSegment> pylon_beam_links(std::span<const PylonDef> pylons) {
  std::vector<BeamSegment> out;
  const size_t n = pylons.size();
  if (n < 2) return out;
  for (size_t i = 0; i < n; ++i) {
    const PylonDef& from = pylons[i];
    const PylonDef& to = pylons[(i + 1) % n];
    // The partner only has to be lit: the beam is the sender's.
    if (!from.beam || !from.lit || !to.lit) continue;
    const double oi = pylon_beam_offset(from);
    const double oj = pylon_beam_offset(to);
    const auto& p = from.position;
    const auto& q = to.position;
    out.push_back({{p[0], p[1] - oi, p[2]}, {q[0], q[1] - oj, q[2]}});
    out.push_back({{p[0], p[1] + oi, p[2]}, {q[0], q[1] + oj, q[2]}});
  }
  return out;
}

std::vector<BeamPanel> pylon_beam_segments(std::span<const PylonDef> pylons) {
  const std::vector<BeamSegment> links = pylon_beam_links(pylons);
  std::vector<BeamPanel> out;
  out.reserve(links.size() / 2);
  for (size_t k = 0; k + 1 < links.size(); k += 2) {
    const BeamSegment& lower = links[k];
    const BeamSegment& upper = links[k + 1];
    out.push_back({lower.a, lower.b, upper.b, upper.a});
  }
  return out;
}

}  // namespace hv::sim
