#include "hv_client/mesh/primitives.hpp"

#include <cmath>
#include <cstddef>
#include <vector>

#include "hv_client/mesh/vec3f.hpp"

namespace hv::client {

namespace {

constexpr float kTwoPi = 6.2831855f;

void emit_quad(FlatTriangles& list, const Vec3f& p0, const Vec3f& p1, const Vec3f& p2, const Vec3f& p3,
               const Colour& colour, float w) {
  emit_triangle(list, p0, p1, p2, colour, w);
  emit_triangle(list, p0, p2, p3, colour, w);
}

// +1 or -1 by the sign bit, so that -0 counts as negative: the loft's sections stay symmetric
// exactly where cos or sin gives a signed zero.
float sign_of(float t) { return std::signbit(t) ? -1.0f : 1.0f; }

// The axes of a beam or prism from `from` to `to`. Coinciding ends give zero axes, so
// such a shape collapses to a point of zero-area triangles instead of NaN vertices.
struct Axis {
  Vec3f d;  // along the shape
  Vec3f u;  // across it, unit
};

Axis shape_axis(const Vec3f& from, const Vec3f& to) {
  const Vec3f d = v3::safe_normalise(v3::sub(to, from));
  return {d, v3::safe_normalise(v3::cross(d, v3::reference_axis(d)))};
}

}  // namespace

float unit_hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  const uint32_t v = (x & 0xffffffu) ^ (x >> 16);
  return static_cast<float>(v) * 5.9604645e-8f;
}

void emit_triangle(FlatTriangles& list, const Vec3f& a, const Vec3f& b, const Vec3f& c, const Colour& colour,
                   float w) {
  const Vec3f normal = v3::safe_normalise(v3::cross(v3::sub(b, a), v3::sub(c, a)));
  const std::array<float, 4> rgbw{colour[0], colour[1], colour[2], w};
  list.push_back(FlatVertex{a, normal, rgbw});
  list.push_back(FlatVertex{b, normal, rgbw});
  list.push_back(FlatVertex{c, normal, rgbw});
}

void emit_box(FlatTriangles& list, const Vec3f& centre, const Vec3f& half, const Colour& colour, float w) {
  const float x0 = centre[0] - half[0], x1 = centre[0] + half[0];
  const float y0 = centre[1] - half[1], y1 = centre[1] + half[1];
  const float z0 = centre[2] - half[2], z1 = centre[2] + half[2];
  const Vec3f a{x0, y1, z0}, b{x1, y1, z0}, c{x1, y1, z1}, d{x0, y1, z1};
  const Vec3f e{x0, y0, z1}, f{x1, y0, z1}, g{x1, y0, z0}, h{x0, y0, z0};
  emit_quad(list, a, b, c, d, colour, w);  // y+
  emit_quad(list, e, f, g, h, colour, w);  // y-
  emit_quad(list, h, g, b, a, colour, w);  // z-
  emit_quad(list, f, e, d, c, colour, w);  // z+
  emit_quad(list, e, h, a, d, colour, w);  // x-
  emit_quad(list, g, f, c, b, colour, w);  // x+
}

void emit_slab(FlatTriangles& list, const Vec3f& centre, const Vec3f& half, const std::array<float, 4>& q,
               const Colour& colour) {
  const size_t first = list.size();
  emit_box(list, {0.0f, 0.0f, 0.0f}, half, colour, 0.0f);
  const Vec3f u{q[0], q[1], q[2]};
  const float qw = q[3];
  const float k1 = qw * qw - v3::dot(u, u);
  const float k3 = 2.0f * qw;
  // The quaternion is applied as given (authors may be up to 1% off unit length), and the box's
  // normals are turned with the corners rather than recomputed.
  auto rotate = [&](const Vec3f& v) {
    const float k2 = 2.0f * v3::dot(u, v);
    const Vec3f c = v3::cross(u, v);
    return Vec3f{k1 * v[0] + k2 * u[0] + k3 * c[0], k1 * v[1] + k2 * u[1] + k3 * c[1],
                 k1 * v[2] + k2 * u[2] + k3 * c[2]};
  };
  for (size_t k = first; k < list.size(); ++k) {
    list[k].position = v3::add(rotate(list[k].position), centre);
    list[k].normal = rotate(list[k].normal);
  }
}

