/*
 * Tests for the generated surface layers: the count and size of each layer's levels, pinned
 * SHA-256 digests of their bytes, the logo mask against a golden picture, the panel edge profile,
 * how mip levels average floats, the digit atlas cells, scratches wrapping at the tile edge,
 * seamless tiled noise, and the renderer's upload of the generated bytes. Tests share one layer
 * list through surface_layers_once. The small helpers read the level-0 data as row-major 256-wide
 * grids.
 */
#include "hv_client/render/renderer.hpp"
#include "hv_client/render/surface_layers.hpp"
#include "hv_client/tests/golden.hpp"
#include "hv_client/tests/gpu_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace hv::client::test {
namespace render_surface_layers_test {
namespace {

// A function-local static, so the layers are built on the first call and every later test reads
// the same const list.
const std::vector<SurfaceLayer>& surface_layers_once() {
  static const std::vector<SurfaceLayer> layers = build_surface_layers();
  return layers;
}

// Row-major with a fixed stride of 256, so the map must be a full 256 x 256 grid.
float surface_value(const SurfaceFloatMap& map, int row, int col) { return map[static_cast<size_t>(row) * 256 + col]; }

uint8_t surface_alpha(const SurfaceLayer& layer, int row, int col) {
  // Reads level 0 as four bytes a texel with alpha last; for row 1, column 2 the index is (256 +
  // 2) x 4 + 3 = 1035.
  return layer.levels[0][(static_cast<size_t>(row) * 256 + col) * 4 + 3];
}

// All levels go into one streaming hash in order, so a change in any level, or a reordering of
// levels, changes the digest.
std::string surface_sha256(const SurfaceLayer& layer) {
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  for (const auto& level : layer.levels) crypto_hash_sha256_update(&st, level.data(), level.size());
  std::array<uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&st, digest.data());
  std::string hex;
  // Two lowercase hex digits per byte give the 64-character strings pinned below.
  for (const uint8_t b : digest) hex += fmt::format("{:02x}", b);
  return hex;
}

}  // namespace

TEST(SurfaceLayers, FourteenLayersOfNineLevelsWithOpaqueGrainAndWhiteMasks) {
  const auto& layers = surface_layers_once();
  ASSERT_EQ(layers.size(), 14u);
  // The first four layers must be opaque grey, with R = G = B and alpha 255. The rest must be
  // white in RGB, so only their alpha carries a mask.
  for (size_t g = 0; g < layers.size(); ++g) {
    ASSERT_EQ(layers[g].levels.size(), 9u) << "layer " << g;
    for (size_t k = 0; k < 9; ++k) {
      // Level k is 256 >> k texels on a side, so levels 0 to 8 run 256, 128, ... down to a single
      // texel.
      const size_t edge = 256u >> k;
      const auto& bytes = layers[g].levels[k];
      ASSERT_EQ(bytes.size(), edge * edge * 4) << "layer " << g << " level " << k;
      for (size_t i = 0; i < bytes.size(); i += 4) {
        if (g < 4) {
          ASSERT_TRUE(bytes[i] == bytes[i + 1] && bytes[i] == bytes[i + 2] && bytes[i + 3] == 255) << g;
        } else {
          ASSERT_TRUE(bytes[i] == 255 && bytes[i + 1] == 255 && bytes[i + 2] == 255) << g;
        }
      }
    }
  }
}

