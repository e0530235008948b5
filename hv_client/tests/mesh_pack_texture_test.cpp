#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "hv_client/mesh/pack_texture.hpp"
#include "hv_client/mesh/pack_writer.hpp"

namespace hv::client {
namespace mesh_pack_texture_test {
namespace {

// A BC7 block whose sixteen texels are all different: a mode 6 gradient from `from` to `to`.
std::array<uint8_t, 16> gradient_block() {
  BlockTexels t;
  for (uint32_t k = 0; k < 16; ++k) {
    t[4 * k] = static_cast<uint8_t>(10 + 15 * k);
    t[4 * k + 1] = static_cast<uint8_t>(200 - 12 * k);
    t[4 * k + 2] = static_cast<uint8_t>(60 + 5 * k);
    t[4 * k + 3] = 255;
  }
  return encode_bc7_block(t);
}

PackTexture texture_of(uint32_t w, uint32_t h, PackTextureFormat f, const std::array<uint8_t, 16>& block) {
  PackTexture t{w, h, f, {}};
  for (uint32_t i = 0; i < pack_full_mip_count(w, h); ++i) {
    std::vector<uint8_t> level;
    for (uint64_t b = 0; b < pack_level_bytes(w, h, i) / 16; ++b) level.insert(level.end(), block.begin(), block.end());
    t.levels.push_back(std::move(level));
  }
  return t;
}

TEST(PackTexture, SmallLevelsKeepTheTopLeftTexelsOfTheirBlock) {
  const auto block = gradient_block();
  BlockTexels texels;
  decode_bc7_block(block.data(), texels);
  const PackTexture square = texture_of(4, 4, PackTextureFormat::Bc7Unorm, block);
  const DecodedLevel last = decode_pack_texture_level(square, 2);
  EXPECT_EQ(last.width, 1u);
  EXPECT_EQ(last.height, 1u);
  EXPECT_EQ(last.pixels, std::vector<uint8_t>(texels.begin(), texels.begin() + 4));

  const PackTexture wide = texture_of(8, 4, PackTextureFormat::Bc7Unorm, block);
  const DecodedLevel one = decode_pack_texture_level(wide, 1);
  EXPECT_EQ(one.width, 4u);
  EXPECT_EQ(one.height, 2u);
  EXPECT_EQ(one.pixels, std::vector<uint8_t>(texels.begin(), texels.begin() + 32));

  // Level 0 of 8 x 4: two blocks side by side, rows interleaved.
  const DecodedLevel zero = decode_pack_texture_level(wide, 0);
  ASSERT_EQ(zero.pixels.size(), 8u * 4 * 4);
  EXPECT_EQ(std::memcmp(zero.pixels.data() + 16, texels.data(), 16), 0);
  EXPECT_EQ(std::memcmp(zero.pixels.data() + 32, texels.data() + 16, 16), 0);

  // Only the level asked for is touched: the last of a 8192 x 8192 chain alone.
  PackTexture big{8192, 8192, PackTextureFormat::Bc7Srgb, std::vector<std::vector<uint8_t>>(14)};
  big.levels[13].assign(block.begin(), block.end());
  const DecodedLevel tiny = decode_pack_texture_level(big, 13);
  EXPECT_EQ(tiny.width * tiny.height, 1u);
  EXPECT_EQ(tiny.pixels, last.pixels);
}

TEST(PackTexture, SrgbAndLinearBc7LevelsDecodeAlike) {
  const auto block = gradient_block();
  EXPECT_EQ(decode_pack_texture_level(texture_of(8, 8, PackTextureFormat::Bc7Srgb, block), 0).pixels,
            decode_pack_texture_level(texture_of(8, 8, PackTextureFormat::Bc7Unorm, block), 0).pixels);
}

TEST(PackTexture, Bc5RebuildsBlueFromRedAndGreen) {
  struct Case {
    uint8_t red, green, blue;
  };
  const Case cases[] = {{128, 128, 255}, {255, 128, 128}, {0, 0, 128}, {128, 255, 128}, {0, 128, 128}};
  for (const Case& c : cases) {
    EXPECT_EQ(bc5_rebuilt_blue(c.red, c.green), c.blue) << int(c.red) << "," << int(c.green);
    // Through a whole level: a block whose every texel is (red, green).
    std::array<uint8_t, 16> block{};
    block[0] = block[1] = c.red;
    block[8] = block[9] = c.green;
    const DecodedLevel level = decode_pack_texture_level(texture_of(4, 4, PackTextureFormat::Bc5Unorm, block), 0);
    for (size_t k = 0; k < 16; ++k) {
      EXPECT_EQ(level.pixels[4 * k], c.red);
      EXPECT_EQ(level.pixels[4 * k + 1], c.green);
      EXPECT_EQ(level.pixels[4 * k + 2], c.blue);
      EXPECT_EQ(level.pixels[4 * k + 3], 255);
    }
  }
}

// Each step between a channel's endpoints is its exact weighted mean rounded to nearest, worked out
// by hand: sevenths with the first endpoint above the second, else fifths and the codes 0 and 255.
TEST(PackTexture, Bc5StepsAreTheExactMeansRoundedToNearest) {
  struct Case {
    uint8_t first, second;
    std::array<uint8_t, 8> palette;
  };
  const Case cases[] = {
      // 6/7, 5/7 and 4/7 round up; 3/7, 2/7 and 1/7 down.
      {1, 0, {1, 0, 1, 1, 1, 0, 0, 0}},
      // 1/5 and 2/5 round down; 3/5 and 4/5 up.
      {0, 1, {0, 1, 0, 0, 1, 1, 0, 255}},
      // 1530/7 = 218.57, 1275/7 = 182.14, 1020/7 = 145.71, 765/7 = 109.29, 510/7 = 72.86, 255/7 = 36.43:
      // mixing in 256ths gave 183 and 35 for two of them.
      {255, 0, {255, 0, 219, 182, 146, 109, 73, 36}},
      // (167 + 4 * 232) / 5 = 219 exactly: mixing in 256ths gave 218.
      {167, 232, {167, 232, 180, 193, 206, 219, 0, 255}},
      {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
      {100, 100, {100, 100, 100, 100, 100, 100, 0, 255}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bc4_palette(c.first, c.second), c.palette) << int(c.first) << "," << int(c.second);
  }

  // A random block where the old rule was off: texel 0 takes red code 5 of (167, 232), which is 219,
  // and green code 3 of (78, 22), (5 * 78 + 2 * 22) / 7 = 62; both the block and the level decoder.
  const std::array<uint8_t, 16> block{0xa7, 0xe8, 0xc5, 0x82, 0xcf, 0x9c, 0x21, 0x3d,
                                      0x4e, 0x16, 0xa3, 0xc3, 0x88, 0xa2, 0x75, 0xc8};
  BlockTexels texels;
  decode_bc5_block_rg(block.data(), texels);
  EXPECT_EQ(texels[0], 219);
  EXPECT_EQ(texels[1], 62);
  const DecodedLevel level = decode_pack_texture_level(texture_of(4, 4, PackTextureFormat::Bc5Unorm, block), 0);
  EXPECT_EQ(level.pixels[0], 219);
  EXPECT_EQ(level.pixels[1], 62);
}

// The level decoder writes BC5 blocks straight into the level; each texel must still be the one
// the block decoder gives at that place, with its blue rebuilt, in full blocks and in the partial
// blocks at the right and bottom edges of levels that are not a multiple of 4.
TEST(PackTexture, Bc5LevelsPlaceEveryTexelOfEveryBlock) {
  uint32_t seed = 12345;
  const auto next_byte = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<uint8_t>(seed >> 24);
  };
  const uint32_t sizes[][2] = {{12, 8}, {20, 12}, {4, 28}};
  for (const auto& size : sizes) {
    PackTexture t{size[0], size[1], PackTextureFormat::Bc5Unorm, {}};
    for (uint32_t i = 0; i < pack_full_mip_count(size[0], size[1]); ++i) {
      std::vector<uint8_t> bytes(pack_level_bytes(size[0], size[1], i));
      for (uint8_t& b : bytes) b = next_byte();
      t.levels.push_back(std::move(bytes));
    }
    for (uint32_t level = 0; level < t.levels.size(); ++level) {
      const DecodedLevel decoded = decode_pack_texture_level(t, level);
      ASSERT_EQ(decoded.pixels.size(), size_t{decoded.width} * decoded.height * 4);
      const uint32_t blocks_across = (decoded.width + 3) / 4;
      for (uint32_t y = 0; y < decoded.height; ++y) {
        for (uint32_t x = 0; x < decoded.width; ++x) {
          BlockTexels texels;
          decode_bc5_block_rg(&t.levels[level][16 * ((y / 4) * blocks_across + x / 4)], texels);
          const uint8_t* want = &texels[4 * ((y % 4) * 4 + x % 4)];
          const uint8_t* got = &decoded.pixels[4 * (size_t{y} * decoded.width + x)];
          ASSERT_EQ(got[0], want[0]) << size[0] << "x" << size[1] << " level " << level << " at " << x << "," << y;
          ASSERT_EQ(got[1], want[1]) << size[0] << "x" << size[1] << " level " << level << " at " << x << "," << y;
          ASSERT_EQ(got[2], bc5_rebuilt_blue(want[0], want[1]));
          ASSERT_EQ(got[3], 255);
        }
      }
    }
  }
}

TEST(PackTexture, ReservedBc7ModeDecodesToTransparentBlack) {
  std::array<uint8_t, 16> block{};
  block.fill(0xA5);
  block[0] = 0;
  BlockTexels texels;
  texels.fill(7);
  decode_bc7_block(block.data(), texels);
  EXPECT_EQ(texels, BlockTexels{});
}

// The encoders against the decoder: smooth blocks come back close, a flat colour exactly.
TEST(PackTexture, EncodedBlocksDecodeCloseToTheirTexels) {
  BlockTexels flat;
  for (size_t k = 0; k < 16; ++k) std::memcpy(flat.data() + 4 * k, "\xC8\x64\x32\xFE", 4);
  BlockTexels back;
  decode_bc7_block(encode_bc7_block(flat).data(), back);
  EXPECT_EQ(back, flat);
  // Channels of mixed parity share one p-bit an endpoint: off by one at most.
  for (size_t k = 0; k < 16; ++k) flat[4 * k + 3] = 255;
  decode_bc7_block(encode_bc7_block(flat).data(), back);
  for (size_t i = 0; i < 64; ++i) EXPECT_LE(std::abs(back[i] - flat[i]), 1) << i;

  BlockTexels ramp;
  for (uint32_t k = 0; k < 16; ++k) {
    ramp[4 * k] = static_cast<uint8_t>(16 * k);
    ramp[4 * k + 1] = static_cast<uint8_t>(255 - 16 * k);
    ramp[4 * k + 2] = static_cast<uint8_t>(128 + 4 * k);
    ramp[4 * k + 3] = static_cast<uint8_t>(255 - 8 * k);
  }
  decode_bc7_block(encode_bc7_block(ramp).data(), back);
  for (size_t i = 0; i < 64; ++i) EXPECT_LE(std::abs(back[i] - ramp[i]), 6) << i;
  // Eight values over a range of 240: never more than half a step (17) away.
  decode_bc5_block_rg(encode_bc5_block(ramp).data(), back);
  for (size_t k = 0; k < 16; ++k) {
    EXPECT_LE(std::abs(back[4 * k] - ramp[4 * k]), 17) << k;
    EXPECT_LE(std::abs(back[4 * k + 1] - ramp[4 * k + 1]), 17) << k;
  }
}

TEST(PackTexture, EncodedTexturesHaveTheirFullChain) {
  RgbaImage image{8, 4, {}};
  for (uint32_t i = 0; i < 32; ++i) {
    const uint8_t v = static_cast<uint8_t>(i * 8);
    image.pixels.insert(image.pixels.end(), {v, v, v, 255});
  }
  const auto chain = mip_chain(image);
  ASSERT_EQ(chain.size(), 4u);
  EXPECT_EQ(chain[3].width * chain[3].height, 1u);
  // The last level averages the whole image: (0 + 8 + ... + 248) / 32 = 124.
  EXPECT_EQ(chain[3].pixels[0], 124);
  const PackTexture t = encode_pack_texture(image, PackTextureFormat::Bc5Unorm);
  ASSERT_EQ(t.levels.size(), 4u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(t.levels[i].size(), pack_level_bytes(8, 4, i));
}

}  // namespace
}  // namespace mesh_pack_texture_test
}  // namespace hv::client
