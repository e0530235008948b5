/*
 * Builds the rotations used to aim cameras. look_at_rotation derives forward, right and up from
 * the eye-to-target direction with right_of and a cross product, then hands them to
 * quat_from_basis to become a quaternion. quat_from_yaw_deg gives a plain turn about y, and
 * quat_rotate_vec3 forwards to the simulation's rotation.
 */
#include "hv_client/camera/look.hpp"

#include <cmath>

namespace hv::client {

sim::Vec3 quat_rotate_vec3(const sim::Quat& q, const sim::Vec3& v) { return sim::quat_rotate(q, v); }

sim::Quat quat_from_basis(const sim::Vec3& x_axis, const sim::Vec3& y_axis, const sim::Vec3& z_axis) {
  // m(r, c): row r of column c; the axes are the columns.
  const sim::Vec3* cols[3] = {&x_axis, &y_axis, &z_axis};
  const auto m = [&](int r, int c) { return (*cols[c])[r]; };
  // Each case divides by the largest component, so it never divides by a value near zero.
  if (m(2, 2) <= 0.0) {
    if (m(0, 0) >= m(1, 1)) {
      const double t = 1.0 + m(0, 0) - m(1, 1) - m(2, 2);
      const double s = 0.5 / std::sqrt(t);
      return {t * s, (m(0, 1) + m(1, 0)) * s, (m(0, 2) + m(2, 0)) * s, (m(2, 1) - m(1, 2)) * s};
    }
    const double t = 1.0 - m(0, 0) + m(1, 1) - m(2, 2);
    const double s = 0.5 / std::sqrt(t);
    return {(m(0, 1) + m(1, 0)) * s, t * s, (m(1, 2) + m(2, 1)) * s, (m(0, 2) - m(2, 0)) * s};
  }
  if (m(0, 0) + m(1, 1) <= 0.0) {
    const double t = 1.0 - m(0, 0) - m(1, 1) + m(2, 2);
    const double s = 0.5 / std::sqrt(t);
    return {(m(0, 2) + m(2, 0)) * s, (m(1, 2) + m(2, 1)) * s, t * s, (m(1, 0) - m(0, 1)) * s};
  }
  // The identity basis takes this branch: t = 4, s = 0.25, giving {0, 0, 0, 1} in x, y, z, w
  // order.
  const double t = 1.0 + m(0, 0) + m(1, 1) + m(2, 2);
  const double s = 0.5 / std::sqrt(t);
  return {(m(2, 1) - m(1, 2)) * s, (m(0, 2) - m(2, 0)) * s, (m(1, 0) - m(0, 1)) * s, t * s};
}

sim::Quat quat_from_yaw_deg(double degrees) {
  // A half angle, as a unit quaternion needs: 90 degrees gives {0, 0.707, 0, 0.707}.
  const double h = degrees * sim::kDegToRad * 0.5;
  return {0.0, std::sin(h), 0.0, std::cos(h)};
}

sim::Vec3 right_of(const sim::Vec3& d) {
  // The cross product d x +y written out: for d = {0, 0, -1} it gives {1, 0, 0}.
  sim::Vec3 side{-d[2], 0.0, d[0]};
  // Catches vertical directions, where side has zero length, and NaN, where the comparison is
  // false.
  if (!(sim::vlength_sq(side) >= 1e-9)) side = {1.0, 0.0, 0.0};
  return sim::vnormalize_or(side, {1.0, 0.0, 0.0});
}

sim::Quat look_at_rotation(const sim::Vec3& eye, const sim::Vec3& target) {
  const sim::Vec3 d = sim::vsub(target, eye);
  const double len = sim::vlength(d);
  sim::Vec3 forward{0.0, 0.0, -1.0};
  // A zero, infinite or NaN distance keeps the default forward of -z, which gives the identity
  // rotation.
  if (len > 0.0 && std::isfinite(len)) forward = sim::vdiv(d, len);
  const sim::Vec3 right = right_of(forward);
  const sim::Vec3 up = sim::vcross(right, forward);
  // The columns are right, up and back (minus forward), since the camera looks down its -z.
  // Normalizing absorbs rounding in the basis.
  return sim::quat_normalize(quat_from_basis(right, up, sim::vneg(forward)));
}

}  // namespace hv::client
