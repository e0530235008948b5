/*
 * Turns RGBA images into block-compressed mip chains and lays a ship pack out as bytes.
 * encode_pack_texture builds the chain with mip_chain, cuts each level into 4 x 4 blocks and hands
 * each block to the BC7 mode 6 encoder or the BC5 encoder. The BC7 path fits endpoints along
 * main_axis, tries p-bit pairs through fit_mode6 and packs the bits with BitWriter.
 * write_ship_pack copies each vertex, index and level buffer into a 16-aligned data area and
 * records its offset and length in the header, then writes preamble, header text, padding and data
 * area in that order.
 */
#include "hv_client/mesh/pack_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "hv_json/fatal.hpp"

namespace hv::client {

namespace {

// The sixteen interpolation weights, out of 64, that a BC7 decoder applies for a 4-bit index:
// palette entry i is (64 - w) parts of the first endpoint plus w parts of the second.
constexpr uint8_t kWriterWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

// The 128 bits of a block, written from the lowest up.
struct BitWriter {
  // Starts all zero, so put only has to set the one bits; pos counts bits, and the mode 6 layout
  // fills exactly 128 of them.
  std::array<uint8_t, 16> bytes{};
  unsigned pos = 0;
  // Writes the low `count` bits of value, least significant first, at the current position and
  // advances it; higher bits of value are ignored.
  void put(uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i, ++pos) {
      if ((value >> i) & 1) bytes[pos / 8] |= static_cast<uint8_t>(1u << (pos % 8));
    }
  }
};

// The main axis of the block's colours (alpha included), by a few rounds of power iteration on
// their covariance; a block of one colour has none and gets the grey diagonal.
std::array<float, 4> main_axis(const BlockTexels& t, const std::array<float, 4>& mean) {
  // Sum of outer products of each texel's offset from the mean; it is not divided by 16, which
  // only scales the axis and is removed by the rescaling below.
  float cov[4][4] = {};
  for (size_t k = 0; k < 16; ++k) {
    float d[4];
    for (size_t c = 0; c < 4; ++c) d[c] = static_cast<float>(t[4 * k + c]) - mean[c];
    for (size_t i = 0; i < 4; ++i) {
      for (size_t j = 0; j < 4; ++j) cov[i][j] += d[i] * d[j];
    }
  }
  // Starting from the all-ones direction, each round multiplies by the covariance and rescales so
  // the largest component has magnitude 1, keeping the values from growing over the eight rounds.
  std::array<float, 4> axis{1.0f, 1.0f, 1.0f, 1.0f};
  for (int round = 0; round < 8; ++round) {
    std::array<float, 4> next{};
    for (size_t i = 0; i < 4; ++i) {
      for (size_t j = 0; j < 4; ++j) next[i] += cov[i][j] * axis[j];
    }
    const float largest = std::max({std::fabs(next[0]), std::fabs(next[1]), std::fabs(next[2]), std::fabs(next[3])});
    // Written as a negated test so that a NaN also falls back to the diagonal.
    if (!(largest > 1e-6f)) return {0.5f, 0.5f, 0.5f, 0.5f};
    for (float& v : next) v /= largest;
    axis = next;
  }
  // Unit length, so a dot product with the axis gives a distance along it.
  const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2] + axis[3] * axis[3]);
  for (float& v : axis) v /= length;
  return axis;
}

// Picks the 7-bit code q whose value 2q + pbit lies nearest the target: 200 with pbit 1 gives
// round(99.5) = 100, standing for 201; with pbit 0 it gives 100, standing for 200.
uint32_t quantise7(float value, uint32_t pbit) {
  const float q = std::round((std::clamp(value, 0.0f, 255.0f) - static_cast<float>(pbit)) * 0.5f);
  return static_cast<uint32_t>(std::clamp(q, 0.0f, 127.0f));
}

// One candidate encoding: 7-bit endpoint codes per channel, their p-bits, each texel's palette
// index and the summed squared error, which starts at the largest value so any computed fit beats
// an unfilled one.
struct Mode6Fit {
  uint32_t q[2][4] = {};
  uint32_t p[2] = {};
  uint8_t index[16] = {};
  uint64_t error = std::numeric_limits<uint64_t>::max();
};

