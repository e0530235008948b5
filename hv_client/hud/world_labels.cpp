#include "hv_client/hud/world_labels.hpp"

#include <cmath>

#include "hv_client/ui/font.hpp"
#include "hv_net/unicode_text.hpp"

namespace hv::client {

std::string hud_display_name(std::string_view name) {
  const std::string upper = net::unicode::to_upper_text(name);
  std::size_t pos = 0;
  for (std::size_t n = 0; n < kHudNameChars && pos < upper.size(); ++n) {
    pos += net::unicode::decode_utf8(upper, pos).size;
  }
  return upper.substr(0, pos);
}

double world_label_width(std::string_view text, double size) {
  if (text.empty()) return 0.0;
  const ui::FontAtlas& atlas = ui::shared_font_atlas();
  // Decoded as the renderer decodes it, broken bytes included.
  const double advances = ui::measure_text_width(atlas, text, 1.0f);
  const double cap = static_cast<double>(ui::font_glyph(atlas, 'H').h_em) - 2.0 * static_cast<double>(atlas.spread);
  // An atlas without a usable capital measures nothing rather than an infinite width.
  if (!(cap > 0.0)) return 0.0;
  return size * advances / cap;
}

}  // namespace hv::client
