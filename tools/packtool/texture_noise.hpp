// Seeded hashes and value noise for the textures the pack tool draws, and the float-to-byte rule
// they are stored with. Integer hashes and polynomials only, so every run draws the same bytes.
#pragma once

#include <cstdint>

namespace hv::tools::packtool {

uint32_t hash2(uint32_t x, uint32_t y, uint32_t seed);

// Smooth value noise from 0 to 1 that tiles across a texture of `size` texels, cells of `cell` texels.
float noise(uint32_t x, uint32_t y, uint32_t cell, uint32_t seed, uint32_t size);

// 0..1 to a byte, rounded to nearest and clamped.
uint8_t byte_of(float v);

}  // namespace hv::tools::packtool
