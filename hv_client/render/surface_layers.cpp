/*
 * Builds fourteen tiling 256 x 256 surface layers in code. Each starts as a float map: panel
 * plating, fbm mottling, or a shape's coverage sampled 16 times per texel. Each map then becomes a
 * nine-level RGBA8 mip chain. The noise is a tiling value fbm over an integer hash.
 * SurfaceFbmTable hashes each octave's lattice once, and because it uses the same key and cell
 * sequence as tiled_value_fbm it returns the same values. build_surface_layers fixes the layer
 * order the shader indexes by.
 */
#include "hv_client/render/surface_layers.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace hv::client {
namespace {

// A signed copy of the edge so that wrapping and offset arithmetic can go negative.
constexpr int kEdge = static_cast<int>(kSurfaceEdge);
// The base lightness around which every grey layer varies.
constexpr float kNeutralGrain = 0.62f;

// Mixing a different key into the same per-item hash gives independent values, so one stroke or
// scratch can draw its length, angle and position separately.
uint32_t surface_keyed(uint32_t h, uint32_t key) { return hash_finish(h ^ key); }

// Wraps any int into 0 to 255, negatives included. For example, -1 becomes ((-1 % 256) + 256) %
// 256 = 255.
int surface_wrap(int v) { return ((v % kEdge) + kEdge) % kEdge; }

float surface_mix(float a, float b, float t) { return a * (1.0f - t) + b * t; }

float& surface_at(SurfaceFloatMap& map, int row, int col) {
  return map[static_cast<size_t>(row) * kSurfaceEdge + static_cast<size_t>(col)];
}

// The lattice value of corner (i, j) of an octave keyed by m.
float surface_corner(uint32_t m, uint32_t i, uint32_t j) {
  // A hash of the corner's lattice indices and the octave key m, mapped into [0, 1).
  return hash_unit(hash_finish((i * 0x8da6b343u ^ m) ^ (j * 0xd8163841u)));
}

// In-range indices return directly. Others wrap, so with 4 cells index -1 becomes 3 and 4 becomes
// 0, which is what makes the noise tile with period 1.
uint32_t surface_lattice_wrap(int64_t v, int64_t cells) {
  if (v >= 0 && v < cells) return static_cast<uint32_t>(v);
  return static_cast<uint32_t>(((v % cells) + cells) % cells);
}

// The octave sum of tiled_value_fbm; `corner(octave, m, i, j)` gives a lattice value, straight from
// the hash or from a table of the same values.
template <class Corner>
float surface_fbm_eval(float x, float y, uint32_t cells, uint32_t octaves, uint32_t seed, Corner&& corner) {
  // Each octave advances the key by a fixed step, doubles the cells and halves the weight.
  // SurfaceFbmTable must repeat this sequence exactly. With 4 cells and 3 octaves the grids are 4,
  // 8 and 16 cells, weighted 0.5, 0.25 and 0.125. The sum is divided by 0.875, so the result stays
  // in [0, 1).
  uint32_t m = seed * 0xcb1ab31fu;
  float a = 0.5f, sum = 0.0f, weight = 0.0f;
  uint32_t c = std::max(cells, 1u);
  for (uint32_t o = 0; o < octaves; ++o) {
    const float big_x = x * static_cast<float>(c), big_y = y * static_cast<float>(c);
    const float fx_floor = std::floor(big_x), fy_floor = std::floor(big_y);
    const int64_t ix = static_cast<int64_t>(fx_floor), iy = static_cast<int64_t>(fy_floor);
    const int64_t cc = c;
    const uint32_t x0 = surface_lattice_wrap(ix, cc), x1 = surface_lattice_wrap(ix + 1, cc);
    const uint32_t y0 = surface_lattice_wrap(iy, cc), y1 = surface_lattice_wrap(iy + 1, cc);
    const float fx = big_x - fx_floor, fy = big_y - fy_floor;
    // Smoothstep weights give the interpolation zero slope at lattice corners, which hides the
    // grid.
    const float sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy);
    const float value = surface_mix(surface_mix(corner(o, m, x0, y0), corner(o, m, x1, y0), sx),
                                    surface_mix(corner(o, m, x0, y1), corner(o, m, x1, y1), sx), sy);
    sum += value * a;
    weight += a;
    m -= 0x34e54ce1u;
    c *= 2;
    a *= 0.5f;
  }
  // With zero octaves the weight stays 0 and the result is 0.
  return weight > 0.0f ? sum / weight : 0.0f;
}

