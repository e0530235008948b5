// Dot-matrix lettering for the target panel: every lit pixel of a 10 x 14 capital font becomes a
// small glowing square set into a dark plate. In bar coordinates (x along, y depth, z across).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "hv_client/render/frame.hpp"

namespace hv::client {

struct CockpitInstruments;

// One letter: 14 rows from the top, column c (0 = left) of a row in bit 9 - c.
using DotGlyph = std::array<uint16_t, 14>;

// The glyph of "A" to "Z"; null for every other character (it takes its cell and draws nothing).
const DotGlyph* dot_glyph(char32_t c);

struct DotTextContext {
  float pitch = 0.0f;  // metres per two font pixels; a character cell is 6 pitches wide
  uint64_t mesh = 0;   // plate and dots (the cube)
  Mat4f frame{};
  const CockpitInstruments& instruments;  // the dots sit at its `fill_y`
  bool fine = false;  // a dot per pixel; otherwise one per 2 x 2 block
};

// `text` (UTF-8; a broken sequence is one character) with the top left of its first cell at (x, z):
// the plate, then each letter's dots in reading order.
void hud_dot_text(const DotTextContext& context, std::vector<MeshInstance>& out, std::string_view text, float x,
                  float z);

}  // namespace hv::client
