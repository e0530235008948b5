// Single-precision vector arithmetic of the mesh builders. Each operation is written out in one
// fixed order, component by component, so that every client builds the same vertex bytes.
#pragma once

#include <cmath>

#include "hv_client/mesh/flat_vertex.hpp"

namespace hv::client::v3 {

inline Vec3f add(const Vec3f& a, const Vec3f& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3f sub(const Vec3f& a, const Vec3f& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3f scale(const Vec3f& a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }
inline float dot(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3f cross(const Vec3f& a, const Vec3f& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// v scaled to unit length, or (0, 0, 0) when v has no usable length (zero, or so large or small
// that 1 / |v| is not a positive finite number). Where v has a length this is exactly the plain
// v * (1 / |v|), so using it everywhere keeps the vertices of sound input unchanged and keeps
// NaN out of the vertices of degenerate input.
inline Vec3f safe_normalise(const Vec3f& v) {
  const float r = 1.0f / std::sqrt(dot(v, v));
  if (r > 0.0f && std::isfinite(r)) return scale(v, r);
  return {0.0f, 0.0f, 0.0f};
}

// The axis a frame is built around for direction d: x when d is nearly vertical, else y.
inline Vec3f reference_axis(const Vec3f& d) {
  if (std::fabs(d[1]) > 0.9f) return {1.0f, 0.0f, 0.0f};
  return {0.0f, 1.0f, 0.0f};
}

}  // namespace hv::client::v3