// tiled_value_fbm over a whole map, its lattice values hashed once per octave instead of per texel.
class SurfaceFbmTable {
 public:
  // Octave o stores (cells × 2^o)² floats. The mottle table (8 cells, 5 octaves) ends with a 128 x
  // 128 grid.
  SurfaceFbmTable(uint32_t cells, uint32_t octaves, uint32_t seed) : cells_(std::max(cells, 1u)), octaves_(octaves), seed_(seed) {
    uint32_t m = seed * 0xcb1ab31fu;
    uint32_t c = cells_;
    for (uint32_t o = 0; o < octaves; ++o) {
      std::vector<float> lattice(size_t{c} * c);
      for (uint32_t j = 0; j < c; ++j) {
        for (uint32_t i = 0; i < c; ++i) lattice[size_t{j} * c + i] = surface_corner(m, i, j);
      }
      tables_.push_back({c, std::move(lattice)});
      m -= 0x34e54ce1u;
      c *= 2;
    }
  }

  // The indices given to the lambda are already wrapped below that octave's cell count, so the
  // lookup stays inside its table. The octave key is unused because it was applied when the table
  // was built.
  float operator()(float x, float y) const {
    return surface_fbm_eval(x, y, cells_, octaves_, seed_, [this](uint32_t o, uint32_t, uint32_t i, uint32_t j) {
      const auto& [c, lattice] = tables_[o];
      return lattice[size_t{j} * c + i];
    });
  }

 private:
  uint32_t cells_, octaves_, seed_;
  std::vector<std::pair<uint32_t, std::vector<float>>> tables_;
};

// fbm over every texel corner (column / 256, row / 256).
template <class F>
SurfaceFloatMap surface_fill(F&& f) {
  // Samples at texel corners, (column / 256, row / 256). The masks instead sample at points inside
  // each texel.
  SurfaceFloatMap map(size_t{kSurfaceEdge} * kSurfaceEdge);
  for (int r = 0; r < kEdge; ++r) {
    for (int c = 0; c < kEdge; ++c) surface_at(map, r, c) = f(static_cast<float>(c) / 256.0f, static_cast<float>(r) / 256.0f);
  }
  return map;
}

// The 16 sample coordinates of every texel along one axis, (t + offset) / 256, four per texel.
const std::array<float, kSurfaceEdge * 4>& surface_sample_coords() {
  // Built on first use and shared by every mask. Each texel t gets four positions, at t + 0.125
  // through t + 0.875.
  static const std::array<float, kSurfaceEdge * 4> coords = [] {
    static constexpr std::array<float, 4> kOffsets = {0.125f, 0.375f, 0.625f, 0.875f};
    std::array<float, kSurfaceEdge * 4> at{};
    for (int t = 0; t < kEdge; ++t) {
      for (size_t k = 0; k < 4; ++k) at[static_cast<size_t>(t) * 4 + k] = (static_cast<float>(t) + kOffsets[k]) / 256.0f;
    }
    return at;
  }();
  return coords;
}