// Quantises both endpoints with the given p-bits, rebuilds the 16-entry palette from the
// dequantised values, and gives each texel the entry of least squared RGBA distance, ties going to
// the lower index.
Mode6Fit fit_mode6(const BlockTexels& t, const float (&ends)[2][4], uint32_t p0, uint32_t p1) {
  Mode6Fit fit;
  fit.p[0] = p0;
  fit.p[1] = p1;
  uint32_t e[2][4];
  for (unsigned c = 0; c < 4; ++c) {
    fit.q[0][c] = quantise7(ends[0][c], p0);
    fit.q[1][c] = quantise7(ends[1][c], p1);
    e[0][c] = 2 * fit.q[0][c] + p0;
    e[1][c] = 2 * fit.q[1][c] + p1;
  }
  int32_t palette[16][4];
  for (unsigned i = 0; i < 16; ++i) {
    for (unsigned c = 0; c < 4; ++c) {
      // The +32 before the shift rounds the weighted sum to nearest.
      palette[i][c] = static_cast<int32_t>(((64u - kWriterWeights4[i]) * e[0][c] + kWriterWeights4[i] * e[1][c] + 32u) >> 6);
    }
  }
  fit.error = 0;
  for (unsigned k = 0; k < 16; ++k) {
    uint32_t best = std::numeric_limits<uint32_t>::max();
    for (unsigned i = 0; i < 16; ++i) {
      uint32_t err = 0;
      for (unsigned c = 0; c < 4; ++c) {
        const int32_t d = palette[i][c] - static_cast<int32_t>(t[4 * k + c]);
        err += static_cast<uint32_t>(d * d);
      }
      if (err < best) {
        best = err;
        fit.index[k] = static_cast<uint8_t>(i);
      }
    }
    fit.error += best;
  }
  return fit;
}

}  // namespace

std::array<uint8_t, 16> encode_bc7_block(const BlockTexels& t) {
  std::array<float, 4> mean{};
  for (size_t k = 0; k < 16; ++k) {
    for (size_t c = 0; c < 4; ++c) mean[c] += static_cast<float>(t[4 * k + c]);
  }
  for (float& m : mean) m /= 16.0f;
  const std::array<float, 4> axis = main_axis(t, mean);
  // Each texel's signed distance from the mean along the axis; the smallest and largest become the
  // two endpoints, so the segment covers every texel's projection.
  float lo = std::numeric_limits<float>::max();
  float hi = std::numeric_limits<float>::lowest();
  for (size_t k = 0; k < 16; ++k) {
    float d = 0.0f;
    for (size_t c = 0; c < 4; ++c) d += (static_cast<float>(t[4 * k + c]) - mean[c]) * axis[c];
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  }
  float ends[2][4];
  for (size_t c = 0; c < 4; ++c) {
    ends[0][c] = mean[c] + lo * axis[c];
    ends[1][c] = mean[c] + hi * axis[c];
  }
  Mode6Fit best;
  // All four p-bit pairs are fitted in full; the strict less-than keeps the earliest pair on a
  // tie.
  for (uint32_t p0 = 0; p0 < 2; ++p0) {
    for (uint32_t p1 = 0; p1 < 2; ++p1) {
      Mode6Fit fit = fit_mode6(t, ends, p0, p1);
      if (fit.error < best.error) best = fit;
    }
  }
  // The first texel's index is stored without its top bit: when it is set, the endpoints swap.
  if (best.index[0] >= 8) {
    for (unsigned c = 0; c < 4; ++c) std::swap(best.q[0][c], best.q[1][c]);
    std::swap(best.p[0], best.p[1]);
    // With the endpoints swapped, reversing every index leaves each texel's colour the same and
    // brings the first index down to at most 7, so it fits three bits.
    for (uint8_t& i : best.index) i = static_cast<uint8_t>(15 - i);
  }
  BitWriter w;
  // The mode is written as six zero bits then a one, lowest first, which is 1 << 6 in seven bits.
  w.put(1u << 6, 7);
  // Endpoints go channel by channel, red, green, blue, alpha, first before second; with mode,
  // p-bits and indices this fills 7 + 56 + 2 + 63 = 128 bits.
  for (unsigned c = 0; c < 4; ++c) {
    w.put(best.q[0][c], 7);
    w.put(best.q[1][c], 7);
  }
  w.put(best.p[0], 1);
  w.put(best.p[1], 1);
  w.put(best.index[0], 3);
  for (unsigned k = 1; k < 16; ++k) w.put(best.index[k], 4);
  return w.bytes;
}

