// The determinism toolkit of the simulation. Every vector, quaternion, minimum, maximum, clamp and
// float-to-integer conversion in the step goes through these helpers, so each is computed with one
// fixed order of operations on every machine: two runs from the same state give the same bits.
//
// The build compiles with -ffp-contract=off and without fast-math; these helpers add the rest:
// NaN never decides a minimum or maximum, comparisons that must be total use the IEEE-754 total
// order with NaN made canonical first, and no cast from a real to an integer is undefined.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <compare>
#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "hv_json/float_order.hpp"

namespace hv::sim {

using Vec3 = std::array<double, 3>;

// A rotation as a unit quaternion, stored (x, y, z, w). The default is the identity.
struct Quat {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double w = 1.0;

  bool operator==(const Quat&) const = default;
};

inline constexpr double kDegToRad = 0.017453292519943295;
inline constexpr double kRadToDeg = 57.29577951308232;
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;

// ---- minimum, maximum, clamp ----

// The smaller operand; a NaN operand is ignored (two NaNs give NaN). On a tie the first wins.
constexpr double nan_min(double a, double b) {
  if (a != a) return b;
  if (b != b) return a;
  return b < a ? b : a;
}

// The larger operand; a NaN operand is ignored (two NaNs give NaN). On a tie the first wins.
constexpr double nan_max(double a, double b) {
  if (a != a) return b;
  if (b != b) return a;
  return a < b ? b : a;
}

// x held to lo..hi. Defined for every input: a NaN x gives lo, a NaN bound is ignored, and
// bounds in the wrong order give hi (the upper bound is applied last).
constexpr double clamp(double x, double lo, double hi) { return nan_min(nan_max(x, lo), hi); }

// ---- total order ----

using hv::canonical_nan;
using hv::total_cmp;
using hv::total_less;
using hv::total_order_key;

// ---- real to integer ----

// x converted to the integer type T, truncating toward zero: NaN gives 0, values beyond T's range
// give its minimum or maximum. A plain cast of such values is undefined behaviour.
template <std::integral T>
  requires(!std::same_as<T, bool>)
constexpr T sat_cast(double x) {
  if (x != x) return T{0};
  // 2^digits is one past T's maximum and exactly representable; -2^digits is a signed T's minimum.
  double limit = 1.0;
  for (int k = 0; k < std::numeric_limits<T>::digits; ++k) limit *= 2.0;
  if (x >= limit) return std::numeric_limits<T>::max();
  if constexpr (std::is_signed_v<T>) {
    if (x <= -limit) return std::numeric_limits<T>::min();
  } else {
    if (x <= 0.0) return T{0};
  }
  return static_cast<T>(x);
}

// ---- vectors; every sum runs x, then y, then z ----

constexpr Vec3 vadd(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
constexpr Vec3 vsub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
constexpr Vec3 vscale(const Vec3& v, double s) { return {v[0] * s, v[1] * s, v[2] * s}; }
// Each component divided by d (not multiplied by 1/d, which rounds differently).
constexpr Vec3 vdiv(const Vec3& v, double d) { return {v[0] / d, v[1] / d, v[2] / d}; }
constexpr Vec3 vneg(const Vec3& v) { return {-v[0], -v[1], -v[2]}; }
constexpr double vdot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
constexpr Vec3 vcross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
constexpr double vlength_sq(const Vec3& v) { return vdot(v, v); }
inline double vlength(const Vec3& v) { return std::sqrt(vdot(v, v)); }

// v / |v|, or `fallback` when the length is not above `min_length` (or not a number).
inline Vec3 vnormalize_or(const Vec3& v, const Vec3& fallback, double min_length = 0.0) {
  const double len = vlength(v);
  if (!(len > min_length)) return fallback;
  return vdiv(v, len);
}

// The angle between a and b in radians, 0..pi: acos of their cosine held to -1..1. A zero or
// non-finite vector gives pi (its NaN cosine is held to -1), so it never passes a cone test.
inline double vangle(const Vec3& a, const Vec3& b) {
  return std::acos(clamp(vdot(a, b) / (vlength(a) * vlength(b)), -1.0, 1.0));
}

// v shortened to length `max_len` when it is longer; otherwise unchanged.
inline Vec3 vlimit_length(const Vec3& v, double max_len) {
  const double len = vlength(v);
  if (!(len > max_len)) return v;
  return vscale(v, max_len / len);
}

// ---- quaternions ----

// The Hamilton product a ⊗ b: the rotation b followed by a. A rotation given in a body's own
// axes is applied on the right: q ⊗ dq.
constexpr Quat quat_mul(const Quat& a, const Quat& b) {
  return {
      a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
      a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
      a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
      a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
  };
}

constexpr Quat quat_conjugate(const Quat& q) { return {-q.x, -q.y, -q.z, q.w}; }

// q / |q|; a zero or non-finite length leaves q as it is.
inline Quat quat_normalize(const Quat& q) {
  const double len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (!(len > 0.0) || !(len < std::numeric_limits<double>::infinity())) return q;
  return {q.x / len, q.y / len, q.z / len, q.w / len};
}

// The rotation by `angle` radians about the unit vector `axis`.
inline Quat quat_from_axis_angle(const Vec3& axis, double angle) {
  const double h = angle * 0.5;
  const double s = std::sin(h);
  return {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(h)};
}

// v rotated by the unit quaternion q: v + w·t + u × t with u = (x, y, z) and t = 2 (u × v).
constexpr Vec3 quat_rotate(const Quat& q, const Vec3& v) {
  const Vec3 u{q.x, q.y, q.z};
  const Vec3 t = vscale(vcross(u, v), 2.0);
  return vadd(vadd(v, vscale(t, q.w)), vcross(u, t));
}

// The spherical blend from a towards b by f along the shorter arc (b is negated when the two point
// into opposite half-spaces), shared by the client's remote-ship interpolation and its chase camera.
// Nearly equal orientations, where the sine of the angle between them is too small to divide by,
// blend linearly and are normalised.
inline Quat slerp_short(const Quat& a, Quat b, double f) {
  double dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  if (dot < 0.0) {
    b = {-b.x, -b.y, -b.z, -b.w};
    dot = -dot;
  }
  double wa = 1.0 - f;
  double wb = f;
  if (dot <= 0.9999999999999998) {
    const double theta = std::acos(clamp(dot, -1.0, 1.0));
    const double sin_theta = std::sin(theta);
    wa = std::sin((1.0 - f) * theta) / sin_theta;
    wb = std::sin(f * theta) / sin_theta;
    return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
  }
  return quat_normalize({a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb});
}

// ---- floating-point environment ----

// True when the calling thread rounds to nearest and keeps subnormal numbers (no flush-to-zero,
// no denormals-are-zero). The step needs both for its results to match on every machine.
bool float_environment_ok();

// Stops the program when float_environment_ok() is false. The world step calls it on entry.
void require_float_environment();

}  // namespace hv::sim
