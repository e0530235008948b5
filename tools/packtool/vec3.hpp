// The small vector sums the pack tool's shapes and pictures are made of: plain float arithmetic
// and square roots, which every machine does alike.
#pragma once

#include <array>
#include <cmath>

namespace hv::tools::packtool {

using V3 = std::array<float, 3>;

inline V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline V3 cross(const V3& a, const V3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline float dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline V3 normalised(const V3& v, const V3& fallback) {
  const float length = std::sqrt(dot(v, v));
  if (!(length > 1e-8f)) return fallback;
  return {v[0] / length, v[1] / length, v[2] / length};
}

}  // namespace hv::tools::packtool
