// An RGBA8 image in memory, as the texture encoders and the uploads take it.
#pragma once

#include <cstdint>
#include <vector>

namespace hv::client {

// Rows first row first.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4
};

}  // namespace hv::client
