#include "hv_sim/maps/wreck.hpp"

#include <fmt/format.h>

#include <cmath>
#include <numbers>

#include "hv_json/number.hpp"
#include "hv_json/record.hpp"
#include "hv_sim/maps/wreck_json.hpp"
#include "hv_sim/number_rules.hpp"
#include "hv_sim/maps/check.hpp"

namespace hv::sim {
namespace {

using hv::json::field;
using hv::json::FieldSpec;
using hv::json::Parser;
using hv::json::RecordSpec;

constexpr std::array<std::string_view, 2> kSolidKinds = {"capsule", "ring"};

// The shapes' field tables. Their names make the reader's texts "struct variant
// WreckSolid::Capsule" and "struct variant WreckSolid::Capsule with 3 elements".
const RecordSpec& capsule_spec() {
  static const RecordSpec spec("variant WreckSolid::Capsule", {
      field<&WreckSolid::Capsule::a>("a").required(),
      field<&WreckSolid::Capsule::b>("b").required(),
      field<&WreckSolid::Capsule::radius_m>("radius_m").required(),
  });
  return spec;
}

const RecordSpec& ring_spec() {
  static const RecordSpec spec("variant WreckSolid::Ring", {
      field<&WreckSolid::Ring::centre>("centre").required(),
      field<&WreckSolid::Ring::normal>("normal").required(),
      field<&WreckSolid::Ring::radius_m>("radius_m").required(),
      field<&WreckSolid::Ring::tube_m>("tube_m").required(),
      field<&WreckSolid::Ring::segments>("segments"),
  });
  return spec;
}

// Sets the solid to the shape numbered `kind` (0 capsule, 1 ring) with its defaults, and gives its
// field table and storage.
const RecordSpec& become(WreckSolid& s, size_t kind, void*& shape) {
  if (kind == 0) {
    shape = &s.shape.emplace<WreckSolid::Capsule>();
    return capsule_spec();
  }
  shape = &s.shape.emplace<WreckSolid::Ring>();
  return ring_spec();
}

// A kind name: a string naming one of the two shapes.
bool read_kind(Parser& p, size_t& kind) {
  if (p.peek_ws() != '"') return p.invalid_type("variant identifier");
  std::string scratch;
  std::string_view name;
  if (!p.parse_string(scratch, name)) return false;
  for (size_t k = 0; k < kSolidKinds.size(); ++k) {
    if (name == kSolidKinds[k]) {
      kind = k;
      return true;
    }
  }
  p.fail(fmt::format("unknown variant `{}`, expected {}", name, hv::json::one_of(kSolidKinds)));
  p.fix_position();
  return false;
}

// The kind of a solid in object form, which may stand after the shape's own keys: a copy of the
// parser walks the object for it, so `p` stays at the object's start. On failure `p` takes the
// copy's state, failure and position included.
bool scan_kind(Parser& p, size_t& kind) {
  Parser scan = p;
  if (!scan.enter()) {
    p = scan;
    return false;
  }
  bool found = false;
  bool ok = true;
  bool first = true;
  std::string scratch;
  std::string_view key;
  for (;;) {
    const int r = scan.next_key(first, scratch, key);
    if (r <= 0) {
      ok = r == 0;
      break;
    }
    if (key == "kind") {
      if (found) {
        ok = scan.fail("duplicate field `kind`");
        break;
      }
      found = true;
      ok = scan.parse_colon() && read_kind(scan, kind);
    } else {
      ok = scan.parse_colon() && scan.skip_value();
    }
    if (!ok) break;
  }
  scan.leave();
  if (!ok) {
    scan.end_object();
    p = scan;
    return false;
  }
  if (!found) {
    // Reported after the object, once it is known that no `kind` follows.
    if (scan.end_object()) {
      scan.fail("missing field `kind`");
      scan.fix_position();
    }
    p = scan;
    return false;
  }
  return true;
}

// A solid's array form: the kind, then the shape's values in key order, the array ending early
// only after the last required one. Lengths in messages count the values after the kind.
bool read_shape_array(Parser& p, WreckSolid& out) {
  bool first = true;
  const int r = p.next_element(first);
  if (r < 0) return false;
  if (r == 0) return p.fail("missing field `kind`");
  size_t kind = 0;
  if (!read_kind(p, kind)) return false;
  void* shape = nullptr;
  const RecordSpec& spec = become(out, kind, shape);
  return hv::json::read_record_elements(p, spec, shape, first);
}

}  // namespace
}  // namespace hv::sim

