// The renderer tests' usual camera: the eye at the origin looking down -z with a one-radian field of
// view, reversed depth from 0.1 m to `far`, and a low sun from the front left.
#pragma once

#include "hv_client/render/frame.hpp"

#include <cmath>
#include <cstdint>

namespace hv::client::test {

inline FrameCamera camera_down_z(uint32_t width, uint32_t height, float far = 1000.0f) {
  FrameCamera cam;
  const float c = 1.0f / std::tan(0.5f);
  const float n = 0.1f;
  const float aspect = static_cast<float>(height) / static_cast<float>(width);
  cam.view_proj = {{{c * aspect, 0, 0, 0}, {0, c, 0, 0}, {0, 0, n / (far - n), -1}, {0, 0, far * n / (far - n), 0}}};
  cam.view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  cam.light_dir = {-0.5f, -0.7f, -0.6f};
  cam.sky = {0.05f, 0.07f, 0.12f, 0.0f};
  return cam;
}

// `cam.view_proj` from its view and a reversed-depth projection whose vertical half angle is
// `half_angle` radians, from `near` to `far`, for a `width` x `height` picture.
inline FrameCamera with_projection(FrameCamera cam, float half_angle, float near, float far, uint32_t width,
                                   uint32_t height) {
  const float f = 1.0f / std::tan(half_angle);
  const Mat4f proj = {{{f * static_cast<float>(height) / static_cast<float>(width), 0, 0, 0},
                       {0, f, 0, 0},
                       {0, 0, near / (far - near), -1},
                       {0, 0, far * near / (far - near), 0}}};
  for (int c = 0; c < 4; ++c) {
    for (int row = 0; row < 4; ++row) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += proj[k][row] * cam.view[c][k];
      cam.view_proj[c][row] = sum;
    }
  }
  return cam;
}

}  // namespace hv::client::test