// Each channel's 8 bytes hold its two endpoints then 16 three-bit codes; red takes the first half
// of the block, green the second, and blue and alpha are not stored.
std::array<uint8_t, 16> encode_bc5_block(const BlockTexels& t) {
  std::array<uint8_t, 16> block{};
  for (size_t channel = 0; channel < 2; ++channel) {
    uint8_t lo = 255;
    uint8_t hi = 0;
    for (size_t k = 0; k < 16; ++k) {
      lo = std::min(lo, t[4 * k + channel]);
      hi = std::max(hi, t[4 * k + channel]);
    }
    uint8_t* half = block.data() + 8 * channel;
    // First endpoint above the second selects the six-step palette that spans the range.
    half[0] = hi;
    half[1] = lo;
    const std::array<uint8_t, 8> palette = bc4_palette(hi, lo);
    uint64_t codes = 0;
    for (size_t k = 0; k < 16; ++k) {
      const int v = t[4 * k + channel];
      uint64_t code = 0;
      int best = 256;
      // Nearest palette value by absolute difference; the first code at the least distance wins.
      for (uint64_t i = 0; i < 8; ++i) {
        const int d = std::abs(palette[i] - v);
        if (d < best) {
          best = d;
          code = i;
        }
      }
      // Code k takes bits 3k to 3k + 2, so the 16 codes fill the low 48 bits.
      codes |= code << (3 * k);
    }
    // Copies the first six bytes of the 64-bit value, which on a little-endian host are the 48
    // code bits, lowest first.
    std::memcpy(half + 2, &codes, 6);
  }
  return block;
}

std::vector<RgbaImage> mip_chain(const RgbaImage& image) {
  std::vector<RgbaImage> chain{image};
  while (chain.back().width > 1 || chain.back().height > 1) {
    const RgbaImage& up = chain.back();
    RgbaImage down;
    down.width = std::max(up.width / 2, 1u);
    down.height = std::max(up.height / 2, 1u);
    down.pixels.resize(size_t{down.width} * down.height * 4);
    // A side already at 1 is sampled once instead of twice, so a 4 x 1 level averages pairs into 2
    // x 1; an odd side halves downward, leaving its last row or column out of the average.
    const uint32_t sx = up.width > 1 ? 2 : 1;
    const uint32_t sy = up.height > 1 ? 2 : 1;
    for (uint32_t y = 0; y < down.height; ++y) {
      for (uint32_t x = 0; x < down.width; ++x) {
        for (uint32_t c = 0; c < 4; ++c) {
          uint32_t sum = 0;
          for (uint32_t dy = 0; dy < sy; ++dy) {
            for (uint32_t dx = 0; dx < sx; ++dx) {
              sum += up.pixels[((size_t{y} * sy + dy) * up.width + size_t{x} * sx + dx) * 4 + c];
            }
          }
          const uint32_t count = sx * sy;
          // Rounds to nearest: four texels summing to 10 give (10 + 2) / 4 = 3.
          down.pixels[(size_t{y} * down.width + x) * 4 + c] = static_cast<uint8_t>((sum + count / 2) / count);
        }
      }
    }
    chain.push_back(std::move(down));
  }
  return chain;
}