namespace hv::json {

bool Codec<hv::sim::WreckSolid>::read(Parser& p, hv::sim::WreckSolid& out) {
  const int c = p.peek_ws();
  if (c == '{') {
    size_t kind = 0;
    if (!hv::sim::scan_kind(p, kind)) return false;
    void* shape = nullptr;
    const RecordSpec& spec = hv::sim::become(out, kind, shape);
    if (!p.enter()) return false;
    // `kind` was read by `scan_kind` and is passed over.
    hv::json::read_record_members(p, spec, shape, "kind");
    p.leave();
    return p.end_object();
  }
  if (c == '[') {
    if (!p.enter()) return false;
    hv::sim::read_shape_array(p, out);
    p.leave();
    return p.end_array();
  }
  return p.invalid_type("internally tagged enum WreckSolid");
}

void Codec<hv::sim::WreckSolid>::write(Writer& w, const hv::sim::WreckSolid& v) {
  const void* shape = nullptr;
  const RecordSpec* spec = nullptr;
  if (const auto* capsule = std::get_if<hv::sim::WreckSolid::Capsule>(&v.shape)) {
    shape = capsule;
    spec = &hv::sim::capsule_spec();
  } else {
    shape = std::get_if<hv::sim::WreckSolid::Ring>(&v.shape);
    spec = &hv::sim::ring_spec();
  }
  w.begin_object();
  w.key("kind");
  w.string(hv::sim::kSolidKinds[v.shape.index()]);
  for (const FieldSpec& f : spec->fields()) {
    w.key(f.key);
    f.write(w, shape);
  }
  w.end_object();
}

}  // namespace hv::json

