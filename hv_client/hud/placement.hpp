// Placing one instrument piece: a mesh centred at a point of a builder's local frame F, turned by
// a rotation R and stretched along its own axes, has the model matrix F x T(p) x R x S(size). All
// single precision, each product written out in one fixed order so every client places the same.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "hv_client/mesh/flat_vertex.hpp"
#include "hv_client/render/frame.hpp"

namespace hv::client {

// A rotation as its three columns.
struct HudBasis {
  Vec3f x{1.0f, 0.0f, 0.0f};
  Vec3f y{0.0f, 1.0f, 0.0f};
  Vec3f z{0.0f, 0.0f, 1.0f};
};

// The turn about y whose x column is (c, 0, s): what a piece lying on a face in the x-z plane gets.
inline HudBasis hud_yaw(float c, float s) { return {{c, 0.0f, s}, {0.0f, 1.0f, 0.0f}, {-s, 0.0f, c}}; }

inline constexpr Vec4f kHudNoMaterial{0.0f, 0.0f, 0.0f, 0.0f};

inline constexpr Mat4f kHudIdentity{{{1.0f, 0.0f, 0.0f, 0.0f},
                                     {0.0f, 1.0f, 0.0f, 0.0f},
                                     {0.0f, 0.0f, 1.0f, 0.0f},
                                     {0.0f, 0.0f, 0.0f, 1.0f}}};

namespace hud_detail {
// f's first three columns weighted by v: the direction v of the local frame in f's space.
inline Vec4f mul_dir(const Mat4f& f, float a, float b, float c) {
  Vec4f r;
  for (int i = 0; i < 4; ++i) r[i] = f[0][i] * a + f[1][i] * b + f[2][i] * c;
  return r;
}
inline Vec4f mul_point(const Mat4f& f, const Vec3f& p) {
  Vec4f r;
  for (int i = 0; i < 4; ++i) r[i] = f[0][i] * p[0] + f[1][i] * p[1] + f[2][i] * p[2] + f[3][i];
  return r;
}
inline Vec4f scaled(const Vec4f& v, float k) { return {v[0] * k, v[1] * k, v[2] * k, v[3] * k}; }
}  // namespace hud_detail

// F x T(p) x R x S(size).
inline Mat4f hud_model(const Mat4f& f, const Vec3f& p, const HudBasis& r, const Vec3f& size) {
  using namespace hud_detail;
  return {scaled(mul_dir(f, r.x[0], r.x[1], r.x[2]), size[0]), scaled(mul_dir(f, r.y[0], r.y[1], r.y[2]), size[1]),
          scaled(mul_dir(f, r.z[0], r.z[1], r.z[2]), size[2]), mul_point(f, p)};
}

// F x T(p) x S(size): the same without a turn.
inline Mat4f hud_model(const Mat4f& f, const Vec3f& p, const Vec3f& size) {
  using namespace hud_detail;
  return {scaled(f[0], size[0]), scaled(f[1], size[1]), scaled(f[2], size[2]), mul_point(f, p)};
}

// a x b.
inline Mat4f hud_mul(const Mat4f& a, const Mat4f& b) {
  Mat4f r;
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i < 4; ++i) r[c][i] = a[0][i] * b[c][0] + a[1][i] * b[c][1] + a[2][i] * b[c][2] + a[3][i] * b[c][3];
  }
  return r;
}

// A panel frame of the cockpit's instruments (16 floats, column-major) as the renderer's matrix.
inline Mat4f hud_panel_matrix(const std::array<float, 16>& m) {
  return {{{m[0], m[1], m[2], m[3]}, {m[4], m[5], m[6], m[7]}, {m[8], m[9], m[10], m[11]}, {m[12], m[13], m[14], m[15]}}};
}

inline void hud_push(std::vector<MeshInstance>& out, uint64_t mesh, const Mat4f& m, const Vec4f& tint,
                     const Vec4f& material) {
  out.push_back({RenderInstance{m[0], m[1], m[2], m[3], tint, material}, mesh});
}

// A scale position (a fraction, f64) made safe to place: clamped to 0..1, NaN pinned at 0.
inline double hud_unit_clamp(double t) { return t > 0.0 ? (t < 1.0 ? t : 1.0) : 0.0; }

}  // namespace hv::client
