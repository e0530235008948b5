// The surface detail of every flat-shaded mesh: 14 tiling 256 x 256 layers generated in code when
// the renderer starts (no picture files). Layers 0 to 3 are grey grain the flat shader reads as a
// lightness around 0.62; layers 4 to 13 are decal masks whose alpha is the shape's coverage.
#pragma once

#include <cstdint>
#include <vector>

namespace hv::client {

inline constexpr uint32_t kSurfaceEdge = 256;
inline constexpr uint32_t kSurfaceLevels = 9;
inline constexpr uint32_t kSurfaceLayers = 14;

// 256 x 256 values, row-major (row = v, column = u); not clamped until conversion.
using SurfaceFloatMap = std::vector<float>;

// The mip chain of one layer: level k is (256 >> k) texels square of RGBA8, rows tightly packed.
struct SurfaceLayer {
  std::vector<std::vector<uint8_t>> levels;
};

// The integer hash every layer is made from (u32, wrapping).
uint32_t hash_finish(uint32_t z);
// A hash as a value in [0, 1).
float hash_unit(uint32_t z);

// Octave value noise that tiles with period 1 in x and y: `cells` lattice cells on the first
// octave, doubled per octave, keyed by `seed`. Returns 0..1.
float tiled_value_fbm(float x, float y, uint32_t cells, uint32_t octaves, uint32_t seed);

// Riveted, brick-offset panels with grooved and bevelled edges, per-panel shade, noise of amplitude
// `noise_amp` and trunc(70 x `scratch_factor`) scratches.
SurfaceFloatMap panel_plating_map(uint32_t rows, uint32_t columns, uint32_t seed, float scratch_factor,
                                  float noise_amp);
// Adds `value` along a straight scratch from (x0, y0) (texels), wrapping across the tile edges.
void add_surface_scratch(SurfaceFloatMap& map, float x0, float y0, float angle, float length, float value);

// Nine levels, each the 2 x 2 mean of the previous level's floats, each converted on its own:
// grey writes (b, b, b, 255), mask writes (255, 255, 255, b).
SurfaceLayer grey_mip_chain(const SurfaceFloatMap& map);
SurfaceLayer mask_mip_chain(const SurfaceFloatMap& map);

// The 14 layers in shader order.
std::vector<SurfaceLayer> build_surface_layers();

}  // namespace hv::client