void emit_beam(FlatTriangles& list, const Vec3f& from, const Vec3f& to, float half_width, const Colour& colour) {
  const Axis axis = shape_axis(from, to);
  const Vec3f u = v3::scale(axis.u, half_width);
  const Vec3f v = v3::scale(v3::safe_normalise(v3::cross(axis.d, u)), half_width);
  auto corner = [&](const Vec3f& end, float s, float t) {
    return Vec3f{end[0] + s * u[0] + t * v[0], end[1] + s * u[1] + t * v[1], end[2] + s * u[2] + t * v[2]};
  };
  const Vec3f app = corner(from, 1, 1), amp = corner(from, -1, 1), amm = corner(from, -1, -1),
              apm = corner(from, 1, -1);
  const Vec3f bpp = corner(to, 1, 1), bmp = corner(to, -1, 1), bmm = corner(to, -1, -1), bpm = corner(to, 1, -1);
  emit_quad(list, app, amp, bmp, bpp, colour, 0.0f);
  emit_quad(list, amp, amm, bmm, bmp, colour, 0.0f);
  emit_quad(list, amm, apm, bpm, bmm, colour, 0.0f);
  emit_quad(list, apm, app, bpp, bpm, colour, 0.0f);
}

void emit_prism(FlatTriangles& list, const Vec3f& from, const Vec3f& to, float radius_from, float radius_to,
                uint32_t sides, const Colour& colour) {
  if (sides == 0) return;
  const Axis axis = shape_axis(from, to);
  const Vec3f u = axis.u;
  const Vec3f v = v3::safe_normalise(v3::cross(axis.d, u));
  std::vector<Vec3f> a(sides + 1), b(sides + 1);
  // The closing points are computed at a full turn, not copied from the first ones: the seam
  // then has the same rounding as every other edge.
  for (uint32_t k = 0; k <= sides; ++k) {
    const float theta = (static_cast<float>(k) / static_cast<float>(sides)) * kTwoPi;
    const Vec3f offset = v3::add(v3::scale(u, std::cos(theta)), v3::scale(v, std::sin(theta)));
    a[k] = v3::add(from, v3::scale(offset, radius_from));
    b[k] = v3::add(to, v3::scale(offset, radius_to));
  }
  for (uint32_t k = 0; k < sides; ++k) {
    emit_triangle(list, a[k], a[k + 1], b[k + 1], colour, 0.0f);
    emit_triangle(list, a[k], b[k + 1], b[k], colour, 0.0f);
    emit_triangle(list, from, a[k + 1], a[k], colour, 0.0f);
    emit_triangle(list, to, b[k], b[k + 1], colour, 0.0f);
  }
}

void emit_loft(FlatTriangles& list, float centre_x, std::span<const LoftSection> sections, uint32_t sides,
               uint32_t seed, const LoftColours& colours) {
  const size_t n = sections.size();
  if (n == 0 || sides == 0) return;
  // The unit superellipse of the sections: corners rounder than a rectangle, flatter than an ellipse.
  std::vector<float> ex(sides + 1), ey(sides + 1);
  for (uint32_t k = 0; k <= sides; ++k) {
    const float theta = (static_cast<float>(k) / static_cast<float>(sides)) * kTwoPi;
    const float c = std::cos(theta), s = std::sin(theta);
    ex[k] = sign_of(c) * std::pow(std::fabs(c), 0.66f);
    ey[k] = sign_of(s) * std::pow(std::fabs(s), 0.66f);
  }
  auto point = [&](size_t i, uint32_t k) {
    const LoftSection& q = sections[i];
    return Vec3f{centre_x + q[1] * ex[k], q[3] + q[2] * ey[k], q[0]};
  };
  for (size_t i = 0; i + 1 < n; ++i) {
    for (uint32_t k = 0; k < sides; ++k) {
      const bool top = std::sin(((static_cast<float>(k) + 0.5f) / static_cast<float>(sides)) * kTwoPi) > 0.0f;
      const uint32_t cell = seed + 97u * static_cast<uint32_t>(i) + k;
      const float factor = unit_hash(cell) * (2.0f * colours.jitter) + (1.0f - colours.jitter);
      const Colour& base = top ? colours.top : colours.bottom;
      const Colour colour{base[0] * factor, base[1] * factor, base[2] * factor};
      const float w = top ? colours.top_tint : 0.0f;
      emit_triangle(list, point(i, k), point(i, k + 1), point(i + 1, k + 1), colour, w);
      emit_triangle(list, point(i, k), point(i + 1, k + 1), point(i + 1, k), colour, w);
    }
  }
  const LoftSection& first = sections[0];
  const Vec3f c0{centre_x, first[3], first[0]};
  for (uint32_t k = 0; k < sides; ++k) emit_triangle(list, c0, point(0, k + 1), point(0, k), colours.bottom, 0.0f);
  const LoftSection& last = sections[n - 1];
  const Vec3f cl{centre_x, last[3], last[0]};
  for (uint32_t k = 0; k < sides; ++k) emit_triangle(list, cl, point(n - 1, k), point(n - 1, k + 1), colours.bottom, 0.0f);
}

}  // namespace hv::client