// Coverage of a shape by 16 samples per texel; `covered_at(column sample, row sample)` takes the
// indices into surface_sample_coords.
template <class CoveredAt>
SurfaceFloatMap surface_supersample_at(CoveredAt&& covered_at) {
  // Coverage is the fraction of 4 x 4 samples that hit, so 12 hits give 0.75.
  SurfaceFloatMap map(size_t{kSurfaceEdge} * kSurfaceEdge);
  for (size_t r = 0; r < kSurfaceEdge; ++r) {
    for (size_t c = 0; c < kSurfaceEdge; ++c) {
      int hits = 0;
      for (size_t sy = 0; sy < 4; ++sy) {
        for (size_t sx = 0; sx < 4; ++sx) hits += covered_at(c * 4 + sx, r * 4 + sy) ? 1 : 0;
      }
      map[r * kSurfaceEdge + c] = static_cast<float>(hits) / 16.0f;
    }
  }
  return map;
}

template <class Covered>
SurfaceFloatMap surface_supersample(Covered&& covered) {
  const auto& at = surface_sample_coords();
  return surface_supersample_at([&](size_t c, size_t r) { return covered(at[c], at[r]); });
}

float surface_rho(float x, float y) {
  const float xc = x - 0.5f, yc = y - 0.5f;
  return std::sqrt(xc * xc + yc * yc);
}

// Two slanted block capitals, H then V, above a downward-pointing triangle.
bool logo_covered(float x, float y) {
  // A shear that slants the capitals. At y = 0.18 a stroke sits 0.0576 further right than at y =
  // 0.5.
  const float xs = x - (0.5f - y) * 0.18f;
  const bool glyph_rows = y >= 0.18f && y < 0.7f;
  const bool middle_band = y >= 0.38f && y < 0.48f;
  auto within = [](float v, float lo, float hi) { return v >= lo && v < hi; };
  if (glyph_rows) {
    // H: two full-height strokes joined by the middle bar.
    if (within(xs, 0.12f, 0.26f) || within(xs, 0.32f, 0.46f)) return true;
    if (middle_band && within(xs, 0.12f, 0.46f)) return true;
    // V: two strokes down to the bottom band, joined there by a bar with its outer corners cut.
    if (y < 0.58f && (within(xs, 0.5f, 0.64f) || within(xs, 0.72f, 0.86f))) return true;
    if (y >= 0.58f && within(xs, 0.6f, 0.76f)) return true;
  }
  // The triangle, corners (0.3, 0.78), (0.7, 0.78), (0.5, 0.94).
  auto side = [&](float ax, float ay, float bx, float by) { return (bx - ax) * (y - ay) - (by - ay) * (x - ax); };
  const float e0 = side(0.3f, 0.78f, 0.7f, 0.78f);
  const float e1 = side(0.7f, 0.78f, 0.5f, 0.94f);
  const float e2 = side(0.5f, 0.94f, 0.3f, 0.78f);
  // The point is inside when all three edge functions share a sign, which works whichever way the
  // corners wind.
  return (e0 >= 0.0f && e1 >= 0.0f && e2 >= 0.0f) || (e0 <= 0.0f && e1 <= 0.0f && e2 <= 0.0f);
}

// 5 x 7 dot glyphs, top row first, bit 4 the leftmost dot: the digits 0 to 9 and a dash.
constexpr std::array<std::array<uint8_t, 7>, 11> kDigitGlyphs = {{
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},
    {0x1E, 0x01, 0x01, 0x0E, 0x01, 0x01, 0x1E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
    {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00},
}};

// Where a sample coordinate falls in the atlas along one axis: its cell and its place in the dot
// grid (u across, v down), which depend on that axis alone.
struct DigitAxis {
  // Which of the four 64-texel cells along this axis the sample falls in.
  int cell = 0;
  // Position in dot pitches from the glyph area's start. Values below 0 or at the dot count and
  // beyond lie in the margin.
  float dot = 0.0f;
};

// Example across the atlas: t = 0.3 gives big = 1.2, so cell 1, and (0.2 - 0.15) / 0.7 × 5 =
// 0.357, so dot column 0.
DigitAxis digit_axis(float t, float margin, float span, float dots) {
  const float big = 4.0f * t;
  const float cell = std::floor(big);
  return {static_cast<int>(cell), (big - cell - margin) / span * dots};
}

