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

// Character properties from the system's Unicode Character Database, in tables generated at build
// time (tools/gen_unicode_tables.py), never typed by hand.
// The first character of the lower-case mapping of `c` (`c` itself when it has none): A and À give
// a and à. For every character the first character of the full mapping equals the simple mapping.
char32_t to_lower(char32_t c);
// Appends the full upper-case mapping of `c`: one character for most (a and à give A and À), two
// or three for a few (ß gives SS, ŉ gives ʼN); `c` itself when it has none. Language-dependent
// mappings (Turkish dotted i, Lithuanian) are not applied.
void append_upper(std::u32string& out, char32_t c);
// The UTF-8 text with every character upper-cased in full; a broken sequence becomes U+FFFD.
std::string to_upper_text(std::string_view text);
bool is_white_space(char32_t c);
bool is_uppercase(char32_t c);
bool is_lowercase(char32_t c);
// Bidi_Control: the marks, embeddings, overrides and isolates that steer the direction of text
// (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069).
bool is_bidi_control(char32_t c);
// General category Cf: the invisible format characters (soft hyphen, zero-width characters,
// direction controls, tags, the byte-order mark, ...).
bool is_format_char(char32_t c);
// The Unicode version the tables were generated from, e.g. "15.0.0".
std::string_view tables_version();

}  // namespace hv::net::unicode
