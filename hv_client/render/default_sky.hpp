// The client's default sky, which the skybox draws where a map's sky has no pictures: the shipped
// backdrop's dome as a cube, with the sky block that goes with it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "hv_client/render/frame.hpp"
#include "hv_client/render/sky.hpp"

namespace hv::sim {
struct SkyBodyDef;
}

namespace hv::client {

// Six faces (+X to -Z) of one level, texels of four half floats (linear r, g, b, 1) row by row:
// the sun's glow is brighter than 1, which 8 bits would clip to a yellow plate, and the dome's
// near-black gradient would band in them. 512 texels a face give 1.84 px a texel in the middle of
// a 1280 x 720 view at the default 75 degrees; the dome is a soft gradient, which a finer cube
// would draw no smoother.
inline constexpr uint32_t kDefaultSkyEdge = 512;
struct DefaultSkyCube {
  uint32_t edge = 0;
  std::vector<uint16_t> texels;
};
DefaultSkyCube default_sky_cube();
// The sky block that goes with it: the sun's disc toward the backdrop's sun (with `sun_out` set),
// the backdrop's planet as the first body, the default stars and band.
void default_sky_block(SkyBlock& block, Vec4f& sun_out);

// Vectors 10k .. 10k + 9 of the sky block for one body, lit from `sun_direction` unless it says.
void fill_sky_body(std::span<Vec4f> out, const sim::SkyBodyDef& b, const std::array<float, 3>& sun_direction);

}  // namespace hv::client
