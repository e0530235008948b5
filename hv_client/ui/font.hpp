// The interface font: one distance-field atlas with its metrics, and text turned into glyph quads.
// A text drawn at y with size s (pixels per em) has its baseline at y + ascent x s and occupies
// y to y + (ascent + descent) x s. No kerning and no line breaking.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hv_client/ui/quad.hpp"

namespace hv::ui {

struct UiContext;

// One glyph: its cell's texture coordinates, its cell size in em, and where it stands (em).
struct Glyph {
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  float w_em = 0, h_em = 0;
  float advance = 0;
  float left = 0;  // pen position to the cell's left edge
  float top = 0;   // baseline to the cell's top edge (negative: above the baseline)
};

struct FontAtlas {
  std::vector<uint8_t> pixels;  // grey distance field, width x height, row by row
  std::unordered_map<uint32_t, Glyph> glyphs;
  uint32_t width = 0;
  uint32_t height = 0;
  float ascent = 0;   // em
  float descent = 0;  // em, below the baseline
  float spread = 0;   // em: the distance field's reach outside an outline
};

// Builds the atlas from its PNG (8-bit grey) and its metrics document.
std::expected<FontAtlas, std::string> load_font_atlas(std::span<const uint8_t> picture, std::string_view metrics);

// The code point's glyph; '?' for one the atlas lacks; a blank half-em when '?' is missing too.
Glyph font_glyph(const FontAtlas& atlas, uint32_t code_point);

// Appends the UTF-8 text's glyph quads with its top-left at (x, y), `size` pixels per em. A byte
// that is not valid UTF-8 draws as the replacement character would ('?').
void push_text_quads(const FontAtlas& atlas, std::string_view text, float x, float y, float size,
                     const Colour& colour, std::vector<UiQuad>& quads);
// The sum of the text's advances times `size`.
float measure_text_width(const FontAtlas& atlas, std::string_view text, float size);

// Draws each character on its own with `tracking` em of extra spacing after it (titles with
// letter spacing) on the base layer; returns the width drawn, the trailing tracking included.
float draw_text_tracked(UiContext& ctx, std::string_view text, float x, float y, float size, const Colour& colour,
                        float tracking);
// The text cut to the rectangle's width, aligned (-1 left, 0 centre, 1 right) and centred
// vertically, on the overlay layer when `overlay` is set.
void draw_text_in_rect(UiContext& ctx, std::string_view text, const UiRect& rect, float size, const Colour& colour,
                       int8_t align, bool overlay);
// The text when it fits `max_width`, else its longest start followed by ".." that fits, else "..".
std::string fit_text_with_ellipsis(const UiContext& ctx, std::string_view text, float size, float max_width);

// The built-in atlas, loaded once for the whole process (text drawn outside a UI context).
const FontAtlas& shared_font_atlas();

// One text as `push_text_quads` received it.
struct TappedText {
  std::string text;
  float x = 0, y = 0;  // the line's top-left
  float size = 0;
  Colour colour{};
};

// While a tap lives, every text that `push_text_quads` draws on its thread is also recorded here,
// so that a screen built of glyph quads can be read back as the texts it was given. Taps nest: the
// newest one records until it goes.
class TextTap {
 public:
  TextTap();
  ~TextTap();
  TextTap(const TextTap&) = delete;
  TextTap& operator=(const TextTap&) = delete;

  const std::vector<TappedText>& texts() const { return texts_; }
  void clear() { texts_.clear(); }

 private:
  friend void push_text_quads(const FontAtlas&, std::string_view, float, float, float, const Colour&,
                              std::vector<UiQuad>&);
  std::vector<TappedText> texts_;
  TextTap* previous_ = nullptr;
};

}  // namespace hv::ui
