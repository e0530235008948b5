#include "hv_sim/world/contact_solver.hpp"

#include <array>
#include <cmath>

namespace hv::sim {

namespace {

constexpr Vec3 kContactUp{0.0, 1.0, 0.0};

// Refinement: iterations, the separation that counts as touching, the step that counts as
// converged (squared), the determinant below which two contacts pull the same way, and the
// finite-difference step of the gradients.
constexpr int kRefineIterations = 12;
constexpr double kTouchResidualM = 1e-9;
constexpr double kConvergedStepSq = 1e-18;
constexpr double kSingularDet = 1e-12;
constexpr double kGradientStepM = 1e-5;

// Trilateration gives up on centres closer than this to coincident or collinear.
constexpr double kDegenerateM = 1e-9;

using Mat3 = std::array<std::array<double, 3>, 3>;

double det3(const Mat3& m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

double contact_depth(const ShipDef& def, const Quat& orientation, const Vec3& position, const Contact& contact) {
  return evaluate_contact(def, orientation, position, contact).depth_m;
}

// The contact's radius grown by the ship's extent toward it as seen from `start`: the centre
// distance at which the ship just touches it, approached from that side.
double inflated_radius(const ShipDef& def, const Quat& orientation, const Vec3& start, const Contact& contact) {
  const Vec3 delta = vsub(start, contact.centre);
  const double dist = vlength(delta);
  const Vec3 n = dist > kPenetrationEpsM ? vdiv(delta, dist) : kContactUp;
  return contact.radius_m + ship_support_extent(def, orientation, vneg(n));
}

// The sphere-based placement, or none.
std::optional<Vec3> closed_form(const ShipDef& def, const Quat& orientation, const Vec3& start,
                                const Vec3& side_reference, std::span<const Contact> contacts) {
  std::array<double, 3> rho{};
  for (size_t i = 0; i < contacts.size(); ++i) rho[i] = inflated_radius(def, orientation, start, contacts[i]);

  if (contacts.size() == 1) {
    const Vec3 delta = vsub(start, contacts[0].centre);
    const double dist = vlength(delta);
    const Vec3 n = dist > kPenetrationEpsM ? vdiv(delta, dist) : kContactUp;
    return vadd(contacts[0].centre, vscale(n, rho[0]));
  }
  if (contacts.size() == 2) {
    return sphere_pair_circle_point(contacts[0].centre, rho[0], contacts[1].centre, rho[1], start);
  }

  // Three: the point at distance rho[k] from every centre, on the side of the centres' plane
  // where the side reference lies. The guards are written so that NaN gives no placement.
  const Vec3& c0 = contacts[0].centre;
  const Vec3 c01 = vsub(contacts[1].centre, c0);
  const Vec3 c02 = vsub(contacts[2].centre, c0);
  const double d = vlength(c01);
  if (!(d >= kDegenerateM)) return std::nullopt;
  const Vec3 ex = vdiv(c01, d);
  const double i = vdot(ex, c02);
  const Vec3 w = vsub(c02, vscale(ex, i));
  const double w_len = vlength(w);
  const double inv = 1.0 / w_len;
  if (!(std::isfinite(inv) && inv > 0.0)) return std::nullopt;
  const Vec3 ey = vdiv(w, w_len);
  const double j = vdot(ey, c02);
  if (!(std::fabs(j) >= kDegenerateM)) return std::nullopt;

  const double x = (d * d + rho[0] * rho[0] - rho[1] * rho[1]) / (2.0 * d);
  const double y = (j * j + rho[0] * rho[0] - rho[2] * rho[2] + i * i) / (2.0 * j) - i * x / j;
  const double z_sq = rho[0] * rho[0] - x * x - y * y;
  if (!(z_sq >= 0.0)) return std::nullopt;
  const Vec3 ez = vcross(ex, ey);
  const double sigma = vdot(ez, vsub(side_reference, c0)) >= 0.0 ? 1.0 : -1.0;
  return vadd(vadd(vadd(c0, vscale(ex, x)), vscale(ey, y)), vscale(ez, sigma * std::sqrt(z_sq)));
}

}  // namespace

void contact_gradients(const ShipDef& def, const ShipState& ship, const Vec3& position,
                       std::span<const Contact> contacts, std::span<Vec3> out) {
  const Quat& q = ship.motion.orientation;
  for (size_t i = 0; i < contacts.size(); ++i) {
    for (size_t axis = 0; axis < 3; ++axis) {
      Vec3 below = position;
      Vec3 above = position;
      below[axis] -= kGradientStepM;
      above[axis] += kGradientStepM;
      out[i][axis] = (contact_depth(def, q, below, contacts[i]) - contact_depth(def, q, above, contacts[i])) /
                     (2.0 * kGradientStepM);
    }
  }
}

Vec3 solve_contact_position(const ShipDef& def, const ShipState& ship, const Vec3& start, const Vec3& side_reference,
                            std::span<const Contact> contacts, size_t count) {
  if (count < 1 || count > 3 || count > contacts.size()) return start;
  const std::span<const Contact> chosen = contacts.first(count);
  const Quat& q = ship.motion.orientation;
  const std::optional<Vec3> placed = closed_form(def, q, start, side_reference, chosen);
  if (!placed) return start;

  // Gauss-Newton: the minimum-norm step that drives every chosen separation to 0 at once.
  Vec3 x = *placed;
  for (int iteration = 0; iteration < kRefineIterations; ++iteration) {
    std::array<double, 3> r{};
    bool touching = true;
    for (size_t a = 0; a < count; ++a) {
      r[a] = -contact_depth(def, q, x, chosen[a]);
      if (!(std::fabs(r[a]) < kTouchResidualM)) touching = false;
    }
    if (touching) return x;

    std::array<Vec3, 3> jac{};
    contact_gradients(def, ship, x, chosen, jac);
    Mat3 g{{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};
    for (size_t a = 0; a < count; ++a) {
      for (size_t b = 0; b < count; ++b) g[a][b] = vdot(jac[a], jac[b]);
    }
    const double det = det3(g);
    if (!(std::fabs(det) >= kSingularDet)) return x;

    Vec3 step{};
    for (size_t a = 0; a < count; ++a) {
      Mat3 replaced = g;
      for (size_t row = 0; row < 3; ++row) replaced[row][a] = r[row];
      const double lambda = det3(replaced) / det;
      step = a == 0 ? vscale(jac[a], lambda) : vadd(step, vscale(jac[a], lambda));
    }
    x = vsub(x, step);
    if (vlength_sq(step) < kConvergedStepSq) return x;
  }
  return x;
}

}  // namespace hv::sim
