// Decoding the block-compressed levels of a pack texture to plain 8-bit RGBA, for a device that
// cannot sample BC7 and BC5 textures itself.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "hv_client/mesh/ship_pack.hpp"

namespace hv::client {

struct DecodedLevel {
  uint32_t width = 0;           // max(texture width >> level, 1)
  uint32_t height = 0;          // max(texture height >> level, 1)
  std::vector<uint8_t> pixels;  // width * height * 4 bytes: red, green, blue, alpha; first row first
};

// One level (below the texture's level count, with the length the pack reader checks) decoded.
// BC7 bytes are kept as decoded, sRGB or not; BC5 gives red and green, blue rebuilt as the normal's
// z mapped back to 0..255, and alpha 255.
DecodedLevel decode_pack_texture_level(const PackTexture& texture, uint32_t level);

// The 16 texels of one 16-byte block, row by row, 4 bytes each.
using BlockTexels = std::array<uint8_t, 64>;
// A reserved mode (a first byte of zero) decodes to transparent black.
void decode_bc7_block(const uint8_t* block, BlockTexels& out);
// Red and green as stored, blue 0, alpha 255: what a device samples from a two-channel texture.
void decode_bc5_block_rg(const uint8_t* block, BlockTexels& out);
// The eight values one BC5 channel's codes stand for, from its two endpoints.
std::array<uint8_t, 8> bc4_palette(uint8_t first, uint8_t second);
// The blue of a tangent-space normal from its red and green.
uint8_t bc5_rebuilt_blue(uint8_t red, uint8_t green);

}  // namespace hv::client
