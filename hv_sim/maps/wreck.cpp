/*
 * Gives the wreck records their JSON field tables and the collision solid its kind-tagged spec,
 * checks a whole wreck, and computes its pose on the orbit at a given time. validate_wreck turns
 * the one bool from sound_wreck, built from the per-solid and per-piece tests, into a single
 * message. wreck_pose_at divides by period_s, so it needs a wreck that has passed that check. It
 * builds the world position from the orbit angle, derives the local axes from the same angle, then
 * turns those axes into a quaternion.
 */
#include "hv_sim/maps/wreck.hpp"

#include <fmt/format.h>

#include <cmath>
#include <numbers>

#include "hv_json/number.hpp"
#include "hv_json/record.hpp"
#include "hv_sim/number_rules.hpp"
#include "hv_sim/maps/check.hpp"

namespace hv::sim {

using hv::json::field;
using hv::json::RecordSpec;
using hv::json::Tag;

// The shapes' field tables. Their names make the reader's texts "struct variant
// WreckSolid::Capsule" and "struct variant WreckSolid::Capsule with 3 elements".
const RecordSpec& json_record(Tag<WreckCapsule>) {
  static const RecordSpec spec("variant WreckSolid::Capsule", {
      field<&WreckCapsule::a>("a").required(),
      field<&WreckCapsule::b>("b").required(),
      field<&WreckCapsule::radius_m>("radius_m").required(),
  });
  return spec;
}

const RecordSpec& json_record(Tag<WreckRing>) {
  static const RecordSpec spec("variant WreckSolid::Ring", {
      field<&WreckRing::centre>("centre").required(),
      field<&WreckRing::normal>("normal").required(),
      field<&WreckRing::radius_m>("radius_m").required(),
      field<&WreckRing::tube_m>("tube_m").required(),
      field<&WreckRing::segments>("segments"),
  });
  return spec;
}

// `kind` names the shape, in the order of the variant's alternatives.
const hv::json::TaggedSpec& json_tagged(Tag<WreckSolid>) {
  // The kind names follow the variant's alternatives by position: "capsule" for Capsule, "ring"
  // for Ring.
  static const hv::json::TaggedSpec spec("WreckSolid", "kind", {"capsule", "ring"},
                                         hv::json::tagged_kinds<&WreckSolid::shape>(),
                                         hv::json::tagged_access<&WreckSolid::shape>());
  return spec;
}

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
  // A ring needs a finite centre and normal, a positive radius and tube, and 8 to 64 segments. Any
  // other shape must be a capsule with finite ends and a positive radius.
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
  // Every orbit number must be finite. phase_deg and tilt_deg need nothing more, so any angle,
  // negative or over 360, is accepted.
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
  // Pieces and the optional halo are tested field by field; a halo's intensity only needs to be
  // finite.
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
  // Example: phase 0, period 900 and t 225 give theta = pi/2, a quarter turn. With tilt 12 degrees
  // the rim is (0, -0.208, 0.978), so orbit radius 1100 puts the wreck about (0, -228.7, 1076.0)
  // from the centre.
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
  // Each s is 4 times the square of one quaternion component of the matrix with X, Y and Z as its
  // columns (diagonal x0, y1, z2). k = 0.5 / sqrt(s) makes that component sqrt(s) / 2 and scales
  // the other three from off-diagonal sums. Trace at tilt 0, theta 0: X = (0, 0, 1), Y = (0, 1,
  // 0), Z = (-1, 0, 0). Then z2 = 0 and y1 - x0 = 1 pick the second branch, with s = 2 and k =
  // 0.354. That gives q = (0, 0.707, 0, -0.707), a quarter turn carrying local +x to world +z.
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