// Every layer byte for byte, all levels.
TEST(SurfaceLayers, LayerBytesMatchTheirPinnedHashes) {
  // The logo (7) was pinned after its picture was looked at.
  static const std::array<const char*, 14> kPinned = {
      "976d898a23e59dab22f30dac43aaf82883cd8d057155827d41800aec71106dac",
      "1e6b70eadcccd6446e6f96ddebf4a9eb05570ab335bafdbf2d987d83b587ce0e",
      "1e3ec07478fef8e24e70fc75f123b3bb2fe83f495fbe446b3bff7f4e2cd63379",
      "ff480850f5e9e09df7a8b79eb3d585d565d87393c71a8688efdd6c8b1c0efc9e",
      "9681f412f4f3070c2f318145702c599c017de66e49879edfc005d0f64c0f1913",
      "aa5d6c733913ad2d2b8c853f4af5c50f63bd5b4dc777b0226fa1341b75846546",
      "a8c9f0b7abb0b385894069203dcfbd6b4b91b8570e72c3f3a786aea8febea5d6",
      "1c22556967ee18c6bbbc727dc6cfe08d9fe9347e1d3a6e00d8acb9d2d2da4c59",
      "01e22fd2faaad9d27e14b0d3c549ac88acdd11f9535892545313471c3234c69c",
      "b5728fcc99c498a6bf69461aef76444d1a8259170f584425b4fe89f72655af9d",
      "b77571e179cd6a4f31990dc88bebb6ec5c98bb761463169a92169ea6f2a3cb6f",
      "1da5ad53ea6e9c4fb5461ae0cfe246ff5f0a7d1294fe974d1218eb172f56769d",
      "6b9dc299a773e9e18f1fa2bbec69a3f9cc82d9f6f10ef75ab29c2714238ff8bf",
      "dda0e5cc653580b204c17c9522fd6302d3278853b5bb2fdfd1e68b687d3911e5",
  };
  const auto& layers = surface_layers_once();
  for (size_t g = 0; g < layers.size(); ++g) {
    EXPECT_EQ(surface_sha256(layers[g]), kPinned[g]) << "layer " << g;
  }
}

TEST(SurfaceLayers, TheLogoMarkMatchesItsPicture) {
  // Each mask alpha is copied into an opaque grey texel, so the golden check compares only the
  // mask's shape.
  const SurfaceLayer& logo = surface_layers_once()[7];
  ShotImage picture;
  picture.width = picture.height = 256;
  for (int r = 0; r < 256; ++r) {
    for (int c = 0; c < 256; ++c) {
      const uint8_t a = surface_alpha(logo, r, c);
      picture.rgba.insert(picture.rgba.end(), {a, a, a, 255});
    }
  }
  EXPECT_TRUE(matches_golden("surface_layer_logo", picture));
}

// With scratches and noise off, what remains beside a panel's inner value is its edge profile.
TEST(SurfaceLayers, PanelEdgesCarryTheGrooveThenTheBevel) {
  // The test reads this map as four rows of 64-pixel panels, with every odd row shifted 32
  // columns.
  const SurfaceFloatMap map = panel_plating_map(4, 4, 101, 0.0f, 0.0f);
  // Row 32 and column 32 of every panel lie clear of the rivet rows and columns.
  for (int panel_row = 0; panel_row < 4; ++panel_row) {
    const int row = panel_row * 64 + 32;
    const int offset = panel_row % 2 == 1 ? 32 : 0;  // brickwork: odd rows start half a panel on
    for (int j = 0; j < 256; ++j) {
      // xi is the column's position inside its panel and d its distance to the nearer panel edge.
      // With offset 32, j = 31 gives xi = 63 and d = 0, while j = 0 gives xi = 32, the panel
      // middle.
      const int xi = (j + offset) % 64;
      const int d = std::min(xi, 63 - xi);
      // This is the middle column of the same panel, wrapped onto the tile. With offset 32, j =
      // 100 lies in the panel spanning 96..159, and (128 + 32 - 32 + 256) % 256 = 128.
      const int inner_col = ((j + offset) / 64 * 64 + 32 - offset + 256) % 256;
      const float step = surface_value(map, row, j) - surface_value(map, row, inner_col);
      // The two outermost pixels on each side sit 0.28 below the panel's inner value. The next two
      // sit 0.04 and 0.02 below, and from d = 4 inward the panel is flat.
      const float expected = d < 2 ? -0.28f : (d == 2 ? -0.04f : (d == 3 ? -0.02f : 0.0f));
      ASSERT_NEAR(step, expected, 1e-5f) << "row " << row << " column " << j;
    }
  }
  for (int i = 0; i < 256; ++i) {
    const int yi = i % 64;
    const int d = std::min(yi, 63 - yi);
    const int col = i / 64 % 2 == 1 ? 0 : 32;  // the middle of a panel in either brick row
    // Each pixel is compared with row 32 of its own panel row in the same column, which lies clear
    // of the rivets.
    const float step = surface_value(map, i, col) - surface_value(map, i / 64 * 64 + 32, col);
    const float expected = d < 2 ? -0.28f : (d == 2 ? -0.04f : (d == 3 ? -0.02f : 0.0f));
    ASSERT_NEAR(step, expected, 1e-5f) << "row " << i;
  }
}