bool digit_covered(DigitAxis across, DigitAxis down) {
  const float u = across.dot, v = down.dot;
  if (!(u >= 0.0f && u < 5.0f && v >= 0.0f && v < 7.0f)) return false;
  // The cells are numbered row by row across four columns. Indices 0 to 10 select glyphs, and
  // cells 11 to 15 stay empty.
  const int glyph = down.cell * 4 + across.cell;
  if (glyph < 0 || glyph > 10) return false;
  // Each dot is a square inset by 0.06 of its pitch.
  const float fu = u - std::floor(u), fv = v - std::floor(v);
  // Samples within 0.06 of a dot's border are left off, which leaves a gap between neighbouring
  // dots.
  if (fu <= 0.06f || fu >= 0.94f || fv <= 0.06f || fv >= 0.94f) return false;
  const uint8_t row = kDigitGlyphs[static_cast<size_t>(glyph)][static_cast<size_t>(std::floor(v))];
  // Column 0 tests bit 4 and column 4 tests bit 0.
  return ((row >> (4 - static_cast<int>(std::floor(u)))) & 1u) != 0;
}

// The atlas: 5 x 7 dot glyphs in the middle 70 % of each 64-texel cell's width and 80 % of its
// height. Each axis is worked out once per sample column and row.
SurfaceFloatMap digit_atlas() {
  // Each sample row and column is worked out once, so the 1024 × 1024 inner test only does
  // lookups.
  const auto& at = surface_sample_coords();
  std::array<DigitAxis, kSurfaceEdge * 4> across{}, down{};
  for (size_t k = 0; k < at.size(); ++k) {
    across[k] = digit_axis(at[k], 0.15f, 0.7f, 5.0f);
    down[k] = digit_axis(at[k], 0.1f, 0.8f, 7.0f);
  }
  return surface_supersample_at([&](size_t c, size_t r) { return digit_covered(across[c], down[r]); });
}

SurfaceFloatMap grime_and_strokes() {
  const SurfaceFbmTable grime(12, 3, 61);
  SurfaceFloatMap map = surface_fill([&](float x, float y) {
    const float a = grime(x, y);
    // Grime appears only where the noise exceeds 0.62 and is full by about 0.703. For example, a =
    // 0.66 gives 0.48.
    return a > 0.62f ? std::min((a - 0.62f) * 12.0f, 1.0f) : 0.0f;
  });
  // There are 26 strokes. Each has 10 to 69 unit steps at an angle within ±0.6 rad, and each step
  // sets one texel to 1.
  for (uint32_t s = 0; s < 26; ++s) {
    const uint32_t h = s * 0x8da6b343u;
    const int steps = static_cast<int>(hash_unit(surface_keyed(h, 0x52254d01u)) * 60.0f + 10.0f);
    const float angle = (hash_unit(surface_keyed(h, 0xba3f04c6u)) - 0.5f) * 1.2f;
    const float x0 = hash_unit(surface_keyed(h, 0xea6b9444u)) * 256.0f;
    const float y0 = hash_unit(surface_keyed(h, 0x8251dc87u)) * 256.0f;
    for (int i = 0; i < steps; ++i) {
      // Strokes are clipped at the tile edge, not wrapped.
      const int col = static_cast<int>(std::trunc(x0 + static_cast<float>(i) * std::cos(angle)));
      const int row = static_cast<int>(std::trunc(y0 + static_cast<float>(i) * std::sin(angle)));
      if (col >= 0 && col < kEdge && row >= 0 && row < kEdge) surface_at(map, row, col) = 1.0f;
    }
  }
  return map;
}

uint8_t surface_byte(float v) {
  // NaN converts to 0 like a value below the range.
  const float c = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
  return static_cast<uint8_t>(std::round(c * 255.0f));
}

