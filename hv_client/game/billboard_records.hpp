// Small pieces shared by the builders of the match view's soft billboards: a record from its four
// parts, and a world position made relative to the eye (subtracted in double precision, then
// narrowed, so a kilometre-scale map keeps its precision near the camera).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "hv_client/render/frame.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::client {

using Rgb = std::array<float, 3>;
using Axis3f = std::array<float, 3>;

inline Axis3f eye_relative(const sim::Vec3& p, const sim::Vec3& eye) {
  return {static_cast<float>(p[0] - eye[0]), static_cast<float>(p[1] - eye[1]), static_cast<float>(p[2] - eye[2])};
}

inline Axis3f narrow_axis(const sim::Vec3& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

// v / |v| in single precision, or the zero axis when v has no usable length (zero, tiny or not
// finite): a stretch along nothing is drawn round, never as a NaN.
inline Axis3f unit_axis_or_zero(const Axis3f& v) {
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(len > 1e-6f) || !std::isfinite(len)) return {0.0f, 0.0f, 0.0f};
  return {v[0] / len, v[1] / len, v[2] / len};
}

inline Billboard make_billboard(const Axis3f& centre, float half_width, const Axis3f& axis, float half_length,
                                const Rgb& rgb, float intensity, const Vec4f& shape) {
  Billboard b;
  b.pos_size = {centre[0], centre[1], centre[2], half_width};
  b.axis_len = {axis[0], axis[1], axis[2], half_length};
  b.colour = {rgb[0], rgb[1], rgb[2], intensity};
  b.shape = shape;
  return b;
}

// A round billboard: no stretch axis.
inline Billboard round_billboard(const Axis3f& centre, float half_width, const Rgb& rgb, float intensity,
                                 const Vec4f& shape) {
  return make_billboard(centre, half_width, {0.0f, 0.0f, 0.0f}, 0.0f, rgb, intensity, shape);
}

inline Rgb lerp_rgb(const Rgb& a, const Rgb& b, float k) {
  return {a[0] + (b[0] - a[0]) * k, a[1] + (b[1] - a[1]) * k, a[2] + (b[2] - a[2]) * k};
}

inline Rgb scale_rgb(const Rgb& c, float k) { return {c[0] * k, c[1] * k, c[2] * k}; }

// Room for `more` records on top of what `out` holds, grown at least twofold so that a list that
// creeps up by a few records a frame (trails at a high frame rate) does not move every frame.
template <class T>
void reserve_more(std::vector<T>& out, std::size_t more) {
  const std::size_t need = out.size() + more;
  if (need > out.capacity()) out.reserve(std::max(need, 2 * out.capacity()));
}

}  // namespace hv::client