TEST(SurfaceLayers, LevelsAverageTheUnclampedFloats) {
  // Half the tile far below the range and half above it: clamped first, the mean would be 0.5.
  SurfaceFloatMap map(256 * 256);
  // The top 128 rows hold -1 and the bottom 128 hold 1.5, so their unclamped mean is 0.25.
  for (size_t i = 0; i < map.size(); ++i) map[i] = (i / 256) < 128 ? -1.0f : 1.5f;
  const SurfaceLayer grey = grey_mip_chain(map);
  ASSERT_EQ(grey.levels.back().size(), 4u);
  EXPECT_EQ(grey.levels.back()[0], 64);  // round(0.25 x 255)
  // Level 0 still clamps each texel on its own: -1 stores 0, and 1.5 at row 255, column 0 stores
  // 255.
  EXPECT_EQ(grey.levels[0][0], 0);
  EXPECT_EQ(grey.levels[0][256 * 255 * 4], 255);
  const SurfaceLayer mask = mask_mip_chain(map);
  // The mask chain stores the value in alpha while red stays 255.
  EXPECT_EQ(mask.levels.back()[3], 64);
  EXPECT_EQ(mask.levels.back()[0], 255);
  // Halves round away from zero: 0.5 / 255 above 127 is 127.5, stored as 128.
  const SurfaceLayer half = grey_mip_chain(SurfaceFloatMap(256 * 256, 127.5f / 255.0f));
  EXPECT_EQ(half.levels[0][0], 128);
}

TEST(SurfaceLayers, DigitAtlasLeavesItsLastFiveCellsEmptyAndDrawsTheDashAsOneRow) {
  const SurfaceLayer& atlas = surface_layers_once()[8];
  // The atlas is a 4 x 4 grid of 64-pixel cells numbered row by row, so cell 10 sits at cell row
  // 2, column 2. The lambda returns the summed alpha of each of the cell's 64 rows.
  auto cell_rows = [&](int cell) {
    std::vector<int> coverage_per_row(64, 0);
    for (int r = 0; r < 64; ++r) {
      for (int c = 0; c < 64; ++c) coverage_per_row[r] += surface_alpha(atlas, cell / 4 * 64 + r, cell % 4 * 64 + c);
    }
    return coverage_per_row;
  };
  for (int cell = 11; cell < 16; ++cell) {
    for (const int sum : cell_rows(cell)) EXPECT_EQ(sum, 0) << "cell " << cell;
  }
  for (int cell = 0; cell <= 10; ++cell) {
    int total = 0;
    for (const int sum : cell_rows(cell)) total += sum;
    EXPECT_GT(total, 0) << "cell " << cell;
  }
  // The dash: one band of rows, the fourth of seven, covered across all five dots.
  const std::vector<int> dash = cell_rows(10);
  // Seven dot rows share 80% of the cell height, about 7.31 pixels each, starting 6.4 pixels down.
  const double pitch = 64.0 * 0.8 / 7.0;
  int dash_rows = 0;
  for (int r = 0; r < 64; ++r) {
    // Rows whose samples all fall outside the fourth dot row stay empty.
    const double v_lo = (r + 0.125 - 6.4) / pitch, v_hi = (r + 0.875 - 6.4) / pitch;
    if (v_hi < 3.0 || v_lo >= 4.0) {
      EXPECT_EQ(dash[r], 0) << "row " << r;
    }
    dash_rows += dash[r] > 0 ? 1 : 0;
  }
  // A band about 7.3 pixels tall has to cover at least six whole rows.
  EXPECT_GE(dash_rows, 6);
  // This is the centre of the fourth dot row, about pixel row 32 of the cell.
  const int middle = static_cast<int>(6.4 + 3.5 * pitch);
  int covered_dots = 0;
  for (int dot = 0; dot < 5; ++dot) {
    // The five dot centres spread over 70% of the width from a 15% margin. Dot 0 lands at column
    // 128 + 14.
    const int c = 2 * 64 + static_cast<int>(64 * (0.15 + (dot + 0.5) * 0.7 / 5));
    covered_dots += surface_alpha(atlas, 2 * 64 + middle, c) == 255 ? 1 : 0;
  }
  EXPECT_EQ(covered_dots, 5);
}

