#include "hv_client/hud/overlay_text.hpp"

#include <algorithm>

#include "hv_client/ui/font.hpp"
#include "hv_json/utf8.hpp"

namespace hv::client {

void push_outlined_text(const ui::FontAtlas& font, std::string_view text, float x, float y, float size,
                        const ui::Colour& colour, std::vector<ui::UiQuad>& quads) {
  // The text is laid out once and the outline copies are its quads moved by whole pixels, so that
  // every copy has the same shape as the text over it.
  const std::size_t first = quads.size();
  ui::push_text_quads(font, text, x, y, size, colour, quads);
  const std::size_t n = quads.size() - first;
  quads.resize(first + 5 * n);
  std::copy_n(quads.begin() + static_cast<std::ptrdiff_t>(first), n,
              quads.begin() + static_cast<std::ptrdiff_t>(first + 4 * n));
  static constexpr float kOffsets[4][2] = {{-1.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, -1.0f}, {0.0f, 1.0f}};
  for (std::size_t copy = 0; copy < 4; ++copy) {
    for (std::size_t i = 0; i < n; ++i) {
      ui::UiQuad q = quads[first + 4 * n + i];
      q.x0 += kOffsets[copy][0];
      q.x1 += kOffsets[copy][0];
      q.y0 += kOffsets[copy][1];
      q.y1 += kOffsets[copy][1];
      q.r = 0.0f;
      q.g = 0.0f;
      q.b = 0.0f;
      quads[first + copy * n + i] = q;
    }
  }
}

std::string elide_text(const ui::FontAtlas& font, std::string_view text, float size, float max_width) {
  // Cutting one character at a time from the end and measuring "cut..." again each time finds the
  // longest start that fits. The widths of all starts come from one pass instead, summed in the
  // order a whole measure sums them (the last of them is the whole text's width), so the answer is
  // the same to the last bit. Characters are split as the font splits them (a byte that starts no
  // UTF-8 sequence is one character).
  const float dot = ui::measure_text_width(font, ".", size);
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = begin + text.size();
  float width = 0.0f;
  std::size_t best = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = std::max<std::size_t>(utf8_sequence_length(begin + i, end), 1);
    width += ui::measure_text_width(font, text.substr(i, len), size);
    i += len;
    float with_dots = width;
    with_dots += dot;
    with_dots += dot;
    with_dots += dot;
    if (with_dots <= max_width) best = i;
  }
  if (width <= max_width) return std::string(text);
  std::string out(text.substr(0, best));
  out += "...";
  return out;
}

}  // namespace hv::client
