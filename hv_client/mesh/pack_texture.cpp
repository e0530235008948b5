#include "hv_client/mesh/pack_texture.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "hv_json/fatal.hpp"

namespace hv::client {

static_assert(std::endian::native == std::endian::little, "texels are written as 32-bit words");

namespace {

// The BC7 partition shapes. Two subsets: bit k set when texel k belongs to subset 1.
constexpr uint16_t kPartitions2[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8,
    0xFF00, 0xFFF0, 0xF000, 0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE, 0x088C, 0x3110,
    0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C, 0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696,
    0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660, 0x0272, 0x04E4, 0x4E40, 0x2720,
    0xC936, 0x936C, 0x39C6, 0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22};
// Two bits a texel, texel 0 lowest.
constexpr uint32_t kPartitions3[64] = {
    0xAA685050, 0x6A5A5040, 0x5A5A4200, 0x5450A0A8, 0xA5A50000, 0xA0A05050, 0x5555A0A0, 0x5A5A5050,
    0xAA550000, 0xAA555500, 0xAAAA5500, 0x90909090, 0x94949494, 0xA4A4A4A4, 0xA9A59450, 0x2A0A4250,
    0xA5945040, 0x0A425054, 0xA5A5A500, 0x55A0A0A0, 0xA8A85454, 0x6A6A4040, 0xA4A45000, 0x1A1A0500,
    0x0050A4A4, 0xAAA59090, 0x14696914, 0x69691400, 0xA08585A0, 0xAA821414, 0x50A4A450, 0x6A5A0200,
    0xA9A58000, 0x5090A0A8, 0xA8A09050, 0x24242424, 0x00AA5500, 0x24924924, 0x24499224, 0x50A50A50,
    0x500AA550, 0xAAAA4444, 0x66660000, 0xA5A0A5A0, 0x50A050A0, 0x69286928, 0x44AAAA44, 0x66666600,
    0xAA444444, 0x54A854A8, 0x95809580, 0x96969600, 0xA85454A8, 0x80959580, 0xAA141414, 0x96960000,
    0xAAAA1414, 0xA05050A0, 0xA0A5A5A0, 0x96000000, 0x40804080, 0xA9A8A9A8, 0xAAAAAA44, 0x2A4A5254};
// The texel of subset 1 (and, with three subsets, of subset 2) whose index drops its top bit.
constexpr uint8_t kAnchor2[64] = {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 2,  8, 2, 2, 8,
                                  8,  15, 2,  8,  2,  2,  8,  8,  2,  2,  15, 15, 6,  8,  2,  8,  15, 15, 2, 8, 2, 2,
                                  2,  15, 15, 6,  6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2, 15};
constexpr uint8_t kAnchor3a[64] = {3,  3,  15, 15, 8, 3,  15, 15, 8,  8,  6, 6,  6, 5,  3, 3,  3,  3,  8,  15, 3,  3,
                                   6,  10, 5,  8,  8, 6,  8,  5,  15, 15, 8, 15, 3, 5,  6, 10, 8,  15, 15, 3,  15, 5,
                                   15, 15, 15, 15, 3, 15, 5,  5,  5,  8,  5, 10, 5, 10, 8, 13, 15, 12, 3,  3};
constexpr uint8_t kAnchor3b[64] = {15, 8, 8, 3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,  15, 8,  15, 3,  15, 8,
                                   15, 8, 3, 15, 6,  10, 15, 15, 10, 8,  15, 3,  15, 10, 10, 8,  9,  10, 6,  15, 8,  15,
                                   3,  6, 6, 8,  15, 3,  15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8};

constexpr uint8_t kWeights2[4] = {0, 21, 43, 64};
constexpr uint8_t kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr uint8_t kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

const uint8_t* weights_for(unsigned index_bits) {
  return index_bits == 2 ? kWeights2 : index_bits == 3 ? kWeights3 : kWeights4;
}

// Mode 6, the one the pack tool writes: one subset, 7-bit RGBA endpoints with a p-bit each, and
// sixteen 4-bit indices that all lie in the upper half of the block.
void decode_mode6(uint64_t lo, uint64_t hi, BlockTexels& out) {
  const uint32_t p0 = static_cast<uint32_t>(lo >> 63);
  const uint32_t p1 = static_cast<uint32_t>(hi & 1);
  uint32_t e[2][4];
  for (unsigned c = 0; c < 4; ++c) {
    e[0][c] = (static_cast<uint32_t>(lo >> (7 + 14 * c)) & 0x7F) << 1 | p0;
    e[1][c] = (static_cast<uint32_t>(lo >> (14 + 14 * c)) & 0x7F) << 1 | p1;
  }
  uint32_t palette[16];
  for (unsigned i = 0; i < 16; ++i) {
    const uint32_t w = kWeights4[i];
    uint32_t v = 0;
    for (unsigned c = 0; c < 4; ++c) v |= (((64 - w) * e[0][c] + w * e[1][c] + 32) >> 6) << (8 * c);
    palette[i] = v;
  }
  uint32_t texel[16];
  texel[0] = palette[(hi >> 1) & 7];
  const uint64_t rest = hi >> 4;
  for (unsigned k = 1; k < 16; ++k) texel[k] = palette[(rest >> (4 * (k - 1))) & 15];
  std::memcpy(out.data(), texel, sizeof texel);
}

struct Bc7Mode {
  uint8_t subsets;
  uint8_t partition_bits;
  uint8_t rotation_bits;
  uint8_t index_select_bits;
  uint8_t colour_bits;
  uint8_t alpha_bits;
  uint8_t endpoint_pbits;  // one p-bit per endpoint
  uint8_t shared_pbits;    // one p-bit per subset
  uint8_t index_bits;
  uint8_t index2_bits;
};

constexpr Bc7Mode kModes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

// The 128 bits of a block, read from the lowest up.
struct BitReader {
  uint64_t lo = 0;
  uint64_t hi = 0;
  unsigned pos = 0;

