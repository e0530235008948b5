/*
 * Cleans text from pilots for display and for logs. Input is decoded with unicode::decode_utf8:
 * valid sequences are copied byte for byte, and broken ones become U+FFFD. strip_invisible_chars
 * drops a fixed set of controls, while escape_invisible_chars writes a wider set as hex escapes
 * instead. The chat and callsign cleaners strip first, then work on a vector of code points, so
 * their length caps count characters, and they encode back to UTF-8 at the end.
 */
#include "hv_net/text_clean.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "hv_net/unicode_text.hpp"

namespace hv::net {

namespace {

// A text of valid UTF-8 as its characters, so that lengths and cuts are by character.
std::vector<char32_t> chars_of(std::string_view text) {
  std::vector<char32_t> out;
  // The byte count is an upper bound, since each character takes at least one byte.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const auto ch = unicode::decode_utf8(text, pos);
    out.push_back(ch.value);
    pos += ch.size;
  }
  return out;
}

// Encodes chars[begin, end) back to UTF-8; begin == end gives an empty string.
std::string utf8_of(const std::vector<char32_t>& chars, std::size_t begin, std::size_t end) {
  std::string out;
  for (std::size_t i = begin; i < end; ++i) unicode::append_utf8(out, chars[i]);
  return out;
}

// Trims whitespace at both ends of chars[begin, end).
void trim(const std::vector<char32_t>& chars, std::size_t& begin, std::size_t& end) {
  while (begin < end && unicode::is_white_space(chars[begin])) ++begin;
  while (end > begin && unicode::is_white_space(chars[end - 1])) --end;
}

}  // namespace

bool is_invisible_char(char32_t c) {
  // Example: tab U+0009 and line feed U+000A fall under 0x1F and are removed; the no-break space
  // U+00A0 is above 0x9F and stays.
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
}

std::string strip_invisible_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const auto ch = unicode::decode_utf8(text, pos);
    if (!is_invisible_char(ch.value)) {
      if (ch.valid) {
        // A valid sequence is copied from the input as it stands, not re-encoded.
        out.append(text.substr(pos, ch.size));
      } else {
        unicode::append_utf8(out, unicode::kReplacementChar);
      }
    }
    // The loop relies on each decode step consuming at least one byte.
    pos += ch.size;
  }
  return out;
}

bool is_log_escaped_char(char32_t c) {
  return is_invisible_char(c) || unicode::is_bidi_control(c) || unicode::is_format_char(c);
}

std::string escape_invisible_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const auto ch = unicode::decode_utf8(text, pos);
    // Validity is checked before the escape set, so a broken sequence is always U+FFFD, never an
    // escape.
    if (!ch.valid) {
      unicode::append_utf8(out, unicode::kReplacementChar);
    } else if (is_log_escaped_char(ch.value)) {
      // Above U+FFFF (the tag characters) the eight-digit form, so no digit after it reads as its own.
      const auto code = static_cast<std::uint32_t>(ch.value);
      if (code > 0xFFFF) {
        fmt::format_to(std::back_inserter(out), "\\U{:08X}", code);
      } else {
        fmt::format_to(std::back_inserter(out), "\\u{:04X}", code);
      }
    } else {
      out.append(text.substr(pos, ch.size));
    }
    pos += ch.size;
  }
  return out;
}

std::string clean_chat_text(std::string_view text) {
  // Stripping runs first, so a tab or line break is removed outright rather than turning into a
  // space.
  const auto chars = chars_of(strip_invisible_chars(text));
  std::vector<char32_t> joined;
  joined.reserve(chars.size());
  bool pending_space = false;
  for (char32_t c : chars) {
    if (unicode::is_white_space(c)) {
      // A space is only ever pushed before a following non-space, so leading and trailing runs
      // vanish. Example: "  a   b  " gives "a b".
      pending_space = !joined.empty();
      continue;
    }
    if (pending_space) joined.push_back(U' ');
    pending_space = false;
    joined.push_back(c);
  }
  // Example: with 121 characters and the single space at index 119, end starts at 120 and the loop
  // below cuts it to 119.
  std::size_t end = std::min(joined.size(), kChatTextMaxChars);
  // The cut can land just after a space.
  while (end > 0 && unicode::is_white_space(joined[end - 1])) --end;
  return utf8_of(joined, 0, end);
}

std::string clean_display_name(std::string_view text, std::uint64_t number) {
  const auto chars = chars_of(strip_invisible_chars(text));
  std::size_t begin = 0, end = chars.size();
  // The first trim makes the 20-character cap count from the first visible character.
  trim(chars, begin, end);
  end = std::min(end, begin + kDisplayNameMaxChars);
  // The second trim removes whitespace that the cut left at the end; inner runs stay as typed.
  trim(chars, begin, end);
  // Empty, all-whitespace and all-invisible names fall back here; for number 7 the result is
  // "Pilot 7".
  if (begin == end) return fmt::format("Pilot {}", number);
  return utf8_of(chars, begin, end);
}

}  // namespace hv::net