// Each pass converts the current level, then halves it. Levels 256, 128 and so on down to 1 make
// nine, and the edge-1 break stops before a zero-sized level.
SurfaceLayer surface_chain(const SurfaceFloatMap& map, bool mask) {
  SurfaceLayer layer;
  SurfaceFloatMap level = map;
  uint32_t edge = kSurfaceEdge;
  for (uint32_t k = 0; k < kSurfaceLevels; ++k) {
    std::vector<uint8_t> bytes(size_t{edge} * edge * 4);
    for (size_t i = 0; i < level.size(); ++i) {
      const uint8_t b = surface_byte(level[i]);
      // Grey layers carry the value in rgb with opaque alpha. Masks carry white with the value as
      // alpha.
      const std::array<uint8_t, 4> texel = mask ? std::array<uint8_t, 4>{255, 255, 255, b}
                                                : std::array<uint8_t, 4>{b, b, b, 255};
      std::copy(texel.begin(), texel.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i * 4));
    }
    layer.levels.push_back(std::move(bytes));
    if (edge == 1) break;
    // The next level averages the unclamped floats, so over- and undershoots cancel as they should.
    const uint32_t half = edge / 2;
    SurfaceFloatMap next(size_t{half} * half);
    for (uint32_t r = 0; r < half; ++r) {
      for (uint32_t c = 0; c < half; ++c) {
        const size_t a = size_t{2 * r} * edge + 2 * c;
        next[size_t{r} * half + c] = ((level[a] + level[a + 1]) + (level[a + edge] + level[a + edge + 1])) * 0.25f;
      }
    }
    level = std::move(next);
    edge = half;
  }
  return layer;
}

}  // namespace

// A shift-xor-multiply mixer. The u32 multiplications wrap by definition.
uint32_t hash_finish(uint32_t z) {
  z ^= z >> 15;
  z *= 0x2c1b3c6du;
  z ^= z >> 12;
  z *= 0x297a2d39u;
  return z;
}

// The high 17 bits are xored into the low 24 bits. The result stays below 2^24, so dividing by
// 2^24 lands in [0, 1).
float hash_unit(uint32_t z) { return static_cast<float>((z >> 15) ^ (z & 0xffffffu)) / 16777216.0f; }

float tiled_value_fbm(float x, float y, uint32_t cells, uint32_t octaves, uint32_t seed) {
  // The same sum as SurfaceFbmTable, hashing each corner at every sample instead of reading a
  // table.
  return surface_fbm_eval(x, y, cells, octaves, seed, [](uint32_t, uint32_t m, uint32_t i, uint32_t j) {
    return surface_corner(m, i, j);
  });
}

void add_surface_scratch(SurfaceFloatMap& map, float x0, float y0, float angle, float length, float value) {
  const float dx = (x0 + length * std::cos(angle)) - x0;
  const float dy = (y0 + length * std::sin(angle)) - y0;
  // The step count is the larger texel extent, at least 1, and steps + 1 texels are written. A
  // length of 10 at angle 0 touches 11 texels along one row.
  const int steps = std::max(1, static_cast<int>(std::trunc(std::max(std::fabs(dx), std::fabs(dy)))));
  for (int j = 0; j <= steps; ++j) {
    const float f = static_cast<float>(j) / static_cast<float>(steps);
    const int col = surface_wrap(static_cast<int>(std::trunc(x0 + f * dx)));
    const int row = surface_wrap(static_cast<int>(std::trunc(y0 + f * dy)));
    // Values are added, so crossing scratches accumulate and may leave the 0 to 1 range until
    // conversion.
    surface_at(map, row, col) += value;
  }
}