  uint32_t take(unsigned count) {
    if (count == 0) return 0;
    uint64_t v = 0;
    if (pos >= 64) {
      v = hi >> (pos - 64);
    } else if (pos == 0) {
      v = lo;
    } else {
      v = (lo >> pos) | (hi << (64 - pos));
    }
    pos += count;
    return static_cast<uint32_t>(v & ((uint64_t{1} << count) - 1));
  }
};

// A quantised endpoint channel of `bits` bits widened to 8 by repeating its top bits.
uint8_t widen(uint32_t value, unsigned bits) {
  return static_cast<uint8_t>((value << (8 - bits)) | (value >> (2 * bits - 8)));
}

uint8_t blend(uint8_t e0, uint8_t e1, uint8_t weight) {
  return static_cast<uint8_t>(((64u - weight) * e0 + weight * e1 + 32u) >> 6);
}

// The steps between the endpoints are their exact weighted means, rounded to the nearest whole
// value: sevenths and fifths never land on a half, so the rounding has no ties to break. The eight
// values come back packed in one word, code k in byte k, so that they reach memory in a single store.
inline uint64_t palette_word(uint32_t a, uint32_t b) {
  const auto step = [&](uint32_t k, uint32_t n, unsigned code) {
    return uint64_t{((n - k) * a + k * b + n / 2) / n} << (8 * code);
  };
  uint64_t word = a | b << 8;
  if (a > b) {
    word |= step(1, 7, 2) | step(2, 7, 3) | step(3, 7, 4) | step(4, 7, 5) | step(5, 7, 6) | step(6, 7, 7);
  } else {
    // Four steps, then the two fixed codes 0 and 255.
    word |= step(1, 5, 2) | step(2, 5, 3) | step(3, 5, 4) | step(4, 5, 5) | uint64_t{0xFF} << 56;
  }
  return word;
}

inline std::array<uint8_t, 8> palette_of(uint8_t first, uint8_t second) {
  const uint64_t word = palette_word(first, second);
  std::array<uint8_t, 8> palette;
  std::memcpy(palette.data(), &word, 8);
  return palette;
}

// The decoded texel of every red and green pair, blue rebuilt and alpha 255, so that decoding a
// level costs no square root and a texel is one lookup by (red << 8 | green).
struct Bc5TexelTable {
  std::array<uint32_t, 65536> texel{};
  Bc5TexelTable() {
    for (uint32_t r = 0; r < 256; ++r) {
      for (uint32_t g = 0; g < 256; ++g) {
        const float x = static_cast<float>(r) / 127.5f - 1.0f;
        const float y = static_cast<float>(g) / 127.5f - 1.0f;
        const float z = std::sqrt(std::max(1.0f - x * x - y * y, 0.0f));
        const float v = (z * 0.5f + 0.5f) * 255.0f + 0.5f;
        const auto blue = static_cast<uint32_t>(std::clamp(v, 0.0f, 255.0f));
        texel[r * 256 + g] = r | g << 8 | blue << 16 | 0xFF000000u;
      }
    }
  }
};

const Bc5TexelTable& bc5_texel_table() {
  static const Bc5TexelTable table;
  return table;
}

}  // namespace

void decode_bc7_block(const uint8_t* block, BlockTexels& out) {
  BitReader bits;
  std::memcpy(&bits.lo, block, 8);
  std::memcpy(&bits.hi, block + 8, 8);
  if ((bits.lo & 0xFF) == 0) {
    out.fill(0);
    return;
  }
  const auto mode_number = static_cast<unsigned>(std::countr_zero(bits.lo & 0xFF));
  if (mode_number == 6) {
    decode_mode6(bits.lo, bits.hi, out);
    return;
  }
  const Bc7Mode& mode = kModes[mode_number];
  bits.pos = mode_number + 1;
  const uint32_t partition = bits.take(mode.partition_bits);
  const uint32_t rotation = bits.take(mode.rotation_bits);
  const uint32_t index_select = bits.take(mode.index_select_bits);

  // [subset][endpoint][channel], quantised until widened below.
  uint32_t ends[3][2][4] = {};
  for (unsigned c = 0; c < 3; ++c) {
    for (unsigned s = 0; s < mode.subsets; ++s) {
      ends[s][0][c] = bits.take(mode.colour_bits);
      ends[s][1][c] = bits.take(mode.colour_bits);
    }
  }
  if (mode.alpha_bits != 0) {
    for (unsigned s = 0; s < mode.subsets; ++s) {
      ends[s][0][3] = bits.take(mode.alpha_bits);
      ends[s][1][3] = bits.take(mode.alpha_bits);
    }
  }
  uint32_t pbits[3][2] = {};
  const bool has_pbits = mode.endpoint_pbits != 0 || mode.shared_pbits != 0;
  if (mode.endpoint_pbits != 0) {
    for (unsigned s = 0; s < mode.subsets; ++s) {
      pbits[s][0] = bits.take(1);
      pbits[s][1] = bits.take(1);
    }
  } else if (mode.shared_pbits != 0) {
    for (unsigned s = 0; s < mode.subsets; ++s) pbits[s][0] = pbits[s][1] = bits.take(1);
  }
  uint8_t colours[3][2][4] = {};
  for (unsigned s = 0; s < mode.subsets; ++s) {
    for (unsigned e = 0; e < 2; ++e) {
      for (unsigned c = 0; c < 4; ++c) {
        const unsigned width = c < 3 ? mode.colour_bits : mode.alpha_bits;
        if (width == 0) {
          colours[s][e][c] = 255;
          continue;
        }
        uint32_t v = ends[s][e][c];
        unsigned total = width;
        if (has_pbits) {
          v = (v << 1) | pbits[s][e];
          ++total;
        }
        colours[s][e][c] = widen(v, total);
      }
    }
  }

  unsigned anchor1 = 16;
  unsigned anchor2 = 16;
  if (mode.subsets == 2) {
    anchor1 = kAnchor2[partition];
  } else if (mode.subsets == 3) {
    anchor1 = kAnchor3a[partition];
    anchor2 = kAnchor3b[partition];
  }
  uint8_t index[16];
  uint8_t index2[16] = {};
  for (unsigned k = 0; k < 16; ++k) {
    const bool anchor = k == 0 || k == anchor1 || k == anchor2;
    index[k] = static_cast<uint8_t>(bits.take(mode.index_bits - (anchor ? 1 : 0)));
  }
  if (mode.index2_bits != 0) {
    for (unsigned k = 0; k < 16; ++k) index2[k] = static_cast<uint8_t>(bits.take(mode.index2_bits - (k == 0 ? 1 : 0)));
  }

  // Every colour a texel can take, per subset, so that each texel is one lookup.
  const uint8_t* colour_weights = weights_for(mode.index_bits);
  const unsigned colour_steps = 1u << mode.index_bits;
  uint32_t palette[3][16];
  for (unsigned s = 0; s < mode.subsets; ++s) {
    const uint8_t(&e)[2][4] = colours[s];
    for (unsigned i = 0; i < colour_steps; ++i) {
      const uint8_t w = colour_weights[i];
      palette[s][i] = uint32_t{blend(e[0][0], e[1][0], w)} | uint32_t{blend(e[0][1], e[1][1], w)} << 8 |
                      uint32_t{blend(e[0][2], e[1][2], w)} << 16 | uint32_t{blend(e[0][3], e[1][3], w)} << 24;
    }
  }
  uint32_t texel[16];
  if (mode.index2_bits == 0) {
    for (unsigned k = 0; k < 16; ++k) {
      unsigned subset = 0;
      if (mode.subsets == 2) {
        subset = (kPartitions2[partition] >> k) & 1;
      } else if (mode.subsets == 3) {
        subset = (kPartitions3[partition] >> (2 * k)) & 3;
      }
      texel[k] = palette[subset][index[k]];
    }
  } else {
    // Colour and alpha each from their own index set; the selection bit swaps which is which.
    const uint8_t(&e)[2][4] = colours[0];
    const uint8_t* alpha_weights = weights_for(mode.index2_bits);
    const uint8_t* colour_index = index;
    const uint8_t* alpha_index = index2;
    if (index_select != 0) {
      std::swap(colour_weights, alpha_weights);
      std::swap(colour_index, alpha_index);
    }
    for (unsigned k = 0; k < 16; ++k) {
      const uint8_t cw = colour_weights[colour_index[k]];
      texel[k] = uint32_t{blend(e[0][0], e[1][0], cw)} | uint32_t{blend(e[0][1], e[1][1], cw)} << 8 |
                 uint32_t{blend(e[0][2], e[1][2], cw)} << 16 |
                 uint32_t{blend(e[0][3], e[1][3], alpha_weights[alpha_index[k]])} << 24;
    }
  }
  if (rotation != 0) {
    // Alpha trades places with red, green or blue.
    const unsigned shift = 8 * (rotation - 1);
    for (uint32_t& t : texel) {
      const uint32_t a = t >> 24;
      const uint32_t c = (t >> shift) & 0xFF;
      t = (t & ~(0xFFu << shift) & 0x00FFFFFFu) | (a << shift) | (c << 24);
    }
  }
  std::memcpy(out.data(), texel, sizeof texel);
}

std::array<uint8_t, 8> bc4_palette(uint8_t first, uint8_t second) { return palette_of(first, second); }

void decode_bc5_block_rg(const uint8_t* block, BlockTexels& out) {
  const std::array<uint8_t, 8> red = palette_of(block[0], block[1]);
  const std::array<uint8_t, 8> green = palette_of(block[8], block[9]);
  uint64_t red_codes = 0;
  uint64_t green_codes = 0;
  std::memcpy(&red_codes, block, 8);
  std::memcpy(&green_codes, block + 8, 8);
  red_codes >>= 16;
  green_codes >>= 16;
  uint32_t texel[16];
  for (size_t k = 0; k < 16; ++k) {
    texel[k] =
        uint32_t{red[(red_codes >> (3 * k)) & 7]} | uint32_t{green[(green_codes >> (3 * k)) & 7]} << 8 | 0xFF000000u;
  }
  std::memcpy(out.data(), texel, sizeof texel);
}

namespace {

// The four texel rows of one block go `stride` bytes apart into the level; a block at the right or
// bottom edge of a level narrower or shorter than the blocks keeps only `columns` x `rows` texels.
struct BlockTarget {
  uint8_t* first = nullptr;
  size_t stride = 0;
  size_t columns = 4;
  size_t rows = 4;
};

void store_texel(uint8_t* at, uint32_t texel) { std::memcpy(at, &texel, 4); }

// A BC5 block with its blue rebuilt, written straight into the level. Each channel's sixteen 3-bit
// codes are the 48 bits above its two endpoint bytes, so one 8-byte load a channel holds them all.
void decode_bc5_block_into(const uint8_t* block, const uint32_t* texels, const BlockTarget& target) {
  uint64_t red_word = 0;
  uint64_t green_word = 0;
  std::memcpy(&red_word, block, 8);
  std::memcpy(&green_word, block + 8, 8);
  const uint64_t red_palette = palette_word(red_word & 0xFF, (red_word >> 8) & 0xFF);
  const uint64_t green_palette = palette_word(green_word & 0xFF, (green_word >> 8) & 0xFF);
  // Red as the high byte of the table index, green as the low one.
  uint16_t red[8];
  uint8_t green[8];
  for (unsigned k = 0; k < 8; ++k) red[k] = static_cast<uint16_t>(((red_palette >> (8 * k)) & 0xFF) << 8);
  std::memcpy(green, &green_palette, 8);
  uint64_t red_codes = red_word >> 16;
  uint64_t green_codes = green_word >> 16;
  const auto texel = [&] {
    const uint32_t index = uint32_t{red[red_codes & 7]} | green[green_codes & 7];
    red_codes >>= 3;
    green_codes >>= 3;
    return texels[index];
  };
  if (target.columns == 4 && target.rows == 4) {
    for (size_t py = 0; py < 4; ++py) {
      uint8_t* row = target.first + py * target.stride;
      for (size_t px = 0; px < 4; ++px) store_texel(row + 4 * px, texel());
    }
    return;
  }
  for (size_t py = 0; py < 4; ++py) {
    for (size_t px = 0; px < 4; ++px) {
      const uint32_t t = texel();
      if (py < target.rows && px < target.columns) store_texel(target.first + py * target.stride + 4 * px, t);
    }
  }
}

void decode_bc7_block_into(const uint8_t* block, const BlockTarget& target) {
  BlockTexels texels;
  decode_bc7_block(block, texels);
  if (target.columns == 4 && target.rows == 4) {
    // Rows of a fixed size, which the compiler copies inline.
    for (size_t py = 0; py < 4; ++py) std::memcpy(target.first + py * target.stride, texels.data() + 16 * py, 16);
    return;
  }
  for (size_t py = 0; py < target.rows; ++py) {
    std::memcpy(target.first + py * target.stride, texels.data() + 16 * py, 4 * target.columns);
  }
}

}  // namespace

uint8_t bc5_rebuilt_blue(uint8_t red, uint8_t green) {
  return static_cast<uint8_t>(bc5_texel_table().texel[red * 256u + green] >> 16);
}

DecodedLevel decode_pack_texture_level(const PackTexture& texture, uint32_t level) {
  if (level >= texture.levels.size()) hv::fatal("a pack texture level past its chain was decoded");
  DecodedLevel out;
  out.width = std::max(texture.width >> level, 1u);
  out.height = std::max(texture.height >> level, 1u);
  const size_t bx = (out.width + 3) / 4;
  const size_t by = (out.height + 3) / 4;
  const std::vector<uint8_t>& bytes = texture.levels[level];
  if (bytes.size() < bx * by * 16) hv::fatal("a pack texture level is shorter than its blocks");
  out.pixels.assign(size_t{out.width} * out.height * 4, 0);
  const bool bc5 = texture.format == PackTextureFormat::Bc5Unorm;
  const uint32_t* bc5_texels = bc5 ? bc5_texel_table().texel.data() : nullptr;
  BlockTarget target;
  target.stride = size_t{out.width} * 4;
  const uint8_t* block = bytes.data();
  for (size_t r = 0; r < by; ++r) {
    target.rows = std::min<size_t>(4, out.height - 4 * r);
    for (size_t c = 0; c < bx; ++c, block += 16) {
      target.first = out.pixels.data() + 4 * r * target.stride + 16 * c;
      target.columns = std::min<size_t>(4, out.width - 4 * c);
      if (bc5) {
        decode_bc5_block_into(block, bc5_texels, target);
      } else {
        decode_bc7_block_into(block, target);
      }
    }
  }
  return out;
}

}  // namespace hv::client
