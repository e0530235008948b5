// UTF-8 decoding and the Unicode White_Space property, for the text rules of this library (cleaning
// names and chat, reading refusal texts, hiding paths). Texts from peers are not trusted to be valid
// UTF-8, so the decoder reports broken sequences instead of reading past them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hv::net::unicode {

// One decoded character: its scalar value and how many bytes it took. A broken sequence (a stray
// continuation byte, a truncated or overlong form, a surrogate, a value above U+10FFFF) decodes as
// U+FFFD with `valid` false, taking the longest prefix that could still have begun a valid
// sequence (at least one byte), so that decoding always moves on.
struct Utf8Char {
  char32_t value = 0;
  std::size_t size = 0;
  bool valid = false;
};

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the character at byte `pos` of `text`; `pos` must be below `text.size()`.
Utf8Char decode_utf8(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t c);

// The White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);

}  // namespace hv::net::unicode
