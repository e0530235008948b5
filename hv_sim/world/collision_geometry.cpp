#include "hv_sim/world/collision_geometry.hpp"

#include <cmath>
#include <limits>

namespace hv::sim {

namespace {

// The direction a contact normal takes when the ship sits on the contact's centre.
constexpr Vec3 kUp{0.0, 1.0, 0.0};

// A shape within this distance of a contact still counts as touching it when velocities slide.
constexpr double kTouchToleranceM = 1e-3;

// Segments shorter than 1e-6 m are points.
constexpr double kPointLengthSq = 1e-12;

// A world vector expressed in the body frame of `orientation`.
Vec3 unrotate(const Quat& orientation, const Vec3& v) { return quat_rotate(quat_conjugate(orientation), v); }

}  // namespace

double ship_support_extent(const ShipDef& def, const Quat& orientation, const Vec3& direction) {
  if (def.collision_capsules.empty()) return def.hit_radius_m;
  const Vec3 d = unrotate(orientation, direction);
  // The maximum over the capsules of max(a·d, b·d) + radius, starting from 0. Rounding is
  // monotonic, so that equals the maximum over every end of end·d + radius; and the running value
  // starts at 0 and never takes a NaN, so `candidate > extent` already ignores NaN candidates.
  // This is the contact solver's innermost operation, hence the branch-free form.
  double extent = 0.0;
  for (const HitCapsule& capsule : def.collision_capsules) {
    const double at_a = vdot(capsule.a, d) + capsule.radius_m;
    const double at_b = vdot(capsule.b, d) + capsule.radius_m;
    extent = at_a > extent ? at_a : extent;
    extent = at_b > extent ? at_b : extent;
  }
  return extent;
}

double ship_bound_radius(const ShipDef& def) {
  if (def.collision_capsules.empty()) return def.hit_radius_m;
  double bound = 0.0;
  for (const HitCapsule& capsule : def.collision_capsules) {
    bound = nan_max(bound, nan_max(vlength(capsule.a), vlength(capsule.b)) + capsule.radius_m);
  }
  return bound;
}

ContactEval evaluate_contact(const ShipDef& def, const Quat& orientation, const Vec3& position,
                             const Contact& contact) {
  const Vec3 delta = vsub(position, contact.centre);
  const double dist = vlength(delta);
  ContactEval eval;
  eval.normal = dist > kPenetrationEpsM ? vdiv(delta, dist) : kUp;
  eval.reach_m = contact.radius_m + ship_support_extent(def, orientation, vneg(eval.normal));
  eval.depth_m = eval.reach_m - dist;
  return eval;
}

double max_contact_depth(const ShipDef& def, const Quat& orientation, const Vec3& position,
                         std::span<const Contact> contacts) {
  double deepest = -std::numeric_limits<double>::infinity();
  for (const Contact& contact : contacts) {
    deepest = nan_max(deepest, evaluate_contact(def, orientation, position, contact).depth_m);
  }
  return deepest;
}

DeepestContact deepest_contact(const ShipDef& def, const Quat& orientation, const Vec3& position,
                               std::span<const Contact> contacts, size_t start, DeepestContact best,
                               std::optional<size_t> excluded) {
  for (size_t i = start; i < contacts.size(); ++i) {
    if (excluded && *excluded == i) continue;
    const double depth = evaluate_contact(def, orientation, position, contacts[i]).depth_m;
    if (!(depth > kPenetrationEpsM)) continue;
    if (total_less(depth, best.depth_m)) continue;
    best = {i, depth};
  }
  return best;
}

bool ship_contact_reach(const ShipDef& def, const Quat& orientation, const Vec3& position, const Contact& contact) {
  return evaluate_contact(def, orientation, position, contact).depth_m > -kTouchToleranceM;
}

void touching_contact_normals(const ShipDef& def, const Quat& orientation, const Vec3& position,
                              std::span<const Contact> contacts, std::vector<Vec3>& out) {
  out.clear();
  for (const Contact& contact : contacts) {
    const ContactEval eval = evaluate_contact(def, orientation, position, contact);
    if (eval.depth_m > -kTouchToleranceM) out.push_back(eval.normal);
  }
}

std::optional<Vec3> sphere_pair_circle_point(const Vec3& a, double ra, const Vec3& b, double rb,
                                             const Vec3& reference) {
  const Vec3 ab = vsub(b, a);
  const double d = vlength(ab);
  // Written as "crosses" rather than "apart or nested" so that NaN radii or centres give no point.
  if (!(d < ra + rb) || !(std::fabs(ra - rb) < d)) return std::nullopt;

  const Vec3 e = vdiv(ab, d);
  const Vec3 ar = vsub(reference, a);
  const double s = vdot(e, ar);
  Vec3 w = vsub(ar, vscale(e, s));
  const double w_len = vlength(w);
  const double inv = 1.0 / w_len;
  if (std::isfinite(inv) && inv > 0.0) {
    w = vdiv(w, w_len);
  } else {
    // The reference lies on the axis: any perpendicular will do, as long as it is always the same.
    const double sigma = std::signbit(e[2]) ? -1.0 : 1.0;
    const double alpha = -1.0 / (sigma + e[2]);
    w = {e[0] * e[1] * alpha, sigma + e[1] * e[1] * alpha, -e[1]};
  }

  const double h = (d * d + ra * ra - rb * rb) / (2.0 * d);
  const double rho = std::sqrt(nan_max(ra * ra - h * h, 0.0));
  return vadd(vadd(a, vscale(e, h)), vscale(w, rho));
}

SegmentHit sphere_sweep_test(const Vec3& start, const Vec3& end, const Vec3& centre, double radius) {
  const Vec3 d = vsub(end, start);
  const double len_sq = vlength_sq(d);
  const Vec3 m = vsub(start, centre);
  const double f = vlength_sq(m) - radius * radius;
  if (len_sq < kPointLengthSq) return {f <= 0.0, 0.0};
  if (f <= 0.0) return {true, 0.0};
  const double b = 2.0 * vdot(d, m);
  const double g = b * b - 4.0 * len_sq * f;
  if (!(g >= 0.0)) return {};
  const double t = (-b - std::sqrt(g)) / (2.0 * len_sq);
  return {t >= 0.0 && t <= 1.0, t};
}

}  // namespace hv::sim
