/*
 * Holds the integer hash, the tiling value noise and the byte rounding that the drawn textures
 * share.
 */
#include "tools/packtool/texture_noise.hpp"

#include <algorithm>
#include <cmath>

namespace hv::tools::packtool {

uint32_t hash2(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return h ^ (h >> 15);
}

// Lattice values wrap modulo `cells`, so the texture tiles. For example, with size 256 and cell 32
// there are 8 cells, and column 7's right neighbour wraps to column 0. A cell of zero, or a size
// smaller than the cell, makes a modulo by zero.
float noise(uint32_t x, uint32_t y, uint32_t cell, uint32_t seed, uint32_t size) {
  const uint32_t cells = size / cell;
  const uint32_t cx = x / cell, cy = y / cell;
  const float fx = static_cast<float>(x % cell) / static_cast<float>(cell);
  const float fy = static_cast<float>(y % cell) / static_cast<float>(cell);
  auto at = [&](uint32_t i, uint32_t j) {
    return static_cast<float>(hash2(i % cells, j % cells, seed) & 0xFFFF) / 65535.0f;
  };
  const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const float top = at(cx, cy) + (at(cx + 1, cy) - at(cx, cy)) * sx;
  const float bottom = at(cx, cy + 1) + (at(cx + 1, cy + 1) - at(cx, cy + 1)) * sx;
  return top + (bottom - top) * sy;
}

// For example, 0.5 gives 127.5, which lround rounds away from zero to 128.
uint8_t byte_of(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v * 255.0f), 0L, 255L)); }

}  // namespace hv::tools::packtool
