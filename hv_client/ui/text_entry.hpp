// The kit's text input: a one-line field in a standard row and a multi-line box with word
// wrapping, a caret and a scroll bar. The caller owns the UTF-8 text and passes it every frame; a
// widget edits it only while it holds the context's edit capture (`editing`), from the frame's
// typed characters, erase presses and, in the box, the directions queued as caret moves.
// Lengths are counted in characters (code points), never bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/ui/context.hpp"

namespace hv::ui {

// One wrapped line of a text area: characters [start, end). A hard line ends at a line feed,
// which belongs to neither line.
struct TextAreaLine {
  size_t start = 0;
  size_t end = 0;
  bool hard = false;
  friend bool operator==(const TextAreaLine&, const TextAreaLine&) = default;
};

// Whether a typed code point may be stored: printable, not a C0 or C1 control, and a Unicode
// scalar value (a surrogate or a value past U+10FFFF has no UTF-8 form).
bool accepted_text_char(char32_t c);

// Returns whether the text changed this frame. The label key is also the widget's id label.
bool ui_text_field_row(UiContext& ctx, std::string_view label_key, std::string& text, size_t max_chars,
                       std::optional<std::string_view> placeholder);
// Visible lines 0 counts as 1.
bool ui_text_area(UiContext& ctx, std::string_view label_key, std::string& text, size_t max_chars,
                  size_t visible_lines);

// Breaks the characters into lines no wider than `wrap_width`, where `widths` holds each
// character's drawn width (its advance at the text size). A line breaks after its last space (the
// space stays on the upper line), else before the character that overflows; a character wider
// than the wrap width stands alone. An empty text, and a text ending in a line feed, end with an
// empty line.
std::vector<TextAreaLine> wrap_text_area_lines(std::span<const char32_t> chars, std::span<const float> widths,
                                               float wrap_width);

}  // namespace hv::ui