SurfaceFloatMap panel_plating_map(uint32_t rows, uint32_t columns, uint32_t seed, float scratch_factor,
                                  float noise_amp) {
  // Panel size uses integer division, so 4 columns give panels 64 texels wide.
  const int pw = kEdge / static_cast<int>(std::max(columns, 1u));
  const int ph = kEdge / static_cast<int>(std::max(rows, 1u));
  SurfaceFloatMap map(size_t{kSurfaceEdge} * kSurfaceEdge, kNeutralGrain);
  const SurfaceFbmTable fbm(4, 4, seed + 11);
  for (int i = 0; i < kEdge; ++i) {
    const int pr = i / ph, yi = i % ph;
    for (int j = 0; j < kEdge; ++j) {
      // Odd panel rows are offset by half a panel, like brickwork.
      const int xs = (pr % 2 == 1) ? j + pw / 2 : j;
      const int xi = xs % pw;
      // Distance in texels from this texel to the nearest edge of its panel.
      const int d = std::min({xi, pw - 1 - xi, yi, ph - 1 - yi});
      // Taking the panel index modulo columns gives a half-offset panel running past the right
      // edge the shade of column 0.
      const uint32_t pc = static_cast<uint32_t>(xs / pw) % columns;
      const float shade =
          hash_unit(hash_finish(seed * 0xcb1ab31fu ^ static_cast<uint32_t>(pr) * 0xd8163841u ^ pc * 0x8da6b343u));
      const float noise = fbm(static_cast<float>(j) / 256.0f, static_cast<float>(i) / 256.0f);
      float& t = surface_at(map, i, j);
      // The two outermost texels form the groove at -0.28. The bevel darkens by 0.04 at distance 2
      // and by 0.02 at distance 3.
      if (d < 2) {
        t += -0.28f;  // the groove between panels
      } else if (d < 4) {
        t += static_cast<float>(4 - d) * -0.05f / 2.5f;  // the bevel beside it
      }
      // Each panel's own shade shifts it by up to ±0.08.
      t += (shade - 0.5f) * 0.16f;
      t += (noise - 0.5f) * noise_amp;
    }
  }

  // One rivet every 12 texels across a panel, so a 64-wide panel gets 5. Each rivet row sits 5
  // texels inside its panel's top or bottom edge.
  const int per_edge = pw / 12;
  for (int r = 0; r < static_cast<int>(rows); ++r) {
    const std::array<int, 2> rivet_rows = {surface_wrap(r * ph + 5), surface_wrap(r * ph + ph - 6)};
    // Odd rows start half a panel to the left, following the brick offset of the plates.
    const int first = (r % 2 == 1) ? surface_wrap(6 - pw / 2) : 6;
    for (int k = 0; k < static_cast<int>(columns); ++k) {
      for (int g = 0; g < per_edge; ++g) {
        const int col = surface_wrap(first + k * pw + 12 * g);
        for (const int row : rivet_rows) {
          surface_at(map, row, col) += 0.1f;
          surface_at(map, row, surface_wrap(col + 1)) -= 0.08f;  // the rivet's shadow
        }
      }
    }
  }

  // A scratch_factor of 0.5 gives 35 scratches. Negative factors give none.
  const uint32_t count = static_cast<uint32_t>(std::max(0.0f, std::trunc(scratch_factor * 70.0f)));
  for (uint32_t q = 0; q < count; ++q) {
    const uint32_t base = q * 0x8da6b343u ^ (0x6150195du - seed * 0x34e54ce1u);
    // About 65 % of scratches are light (+0.16) and the rest dark (-0.14). Angles fall in [0, pi)
    // and lengths run from 6 to 40 texels.
    const float value = hash_unit(surface_keyed(base, 0x386f1945u)) < 0.65f ? 0.16f : -0.14f;
    const float angle = hash_unit(surface_keyed(base, 0x8842a8c3u)) * std::numbers::pi_v<float>;
    const float x0 = hash_unit(surface_keyed(base, 0xd8163841u)) * 256.0f;
    const float length = hash_unit(surface_keyed(base, 0x6058e104u)) * 34.0f + 6.0f;
    const float y0 = hash_unit(surface_keyed(base, 0xb02c7082u)) * 256.0f;
    add_surface_scratch(map, x0, y0, angle, length, value);
  }
  return map;
}

SurfaceLayer grey_mip_chain(const SurfaceFloatMap& map) { return surface_chain(map, false); }

SurfaceLayer mask_mip_chain(const SurfaceFloatMap& map) { return surface_chain(map, true); }

