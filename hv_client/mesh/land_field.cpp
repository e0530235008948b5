/*
 * Works out which farmland field a point of the drum lies in, from the same integer hash the
 * habitat layout uses. `hash2` turns two integers into a number in [0, 1), `land_noise` blends
 * four such hashes across a lattice cell, and `land_field` picks a 640 x 440 m block and splits it
 * into jittered columns and rows with `land_split`. Every integer product or sum goes through
 * `land_wrap`, so the shader's wrapping arithmetic gives the same ids.
 */
#include "hv_client/mesh/land_field.hpp"

#include "hv_client/mesh/habitat_layout.hpp"
#include "hv_sim/sim_math.hpp"

#include <algorithm>
#include <cmath>

namespace hv::client::land {
namespace {

// Signed products and sums as the shader computes them: wrapping, never undefined.
int32_t land_wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

int32_t land_floor_int(float v) { return sim::sat_cast<int32_t>(std::floor(static_cast<double>(v))); }

float land_mix(float a, float b, float t) { return a * (1.0f - t) + b * t; }

// The split of one block side: the index of the part holding `v` and that part's bounds.
struct LandSplit {
  int32_t index = 0;
  float lo = 0.0f;
  float hi = 0.0f;
};

// Split line k sits at start + size * (k + jitter(k)) / parts; the last line at or below `v` gives
// the index and `lo`, and the nearest line above gives `hi`. Example: parts 2, size 640 from 0,
// jitter 0.1 gives a line at 352; v = 400 yields index 1 over [352, 640], and v = 100 yields index
// 0 over [0, 352].
template <class Jitter>
LandSplit land_split(float v, float start, float size, int32_t parts, Jitter&& jitter) {
  LandSplit out{0, start, start + size};
  for (int32_t k = 1; k < parts; ++k) {
    const float c = start + size * (static_cast<float>(k) + jitter(k)) / static_cast<float>(parts);
    if (v >= c) {
      out.index = k;
      out.lo = c;
    } else {
      out.hi = std::min(out.hi, c);
    }
  }
  return out;
}

}  // namespace

// The result moves in steps of 0.0001, from 0 up to 0.9999.
float hash2(int32_t a, int32_t b) {
  // The layout's own hash, so that the painted fields and the built hedges agree.
  const uint32_t h = hash2_u32(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
  return static_cast<float>(h % 10000u) / 10000.0f;
}

// The weights use the smoothstep 3f² − 2f³, so the noise has no crease at cell borders. The
// fraction comes from the float floor, and the lattice index comes from the integer one.
float land_noise(float x, float y) {
  const float fx0 = std::floor(x), fy0 = std::floor(y);
  const int32_t ix = land_floor_int(x), iy = land_floor_int(y);
  const float fx = x - fx0, fy = y - fy0;
  const float ux = fx * fx * (3.0f - 2.0f * fx), uy = fy * fy * (3.0f - 2.0f * fy);
  const int32_t ix1 = land_wrap(int64_t{ix} + 1), iy1 = land_wrap(int64_t{iy} + 1);
  return land_mix(land_mix(hash2(ix, iy), hash2(ix1, iy), ux), land_mix(hash2(ix, iy1), hash2(ix1, iy1), ux), uy);
}

// Example: s = 1000 gives cs = 2 and s0 = 880. Each band of blocks round the drum shifts its
// columns by hash2(91, cs) * 640, so column lines do not line up from band to band. nx is 1 to 3
// and ns is 1 or 2, because hash2 stays below 1. Each index stays below 4, so 4 * block + index
// never gives two blocks the same id.
Field land_field(float x, float s) {
  const float cs_f = std::floor(s / 440.0f);
  const int32_t cs = land_floor_int(s / 440.0f);
  const float shift = hash2(91, cs) * 640.0f;
  const float cx_f = std::floor((x - shift) / 640.0f);
  const int32_t cx = land_floor_int((x - shift) / 640.0f);
  const float x0 = cx_f * 640.0f + shift;
  const float s0 = cs_f * 440.0f;
  const int32_t nx = 1 + static_cast<int32_t>(std::floor(3.0f * hash2(cx, land_wrap(3 * int64_t{cs} + 1))));
  const int32_t ns = 1 + static_cast<int32_t>(std::floor(2.0f * hash2(land_wrap(5 * int64_t{cx} + 2), cs)));
  const LandSplit along = land_split(x, x0, 640.0f, nx, [&](int32_t k) {
    return (hash2(land_wrap(7 * int64_t{cx} + k), land_wrap(11 * int64_t{cs} + 4)) - 0.5f) * 0.3f;
  });
  const LandSplit round = land_split(s, s0, 440.0f, ns, [&](int32_t k) {
    return (hash2(land_wrap(7 * int64_t{cx} + k), land_wrap(11 * int64_t{cs} + 9)) - 0.5f) * 0.3f;
  });
  Field f;
  f.id = {land_wrap(4 * int64_t{cx} + along.index), land_wrap(4 * int64_t{cs} + round.index)};
  f.edge = std::min(std::min(x - along.lo, along.hi - x), std::min(s - round.lo, round.hi - s));
  return f;
}

}  // namespace hv::client::land
