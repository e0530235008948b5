// The shapes every mesh is made of: a triangle with its face normal, boxes, rotated slabs, beams,
// prisms and lofted hulls, appended to a flat triangle list; and the integer hash behind every
// seeded variation of the meshes. Callers check sizes, counts and ranges before calling.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "hv_client/mesh/flat_vertex.hpp"

namespace hv::client {

// A value in [0, 1) from a 32-bit integer mix: the same on every client, so seeded decoration
// looks alike for every pilot.
float unit_hash(uint32_t x);

// One section of a loft: z, half width, half height, centre height.
using LoftSection = std::array<float, 4>;

struct LoftColours {
  Colour top{};
  Colour bottom{};
  float top_tint = 0.7f;
  float jitter = 0.1f;
};

// Appends a, b, c with their face normal (zero for a triangle of zero area) and colour w.
void emit_triangle(FlatTriangles& list, const Vec3f& a, const Vec3f& b, const Vec3f& c, const Colour& colour,
                   float w);
// 12 triangles: an axis-aligned box.
void emit_box(FlatTriangles& list, const Vec3f& centre, const Vec3f& half, const Colour& colour, float w);
// 12 triangles: a box turned by the quaternion q (x, y, z, w), taken as given; colour w 0.
void emit_slab(FlatTriangles& list, const Vec3f& centre, const Vec3f& half, const std::array<float, 4>& q,
               const Colour& colour);
// 8 triangles: a square tube from `from` to `to`, open at both ends; colour w 0.
void emit_beam(FlatTriangles& list, const Vec3f& from, const Vec3f& to, float half_width, const Colour& colour);
// 4 x sides triangles: a closed tapered prism; colour w 0.
void emit_prism(FlatTriangles& list, const Vec3f& from, const Vec3f& to, float radius_from, float radius_to,
                uint32_t sides, const Colour& colour);
// 2 x sides x sections triangles: a hull along z through rounded-rectangle sections, its upper
// half in the top colour and lower half in the bottom colour, each side jittered in brightness.
void emit_loft(FlatTriangles& list, float centre_x, std::span<const LoftSection> sections, uint32_t sides,
               uint32_t seed, const LoftColours& colours);

}  // namespace hv::client
