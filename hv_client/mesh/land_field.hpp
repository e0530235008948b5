// The field layout of a habitat drum's farmland. The flat shader paints the ground from the same
// hash and layout (its GLSL twins in render/flat_shader.cpp), so hedges the mesh builder places
// from these functions stand on the field edges the shader draws.
#pragma once

#include <array>
#include <cstdint>

namespace hv::client::land {

// A field: its id (two integers) and the metres from the point to its nearest edge.
struct Field {
  std::array<int32_t, 2> id{};
  float edge = 0.0f;
};

// Integer hash of two integers, in [0, 1); hash2(0, 0) is 0.
float hash2(int32_t a, int32_t b);
// Value noise on the integer lattice, 0..1.
float land_noise(float x, float y);
// The field at (x along the drum axis, s the arc length round the drum), both in metres. Blocks of
// 640 x 440 m split into up to three columns and two rows; a point on a split line belongs to the
// field after it.
Field land_field(float x, float s);

}  // namespace hv::client::land