namespace hv::sim {

using hv::json::Tag;

const RecordSpec& json_record(Tag<WreckPiece>) {
  static const RecordSpec spec("WreckPiece", {
      field<&WreckPiece::variant>("variant").required(),
      field<&WreckPiece::offset_m>("offset_m").required(),
      field<&WreckPiece::radius_m>("radius_m").required(),
  });
  return spec;
}

const RecordSpec& json_record(Tag<HaloDef>) {
  static const RecordSpec spec("HaloDef", {
      field<&HaloDef::offset_m>("offset_m").required(),
      field<&HaloDef::size_m>("size_m"),
      field<&HaloDef::intensity>("intensity"),
  });
  return spec;
}

const RecordSpec& json_record(Tag<WreckDef>) {
  static const RecordSpec spec("WreckDef", {
      field<&WreckDef::orbit_centre>("orbit_centre"),
      field<&WreckDef::orbit_radius_m>("orbit_radius_m"),
      field<&WreckDef::period_s>("period_s"),
      field<&WreckDef::phase_deg>("phase_deg"),
      field<&WreckDef::tilt_deg>("tilt_deg"),
      field<&WreckDef::proxy_start_m>("proxy_start_m"),
      field<&WreckDef::pieces>("pieces").skip_if_empty(),
      field<&WreckDef::halo>("halo"),
      field<&WreckDef::length_m>("length_m"),
      field<&WreckDef::proxy_radius_m>("proxy_radius_m"),
      field<&WreckDef::proxy_count>("proxy_count"),
      field<&WreckDef::solids>("solids").skip_if_empty(),
  });
  return spec;
}

namespace {

bool finite3(const std::array<double, 3>& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

bool sound_solid(const WreckSolid& s) {
  if (const auto* ring = std::get_if<WreckSolid::Ring>(&s.shape)) {
    const auto& n = ring->normal;
    // A normal this short has no trustworthy direction once normalised.
    const bool has_direction = std::abs(n[0]) > 1e-6 || std::abs(n[1]) > 1e-6 || std::abs(n[2]) > 1e-6;
    return finite3(ring->centre) && finite3(n) && has_direction && positive(ring->radius_m) &&
           positive(ring->tube_m) && ring->segments >= 8 && ring->segments <= 64;
  }
  const auto* c = std::get_if<WreckSolid::Capsule>(&s.shape);
  return c != nullptr && finite3(c->a) && finite3(c->b) && positive(c->radius_m);
}

// The variant names a debris model, so it is kept to a file-name-safe alphabet.
bool valid_piece_variant(std::string_view v) {
  if (v.empty() || v.size() > 64) return false;
  for (char c : v) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool sound_wreck(const WreckDef& w) {
  if (!finite3(w.orbit_centre)) return false;
  for (double v : {w.orbit_radius_m, w.period_s, w.phase_deg, w.tilt_deg, w.length_m, w.proxy_radius_m}) {
    if (!std::isfinite(v)) return false;
  }
  if (!(w.period_s > 0.0 && w.length_m > 0.0 && w.proxy_radius_m > 0.0)) return false;
  // Closer in, the wreck would sweep through the middle of the play space.
  if (!(w.orbit_radius_m >= kMinWreckOrbitRadius)) return false;
  if (w.proxy_count < 1 || w.proxy_count > kMaxWreckProxies) return false;
  if (!std::isfinite(w.proxy_start_m)) return false;
  if (w.pieces.size() > kMaxWreckPieces || w.solids.size() > kMaxWreckSolids) return false;
  for (const WreckSolid& s : w.solids) {
    if (!sound_solid(s)) return false;
  }
  for (const WreckPiece& p : w.pieces) {
    if (!positive(p.radius_m) || !finite3(p.offset_m) || !valid_piece_variant(p.variant)) return false;
  }
  if (w.halo) {
    const HaloDef& h = *w.halo;
    if (!positive(h.size_m) || !std::isfinite(h.intensity) || !finite3(h.offset_m)) return false;
  }
  return true;
}

}  // namespace

MapCheck validate_wreck(const WreckDef& w) {
  if (!sound_wreck(w)) {
    return std::unexpected(fmt::format(
        "map: wreck needs orbit_radius_m of {} or more, a positive period_s, length_m and proxy_radius_m, 1 to 32 "
        "proxy spheres, and 16 or fewer pieces with lowercase variant names",
        hv::json::display_num(kMinWreckOrbitRadius)));
  }
  return {};
}

WreckPose wreck_pose_at(const WreckDef& w, double t) {
  constexpr double kPi = std::numbers::pi;
  const double theta = w.phase_deg * kPi / 180.0 + t * (2.0 * kPi) / w.period_s;
  const double alpha = w.tilt_deg * kPi / 180.0;
  const double ct = std::cos(theta), st = std::sin(theta);
  const double ca = std::cos(alpha), sa = std::sin(alpha);
  // The tilt: a right-handed turn by alpha about the world x axis.
  auto tilt = [ca, sa](double x, double y, double z) -> std::array<double, 3> {
    return {x, y * ca - z * sa, y * sa + z * ca};
  };

  WreckPose pose;
  const std::array<double, 3> rim = tilt(ct, 0.0, st);
  for (size_t k = 0; k < 3; ++k) pose.position[k] = w.orbit_centre[k] + w.orbit_radius_m * rim[k];

  // The local axes in the world: along the motion, the orbit normal, toward the centre
  // (X x Y = Z), turned into a quaternion with the branch that keeps the root's argument large.
  const auto [x0, x1, x2] = tilt(-st, 0.0, ct);
  const auto [y0, y1, y2] = tilt(0.0, 1.0, 0.0);
  const auto [z0, z1, z2] = tilt(-ct, 0.0, -st);
  auto& q = pose.rotation;
  if (z2 <= 0.0) {
    if (y1 - x0 <= 0.0) {
      const double s = 1.0 - z2 - (y1 - x0);
      const double k = 0.5 / std::sqrt(s);
      q = {s * k, (x1 + y0) * k, (x2 + z0) * k, (y2 - z1) * k};
    } else {
      const double s = 1.0 - z2 + (y1 - x0);
      const double k = 0.5 / std::sqrt(s);
      q = {(x1 + y0) * k, s * k, (y2 + z1) * k, (z0 - x2) * k};
    }
  } else {
    if (y1 + x0 <= 0.0) {
      const double s = 1.0 + z2 - (y1 + x0);
      const double k = 0.5 / std::sqrt(s);
      q = {(x2 + z0) * k, (y2 + z1) * k, s * k, (x1 - y0) * k};
    } else {
      const double s = 1.0 + z2 + (y1 + x0);
      const double k = 0.5 / std::sqrt(s);
      q = {(y2 - z1) * k, (z0 - x2) * k, (x1 - y0) * k, s * k};
    }
  }
  return pose;
}

}  // namespace hv::sim
