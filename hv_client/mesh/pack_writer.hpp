// Writing ship packs: the block encoders, mip chains and the file layout that `read_ship_pack`
// reads back. Used by the pack tool; deterministic (no threads, no clock, no random seed), so that
// the same model always gives the same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hv_client/mesh/pack_texture.hpp"
#include "hv_client/mesh/rgba_image.hpp"
#include "hv_client/mesh/ship_pack.hpp"

namespace hv::client {


// BC7 mode 6 (one subset, 7-bit endpoints with a p-bit each, 4-bit indices): endpoints fitted
// along the block's main colour axis, the best of the four p-bit pairs kept.
std::array<uint8_t, 16> encode_bc7_block(const BlockTexels& texels);
// BC5 from the red and green of each texel, each channel spanning its own range.
std::array<uint8_t, 16> encode_bc5_block(const BlockTexels& texels);

// Every level from `image` (level 0) down to 1 x 1, each the 2 x 2 box average of the one above.
std::vector<RgbaImage> mip_chain(const RgbaImage& image);

// A texture of `format` holding the full chain of `image`, whose sides must be multiples of 4.
PackTexture encode_pack_texture(const RgbaImage& image, PackTextureFormat format);

// The bytes of a pack file holding `pack`: the header in object form, each vertex, index and level
// section starting on a multiple of 16 of the data area, padding bytes zero. Reading them back
// gives `pack` again, materials passed through the emissive adjustment.
std::vector<std::byte> write_ship_pack(const ShipPack& pack);

}  // namespace hv::client