TEST(SurfaceLayers, AScratchPastTheRightEdgeContinuesOnTheLeft) {
  SurfaceFloatMap map(256 * 256, 0.0f);
  // The scratch starts at column 250.5 and runs 20 pixels to the right, reaching 270.5. Wrapped,
  // that covers columns 250..255 and then 0..14, all at the full depth 0.16.
  add_surface_scratch(map, 250.5f, 40.5f, 0.0f, 20.0f, 0.16f);
  for (int c = 0; c < 256; ++c) {
    const bool on = c >= 250 || c <= 14;
    EXPECT_FLOAT_EQ(surface_value(map, 40, c), on ? 0.16f : 0.0f) << "column " << c;
  }
  // Upward past the top edge it comes back from the bottom.
  SurfaceFloatMap up(256 * 256, 0.0f);
  // An angle of -pi/2 runs toward row 0. Starting at row 3.5 and going 8 pixels up ends at -4.5,
  // which wraps to 251.5, so rows 252..255 are set and row 251 stays 0.
  add_surface_scratch(up, 10.5f, 3.5f, -std::numbers::pi_v<float> / 2.0f, 8.0f, -0.14f);
  EXPECT_LT(surface_value(up, 0, 10), 0.0f);
  EXPECT_FLOAT_EQ(surface_value(up, 255, 10), -0.14f);
  EXPECT_FLOAT_EQ(surface_value(up, 252, 10), -0.14f);
  EXPECT_FLOAT_EQ(surface_value(up, 251, 10), 0.0f);
}

TEST(SurfaceLayers, ValueNoiseJoinsAcrossTheTileEdge) {
  // Each triple is cell count, octave count and seed, so the check covers several lattice sizes.
  for (const auto [cells, octaves, seed] : {std::array<uint32_t, 3>{4, 4, 112}, {8, 5, 41}, {3, 4, 77}, {16, 2, 23}}) {
    auto fbm = [&](float x, float y) { return tiled_value_fbm(x, y, cells, octaves, seed); };
    float widest_step = 0.0f;
    for (int row = 0; row < 256; row += 5) {
      for (int col = 1; col < 256; ++col) {
        // The largest step between neighbouring columns is taken over every fifth row and becomes
        // the bar for the seam below.
        widest_step = std::max(widest_step, std::fabs(fbm(col / 256.0f, row / 256.0f) - fbm((col - 1) / 256.0f, row / 256.0f)));
      }
    }
    EXPECT_LT(widest_step, 0.2f);
    for (int row = 0; row < 256; row += 5) {
      const float y = row / 256.0f;
      // One period on, the same value; the step across the edge is like a step inside the tile.
      EXPECT_NEAR(fbm(1.0f, y), fbm(0.0f, y), 1e-5f);
      EXPECT_LE(std::fabs(fbm(0.0f, y) - fbm(1.0f - 1.0f / 256.0f, y)), widest_step) << "cells " << cells << " row " << row;
    }
  }
}

// What the renderer uploads is what the generator made, level by level.
TEST(SurfaceLayers, TheRendererUploadsTheGeneratedLayers) {
  auto& h = headless();
  // Needs the headless GPU fixture. renderer_new returns either a renderer or an error message,
  // which is printed if the assertion fails.
  auto made = renderer_new(h.device, h.queue, gpu::TextureFormat::Rgba8UnormSrgb);
  ASSERT_TRUE(made.has_value()) << made.error();
  const SurfaceLayer& plating = surface_layers_once()[0];
  for (const uint32_t level : {0u, 3u, 8u}) {
    const auto texels = read_texels(made->surface_textures, level);
    ASSERT_EQ(texels.size(), plating.levels[level].size()) << "level " << level;
    // The texels read back must equal layer 0's bytes exactly at the first, a middle and the last
    // level.
    EXPECT_TRUE(std::memcmp(texels.data(), plating.levels[level].data(), texels.size()) == 0) << "level " << level;
  }
}

}  // namespace render_surface_layers_test
}  // namespace hv::client::test
