// The dial numerals: digits drawn as polylines in a unit box, every segment a thin cube lying on
// the dial face, so the numbers are lit, shadowed and depth-tested with the rest of the instrument.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hv_client/render/frame.hpp"

namespace hv::client {

// x to the right, y up, both 0..1 across the glyph's box.
struct StrokePoint {
  float x = 0.0f;
  float y = 0.0f;
};

struct StrokeGlyph {
  static constexpr size_t kMaxLines = 2;
  static constexpr size_t kMaxPoints = 14;
  std::array<std::array<StrokePoint, kMaxPoints>, kMaxLines> points{};
  std::array<uint8_t, kMaxLines> sizes{};
  uint8_t lines = 0;

  std::span<const StrokePoint> line(size_t i) const { return {points[i].data(), sizes[i]}; }
};

// The glyph of a digit; every other character draws as "9". The table is built once and kept.
const StrokeGlyph& stroke_glyph(char c);
// How many cubes a glyph takes: one per pair of consecutive points of each polyline.
size_t stroke_segment_count(const StrokeGlyph& g);

// The numbers 0 to 10 at the major ticks of a dial whose own frame is `dial` (face normal +y) and
// whose radius is `radius`: light, or red with shortened strokes above the redline. 134 cubes.
void hud_dial_numerals(std::vector<MeshInstance>& out, uint64_t cube, const Mat4f& dial, float radius,
                       const std::optional<double>& redline);

}  // namespace hv::client