// The push order is the layer index order the shader uses.
std::vector<SurfaceLayer> build_surface_layers() {
  std::vector<SurfaceLayer> layers;
  layers.reserve(kSurfaceLayers);
  // 0: fine plating.
  layers.push_back(grey_mip_chain(panel_plating_map(4, 4, 101, 0.8f, 0.22f)));
  // 1: mottled, with thin dark cracks.
  const SurfaceFbmTable mottle(8, 5, 41), broad(2, 3, 9), cracks(3, 4, 77);
  layers.push_back(grey_mip_chain(surface_fill([&](float x, float y) {
    float v = kNeutralGrain + (mottle(x, y) - 0.5f) * 0.45f + (broad(x, y) - 0.5f) * 0.25f;
    // A crack is drawn where the crack noise lies within 0.035 of 0.5, which gives thin winding
    // lines.
    if (1.0f - std::fabs(2.0f * cracks(x, y) - 1.0f) > 0.93f) v -= 0.22f;
    return v;
  })));
  // 2: large plating.
  layers.push_back(grey_mip_chain(panel_plating_map(3, 2, 202, 1.2f, 0.3f)));
  // 3: mottled, with pale flecks.
  const SurfaceFbmTable pale(6, 4, 5), flecks(16, 2, 23);
  layers.push_back(grey_mip_chain(surface_fill([&](float x, float y) {
    float v = kNeutralGrain + (pale(x, y) - 0.5f) * 0.35f;
    // Flecks appear where the fine noise exceeds 0.72, lifting those spots by 0.18.
    if (flecks(x, y) > 0.72f) v += 0.18f;
    return v;
  })));
  // 4: bullseye.
  layers.push_back(mask_mip_chain(surface_supersample([](float x, float y) {
    const float rho = surface_rho(x, y);
    // A central dot of radius 0.14 and a ring from 0.33 to 0.48.
    return rho < 0.14f || (rho >= 0.33f && rho < 0.48f);
  })));
  // 5: bar.
  layers.push_back(mask_mip_chain(surface_supersample([](float, float y) { return y >= 0.35f && y < 0.65f; })));
  // 6: chevron.
  layers.push_back(mask_mip_chain(surface_supersample([](float x, float y) {
    // The apex is at (0.5, 0.22), and the arms move 1.2 in y per unit of x. The band is 0.11 wide
    // on either side of that line.
    return std::fabs(y - (0.22f + 1.2f * std::fabs(x - 0.5f))) < 0.11f && x >= 0.02f && x < 0.98f;
  })));
  // 7: the logo mark; 8: the digit atlas; 9: grime and strokes.
  layers.push_back(mask_mip_chain(surface_supersample(logo_covered)));
  layers.push_back(mask_mip_chain(digit_atlas()));
  layers.push_back(mask_mip_chain(grime_and_strokes()));
  // 10 to 12: one roundel in three separately tintable parts.
  layers.push_back(mask_mip_chain(surface_supersample([](float x, float y) {
    const float rho = surface_rho(x, y);
    // Layers 10 to 12 share boundaries at 0.295 and 0.455, so the three parts meet without gap or
    // overlap.
    return rho >= 0.455f && rho < 0.5f;
  })));
  layers.push_back(mask_mip_chain(surface_supersample([](float x, float y) {
    const float rho = surface_rho(x, y);
    return rho >= 0.295f && rho < 0.455f;
  })));
  layers.push_back(mask_mip_chain(surface_supersample([](float x, float y) { return surface_rho(x, y) < 0.295f; })));
  // 13: double chevron.
  layers.push_back(mask_mip_chain(surface_supersample([](float x, float y) {
    const float ax = std::fabs(x - 0.5f);
    // Two chevrons 0.15 apart, each 0.048 on either side of its line, kept within 0.19 of the
    // centre across.
    return ax < 0.19f && (std::fabs(y - (0.31f + 0.95f * ax)) < 0.048f || std::fabs(y - (0.46f + 0.95f * ax)) < 0.048f);
  })));
  return layers;
}

}  // namespace hv::client
