// The HUD's flicker and jitter hash: a seed made of a clock step and an element's number gives two
// bytes that steer where a speck lands or whether a pip shows. All arithmetic wraps in 32 bits, so
// every client sees the same flicker for the same clock.
#pragma once

#include <cmath>
#include <cstdint>

#include "hv_sim/sim_math.hpp"

namespace hv::client {

struct HudHash {
  uint32_t x = 0;   // the mixed seed, for callers that take more bits of it
  uint32_t b1 = 0;  // 0..255
  uint32_t b2 = 0;  // 0..255
};

constexpr HudHash hud_hash(uint32_t seed) {
  const uint32_t x = seed ^ (seed >> 15);
  return {x, (x * 109u) & 255u, ((x * 15469u) & 65535u) >> 8};
}

// floor(clock x rate) as the hash's clock step, saturated to 32 bits (NaN and negative clocks 0):
// the step changes `rate` times a second.
inline uint32_t hud_clock_step(double clock_s, double rate) {
  return sim::sat_cast<uint32_t>(std::floor(clock_s * rate));
}

// The multipliers that spread clock steps and element numbers over the seed.
inline constexpr uint32_t kHudHashStepMul = 2246822507u;
inline constexpr uint32_t kHudHashIndexMul = 2654435761u;

}  // namespace hv::client