PackTexture encode_pack_texture(const RgbaImage& image, PackTextureFormat format) {
  // Level 0 must be whole blocks with exactly width * height * 4 bytes; any other image stops the
  // program through hv::fatal instead of returning.
  if (image.width == 0 || image.height == 0 || image.width % 4 != 0 || image.height % 4 != 0 ||
      image.pixels.size() != size_t{image.width} * image.height * 4) {
    hv::fatal("a pack texture is made from whole blocks of texels");
  }
  PackTexture texture{image.width, image.height, format, {}};
  // A block like the one before it (a flat stretch of sky, say) takes that block's code: the
  // encoders are pure, so the bytes are the same, and a large flat face costs little to write.
  BlockTexels previous{};
  std::array<uint8_t, 16> previous_code{};
  bool have_previous = false;
  for (const RgbaImage& level : mip_chain(image)) {
    // Block counts round up: a 2 x 2 level still takes one block.
    const uint32_t bx = (level.width + 3) / 4;
    const uint32_t by = (level.height + 3) / 4;
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t{bx} * by * 16);
    for (uint32_t r = 0; r < by; ++r) {
      for (uint32_t c = 0; c < bx; ++c) {
        // A level smaller than a block repeats its edge texels into the rest of it.
        BlockTexels texels;
        for (uint32_t k = 0; k < 16; ++k) {
          // Clamping the coordinates repeats the last column and row, so a 2 x 1 level fills its
          // block with copies of its two texels.
          const uint32_t x = std::min(4 * c + k % 4, level.width - 1);
          const uint32_t y = std::min(4 * r + k / 4, level.height - 1);
          std::memcpy(texels.data() + 4 * k, level.pixels.data() + (size_t{y} * level.width + x) * 4, 4);
        }
        // The cached block carries across levels as well; Bc5Unorm uses the BC5 encoder and every
        // other format goes to BC7.
        if (!have_previous || texels != previous) {
          previous_code = format == PackTextureFormat::Bc5Unorm ? encode_bc5_block(texels) : encode_bc7_block(texels);
          previous = texels;
          have_previous = true;
        }
        bytes.insert(bytes.end(), previous_code.begin(), previous_code.end());
      }
    }
    // Each level holds block count times 16 bytes.
    texture.levels.push_back(std::move(bytes));
  }
  return texture;
}

std::vector<std::byte> write_ship_pack(const ShipPack& pack) {
  std::vector<std::byte> data;
  auto place = [&data](const void* bytes, size_t length) {
    // Pads the data area with zero bytes to the next multiple of 16 before each section, so
    // offsets are relative to the data area and 16-aligned; a zero-length buffer still gets an
    // aligned offset and adds no bytes.
    data.resize((data.size() + 15) / 16 * 16);
    const pack::Section section{data.size(), length};
    const auto* first = static_cast<const std::byte*>(bytes);
    data.insert(data.end(), first, first + length);
    return section;
  };
  pack::Header header;
  header.provenance = pack.provenance;
  // Sections go in a fixed order: each primitive's vertices then its indices, then every level of
  // every texture, so the same pack lays out the same offsets.
  for (const ModelPrimitive& p : pack.primitives) {
    pack::HeaderPrimitive hp;
    hp.material = p.material;
    hp.vertices = place(p.vertices.data(), p.vertices.size() * sizeof(PbrVertex));
    hp.indices = place(p.indices.data(), p.indices.size() * sizeof(uint32_t));
    hp.name = p.name;
    header.primitives.push_back(std::move(hp));
  }
  header.materials = pack.materials;
  for (const PackTexture& t : pack.textures) {
    pack::HeaderTexture ht{t.width, t.height, t.format, {}};
    for (const std::vector<uint8_t>& level : t.levels) ht.levels.push_back(place(level.data(), level.size()));
    header.textures.push_back(std::move(ht));
  }
  header.instruments = pack.instruments;
  header.anchors = pack.anchors;
  const std::string text = pack::write_header(header);
  // The preamble holds the "HVPK" tag at byte 0, the version at 4 and the header text's length at
  // 8, the numbers copied as host-order 32-bit values; its other bytes stay zero.
  std::vector<std::byte> file(kPackPreambleBytes);
  std::memcpy(file.data(), "HVPK", 4);
  const uint32_t version = kShipPackVersion;
  const auto header_length = static_cast<uint32_t>(text.size());
  std::memcpy(file.data() + 4, &version, 4);
  std::memcpy(file.data() + 8, &header_length, 4);
  const auto* header_bytes = reinterpret_cast<const std::byte*>(text.data());
  file.insert(file.end(), header_bytes, header_bytes + text.size());
  // Padding the file to a multiple of 16 before the data area keeps each section offset 16-aligned
  // within the file too.
  file.resize((file.size() + 15) / 16 * 16);
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

}  // namespace hv::client
